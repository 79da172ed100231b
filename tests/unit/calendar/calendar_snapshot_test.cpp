#include "app/common/text/ordered_json.h"
#include "app/services/calendar/calendar_agenda_snapshot.h"
#include "tests/unit/calendar/calendar_test_support.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class CalendarSnapshotTest : public ::testing::Test {
protected:
    static CalendarSchedule schedule(const QString &id, int day, int hour)
    {
        CalendarSchedule s;
        s.scheduleId = id;
        s.title = u"会议 "_s + id;
        s.startTime = calendarLocal(2025, 6, day, hour);
        s.endTime = s.startTime.addSecs(3600);
        s.remindUnit = u"MM"_s;
        return s;
    }
    static QJsonObject decoded(const CalendarAgendaSnapshot &snapshot)
    {
        return QJsonDocument::fromJson(snapshot.toJson().toJson()).object();
    }

    ScopedCalendarZone zone;
};

TEST_F(CalendarSnapshotTest, QueriesAreKeyedByTheAnchorsDateAlone)
{
    const CalendarAgendaQuery morning {CalendarRangeView::week, calendarLocal(2025, 6, 2, 8), 7};
    const CalendarAgendaQuery evening {CalendarRangeView::week, calendarLocal(2025, 6, 2, 23, 59), 7};
    EXPECT_EQ(morning, evening);
    EXPECT_EQ(qHash(morning), qHash(evening));
    EXPECT_EQ(morning.diskKey(), u"calendar/agenda/week_2025-06-02_7");
    EXPECT_EQ(evening.diskKey(), morning.diskKey());
    EXPECT_FALSE(morning == (CalendarAgendaQuery {CalendarRangeView::week, calendarLocal(2025, 6, 3), 7}));
    EXPECT_FALSE(morning == (CalendarAgendaQuery {CalendarRangeView::day, calendarLocal(2025, 6, 2), 7}));
    EXPECT_FALSE(morning == (CalendarAgendaQuery {CalendarRangeView::week, calendarLocal(2025, 6, 2), 1}));
    EXPECT_EQ((CalendarAgendaQuery {CalendarRangeView::year, QDateTime(QDate(987, 3, 5), QTime(12, 0)), 1}).diskKey(),
              u"calendar/agenda/year_0987-03-05_1");
}

TEST_F(CalendarSnapshotTest, TheDiskLayoutKeepsItsKeyOrderAndOnlyWhatTheViewsDraw)
{
    CalendarSchedule full = schedule(u"s1"_s, 2, 9);
    full.scheduleRuleId = u"r1"_s;
    full.repeatTime = {u"1"_s};
    full.locationInfo = {u"Room"_s, u"1 Main St"_s, 1.5, 2.5};
    full.attachments = {{u"u"_s, u"a.pdf"_s}};
    full.meetingUrl = u"https://meet"_s;
    CalendarTask task;
    task.taskId = u"t1"_s;
    task.endTime = calendarLocal(2025, 6, 2, 18);
    task.remindUnit = u"MM"_s;
    CalendarAgendaSnapshot snapshot;
    snapshot.agenda = CalendarAgenda {CalendarBriefing {.tips = u"tip"_s, .title = u"Busy"_s}, {full}, {}, {task}};
    const QString text = QString::fromUtf8(snapshot.toJson().toJson());
    const qint64 start = full.startTime.toMSecsSinceEpoch();
    EXPECT_EQ(text,
              uR"j({"agenda":{"dailyBriefing":{"title":"Busy","summaryText":"","description":""},"scheduleList":[)j"
              uR"j({"scheduleId":"s1","scheduleRuleId":"r1","title":"会议 s1","type":-1,"startTime":%1,"endTime":%2,)j"
              uR"j("status":0,"tag":0,"icon":"","isDaily":false,"isRemind":false,"isRepeat":false,"repeatTime":["1"],)j"
              uR"j("repeatUnit":"","remindTime":10,"remindUnit":"MM","isCreateAiSuggestion":false,"participant":"",)j"
              uR"j("remark":"","isSysSync":false,"isReadOnly":false,"hasConflict":false,"conflictSuggestion":"",)j"
              uR"j("auxiliaryInfo":"","aiSuggestion":"","locationInfo":{"name":"Room","location":"1 Main St",)j"
              uR"j("longitude":1.5,"latitude":2.5}}],"dailyScheduleList":[],"taskList":[{"taskId":"t1","title":"",)j"
              uR"j("endTime":%3,"status":0,"isRemind":false,"remindTime":10,"remindUnit":"MM",)j"
              uR"j("isCreateAiSuggestion":false,"aiSuggestion":"","participant":"","remark":""}]}})j"_s.arg(start)
                  .arg(start + 3600000)
                  .arg(task.endTime.toMSecsSinceEpoch()));

    // Read back, what is left out reads at its default and does not make the copies differ.
    const CalendarAgendaSnapshot read = CalendarAgendaSnapshot::fromJson(decoded(snapshot));
    ASSERT_TRUE(read.agenda);
    EXPECT_TRUE(read.agenda->scheduleList.first().attachments.isEmpty());
    EXPECT_EQ(read.agenda->scheduleList.first().locationInfo, full.locationInfo);
    EXPECT_EQ(read.agenda->taskList, snapshot.agenda->taskList);
    EXPECT_TRUE(calendarAgendaSnapshotEquals(read, snapshot));
    EXPECT_FALSE(calendarAgendaSnapshotEquals(std::nullopt, snapshot));

    // A briefing of tips alone is written empty and reads back as none.
    CalendarAgendaSnapshot tipsOnly;
    tipsOnly.agenda = CalendarAgenda {CalendarBriefing {.tips = u"tip"_s, .loadValList = {0.5}}, {}, {}, {}};
    EXPECT_FALSE(CalendarAgendaSnapshot::fromJson(decoded(tipsOnly)).agenda->briefing);
}

