/*
 * Puts canned calendar endpoints on a FakeGateway, so calendar account, selection and sync code
 * can run without a real provider. install() registers the routes; some return fixed JSON, others
 * build their answer from the request. The sys-sync route is the stateful one: it records the
 * upload in the service, then answers from the scripted list or, when that list is empty, from
 * demoSysSyncAnswer(). Its handler shares ownership of the service, so a script set through the
 * returned pointer reaches later requests.
 */
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar_sync.h"

#include "runtime/clock/clock.h"

#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// One row is selected and synced, one is unselected and failed with a message, and the last has
// only a provider and an id, so a client must also cope with absent accountId, selected and
// syncStatus.
QJsonArray googleCalendars()
{
    return {
        QJsonObject {{u"provider"_s, u"google"_s},
                     {u"accountId"_s, u"g-1"_s},
                     {u"accountEmail"_s, u"mia@example.com"_s},
                     {u"calendarId"_s, u"primary"_s},
                     {u"calendarName"_s, u"工作日程"_s},
                     {u"selected"_s, true},
                     {u"syncStatus"_s, u"SYNCED"_s},
                     {u"lastSyncTime"_s, qint64(1766900000000)}},
        QJsonObject {{u"provider"_s, u"google"_s},
                     {u"accountId"_s, u"g-1"_s},
                     {u"calendarId"_s, u"family@group"_s},
                     {u"calendarName"_s, u"Family"_s},
                     {u"selected"_s, false},
                     {u"syncStatus"_s, u"FAILED"_s},
                     {u"lastErrorMessage"_s, u"quota"_s}},
        // No name: the id shows.
        QJsonObject {{u"provider"_s, u"google"_s}, {u"calendarId"_s, u"holidays@google"_s}},
    };
}

QJsonArray outlookCalendars()
{
    return {QJsonObject {{u"provider"_s, u"outlook"_s},
                         {u"accountId"_s, u"o-1"_s},
                         {u"calendarId"_s, u"AAMk"_s},
                         {u"calendarName"_s, u"Calendar"_s},
                         {u"selected"_s, true},
                         {u"syncStatus"_s, u"PENDING"_s}}};
}

} // namespace

QJsonObject FakeCalendarSyncService::demoSysSyncAnswer(const QJsonObject &upload)
{
    // A missing or mistyped calendarList reads as an empty array: the loop is skipped and only the
    // fixed delete below is answered.
    const QJsonArray calendars = upload.value(u"calendarList"_s).toArray();
    QJsonArray updates;
    QJsonArray deletes;
    for (const QJsonValue &entry : calendars) {
        const QJsonObject calendar = entry.toObject();
        const QJsonObject info = calendar.value(u"calendarInfo"_s).toObject();
        const QJsonArray schedules = calendar.value(u"scheduleList"_s).toArray();
        // Without this check first() would be called on an empty array, which it does not allow.
        if (schedules.isEmpty())
            continue;
        const QJsonObject first = schedules.first().toObject();
        // A copy, so the uploaded event stays intact in first, whose localSystemId is still needed
        // for the cloud id and the delete below.
        QJsonObject followUp = first;
        // With the local id left in, the follow-up would name the uploaded event itself instead of
        // standing for a new one.
        followUp.remove(u"localSystemId"_s);
        followUp.remove(u"recurrence"_s);
        // value() returns a copy, so the changed basicInfo has to be inserted back afterwards or
        // the new title would be lost.
        QJsonObject basic = followUp.value(u"basicInfo"_s).toObject();
        basic.insert(u"title"_s, QString(u"Follow-up: "_s + basic.value(u"title"_s).toString()));
        followUp.insert(u"basicInfo"_s, basic);
        // An uploaded event "e1" titled "Standup" comes back with cloudEventId "cloud-e1" and the
        // title "Follow-up: Standup".
        followUp.insert(u"cloudEventId"_s, QString(u"cloud-"_s + first.value(u"localSystemId"_s).toString()));
        // Read-only calendars get their update too; only the delete depends on isReadOnly, and a
        // calendar without that flag counts as writable.
        updates.append(QJsonObject {{u"calendarInfo"_s, info}, {u"scheduleList"_s, QJsonArray {followUp}}});
        // Only the first event of a writable calendar goes: a read-only one refuses.
        if (!info.value(u"isReadOnly"_s).toBool())
            deletes.append(QJsonObject {{u"calendarId"_s, info.value(u"calendarId"_s)},
                                        {u"sysIdList"_s, QJsonArray {first.value(u"localSystemId"_s)}}});
    }
    // Appended whatever was uploaded, so deleteCalendarList is never empty and its last entry has
    // no calendarId.
    deletes.append(QJsonObject {{u"sysIdList"_s, QJsonArray {u"a"_s, u"b"_s}}});
    return {{u"deviceId"_s, upload.value(u"deviceId"_s)},
            {u"updateCalendarList"_s, updates},
            {u"deleteCalendarList"_s, deletes},
            {u"lastSyncTime"_s, 0}};
}

void FakeCalendarSyncService::answerSysSyncWith(std::vector<FakeResponse> responses)
{
    m_sysSyncAnswers = std::move(responses);
    // Restarts the count so that a new script begins at its first answer. Uploads recorded so far
    // are kept.
    m_sysSyncCalls = 0;
}

