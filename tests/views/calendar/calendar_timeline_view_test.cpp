#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/widgets/calendar_paint_layer.h"
#include "app/pages/calendar/widgets/calendar_timeline_view.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

#include <array>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

QDateTime local(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute)); // Monday 9 March 2026 is day 9
}

CalendarSchedule schedule(const QString &id, const QDateTime &start, const QDateTime &end,
                          const std::optional<QString> &rsvp = std::nullopt)
{
    CalendarSchedule s;
    s.scheduleId = id;
    s.title = u"Event "_s + id;
    s.startTime = start;
    s.endTime = end;
    s.rsvpStatus = rsvp;
    return s;
}

CalendarSchedule allDay(const QString &id, int day)
{
    CalendarSchedule s = schedule(id, local(day, 0), local(day + 1, 0));
    s.isDaily = true;
    return s;
}

QString openedId(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QString() : spy.last().at(0).value<CalendarSchedule>().scheduleId;
}

class CalendarTimelineViewTest : public DesignViewTest {
protected:
    ScopedTimeZone zone {"CET-1CEST,M3.5.0,M10.5.0/3"};
    ScopedFakeClock clock {local(11, 14, 30)}; // Wednesday

    // The fixture week: three overlapping on Monday, one from Monday night to
    // Wednesday, an unanswered and a declined one on Wednesday, one all-day.
    QList<CalendarSchedule> week() const
    {
        return {schedule(u"a"_s, local(9, 9), local(9, 11)),
                schedule(u"b"_s, local(9, 9, 15), local(9, 11)),
                schedule(u"c"_s, local(9, 9, 30), local(9, 11)),
                schedule(u"d"_s, local(9, 11, 30), local(9, 12)),
                schedule(u"night"_s, local(9, 22), local(11, 2)),
                schedule(u"ask"_s, local(11, 15), local(11, 16), u"Tentative"_s),
                schedule(u"no"_s, local(11, 8), local(11, 9), u"declined"_s),
                allDay(u"trip"_s, 11)};
    }

    CalendarDailyAgenda *dayView(const QDateTime &day)
    {
        auto *view = new CalendarDailyAgenda;
        view->setContent(day, week());
        m_root->resize(700, 600);
        add(view);
        settle();
        return view;
    }

    // The fixture week and one more evening card, for a change to draw anew;
    // the root is made room for a tall grid, and a button out of its way
    // takes the keyboard, so that no grid draws a focus ring.
    QPushButton *tallRoot()
    {
        m_root->resize(1100, 1500);
        auto *elsewhere = new QPushButton(u"elsewhere"_s, m_root.get());
        elsewhere->setGeometry(0, 1475, 80, 20);
        return elsewhere;
    }
    QList<CalendarSchedule> weekAndOneMore() const
    {
        QList<CalendarSchedule> more = week();
        more.append(schedule(u"late"_s, local(11, 18), local(11, 19)));
        return more;
    }

    // A grid laid out afresh with the fixture week at `size`: where a grid
    // that moved its cards should have put them.
    void showFresh(CalendarTimelineGrid &fresh, const QList<QDateTime> &days, const QSize &size)
    {
        NolkThemeScope::install(&fresh, m_theme);
        fresh.setDays(days, week(), clock->now());
        fresh.resize(size);
        fresh.show();
        QCoreApplication::processEvents();
    }
};

