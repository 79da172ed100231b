/*
 * Turns a server payload into one event and publishes it on the bus. Text is parsed first, then
 * the message id is checked against the ids already seen, and only an admitted payload is
 * classified. The classifying order matters because a payload can fit several forms: the landing
 * of an opened notification, then the typed protocol, then the web form, then a plain route, and
 * "raw" for the rest. The classifying functions keep no state; the ids seen live in the
 * dispatcher.
 */
#include "app/services/push/silent_push_dispatcher.h"

#include "app/common/text/json_text_form.h"
#include "app/services/push/push_landing.h"
#include "app/services/push/push_receive_log.h"
#include "app/services/push/silent_push_params.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QJsonDocument>

#include <array>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// One kind of the typed action protocol.
struct SilentPushTypedRow {
    QStringView kind;
    std::array<QStringView, 2> types; // compared upper-cased; empty for none
    std::array<QStringView, 2> prefixes; // tried in order; empty for none
    std::array<std::pair<QStringView, QStringView>, 6> fixed; // whole action -> sub-action
    QStringView fallback; // when the action is empty
};

constexpr std::array<SilentPushTypedRow, 7> kSilentPushTypedRows {{
    {u"meeting",
     {u"MEETING", {}},
     {u"action.meeting.", {}},
     {{{u"action.meeting.created", u"created"},
       {u"action.meeting.status", u"status"},
       {u"action.meeting.deleted", u"deleted"}}},
     u"status"},
    {u"conversation",
     {u"CONVERSATION", {}},
     {u"action.conversation.", {}},
     {{{u"action.conversation.created", u"created"},
       {u"action.conversation.updated", u"updated"},
       {u"action.conversation.deleted", u"deleted"}}},
     u"updated"},
    {u"connector",
     {u"CONNECTOR", {}},
     {u"action.connector.", {}},
     {{{u"action.connector.status", u"status"}}},
     u"status"},
    {u"focus",
     {u"FOCUS", u"CALENDAR"},
     {u"action.focus.", u"action.calendar."},
     {{{u"action.focus.upsert", u"upsert"},
       {u"action.calendar.upsert", u"upsert"},
       {u"action.focus.deleted", u"deleted"},
       {u"action.calendar.deleted", u"deleted"},
       {u"action.focus.sync", u"sync"},
       {u"action.calendar.sync", u"sync"}}},
     u"upsert"},
    {u"cloud",
     {u"CLOUD", {}},
     {u"action.cloud.", {}},
     {{{u"action.cloud.file_upsert", u"file_upsert"},
       {u"action.cloud.file_deleted", u"file_deleted"},
       {u"action.cloud.capacity", u"capacity"}}},
     u"file_upsert"},
    {u"subscription",
     {u"SUBSCRIPTION", {}},
     {u"action.subscription.", {}},
     {{{u"action.subscription.plan_changed", u"plan_changed"},
       {u"action.subscription.restored", u"restored"},
       {u"action.subscription.credit_topup", u"credit_topup"},
       {u"action.subscription.quota_changed", u"quota_changed"},
       {u"action.subscription.usage_changed", u"usage_changed"}}},
     u"plan_changed"},
    {u"settings",
     {u"SETTING", u"SETTINGS"},
     {u"action.settings.", {}},
     {{{u"action.settings.hotword_automaticExtract", u"hotword_automaticExtract"}}},
     u"unknown"},
}};

// Actions that make a payload typed without "silent"; settings and the
// types other than focus, calendar and cloud need it.
constexpr std::array<QStringView, 7> kSilentPushTypedPrefixes {
    u"action.meeting.", u"action.conversation.", u"action.connector.", u"action.subscription.",
    u"action.focus.",   u"action.calendar.",     u"action.cloud."};

bool silentPushStartsWithAny(const QString &action, const auto &prefixes)
{
    // Unused places in the arrays hold empty views, and a text starts with an empty prefix, so
    // without the check any action would match.
    for (const QStringView prefix : prefixes)
        if (!prefix.isEmpty() && action.startsWith(prefix))
            return true;
    return false;
}

