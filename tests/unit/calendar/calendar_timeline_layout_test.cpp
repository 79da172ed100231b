/*
 * Checks how calendar entries become blocks on a day or week grid. An entry is first cut to a day
 * as a segment, the segments are then given lanes, and the placements finally become rectangles;
 * further tests cover status, card style, texts and scroll offsets. Most expected values are
 * worked out by hand from a grid of one pixel per minute, while the several-day layout is compared
 * with laying out its days singly. Dates are local to Berlin's zone, which brings in days of 23
 * and 25 hours.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/calendar_timeline_layout.h"
#include "app/theme/design_style/nolk_colors.h"
#include "tests/unit/calendar/calendar_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

CalendarSchedule timed(const QString &id, const QDateTime &start, const QDateTime &end)
{
    // The title repeats the id and the other fields keep their defaults. Start and end are taken
    // as given, so a test can pass an end that lies before its start.
    CalendarSchedule schedule;
    schedule.scheduleId = id;
    schedule.title = id;
    schedule.startTime = start;
    schedule.endTime = end;
    return schedule;
}

class CalendarTimelineLayoutTest : public ::testing::Test {
protected:
    // Must stay above day: members are initialised in the order they are declared, and day is a
    // local time that needs the zone to be set.
    ScopedCalendarZone zone;
    const QDateTime day = calendarLocal(2026, 3, 9);

    QDateTime at(int hour, int minute = 0, int dayOffset = 0) const
    {
        // Moves by calendar days and not by 24-hour steps, so the wall-clock hour holds across a
        // clock change: at(1, 0, 20) is 01:00 on 29 March.
        const QDate date = QDate(2026, 3, 9).addDays(dayOffset);
        return calendarLocal(date.year(), date.month(), date.day(), hour, minute);
    }

    // "id lane/count" per placement, in result order.
    QStringList lanes(const QList<CalendarSchedule> &schedules, const QDateTime &of) const
    {
        // An entry that does not touch the day yields no segment and is missing from the result.
        QList<CalendarScheduleDaySegment> segments;
        for (const CalendarSchedule &schedule : schedules)
            if (auto segment = calendarTimelineDaySegment(schedule, of))
                segments.append(*segment);
        QStringList out;
        for (const auto &placement : layoutCalendarTimelineDaySegments(segments))
            out.append(
                u"%1 %2/%3"_s.arg(placement.segment.schedule.scheduleId).arg(placement.lane).arg(placement.laneCount));
        return out;
    }
};

TEST_F(CalendarTimelineLayoutTest, OverlappingEventsShareLanesAndTouchingOnesDoNot)
{
    // The lane count belongs to a whole cluster of overlaps, not to one moment. With x 9:00-10:00,
    // y 9:30-11:00 and z 10:00-10:30, z takes lane 0 again once x has ended, but y still links
    // them, so the three share a count of 2.
    const struct {
        const char *name;
        QList<CalendarSchedule> schedules;
        // In result order, which is by start and not by input: w at 9:00 comes before x at 10:00
        // although it is passed second.
        QStringList expected;
    } cases[] = {
        {"none", {}, {}},
        {"same span, ordered by id",
         {timed(u"b"_s, at(9), at(10)), timed(u"a"_s, at(9), at(10))},
         {u"a 0/2"_s, u"b 1/2"_s}},
        {"first lane free again at its end",
         {timed(u"x"_s, at(9), at(10)), timed(u"y"_s, at(9, 30), at(11)), timed(u"z"_s, at(10), at(10, 30))},
         {u"x 0/2"_s, u"y 1/2"_s, u"z 0/2"_s}},
        {"touching ends are two clusters",
         {timed(u"x"_s, at(10), at(11)), timed(u"w"_s, at(9), at(10))},
         {u"w 0/1"_s, u"x 0/1"_s}},
        {"a long event holds its cluster open",
         {timed(u"long"_s, at(8), at(12)), timed(u"s1"_s, at(8, 30), at(9)), timed(u"s2"_s, at(9), at(9, 30)),
          timed(u"s3"_s, at(11), at(11, 30)), timed(u"after"_s, at(12), at(12, 30))},
         {u"long 0/2"_s, u"s1 1/2"_s, u"s2 1/2"_s, u"s3 1/2"_s, u"after 0/1"_s}},
        {"three overlaps then a free one",
         {timed(u"a"_s, at(9), at(11)), timed(u"b"_s, at(9, 15), at(11)), timed(u"c"_s, at(9, 30), at(11)),
          timed(u"d"_s, at(11, 30), at(12))},
         {u"a 0/3"_s, u"b 1/3"_s, u"c 2/3"_s, u"d 0/1"_s}},
        {"from the day before, clipped at midnight",
         {timed(u"night"_s, at(22, 0, -1), at(1)), timed(u"early"_s, at(0, 30), at(2))},
         {u"night 0/2"_s, u"early 1/2"_s}},
        {"bad data: end before start and zero length are instants",
         {timed(u"back"_s, at(10), at(9)), timed(u"zero"_s, at(10), at(10)), timed(u"later"_s, at(10, 0), at(10, 30))},
         {u"back 0/1"_s, u"zero 0/1"_s, u"later 0/1"_s}},
    };
    // In the long-event case the cluster lasts until 12:00, so s3 at 11:00 still gets two lanes
    // although s1 and s2 are over. The entry that starts at 12:00 opens a new cluster with a
    // single lane.
    for (const auto &c : cases)
        EXPECT_EQ(lanes(c.schedules, day), c.expected) << c.name;
}

TEST_F(CalendarTimelineLayoutTest, SeveralDaysAtOnceMatchEachDayLaidOutAlone)
{
    // Between them these cross one midnight, several midnights or none. "night" runs from 22:00 on
    // 9 March to 02:00 on 11 March, and "weeks" ends exactly as 29 March begins, so it only
    // touches that day.
    const QList<CalendarSchedule> schedules {
        timed(u"weeks"_s, at(0, 0, -20), at(0, 0, 20)), timed(u"night"_s, at(22), at(2, 0, 2)),
        timed(u"back"_s, at(10, 0, 1), at(9, 0, 1)),    timed(u"a"_s, at(9, 0, 1), at(10, 0, 1)),
        timed(u"b"_s, at(9, 30, 1), at(11, 0, 1)),      timed(u"late"_s, at(23, 59, 2), at(0, 0, 3)),
        timed(u"spring"_s, at(1, 0, 20), at(4, 0, 20))}; // across the hour 29 March skips
    // A plain week and the one of the 23-hour day.
    for (const QDateTime &monday : {day, calendarLocal(2026, 3, 23)}) {
        const QList<QDateTime> days = calendarWeekDays(monday, 1);
        const auto together = layoutCalendarTimelineDays(schedules, days);
        ASSERT_EQ(together.size(), 7);
        // The reference for a day is built from scratch with the single-day functions, so the
        // shared pass over the week cannot hide an error by using its own results.
        for (int i = 0; i < 7; ++i) {
            QList<CalendarScheduleDaySegment> segments;
            for (const CalendarSchedule &schedule : schedules)
                if (auto segment = calendarTimelineDaySegment(schedule, days[i]))
                    segments.append(*segment);
            const auto alone = layoutCalendarTimelineDaySegments(segments);
            // Stops on a difference in size, since the loop below uses one index for both lists.
            ASSERT_EQ(together[i].size(), alone.size()) << i;
            for (qsizetype k = 0; k < alone.size(); ++k) {
                SCOPED_TRACE(alone[k].segment.schedule.scheduleId.toStdString());
                EXPECT_EQ(together[i][k].segment.schedule.scheduleId, alone[k].segment.schedule.scheduleId);
                EXPECT_EQ(together[i][k].segment.start, alone[k].segment.start);
                EXPECT_EQ(together[i][k].segment.end, alone[k].segment.end);
                EXPECT_EQ(together[i][k].segment.startsBeforeDay, alone[k].segment.startsBeforeDay);
                EXPECT_EQ(together[i][k].segment.endsAfterDay, alone[k].segment.endsAfterDay);
                EXPECT_EQ(together[i][k].lane, alone[k].lane);
                EXPECT_EQ(together[i][k].laneCount, alone[k].laneCount);
                // The instants the layout converted are the schedule's own.
                const CalendarSchedule &schedule = alone[k].segment.schedule;
                // These are the entry's full bounds, not the clipped ones. For "night" on 10 March
                // the segment covers just that day, while the first value still stands for 22:00
                // on 9 March.
                ASSERT_TRUE(together[i][k].scheduleMs);
                EXPECT_EQ(together[i][k].scheduleMs->first, schedule.startTime.toMSecsSinceEpoch());
                EXPECT_EQ(together[i][k].scheduleMs->second, schedule.endTime.toMSecsSinceEpoch());
            }
        }
    }
}

TEST_F(CalendarTimelineLayoutTest, BlockHeightsFloorAndClipAtTheEndOfTheGrid)
{
    // Blocks are 2 px shorter than their minutes: 90 minutes give 88. The readable minimum lifts
    // 31 minutes to 34 - 2 = 32, but 10 minutes get 28 whatever that minimum is here. The end of
    // the grid comes before both: from 23:50 there are 10 minutes left, so the height is 8, and
    // from 23:59 it is 1 rather than negative.
    const struct {
        const char *name;
        QDateTime start, end;
        qreal minReadable, height;
    } cases[] = {
        {"10 minutes", at(9), at(9, 10), 34, 28},
        {"31 minutes, day", at(9), at(9, 31), 34, 32},
        {"31 minutes, week", at(9), at(9, 31), 28, 29},
        {"90 minutes", at(9), at(10, 30), 34, 88},
        {"zero length", at(9), at(9), 34, 28},
        {"end before start", at(9), at(8), 34, 28},
        {"23:50 clipped at midnight", at(23, 50), at(0, 0, 1), 34, 8},
        {"23:59", at(23, 59), at(0, 0, 1), 34, 1},
        {"whole day", at(0), at(0, 0, 1), 28, 1438},
        {"22:00 to midnight", at(22), at(0, 0, 1), 28, 118},
    };
    for (const auto &c : cases)
        EXPECT_EQ(calendarTimelineSegmentBlockHeight(c.start, c.end, c.minReadable), c.height) << c.name;
}

TEST_F(CalendarTimelineLayoutTest, DaysOfTwentyThreeAndTwentyFiveHoursStayInsideTheGrid)
{
    // 29 March loses 02:00-03:00; 25 October repeats it.
    for (const QDate date : {QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
        SCOPED_TRACE(date.toString().toStdString());
        const QDateTime dayStart = calendarDayStart(date);
        const QDateTime next = calendarDayStart(date.addDays(1));
        // Starts ten days before and ends ten days after, so both ends are cut and the segment
        // fills the day.
        const CalendarSchedule weeks = timed(u"weeks"_s, dayStart.addDays(-10), next.addDays(10));
        const CalendarSchedule late = timed(u"late"_s, QDateTime(date, QTime(22, 0)), next.addSecs(3600));
        const auto whole = calendarTimelineDaySegment(weeks, dayStart);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(whole->startsBeforeDay && whole->endsAfterDay);
        // Measured on the clock face, 24 hours give 1440 - 2. Elapsed time would give 1378 on the
        // short day and 1498 on the long one.
        EXPECT_EQ(calendarTimelineSegmentBlockHeight(whole->start, whole->end, 34), 1438);
        const auto tail = calendarTimelineDaySegment(late, dayStart);
        ASSERT_TRUE(tail);
        EXPECT_EQ(calendarTimelineCardTop(tail->start), 60 * 22 + 13);
        // The entry runs on to 01:00, but the part after midnight belongs to the next day: two
        // hours less 2 px remain.
        EXPECT_EQ(calendarTimelineSegmentBlockHeight(tail->start, tail->end, 34), 118);
        EXPECT_EQ(lanes({weeks, late}, dayStart), (QStringList {u"weeks 0/2"_s, u"late 1/2"_s}));
        // Wall-clock minutes: three hour lines whether the day has 23 or 25 hours.
        EXPECT_EQ(calendarTimelineSegmentBlockHeight(QDateTime(date, QTime(1, 0)), QDateTime(date, QTime(4, 0)), 34),
                  178);
    }
}

TEST_F(CalendarTimelineLayoutTest, StateFollowsLifecycleConflictAndRsvp)
{
    using A = CalendarAttendanceResponse;
    using D = CalendarEventDisplayStatus;
    // The answer is read without regard to case or surrounding blanks. An unknown word such as
    // "maybe" gives no attendance and is shown as accepted, like no answer at all. For display,
    // status 3 outranks a conflict, and a conflict, given by the flag or by tag 2, outranks the
    // answer; the attendance itself is kept in either case.
    const struct {
        std::optional<QString> rsvp;
        int status, tag;
        bool conflict;
        std::optional<A> attendance;
        D display;
    } cases[] = {
        {std::nullopt, 0, 0, false, std::nullopt, D::accepted},
        {u"Tentative"_s, 0, 0, false, A::unanswered, D::unanswered},
        {u" NEEDS_ACTION "_s, 0, 0, false, A::unanswered, D::unanswered},
        {u"going"_s, 0, 0, false, A::accepted, D::accepted},
        {u"refuse"_s, 0, 0, false, A::declined, D::declined},
        {u"maybe"_s, 0, 0, false, std::nullopt, D::accepted},
        {u"declined"_s, 0, 0, true, A::declined, D::conflict},
        {u"declined"_s, 0, 2, false, A::declined, D::conflict},
        {u"accepted"_s, 3, 2, true, A::accepted, D::canceled},
    };
    for (const auto &c : cases) {
        CalendarSchedule schedule = timed(u"s"_s, at(9), at(10));
        schedule.rsvpStatus = c.rsvp;
        schedule.status = c.status;
        schedule.tag = c.tag;
        schedule.hasConflict = c.conflict;
        const CalendarEventResolvedState state = resolveCalendarEventState(schedule);
        EXPECT_EQ(state.attendance, c.attendance) << c.rsvp.value_or(u"null"_s).toStdString();
        EXPECT_EQ(state.displayStatus, c.display) << c.rsvp.value_or(u"null"_s).toStdString();
    }
    const CalendarSchedule s = timed(u"s"_s, at(9), at(10));
    EXPECT_FALSE(scheduleIsCurrentAt(s, at(8, 59)));
    EXPECT_TRUE(scheduleIsCurrentAt(s, at(9)));
    EXPECT_FALSE(scheduleIsCurrentAt(s, at(10)));
    // The start counts as current and the end does not, while past begins after the end. At
    // exactly 10:00 the entry is therefore neither.
    EXPECT_FALSE(scheduleIsPastAt(s, at(10)));
    EXPECT_TRUE(scheduleIsPastAt(s, at(10, 1)));
}

TEST_F(CalendarTimelineLayoutTest, CardStyleFollowsTheShownStatus)
{
    const NolkColors c = NolkColors::resolveLegacy(NolkThemeStyle::classic, Brightness::Light);
    // Expected texts come from the same string table as the style's, so the cases below do not
    // spell them out in one language.
    const S s = S::current();
    // Being current decides the colours first: an unanswered entry loses its stripes and takes the
    // accent background, but keeps its status text. A conflict alone adds neither a text nor a
    // colour of its own. Status 2 strikes the title through like status 3, yet still shows the
    // answer.
    const struct {
        const char *name;
        std::optional<QString> rsvp;
        int status;
        bool conflict, isCurrent, isPast;
        QColor background, foreground;
        std::optional<QString> statusText;
        bool strike, stripes;
        qreal opacity;
    } cases[] = {
        {"unanswered", u"Tentative"_s, 0, false, false, false, c.backgroundSurface, c.actionAccent,
         s.calendarEventUnanswered(), false, true, 1.0},
        {"no rsvp", std::nullopt, 0, false, false, false, c.actionAccentSoft, c.textPrimary, std::nullopt, false, false,
         1.0},
        {"maybe", u"maybe"_s, 0, false, false, false, c.actionAccentSoft, c.textPrimary, std::nullopt, false, false,
         1.0},
        {"accepted", u"yes"_s, 0, false, false, false, c.actionAccentSoft, c.textPrimary, s.calendarEventAccepted(),
         false, false, 1.0},
        {"conflict without rsvp", std::nullopt, 0, true, false, false, c.actionAccentSoft, c.textPrimary, std::nullopt,
         false, false, 1.0},
        {"conflict, declined", u"declined"_s, 0, true, false, false, c.backgroundSubtle, c.textDisabled,
         s.calendarEventDeclined(), false, false, 1.0},
        {"cancelled, now", std::nullopt, 3, false, true, false, c.actionAccent, c.textInverse,
         s.calendarStatusCancelled(), true, false, 1.0},
        {"cancelled, past", std::nullopt, 3, false, false, true, c.backgroundSubtle, c.textDisabled,
         s.calendarStatusCancelled(), true, false, 0.5},
        {"status 2 keeps its colours", u"accepted"_s, 2, false, false, false, c.actionAccentSoft, c.textPrimary,
         s.calendarEventAccepted(), true, false, 1.0},
        {"unanswered, now", u"pending"_s, 0, false, true, false, c.actionAccent, c.textInverse,
         s.calendarEventUnanswered(), false, false, 1.0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        CalendarSchedule schedule = timed(u"s"_s, at(9), at(10));
        schedule.rsvpStatus = k.rsvp;
        schedule.status = k.status;
        schedule.hasConflict = k.conflict;
        // Whether the entry is current or past is passed in, not worked out from its times, so the
        // cases can combine it freely with a fixed 9:00-10:00 entry.
        const auto style = CalendarEventCardStyle::resolve(c, s, k.isCurrent, k.isPast, schedule);
        EXPECT_EQ(style.background, k.background);
        EXPECT_EQ(style.foreground, k.foreground);
        EXPECT_EQ(style.statusText, k.statusText);
        // The spoken status is the shown one, with an empty string where nothing is shown.
        EXPECT_EQ(style.semanticStatus, k.statusText.value_or(QString()));
        EXPECT_EQ(style.strikethrough, k.strike);
        EXPECT_EQ(style.showUnansweredPattern, k.stripes);
        EXPECT_EQ(style.opacity, k.opacity);
        // QColor stores alpha as an integer, so 0.85 and 0.72 come back slightly rounded and need
        // a tolerance.
        EXPECT_NEAR(style.secondaryForeground.alphaF(), k.isCurrent ? 0.85 : 0.72, 1e-4);
    }
    CalendarSchedule declined = timed(u"s"_s, at(9), at(10));
    declined.rsvpStatus = u"declined"_s;
    const auto style = CalendarEventCardStyle::resolve(c, s, false, false, declined);
    // The status follows the title after a full-width comma. These literals need the Chinese
    // string table to be the current one. With no status, the title stands alone, without a
    // trailing comma.
    EXPECT_EQ(style.semanticLabel(u"周会"_s), u"周会，已拒绝"_s);
    EXPECT_EQ(
        CalendarEventCardStyle::resolve(c, s, false, false, timed(u"s"_s, at(9), at(10))).semanticLabel(u"周会"_s),
        u"周会"_s);
}

TEST_F(CalendarTimelineLayoutTest, LinesTextsAndOffsets)
{
    CalendarSchedule schedule = timed(u"s"_s, at(9), at(10));
    schedule.participant = u"  Team  "_s;
    // Both attendees are blank in both fields, so the line falls back to the participant text,
    // trimmed.
    schedule.attendees = {{u" "_s, u""_s}, {u""_s, u" "_s}};
    EXPECT_EQ(calendarScheduleAttendeesLine(schedule), u"Team"_s);
    // The first field is used when it has text, otherwise the second; an attendee with neither is
    // skipped and leaves no stray separator.
    schedule.attendees = {{u" 张三 "_s, u"z@x.cn"_s}, {u""_s, u" l@x.cn "_s}, {u""_s, u""_s}};
    EXPECT_EQ(calendarScheduleAttendeesLine(schedule), u"张三、l@x.cn"_s);
    schedule.location = u" Room 4 "_s;
    EXPECT_EQ(calendarScheduleLocationLine(schedule), u"Room 4"_s);
    // Once set, the structured location takes the place of the plain one, which still holds "Room
    // 4".
    schedule.locationInfo.location = u" Main St 1 "_s;
    EXPECT_EQ(calendarScheduleLocationLine(schedule), u"Main St 1"_s);

    EXPECT_EQ(calendarTimelineHourLabel(7), u"07:00"_s);
    // 24 is a valid label for the line that closes the grid; it does not wrap to 00:00.
    EXPECT_EQ(calendarTimelineHourLabel(24), u"24:00"_s);
    // 12:30:59 must give 12:30, so seconds are cut off and not rounded.
    for (const QTime time : {QTime(0, 0), QTime(9, 5), QTime(12, 30, 59), QTime(23, 59)})
        EXPECT_EQ(calendarTimelineTimeText(QDateTime(day.date(), time)), time.toString(u"HH:mm"_s));
    EXPECT_TRUE(calendarTimelineTimeText(QDateTime()).isEmpty());

    using L = CalendarTimelineCardLayout;
    // The bounds belong to the smaller layout: 30 minutes are still short and 60 still standard,
    // and one minute more makes the card long.
    EXPECT_EQ(calendarTimelineCardLayoutFor(at(9), at(9, 30)), L::short_);
    EXPECT_EQ(calendarTimelineCardLayoutFor(at(9), at(10)), L::standard);
    EXPECT_EQ(calendarTimelineCardLayoutFor(at(9), at(10, 1)), L::long_);
    const auto lines = calendarTimelineCardLines(L::long_, 58, true, true);
    EXPECT_TRUE(lines.meta && lines.attendees && !lines.remark);
    EXPECT_TRUE(calendarTimelineCardLines(L::standard, 50, true, true).remark);
    // A short card shows no meta line even with 200 px to spare, so its layout decides before its
    // height does.
    EXPECT_FALSE(calendarTimelineCardLines(L::short_, 200, true, true).meta);

    const QList<CalendarSchedule> none;
    // "Now" is on the next day here, so the entries decide. The view opens 90 minutes before the
    // first one: 7:15 is minute 435, which gives 345. The 450 for an empty day matches 9:00
    // reckoned that way.
    EXPECT_EQ(calendarDayTimelineInitialOffset(at(12, 0, 1), none, day), 450);
    EXPECT_EQ(calendarDayTimelineInitialOffset(at(12, 0, 1), {timed(u"a"_s, at(7, 15), at(8))}, day), 345);
    // Cut at midnight, this entry starts at minute 0, and the offset stops at 0 instead of going
    // negative.
    EXPECT_EQ(calendarDayTimelineInitialOffset(at(12, 0, 1), {timed(u"a"_s, at(22, 0, -1), at(1))}, day), 0);
    // On the day itself the present time wins over the entry at 7:00: 14:30 is minute 870, less
    // 90.
    EXPECT_EQ(calendarDayTimelineInitialOffset(at(14, 30), {timed(u"a"_s, at(7), at(8))}, day), 780);
    EXPECT_EQ(calendarDayTimelineInitialOffset(at(0, 45), none, day), 0);
    // Minute 1439 is drawn at 1436, although midnight lies at 4: near the end the mark is held
    // back to stay on the grid.
    EXPECT_EQ(calendarDayTimelineCurrentTimeTop(at(23, 59)), 1436);
    EXPECT_EQ(calendarDayTimelineCurrentTimeTop(at(0, 0)), 4);

    const QList<QDateTime> week = calendarWeekDays(day, 1);
    EXPECT_EQ(calendarWeekInitialOffset(week, at(14, 30, 2)), 780);
    // Seven days on is outside this week, so the offset falls back to 540, nine hours of 60 px.
    EXPECT_EQ(calendarWeekInitialOffset(week, at(14, 30, 7)), 540);
    EXPECT_EQ(calendarWeekCurrentTimeTop(at(23, 59)), 1444);
    EXPECT_EQ(calendarWeekAllDayStripHeight(0, 4), 0);
    // The first row takes 44.5 px and each further one 40, so three rows come to 124.5. With no
    // rows the strip vanishes altogether.
    EXPECT_EQ(calendarWeekAllDayStripHeight(1, 4), 44.5);
    EXPECT_EQ(calendarWeekAllDayStripHeight(3, 4), 124.5);
}

TEST_F(CalendarTimelineLayoutTest, CardRectanglesSplitTheirColumns)
{
    QList<CalendarScheduleDaySegment> segments;
    // The three overlap from 9:30, so they get lanes 0 to 2 of 3. They all lie on this day, which
    // is what permits dereferencing the segment unchecked.
    for (const auto &s :
         {timed(u"a"_s, at(9), at(11)), timed(u"b"_s, at(9, 15), at(11)), timed(u"c"_s, at(9, 30), at(11))})
        segments.append(*calendarTimelineDaySegment(s, day));
    const auto placements = layoutCalendarTimelineDaySegments(segments);
    // Day: 58 px of labels, then three lanes of (700 - 58 - 8 - 8) / 3 with 4 px gaps.
    const QRectF first = calendarDayTimelineCardRect(placements[0], 700, 4);
    const QRectF third = calendarDayTimelineCardRect(placements[2], 700, 4);
    EXPECT_NEAR(first.width(), (700 - 58 - 16) / 3.0, 1e-9);
    EXPECT_EQ(first.left(), 62);
    // Three lanes and two gaps end at the column's edge: 62 + 626 + 8 = 696.
    EXPECT_NEAR(third.right(), 700 - 4, 1e-9);
    EXPECT_EQ(first.top(), 60 * 9 + 13);
    // 50 px do not even hold the 58 px of labels, and the width stops at 0 instead of turning
    // negative.
    EXPECT_EQ(calendarDayTimelineCardRect(placements[0], 50, 4).width(), 0);

    const auto week = CalendarWeekGridGeometry::forWidth(1000, 7);
    EXPECT_TRUE(week.compact);
    // The fixed parts take 100 px, of which 28 are 4 px for each of the seven columns, so 900 / 7
    // or about 128.6 px remain per day.
    EXPECT_NEAR(week.columnWidth, (1000 - 24 - 48 - 28) / 7.0, 1e-9);
    // The same sum would be negative at 10 px; the column keeps a width of 1.
    EXPECT_EQ(CalendarWeekGridGeometry::forWidth(10, 7).columnWidth, 1);
    // Three such columns make 312 px, more than the 300 available, so the grid can be wider than
    // the space it is given.
    EXPECT_EQ(CalendarWeekGridGeometry::forWidth(300, 3).columnWidth, 104);
    const QRectF weekCard = week.cardRect(2, placements[1], 4);
    EXPECT_NEAR(weekCard.width(), (week.columnWidth - 4 - 8) / 3, 1e-9);
    // Two columns of 132.57 px after the first 52, then 2 px of inset, then one lane of 38.86 px
    // with its 4 px gap: the card starts at 362.
    EXPECT_NEAR(weekCard.left(), 52 + 2 * (week.columnWidth + 4) + 2 + 4 + weekCard.width(), 1e-9);
}

} // namespace
} // namespace nolk::test