TEST_F(CalendarTimelineViewTest, DayCardsSplitTheirLanesAndAClickOpensTheCardUnderIt)
{
    CalendarDailyAgenda *view = dayView(local(9, 0));
    CalendarTimelineGrid *grid = view->timeline();
    ASSERT_EQ(grid->cards().size(), 5); // a, b, c, d and the night's first part
    const auto *a = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-a"_s);
    const auto *c = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-c"_s);
    const auto *d = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-d"_s);
    const auto *night = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-night"_s);
    ASSERT_TRUE(a && c && d && night);
    const qreal lane = (grid->width() - 58 - 16) / 3.0;
    EXPECT_NEAR(a->rect.width(), lane, 1e-6);
    EXPECT_NEAR(c->rect.left() - a->rect.right(), 4 + lane + 4, 1e-6);
    EXPECT_NEAR(d->rect.width(), grid->width() - 58 - 8, 1e-6);
    EXPECT_EQ(a->rect.top(), 9 * 60 + 13);
    EXPECT_EQ(night->rect.height(), 118);
    EXPECT_TRUE(night->squareBottom && !night->squareTop);
    EXPECT_EQ(night->timeText, u"22:00–24:00"_s);
    // Monday is not today: nothing is current, and the day opens above its first event.
    for (const CalendarTimelineCard *card : grid->cards())
        EXPECT_FALSE(card->isCurrent);
    EXPECT_EQ(view->scrollView()->verticalScrollBar()->value(), 450);
    // The all-day event is on Wednesday only.
    EXPECT_FALSE(view->allDayStrip()->isVisible());

    QSignalSpy opened(grid, &CalendarCardCanvas::openSchedule);
    const QPoint onC = c->rect.center().toPoint();
    EXPECT_EQ(grid->cardAt(onC), c);
    click(grid, onC);
    EXPECT_EQ(openedId(opened), u"c"_s);
    click(grid, QPoint(20, int(a->rect.center().y()))); // the hour labels
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(CalendarTimelineViewTest, KeyboardWalksTheCardsInOrderAndScreenReadersNameThem)
{
    auto *before = new QPushButton(u"before"_s);
    add(before);
    CalendarDailyAgenda *view = dayView(local(11, 0));
    CalendarTimelineGrid *grid = view->timeline();
    CalendarAllDayStrip *strip = view->allDayStrip();
    ASSERT_TRUE(strip->isVisible());
    before->setFocus();
    QSignalSpy openedFromGrid(grid, &CalendarCardCanvas::openSchedule);
    QSignalSpy openedFromStrip(strip, &CalendarCardCanvas::openSchedule);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), strip);
    QTest::keyClick(strip, Qt::Key_Return);
    EXPECT_EQ(openedId(openedFromStrip), u"trip"_s);

    QTest::keyClick(strip, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), grid);
    // Tab enters at the first card in sight (15:00 at the opening offset of 14:30).
    EXPECT_EQ(grid->cards()[grid->currentCardIndex()]->schedule.scheduleId, u"ask"_s);
    QTest::keyClick(grid, Qt::Key_Home);
    QStringList order;
    for (int i = 0; i < grid->cards().size(); ++i) {
        order.append(grid->cards()[grid->currentCardIndex()]->schedule.scheduleId);
        QTest::keyClick(grid, Qt::Key_Down);
    }
    EXPECT_EQ(order, (QStringList {u"night"_s, u"no"_s, u"ask"_s}));
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Enter);
    EXPECT_EQ(openedId(openedFromGrid), u"no"_s);
    QTest::keyClick(grid, Qt::Key_Backtab);
    EXPECT_EQ(grid->cards()[grid->currentCardIndex()]->schedule.scheduleId, u"night"_s);

    const S s = S::current();
    QAccessibleInterface *iface = accessible(grid);
    ASSERT_EQ(iface->childCount(), 3);
    const struct {
        int index;
        QString name;
    } names[] = {
        {0, u"Event night，00:00–02:00"_s},
        {1, u"Event no，08:00–09:00，"_s + s.calendarEventDeclined()},
        {2, u"Event ask，15:00–16:00，"_s + s.calendarEventUnanswered()},
    };
    for (const auto &n : names) {
        QAccessibleInterface *card = iface->child(n.index);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->role(), QAccessible::Button);
        EXPECT_EQ(card->text(QAccessible::Name), n.name);
        EXPECT_EQ(iface->indexOfChild(card), n.index);
    }
    EXPECT_EQ(accessible(strip)->child(0)->text(QAccessible::Name), u"Event trip"_s);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    // Today, 14:30: the night ended at 02:00, so no card is current.
    EXPECT_FALSE(grid->cards()[0]->isCurrent);
    EXPECT_EQ(grid->currentTimeTop(), 14 * 60 + 30 + 12 - 8);
}

TEST_F(CalendarTimelineViewTest, ScrollsToTheOpeningOffsetOnlyWhenTheAnchorDateChanges)
{
    CalendarDailyAgenda *view = dayView(local(11, 0));
    QScrollBar *bar = view->scrollView()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 780); // today at 14:30
    bar->setValue(100);
    // A reload of the same day, whose all-day chip goes and hands the focus to the timeline.
    view->allDayStrip()->setFocus();
    view->setContent(local(11, 6), week().mid(0, 3));
    settle();
    EXPECT_EQ(bar->value(), 100);
    view->setContent(local(12, 0), week()); // another day, no timed events
    settle();
    EXPECT_EQ(bar->value(), 450);

    // The current-time line follows the runtime clock.
    CalendarTimelineGrid *grid = view->timeline();
    view->setContent(local(11, 0), week());
    settle();
    const qreal before = grid->currentTimeTop();
    clock->advance(60s);
    EXPECT_EQ(grid->currentTimeTop(), before + 1);
}

