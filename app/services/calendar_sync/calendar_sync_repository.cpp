/*
 * Calls the backend's calendar-sync endpoints for the signed-in user. The usual path is the same
 * throughout: copy the user id from the session, build a path of percent-encoded segments, await
 * calendarSyncGet or calendarSyncPost, and turn the CalendarSyncReply into an action result or an
 * optional. Failures come back as values: a key or server message in the result, or nullopt. What
 * a method needs from the object it reads before its first suspension, so the rest of the
 * coroutine works on its own copies. The system-calendar calls also report their outcome to
 * analytics.
 */
#include "app/services/calendar_sync/calendar_sync_repository.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/network/http/api_http_json.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/auth/auth_service.h"
#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include "runtime/log/log.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace calendar_sync_repository_internal {

// What came back: an envelope, or none after the transport failed (logged).
struct CalendarSyncReply {
    // Kept apart from the envelope because an empty envelope alone could not tell a network fault
    // from a refusal.
    bool transportFailed = false;
    QJsonObject envelope;

    bool ok() const { return !transportFailed && ApiHttpJson::isOk(envelope); }
    // A missing key reads as Undefined, which is neither object nor array, so the callers' type
    // tests cover an absent content too.
    QJsonValue content() const { return envelope.value(u"resContent"_s); }
    std::optional<QString> message() const { return jsonTextForm(envelope.value(u"resMessage"_s)); }
    // A refusal's own message, else the operation's key.
    CalendarSyncActionResult refused(QStringView key) const
    {
        // The same text as kNetworkErrorRetry, which is declared only further down; the two must
        // change together.
        if (transportFailed)
            return CalendarSyncActionResult::fail(QStringLiteral("__network_error_retry__"));
        return CalendarSyncActionResult::fail(message().value_or(key.toString()));
    }
};

} // namespace calendar_sync_repository_internal

namespace {

constexpr QStringView kCalendarSyncLogTag = u"CalendarSyncRepository";
// Fixed keys placed where a message would stand. refused() may put the server's own text in the
// same place, so a reader of the result has to cope with both.
constexpr QStringView kSessionExpired = u"__session_expired__";
constexpr QStringView kNetworkErrorRetry = u"__network_error_retry__";

std::optional<QString> calendarSyncUserId(const std::shared_ptr<AuthService> &auth)
{
    // A session with an empty id counts as signed out, since the id becomes a path segment.
    if (!auth || !auth->session() || auth->session()->userId.isEmpty())
        return std::nullopt;
    return auth->session()->userId;
}

QString calendarSyncSegment(const QString &text)
{
    // Encodes "/" as well, so "a/b" becomes "a%2Fb" and stays one segment. The encoded form is
    // pure ASCII, which is why Latin-1 is enough.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString calendarSyncPath(const QString &rest)
{
    return CalendarSyncRepository::kPathPrefix + rest;
}

CalendarSyncReply calendarSyncReplyOf(const ApiHttpResult &result, QStringView operation)
{
    if (!result.isSuccess()) {
        // The cause of a transport failure ends here in the log; callers learn only that it
        // happened. The operation name is what tells one request from another there.
        Log::debug(kCalendarSyncLogTag, operation + u" failed: "_s + result.error().describe());
        return {true, {}};
    }
    return {false, ApiHttpJson::asMap(result.value())};
}

// The arguments are taken by value because the coroutine frame must own them: the operation name
// is still needed after the await.
QCoro::Task<CalendarSyncReply> calendarSyncGet(QString path, ApiHttpQuery query, QString operation)
{
    QCoro::Task<ApiHttpResult> request = ApiHttpJson::get(std::move(path),
                                                          ApiHttpJsonGetArgs {.queryParameters = std::move(query),
                                                                              .jsonContentType = true,
                                                                              .requireEnvironmentRegion = true});
    const ApiHttpResult result = co_await std::move(request);
    co_return calendarSyncReplyOf(result, operation);
}

// The counterpart for requests with a body, which may be JSON, bytes already written, or nothing.
QCoro::Task<CalendarSyncReply> calendarSyncPost(QString path, ApiHttpData body, QString operation)
{
    QCoro::Task<ApiHttpResult> request = ApiHttpJson::post(
        std::move(path), ApiHttpJsonPostArgs {.data = std::move(body), .requireEnvironmentRegion = true});
    const ApiHttpResult result = co_await std::move(request);
    co_return calendarSyncReplyOf(result, operation);
}

// Rows that are not objects are skipped, but one object that cannot be read discards the whole
// list and sets failed. So [null, good] gives one calendar, while [good, bad] gives none. The flag
// is only ever set here, so the caller must start it at false; an empty list without it is a true
// empty answer.
QList<ExternalCalendarInfo> calendarSyncExternalCalendars(const QJsonArray &rows, bool &failed)
{
    QList<ExternalCalendarInfo> calendars;
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            continue;
        std::optional<ExternalCalendarInfo> info = ExternalCalendarInfo::fromJson(row.toObject());
        if (!info) {
            failed = true;
            return {};
        }
        calendars.append(std::move(*info));
    }
    return calendars;
}

// Outlook's answer to a manage call: true, a number other than 0, or "true", "1", "yes".
bool calendarSyncOutlookTruthy(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        // Text is trimmed and matched in any case, so " Yes " counts. The text "2" does not,
        // although the number 2 does.
        const QString text = value.toString().trimmed().toLower();
        return text == u"true"_s || text == u"1"_s || text == u"yes"_s;
    }
    return false;
}

