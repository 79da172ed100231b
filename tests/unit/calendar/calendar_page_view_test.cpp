#include "app/pages/calendar/calendar_page.h"
#include "app/pages/calendar/month/calendar_overview_chrome.h"
#include "app/pages/calendar/widgets/calendar_timeline_view.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_text.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/calendar/calendar_page_test_support.h"
#include "tests/unit/calendar/calendar_service_test_support.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Stands in for the pull refresh: it runs the page's own reload and reports success. The callback
// is taken by value, so the coroutine's frame keeps its captures alive until the reload has
// finished.
QCoro::Task<bool> noPullSync(std::function<QCoro::Task<>()> reload)
{
    QCoro::Task<> reloading = reload();
    co_await std::move(reloading);
    co_return true;
}

// What the composer stand-in was asked and answers.
struct ComposerRecord {
    QStringList editing;
    QList<QDate> created;
    // Stays in force until a case replaces it, so several openings can get the same answer; it
    // starts out as nothing.
    std::optional<CalendarActionResult> answer;
};

// Takes the record as a shared pointer by value, so a composer still running keeps it alive.
QCoro::Task<std::optional<CalendarActionResult>> fakeComposer(std::shared_ptr<ComposerRecord> record,
                                                              CalendarEventComposerOptions options)
{
    // Editing wins over a date: options carrying both are recorded as an edit, and options with
    // neither leave no trace.
    if (options.editingSchedule)
        record->editing.append(options.editingSchedule->scheduleId);
    else if (options.initialDate)
        record->created.append(*options.initialDate);
    co_return record->answer;
}

class CalendarPageViewTest : public CalendarServiceTest {
protected:
    void SetUp() override
    {
        // The base comes first because makePage dereferences the container and passes on the
        // service and the auth service that the base fixtures hold.
        CalendarServiceTest::SetUp();
        // Set before the page is built, so that the page's first look at today finds 2 June; the
        // cases rely on that day's schedule being chosen.
        clock = std::make_unique<ScopedFakeClock>(calendarLocal(2025, 6, 2, 8, 30));
        seam::CalendarPageNeighbourServices &neighbours = seam::CalendarPageNeighbourServices::replaceForTesting();
        // The hook captures a copy of the shared pointer rather than the fixture, so it does not
        // depend on the fixture's lifetime.
        neighbours.showEventComposer = [composer = composer](QWidget *, std::shared_ptr<CalendarRepository>,
                                                             CalendarEventComposerOptions options) {
            return fakeComposer(composer, std::move(options));
        };
        root = std::make_unique<QWidget>();
        NolkThemeScope::install(root.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        auto *column = new QVBoxLayout(root.get());
        column->setContentsMargins(0, 0, 0, 0);
        page = makePage();
        // Adding the page to the layout makes the root widget its parent and owner.
        column->addWidget(page);
        root->resize(1280, 800);
        root->show();
    }
    // Builds a page on the real service with the four sync steps swapped out. The page comes back
    // without a parent, so the caller must give it one or own it, as the hidden-views case does.
    CalendarPage *makePage() const
    {
        CalendarPageState::Operations operations = CalendarPageState::Operations::of(*container, service);
        operations.reconcile = noReconcile;
        operations.pushSystemCalendarIfEnabled = noSystemPush;
        operations.syncConnectedCalendarsAfterSave = noAccountSync;
        operations.syncForPullRefresh = noPullSync;
        return new CalendarPage({.container = container.get(),
                                 .authService = auth,
                                 .repository = service,
                                 .operations = std::move(operations)});
    }
    void TearDown() override
    {
        // The page goes first, while the container and the fake clock it uses still exist. Work it
        // left queued then runs under that clock, before the clock and the base fixture end.
        root.reset();
        settle();
        clock.reset();
        CalendarServiceTest::TearDown();
    }
    // Searches the page's descendants at any depth by object name; null when none of that name has
    // the type W.
    template<typename W = QWidget>
    W *find(const QString &key) const
    {
        return page->findChild<W *>(key);
    }
    CalendarPageState &state() const { return *page->state(); }
    // Polls because the drawer slides to its width over several frames; an immediate comparison
    // would catch it midway.
    bool drawerWidthIs(int width)
    {
        return waitUntil([&] { return page->entryDrawer()->width() == width; });
    }
    bool inspectorIs(const QString &key)
    {
        // The content can be absent, so it is tested before its name. Keys read schedule-, the
        // schedule's id, then a number that rises when the entry page starts over:
        // schedule-occurrence-7-0 becomes schedule-occurrence-7-1 after an edit.
        return waitUntil([&] { return page->inspectorContent() && page->inspectorContent()->objectName() == key; });
    }

    std::unique_ptr<ScopedFakeClock> clock;
    std::shared_ptr<ComposerRecord> composer = std::make_shared<ComposerRecord>();
    std::unique_ptr<QWidget> root;
    // Owned by the root widget, so it dangles once TearDown has reset that.
    CalendarPage *page = nullptr;
};

TEST_F(CalendarPageViewTest, TheDayDocksTheDrawerTheWeekFloatsTheInspectorAndEscClosesThem)
{
    // Today's next event is chosen and shown in the docked drawer.
    ASSERT_TRUE(inspectorIs(u"schedule-mon-1-0"_s));
    ASSERT_TRUE(drawerWidthIs(CalendarPage::kDrawerWidth + 8));
    auto *title = find<NolkText>(u"calendar-module-title"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), u"日历"_s);
    EXPECT_EQ(page->dayView()->timeline()->cards().size(), 1);

