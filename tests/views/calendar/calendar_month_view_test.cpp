/*
 * Checks the calendar's month, year and week widgets, together with the pure functions that lay
 * them out and place the month picker. The first group of tests calls those functions directly
 * with dates, agendas and summaries and compares counts and coordinates worked out by hand. The
 * second group shares a fixture that fixes the time zone and the clock, builds one standard March
 * 2026 content, and drives real widgets by click, key and accessibility action while signal spies
 * record what they report. The widgets report a wish and the test plays the page, handing new
 * content back through setContent. Two tests go further: one compares repainted images pixel by
 * pixel, and one writes pictures when an environment variable names a folder.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/month/calendar_month_view.h"
#include "app/pages/calendar/month/calendar_overview_chrome.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_text.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QPushButton>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The year is fixed at 2026 and the result is local time, so the instant it stands for depends on
// the zone in force when it is called.
QDateTime at(int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

// The end is counted in elapsed seconds from the start, so an event may run past midnight: 180
// minutes from 23:00 on the 6th ends at 02:00 on the 7th.
CalendarSchedule timed(const QString &id, const QDateTime &start, int minutes = 60)
{
    CalendarSchedule s;
    s.scheduleId = id;
    s.title = u"Event "_s + id;
    s.startTime = start;
    s.endTime = start.addSecs(minutes * 60);
    return s;
}

// The end falls on the midnight after the last day: three days from 5 March end at 00:00 on 8
// March. The length is whole 24-hour blocks, so a span over a clock change would end an hour off
// midnight.
CalendarSchedule allDay(const QString &id, const QDateTime &day, int days = 1)
{
    CalendarSchedule s = timed(id, day, days * 24 * 60);
    s.isDaily = true;
    return s;
}

// The total and the number of items are set apart on purpose, so a test can give a day more events
// than it lists, or fewer. Item ids hold the day and the index but no month: the second item of 4
// March is s4-1.
CalendarMonthDaySummary summary(const QDateTime &day, int total, int items)
{
    CalendarMonthDaySummary s;
    s.date = day;
    s.totalCount = total;
    for (int i = 0; i < items; ++i)
        s.items.append({u"s%1-%2"_s.arg(day.date().day()).arg(i), u"Summary %1"_s.arg(i)});
    return s;
}

// Keeps the order of the events, so comparing two id lists checks the sorting as well as the
// membership.
QStringList ids(const QList<CalendarSchedule> &events)
{
    QStringList out;
    for (const CalendarSchedule &s : events)
        out.append(s.scheduleId);
    return out;
}

// ---- the grid's arithmetic ----

TEST(CalendarMonthLayout, TheGridLeadsWithTheDaysBeforeTheFirstFromEitherWeekStart)
{
    // The rule string puts the switch to summer time on the last Sunday of March and the switch
    // back on the last Sunday of October, whatever zone the machine runs in.
    ScopedTimeZone zone {"CET-1CEST,M3.5.0,M10.5.0/3"};
    // 2026's months that begin on Monday .. Sunday.
    struct Case {
        int month;
        int sundayFirstLead;
        int mondayFirstLead;
    };
    // The lead is the distance from the week start back to the weekday of the 1st, modulo 7.
    // August 2026 begins on a Saturday: six days lead from a Sunday start, five from a Monday
    // start.
    const QList<Case> cases {{6, 1, 0}, {9, 2, 1}, {4, 3, 2}, {1, 4, 3}, {5, 5, 4}, {8, 6, 5}, {2, 0, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.month);
        // Weekdays are numbered as QDate::dayOfWeek numbers them, 1 for Monday to 7 for Sunday,
        // which lets the first cell be compared with firstWeekday directly.
        for (const auto &[firstWeekday, lead] : {std::pair {7, c.sundayFirstLead}, std::pair {1, c.mondayFirstLead}}) {
            EXPECT_EQ(calendarMonthGridLead(QDate(2026, c.month, 1), firstWeekday), lead);
            // A date in the middle of the month with an hour of 13 shows that the grid depends on
            // the month alone and that the time of day is dropped.
            const QList<QDateTime> days = calendarMonthGridDays(at(c.month, 15, 13), firstWeekday);
            // The size has to be a fatal check, because the lines below index into the list.
            ASSERT_EQ(days.size(), 42);
            EXPECT_EQ(days[lead].date(), QDate(2026, c.month, 1));
            EXPECT_EQ(days.first().date().dayOfWeek(), firstWeekday);
            for (qsizetype i = 1; i < days.size(); ++i)
                EXPECT_EQ(days[i - 1].date().addDays(1), days[i].date());
            EXPECT_EQ(days.first().time(), QTime(0, 0));
        }
    }
    // A 28-day February from its first weekday leaves the last two rows to March.
    const QList<QDateTime> february = calendarMonthGridDays(at(2, 10), 7);
    // February 2026 begins on a Sunday, so with a Sunday start the lead is 0 and day d sits at
    // index d - 1.
    EXPECT_EQ(february[27].date(), QDate(2026, 2, 28));
    EXPECT_EQ(february[28].date(), QDate(2026, 3, 1));
    EXPECT_EQ(february[41].date(), QDate(2026, 3, 14));
    // Monday first, a month from Sunday: six days of the month before.
    const QList<QDateTime> march = calendarMonthGridDays(at(3, 10), 1);
    // With a lead of 6, day d of March sits at index d + 5, so the 29th is cell 34.
    EXPECT_EQ(march.first().date(), QDate(2026, 2, 23));
    // The clocks go forward on 29 March: every cell is still a day.
    EXPECT_EQ(march[34].date(), QDate(2026, 3, 29));
    EXPECT_EQ(march[35].date(), QDate(2026, 3, 30));
}

TEST(CalendarMonthLayout, SummariesTakeTheirDaysOverTheAgendaAndCountWhatTheyHide)
{
    ScopedTimeZone zone {"CET-1CEST,M3.5.0,M10.5.0/3"};
    const QList<QDateTime> grid = calendarMonthGridDays(at(3, 10), 7); // 1 March .. 11 April
    CalendarAgenda agenda;
    // Five events on one day, at 9:00 to 13:00, are more than a cell has chips for.
    for (int i = 0; i < 5; ++i)
        agenda.scheduleList.append(timed(u"five%1"_s.arg(i), at(3, 4, 9 + i)));
    agenda.scheduleList.append(timed(u"two0"_s, at(3, 5, 9)));
    agenda.scheduleList.append(timed(u"two1"_s, at(3, 5, 10)));
    agenda.scheduleList.append(timed(u"night"_s, at(3, 6, 23), 180)); // into the 7th
    agenda.scheduleList.append(timed(u"april"_s, at(4, 2, 9)));
    // The trip covers the 5th, 6th and 7th, but the cases below expect it on the 5th alone; the
    // 7th must come out empty although both the trip and the night event reach it.
    agenda.dailyScheduleList.append(allDay(u"trip"_s, at(3, 5), 3));

    // No summaries: the agenda, all-day first, each entry on its start day only.
    const QList<CalendarMonthCellEntries> fromAgenda = calendarMonthCellEntries(grid, agenda, {});
    // Finds a cell by its distance in days from the first one, which works because the grid has no
    // gaps: 4 March is index 3 and 2 April index 32. The date must lie within the grid. The entry
    // is returned as a copy, so it outlives a temporary list passed in.
    const auto cell = [&](const QList<CalendarMonthCellEntries> &cells, int month, int day) {
        return cells[grid.first().date().daysTo(QDate(2026, month, day))];
    };
    // The id list gives the full order of a day, while chips and hidden give how it is split: up
    // to two events become chips and the rest are counted, so five events make 2 and 3.
    struct Case {
        int month, day;
        QStringList events;
        int chips, hidden;
    };
    const QList<Case> agendaCases {
        {3, 4, {u"five0"_s, u"five1"_s, u"five2"_s, u"five3"_s, u"five4"_s}, 2, 3},
        {3, 5, {u"trip"_s, u"two0"_s, u"two1"_s}, 2, 1},
        {3, 6, {u"night"_s}, 1, 0},
        {3, 7, {}, 0, 0},
        {4, 2, {u"april"_s}, 1, 0},
    };
    for (const Case &c : agendaCases) {
        SCOPED_TRACE(c.day);
        const CalendarMonthCellEntries entries = cell(fromAgenda, c.month, c.day);
        EXPECT_FALSE(entries.summary);
        EXPECT_EQ(ids(entries.events), c.events);
        EXPECT_EQ(entries.chipCount(), c.chips);
        EXPECT_EQ(entries.hiddenCount(), c.hidden);
    }
    // Exactly two events: no count.
    CalendarAgenda two;
    // Two is the limit case: both events fit as chips and nothing remains to count.
    two.scheduleList = {timed(u"a"_s, at(3, 9, 9)), timed(u"b"_s, at(3, 9, 10))};
    EXPECT_EQ(cell(calendarMonthCellEntries(grid, two, {}), 3, 9).hiddenCount(), 0);

    // Summaries: they alone fill the grid, the neighbour months' days included.
    const QList<CalendarMonthDaySummary> summaries {summary(at(3, 4), 7, 2),  summary(at(3, 5), 2, 2),
                                                    summary(at(3, 9), 3, 3),  summary(at(3, 10), 5, 0),
                                                    summary(at(3, 10), 9, 1), summary(at(3, 11), 0, 1)};
    // The same full agenda goes in beside the summaries, so an event leaking through would show: 2
    // April has one in the agenda and must still come out empty.
    const QList<CalendarMonthCellEntries> fromSummaries = calendarMonthCellEntries(grid, agenda, summaries);
    struct SummaryCase {
        int day, chips, hidden;
    };
    // total 7 of 2 items: +5; 2 of 2: none; 3 items of 3: two chips, none; none of the
    // 10th's 5 shows (the first summary of a day holds); a total below its items counts 0.
    for (const SummaryCase &c : QList<SummaryCase> {{4, 2, 5}, {5, 2, 0}, {9, 2, 0}, {10, 0, 5}, {11, 1, 0}}) {
        SCOPED_TRACE(c.day);
        const CalendarMonthCellEntries entries = cell(fromSummaries, 3, c.day);
        ASSERT_TRUE(entries.summary);
        EXPECT_TRUE(entries.events.isEmpty());
        EXPECT_EQ(entries.chipCount(), c.chips);
        // For a summary the count is the total less the items sent, not less the chips drawn, and
        // not below 0. That is why three items of three hide 0 here, while three agenda events
        // hide 1.
        EXPECT_EQ(entries.hiddenCount(), c.hidden);
    }
    EXPECT_EQ(cell(fromSummaries, 3, 10).summary->totalCount, 5);
    EXPECT_FALSE(cell(fromSummaries, 4, 2).summary);
    EXPECT_TRUE(cell(fromSummaries, 4, 2).events.isEmpty());

    // A month answer of another shape (an unreadable date reads as 1970, a day
    // of another month) leaves the agenda to show alone.
    for (const QDateTime &stray : {QDateTime(QDate(1970, 1, 1), QTime(0, 0)), at(6, 1), QDateTime()}) {
        // Each list pairs a good summary of 4 March with one stray day. A single day outside the
        // grid, which ends on 11 April, or an invalid date is enough to turn down the whole list,
        // the good day included.
        const QList<CalendarMonthDaySummary> odd {summary(at(3, 4), 7, 2), summary(stray, 1, 1)};
        EXPECT_FALSE(calendarMonthSummariesAnswer(odd, grid));
        const CalendarMonthCellEntries entries = cell(calendarMonthCellEntries(grid, agenda, odd), 3, 4);
        EXPECT_FALSE(entries.summary);
        // All five agenda events of the 4th are back, where an accepted summary would have left
        // the list empty.
        EXPECT_EQ(entries.events.size(), 5);
    }
}

TEST(CalendarMonthLayout, ThePickerDropsUnderItsTitleAndStaysInThePane)
{
    // The origin is the top left corner of the card in the pane's coordinates. The card is 200
    // wide, which the expected values below take into account.
    struct Case {
        qreal pane;
        std::optional<QRectF> anchor;
        bool rtl;
        QPointF origin;
    };
    // The title spans 120 to 300 across and 10 to 46 down, so with the gap of 8 the card starts at
    // 54.
    const QRectF title(120, 10, 180, 36);
    // Without an anchor the gap becomes the margin from the side where reading begins: x is 8, or
    // 800 - 200 - 8 = 592 from right to left. With one, x is held between 0 and pane less card: a
    // title at 700 gives 600, and a pane of 150 gives 0. From right to left the card's right edge
    // meets the title's: 300 - 200 = 100.
    const QList<Case> cases {
        {800, std::nullopt, false, {8, 56}}, // not laid out yet
        {800, std::nullopt, true, {592, 56}},
        {800, title, false, {120, 54}},
        {800, title.translated(-130, 0), false, {0, 54}}, // past the leading edge
        {800, title.translated(580, 0), false, {600, 54}}, // past the trailing edge
        {800, title.translated(480, 0), false, {600, 54}}, // right at the edge
        {150, title, false, {0, 54}}, // a pane narrower than the card
        {800, title, true, {100, 54}}, // right-to-left: the right edges meet
        {800, title.translated(-110, 0), true, {0, 54}},
    };
    for (const Case &c : cases) {
        // The left edge names the failing case in the output, with -1 standing for no anchor.
        SCOPED_TRACE(c.anchor ? c.anchor->left() : -1);
        EXPECT_EQ(calendarPeriodPickerOrigin(c.pane, c.anchor, 8, c.rtl), c.origin);
    }
}

// ---- the views ----

class CalendarMonthViewTest : public DesignViewTest {
protected:
    // Must be declared before the clock: members are built in order, and the clock's start is a
    // local time that needs the zone already set.
    ScopedTimeZone zone {"CET-1CEST,M3.5.0,M10.5.0/3"};
    // The same moment as the now of content(), so a view gets the same day for today whether it
    // asks the clock or its content.
    ScopedFakeClock clock {at(3, 11, 14, 30)}; // Wednesday

    // The standard month for the view tests. 4 March holds six events, five timed and one all-day,
    // and lies in the past; 20 March holds one in the future; 2 April lies in the grid but outside
    // the month. Several expected numbers below, such as +4, follow from these counts, so a change
    // here reaches many tests.
    CalendarMonthViewContent content() const
    {
        CalendarMonthViewContent c;
        c.selectedDate = at(3, 11);
        c.now = at(3, 11, 14, 30);
        // With a Sunday start the grid runs from 1 March, itself a Sunday, to 11 April.
        c.firstWeekday = 7;
        for (int i = 0; i < 5; ++i)
            c.agenda.scheduleList.append(timed(u"e%1"_s.arg(i), at(3, 4, 9 + i)));
        c.agenda.scheduleList.append(timed(u"later"_s, at(3, 20, 9)));
        c.agenda.scheduleList.append(timed(u"april"_s, at(4, 2, 9))); // a trailing day
        c.agenda.dailyScheduleList.append(allDay(u"trip"_s, at(3, 4)));
        return c;
    }

    // The locale is set explicitly so that labels can be compared with English text, whatever
    // language the texts of S are in.
    MonthCalendarView *monthView(const CalendarMonthViewContent &c)
    {
        auto *view = new MonthCalendarView;
        view->setLocaleTag(u"en_US"_s);
        view->setContent(c);
        m_root->resize(840, 640);
        add(view);
        return view;
    }

    // The reference is meant for use until the view's content next changes; the tests look a cell
    // up again after each setContent.
    static const MonthCalendarView::Cell &cellOf(const MonthCalendarView *view, int month, int day)
    {
        for (const MonthCalendarView::Cell &cell : view->cells())
            if (cell.day.date() == QDate(2026, month, day))
                return cell;
        // Static, so that the reference returned after a failed search still points to a living
        // object. The empty cell has no chips, hence the fatal size checks in tests before they
        // index into them.
        static const MonthCalendarView::Cell none;
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the test goes on.
        ADD_FAILURE() << "no cell " << month << "/" << day;
        return none;
    }

    static QPoint centre(const QRectF &r) { return r.center().toPoint(); }

    // An empty result, which an unset variable also gives, makes the Screenshots test skip itself.
    static QString saveFolder() { return qEnvironmentVariable("NOLK_CALENDAR_SHOTS"); }
};

// The 4th has six events: the all-day trip and e0 become chips, and the other four are the +4.
TEST_F(CalendarMonthViewTest, CellsShowTwoChipsAndTheRestCountedAndEveryTapReportsItsTarget)
{
    MonthCalendarView *view = monthView(content());
    ASSERT_EQ(view->cells().size(), 42);
    EXPECT_EQ(view->weekdayLabels().first(), u"Sun"_s);
    const MonthCalendarView::Cell &busy = cellOf(view, 3, 4);
    ASSERT_EQ(busy.chips.size(), 2);
    // All-day events come before timed ones, so the trip takes the first chip although it was
    // added to a separate list.
    EXPECT_EQ(busy.chips[0].title, u"Event trip"_s);
    EXPECT_EQ(busy.overflowText, u"+4"_s);
    EXPECT_TRUE(busy.entries.events.size() == 6);
    EXPECT_TRUE(cellOf(view, 3, 11).selected);
    EXPECT_FALSE(cellOf(view, 4, 2).inMonth);
    EXPECT_TRUE(cellOf(view, 3, 20).overflowText.isEmpty());
    // Past events are told by their style: the chip of the 4th is faded, the 20th's not.
    EXPECT_LT(busy.chips[1].style.opacity, 1.0);
    EXPECT_EQ(cellOf(view, 3, 20).chips[0].style.opacity, 1.0);

    // One spy for each kind of tap makes it possible to check that a tap reports one target and
    // not also the cell beneath it.
    QSignalSpy selected(view, &MonthCalendarView::dateSelected);
    QSignalSpy opened(view, &MonthCalendarView::eventOpened);
    QSignalSpy dayOpened(view, &MonthCalendarView::dayOpened);
    // Chip 1 is e0, as chip 0 belongs to the trip.
    click(view, centre(busy.chips[1].rect));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last().at(0).value<CalendarSchedule>().scheduleId, u"e0"_s);
    click(view, centre(busy.overflowRect));
    ASSERT_EQ(dayOpened.size(), 1);
    EXPECT_EQ(dayOpened.last().at(0).toDateTime().date(), QDate(2026, 3, 4));
    // A dimmed day of the month after still selects.
    const MonthCalendarView::Cell &leading = cellOf(view, 4, 2);
    // Aims two pixels above the bottom edge, because 2 April has an event and a click in the
    // middle of the cell might land on its chip.
    click(view, QPoint(int(leading.rect.center().x()), int(leading.rect.bottom()) - 2));
    // The count is 1 after three clicks, so neither the chip nor the overflow selected the date as
    // well.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.last().at(0).toDateTime().date(), QDate(2026, 4, 2));
    EXPECT_EQ(opened.size(), 1);

    // Keys of automation and the names a screen reader reads.
    auto *cellItem = view->findChild<CalendarPaintedItem *>(u"calendar-month-day-2026-03-04"_s);
    ASSERT_TRUE(cellItem);
    // The spoken count takes in all six events, not just the two chips. The date follows the
    // view's locale tag while the count comes from the current texts of S, so that part is
    // compared with S and not with a literal.
    EXPECT_EQ(cellItem->accessibleName(), u"Wednesday, March 4, 2026, "_s + S::current().calendarMonthDayEventCount(6));
    EXPECT_TRUE(view->findChild<CalendarPaintedItem *>(u"calendar-month-event-e0"_s));
    const auto *overflow = view->findChild<CalendarPaintedItem *>(u"calendar-month-overflow-2026-03-04"_s);
    ASSERT_TRUE(overflow);
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(grid);
    // The view paints its cells and chips itself, without child widgets, so a screen reader can
    // reach them only through the items listed as accessible children. Each painted item has to be
    // among them.
    EXPECT_EQ(grid->childCount(), int(view->items().size()));
    QAccessibleInterface *overflowA11y
        = QAccessible::queryAccessibleInterface(const_cast<CalendarPaintedItem *>(overflow));
    EXPECT_EQ(overflowA11y->text(QAccessible::Name), u"+4"_s);
    EXPECT_EQ(overflowA11y->role(), QAccessible::Button);
    // Pressing through the accessibility interface has to take the same path as a tap on the
    // overflow: dayOpened goes from 1 to 2.
    overflowA11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(dayOpened.size(), 2);
}

TEST_F(CalendarMonthViewTest, SummariesReplaceTheAgendaAndTheirItemsOpenWithTheirDay)
{
    CalendarMonthViewContent c = content();
    // Both days lie within the grid, so the list counts as an answer and takes the place of the
    // agenda for the whole month.
    c.summaries = {summary(at(3, 4), 7, 2), summary(at(3, 9), 4, 0)};
    MonthCalendarView *view = monthView(c);
    const MonthCalendarView::Cell &fourth = cellOf(view, 3, 4);
    ASSERT_EQ(fourth.chips.size(), 2);
    EXPECT_EQ(fourth.chips[0].title, u"Summary 0"_s);
    EXPECT_EQ(fourth.chips[0].style.background, colors().actionAccentSoft);
    // The total of 7 less the two items listed.
    EXPECT_EQ(fourth.overflowText, u"+5"_s);
    // No items: neither chips nor a count, whatever the total.
    EXPECT_TRUE(cellOf(view, 3, 9).chips.isEmpty());
    // The view differs here from the plain cell entries: a total of 4 without items gives a hidden
    // count of 4, as the 10th does in the layout test, yet no text is drawn for it.
    EXPECT_TRUE(cellOf(view, 3, 9).overflowText.isEmpty());
    // The agenda still holds events for 20 March and 2 April; days without a summary stay blank
    // instead of falling back to it.
    EXPECT_TRUE(cellOf(view, 3, 20).chips.isEmpty());
    EXPECT_TRUE(cellOf(view, 4, 2).chips.isEmpty());

    QSignalSpy item(view, &MonthCalendarView::summaryItemOpened);
    const auto *chip = view->findChild<CalendarPaintedItem *>(u"calendar-month-event-s4-1"_s);
    ASSERT_TRUE(chip);
    click(view, centre(chip->rect));
    ASSERT_EQ(item.size(), 1);
    // A summary item has no date of its own in the signal, so its day travels as the first
    // argument and the item as the second.
    EXPECT_EQ(item.last().at(0).toDateTime().date(), QDate(2026, 3, 4));
    EXPECT_EQ(item.last().at(1).value<CalendarMonthDayItem>().title, u"Summary 1"_s);

    // An answer of the wrong shape: the agenda, not an empty month.
    c.summaries.append(summary(QDateTime(QDate(1970, 1, 1), QTime(0, 0)), 1, 1));
    view->setContent(c);
    // The agenda's six events on the 4th again give two chips and +4, where the summary gave +5.
    // The cell is looked up anew, since the layout has been rebuilt.
    EXPECT_EQ(cellOf(view, 3, 4).overflowText, u"+4"_s);
    EXPECT_EQ(cellOf(view, 3, 20).chips.size(), 1);
}

TEST_F(CalendarMonthViewTest, KeysMoveTheFocusedDayThroughTheMonthAndAskForOthers)
{
    // The button is added first so that Tab leads from it into the view, which tests the way in by
    // keyboard and not just setFocus.
    auto *before = new QPushButton(u"before"_s);
    add(before);
    MonthCalendarView *view = monthView(content());
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view);
    // Focus starts on the selected day; the step with April below shows it following selectedDate.
    EXPECT_EQ(view->focusedDay().date(), QDate(2026, 3, 11));
    QSignalSpy selected(view, &MonthCalendarView::dateSelected);
    QSignalSpy opened(view, &MonthCalendarView::dayOpened);

    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down);
    // One day right and one week down: 11 + 1 + 7 = 19.
    EXPECT_EQ(view->focusedDay().date(), QDate(2026, 3, 19));
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);
    // One day back and two weeks up: 19 - 1 - 14 = 4.
    EXPECT_EQ(view->focusedDay().date(), QDate(2026, 3, 4));
    // Arrows inside the grid move the focus without choosing anything. Return then opens the
    // focused day, and Space selects it.
    EXPECT_TRUE(selected.isEmpty());
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last().at(0).toDateTime().date(), QDate(2026, 3, 4));
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.last().at(0).toDateTime().date(), QDate(2026, 3, 4));

    // Page Down asks for the next month; the view follows when the page hands it over.
    QTest::keyClick(view, Qt::Key_PageDown);
    ASSERT_EQ(selected.size(), 2);
    // The day of the month is kept, so 4 March leads to 4 April.
    EXPECT_EQ(selected.last().at(0).toDateTime().date(), QDate(2026, 4, 4));
    CalendarMonthViewContent april = content();
    // Plays the part of the page: the date asked for comes back as the selected one, and the focus
    // moves with it.
    april.selectedDate = selected.last().at(0).toDateTime();
    view->setContent(april);
    EXPECT_EQ(view->focusedDay().date(), QDate(2026, 4, 4));
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(selected.last().at(0).toDateTime().date(), QDate(2026, 3, 4));
    // Home: today.
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(selected.last().at(0).toDateTime().date(), QDate(2026, 3, 11));
    // Walking past the grid asks for the month of that day.
    view->setContent(content());
    // Starts again from 11 March, as the content was just handed back. The steps lead to 18 and 25
    // March, then 1, 8 and 15 April; the first four are inside the grid, and the fifth leaves it
    // and sends the request.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(selected.last().at(0).toDateTime().date(), QDate(2026, 4, 15)); // the grid ends on 11 April

    // Right to left: the grid mirrors and so do the arrows.
    view->setLayoutDirection(Qt::RightToLeft);
    view->setContent(content());
    EXPECT_GT(cellOf(view, 3, 1).rect.left(), cellOf(view, 3, 2).rect.left());
    // 1 March is a Sunday and so in the first column, which from right to left touches the right
    // edge of the view.
    EXPECT_EQ(cellOf(view, 3, 1).rect.right(), view->width());
    // The starting day is read and not assumed, because the step is what matters here: Left now
    // goes one day forward.
    const QDate focus = view->focusedDay().date();
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(view->focusedDay().date(), focus.addDays(1));
}

TEST_F(CalendarMonthViewTest, LunarLabelsShowOnlyWhenAskedFor)
{
    CalendarMonthViewContent c = content();
    MonthCalendarView *view = monthView(c);
    // The flag is off unless the content sets it.
    EXPECT_TRUE(cellOf(view, 3, 19).lunar.isEmpty());
    c.showLunar = true;
    // The same content with one flag changed must be enough to rebuild the cells.
    view->setContent(c);
    EXPECT_EQ(cellOf(view, 3, 19).lunar, u"二月"_s); // the second lunar month begins
    // The day after the month's first shows its day number, while the first shows the name of the
    // month in its place.
    EXPECT_EQ(cellOf(view, 3, 20).lunar, u"初二"_s);
    auto *cellItem = view->findChild<CalendarPaintedItem *>(u"calendar-month-day-2026-03-19"_s);
    ASSERT_TRUE(cellItem);
    // The lunar label is part of the spoken name too, not just of the painted cell.
    EXPECT_TRUE(cellItem->accessibleName().contains(calendarLunarLabel(at(3, 19))));
}

TEST_F(CalendarMonthViewTest, TheYearShowsTwelveMiniMonthsThatOpenByMouseOrKeyboard)
{
    auto *view = new YearCalendarView;
    view->setLocaleTag(u"en_US"_s);
    // Busy days are keyed by ISO date strings, with two digits for month and day.
    CalendarYearBusyMap busy;
    busy.days.insert(u"2026-03-04"_s);
    // The arguments are the year, the current moment, the selected day, the week start and the
    // busy days. Today in March and the selection in July are kept apart so that the two accents
    // can be told from each other.
    view->setContent(2026, at(3, 11, 14), at(7, 19), 1, busy);
    m_root->resize(900, 700);
    add(view);
    YearCalendarCanvas *canvas = view->canvas();
    ASSERT_EQ(canvas->months().size(), 12);
    EXPECT_EQ(canvas->busyMap(), busy);
    EXPECT_EQ(canvas->weekdayLabels().first(), u"Mon"_s);
    EXPECT_EQ(canvas->months()[6].title, u"Jul"_s);
    // Today's month and the selected month have the accent title; no other.
    for (const YearCalendarCanvas::MiniMonth &mini : canvas->months())
        EXPECT_EQ(mini.accentTitle, mini.month == 3 || mini.month == 7) << mini.month;
    // Four to a row.
    EXPECT_EQ(canvas->months()[0].rect.top(), canvas->months()[3].rect.top());
    EXPECT_GT(canvas->months()[4].rect.top(), canvas->months()[3].rect.top());
    // Two outer margins of 20 and three gaps of 16 are taken off before dividing by four: a canvas
    // 900 wide would give (900 - 40 - 48) / 4 = 203.
    EXPECT_NEAR(canvas->months()[0].rect.width(), (canvas->width() - 2 * 20 - 3 * 16) / 4.0, 1e-6);

    QSignalSpy chosen(view, &YearCalendarView::monthChosen);
    // Item names use the month number from 1, while the list of months is indexed from 0.
    auto *may = canvas->findChild<CalendarPaintedItem *>(u"calendar-year-month-5"_s);
    ASSERT_TRUE(may);
    EXPECT_EQ(may->accessibleName(), u"May 2026"_s);
    click(canvas, centre(may->rect));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.last().at(0).toInt(), 5);

    // Focus is given to the outer view and the keys go to the canvas, so this also checks that the
    // view passes focus on.
    view->setFocus();
    EXPECT_EQ(canvas->focusedMonth(), 7);
    // Down adds a row of four and Right adds one: 7 to 11, then 12.
    QTest::keyClick(canvas, Qt::Key_Down);
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down); // stays in December
    EXPECT_EQ(canvas->focusedMonth(), 12);
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_EQ(chosen.last().at(0).toInt(), 12);

    // The mini month's six rows start on the week start of its first day.
    const QList<QDate> days = calendarMiniMonthDays(2026, 3, 1);
    // The lead is 6 and day d sits at index d + 5, as in the large grid. The difference is that
    // cells outside the month hold invalid dates and not the neighbours' days, so indexes 0 to 5
    // and 37 onwards are blank.
    ASSERT_EQ(days.size(), 42);
    EXPECT_FALSE(days[5].isValid()); // Saturday 28 February
    EXPECT_EQ(days[6], QDate(2026, 3, 1));
    EXPECT_EQ(days[36], QDate(2026, 3, 31));
    EXPECT_FALSE(days[37].isValid());
}

TEST_F(CalendarMonthViewTest, TheToolbarReportsTheTitleTheViewsAndToday)
{
    auto *toolbar = new CalendarOverviewToolbar;
    toolbar->setTitle(u"March 2026"_s);
    toolbar->setView(CalendarRangeView::month);
    m_root->resize(900, 200);
    add(toolbar);
    QSignalSpy title(toolbar, &CalendarOverviewToolbar::titleTapped);
    QSignalSpy view(toolbar, &CalendarOverviewToolbar::viewChosen);
    QSignalSpy today(toolbar, &CalendarOverviewToolbar::todayPressed);

    // The same 56 at which the picker is placed while its title has no position yet.
    EXPECT_EQ(toolbar->height(), 56);
    auto *label = toolbar->findChild<NolkText *>(u"calendar-title-label"_s);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), u"March 2026"_s);
    // The title may take up to 45 percent of the width, 405 for a root 900 wide, so that a long
    // one leaves room for the other controls.
    EXPECT_LE(label->maximumWidth(), int(m_root->width() * 0.45));
    EXPECT_TRUE(toolbar->findChild<NolkIcon *>(u"calendar-date-picker-arrow-right"_s));
    // The click tells the owner and does not open anything by itself: the arrow changes after
    // setPickerOpen.
    click(toolbar->titleControl());
    EXPECT_EQ(title.size(), 1);
    toolbar->setPickerOpen(true);
    EXPECT_TRUE(toolbar->findChild<NolkIcon *>(u"calendar-date-picker-arrow-up"_s));
    // findChild also finds hidden widgets, so the old arrow has to be gone from the object tree,
    // or renamed, and not merely hidden.
    EXPECT_FALSE(toolbar->findChild<NolkIcon *>(u"calendar-date-picker-arrow-right"_s));

    auto *todayButton = toolbar->findChild<NolkButton *>(u"calendar-today"_s);
    ASSERT_TRUE(todayButton);
    click(todayButton);
    EXPECT_EQ(today.size(), 1);
    QAccessibleInterface *todayA11y = QAccessible::queryAccessibleInterface(todayButton);
    EXPECT_EQ(todayA11y->text(QAccessible::Name), S::current().calendarToday());

    auto *switcher = toolbar->findChild<NolkSegmentedControlBase *>(u"calendar-view-switcher"_s);
    ASSERT_TRUE(switcher);
    ASSERT_EQ(switcher->count(), 4);
    // The segments follow the order of the views: 0 is day, 2 month and 3 year.
    EXPECT_TRUE(switcher->segment(2)->isSelected());
    EXPECT_EQ(switcher->accessibleName(), S::current().calendarRangeViewA11y());
    click(switcher->segment(3));
    ASSERT_EQ(view.size(), 1);
    EXPECT_EQ(view.last().at(0).value<CalendarRangeView>(), CalendarRangeView::year);
    EXPECT_EQ(CalendarOverviewToolbar::viewLabel(CalendarRangeView::week), S::current().calendarViewWeek());

    // A new language relabels the switch and the today button, and the views
    // that follow the UI's locale format in the new one.
    auto *picker = new CalendarPeriodPickerCard;
    // Neither the picker nor the month view gets a locale tag here, unlike in the other tests,
    // which is what makes them follow the language loaded below.
    picker->setContent(2026, 1);
    add(picker);
    auto *month = new MonthCalendarView;
    add(month);
    // Loading is asynchronous, so the test has to wait for it before it can expect any new text.
    ASSERT_TRUE(::nolk::test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    settle(); // the application hands the change to its windows, they to their widgets
    // This button was built before the language changed, so the new text shows that living widgets
    // are relabelled.
    EXPECT_EQ(todayButton->semanticLabel(), u"Today"_s);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(switcher->segment(0))->text(QAccessible::Name), u"Day"_s);
    EXPECT_EQ(picker->months()[0]->label(), u"Jan"_s);
    EXPECT_EQ(picker->previousYearButton()->toolTip(), u"Previous year"_s);
    EXPECT_EQ(month->weekdayLabels().first(), u"Sun"_s);
    // The loaded language is shared through S by the tests that run afterwards, so Chinese is put
    // back at the end.
    EXPECT_TRUE(::nolk::test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})));
}

// The arguments of setContent are the selected day, the current moment, the lunar flag and the
// week start.
TEST_F(CalendarMonthViewTest, TheWeekStripFollowsTheWeekStartAndTellsTodayFromTheSelection)
{
    auto *strip = new WeekStrip;
    strip->setLocaleTag(u"en_US"_s);
    strip->setContent(at(3, 13), at(3, 11, 14), false, 7); // a Friday selected, Wednesday today
    m_root->resize(900, 200);
    add(strip);
    ASSERT_EQ(strip->days().size(), 7);
    // The week of Friday the 13th begins on Sunday the 8th, which puts Wednesday the 11th at index
    // 3 and the 13th at index 5.
    EXPECT_EQ(strip->days().first()->day().date(), QDate(2026, 3, 8));
    EXPECT_EQ(strip->days().first()->weekdayText(), u"Sun"_s);
    EXPECT_EQ(strip->days().first()->objectName(), u"calendar-week-day-2026-03-08"_s);
    EXPECT_TRUE(strip->days()[3]->isToday() && !strip->days()[3]->isSelectedDay());
    EXPECT_TRUE(strip->days()[5]->isSelectedDay() && !strip->days()[5]->isToday());
    EXPECT_TRUE(strip->days()[5]->lunarText().isEmpty());
    strip->setContent(at(3, 13), at(3, 11, 14), true, 1);
    // With a Monday start the same week begins on the 9th, so the selected Friday moves from index
    // 5 to index 4.
    EXPECT_EQ(strip->days().first()->day().date(), QDate(2026, 3, 9));
    EXPECT_EQ(strip->days().first()->weekdayText(), u"Mon"_s);
    EXPECT_EQ(strip->days()[4]->lunarText(), calendarLunarLabel(at(3, 13)));

    QSignalSpy chosen(strip, &WeekStrip::dayChosen);
    QSignalSpy previous(strip, &WeekStrip::previousWeek);
    QSignalSpy next(strip, &WeekStrip::nextWeek);
    // Index 1 is Tuesday the 10th in the week that starts on Monday.
    click(strip->days()[1]);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.last().at(0).toDateTime().date(), QDate(2026, 3, 10));
    auto *previousButton = strip->findChild<NolkIconButton *>(u"calendar-week-previous"_s);
    auto *nextButton = strip->findChild<NolkIconButton *>(u"calendar-week-next"_s);
    ASSERT_TRUE(previousButton && nextButton);
    click(previousButton);
    // Two clicks on next against one on previous, so that signals wired the wrong way round would
    // give the wrong counts.
    click(nextButton);
    click(nextButton);
    EXPECT_EQ(previous.size(), 1);
    EXPECT_EQ(next.size(), 2);
    EXPECT_EQ(previousButton->toolTip(), S::current().calendarPreviousWeek());
    // The next week moves the whole strip.
    strip->setContent(at(3, 20), at(3, 11, 14), false, 1);
    EXPECT_EQ(strip->days().first()->day().date(), QDate(2026, 3, 16));
    // Index 2 is Wednesday the 18th: the same weekday as today but another date, so today must be
    // told by the full date.
    EXPECT_FALSE(strip->days()[2]->isToday());
    // Right to left, the days run from the right.
    strip->setLayoutDirection(Qt::RightToLeft);
    // The new direction reaches the child widgets through a layout pass, which has to run before
    // their positions are read.
    settle();
    EXPECT_GT(strip->days()[0]->x(), strip->days()[6]->x());
    EXPECT_GT(previousButton->x(), nextButton->x());
}

TEST_F(CalendarMonthViewTest, ThePickerHighlightsItsMonthInAnyYearAndReportsItsChoices)
{
    auto *picker = new CalendarPeriodPickerCard;
    picker->setLocaleTag(u"en_US"_s);
    picker->setContent(2026, 7);
    // The card floats over its parent and is not placed by a layout, so a holder of its own height
    // gives it room.
    auto *holder = new QWidget;
    holder->setMinimumHeight(300);
    picker->setParent(holder);
    add(holder);
    // Without a layout nothing sizes the card, so it has to take its own size hint. Changing the
    // parent also hides a widget in Qt, which is why show follows.
    picker->adjustSize();
    picker->show();
    // The width that calendarPeriodPickerOrigin reckons with when it keeps the card inside the
    // pane.
    EXPECT_EQ(picker->width(), 200);
    ASSERT_EQ(picker->months().size(), 12);
    EXPECT_EQ(picker->yearLabel()->text(), u"2026"_s);
    for (const CalendarPeriodMonthCell *cell : picker->months())
        EXPECT_EQ(cell->highlighted(), cell->month() == 7);
    // Three months to a row: indexes 0 and 2 share a line and index 3 begins the next.
    EXPECT_EQ(picker->months()[0]->y(), picker->months()[2]->y());
    EXPECT_GT(picker->months()[3]->y(), picker->months()[2]->y());
    EXPECT_EQ(picker->months()[8]->label(), u"Sep"_s);
    // The highlight depends on the month number alone, so a change of year leaves July marked.
    picker->setContent(2030, 7);
    EXPECT_TRUE(picker->months()[6]->highlighted());

    QSignalSpy previous(picker, &CalendarPeriodPickerCard::previousYear);
    QSignalSpy next(picker, &CalendarPeriodPickerCard::nextYear);
    QSignalSpy month(picker, &CalendarPeriodPickerCard::monthChosen);
    click(picker->findChild<NolkIconButton *>(u"calendar-period-previous-year"_s));
    click(picker->findChild<NolkIconButton *>(u"calendar-period-next-year"_s));
    click(picker->findChild<CalendarPeriodMonthCell *>(u"calendar-period-month-11"_s));
    EXPECT_EQ(previous.size(), 1);
    EXPECT_EQ(next.size(), 1);
    ASSERT_EQ(month.size(), 1);
    EXPECT_EQ(month.last().at(0).toInt(), 11);
    // The keyboard reaches each month.
    picker->months()[0]->setFocus(Qt::TabFocusReason);
    // Space on a focused month must report it just as a click does, with numbers starting at 1.
    QTest::keyClick(picker->months()[0], Qt::Key_Space);
    EXPECT_EQ(month.last().at(0).toInt(), 1);
}

TEST_F(CalendarMonthViewTest, TheInspectorChromeShowsOnlyWhatItIsGivenAndActsOnlyWithAnAction)
{
    auto *chrome = new CalendarInspectorChrome;
    chrome->setTitle(S::current().calendarEventDetail());
    int closed = 0;
    // The callback holds the counter by reference, so the counter has to live as long as the
    // button can be clicked.
    chrome->setOnClose([&] { ++closed; });
    add(chrome);
    // Submit and edit stay hidden until asked for, while close is there from the start.
    EXPECT_FALSE(chrome->submitButton()->isVisible());
    EXPECT_FALSE(chrome->editButton()->isVisible());
    EXPECT_TRUE(chrome->closeButton()->isVisible());
    EXPECT_EQ(chrome->closeButton()->objectName(), u"calendar-entry-close"_s);
    click(chrome->closeButton());
    EXPECT_EQ(closed, 1);

    chrome->setShowSubmit(true);
    chrome->setShowEdit(true);
    settle();
    EXPECT_TRUE(chrome->submitButton()->isVisible());
    EXPECT_EQ(chrome->submitButton()->semanticLabel(), S::current().calendarSave());
    // Replaces the default label from S with one given by the caller.
    chrome->setSubmitLabel(u"Send"_s);
    EXPECT_EQ(chrome->submitButton()->semanticLabel(), u"Send"_s);
    // Without an action the buttons do nothing (the entry page while it saves).
    EXPECT_FALSE(chrome->submitButton()->isInteractive());
    int submitted = 0;
    chrome->setOnSubmit([&] { ++submitted; });
    click(chrome->submitButton());
    EXPECT_EQ(submitted, 1);
    // An empty function takes the action away again. The button stays visible, but the click after
    // it leaves the count at 1.
    chrome->setOnSubmit({});
    click(chrome->submitButton());
    EXPECT_EQ(submitted, 1);

    auto *empty = new CalendarInspectorEmptyState;
    add(empty);
    EXPECT_EQ(empty->objectName(), u"calendar-inspector-empty"_s);
    EXPECT_EQ(empty->titleLabel()->text(), S::current().calendarEmptyDetailTitle());
    EXPECT_EQ(empty->messageLabel()->text(), S::current().calendarEmptyDetailMessage());
}

// Labels measured in their locale: nothing is cut in English, Japanese or
// Arabic at the narrowest width the page gives the month.
TEST_F(CalendarMonthViewTest, LabelsFitTheirCellsInEveryCheckedLocale)
{
    // The tags cover Latin, Japanese, Arabic and Chinese text, whose month and weekday names
    // differ in width.
    for (const QString &tag : {u"en_US"_s, u"ja_JP"_s, u"ar_AE"_s, u"zh_CN"_s}) {
        SCOPED_TRACE(tag.toStdString());
        auto *picker = new CalendarPeriodPickerCard;
        picker->setLocaleTag(tag);
        picker->setContent(2026, 9);
        picker->setParent(m_root.get());
        picker->adjustSize();
        picker->show();
        settle();
        for (const CalendarPeriodMonthCell *cell : picker->months()) {
            // Measured with the theme's small label font, so the check follows the theme and not a
            // fixed size.
            const QFontMetricsF metrics(m_theme->textTheme().labelSmall.font());
            EXPECT_LE(metrics.horizontalAdvance(cell->label()), cell->width()) << cell->label().toStdString();
        }
        // Deleted by hand so that the next locale starts without the widgets of the last one under
        // the shared root.
        delete picker;
        auto *view = new MonthCalendarView;
        view->setLocaleTag(tag);
        view->setContent(content());
        view->setParent(m_root.get());
        // Seven columns of 64 and six rows of 60 with 24 left over. The 64 is the width that each
        // weekday label is then held to.
        view->resize(7 * 64, 6 * 60 + 24);
        const QFontMetricsF header(m_theme->textTheme().labelSmall.font());
        for (const QString &label : view->weekdayLabels())
            EXPECT_LE(header.horizontalAdvance(label), 64) << label.toStdString();
        delete view;
    }
}

// The month and year views keep a picture of what they painted: after each
// change the cached view draws what a twin that never painted draws for the
// same state, both drawn in this process side by side in one window.
TEST_F(CalendarMonthViewTest, TheKeptPictureFollowsEveryChangeOfWhatTheMonthAndYearShow)
{
    const auto dark = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic);
    // Somewhere for the keyboard focus to rest, low in the window, so that the first picture of a
    // view is painted without focus.
    auto *elsewhere = new QPushButton(u"elsewhere"_s, m_root.get());
    elsewhere->setGeometry(0, 1380, 80, 20);
    // Wide enough for two views of 840 side by side, the cached one at 0 and its twin at 850, so
    // neither covers the other.
    m_root->resize(1700, 1400);
    m_root->show();
    // The make function builds a view at a given x, and change is applied to both views. The
    // cached one has been painted before the change and the twin has not, so a picture that was
    // kept too long shows as a difference between them.
    const auto check = [&](const char *name, const std::function<QWidget *(QWidget * parent, int x)> &make,
                           const std::function<void(QWidget &)> &change, bool focus = false) {
        SCOPED_TRACE(name);
        // The views are children of the root but are deleted at the end of each check; a deleted
        // child leaves its parent, so the root does not delete it again.
        std::unique_ptr<QWidget> cached(make(m_root.get(), 0));
        elsewhere->setFocus();
        settle();
        // This grab is what fills the kept picture. Without it the cached view would paint for the
        // first time after the change and prove nothing.
        const QImage before = cached->grab().toImage();
        // One of them holds the keyboard at a time.
        if (focus)
            cached->setFocus(Qt::OtherFocusReason);
        change(*cached);
        std::unique_ptr<QWidget> twin(make(m_root.get(), 850));
        if (focus)
            twin->setFocus(Qt::OtherFocusReason);
        change(*twin);
        settle();
        const QImage fresh = twin->grab().toImage();
        // The twin took the focus when it was built, so it goes back here; otherwise the focus
        // mark would be missing from one of the two images.
        if (focus)
            cached->setFocus(Qt::OtherFocusReason);
        const QImage after = cached->grab().toImage();
        // Makes sure the change can be seen at all. If it could not, an outdated picture would
        // still match the twin.
        EXPECT_NE(after, before);
        EXPECT_EQ(after, fresh);
    };
    const auto month = [&](QWidget *parent, int x) -> QWidget * {
        auto *view = new MonthCalendarView(parent);
        view->setLocaleTag(u"en_US"_s);
        view->setContent(content());
        view->setGeometry(x, 0, 840, 640);
        view->show();
        return view;
    };
    // The cast holds because the month changes are passed together with the month factory; the
    // year checks have their own pair.
    const auto monthOf = [](QWidget &w) -> MonthCalendarView & { return static_cast<MonthCalendarView &>(w); };
    check("month content", month, [&](QWidget &w) {
        CalendarMonthViewContent c = content();
        // Gives the 20th a second event, and so a second chip.
        c.agenda.scheduleList.append(timed(u"new"_s, at(3, 20, 11)));
        monthOf(w).setContent(c);
    });
    check("month lunar", month, [&](QWidget &w) {
        CalendarMonthViewContent c = content();
        c.showLunar = true;
        monthOf(w).setContent(c);
    });
    check("month locale", month, [&](QWidget &w) { monthOf(w).setLocaleTag(u"zh_CN"_s); });
    // The theme is installed on the one view and not on the root, so the button and the other view
    // keep theirs.
    check("month theme", month, [&](QWidget &w) { NolkThemeScope::install(&w, dark); });
    check("month size", month, [&](QWidget &w) { w.resize(700, 600); });
    // The key moves the focused day from the 11th to the 12th. It needs the view to hold the
    // focus, hence the last argument.
    check(
        "month focus", month, [&](QWidget &w) { QTest::keyClick(&w, Qt::Key_Right); }, true);

    // Builds the canvas without its outer view, so the height has to be taken from heightForWidth.
    const auto year = [&](QWidget *parent, int x) -> QWidget * {
        auto *canvas = new YearCalendarCanvas(parent);
        canvas->setLocaleTag(u"en_US"_s);
        canvas->setContent(2026, at(3, 11, 14), at(7, 19), 1, {});
        canvas->setGeometry(x, 0, 840, canvas->heightForWidth(840));
        canvas->show();
        return canvas;
    };
    const auto yearOf = [](QWidget &w) -> YearCalendarCanvas & { return static_cast<YearCalendarCanvas &>(w); };
    check("year selection", year, [&](QWidget &w) { yearOf(w).setContent(2026, at(3, 11, 14), at(8, 3), 1, {}); });
    // Moves today by one day within March, so the month with the accent title stays the same and
    // the day itself has to be repainted.
    check("year today", year, [&](QWidget &w) { yearOf(w).setContent(2026, at(3, 12, 9), at(7, 19), 1, {}); });
    check("year theme", year, [&](QWidget &w) { NolkThemeScope::install(&w, dark); });
    check(
        "year focus", year, [&](QWidget &w) { QTest::keyClick(&w, Qt::Key_Right); }, true);
}

TEST_F(CalendarMonthViewTest, Screenshots)
{
    // Writes files instead of comparing them, so it runs only when a folder is given.
    const QString folder = saveFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "NOLK_CALENDAR_SHOTS not set";
    QDir().mkpath(folder);
    struct Shot {
        QString name;
        QString tag;
        bool lunar;
        Qt::LayoutDirection direction;
    };
    for (const Shot &shot :
         {Shot {u"zh_CN"_s, u"zh_CN"_s, true, Qt::LeftToRight}, Shot {u"en_US"_s, u"en_US"_s, false, Qt::LeftToRight},
          Shot {u"ar_AE"_s, u"ar_AE"_s, false, Qt::RightToLeft}}) {
        // The catalogue's texts too; Arabic has none yet and shows the built-in ones.
        const QStringList parts = shot.tag.split(u'_');
        // The tag splits into language and country: zh_CN gives zh and CN.
        ASSERT_TRUE(::nolk::test::waitFor(S::load(UiLocale {parts[0], std::nullopt, parts[1]})));
        // The page is a window of its own and not a child of the test root, so it needs its theme
        // and direction set here.
        auto page = std::make_unique<QWidget>();
        NolkThemeScope::install(page.get(), m_theme);
        page->setLayoutDirection(shot.direction);
        auto *column = new QVBoxLayout(page.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto *toolbar = new CalendarOverviewToolbar;
        toolbar->setTitle(formatCalendarPeriodLabel(shot.tag, at(3, 11), false));
        toolbar->setView(CalendarRangeView::month);
        auto *strip = new WeekStrip;
        strip->setLocaleTag(shot.tag);
        strip->setContent(at(3, 13), at(3, 11, 14), shot.lunar, 7);
        auto *month = new MonthCalendarView;
        month->setLocaleTag(shot.tag);
        CalendarMonthViewContent c = content();
        c.showLunar = shot.lunar;
        month->setContent(c);
        // Left out of the column below, because the picker lies over the other widgets and is
        // placed by hand.
        auto *picker = new CalendarPeriodPickerCard;
        picker->setLocaleTag(shot.tag);
        picker->setContent(2026, 3);
        column->addWidget(toolbar);
        column->addWidget(strip);
        column->addWidget(month, 1);
        page->resize(1000, 800);
        picker->setParent(page.get());
        page->show();
        // The layout has to run before the title's position is read; until then the title has no
        // final place to put the picker under.
        QCoreApplication::processEvents();
        // The card needs its final size before it is moved and painted, as no layout will give it
        // one.
        picker->adjustSize();
        // The title's corner is mapped into the page's coordinates, since the origin returned is
        // used to move a child of the page.
        const QPointF origin = calendarPeriodPickerOrigin(
            page->width(),
            QRectF(toolbar->titleControl()->mapTo(page.get(), QPoint()), toolbar->titleControl()->size()), 8,
            shot.direction == Qt::RightToLeft);
        picker->move(origin.toPoint());
        // Keeps the picker above the widgets that share its parent.
        picker->raise();
        QCoreApplication::processEvents();
        EXPECT_TRUE(page->grab().toImage().save(folder + u"/month-"_s + shot.name + u".png"_s));

        auto year = std::make_unique<YearCalendarView>();
        NolkThemeScope::install(year.get(), m_theme);
        year->setLayoutDirection(shot.direction);
        year->setLocaleTag(shot.tag);
        // No busy days are passed, so the default for that argument applies.
        year->setContent(2026, at(3, 11, 14), at(7, 19), 7);
        year->resize(1000, 800);
        year->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(year->grab().toImage().save(folder + u"/year-"_s + shot.name + u".png"_s));
    }
    // Puts Chinese back after the last picture, as the language is shared with other tests.
    EXPECT_TRUE(::nolk::test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})));
}

} // namespace
} // namespace nolk::test