TEST_F(CalendarTimelineViewTest, WeekGridCutsAnEventAtEachMidnightAndCarriesTheAllDayRow)
{
    auto *view = new MultiDayCalendar;
    view->setContent(calendarWeekDays(local(11, 0), 1), week());
    m_root->resize(1000 + 18, 700);
    add(view);
    settle();
    CalendarTimelineGrid *grid = view->grid();
    EXPECT_EQ(grid->objectName(), u"calendar-week-fixed-grid"_s);
    EXPECT_TRUE(grid->weekGeometry().compact);
    const QString keys[]
        = {u"calendar-multiday-entry-night-2026-03-09"_s, u"calendar-multiday-entry-night-2026-03-10"_s,
           u"calendar-multiday-entry-night-2026-03-11"_s};
    const qreal heights[] = {118, 1438, 118};
    for (int i = 0; i < 3; ++i) {
        const auto *card = grid->findChild<CalendarTimelineCard *>(keys[i]);
        ASSERT_TRUE(card) << i;
        EXPECT_EQ(card->rect.height(), heights[i]);
        EXPECT_EQ(card->squareTop, i > 0);
        EXPECT_EQ(card->squareBottom, i < 2);
        EXPECT_FALSE(card->isCurrent); // it ended at 02:00
        EXPECT_NEAR(card->rect.left(), grid->weekGeometry().columnStart(i) + 2, 1e-6);
    }
    const auto *ask = grid->findChild<CalendarTimelineCard *>(u"calendar-multiday-entry-ask-2026-03-11"_s);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->timeText, u"15:00"_s);
    EXPECT_TRUE(ask->style.showUnansweredPattern);
    EXPECT_FALSE(ask->showStatus);
    // The lanes of Monday split the column minus 2 × 2 px insets.
    const auto *a = grid->findChild<CalendarTimelineCard *>(u"calendar-multiday-entry-a-2026-03-09"_s);
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->rect.width(), (grid->weekGeometry().columnWidth - 4 - 8) / 3, 1e-6);

    CalendarAllDayStrip *strip = view->allDayStrip();
    EXPECT_EQ(strip->objectName(), u"calendar-week-all-day-strip"_s);
    EXPECT_EQ(strip->height(), 45); // 44.5 rounded up
    ASSERT_EQ(strip->cards().size(), 1);
    EXPECT_NEAR(strip->cards()[0]->rect.left(), grid->weekGeometry().columnStart(2), 1e-6);
    EXPECT_EQ(view->scrollView()->verticalScrollBar()->value(), 780);
    EXPECT_EQ(grid->currentTimeTop(), 14 * 60 + 30 + 12);

    QSignalSpy opened(grid, &CalendarCardCanvas::openSchedule);
    click(grid, ask->rect.center().toPoint());
    EXPECT_EQ(openedId(opened), u"ask"_s);

    // New content on the same days brings its own chips, a new width keeps
    // them over their columns, and content without any hides the row.
    QList<CalendarSchedule> moved = week();
    moved.removeIf([](const CalendarSchedule &s) { return s.isDaily; });
    moved.append(allDay(u"retreat"_s, 13));
    view->setContent(calendarWeekDays(local(11, 0), 1), moved);
    settle();
    ASSERT_EQ(strip->cards().size(), 1);
    EXPECT_EQ(strip->cards()[0]->schedule.scheduleId, u"retreat"_s);
    m_root->resize(940 + 18, 700);
    settle();
    ASSERT_EQ(strip->cards().size(), 1);
    EXPECT_NEAR(strip->cards()[0]->rect.left(), grid->weekGeometry().columnStart(4), 1e-6);
    moved.removeLast();
    // An all-day event of two days has a chip in both columns and none on the day it ends at.
    CalendarSchedule camp = allDay(u"camp"_s, 12);
    camp.endTime = local(14, 0);
    view->setContent(calendarWeekDays(local(11, 0), 1), QList<CalendarSchedule>(moved) << camp);
    settle();
    ASSERT_EQ(strip->cards().size(), 2);
    EXPECT_NEAR(strip->cards()[0]->rect.left(), grid->weekGeometry().columnStart(3), 1e-6);
    EXPECT_NEAR(strip->cards()[1]->rect.left(), grid->weekGeometry().columnStart(4), 1e-6);
    view->setContent(calendarWeekDays(local(11, 0), 1), moved);
    settle();
    EXPECT_FALSE(strip->isVisible());
    m_root->resize(1000 + 18, 700);
    settle();

    // Another day count scrolls sideways with columns of at least 104 px.
    view->setContent({local(9, 0), local(10, 0), local(11, 0)}, week());
    settle();
    EXPECT_FALSE(grid->weekGeometry().compact);
    EXPECT_GE(grid->weekGeometry().columnWidth, 104);
    EXPECT_EQ(grid->findChild<CalendarTimelineCard *>(u"calendar-multiday-entry-ask-2026-03-11"_s)->timeText,
              u"15:00–16:00"_s);
    EXPECT_FALSE(strip->isVisible());
}