    // The selection is cleared within the key press, so it is checked at once; the drawer's width
    // follows later and is waited for.
    QTest::keyClick(page->dayView()->timeline(), Qt::Key_Escape);
    EXPECT_FALSE(state().selectedSchedule());
    ASSERT_TRUE(drawerWidthIs(0));

    // The week: the inspector floats over the pane while a schedule is selected.
    NolkSegment *week = page->toolbar()->viewSwitcher()->segment(1);
    ASSERT_NE(week, nullptr);
    week->setFocus(Qt::TabFocusReason);
    QTest::keyClick(week, Qt::Key_Space);
    EXPECT_EQ(state().rangeView(), CalendarRangeView::week);
    // The week's cards must be there before Return is pressed on the grid, since that key has to
    // find a schedule to select.
    ASSERT_TRUE(waitUntil([&] { return !page->weekView()->grid()->cards().isEmpty(); }));
    EXPECT_FALSE(page->floatingInspector()->isVisible());
    page->weekView()->grid()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->weekView()->grid(), Qt::Key_Return);
    ASSERT_TRUE(state().selectedSchedule());
    EXPECT_TRUE(page->floatingInspector()->isVisible());
    EXPECT_EQ(page->floatingInspector()->width(), CalendarPage::kDrawerWidth + 8);
    auto *pane = find(u"calendar-pane-stack"_s);
    ASSERT_NE(pane, nullptr);
    EXPECT_LE(page->floatingInspector()->geometry().right(), pane->width());
    EXPECT_EQ(page->entryDrawer()->width(), 0);

    // Back to the day: the selection stays and the drawer docks it.
    const QString selected = state().selectedSchedule()->scheduleId;
    state().changeRange(CalendarRangeView::day);
    EXPECT_FALSE(page->floatingInspector()->isVisible());
    ASSERT_TRUE(inspectorIs(u"schedule-"_s + selected + u"-0"_s));
    ASSERT_NE(page->inspectorContent(), nullptr);
    QTest::keyClick(page->inspectorContent(), Qt::Key_Escape);
    EXPECT_FALSE(state().selectedSchedule());
    ASSERT_TRUE(waitUntil([&] { return !page->dayView()->timeline()->cards().isEmpty(); }));
    state().openSchedule(page->dayView()->timeline()->cards().first()->schedule);
    ASSERT_TRUE(drawerWidthIs(CalendarPage::kDrawerWidth + 8));
}

// The week shown as the day's drawer closes places its cards once, for the
// width the drawer leaves it, not again on each of the drawer's frames.
TEST_F(CalendarPageViewTest, TheWeekShownAsTheDrawerClosesPlacesItsCardsOnceForTheWidthItComesTo)
{
    // Starts from a fully open drawer, so the switch to the week begins a real slide.
    ASSERT_TRUE(drawerWidthIs(CalendarPage::kDrawerWidth + 8));
    CalendarTimelineGrid *grid = page->weekView()->grid();
    state().changeRange(CalendarRangeView::week);
    ASSERT_TRUE(waitUntil([&] { return !grid->cards().isEmpty(); }));
    // Guards the case itself: with the drawer already closed, the checks below would hold without
    // proving anything.
    ASSERT_GT(page->entryDrawer()->width(), 0) << "the drawer is still sliding";
    // The grid is still narrowed by the drawer but already lays out for a larger width; that
    // number must equal its real width once the drawer has gone.
    const int held = grid->layoutWidth();
    EXPECT_GT(held, grid->width());
    QList<QRectF> placed;
    for (const CalendarTimelineCard *card : grid->cards())
        placed.append(card->rect);
    // A QPointer turns null when its object is destroyed, so it tells a kept card from a new one
    // at the same place.
    const QPointer<CalendarTimelineCard> first = grid->cards().first();
    ASSERT_TRUE(drawerWidthIs(0));
    settle();
    EXPECT_EQ(grid->width(), held);
    EXPECT_EQ(grid->layoutWidth(), grid->width());
    EXPECT_TRUE(first);
    ASSERT_EQ(grid->cards().size(), placed.size());
    for (qsizetype i = 0; i < placed.size(); ++i)
        EXPECT_EQ(grid->cards()[i]->rect, placed[i]) << i;
}

