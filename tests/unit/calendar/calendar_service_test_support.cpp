/*
 * Builds and takes down the surroundings of the calendar tests: fake account, calendar and
 * analytics host, a signed-in user, and the service on top of them. It also gives tests two views
 * of what happened, the tracked calendar events and the recorded requests. The store at the end is
 * the data on which the expected ids and counts rest.
 */
#include "tests/unit/calendar/calendar_service_test_support.h"

#include "app/services/analytics/desktop_analytics_service.h"
#include "tests/support/coro_wait.h"

using namespace Qt::StringLiterals;

namespace nolk::test {

// The order matters: the fakes must be installed before signIn and bindUser use them, and the
// service is created last, from the signed-in auth.
void CalendarServiceTest::SetUp()
{
    AppStateTest::SetUp();
    FakeAccountOptions options;
    options.user.userId = kCalendarUserId.toString();
    account = FakeAccountService::install(gateway, options);
    calendar = FakeCalendarService::install(gateway, [](const QString &) { return calendarTestStore(); });
    analyticsHost = std::make_unique<FakeHostChannel>(DesktopAnalyticsService::kChannelName.toString(),
                                                      [](const MethodCall &) { return MethodResult::success(); });
    signIn();
    ASSERT_TRUE(test::waitFor(DesktopAnalyticsService::instance().bindUser(kCalendarUserId.toString())));
    service = std::make_shared<CalendarService>(auth);
}

// Releases in reverse order, so the service is dropped before the base class takes down the state
// beneath it.
void CalendarServiceTest::TearDown()
{
    service.reset();
    analyticsHost.reset();
    AppStateTest::TearDown();
}

QStringList CalendarServiceTest::analyticsEvents() const
{
    QStringList events;
    for (const QString &call : analyticsCalls(*analyticsHost)) {
        // The six characters of "track:" are cut off, so "track:calendar_schedule_created" becomes
        // "calendar_schedule_created". Other calls are skipped.
        if (call.startsWith(u"track:calendar"))
            events.append(call.mid(6));
    }
    return events;
}

// Matches the raw target, still percent-encoded and with its query, and keeps the recorded order,
// so the last entry is the newest.
QList<RecordedRequest> CalendarServiceTest::requestsUnder(QStringView prefix) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : gateway.requests()) {
        if (request.target.startsWith(prefix.toLatin1()))
            found.append(request);
    }
    return found;
}

// The times sit on range edges: one entry ends at midnight, one crosses from Saturday into Sunday,
// and one starts at midnight on Monday, June 9. Moving one changes the expected lists.
FakeCalendarService::Store calendarTestStore()
{
    const auto at
        = [](int month, int day, int hour, int minute = 0) { return calendarLocal(2025, month, day, hour, minute); };
    FakeCalendarService::Store store;
    store.schedules = {
        fakeCalendarSchedule(u"sun-1"_s, u"Brunch"_s, at(6, 1, 10), at(6, 1, 11)),
        fakeCalendarSchedule(u"ends-at-monday"_s, u"Late film"_s, at(6, 1, 22), at(6, 2, 0)),
        fakeCalendarSchedule(u"mon-1"_s, u"周一例会"_s, at(6, 2, 9), at(6, 2, 10),
                             {{u"scheduleRuleId"_s, u"rule-mon"_s}, {u"isRepeat"_s, true}}),
        fakeCalendarSchedule(u"tue-all-day"_s, u"Holiday"_s, at(6, 3, 0), at(6, 4, 0), {{u"isDaily"_s, true}}),
        fakeCalendarSchedule(u"sat-night"_s, u"Release watch"_s, at(6, 7, 23), at(6, 8, 1)),
        fakeCalendarSchedule(u"sun-8"_s, u"Family lunch"_s, at(6, 8, 12), at(6, 8, 14)),
        fakeCalendarSchedule(u"next-monday"_s, u"Kick-off"_s, at(6, 9, 0), at(6, 9, 1)),
        fakeCalendarSchedule(u"mon-9"_s, u"周一例会"_s, at(6, 9, 9), at(6, 9, 10),
                             {{u"scheduleRuleId"_s, u"rule-mon"_s}, {u"isRepeat"_s, true}}),
    };
    store.tasks = {
        fakeCalendarTask(u"task-sun-1"_s, u"Pay rent"_s, at(6, 1, 15)),
        fakeCalendarTask(u"task-wed"_s, u"Send slides"_s, at(6, 4, 17)),
        fakeCalendarTask(u"task-sun-8"_s, u"Weekly review"_s, at(6, 8, 23, 59)),
    };
    // No other schedule gets an entry, which leaves the rest to test the empty case.
    store.deep.insert(
        u"mon-1"_s,
        QJsonObject {{u"title"_s, u"Prep"_s}, {u"meetingTarget"_s, QJsonObject {{u"summary"_s, u"Decide"_s}}}});
    return store;
}

} // namespace nolk::test