std::shared_ptr<FakeCalendarSyncService> FakeCalendarSyncService::install(FakeGateway &gateway, const QString &userId)
{
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<FakeCalendarSyncService> service(new FakeCalendarSyncService);
    const QString p = kPrefix.toString();
    gateway.routeEnvelope("GET", QString(p + u"/calendar/connections/"_s + userId),
                          QJsonObject {{u"hasAnyConnection"_s, true},
                                       {u"connections"_s,
                                        QJsonArray {QJsonObject {{u"provider"_s, u"google"_s},
                                                                 {u"status"_s, u"CONNECTED"_s},
                                                                 {u"connected"_s, true},
                                                                 {u"accountEmail"_s, u"mia@example.com"_s},
                                                                 {u"selectedCalendarCount"_s, 1}},
                                                    QJsonObject {{u"provider"_s, u"outlook"_s},
                                                                 {u"status"_s, u"TOKEN_EXPIRED"_s},
                                                                 {u"connected"_s, true},
                                                                 {u"accountEmail"_s, u"mia@contoso.com"_s}}}}});
    for (const QString &provider : {u"google"_s, u"outlook"_s}) {
        // The handler holds a plain pointer to the gateway, needed for the full URL of the page at
        // request time, and its own copy of provider, since the loop variable is gone by then.
        gateway.route("POST", QString(p + u"/calendar/"_s + provider + u"/oauth/auth-url"_s),
                      [gateway = &gateway, provider](const RecordedRequest &) {
                          // Ten minutes from now: a fixed date would put the deadline in the past.
                          return FakeResponse::envelope(
                              QJsonObject {{u"requestId"_s, QString(u"req-"_s + provider)},
                                           {u"authUrl"_s, gateway->url(u"/calendar-oauth/"_s + provider).toString()},
                                           {u"expiresAt"_s, Clock::current().nowMs() + 600000}});
                      });
        // The authorisation page approves at once: the app's poll then finds the result settled.
        gateway.route("GET", u"/calendar-oauth/"_s + provider,
                      FakeResponse::raw(QByteArrayLiteral("<!doctype html><title>Calendar access</title>"
                                                          "<p>Access approved. You can return to Nolk.</p>"),
                                        QByteArrayLiteral("text/html; charset=utf-8")));
        // The path ends in the requestId that auth-url hands out, "req-google" or "req-outlook";
        // change both together or the poll finds no route.
        gateway.routeEnvelope("GET", QString(p + u"/calendar/"_s + provider + u"/oauth/result/req-"_s + provider),
                              QJsonObject {{u"status"_s, u"success"_s}, {u"email"_s, u"mia@example.com"_s}});
        const QJsonArray calendars = provider == u"google"_s ? googleCalendars() : outlookCalendars();
        gateway.routeEnvelope("GET", QString(p + u"/calendar/"_s + provider + u"/calendars/"_s + userId), calendars);
        // Answers all rows with selected recomputed from the posted ids. Nothing is stored, so the
        // GET route above keeps returning the original flags.
        gateway.route("POST", QString(p + u"/calendar/"_s + provider + u"/calendars/selection/"_s + userId),
                      [calendars](const RecordedRequest &request) {
                          const QJsonArray ids = request.json().object().value(u"calendarIds"_s).toArray();
                          QJsonArray updated;
                          for (const QJsonValue &row : calendars) {
                              QJsonObject calendar = row.toObject();
                              // Posting only "family@group" turns primary off and family on, and
                              // gives the holidays row a selected of false that its listing lacks.
                              // No calendarIds at all deselects every row.
                              calendar.insert(u"selected"_s, ids.contains(calendar.value(u"calendarId"_s)));
                              updated.append(calendar);
                          }
                          return FakeResponse::envelope(updated);
                      });
    }
    gateway.routeEnvelope("POST", QString(p + u"/calendar/outlook/sync/"_s + userId),
                          QJsonObject {{u"syncedRules"_s, QJsonArray {u"r-1"_s, u"r-2"_s}}});
    gateway.routeEnvelope("POST", QString(p + u"/google-calendar/sync/"_s + userId), QJsonObject {{u"synced"_s, 3}});
    // Outlook's binding answer is a text; Google's a map.
    gateway.route("POST", QString(p + u"/calendar/outlook/manage"_s), [](const RecordedRequest &request) {
        // A missing or non-numeric type reads as 0 and so gets "0".
        return FakeResponse::envelope(request.json().object().value(u"type"_s).toInt() == 1 ? u"yes"_s : u"0"_s);
    });
    gateway.route("POST", QString(p + u"/calendar/google/manage"_s), [](const RecordedRequest &request) {
        return FakeResponse::envelope(QJsonObject {{u"auth"_s, request.json().object().value(u"type"_s).toInt() == 1}});
    });
    gateway.routeEnvelope("POST", QString(p + u"/calendar-sync/"_s + userId), QJsonValue(QJsonValue::Null));
    gateway.route("POST", QString(p + u"/sys-sync/"_s + userId), [service](const RecordedRequest &request) {
        const QJsonObject upload = request.json().object();
        // Recorded before an answer is chosen, so uploads() holds scripted and default turns
        // alike.
        service->m_uploads.append(upload);
        if (service->m_sysSyncAnswers.empty())
            return FakeResponse::envelope(demoSysSyncAnswer(upload));
        // Two scripted answers are served as 0, 1, 1 and so on. The empty check must come first,
        // because size() - 1 would wrap around on an empty list; it also means only scripted turns
        // advance the counter.
        const size_t at = std::min(size_t(service->m_sysSyncCalls++), service->m_sysSyncAnswers.size() - 1);
        return service->m_sysSyncAnswers[at];
    });
    return service;
}

void addCalendarSyncDemoRoutes(FakeGateway &gateway)
{
    // Kept by the gateway's routes for as long as they live.
    FakeCalendarSyncService::install(gateway);
}

} // namespace nolk::test