TEST_F(CalendarTimelineViewTest, UnderRightToLeftTheTimelineRunsFromTheRight)
{
    // The day: the lanes and the hour labels mirror, a click still opens the card under it.
    CalendarDailyAgenda *day = dayView(local(9, 0));
    CalendarTimelineGrid *grid = day->timeline();
    const auto *a = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-a"_s);
    const auto *c = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-c"_s);
    ASSERT_TRUE(a && c);
    const QRectF leftToRightA = a->rect;
    const QRectF leftToRightC = c->rect;
    m_root->setLayoutDirection(Qt::RightToLeft);
    settle();
    a = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-a"_s);
    c = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-c"_s);
    ASSERT_TRUE(a && c);
    EXPECT_NEAR(a->rect.right(), grid->width() - leftToRightA.left(), 1e-6);
    EXPECT_NEAR(c->rect.left(), grid->width() - leftToRightC.right(), 1e-6);
    EXPECT_GT(a->rect.left(), c->rect.right()) << "the first lane is the rightmost";
    EXPECT_EQ(a->rect.top(), leftToRightA.top());
    // A card's lines start at its right edge.
    const auto *d = grid->findChild<CalendarTimelineCard *>(u"calendar-timeline-entry-d"_s);
    ASSERT_TRUE(d);
    grid->grab();
    ASSERT_FALSE(d->texts.isEmpty());
    const CalendarTimelineCard::Text &title = d->texts.last();
    EXPECT_NEAR(title.at.x() + title.text.size().width(), d->rect.width() - d->paddingH, 1.0);
    QSignalSpy opened(grid, &CalendarCardCanvas::openSchedule);
    click(grid, c->rect.center().toPoint());
    EXPECT_EQ(openedId(opened), u"c"_s);
    click(grid, QPoint(grid->width() - 20, int(a->rect.center().y()))); // the hour labels, now at the right
    EXPECT_EQ(opened.size(), 1);

    // The week: Monday's column is the rightmost, and the all-day chip stands over its day's column.
    auto *view = new MultiDayCalendar;
    view->setContent(calendarWeekDays(local(11, 0), 1), week());
    m_root->resize(1000 + 18, 700);
    add(view);
    settle();
    CalendarTimelineGrid *weekGrid = view->grid();
    const auto *monday = weekGrid->findChild<CalendarTimelineCard *>(u"calendar-multiday-entry-night-2026-03-09"_s);
    const auto *wednesday = weekGrid->findChild<CalendarTimelineCard *>(u"calendar-multiday-entry-ask-2026-03-11"_s);
    ASSERT_TRUE(monday && wednesday);
    EXPECT_NEAR(monday->rect.right(), weekGrid->width() - (weekGrid->weekGeometry().columnStart(0) + 2), 1e-6);
    EXPECT_GT(monday->rect.left(), wednesday->rect.right());
    CalendarAllDayStrip *strip = view->allDayStrip();
    ASSERT_EQ(strip->cards().size(), 1);
    const qreal chipRight = strip->mapTo(view, strip->cards()[0]->rect.topRight().toPoint()).x();
    const qreal columnRight
        = weekGrid->mapTo(view, QPointF(weekGrid->width() - weekGrid->weekGeometry().columnStart(2), 0).toPoint()).x();
    EXPECT_NEAR(chipRight, columnRight, 1.0);
}

// Pictures to look at: NOLK_CALENDAR_SHOTS names a folder.
// A canvas keeps a picture of what it painted. After each change the cached
// canvas must draw what a twin that never painted draws for the same state;
// both are drawn in this process, side by side in one window.
TEST_F(CalendarTimelineViewTest, TheKeptPictureFollowsEveryChangeOfWhatACanvasShows)
{
    const QDateTime day = local(11, 0);
    QList<CalendarSchedule> more = week();
    more.append(schedule(u"late"_s, local(11, 18), local(11, 19)));
    const auto dark = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic);
    struct Step {
        const char *name;
        std::function<void(CalendarTimelineGrid &)> change;
    };
    const QList<Step> steps {
        {"content", [&](CalendarTimelineGrid &g) { g.setDay(day, more, clock->now()); }},
        {"theme", [&](CalendarTimelineGrid &g) { NolkThemeScope::install(&g, dark); }},
        {"width", [](CalendarTimelineGrid &g) { g.resize(520, g.height()); }},
        {"focus",
         [](CalendarTimelineGrid &g) {
             g.setFocus(Qt::OtherFocusReason);
             g.setCurrentCardIndex(2);
         }},
        // "ask" runs from 15:00.
        {"now", [](CalendarTimelineGrid &g) { g.setNow(local(11, 15, 1)); }},
    };
    m_root->resize(1100, 1500);
    // Holds the keyboard but in the focus step.
    auto *elsewhere = new QPushButton(u"elsewhere"_s, m_root.get());
    elsewhere->setGeometry(0, 1475, 80, 20);
    m_root->show();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const auto make = [&](int x) {
            auto *grid = new CalendarTimelineGrid(m_root.get());
            grid->setGeometry(x, 0, 540, 1470);
            grid->setDay(day, week(), clock->now());
            grid->show();
            return grid;
        };
        std::unique_ptr<CalendarTimelineGrid> cached(make(0));
        elsewhere->setFocus();
        const QImage before = cached->grab().toImage();
        step.change(*cached);
        std::unique_ptr<CalendarTimelineGrid> twin(make(550));
        step.change(*twin);
        settle();
        const QImage fresh = twin->grab().toImage();
        if (std::string_view(step.name) == "focus") // one of them holds the keyboard at a time
            step.change(*cached);
        const QImage after = cached->grab().toImage();
        EXPECT_NE(after, before);
        EXPECT_EQ(after, fresh);
    }
}