// Google's: only true, or a map whose auth is true.
bool calendarSyncGoogleTruthy(const QJsonValue &value)
{
    // Stricter than the Outlook reading: the number 1 and the text "true" both count as false. A
    // map without the key compares Undefined with true and is false as well.
    return value == QJsonValue(true) || (value.isObject() && value.toObject().value(u"auth"_s) == QJsonValue(true));
}

QVariantMap calendarSyncStage(QStringView stage)
{
    // The stage separates the two calls that share one analytics event: "configure" for the
    // selection, "upload" for the events.
    return {{u"stage"_s, stage.toString()}};
}

QCoro::Task<QString> calendarSyncDeviceId(DesktopCalendarDeviceId *deviceIds, std::optional<QString> userId)
{
    QString resolved;
    // A resolved id always wins. Without one the id is made from the user, "desktop-42" for user
    // 42, or "desktop-unknown" when nobody is signed in, so the result is never empty.
    if (deviceIds) {
        QCoro::Task<QString> resolving = deviceIds->resolve();
        resolved = co_await std::move(resolving);
    }
    if (!resolved.isEmpty())
        co_return resolved;
    co_return u"desktop-"_s + (userId && !userId->isEmpty() ? *userId : u"unknown"_s);
}

} // namespace

CalendarSyncRepository::CalendarSyncRepository(std::shared_ptr<AuthService> auth, DesktopCalendarDeviceId *deviceIds)
    : m_auth(std::move(auth))
    , m_deviceIds(deviceIds ? deviceIds : &DesktopCalendarDeviceId::instance())
{
}

QString CalendarSyncRepository::providerSegment(const QString &provider)
{
    // " Google " becomes "google", so callers need not normalise the provider's name.
    return calendarSyncSegment(provider.trimmed().toLower());
}

QCoro::Task<QString> CalendarSyncRepository::resolveDeviceId() const
{
    // Works signed out too, with the fallback id.
    return calendarSyncDeviceId(m_deviceIds, calendarSyncUserId(m_auth));
}

QCoro::Task<std::optional<CalendarConnectionsSnapshot>> CalendarSyncRepository::fetchCalendarConnections() const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    // Copied with the user id before anything suspends, so that nothing is read from this object
    // after an await.
    DesktopCalendarDeviceId *const deviceIds = m_deviceIds;
    if (!userId)
        co_return std::nullopt;
    QCoro::Task<QString> resolving = calendarSyncDeviceId(deviceIds, userId);
    const QString deviceId = co_await std::move(resolving);
    QCoro::Task<CalendarSyncReply> request
        = calendarSyncGet(calendarSyncPath(u"/calendar/connections/"_s + calendarSyncSegment(*userId)),
                          {{u"deviceId"_s, deviceId}}, u"fetchCalendarConnections"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    // Signed out, network fault, refusal and content of the wrong kind all end as nullopt; the
    // caller cannot tell them apart.
    if (!reply.ok() || !reply.content().isObject())
        co_return std::nullopt;
    co_return CalendarConnectionsSnapshot::fromJson(reply.content().toObject());
}

