/*
 * Turns a route text, or the action and parameters of an opened notification, into a small value
 * that says what to show in the app. Route texts go through tryParse, which reduces the text to
 * one normal form and then tests it against known names and patterns; parse and tryParseMessage
 * wrap it, one adding an answer for blank routes, the other a fallback to a related meeting.
 * Notifications take a separate way through resolve, which picks a case by the exact action and
 * looks for ids in the parameters, in nested JSON or in a route map. The functions keep no state
 * between calls apart from constant patterns built on first use.
 */
#include "app/services/push/push_landing.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString pushLandingNullable(const std::optional<QString> &value)
{
    return value ? *value : u"null"_s;
}

QString pushLandingFlag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

PushLandingTarget pushLandingNav(const QString &navId)
{
    PushLandingTarget target;
    target.shellNavId = navId;
    return target;
}

// The first capture of the first pattern that gives a usable meeting id.
std::optional<QString> pushLandingMeetingIdOf(const QString &path)
{
    // The order matters: the last pattern would also match "/meeting/detail/42" and capture
    // "detail", so the two longer forms are tried first. Matching ignores case, but the captured
    // id keeps the case it came in.
    static const QList<QRegularExpression> patterns {
        QRegularExpression(u"^/meeting/detail/([^/?#]+)"_s, QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(u"^/meeting/minute/([^/?#]+)"_s, QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(u"^/meeting/([^/?#]+)"_s, QRegularExpression::CaseInsensitiveOption),
    };
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(path);
        if (!match.hasMatch())
            continue;
        const QString id = match.captured(1).trimmed();
        // "/meeting/detail" has no id, so the first pattern fails and the last one captures
        // "detail". Refusing the two section words keeps them from being opened as meeting ids.
        if (id.isEmpty() || id.compare(u"detail"_s, Qt::CaseInsensitive) == 0
            || id.compare(u"minute"_s, Qt::CaseInsensitive) == 0)
            continue;
        return id;
    }
    return std::nullopt;
}

// Parameters carried as a map, or as a JSON text of an object.
QVariantMap systemPushDecodedParams(const QVariant &value)
{
    // Absent, malformed and non-object input all come back as an empty map, so a caller cannot
    // tell them apart and simply finds no keys.
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QJsonObject)
        return value.toJsonObject().toVariantMap();
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object().toVariantMap();
}