// Picture memory made ready before the first paint, larger than the canvas
// needs, holds the same drawing as a picture made at the canvas's size,
// and a later change is drawn anew in it.
TEST_F(CalendarTimelineViewTest, APictureDrawnInMemoryMadeReadyDrawsAsOneMadeToSize)
{
    const QList<CalendarSchedule> more = weekAndOneMore();
    QPushButton *elsewhere = tallRoot();
    m_root->show();
    const auto make = [&](int x, bool prepared) {
        auto *grid = new CalendarTimelineGrid(m_root.get());
        grid->setGeometry(x, 0, 540, 1470);
        grid->setDay(local(11, 0), week(), clock->now());
        if (prepared)
            grid->preparePicture(QSize(900, 1480));
        grid->show();
        return grid;
    };
    std::unique_ptr<CalendarTimelineGrid> prepared(make(0, true));
    std::unique_ptr<CalendarTimelineGrid> plain(make(550, false));
    elsewhere->setFocus();
    settle();
    EXPECT_EQ(prepared->grab().toImage(), plain->grab().toImage());
    for (CalendarTimelineGrid *grid : {prepared.get(), plain.get()})
        grid->setDay(local(11, 0), more, clock->now());
    settle();
    const QImage after = prepared->grab().toImage();
    EXPECT_EQ(after, plain->grab().toImage());
    EXPECT_NE(after, QImage());

    // Narrower, the grid draws in its last picture's memory, as a new one would.
    prepared.reset();
    plain->resize(500, plain->height());
    std::unique_ptr<CalendarTimelineGrid> fresh(make(0, false));
    fresh->setDay(local(11, 0), more, clock->now());
    fresh->resize(500, fresh->height());
    settle();
    const QImage narrower = plain->grab().toImage();
    EXPECT_EQ(narrower.width(), 500 * int(plain->devicePixelRatioF()));
    EXPECT_EQ(narrower, fresh->grab().toImage());
}

// Two grids shown in turn, a narrow one and a wide one, hand one picture's
// memory on: each draws in it as a grid with a picture of its own does, the
// one that gave it up too when it is shown again.
TEST_F(CalendarTimelineViewTest, GridsHandingOnAPicturesMemoryDrawAsOnesWithTheirOwn)
{
    const QList<CalendarSchedule> more = weekAndOneMore();
    QPushButton *elsewhere = tallRoot();
    QWidget room;
    room.resize(700, 1480);
    m_root->show();
    const auto make = [&](const QList<CalendarSchedule> &schedules, int width, bool shared) {
        auto *grid = new CalendarTimelineGrid(m_root.get());
        grid->setGeometry(0, 0, width, 1470);
        grid->setDay(local(11, 0), schedules, clock->now());
        if (shared)
            grid->setPictureRoom(&room);
        grid->hide();
        return grid;
    };
    std::unique_ptr<CalendarTimelineGrid> first(make(week(), 540, true));
    std::unique_ptr<CalendarTimelineGrid> second(make(more, 660, true));
    std::unique_ptr<CalendarTimelineGrid> plainFirst(make(week(), 540, false));
    std::unique_ptr<CalendarTimelineGrid> plainSecond(make(more, 660, false));
    elsewhere->setFocus();
    const auto shown = [&](CalendarTimelineGrid *grid) {
        grid->show();
        settle();
        const QImage image = grid->grab().toImage();
        grid->hide();
        return image;
    };
    const QImage expectFirst = shown(plainFirst.get());
    const QImage expectSecond = shown(plainSecond.get());
    EXPECT_NE(expectFirst, expectSecond);
    EXPECT_EQ(shown(first.get()), expectFirst);
    second->takePictureMemory(*first);
    EXPECT_EQ(shown(second.get()), expectSecond);
    first->takePictureMemory(*second);
    EXPECT_EQ(shown(first.get()), expectFirst);
    second->takePictureMemory(*first);
    EXPECT_EQ(shown(second.get()), expectSecond);
}