TEST_F(CalendarSnapshotTest, MonthYearAndErrorPartsReadBackAsWritten)
{
    CalendarAgendaSnapshot snapshot;
    snapshot.monthDays = QList<CalendarMonthDaySummary> {{calendarLocal(2025, 3, 30), 2, {{u"a"_s, u"A"_s}}}};
    snapshot.yearBusy = CalendarYearBusyMap {{u"2025-06-03"_s, u"2025-06-01"_s}};
    snapshot.errorMessage = u"本周日程加载失败"_s;
    const QJsonObject json = decoded(snapshot);
    EXPECT_EQ(json.value(u"monthDays"_s).toArray().first().toObject().value(u"date"_s), u"2025-03-30T00:00:00.000"_s);
    EXPECT_TRUE(QString::fromUtf8(snapshot.toJson().toJson())
                    .contains(uR"("yearBusy":{"2025-06-01":true,"2025-06-03":true})"_s));
    const CalendarAgendaSnapshot read = CalendarAgendaSnapshot::fromJson(json);
    EXPECT_EQ(read.monthDays, snapshot.monthDays);
    EXPECT_EQ(read.yearBusy, snapshot.yearBusy);
    EXPECT_EQ(read.errorMessage, snapshot.errorMessage);
    EXPECT_FALSE(read.agenda);
    EXPECT_TRUE(calendarAgendaSnapshotEquals(read, snapshot));

    const CalendarAgendaSnapshot odd = CalendarAgendaSnapshot::fromJson(
        QJsonDocument::fromJson(R"({"agenda": [1], "monthDays": {"a": 1}, "yearBusy": [1], "errorMessage": "  "})")
            .object());
    EXPECT_FALSE(odd.agenda || odd.monthDays || odd.errorMessage);
    ASSERT_TRUE(odd.yearBusy);
    EXPECT_TRUE(odd.yearBusy->days.isEmpty());

    CalendarAgendaSnapshot other = snapshot;
    other.errorMessage = u"else"_s;
    EXPECT_FALSE(calendarAgendaSnapshotEquals(snapshot, other));
}

TEST_F(CalendarSnapshotTest, RemovingAScheduleChangesOnlyWhatHeldIt)
{
    CalendarAgenda agenda {
        std::nullopt, {schedule(u"a"_s, 2, 9), schedule(u"b"_s, 2, 10)}, {schedule(u"b"_s, 3, 0)}, {}};
    const std::optional<CalendarAgenda> removed = calendarAgendaRemovingSchedule(agenda, u"b"_s);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->scheduleList.size(), 1);
    EXPECT_TRUE(removed->dailyScheduleList.isEmpty());
    EXPECT_FALSE(calendarAgendaRemovingSchedule(agenda, u"B"_s));

    const QList<CalendarMonthDaySummary> days {{calendarLocal(2025, 6, 2), 1, {{u"b"_s, u"B"_s}}},
                                               {calendarLocal(2025, 6, 3), 0, {{u"b"_s, u"B"_s}}},
                                               {calendarLocal(2025, 6, 4), 5, {{u"c"_s, u"C"_s}}}};
    const std::optional<QList<CalendarMonthDaySummary>> month = calendarMonthDaysRemovingSchedule(days, u"b"_s);
    ASSERT_TRUE(month);
    EXPECT_EQ((*month)[0], (CalendarMonthDaySummary {calendarLocal(2025, 6, 2), 0, {}}));
    EXPECT_EQ((*month)[1].totalCount, 0);
    EXPECT_EQ((*month)[2], days[2]);

    CalendarAgendaSnapshot yearOnly;
    yearOnly.yearBusy = CalendarYearBusyMap {{u"2025-06-02"_s}};
    EXPECT_FALSE(calendarAgendaSnapshotRemovingSchedule(yearOnly, u"b"_s));
    CalendarAgendaSnapshot both;
    both.agenda = agenda;
    both.yearBusy = yearOnly.yearBusy;
    both.errorMessage = u"kept"_s;
    const std::optional<CalendarAgendaSnapshot> after = calendarAgendaSnapshotRemovingSchedule(both, u"a"_s);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->agenda->scheduleList.size(), 1);
    EXPECT_EQ(after->yearBusy, both.yearBusy);
    EXPECT_EQ(after->errorMessage, u"kept"_s);
}

} // namespace
} // namespace nolk::test