bool silentPushIsTyped(const QJsonObject &payload, const QString &action, const QString &upperType)
{
    // Must be a JSON true: the text "true" or the number 1 does not count. Without a type the flag
    // alone decides nothing, and the action has to match a prefix.
    const QJsonValue silent = payload.value(u"silent"_s);
    if (silent.isBool() && silent.toBool() && !upperType.isEmpty())
        return true;
    if (silentPushStartsWithAny(action, kSilentPushTypedPrefixes))
        return true;
    return upperType == u"FOCUS"_s || upperType == u"CALENDAR"_s || upperType == u"CLOUD"_s;
}

const SilentPushTypedRow *silentPushRowFor(const QString &action, const QString &upperType)
{
    // The first matching row wins, and a row tries its types before its prefixes. An earlier row's
    // prefix therefore beats a later row's type: "action.meeting.created" with type "CLOUD" gives
    // the meeting row.
    for (const SilentPushTypedRow &row : kSilentPushTypedRows) {
        // A payload without a type has an empty upperType, which equals an unused place;
        // unchecked, it would land on the first row.
        for (const QStringView type : row.types)
            if (!type.isEmpty() && upperType == type)
                return &row;
        if (silentPushStartsWithAny(action, row.prefixes))
            return &row;
    }
    return nullptr;
}

QString silentPushSubAction(const SilentPushTypedRow &row, const QString &action)
{
    // Whole actions come first, then the rest after a prefix: with the meeting row,
    // "action.meeting.moved" is not listed and gives "moved".
    for (const auto &[whole, sub] : row.fixed)
        if (!whole.isEmpty() && action == whole)
            return sub.toString();
    // The size check keeps an action that is just the prefix from giving an empty sub-action; it
    // is then returned whole below.
    for (const QStringView prefix : row.prefixes)
        if (!prefix.isEmpty() && action.startsWith(prefix) && action.size() > prefix.size())
            return action.mid(prefix.size());
    // Reached when the type chose the row and the action has another form: type "CLOUD" with
    // action "refresh" gives "refresh".
    if (!action.isEmpty())
        return action;
    return row.fallback.toString();
}

SilentPushEvent silentPushEvent(QString kind, QString action, QJsonObject params, bool openFromNotification)
{
    SilentPushEvent event;
    event.kind = std::move(kind);
    event.action = std::move(action);
    event.params = std::move(params);
    event.openFromNotification = openFromNotification;
    return event;
}

SilentPushEvent silentPushTypedEvent(const QString &action, const QString &type, const QJsonObject &params,
                                     bool openFromNotification)
{
    const SilentPushTypedRow *row = silentPushRowFor(action, type.toUpper());
    // Typed by its "silent" flag, but of a type no row knows. With type "Foo" and no action the
    // event is "raw" with action "Foo", in the sender's own case.
    if (!row)
        return silentPushEvent(u"raw"_s, action.isEmpty() ? type : action, params, openFromNotification);
    return silentPushEvent(row->kind.toString(), silentPushSubAction(*row, action), params, openFromNotification);
}

SilentPushEvent silentPushWebEvent(const QJsonObject &web, bool openFromNotification)
{
    // Only an absent or null action defaults to "message".
    const QJsonValue actionValue = web.value(u"action"_s);
    const QString webAction
        = actionValue.isNull() || actionValue.isUndefined() ? u"message"_s : jsonTextOrEmpty(actionValue).trimmed();
    // The fields may sit in a nested "data", as an object or as JSON text; otherwise the web
    // object itself is read as the data.
    const QJsonObject data = silentPushObject(web.value(u"data"_s)).value_or(web);

    if (webAction == u"task"_s) {
        SilentPushEvent event = silentPushEvent(u"task"_s, webAction, data, openFromNotification);
        event.taskCount = silentPushInteger(data.value(u"count"_s));
        return event;
    }
    if (webAction == u"knowledge"_s || webAction == u"userConfigUpdate"_s)
        return silentPushEvent(webAction, webAction, data, openFromNotification);
    // Raw, so that it is not taken for a message: any action not caught by the checks above or by
    // this one ends as kind "message".
    if (webAction != u"message"_s && webAction.contains(u"headphone"_s))
        return silentPushEvent(u"raw"_s, webAction, data, openFromNotification);

    SilentPushEvent event = silentPushEvent(u"message"_s, webAction, data, openFromNotification);
    event.totalUnread = silentPushInteger(data.value(u"totalUnread"_s));
    // Without a message id no item is built, but the event still carries the unread total and the
    // landing page.
    if (silentPushText(data.value(u"messageId"_s))) {
        QJsonObject itemJson = data;
        // The total counts the unread messages as a whole and is no field of this one item; the
        // event's params still hold it.
        itemJson.remove(u"totalUnread"_s);
        event.item = MessageCenterItem::fromJson(itemJson);
    }
    // The route parsed into the item wins over the raw field, which serves when there is no item
    // or the item has no route.
    if (event.item && event.item->landingPage)
        event.landingPage = *event.item->landingPage;
    else
        event.landingPage = silentPushText(data.value(u"landingPage"_s)).value_or(QString());
    return event;
}