// A tall translucent card filled band by band, so that Qt fills it on this
// thread, has the pixels of one fill, with bands as tall as its corners
// allow or of the least height: over lines under it, at whole and fractional
// positions, at one and two device pixels a point, short cards too.
TEST(CalendarPaintInBands, ATranslucentCardFilledInBandsHasThePixelsOfOneFill)
{
    struct Case {
        QRectF card;
        qreal ratio;
        bool squared;
    };
    const std::array cases {Case {{10, 7, 120, 300}, 1, false},        Case {{10.5, 7.25, 119.5, 301.6}, 1, false},
                            Case {{3, 2.5, 90, 257.3}, 2, false},      Case {{4.25, 1, 60.5, 180}, 2, true},
                            Case {{4.25, 1, 60.5, 180}, 1.5, false},   Case {{10.5, 40.25, 80, 24.5}, 1, false},
                            Case {{7.75, 30.5, 70.25, 47.3}, 2, false}};
    for (const Case &c : cases) {
        // No bands, bands for the corners' radius, and bands for a radius far larger: the least height.
        const auto draw = [&](std::optional<qreal> bandsFor) {
            QImage image(QSize(150, 320) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(200, 200, 210), 1));
            for (int y = 0; y < 320; y += 23)
                painter.drawLine(QPointF(0, y + 0.5), QPointF(150, y + 0.5));
            painter.setPen(QPen(QColor(40, 90, 200, 90), 1));
            painter.setBrush(QColor(40, 90, 200, 40));
            QPainterPath shape;
            shape.addRoundedRect(c.card, 6, 6);
            if (c.squared) {
                QPainterPath top;
                top.addRect(QRectF(c.card.topLeft(), QSizeF(c.card.width(), c.card.height() / 2)));
                shape = shape.united(top);
            }
            const auto fill = [&] {
                if (c.squared)
                    painter.drawPath(shape);
                else
                    painter.drawRoundedRect(c.card, 6, 6);
            };
            if (bandsFor)
                calendarPaintInBands(painter, c.card, true, fill, *bandsFor);
            else
                fill();
            painter.end();
            return image;
        };
        const QImage whole = draw(std::nullopt);
        for (const qreal radius : {6.0, 80.0})
            EXPECT_EQ(draw(radius), whole) << c.card.top() << " at " << c.ratio << " in bands for " << radius;
    }
}