QCoro::Task<CalendarSyncActionResult> CalendarSyncRepository::createExternalCalendarAuthUrl(QString provider,
                                                                                            QString scheme) const
{
    // Only the presence of a session matters here; the id itself is not put into the request.
    if (!calendarSyncUserId(m_auth))
        co_return CalendarSyncActionResult::fail(kSessionExpired.toString());
    QJsonObject body;
    // A blank scheme is left out of the body, which is then sent as an empty object.
    if (!scheme.trimmed().isEmpty())
        body.insert(u"scheme"_s, scheme.trimmed());
    QCoro::Task<CalendarSyncReply> request
        = calendarSyncPost(calendarSyncPath(u"/calendar/"_s + providerSegment(provider) + u"/oauth/auth-url"_s),
                           QJsonValue(body), u"createExternalCalendarAuthUrl"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    const QStringView failed = u"__auth_url_failed__";
    if (!reply.ok())
        co_return reply.refused(failed);
    const std::optional<CalendarOAuthStart> start
        = reply.content().isObject() ? CalendarOAuthStart::fromJson(reply.content().toObject()) : std::nullopt;
    // Both parts are needed to go on: the URL is opened in the browser and the request id is what
    // the poller asks about afterwards. A start without either is a failure even in an accepted
    // answer.
    if (!start || start->requestId.isEmpty() || start->authUrl.isEmpty())
        co_return CalendarSyncActionResult::fail(failed.toString());
    // The content is a CalendarOAuthStart, and runCalendarOAuth tests for exactly this type.
    co_return CalendarSyncActionResult::ok(QVariant::fromValue(*start));
}

QCoro::Task<std::optional<CalendarOAuthResult>>
CalendarSyncRepository::fetchExternalCalendarOAuthResult(QString provider, QString requestId) const
{
    // Needs no user id, since the request id names the attempt. A nullopt covers network faults
    // and refusals alike, and the poller takes it as still pending.
    QCoro::Task<CalendarSyncReply> request
        = calendarSyncGet(calendarSyncPath(u"/calendar/"_s + providerSegment(provider) + u"/oauth/result/"_s
                                           + calendarSyncSegment(requestId)),
                          {}, u"fetchExternalCalendarOAuthResult"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    if (!reply.ok() || !reply.content().isObject())
        co_return std::nullopt;
    co_return CalendarOAuthResult::fromJson(reply.content().toObject());
}

QCoro::Task<std::optional<QList<ExternalCalendarInfo>>>
CalendarSyncRepository::listExternalCalendars(QString provider) const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    if (!userId)
        co_return std::nullopt;
    QCoro::Task<CalendarSyncReply> request = calendarSyncGet(
        calendarSyncPath(u"/calendar/"_s + providerSegment(provider) + u"/calendars/"_s + calendarSyncSegment(*userId)),
        {}, u"listExternalCalendars"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    if (!reply.ok() || !reply.content().isArray())
        co_return std::nullopt;
    bool failed = false;
    QList<ExternalCalendarInfo> calendars = calendarSyncExternalCalendars(reply.content().toArray(), failed);
    // One unreadable calendar makes the whole answer nullopt, so the caller does not take a
    // shortened list for the complete one.
    if (failed) {
        Log::debug(kCalendarSyncLogTag, u"listExternalCalendars failed: a calendar cannot be read"_s);
        co_return std::nullopt;
    }
    co_return calendars;
}

QCoro::Task<CalendarSyncActionResult> CalendarSyncRepository::saveExternalCalendarSelection(QStringList calendarIds,
                                                                                            QString provider) const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    if (!userId)
        co_return CalendarSyncActionResult::fail(kSessionExpired.toString());
    // The user id goes into the body as well as the path. An empty selection is sent as an empty
    // array and not held back.
    const QJsonObject body {{u"userId"_s, *userId}, {u"calendarIds"_s, QJsonArray::fromStringList(calendarIds)}};
    QCoro::Task<CalendarSyncReply> request
        = calendarSyncPost(calendarSyncPath(u"/calendar/"_s + providerSegment(provider) + u"/calendars/selection/"_s
                                            + calendarSyncSegment(*userId)),
                           QJsonValue(body), u"saveExternalCalendarSelection"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    if (!reply.ok())
        co_return reply.refused(u"__save_sync_scope_failed__");
    // The save has succeeded by now, so a missing or unreadable list does not turn it into a
    // failure. The result is then ok without content, and with the server's list otherwise.
    if (!reply.content().isArray())
        co_return CalendarSyncActionResult::ok();
    bool failed = false;
    const QList<ExternalCalendarInfo> calendars = calendarSyncExternalCalendars(reply.content().toArray(), failed);
    co_return failed ? CalendarSyncActionResult::ok() : CalendarSyncActionResult::ok(QVariant::fromValue(calendars));
}

QCoro::Task<CalendarSyncActionResult> CalendarSyncRepository::syncExternalCalendar() const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    if (!userId)
        co_return CalendarSyncActionResult::fail(kSessionExpired.toString());
    // The provider is fixed to Outlook in the path, whatever the method's general name suggests.
    QCoro::Task<CalendarSyncReply> request = calendarSyncPost(
        calendarSyncPath(u"/calendar/outlook/sync/"_s + calendarSyncSegment(*userId)), {}, u"syncExternalCalendar"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    if (!reply.ok())
        co_return reply.refused(u"__calendar_sync_failed__");
    // toObject() gives an empty object for any other kind of value, so a missing content or list
    // counts as 0. Three synced rules give the int 3.
    const QJsonValue rules = reply.content().toObject().value(u"syncedRules"_s);
    co_return CalendarSyncActionResult::ok(rules.isArray() ? int(rules.toArray().size()) : 0);
}

QCoro::Task<CalendarSyncActionResult> CalendarSyncRepository::syncGoogleCalendar() const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    if (!userId)
        co_return CalendarSyncActionResult::fail(kSessionExpired.toString());
    // Google's sync has a path of its own outside the "/calendar/<provider>" pattern.
    QCoro::Task<CalendarSyncReply> request = calendarSyncPost(
        calendarSyncPath(u"/google-calendar/sync/"_s + calendarSyncSegment(*userId)), {}, u"syncGoogleCalendar"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    if (!reply.ok())
        co_return reply.refused(u"__google_sync_failed__");
    // Passed on unread, unlike the Outlook sync, which reduces its answer to a number.
    co_return CalendarSyncActionResult::ok(reply.content().toVariant());
}

QCoro::Task<CalendarSyncActionResult> CalendarSyncRepository::manageExternalCalendar(int type) const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    if (!userId)
        co_return CalendarSyncActionResult::fail(kSessionExpired.toString());
    const QJsonObject body {{u"userId"_s, *userId}, {u"type"_s, type}};
    QCoro::Task<CalendarSyncReply> request = calendarSyncPost(calendarSyncPath(u"/calendar/outlook/manage"_s),
                                                              QJsonValue(body), u"manageExternalCalendar"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    if (!reply.ok())
        co_return reply.refused(u"__account_manage_failed__");
    // Success means only that the server accepted the call; its yes or no is the bool in the
    // content. A caller that looks at success alone would take a "no" for a "yes". The poller asks
    // this way whether the account is bound.
    co_return CalendarSyncActionResult::ok(calendarSyncOutlookTruthy(reply.content()));
}

QCoro::Task<CalendarSyncActionResult> CalendarSyncRepository::manageGoogleCalendar(int type) const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    if (!userId)
        co_return CalendarSyncActionResult::fail(kSessionExpired.toString());
    const QJsonObject body {{u"userId"_s, *userId}, {u"type"_s, type}};
    QCoro::Task<CalendarSyncReply> request
        = calendarSyncPost(calendarSyncPath(u"/calendar/google/manage"_s), QJsonValue(body), u"manageGoogleCalendar"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    if (!reply.ok())
        co_return reply.refused(u"__google_manage_failed__");
    // The same contract as the Outlook call, but with Google's stricter reading of the answer.
    co_return CalendarSyncActionResult::ok(calendarSyncGoogleTruthy(reply.content()));
}

QCoro::Task<CalendarSyncActionResult>
CalendarSyncRepository::selectSyncSystemCalendar(bool isSync, QList<SystemCalendarListItem> calendars) const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    DesktopCalendarDeviceId *const deviceIds = m_deviceIds;
    // From here on each way out reports to analytics exactly once, the signed-out one included. A
    // new early return needs its own report.
    const QString event = kAnalyticsEvent.toString();
    if (!userId) {
        BusinessAnalytics::failure(event, u"session_expired"_s, calendarSyncStage(u"configure"));
        co_return CalendarSyncActionResult::fail(kSessionExpired.toString());
    }
    QCoro::Task<QString> resolving = calendarSyncDeviceId(deviceIds, userId);
    const QString deviceId = co_await std::move(resolving);
    QList<OrderedJsonObject> selected;
    for (const SystemCalendarListItem &calendar : calendars) {
        // Only ticked calendars are registered; the others are left out of the request altogether.
        if (calendar.selected)
            selected.append(calendar.toCalendarSyncRegistrationJson());
    }
    OrderedJsonObject body;
    body.insert(u"deviceId"_s, deviceId).insert(u"isSync"_s, isSync);
    // The list is left out when syncing is switched off or nothing is ticked; the key is then
    // absent and not an empty array.
    if (isSync && !selected.isEmpty())
        body.insertArray(u"calendarSyncVal"_s, selected);
    QCoro::Task<CalendarSyncReply> request
        = calendarSyncPost(calendarSyncPath(u"/calendar-sync/"_s + calendarSyncSegment(*userId)), body.toJson(),
                           u"selectSyncSystemCalendar"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    // Tested before ok(), which is false in both cases: analytics keeps a network fault apart from
    // a refusal with the server's message.
    if (reply.transportFailed) {
        BusinessAnalytics::failure(event, u"network error"_s, calendarSyncStage(u"configure"));
        co_return CalendarSyncActionResult::fail(kNetworkErrorRetry.toString());
    }
    if (!reply.ok()) {
        BusinessAnalytics::failure(event, reply.message(), calendarSyncStage(u"configure"));
        co_return reply.refused(u"__system_sync_setup_failed__");
    }
    QVariantMap properties = calendarSyncStage(u"configure");
    // Tells switching on from switching off, as both succeed under the same event and stage.
    properties.insert(u"enabled"_s, isSync);
    BusinessAnalytics::success(event, properties);
    co_return CalendarSyncActionResult::ok();
}

QCoro::Task<std::optional<SystemCalendarSyncResult>>
CalendarSyncRepository::calendarSysSync(SystemCalendarSyncPayload payload) const
{
    const std::optional<QString> userId = calendarSyncUserId(m_auth);
    const QString event = kAnalyticsEvent.toString();
    if (!userId) {
        BusinessAnalytics::failure(event, u"session_expired"_s, calendarSyncStage(u"upload"));
        co_return std::nullopt;
    }
    // Thousands of events: written on a worker, not on the loop.
    QFuture<QByteArray> writing = QtConcurrent::run([payload = std::move(payload)] { return payload.toJson(); });
    const QByteArray body = co_await std::move(writing);
    QCoro::Task<CalendarSyncReply> request = calendarSyncPost(
        calendarSyncPath(u"/sys-sync/"_s + calendarSyncSegment(*userId)), body, u"calendarSysSync"_s);
    const CalendarSyncReply reply = co_await std::move(request);
    if (reply.transportFailed) {
        BusinessAnalytics::failure(event, u"network error"_s, calendarSyncStage(u"upload"));
        co_return std::nullopt;
    }
    if (!reply.ok()) {
        BusinessAnalytics::failure(event, reply.message(), calendarSyncStage(u"upload"));
        Log::debug(kCalendarSyncLogTag, u"calendarSysSync failed: "_s + reply.message().value_or(u"unknown"_s));
        co_return std::nullopt;
    }
    // An accepted answer without an object is a success with an empty result. Callers get nullopt
    // only for failures, so the two must not be merged.
    if (!reply.content().isObject()) {
        BusinessAnalytics::success(event, calendarSyncStage(u"upload"));
        co_return SystemCalendarSyncResult {};
    }
    std::optional<SystemCalendarSyncResult> result = SystemCalendarSyncResult::fromJson(reply.content().toObject());
    // An object that is present but cannot be read is a failure, although the server accepted the
    // upload.
    if (!result) {
        BusinessAnalytics::failure(event, u"the answer cannot be read"_s, calendarSyncStage(u"upload"));
        Log::debug(kCalendarSyncLogTag, u"calendarSysSync failed: the answer cannot be read"_s);
        co_return std::nullopt;
    }
    BusinessAnalytics::success(event, calendarSyncStage(u"upload"));
    co_return result;
}

} // namespace nolk
