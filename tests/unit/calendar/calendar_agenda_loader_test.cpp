/*
 * Checks which backend reads a calendar view turns into and how weekly answers are merged. The
 * backend's weeks begin on Sunday, so a Sunday week is one read, while a Monday week takes two and
 * goes through mergeWeeklyAgendaResults, which cuts to the displayed days, drops duplicates and
 * sorts. The loader tests look at both the requests recorded by the fake gateway and the result;
 * the merge tests call the function directly with built agendas.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/calendar_agenda_loader.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/calendar/calendar_service_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Keeps the list's order, so comparing the ids also checks the sorting.
QStringList loadedIdsOf(const QList<CalendarSchedule> &schedules)
{
    QStringList ids;
    for (const CalendarSchedule &schedule : schedules)
        ids.append(schedule.scheduleId);
    return ids;
}

QStringList taskIdsOf(const QList<CalendarTask> &tasks)
{
    QStringList ids;
    for (const CalendarTask &task : tasks)
        ids.append(task.taskId);
    return ids;
}

class CalendarAgendaLoaderTest : public CalendarServiceTest {
protected:
    CalendarAgendaResult load(CalendarRangeView view, const QDateTime &anchor, int weekStart)
    {
        const CalendarAgendaLoader loader(service, view, anchor, weekStart);
        // If the wait ends without a result, an empty result is returned and the checks on the
        // agenda fail instead of a dereference.
        return test::waitFor(loader.fetchAgenda()).value_or(CalendarAgendaResult {});
    }
    // The query carries milliseconds since the epoch; they are turned back into local time so that
    // a wrong midnight shows up in the text.
    QStringList weeklyDates() const
    {
        QStringList dates;
        for (const RecordedRequest &request : requestsUnder(CalendarService::kWeeklyPath))
            dates.append(QDateTime::fromMSecsSinceEpoch(request.query.queryItemValue(u"date"_s).toLongLong())
                             .toString(u"yyyy-MM-dd HH:mm"_s));
        return dates;
    }
};

TEST_F(CalendarAgendaLoaderTest, ASundayWeekIsOneReadReturnedUntouched)
{
    // 4 June 2025 is a Wednesday. With weeks starting on day 7, Sunday, its week begins on 1 June
    // at 00:00.
    const CalendarAgendaResult week = load(CalendarRangeView::week, calendarLocal(2025, 6, 4, 15), 7);
    EXPECT_EQ(weeklyDates(), QStringList {u"2025-06-01 00:00"_s});
    ASSERT_TRUE(week.agenda);
    // What the server sends outside the display week stays.
    EXPECT_EQ(loadedIdsOf(week.agenda->scheduleList),
              (QStringList {u"sun-1"_s, u"ends-at-monday"_s, u"mon-1"_s, u"sat-night"_s}));
    EXPECT_FALSE(week.isPartial());
}

TEST_F(CalendarAgendaLoaderTest, AMondayWeekMergesTheTwoSundayWeeksItTouches)
{
    // 8 June is the last day of the Monday week that began on 2 June. Days 2 to 7 lie in the
    // Sunday week of 1 June and day 8 in the next one, hence two reads.
    const CalendarAgendaResult week = load(CalendarRangeView::week, calendarLocal(2025, 6, 8, 23), 1);
    EXPECT_EQ(weeklyDates(), (QStringList {u"2025-06-01 00:00"_s, u"2025-06-08 00:00"_s}));
    ASSERT_TRUE(week.agenda);
    EXPECT_FALSE(week.errorMessage || week.monthDays || week.yearBusy || week.isPartial());
    // Sunday 1 June and the film that ends at Monday's midnight are outside; the
    // Saturday night both weeks deliver is listed once; next Monday starts at the upper bound.
    EXPECT_EQ(loadedIdsOf(week.agenda->scheduleList), (QStringList {u"mon-1"_s, u"sat-night"_s, u"sun-8"_s}));
    EXPECT_EQ(loadedIdsOf(week.agenda->dailyScheduleList), QStringList {u"tue-all-day"_s});
    EXPECT_EQ(taskIdsOf(week.agenda->taskList), (QStringList {u"task-wed"_s, u"task-sun-8"_s}));
    ASSERT_TRUE(week.agenda->briefing);
}

TEST_F(CalendarAgendaLoaderTest, AFailedHalfOfAMondayWeekIsMarkedPartial)
{
    const QString weekly = CalendarService::kWeeklyPath + kCalendarUserId;
    const QString later = QString::number(calendarLocal(2025, 6, 8).toMSecsSinceEpoch());
    // Only the read for 8 June fails. The handler tells the two apart by the date in the query,
    // which is sent as a string of milliseconds.
    gateway.route("GET", weekly, [this, later](const RecordedRequest &request) {
        if (request.query.queryItemValue(u"date"_s) == later)
            return FakeResponse::envelope(QJsonValue::Null, u"E"_s, u"second week down"_s);
        return FakeResponse::envelope(
            QJsonObject {{u"scheduleList"_s, QJsonArray {store().schedules.at(2), store().schedules.at(4)}}});
    });
    const CalendarAgendaResult week = load(CalendarRangeView::week, calendarLocal(2025, 6, 2), 1);
    ASSERT_TRUE(week.agenda);
    // One good half is enough for an agenda, so the failure goes to partialFailureMessage and
    // errorMessage stays empty.
    EXPECT_FALSE(week.errorMessage);
    EXPECT_EQ(week.partialFailureMessage, u"second week down"_s);
    EXPECT_EQ(loadedIdsOf(week.agenda->scheduleList), (QStringList {u"mon-1"_s, u"sat-night"_s}));

    // Now both reads fail, each with its own date in the message, which shows whose message is
    // kept.
    gateway.route("GET", weekly, [](const RecordedRequest &request) {
        return FakeResponse::envelope(QJsonValue::Null, u"E"_s,
                                      u"down on "_s + request.query.queryItemValue(u"date"_s));
    });
    const CalendarAgendaResult none = load(CalendarRangeView::week, calendarLocal(2025, 6, 2), 1);
    // The first week's message wins, and with no agenda at all the result is an error, not a
    // partial one.
    EXPECT_EQ(none.errorMessage, u"down on "_s + QString::number(calendarLocal(2025, 6, 1).toMSecsSinceEpoch()));
    EXPECT_FALSE(none.agenda || none.isPartial());
}

TEST_F(CalendarAgendaLoaderTest, TheMergeKeepsTheEarlierCopyInsideTheWindow)
{
    const auto schedule = [](const QString &id, const QString &title, const QDateTime &start, const QDateTime &end) {
        CalendarSchedule s;
        s.scheduleId = id;
        s.title = title;
        s.startTime = start;
        s.endTime = end;
        return s;
    };
    const auto task = [](const QString &id, const QDateTime &due) {
        CalendarTask t;
        t.taskId = id;
        t.endTime = due;
        return t;
    };
    // Both days belong to the window: it runs from 2 June 00:00 up to, but not including, 9 June
    // 00:00.
    const QDateTime first = calendarLocal(2025, 6, 2);
    const QDateTime last = calendarLocal(2025, 6, 8);
    CalendarAgenda earlier;
    // "night" crosses a midnight inside the window and stays. "lower" ends exactly at the window's
    // start and is dropped.
    earlier.scheduleList
        = {schedule(u"night"_s, u"first copy"_s, calendarLocal(2025, 6, 7, 23), calendarLocal(2025, 6, 8, 1)),
           schedule(u"lower"_s, u"x"_s, calendarLocal(2025, 6, 1, 23), first)};
    earlier.taskList = {task(u"sun-1"_s, calendarLocal(2025, 6, 1, 23, 59)), task(u"wed"_s, calendarLocal(2025, 6, 4))};
    CalendarAgenda later;
    later.briefing = CalendarBriefing {.title = u"later"_s};
    // "upper" starts exactly at the window's end, so it is outside as well.
    later.scheduleList
        = {schedule(u"upper"_s, u"x"_s, calendarLocal(2025, 6, 9), calendarLocal(2025, 6, 9, 1)),
           schedule(u"night"_s, u"second copy"_s, calendarLocal(2025, 6, 7, 23), calendarLocal(2025, 6, 8, 1)),
           schedule(u"sun"_s, u"x"_s, calendarLocal(2025, 6, 8, 9), calendarLocal(2025, 6, 8, 10))};
    later.dailyScheduleList = {schedule(u"day"_s, u"x"_s, calendarLocal(2025, 6, 3), calendarLocal(2025, 6, 4))};
    later.taskList
        = {task(u"sun-8"_s, calendarLocal(2025, 6, 8, 23, 59)), task(u"wed"_s, calendarLocal(2025, 6, 4, 9))};
    // The last day is passed before the first one; both are QDateTime, so the compiler would not
    // notice a swap.
    const CalendarAgendaResult merged = mergeWeeklyAgendaResults(
        {CalendarAgendaResult {.agenda = earlier}, CalendarAgendaResult {.agenda = later}}, last, first);
    ASSERT_TRUE(merged.agenda);
    EXPECT_EQ(loadedIdsOf(merged.agenda->scheduleList), (QStringList {u"night"_s, u"sun"_s}));
    EXPECT_EQ(merged.agenda->scheduleList.first().title, u"first copy");
    EXPECT_EQ(loadedIdsOf(merged.agenda->dailyScheduleList), QStringList {u"day"_s});
    EXPECT_EQ(taskIdsOf(merged.agenda->taskList), (QStringList {u"wed"_s, u"sun-8"_s}));
    // "wed" is due at 00:00 in the earlier answer and at 09:00 in the later one; the earlier copy
    // is kept for tasks too.
    EXPECT_EQ(merged.agenda->taskList.first().endTime, calendarLocal(2025, 6, 4));
    // The earlier agenda has no briefing, so the later one's is used.
    EXPECT_EQ(merged.agenda->briefing->title, u"later");

    EXPECT_EQ(mergeWeeklyAgendaResults({}, last, first).errorMessage, S::current().calendarWeekLoadFailed());
    // An answer that carries nothing is no success either.
    const CalendarAgendaResult empty = mergeWeeklyAgendaResults({CalendarAgendaResult {}}, last, first);
    // The result stays empty and, unlike for an empty list of answers, gets no error message.
    EXPECT_EQ(empty, CalendarAgendaResult {});
}

// The night summer time ends, 02:30 comes twice; each read keeps its own
// instant, and the read and the merge order them by it, whichever list
// came first and however many schedules share a time.
TEST_F(CalendarAgendaLoaderTest, TheRepeatedHourOfAutumnKeepsEachInstant)
{
    // Central European clocks go back at 01:00 UTC on 26 October 2025, so times given in UTC name
    // each of the two 02:30s without doubt.
    const auto utc = [](int hour, int minute) {
        return QDateTime(QDate(2025, 10, 26), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
    };
    const qint64 summer = utc(0, 30); // 02:30 CEST
    const qint64 winter = utc(1, 30); // 02:30 CET
    const auto schedule = [](const QString &id, qint64 start, qint64 end) {
        // The start is written as a number and the end as a string of milliseconds, so the parser
        // meets both forms.
        return QJsonObject {{u"scheduleId"_s, id}, {u"startTime"_s, start}, {u"endTime"_s, QString::number(end)}};
    };
    const auto read = [](const QJsonArray &schedules) {
        return CalendarAgendaResult {.agenda = CalendarAgenda::fromJson(QJsonObject {{u"scheduleList"_s, schedules}})};
    };
    // Listed out of order on purpose. "winter" and "winter-2" start at the same instant and keep
    // their order after the read.
    const QJsonArray earlier {schedule(u"winter"_s, winter, winter + 1800000),
                              schedule(u"summer"_s, summer, summer + 1800000),
                              schedule(u"winter-2"_s, winter, winter + 3600000)};
    const CalendarAgendaResult first = read(earlier);
    ASSERT_TRUE(first.agenda);
    EXPECT_EQ(loadedIdsOf(first.agenda->scheduleList), (QStringList {u"summer"_s, u"winter"_s, u"winter-2"_s}));
    EXPECT_EQ(first.agenda->scheduleList.at(0).startTime.toMSecsSinceEpoch(), summer);
    EXPECT_EQ(first.agenda->scheduleList.at(1).startTime.toMSecsSinceEpoch(), winter);

    // The Monday week of 20 October ends that Sunday at midnight.
    const QJsonArray later {schedule(u"winter-3"_s, winter - 60000, winter),
                            schedule(u"summer"_s, summer, summer + 1800000),
                            schedule(u"next"_s, utc(23, 0), utc(23, 30))};
    // The later list is passed first, so the right order cannot come from simply joining the
    // lists.
    const CalendarAgendaResult merged
        = mergeWeeklyAgendaResults({read(later), first}, calendarLocal(2025, 10, 26), calendarLocal(2025, 10, 20));
    ASSERT_TRUE(merged.agenda);
    EXPECT_EQ(loadedIdsOf(merged.agenda->scheduleList),
              (QStringList {u"summer"_s, u"winter-3"_s, u"winter"_s, u"winter-2"_s}));
}

TEST_F(CalendarAgendaLoaderTest, DayMonthAndYearAskForTheAnchorsRange)
{
    EXPECT_TRUE(load(CalendarRangeView::day, calendarLocal(2025, 6, 2, 18), 1).agenda);
    // The anchor's time of 18:00 is cut to the day's midnight before it is sent.
    EXPECT_EQ(requestsUnder(CalendarService::kDailyPath).constLast().query.queryItemValue(u"date"_s),
              QString::number(calendarLocal(2025, 6, 2).toMSecsSinceEpoch()));
    // Late on the last day of a month or year is where a slip in time zone or month counting would
    // ask for the neighbouring range.
    EXPECT_TRUE(load(CalendarRangeView::month, calendarLocal(2025, 1, 31, 23), 1).monthDays);
    EXPECT_EQ(requestsUnder(CalendarService::kMonthViewPath).constLast().query.toString(), u"year=2025&month=1");
    EXPECT_TRUE(load(CalendarRangeView::year, calendarLocal(2025, 12, 31, 23), 7).yearBusy);
    EXPECT_EQ(requestsUnder(CalendarService::kYearViewPath).constLast().query.toString(), u"year=2025");
    // Views other than the week must not cause weekly reads.
    EXPECT_TRUE(weeklyDates().isEmpty());
}

} // namespace
} // namespace nolk::test
