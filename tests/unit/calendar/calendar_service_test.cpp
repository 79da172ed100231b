/*
 * Drives CalendarService against a fake gateway and checks both sides: the result structs it
 * returns and the raw requests it sent. Results come through resultOf, which blocks until the
 * coroutine ends, so each request is already recorded when a test looks up the newest one. The
 * fixture supplies the signed-in service, the gateway and a small June 2025 schedule store that
 * writes change and later reads see. Where a test needs a bad answer, it routes a canned response
 * over the fake's own before making the call. A shared table of operations lets the error tests
 * apply the same failures to fourteen client calls.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar_sync/calendar_sync_seams.h"
#include "app/services/media/oss_multipart_upload.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/unit/calendar/calendar_service_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The fixture's user id, "u 10/01", as it must appear in a raw target: the space becomes %20 and
// the slash %2F. An unescaped slash would split the id into two path segments.
const QString kEncodedUser = u"u%2010%2F01"_s;

// Keeps the order of the list, so comparing with a literal list checks the order of the schedules
// as well as which ones came back.
QStringList idsOf(const QList<CalendarSchedule> &schedules)
{
    QStringList ids;
    for (const CalendarSchedule &schedule : schedules)
        ids.append(schedule.scheduleId);
    return ids;
}

// A timed draft for June 5, 2025, 09:05 to 10:35, a day on which the test store has no schedule.
// The single-digit hour and minute make missing zero padding visible in the request body.
CalendarEntryDraft meetingDraft(QString title = u"Planning"_s)
{
    return CalendarEntryDraft::schedule(calendarLocal(2025, 6, 5, 9, 5), calendarLocal(2025, 6, 5, 10, 35),
                                        std::move(title), false, false, {}, QString(), true, 10, u"MM"_s, u"Ann"_s,
                                        u"agenda"_s);
}

// One operation of the client, run to its end: its error text, or none on success.
struct Operation {
    // Goes into SCOPED_TRACE, so a failure inside a loop tells which operation it belongs to.
    const char *name;
    QByteArray method;
    QString path; // the route that answers it
    // Takes the service as a parameter instead of capturing the fixture's, which lets the
    // signed-out test run the same table on its own instance.
    std::function<std::optional<QString>(const CalendarService &)> run;
    QString refusal; // the operation's own text when the backend refuses without a message
    QString transportFailure; // its text when no answer arrives
};

// Waits for the task and unwraps its result. If the wait yields no value, a default-constructed T
// stands in, so a call that did not finish shows up as a missing payload or error text in the
// checks that follow.
template<typename T>
T resultOf(QCoro::Task<T> task)
{
    return test::waitFor(std::move(task)).value_or(T {});
}

// Builds the table afresh on each call, so the expected texts come from the localization current
// at that moment. A new operation of the client needs a row here to be covered by the refusal,
// transport and signed-out tests.
std::vector<Operation> calendarOperations()
{
    const S &s = S::current();
    const QString network = s.calendarNetworkErrorRetry();
    // Routes match the decoded path.
    const QString user = kCalendarUserId.toString();
    // Most routes end in the user id, but update and delete end in the schedule id, and the recent
    // locations and meeting list paths carry no id at all. Those last two also use their own load
    // text for transport failures, where the others share the network text.
    return {
        {"fetchDaily", "GET", CalendarService::kDailyPath + user,
         [](const CalendarService &c) { return resultOf(c.fetchDaily(calendarLocal(2025, 6, 2, 15))).errorMessage; },
         s.calendarScheduleLoadFailed(), network},
        {"fetchWeekly", "GET", CalendarService::kWeeklyPath + user,
         [](const CalendarService &c) { return resultOf(c.fetchWeekly(calendarLocal(2025, 6, 1))).errorMessage; },
         s.calendarWeekLoadFailed(), network},
        {"fetchMonthView", "GET", CalendarService::kMonthViewPath + user,
         [](const CalendarService &c) { return resultOf(c.fetchMonthView(6, 2025)).errorMessage; },
         s.calendarMonthViewLoadFailed(), network},
        {"fetchYearView", "GET", CalendarService::kYearViewPath + user,
         [](const CalendarService &c) { return resultOf(c.fetchYearView(2025)).errorMessage; },
         s.calendarYearViewLoadFailed(), network},
        {"fetchScheduleDetail", "GET", CalendarService::kDetailPath + user,
         [](const CalendarService &c) { return resultOf(c.fetchScheduleDetail(u"mon-1"_s)).errorMessage; },
         s.calendarScheduleDetailLoadFailed(), network},
        {"createSchedule", "POST", CalendarService::kSchedulePath + user,
         [](const CalendarService &c) { return resultOf(c.createSchedule(meetingDraft())).errorMessage; },
         s.calendarScheduleCreateFailed(), network},
        {"updateSchedule", "PUT", CalendarService::kSchedulePath + u"mon-1"_s,
         [](const CalendarService &c) {
             // The scope comes after the draft here but first in deleteSchedule; both then take
             // the schedule id and the rule id.
             return resultOf(c.updateSchedule(meetingDraft(), 1, u"mon-1"_s, u"rule-mon"_s)).errorMessage;
         },
         s.calendarScheduleUpdateFailed(), network},
        {"deleteSchedule", "DELETE", CalendarService::kSchedulePath + u"mon-1"_s,
         [](const CalendarService &c) { return resultOf(c.deleteSchedule(1, u"mon-1"_s, u"rule-mon"_s)).errorMessage; },
         s.calendarScheduleDeleteFailed(), network},
        {"fetchFocusDeep", "GET", CalendarService::kFocusDeepPath + user,
         [](const CalendarService &c) { return resultOf(c.fetchFocusDeep(u"mon-1"_s)).errorMessage; },
         s.calendarFocusDeepLoadFailed(), network},
        {"triggerAiSuggestion", "POST", CalendarService::kAiSuggestionPath + user,
         [](const CalendarService &c) { return resultOf(c.triggerAiSuggestion(u"mon-1"_s)).errorMessage; },
         s.calendarAiSuggestionFailed(), network},
        {"fetchRecentLocations", "GET", CalendarService::kRecentLocationsPath.toString(),
         [](const CalendarService &c) { return resultOf(c.fetchRecentLocations()).errorMessage; },
         s.calendarRecentLocationsLoadFailed(), s.calendarRecentLocationsLoadFailed()},
        {"fetchMeetingReferences", "POST", CalendarService::kMeetingListPath.toString(),
         [](const CalendarService &c) { return resultOf(c.fetchMeetingReferences()).errorMessage; },
         s.calendarMeetingReferencesLoadFailed(), s.calendarMeetingReferencesLoadFailed()},
        {"fetchSchedulePreference", "GET", CalendarService::kPreferencePath + user,
         [](const CalendarService &c) { return resultOf(c.fetchSchedulePreference()).errorMessage; },
         s.calendarPreferenceLoadFailed(), network},
        {"updateSchedulePreference", "PUT", CalendarService::kPreferencePath + user,
         [](const CalendarService &c) { return resultOf(c.updateSchedulePreference(1, true)).errorMessage; },
         s.calendarPreferenceSaveFailed(), network},
    };
}

// Walks the day, week, month and year reads over the untouched store, checking which entries fall
// into each range and which query asks for it.
TEST_F(CalendarServiceTest, AgendaReadsAskForTheirRangeAndReadTheStore)
{
    const CalendarAgendaResult day = resultOf(service->fetchDaily(calendarLocal(2025, 6, 2, 15, 20)));
    ASSERT_TRUE(day.agenda) << day.errorMessage.value_or(QString()).toStdString();
    // A daily read fills the agenda alone; the month and year parts stay unset, which is how a
    // caller can tell the result kinds apart.
    EXPECT_FALSE(day.monthDays || day.yearBusy || day.errorMessage);
    // The entry ends-at-monday runs until June 2, 00:00 and is absent here, so the end of a
    // schedule is exclusive.
    EXPECT_EQ(idsOf(day.agenda->scheduleList), QStringList {u"mon-1"_s});
    const RecordedRequest dayRequest = requestsUnder(CalendarService::kDailyPath).constLast();
    // The call passed 15:20, yet the date sent is midnight of June 2 in epoch milliseconds.
    // Comparing the raw target also pins the parameter order and the escaping of the user id
    // inside the default device id.
    EXPECT_EQ(dayRequest.target,
              (CalendarService::kDailyPath + kEncodedUser + u"?date="_s
               + QString::number(calendarLocal(2025, 6, 2).toMSecsSinceEpoch())
               + u"&isShowSysSync=0&deviceId=desktop-u%2010%2F01"_s)
                  .toLatin1());

    // June 1, 2025 is a Sunday, so the week covers June 1 to 7. The entry sat-night starts on June
    // 7 at 23:00 and belongs to it although it ends on June 8; sun-8 does not.
    const CalendarAgendaResult week = resultOf(service->fetchWeekly(calendarLocal(2025, 6, 1)));
    ASSERT_TRUE(week.agenda);
    EXPECT_EQ(idsOf(week.agenda->scheduleList),
              (QStringList {u"sun-1"_s, u"ends-at-monday"_s, u"mon-1"_s, u"sat-night"_s}));
    // All-day entries arrive in a list of their own and are missing from the timed list above.
    EXPECT_EQ(idsOf(week.agenda->dailyScheduleList), QStringList {u"tue-all-day"_s});
    // Pay rent on June 1 and Send slides on June 4 count; the review on June 8 falls in the next
    // week.
    EXPECT_EQ(week.agenda->taskList.size(), 2);
    ASSERT_TRUE(week.agenda->briefing);

    // The sync state and the device id come from the calendar sync.
    seam::CalendarSyncNeighbourServices &sync = seam::CalendarSyncNeighbourServices::replaceForTesting();
    sync.systemCalendarSyncActive = [] { return true; };
    sync.resolveDeviceId = []() -> QCoro::Task<QString> { co_return u"dev 1"_s; };
    ASSERT_TRUE(resultOf(service->fetchDaily(calendarLocal(2025, 6, 2))).agenda);
    // The daily path has been requested twice by now; the last record is the one made after the
    // seams were replaced.
    const QUrlQuery query = requestsUnder(CalendarService::kDailyPath).constLast().query;
    EXPECT_EQ(query.queryItemValue(u"isShowSysSync"_s), u"1");
    EXPECT_EQ(query.queryItemValue(u"deviceId"_s), u"dev 1");

    // The month comes before the year in this call, while the query checked below has the year
    // first.
    const CalendarAgendaResult month = resultOf(service->fetchMonthView(6, 2025));
    ASSERT_TRUE(month.monthDays && month.agenda);
    // A month read still carries an agenda, but an empty one; its data is in the day list.
    EXPECT_EQ(month.agenda->scheduleList.size(), 0);
    EXPECT_EQ(month.monthDays->first().date, calendarLocal(2025, 6, 1));
    // June 1 holds two schedules, sun-1 and ends-at-monday, and one task. The expected 2 matches
    // the schedules alone.
    EXPECT_EQ(month.monthDays->first().totalCount, 2);
    EXPECT_EQ(requestsUnder(CalendarService::kMonthViewPath).constLast().target,
              (CalendarService::kMonthViewPath + kEncodedUser + u"?year=2025&month=6"_s).toLatin1());

    const CalendarAgendaResult year = resultOf(service->fetchYearView(2025));
    ASSERT_TRUE(year.yearBusy);
    // June 8 has the family lunch and the tail of sat-night, while nothing in the store touches
    // June 10.
    EXPECT_TRUE(year.yearBusy->days.contains(u"2025-06-08"_s));
    EXPECT_FALSE(year.yearBusy->days.contains(u"2025-06-10"_s));
}

// Follows one created schedule through create, read, update and read again, then deletes a series
// and tries the remaining writes. The steps depend on each other, since later checks use the
// created id and the store as the earlier writes left it.
TEST_F(CalendarServiceTest, WritesChangeWhatLaterReadsAnswer)
{
    // The title mixes Chinese and Latin text, so the detail read below also shows that non-ASCII
    // text survives the trip to the store and back.
    const CalendarActionResult created = resultOf(service->createSchedule(meetingDraft(u"设计评审 Review"_s)));
    ASSERT_TRUE(created.ok) << created.errorMessage.value_or(QString()).toStdString();
    ASSERT_TRUE(created.createdId);
    const RecordedRequest create = requestsUnder(CalendarService::kSchedulePath).constLast();
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.header("Content-Type"), "application/json");
    EXPECT_EQ(create.json().object().value(u"startTime"_s), u"09:05:00"_s);

    const CalendarScheduleResult detail = resultOf(service->fetchScheduleDetail(*created.createdId));
    ASSERT_TRUE(detail.schedule);
    EXPECT_EQ(detail.schedule->title, u"设计评审 Review");
    EXPECT_EQ(detail.schedule->startTime, calendarLocal(2025, 6, 5, 9, 5));

    // Scope 7 is out of range. An update falls back to 1, as the modifyType check shows, whereas
    // deleteSchedule refuses an unknown scope before sending.
    const CalendarActionResult updated
        = resultOf(service->updateSchedule(meetingDraft(u"Moved"_s), 7, *created.createdId, QString()));
    ASSERT_TRUE(updated.ok);
    EXPECT_EQ(updated.content.toObject().value(u"scheduleId"_s), *created.createdId);
    const RecordedRequest update = requestsUnder(CalendarService::kSchedulePath).constLast();
    EXPECT_EQ(update.query.queryItemValue(u"modifyType"_s), u"1");
    const QJsonObject updateBody = update.json().object();
    EXPECT_EQ(updateBody.value(u"userId"_s), kCalendarUserId.toString());
    // The draft has no rule, but the key must still be present with an empty value.
    EXPECT_TRUE(updateBody.contains(u"scheduleRuleId"_s));
    // Compares bytes because the order matters here: userId comes before scheduleRuleId at the
    // very end. QJsonObject sorts its keys by name, so serializing the body through it would swap
    // the two.
    EXPECT_TRUE(update.body.endsWith(R"("userId":"u 10/01","scheduleRuleId":""})"));
    EXPECT_EQ(resultOf(service->fetchScheduleDetail(*created.createdId)).schedule->title, u"Moved");

    // The whole series goes with scope 3.
    const CalendarActionResult deleted = resultOf(service->deleteSchedule(3, u"mon-1"_s, u"rule-mon"_s));
    ASSERT_TRUE(deleted.ok);
    const RecordedRequest removal = requestsUnder(CalendarService::kSchedulePath).constLast();
    EXPECT_EQ(removal.method, "DELETE");
    // A delete carries the scope and both ids in the query, and its body is an empty JSON object.
    // The schedule id is the last path segment.
    EXPECT_EQ(removal.target,
              "/pellax-focus/api/v2/schedule/mon-1?deleteType=3&userId=u%2010%2F01&scheduleRuleId=rule-mon");
    EXPECT_EQ(removal.body, "{}");
    // The id mon-9 was not named in the delete; it is gone because it shares rule-mon with mon-1.
    // The text is the backend's own message, passed through.
    EXPECT_EQ(resultOf(service->fetchScheduleDetail(u"mon-9"_s)).errorMessage, u"schedule not found"_s);

    // Uses sun-8 because the delete above removed both schedules of the rule-mon series.
    const CalendarScheduleResult suggested = resultOf(service->triggerAiSuggestion(u"sun-8"_s));
    ASSERT_TRUE(suggested.schedule);
    EXPECT_FALSE(suggested.schedule->aiSuggestion.isEmpty());
    EXPECT_EQ(requestsUnder(CalendarService::kAiSuggestionPath).constLast().body, "{}");

    const CalendarFocusDeepResult deep = resultOf(service->fetchFocusDeep(u"sun-8"_s));
    ASSERT_TRUE(deep.focusDeep);
    // The store keeps deep preparation for mon-1 alone. For another schedule the answer is a
    // present but empty value, not an error.
    EXPECT_FALSE(deep.focusDeep->hasContent());

    const CalendarPreferenceResult stored = resultOf(service->updateSchedulePreference(1, true));
    EXPECT_EQ(stored.preference, (CalendarSchedulePreference {1, true}));
    EXPECT_EQ(requestsUnder(CalendarService::kPreferencePath).constLast().body,
              R"({"firstDayOfWeek":1,"showLunarCalendar":true})");
    EXPECT_EQ(resultOf(service->fetchSchedulePreference()).preference, (CalendarSchedulePreference {1, true}));
}

// Covers the reads beside the agenda, namely recent places and meeting references, and then an
// attachment upload through a fake object store.
TEST_F(CalendarServiceTest, SideReadsAnswerPlacesMeetingsAndAttachments)
{
    // Reading an entry from a JSON array gives a copy, so the changed object has to be put back
    // with replace before the fake can see the place.
    QJsonObject placed = store().schedules.at(0).toObject();
    placed.insert(u"locationInfo"_s, QJsonObject {{u"name"_s, u"望京 SOHO"_s}, {u"location"_s, u"阜通东大街"_s}});
    store().schedules.replace(0, placed);
    const CalendarLocationsResult places = resultOf(service->fetchRecentLocations());
    ASSERT_FALSE(places.errorMessage);
    EXPECT_EQ(places.locations, (QList<CalendarLocationInfo> {{u"望京 SOHO"_s, u"阜通东大街"_s}}));
    // This endpoint takes the user id in the query instead of the path. Full decoding turns the
    // escapes back into the space and slash of the plain id.
    EXPECT_EQ(gateway.requestsTo(CalendarService::kRecentLocationsPath.toString())
                  .constLast()
                  .query.queryItemValue(u"userId"_s, QUrl::FullyDecoded),
              kCalendarUserId);

    const CalendarMeetingReferencesResult references = resultOf(service->fetchMeetingReferences());
    ASSERT_FALSE(references.errorMessage) << references.errorMessage->toStdString();
    // The whole body is pinned as bytes, including the key order, the first page and the page size
    // of 50.
    EXPECT_EQ(gateway.requestsTo(CalendarService::kMeetingListPath.toString()).constLast().body,
              R"({"userId":"u 10/01","pageId":1,"pageSize":50,"sortField":"createdAt","sortOrder":"desc"})");
    // Of the three entries just the first is usable: the second has no id and the third is a
    // number. Bad entries are dropped without failing the list.
    gateway.routeEnvelope("POST", CalendarService::kMeetingListPath.toString(),
                          QJsonObject {{u"pageContent"_s,
                                        QJsonArray {QJsonObject {{u"id"_s, u"m-1"_s}, {u"title"_s, u"Kick-off"_s}},
                                                    QJsonObject {{u"title"_s, u"no id"_s}}, 3}}});
    EXPECT_EQ(resultOf(service->fetchMeetingReferences()).references,
              (QList<CalendarMeetingReference> {{u"m-1"_s, u"Kick-off"_s}}));

    const std::shared_ptr<FakeObjectStore> objects = FakeObjectStore::install(gateway);
    // Points the uploader at the fake store; it has to be set before the upload below starts.
    setOssObjectStoreOriginForTesting(objects->origin());
    const QString path = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/agenda.pdf"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 agenda");
    // Closing flushes the 15 bytes to disk, which is the size passed to the upload and expected
    // back on the attachment.
    file.close();
    QList<double> progress;
    const CalendarAttachmentUploadResult uploaded = resultOf(service->uploadScheduleAttachment(
        u"application/pdf"_s, u"agenda.pdf"_s, path, 15, [&](double fraction) { progress.append(fraction); }));
    ASSERT_TRUE(uploaded.attachment) << uploaded.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(uploaded.attachment->name, u"agenda.pdf");
    EXPECT_EQ(uploaded.attachment->size, 15);
    EXPECT_EQ(uploaded.attachment->type, u"application/pdf");
    EXPECT_FALSE(uploaded.attachment->url.isEmpty());
    EXPECT_TRUE(objects->objectContentTypes().keys().constFirst().startsWith(u"pellax/vaxo/schedule/"_s));
    EXPECT_FALSE(progress.isEmpty());

    // The path with the extra suffix does not exist, so the upload ends in the attachment text. It
    // also shows that a null progress callback is accepted.
    const CalendarAttachmentUploadResult missing = resultOf(
        service->uploadScheduleAttachment(u"application/pdf"_s, u"gone.pdf"_s, path + u".gone"_s, 1, nullptr));
    EXPECT_EQ(missing.errorMessage, S::current().calendarAttachmentUploadFailed());
}

// Puts three near-successes through each operation. Each new route for the same method and path
// takes the place of the one before it.
TEST_F(CalendarServiceTest, OnlyHttp200WithResCodeOkIsASuccess)
{
    for (const Operation &op : calendarOperations()) {
        SCOPED_TRACE(op.name);
        // HTTP succeeds but the result code is "200", not "OK", so this is a refusal. The
        // backend's message is shown with its surrounding blanks trimmed.
        gateway.route(op.method, op.path,
                      FakeResponse::envelope(QJsonObject {{u"scheduleId"_s, u"mon-1"_s}}, u"200"_s, u"  忙  "_s));
        EXPECT_EQ(op.run(*service), u"忙"_s);
        // The code is compared with case, so "ok" is refused too. With no message from the
        // backend, the operation's own text is used.
        gateway.route(op.method, op.path, FakeResponse::envelope(QJsonObject(), u"ok"_s, QString()));
        EXPECT_EQ(op.run(*service), op.refusal);
        // The code is right this time, but status 201 alone turns the answer into a refusal.
        gateway.route(op.method, op.path, FakeResponse::envelope(QJsonObject(), u"OK"_s, QString()).withStatus(201));
        EXPECT_EQ(op.run(*service), op.refusal);
    }
}

// Separates failures of the exchange from answers that arrive with an unusable shape.
TEST_F(CalendarServiceTest, ServerErrorsLostSessionsAndBrokenAnswersGiveTheFixedTexts)
{
    for (const Operation &op : calendarOperations()) {
        SCOPED_TRACE(op.name);
        // The server's own words, "internal" here and "token expired" below, must not reach the
        // user; the fixed text replaces them.
        gateway.route(op.method, op.path, FakeResponse::error(500, u"internal"_s));
        EXPECT_EQ(op.run(*service), op.transportFailure);
        gateway.route(op.method, op.path, FakeResponse::envelope(QJsonValue::Null).withDrop(FakeDrop::BeforeResponse));
        EXPECT_EQ(op.run(*service), op.transportFailure);
        // The server says the session is gone.
        gateway.route(op.method, op.path, FakeResponse::error(401, u"token expired"_s));
        EXPECT_EQ(op.run(*service), op.transportFailure);
    }
    // A detail or deep preparation that is no object is refused with the operation's text.
    gateway.routeEnvelope("GET", CalendarService::kDetailPath + kCalendarUserId, QJsonArray {1});
    EXPECT_EQ(resultOf(service->fetchScheduleDetail(u"x"_s)).errorMessage,
              S::current().calendarScheduleDetailLoadFailed());
    // An object without a schedule id gives the network text, unlike the array above, which gives
    // the detail text. The two cases are told apart on purpose by these checks.
    gateway.routeEnvelope("GET", CalendarService::kDetailPath + kCalendarUserId,
                          QJsonObject {{u"title"_s, u"no id"_s}});
    EXPECT_EQ(resultOf(service->fetchScheduleDetail(u"x"_s)).errorMessage, S::current().calendarNetworkErrorRetry());
    gateway.routeEnvelope("GET", CalendarService::kFocusDeepPath + kCalendarUserId, u"text"_s);
    EXPECT_EQ(resultOf(service->fetchFocusDeep(u"x"_s)).errorMessage, S::current().calendarFocusDeepLoadFailed());
    // An agenda whose content is no object is an empty agenda.
    gateway.routeEnvelope("GET", CalendarService::kDailyPath + kCalendarUserId, u"nothing"_s);
    EXPECT_EQ(resultOf(service->fetchDaily(calendarLocal(2025, 6, 2))).agenda, CalendarAgenda {});
}

// Runs the 30-second limit on a fake clock, so the test does not have to wait it out.
TEST_F(CalendarServiceTest, ARequestWithoutAnAnswerTimesOutOnTheClock)
{
    gateway.route("GET", CalendarService::kWeeklyPath + kCalendarUserId,
                  FakeResponse::envelope(QJsonObject()).withDelay(120s));
    // Must exist before the request starts, so that the request's timer is set on this clock.
    ScopedFakeClock clock;
    const auto pending = startTask(service->fetchWeekly(calendarLocal(2025, 6, 1)));
    // Waits until a timer with exactly 30 seconds left is registered. Advancing sooner could move
    // the clock before the timer is set, and the limit would then still lie ahead.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<std::chrono::milliseconds> left = clock->remainingTimes();
        return std::find(left.begin(), left.end(), 30s) != left.end();
    }));
    // Reaches the limit while the answer, delayed by 120 seconds, is still far off.
    clock->advance(30s);
    ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));
    EXPECT_EQ((*pending)->errorMessage, S::current().calendarNetworkErrorRetry());
}

// Without a session, each operation must give the session text and leave neither a request nor an
// analytics event behind.
TEST_F(CalendarServiceTest, SignedOutNothingIsSent)
{
    const CalendarService signedOut(std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro)));
    // The fixture's setup may already have made requests, so the test compares counts instead of
    // expecting an empty record.
    const qsizetype before = requestsUnder(u"/pellax-").size();
    for (const Operation &op : calendarOperations()) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.run(signedOut), S::current().calendarSessionExpired());
    }
    EXPECT_EQ(requestsUnder(u"/pellax-").size(), before);
    EXPECT_TRUE(analyticsEvents().isEmpty());
}

// Sends ids full of path and query characters through update, detail and delete, and checks that
// each one reaches the backend as a single segment.
TEST_F(CalendarServiceTest, HostileIdsNeverChangeThePath)
{
    // The literal "%2F" must have its percent sign escaped again, or it would decode to a slash.
    // The id "a..b" shows that dots inside a longer id are allowed.
    for (const QString &id : {u"a/b"_s, u"../../v1/schedules"_s, u"a?b#c"_s, u"%2F"_s, u"a..b"_s}) {
        SCOPED_TRACE(id.toStdString());
        // Each id is stored first, so the update, read and delete below find a real schedule under
        // exactly that id.
        store().schedules.append(
            fakeCalendarSchedule(id, u"hostile"_s, calendarLocal(2025, 6, 3, 9), calendarLocal(2025, 6, 3, 10)));
        ASSERT_TRUE(resultOf(service->updateSchedule(meetingDraft(u"renamed"_s), 1, id, QString())).ok);
        const QByteArray target = requestsUnder(CalendarService::kSchedulePath).constLast().target;
        // Takes what follows the schedule path up to the query, for example "a%2Fb" for the id
        // "a/b". A raw question mark in the id would cut the segment short, and the decoding check
        // below would fail.
        const QByteArray segment = target.mid(CalendarService::kSchedulePath.size()).split('?').first();
        EXPECT_FALSE(segment.contains('/')) << target.toStdString();
        EXPECT_EQ(QUrl::fromPercentEncoding(segment), id);
        EXPECT_EQ(resultOf(service->fetchScheduleDetail(id)).schedule->title, u"renamed");
        ASSERT_TRUE(resultOf(service->deleteSchedule(1, id, QString())).ok);
        EXPECT_EQ(resultOf(service->fetchScheduleDetail(id)).errorMessage, u"schedule not found"_s);
    }
    // Each round removed what it added, and no other schedule was hit on the way.
    EXPECT_EQ(store().schedules.size(), calendarTestStore().schedules.size());

    // A segment that names the parent or the endpoint itself is never sent.
    const qsizetype before = requestsUnder(CalendarService::kSchedulePath).size();
    // Percent-encoding leaves dots as they are, so escaping cannot help with these ids. Both
    // writes refuse them with their own failure text, and the request count stays the same.
    for (const QString &id : {u".."_s, u"."_s, QString()}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(resultOf(service->updateSchedule(meetingDraft(), 1, id, QString())).errorMessage,
                  S::current().calendarScheduleUpdateFailed());
        EXPECT_EQ(resultOf(service->deleteSchedule(3, id, QString())).errorMessage,
                  S::current().calendarScheduleDeleteFailed());
    }
    EXPECT_EQ(requestsUnder(CalendarService::kSchedulePath).size(), before);
}

// Makes one write succeed, one be refused and one lose its answer, then adds writes that fail
// before sending. The event list must hold the first three, in order.
TEST_F(CalendarServiceTest, EachWriteThatIsSentSendsOneAnalyticsEvent)
{
    ASSERT_TRUE(resultOf(service->createSchedule(meetingDraft())).ok);
    gateway.route("PUT", CalendarService::kSchedulePath + u"mon-1"_s,
                  FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u"locked"_s));
    EXPECT_EQ(resultOf(service->updateSchedule(meetingDraft(), 1, u"mon-1"_s, QString())).errorMessage, u"locked"_s);
    gateway.route("DELETE", CalendarService::kSchedulePath + u"mon-1"_s,
                  FakeResponse::envelope(QJsonValue::Null).withDrop(FakeDrop::BeforeResponse));
    EXPECT_EQ(resultOf(service->deleteSchedule(2, u"mon-1"_s, QString())).errorMessage,
              S::current().calendarNetworkErrorRetry());
    // Refused before a request: no event.
    const CalendarActionResult untitled = resultOf(service->createSchedule(meetingDraft(u"   "_s)));
    EXPECT_EQ(untitled.validationError, CalendarEntryValidationError::titleRequired);
    EXPECT_EQ(untitled.localizedErrorMessage(), S::current().calendarTitleRequired());
    // Valid delete scopes are 1 to 3; these values lie just outside either end, plus a negative
    // one.
    for (const int scope : {0, 4, -1}) {
        const CalendarActionResult refused = resultOf(service->deleteSchedule(scope, u"mon-1"_s, u"rule-mon"_s));
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.errorMessage, S::current().calendarUnsupportedOperation());
    }
    const QStringList expected {u"calendar_schedule_created"_s, u"calendar_schedule_updated_failed"_s,
                                u"calendar_schedule_deleted_failed"_s};
    // Events may arrive after the write has returned, so wait for the third before comparing the
    // list.
    ASSERT_TRUE(waitUntil([&] { return analyticsEvents().size() >= 3; }));
    EXPECT_EQ(analyticsEvents(), expected);
    // The updates on this path are skipped. A delete sent with one of the refused scopes would
    // show up here with a deleteType other than 2.
    for (const RecordedRequest &request : gateway.requestsTo(CalendarService::kSchedulePath + u"mon-1"_s)) {
        if (request.method == "DELETE") {
            EXPECT_EQ(request.query.queryItemValue(u"deleteType"_s), u"2");
        }
    }
    // The lost delete left the series in place: the week starting June 8 still lists mon-9, and
    // just once.
    EXPECT_EQ(idsOf(resultOf(service->fetchWeekly(calendarLocal(2025, 6, 8))).agenda->scheduleList).count(u"mon-9"_s),
              1);
}

// Checks how loosely shaped answers are read, and what fills the gap when an answer carries no
// usable value.
TEST_F(CalendarServiceTest, CreatedIdsAndSentPreferencesReadFromTheAnswer)
{
    struct Case {
        QJsonValue content;
        std::optional<QString> id;
    };
    // Text is trimmed and a number becomes its decimal text. An object or a blank string gives no
    // id, yet the creation itself still counts as a success.
    const Case cases[] = {
        {QJsonValue(u"  s-9 "_s), u"s-9"_s},
        {QJsonValue(42), u"42"_s},
        {QJsonObject {{u"id"_s, 1}}, std::nullopt},
        {QJsonValue(u" "_s), std::nullopt},
    };
    for (const Case &c : cases) {
        gateway.routeEnvelope("POST", CalendarService::kSchedulePath + kCalendarUserId, c.content);
        const CalendarActionResult created = resultOf(service->createSchedule(meetingDraft()));
        EXPECT_TRUE(created.ok);
        EXPECT_EQ(created.createdId, c.id);
    }
    gateway.routeEnvelope("PUT", CalendarService::kPreferencePath + kCalendarUserId, QJsonValue::Null);
    // With no preference in the answer, the result comes from the values sent, and an unset lunar
    // flag reads as false.
    EXPECT_EQ(resultOf(service->updateSchedulePreference(1, std::nullopt)).preference,
              (CalendarSchedulePreference {1, false}));
    // A first day of 7 is out of range and becomes 0, while the lunar flag sent with it is kept.
    EXPECT_EQ(resultOf(service->updateSchedulePreference(7, true)).preference, (CalendarSchedulePreference {0, true}));
    gateway.routeEnvelope("GET", CalendarService::kPreferencePath + kCalendarUserId, QJsonArray());
    EXPECT_EQ(resultOf(service->fetchSchedulePreference()).preference, CalendarSchedulePreference {});
    // An AI suggestion without a schedule in its answer reads the detail afresh.
    gateway.routeEnvelope("POST", CalendarService::kAiSuggestionPath + kCalendarUserId, true);
    EXPECT_EQ(resultOf(service->triggerAiSuggestion(u"sun-8"_s)).schedule->title, u"Family lunch");
}

} // namespace
} // namespace nolk::test