QString silentPushMessageId(const QJsonObject &payload)
{
    // Looks from the outside in: the payload, then its params, then the data inside them.
    // {"params":{"data":{"messageId":"7"}}} gives "7". An empty result means the payload cannot be
    // recognised as a repeat.
    if (const std::optional<QString> id = silentPushText(payload.value(u"messageId"_s)))
        return *id;
    const std::optional<QJsonObject> params = silentPushObject(payload.value(u"params"_s));
    if (!params)
        return {};
    if (const std::optional<QString> id = silentPushText(params->value(u"messageId"_s)))
        return *id;
    if (const std::optional<QJsonObject> data = silentPushObject(params->value(u"data"_s)))
        return silentPushText(data->value(u"messageId"_s)).value_or(QString());
    return {};
}

QString silentPushRouteOf(const SystemPushLandingTarget &target)
{
    // For a meetingId of "42" the route is "/meeting/detail/42".
    switch (target.kind) {
    case SystemPushLandingKind::meetingDetail: return u"/meeting/detail/"_s + target.meetingId.value_or(QString());
    case SystemPushLandingKind::conversation: return u"/chat/"_s + target.conversationId.value_or(QString());
    case SystemPushLandingKind::transcriptionAddTerms: return u"/settings/transcription/add-terms"_s;
    }
    return {};
}

// The event a payload gives; de-duplication is the caller's.
SilentPushEvent silentPushEventFor(const QJsonObject &payload, bool openFromNotification)
{
    const QString action = jsonTextOrEmpty(payload.value(u"action"_s)).trimmed();
    const QJsonObject params = silentPushObject(payload.value(u"params"_s)).value_or(QJsonObject());
    const QString type = jsonTextOrEmpty(payload.value(u"type"_s)).trimmed();

    // Tried before the typed protocol, so an action that resolves to a target navigates when the
    // user opens it, though the same action arriving silently gives a typed event.
    if (openFromNotification) {
        // Empty params are passed as none, so the resolver does not get an empty map.
        const std::optional<QVariantMap> landingParams
            = params.isEmpty() ? std::nullopt : std::optional<QVariantMap>(params.toVariantMap());
        if (const std::optional<SystemPushLandingTarget> target
            = SystemPushActionLanding::resolve(action, landingParams)) {
            QJsonObject eventParams = QJsonObject::fromVariantMap(target->params);
            // Inserted after the target's own params, so these values replace any of the same name
            // there.
            eventParams.insert(u"openHotwordExtract"_s, target->openHotwordExtract);
            if (target->conversationId)
                eventParams.insert(u"conversationId"_s, *target->conversationId);
            SilentPushEvent event = silentPushEvent(u"navigate"_s, action, eventParams, true);
            event.landingPage = silentPushRouteOf(*target);
            return event;
        }
    }
    // A flat payload such as {"type":"FOCUS","scheduleId":"9"} has no params, so the whole payload
    // stands in for them. Both choices are const objects that outlive the reference, so nothing is
    // copied.
    const QJsonObject &typedOrWeb = params.isEmpty() ? payload : params;
    if (silentPushIsTyped(payload, action, type.toUpper()))
        return silentPushTypedEvent(action, type, typedOrWeb, openFromNotification);
    // An empty action gets here only when the type did not make the payload typed, so a payload
    // with neither is read as a web message.
    if (action.isEmpty() || action == u"action.web.message"_s || action == u"action.web.navigation"_s)
        return silentPushWebEvent(typedOrWeb, openFromNotification);

    // The params' route is preferred over one at the top of the payload.
    const QString landing = silentPushText(params.value(u"landingPage"_s))
                                .value_or(silentPushText(payload.value(u"landingPage"_s)).value_or(QString()));
    // The event is marked as opened even if only a landing page brought it here, which keeps the
    // bus's rule that "navigate" always counts as opened. An opened payload without a route still
    // navigates, with an empty landingPage.
    if (openFromNotification || !landing.isEmpty()) {
        SilentPushEvent event = silentPushEvent(u"navigate"_s, action, params, true);
        event.landingPage = landing;
        return event;
    }
    return silentPushEvent(u"raw"_s, action, params, false);
}