// A strip scrolled into sight is drawn as it comes while the picture keeps
// the part it holds: what the strip shows is what a fresh picture shows
// there, to the rounding of blending a picture onto its background.
TEST_F(CalendarTimelineViewTest, AStripScrolledIntoSightDrawsAsTheKeptPictureWould)
{
    const auto make = [&] {
        auto *view = new CalendarDailyAgenda;
        view->setContent(local(9, 0), week());
        return view;
    };
    CalendarDailyAgenda *view = add(make());
    m_root->resize(700, 600);
    settle();
    CalendarTimelineGrid *grid = view->timeline();
    const QRect visible = grid->visibleRegion().boundingRect();
    ASSERT_LT(visible.height(), grid->height());
    const QRect strip = QRect(0, visible.bottom() + 1, grid->width(), 130) & grid->rect(); // an hour line or two
    ASSERT_FALSE(strip.isEmpty());
    const auto drawn = [&](CalendarTimelineGrid *canvas, const QRegion &region) {
        QImage image(grid->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(colors().backgroundCanvas);
        canvas->render(&image, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
        return image.copy(strip);
    };
    drawn(grid, visible); // the picture of the part in sight
    const QImage scrolled = drawn(grid, strip);
    // A twin of the same size and place.
    std::unique_ptr<CalendarDailyAgenda> twin(make());
    NolkThemeScope::install(twin.get(), m_theme);
    twin->resize(view->size());
    twin->show();
    settle();
    twin->scrollView()->verticalScrollBar()->setValue(view->scrollView()->verticalScrollBar()->value());
    ASSERT_EQ(twin->timeline()->size(), grid->size());
    // Drawn whole, it makes its picture anew, strip and all.
    const QImage fresh = drawn(twin->timeline(), QRegion(twin->timeline()->rect()));
    ASSERT_EQ(scrolled.size(), fresh.size());
    int worst = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x) {
            const QRgb a = scrolled.pixel(x, y);
            const QRgb b = fresh.pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 2);
    QImage background(fresh.size(), fresh.format());
    background.fill(colors().backgroundCanvas);
    EXPECT_NE(fresh, background); // the strip holds lines and labels
}

// The same content again, or a minute later that changes no card's state,
// keeps the cards; a new width moves them where a new layout would.
TEST_F(CalendarTimelineViewTest, TheSameContentAgainKeepsTheCardsAndANewWidthPlacesThemAsANewLayout)
{
    auto *view = new MultiDayCalendar;
    const QList<QDateTime> days = calendarWeekDays(local(11, 0), 1);
    view->setContent(days, week());
    m_root->resize(1000 + 18, 700);
    add(view);
    CalendarTimelineGrid *grid = view->grid();
    ASSERT_FALSE(grid->cards().isEmpty());
    const QPointer<CalendarTimelineCard> first = grid->cards().first();
    view->setContent(days, week());
    clock->advance(std::chrono::minutes(1)); // 14:31: nothing starts or ends
    grid->setNow(clock->now());
    EXPECT_TRUE(first);

    m_root->resize(900 + 18, 700);
    settle();
    EXPECT_TRUE(first); // moved, not made again
    CalendarTimelineGrid fresh;
    showFresh(fresh, days, grid->size());
    ASSERT_EQ(fresh.width(), grid->width());
    ASSERT_EQ(fresh.cards().size(), grid->cards().size());
    for (qsizetype i = 0; i < grid->cards().size(); ++i) {
        EXPECT_EQ(grid->cards()[i]->objectName(), fresh.cards()[i]->objectName());
        EXPECT_EQ(grid->cards()[i]->rect, fresh.cards()[i]->rect) << i;
        EXPECT_EQ(grid->cards()[i]->radius, fresh.cards()[i]->radius) << i;
    }
    // The all-day row follows the columns.
    ASSERT_FALSE(view->allDayStrip()->cards().isEmpty());
    const qreal column = grid->weekGeometry().columnStart(2);
    EXPECT_EQ(view->allDayStrip()->cards().first()->rect.left(), column);

    // A new language words the same cards anew.
    const QPointer<CalendarTimelineCard> chip = view->allDayStrip()->cards().first();
    QEvent language(QEvent::LanguageChange);
    QCoreApplication::sendEvent(grid, &language);
    QCoreApplication::sendEvent(view->allDayStrip(), &language);
    EXPECT_FALSE(first);
    EXPECT_FALSE(chip);
    ASSERT_FALSE(grid->cards().isEmpty());
    const QPointer<CalendarTimelineCard> again = grid->cards().first();

    // 15:00 starts "ask": the cards are made again with its running state.
    clock->advance(std::chrono::minutes(30));
    grid->setNow(clock->now());
    EXPECT_FALSE(again);
}

// Pages of a stack out of sight are resized with the one in sight: a view
// places its cards for the width it has when it is shown again, as a view
// laid out at that width would, and keeps them until then.
TEST_F(CalendarTimelineViewTest, AViewResizedOutOfSightPlacesItsCardsWhenShownAgain)
{
    auto *stack = new QStackedWidget;
    auto *multiDay = new MultiDayCalendar;
    auto *day = new CalendarDailyAgenda;
    stack->addWidget(multiDay);
    stack->addWidget(day);
    const QList<QDateTime> days = calendarWeekDays(local(11, 0), 1);
    m_root->resize(1000 + 18, 700);
    add(stack);
    multiDay->setContent(days, week());
    settle();
    CalendarTimelineGrid *grid = multiDay->grid();
    ASSERT_FALSE(grid->cards().isEmpty());
    grid->grab(); // its lines laid out
    const QPointer<CalendarTimelineCard> first = grid->cards().first();
    const QRectF placed = first->rect;
    ASSERT_FALSE(first->texts.isEmpty());

    stack->setCurrentWidget(day);
    day->setContent(local(11, 0), week());
    settle();
    const QRectF chip = day->allDayStrip()->cards().value(0) ? day->allDayStrip()->cards().first()->rect : QRectF();
    ASSERT_FALSE(chip.isEmpty());
    m_root->resize(900 + 18, 700);
    settle();
    EXPECT_EQ(first->rect, placed); // out of sight: left as it was
    EXPECT_FALSE(first->texts.isEmpty());

    stack->setCurrentWidget(multiDay);
    settle();
    EXPECT_TRUE(first); // moved, not made again
    CalendarTimelineGrid fresh;
    showFresh(fresh, days, grid->size());
    ASSERT_EQ(fresh.width(), grid->width());
    ASSERT_EQ(fresh.cards().size(), grid->cards().size());
    for (qsizetype i = 0; i < grid->cards().size(); ++i)
        EXPECT_EQ(grid->cards()[i]->rect, fresh.cards()[i]->rect) << i;
    ASSERT_FALSE(multiDay->allDayStrip()->cards().isEmpty());
    EXPECT_EQ(multiDay->allDayStrip()->cards().first()->rect.left(), grid->weekGeometry().columnStart(2));

    // The day's chips, sized to their width, follow it when shown again.
    m_root->resize(1000 + 18, 700);
    settle();
    stack->setCurrentWidget(day);
    settle();
    EXPECT_EQ(day->allDayStrip()->cards().first()->rect, chip);
}

// A line measured once to fit is not measured again: each title still
// ends where the font's own metrics elide it, at widths of the week
// narrower and wider than the last.
TEST_F(CalendarTimelineViewTest, ACardTitleIsElidedWhereTheFontsMetricsElideIt)
{
    const QString words = u"Quarterly planning review with the platform and design teams 季度规划评审会议"_s;
    QList<CalendarSchedule> schedules;
    for (int i = 0; i < 28; ++i) {
        const int day = 9 + i % 7;
        CalendarSchedule s = schedule(u"t%1"_s.arg(i), local(day, 8 + i / 7 * 2), local(day, 9 + i / 7 * 2));
        s.title = words.left(4 + i * 2);
        schedules.append(s);
    }
    auto *view = new MultiDayCalendar;
    view->setContent(calendarWeekDays(local(11, 0), 1), schedules);
    m_root->resize(1100, 1600);
    add(view);
    for (const int width : {1100, 940, 1020}) {
        SCOPED_TRACE(width);
        m_root->resize(width, 1600);
        settle();
        CalendarTimelineGrid *grid = view->grid();
        (void)grid->grab(); // lays the lines out
        int elided = 0;
        for (const CalendarTimelineCard *card : grid->cards()) {
            ASSERT_FALSE(card->texts.isEmpty());
            ASSERT_FALSE(card->style.statusText); // the title is the first line and has the card's width
            const CalendarTimelineCard::Text &title = card->texts.first();
            const qreal available = card->rect.width() - 2 * card->paddingH;
            const QString expected = QFontMetricsF(title.font).elidedText(card->title, Qt::ElideRight, available);
            EXPECT_EQ(title.text.text(), expected) << card->objectName().toStdString();
            elided += expected != card->title;
        }
        EXPECT_GT(elided, 0);
        EXPECT_LT(elided, grid->cards().size());
    }
}

TEST_F(CalendarTimelineViewTest, CardFontsLeaveOutFamiliesNotInstalledBeforeAnInstalledOne)
{
    const QString installed = QFontDatabase::families().value(0);
    ASSERT_FALSE(installed.isEmpty());
    const QString missing = u"Nolk No Such Family "_s;
    // The first family stays, installed or not, and so do those after the last installed one.
    EXPECT_EQ(
        NolkFontFallbacks::installedFirst({missing + u'1', missing + u'2', installed, missing + u'3', u"sans-serif"_s}),
        (QStringList {missing + u'1', installed, missing + u'3', u"sans-serif"_s}));
    EXPECT_EQ(NolkFontFallbacks::installedFirst({installed, missing + u'1'}),
              (QStringList {installed, missing + u'1'}));
    EXPECT_TRUE(NolkFontFallbacks::installedFirst({}).isEmpty());
    // A painted card's lines are in fonts of such lists.
    CalendarDailyAgenda *view = dayView(local(9, 0));
    (void)view->timeline()->grab();
    ASSERT_FALSE(view->timeline()->cards().isEmpty());
    const CalendarTimelineCard *card = view->timeline()->cards().first();
    ASSERT_FALSE(card->texts.isEmpty());
    const QStringList families = card->texts.first().font.families();
    EXPECT_GT(families.size(), 1);
    EXPECT_EQ(NolkFontFallbacks::installedFirst(families), families);
}

TEST_F(CalendarTimelineViewTest, ShotsInLightAndDark)
{
    const QString folder = qEnvironmentVariable("NOLK_CALENDAR_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "NOLK_CALENDAR_SHOTS not set";
    QDir().mkpath(folder);
    auto *day = new CalendarDailyAgenda;
    day->setContent(local(9, 0), week());
    auto *weekView = new MultiDayCalendar;
    weekView->setContent(calendarWeekDays(local(11, 0), 1), week());
    m_root->resize(1100, 900);
    add(day);
    add(weekView);
    for (const bool english : {false, true}) {
        if (english) {
            ASSERT_TRUE(::nolk::test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})).has_value());
            day->setContent(local(11, 0), week());
            weekView->setContent(calendarWeekDays(local(11, 0), 1), week());
        }
        for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
            NolkThemeScope::install(m_root.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
            settle();
            day->scrollView()->verticalScrollBar()->setValue(english ? 700 : 480);
            weekView->scrollView()->verticalScrollBar()->setValue(english ? 700 : 480);
            const QString name
                = (english ? u"en-"_s : u"zh-"_s) + (brightness == Brightness::Light ? u"light"_s : u"dark"_s);
            const QImage image = m_root->grab().toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.save(folder + u"/timeline-"_s + name + u".png"_s));
        }
    }
    EXPECT_TRUE(::nolk::test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})).has_value());
}

} // namespace
} // namespace nolk::test