// Back to a view whose range is held: the one change shows it whole (never
// empty first), and the view keeps the cards it laid out before.
TEST_F(CalendarPageViewTest, AViewShownAgainWithItsHeldRangeAppearsInOneChangeWithTheCardsItHad)
{
    state().changeRange(CalendarRangeView::week);
    ASSERT_TRUE(waitUntil([&] { return !page->weekView()->grid()->cards().isEmpty(); }));
    const QPointer<CalendarTimelineCard> card = page->weekView()->grid()->cards().first();
    state().changeRange(CalendarRangeView::month);
    ASSERT_TRUE(waitUntil([&] { return state().agenda().has_value(); }));

    // Attached after the month has loaded, so that it counts the changes of the switch back and no
    // earlier ones.
    QSignalSpy changes(&state(), &CalendarPageState::changed);
    state().changeRange(CalendarRangeView::week);
    // Checked without waiting: the held range has to appear within the call to changeRange. The
    // card is checked again after settle, when queued work has had its turn.
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(state().agenda().has_value());
    EXPECT_TRUE(card);
    settle();
    EXPECT_TRUE(card);
}

// Once shown, the page prepares its hidden views in idle turns to the end;
// a key or a click anywhere, or a switch of view, stops it at once, and a
// stopped preparation calls nothing once its page is gone.
TEST_F(CalendarPageViewTest, HiddenViewsArePreparedInIdleTurnsUntilTheUserActs)
{
    EXPECT_TRUE(page->isPreparingHiddenViews());
    // The first page is left alone to finish, which also leaves it idle for the loop below.
    EXPECT_TRUE(waitUntil([&] { return !page->isPreparingHiddenViews(); }));

    enum class Act { key, click, viewSwitch };
    for (const Act act : {Act::key, Act::click, Act::viewSwitch}) {
        SCOPED_TRACE(int(act));
        // Each act needs a page of its own, because preparation has to be under way when the act
        // comes. It is a separate window outside the root, hence its own theme scope.
        CalendarPage *other = makePage();
        std::unique_ptr<QWidget> window(other);
        NolkThemeScope::install(other, NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        other->resize(1000, 700);
        other->show();
        ASSERT_TRUE(other->isPreparingHiddenViews());
        switch (act) {
        case Act::key: QTest::keyClick(other->toolbar(), Qt::Key_Tab); break;
        case Act::click: QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(2, 2)); break;
        case Act::viewSwitch: other->state()->changeRange(CalendarRangeView::month); break;
        }
        EXPECT_FALSE(other->isPreparingHiddenViews());
        // The page is destroyed right after it was stopped, and the key press then goes to the
        // other page, so anything still watching input would be called without its page.
        window.reset();
        // Before the stopped watch's deletion comes round: input reaches no page.
        QTest::keyClick(page->toolbar(), Qt::Key_Shift);
        settle();
    }
}

TEST_F(CalendarPageViewTest, CreatedSchedulesOpenByTheirRuleIdAndAnEditShowsTheFreshCopy)
{
    ASSERT_TRUE(inspectorIs(u"schedule-mon-1-0"_s));
    // The composer's save; the server names occurrences apart from their rule.
    store().schedules.append(fakeCalendarSchedule(u"occurrence-7"_s, u"New plan"_s, calendarLocal(2025, 6, 2, 16),
                                                  calendarLocal(2025, 6, 2, 17), {{u"scheduleRuleId"_s, u"rule-7"_s}}));
    // The spaces around the id are deliberate: the page must still match it to rule-7 and open
    // occurrence-7, whose own id differs from the rule's.
    composer->answer = CalendarActionResult {.ok = true, .createdId = u" rule-7 "_s};
    find<NolkButton>(u"calendar-create"_s)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(find<NolkButton>(u"calendar-create"_s), Qt::Key_Return);
    ASSERT_TRUE(inspectorIs(u"schedule-occurrence-7-0"_s));
    EXPECT_EQ(composer->created, QList<QDate> {QDate(2025, 6, 2)});

    // A created id that no rule carries opens nothing new.
    composer->answer = CalendarActionResult {.ok = true, .createdId = u"rule-none"_s};
    // Waits for the whole create to finish, since an unchanged selection gives nothing on screen
    // to wait for.
    ASSERT_TRUE(test::waitFor(page->openDefaultCreate()));
    EXPECT_EQ(state().selectedSchedule()->scheduleId, u"occurrence-7");

    // An edit re-reads the schedule and starts the entry page over.
    composer->answer = CalendarActionResult {.ok = true};
    NolkButton *edit = nullptr;
    // The button is looked up afresh on each poll, because the inspector's content may be replaced
    // meanwhile.
    ASSERT_TRUE(waitUntil([&] {
        edit = page->inspectorContent() ? page->inspectorContent()->findChild<NolkButton *>(u"calendar-entry-edit"_s)
                                        : nullptr;
        return edit && edit->isVisible();
    }));
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(inspectorIs(u"schedule-occurrence-7-1"_s));
    EXPECT_EQ(composer->editing, QStringList {u"occurrence-7"_s});

    // A read-only schedule is not edited.
    CalendarSchedule readOnly = *state().selectedSchedule();
    // Changes a copy; the store's schedule stays editable, and the page learns of the flag through
    // openSchedule.
    readOnly.isReadOnly = true;
    state().openSchedule(readOnly);
    ASSERT_TRUE(test::waitFor(page->editSelectedSchedule()));
    // Still the one edit from before, so the composer was not opened for the read-only schedule.
    EXPECT_EQ(composer->editing.size(), 1);
}

} // namespace
} // namespace nolk::test