std::optional<QString> systemPushTextParam(const QVariantMap &map, const QString &key)
{
    // A missing key gives an invalid value here and ends as none, like a null or blank one. A
    // number is accepted through its text, so 42 is read as "42".
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

enum class SystemPushRouteKind { chat, meeting };

std::optional<QString> systemPushIdFromRoute(const QVariantMap &map, SystemPushRouteKind kind)
{
    // Unlike the patterns for landing pages, these two respect case, need the leading slash and
    // allow more path after the id: "/desktop/chat/7/info" gives "7".
    static const QRegularExpression chatPattern(u"^/(?:desktop/)?chat/([^/?#]+)(?:[/?#]|$)"_s);
    static const QRegularExpression meetingPattern(u"^/(?:desktop/)?meeting/detail/([^/?#]+)(?:[/?#]|$)"_s);
    const QRegularExpression &pattern = kind == SystemPushRouteKind::chat ? chatPattern : meetingPattern;
    // The route is itself a map of paths, or a JSON text of one, and not a single path.
    const QVariantMap route = systemPushDecodedParams(map.value(u"route"_s));
    // The desktop path is preferred. A path that is blank or of the other kind does not end the
    // search, so {desktop: "/home", mobile: "/chat/8"} still gives "8" for a chat.
    for (const QString &key : {u"desktop"_s, u"mobile"_s}) {
        const std::optional<QString> path = systemPushTextParam(route, key);
        if (!path)
            continue;
        const QRegularExpressionMatch match = pattern.match(*path);
        if (!match.hasMatch())
            continue;
        const QString id = match.captured(1).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

QString systemPushKindName(SystemPushLandingKind kind)
{
    switch (kind) {
    case SystemPushLandingKind::meetingDetail: return u"meetingDetail"_s;
    case SystemPushLandingKind::conversation: return u"conversation"_s;
    case SystemPushLandingKind::transcriptionAddTerms: return u"transcriptionAddTerms"_s;
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new kind is left out.
    return {};
}

QString systemPushMapText(const QVariantMap &map)
{
    // QVariantMap iterates in key order, so equal maps give equal text. Nested maps recurse: b=1
    // and a={c: null} print as "{a: {c: null}, b: 1}".
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant &value = it.value();
        const QString text = value.typeId() == QMetaType::QVariantMap ? systemPushMapText(value.toMap())
            : value.isNull()                                          ? u"null"_s
                                                                      : value.toString();
        entries.append(it.key() + u": "_s + text);
    }
    return u"{"_s + entries.join(u", "_s) + u"}"_s;
}

} // namespace

QString PushLandingTarget::toString() const
{
    return u"PushLandingTarget(shellNavId="_s + pushLandingNullable(shellNavId) + u", meetingId="_s
        + pushLandingNullable(meetingId) + u", conversationId="_s + pushLandingNullable(conversationId)
        + u", openCloudSettings="_s + pushLandingFlag(openCloudSettings) + u", openSubscriptionUpgrade="_s
        + pushLandingFlag(openSubscriptionUpgrade) + u")"_s;
}

std::optional<PushLandingTarget> PushLandingParser::tryParse(const std::optional<QString> &route)
{
    QString path = route.value_or(QString()).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    qsizetype start = 0;
    // All leading slashes go, so "chat/5", "/chat/5" and "//chat/5" end up the same; a single
    // slash is put back further down.
    while (start < path.size() && path.at(start) == u'/')
        ++start;
    path = path.mid(start);
    // Keeps what stands before the first "?" and then before the first "#": "chat/5?from=x#top"
    // becomes "chat/5".
    path = path.section(u'?', 0, 0);
    path = path.section(u'#', 0, 0);
    path = path.trimmed();
    // Checked again because a route such as "/" or "?x=1" is not blank at first but has nothing
    // left after the cuts.
    if (path.isEmpty())
        return std::nullopt;

    // The lowered copy serves for comparing only. Ids are cut from path, whose case must survive.
    const QString lowerPath = path.toLower();
    // The subscription names are compared before "desktop/" comes off.
    if (lowerPath == u"subscription_apple_manage"_s || lowerPath == u"applesubscribe"_s
        || lowerPath == u"subscription_paywall_active"_s || lowerPath == u"subscription_paywall_expired"_s) {
        PushLandingTarget target;
        target.openSubscriptionUpgrade = true;
        return target;
    }
    // The prefix is found in the lowered text but removed from the original: "Desktop/Chat/Ab12"
    // becomes "/Chat/Ab12" after the slash is added, with the id intact.
    const QString withoutDesktop
        = lowerPath.startsWith(u"desktop/"_s) ? path.mid(QStringView(u"desktop/").size()) : path;
    const QString normalized = u"/"_s + withoutDesktop;
    const QString lower = normalized.toLower();

    // The exact name and the name with a slash are tested apart, so that "/cloudy" does not count
    // as cloud settings.
    if (lower == u"/cloud"_s || lower.startsWith(u"/cloud/"_s)) {
        PushLandingTarget target;
        target.openCloudSettings = true;
        return target;
    }
    if (const std::optional<QString> meetingId = pushLandingMeetingIdOf(normalized)) {
        PushLandingTarget target = pushLandingNav(u"meeting"_s);
        target.meetingId = meetingId;
        return target;
    }
    // Anchored at both ends: "/chat/Ab12" opens conversation "Ab12" under "home", while
    // "/chat/Ab12/info" does not match and finds no target below either.
    static const QRegularExpression conversationPattern(u"^/chat/([^/?#]+)$"_s,
                                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch conversation = conversationPattern.match(normalized);
    if (conversation.hasMatch() && !conversation.captured(1).trimmed().isEmpty()) {
        PushLandingTarget target = pushLandingNav(u"home"_s);
        target.conversationId = conversation.captured(1);
        return target;
    }
    if (lower == u"/meeting"_s)
        return pushLandingNav(u"meeting"_s);
    if (lower == u"/calendar"_s || lower.startsWith(u"/calendar/"_s))
        return pushLandingNav(u"calendar"_s);
    if (lower == u"/translate"_s || lower == u"/translation"_s)
        return pushLandingNav(u"translation"_s);
    // What follows the section name is dropped: "/message/17" opens the message center without
    // choosing an item.
    if (lower == u"/message"_s || lower == u"/messages"_s || lower.startsWith(u"/message/"_s)
        || lower.startsWith(u"/messages/"_s))
        return pushLandingNav(u"messages"_s);
    if (lower == u"/home"_s || lower == u"/chat"_s)
        return pushLandingNav(u"home"_s);
    // An unknown route must give none and not a default section, since tryParseMessage takes none
    // as the sign to try the related meeting.
    return std::nullopt;
}

std::optional<PushLandingTarget> PushLandingParser::parse(const std::optional<QString> &route)
{
    // Only a missing or blank route gets the default. "/" is not blank, so it goes to tryParse and
    // yields none.
    if (!route || route->trimmed().isEmpty())
        return pushLandingNav(u"messages"_s);
    return tryParse(route);
}

std::optional<PushLandingTarget> PushLandingParser::tryParseMessage(const std::optional<QString> &landingPage,
                                                                    const std::optional<QString> &relatedId,
                                                                    const QString &type)
{
    // A landing page that leads somewhere wins over the type and the related id. The fallback also
    // serves a page that is present but unknown: "/promo" with type "Meeting" and related id " 42
    // " opens meeting "42".
    if (std::optional<PushLandingTarget> target = tryParse(landingPage))
        return target;
    const QString related = relatedId.value_or(QString()).trimmed();
    if (type.trimmed().toLower() == u"meeting"_s && !related.isEmpty()) {
        PushLandingTarget target = pushLandingNav(u"meeting"_s);
        target.meetingId = related;
        return target;
    }
    return std::nullopt;
}

QString SystemPushLandingTarget::toString() const
{
    return u"SystemPushLandingTarget(kind=SystemPushLandingKind."_s + systemPushKindName(kind) + u", meetingId="_s
        + pushLandingNullable(meetingId) + u", openHotwordExtract="_s + pushLandingFlag(openHotwordExtract)
        + u", params="_s + systemPushMapText(params) + u")"_s;
}

std::optional<SystemPushLandingTarget> SystemPushActionLanding::resolve(const QString &action,
                                                                        const std::optional<QVariantMap> &params)
{
    const QString trimmed = action.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Missing parameters are treated as an empty map, so the lookups below need no separate check.
    const QVariantMap p = params.value_or(QVariantMap());
    if (trimmed == u"action.meeting.hotword_extractComplete"_s) {
        // The id may sit at the outer level or in a nested "params", which can be a map or JSON
        // text. The outer one is taken first.
        const QVariantMap q = systemPushDecodedParams(p.value(u"params"_s));
        std::optional<QString> meetingId = systemPushTextParam(p, u"meetingId"_s);
        if (!meetingId)
            meetingId = systemPushTextParam(q, u"meetingId"_s);
        // The route is the last resort and is read from one level only: the nested map if it holds
        // anything, otherwise the outer one.
        if (!meetingId)
            meetingId = systemPushIdFromRoute(q.isEmpty() ? p : q, SystemPushRouteKind::meeting);
        if (!meetingId)
            return std::nullopt;
        // The target carries the whole outer map, not the nested one. The values are given by
        // position, so they must follow the order of the struct's fields.
        return SystemPushLandingTarget {SystemPushLandingKind::meetingDetail, meetingId, std::nullopt, true, p};
    }
    if (trimmed == u"action.web.navigation"_s) {
        // Both paths are searched for a chat before either is searched for a meeting. With desktop
        // "/meeting/detail/9" and mobile "/chat/7", the result is conversation "7".
        if (const std::optional<QString> id = systemPushIdFromRoute(p, SystemPushRouteKind::chat))
            return SystemPushLandingTarget {SystemPushLandingKind::conversation, std::nullopt, id, false, p};
        if (const std::optional<QString> id = systemPushIdFromRoute(p, SystemPushRouteKind::meeting))
            return SystemPushLandingTarget {SystemPushLandingKind::meetingDetail, id, std::nullopt, false, p};
        return std::nullopt;
    }
    // This action needs no id, so it gives a target even with empty parameters.
    if (trimmed == u"action.settings.hotword_automaticExtract"_s)
        return SystemPushLandingTarget {SystemPushLandingKind::transcriptionAddTerms, std::nullopt, std::nullopt, false,
                                        p};
    return std::nullopt;
}

} // namespace nolk