SilentPushDispatcher *silentPushDispatcherInstance = nullptr;

} // namespace

SilentPushDispatcher &SilentPushDispatcher::instance()
{
    if (!silentPushDispatcherInstance) {
        // Asking for the bus here also creates it if need be; the dispatcher keeps a reference to
        // it.
        silentPushDispatcherInstance = new SilentPushDispatcher(SilentPushBus::instance());
        static bool pending = false;
        // Deleting the instance drops the ids it has seen; the next call of instance() builds a
        // fresh one.
        TestHooks::onResetOnce(pending, [] {
            delete silentPushDispatcherInstance;
            silentPushDispatcherInstance = nullptr;
        });
    }
    return *silentPushDispatcherInstance;
}

// Only a reference is kept, so the bus must outlive the dispatcher.
SilentPushDispatcher::SilentPushDispatcher(SilentPushBus &bus)
    : m_bus(bus)
{
}

void SilentPushDispatcher::dispatchMessageData(const QString &raw, const QString &source, bool openFromNotification)
{
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // Qt reads no bare scalar at the top: a valid one is dropped unlogged, as any non-object.
        QJsonParseError wrapped;
        // Brackets tell a bare scalar from broken text: 42 becomes [42] and parses, so nothing is
        // logged, while a cut-off {"a": still fails inside them. The message logged is that of the
        // first parse.
        QJsonDocument::fromJson(QByteArray('[' + trimmed.toUtf8() + ']'), &wrapped);
        if (wrapped.error != QJsonParseError::NoError)
            PushReceiveLog::error(u"parse failed: "_s + error.errorString());
        return;
    }
    // A top-level array parses without error but ends here, unpublished.
    if (document.isObject())
        dispatchPayload(document.object(), source, openFromNotification);
}

void SilentPushDispatcher::dispatchPayload(const QJsonObject &payload, const QString &source, bool openFromNotification)
{
    // Where a payload came from changes nothing in what it publishes.
    Q_UNUSED(source);
    // The id is recorded before the event goes out, so a listener that dispatches the same id
    // again during the publish already meets it as a repeat.
    if (!admit(silentPushMessageId(payload), openFromNotification))
        return;
    m_bus.publish(silentPushEventFor(payload, openFromNotification));
}

void SilentPushDispatcher::clear()
{
    // The set answers lookups and the queue keeps the order of arrival; both must hold the same
    // ids, so they change together.
    m_seen.clear();
    m_seenOrder.clear();
}

bool SilentPushDispatcher::admit(const QString &messageId, bool openFromNotification)
{
    // Without an id there is nothing to compare, so the payload passes and is not recorded.
    if (messageId.isEmpty())
        return true;
    // A message may first arrive silently and then be opened from its notification; the repeat
    // must pass then, or the tap would lead nowhere.
    if (m_seen.contains(messageId))
        return openFromNotification; // an id already seen keeps its place
    m_seen.insert(messageId);
    m_seenOrder.push_back(messageId);
    // Drops the oldest ids over the limit: the 201st distinct id pushes out the first, which would
    // then be admitted as new. The set entry goes first, while the queue's front still exists to
    // name it.
    while (qsizetype(m_seenOrder.size()) > kMaxSeenIds) {
        m_seen.remove(m_seenOrder.front());
        m_seenOrder.pop_front();
    }
    return true;
}

} // namespace nolk
