/*
 * Drives the meeting recording views as live widgets: the two-column grid, the blocking panel, the
 * recording dialogs, the top bar and the speaker bar. The tests share a fixture that loads English
 * strings and puts widgets or dialog routes into one window, then sends real clicks and keys and
 * reads back geometry, labels, button states and callback counters. Dialogs are coroutines:
 * start() runs one and hands back a holder that stays empty until the dialog finishes, so a test
 * opens, settles, acts and then waits for the holder to fill. Layout changes likewise need a
 * settle() before geometry is read.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_blocking_panel.h"
#include "app/pages/meeting/record/meeting_record_desktop_layout.h"
#include "app/pages/meeting/record/meeting_record_desktop_top_bar.h"
#include "app/pages/meeting/record/meeting_record_dialogs.h"
#include "app/pages/meeting/record/meeting_speaker_confirmation_bar.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_single_select_list.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "runtime/async/signal_latch.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Kind = MeetingRecordBlockingKind;

// Adds the locale switch and two dialog helpers to the overlay fixture. The window, its column and
// the routes come from the base class, so both overrides must call it.
class MeetingRecordViewsTest : public OverlayViewTest {
protected:
    // The base is set up first, then English is loaded. Some tests compare literal English text,
    // such as the six hour message, so the locale has to be fixed. A failed load is fatal here,
    // and gtest then skips the test body.
    void SetUp() override
    {
        OverlayViewTest::SetUp();
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    }
    // S::current() is shared by the whole process, so the Chinese locale is put back once the base
    // has been torn down. The result of the load is dropped and cannot fail the test.
    void TearDown() override
    {
        OverlayViewTest::TearDown();
        (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
    }
    void pressEscape()
    {
        // The ASSERT below returns from this helper alone. A test that calls it without an open
        // route is marked as failed but still runs its next statements.
        NolkDialogRoute *route = openRoute();
        ASSERT_TRUE(route);
        QTest::keyClick(route, Qt::Key_Escape);
        settle();
    }
    // The confirmation above the dialog: its confirm button is the last primary or danger button.
    NolkButton *confirmationButton(bool confirm) const
    {
        // Callers first wait until two routes are open. With one route, this would find the stop
        // dialog's own panel and press the wrong button. A missing route or panel gives null.
        NolkDialogRoute *route = openRoute();
        if (!route)
            return nullptr;
        auto *panel = route->findChild<NolkDesktopDialogPanel *>();
        return panel ? (confirm ? panel->primaryButton() : panel->secondaryButton()) : nullptr;
    }
};

// Checks the width arithmetic without building a widget. At 1280 the start margin takes 24 and the
// end padding 4, which leaves 1252, and 20 of that is the outset for the scroll bar, so a lone
// transcript gets 1232. With a side column, 364 for the column and 25 for the divider and gutter
// come off as well, which gives 843.
TEST_F(MeetingRecordViewsTest, GridWidthsFollowTheWindowAndTheSideColumn)
{
    const NolkFoundation foundation = NolkFoundation::fallback();
    struct Case {
        const char *name;
        qreal window;
        bool side;
        bool interpret;
        qreal main;
        qreal endPadding;
        qreal mainOutsetEnd;
        qreal sideOutsetEnd;
    };
    // The docked word panel borrows nothing, so its end padding stays at 24 and both end outsets
    // are 0, yet the transcript is still 843 wide: the borrowed strip is never paid for by a
    // column. At a window width of 300 the subtraction would go below zero (252 - 389), so the
    // floor of 100 applies.
    const Case cases[] = {
        {"alone at 1280", 1280, false, false, 1232, 4, 20, 0},
        {"interpretation at 1280", 1280, true, true, 843, 4, 0, 20},
        {"docked word panel at 1280", 1280, true, false, 843, 24, 0, 0},
        {"interpretation at 960", 960, true, true, 523, 4, 0, 20},
        {"narrower than the floor", 300, true, true, 100, 4, 0, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The borrow is the part of the window's end margin lent to the last column. It is taken
        // off the padding and thereby added to the width passed to resolve(), so the two must be
        // computed from the same flags.
        const qreal borrow = MeetingDesktopGridLayout::shellRightMarginBorrow(foundation, c.side, c.interpret);
        const qreal endPadding = foundation.spaceSectionDefault - borrow;
        const MeetingDesktopGridLayout layout = MeetingDesktopGridLayout::resolve(
            foundation, c.side, c.interpret, c.window - foundation.spaceSectionDefault - endPadding);
        EXPECT_DOUBLE_EQ(layout.transcriptWidth, c.main);
        EXPECT_DOUBLE_EQ(endPadding, c.endPadding);
        EXPECT_DOUBLE_EQ(layout.mainOutsetStart, 16);
        EXPECT_DOUBLE_EQ(layout.mainOutsetEnd, c.mainOutsetEnd);
        EXPECT_DOUBLE_EQ(layout.sideOutsetEnd, c.sideOutsetEnd);
    }
    EXPECT_DOUBLE_EQ(MeetingLayoutScope(foundation).interpretWidth(), 364);
    // The edge case of a span without columns: it must come out as exactly 0.
    EXPECT_DOUBLE_EQ(MeetingLayoutScope(foundation).getWidthForSpan(0), 0);
}

// Probes the real grid with childAt(), which answers which child would get the pointer at a pixel.
// A null answer means that no child covers the spot and the grid itself would get the event.
TEST_F(MeetingRecordViewsTest, TheLastColumnTakesThePointerInTheMarginAndTheGutterTakesNone)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        auto *grid = new MeetingRecordDesktopGrid;
        grid->setLayoutDirection(direction);
        auto *main = new QWidget;
        grid->setMainView(main);
        add(grid);
        grid->resize(1280, 600);
        settle();
        const bool rtl = direction == Qt::RightToLeft;
        // Test points are written for left to right and mirrored otherwise. Pixels run from 0 to
        // 1279, hence the extra 1: x = 8 becomes 1271, and x = 1275 becomes 4.
        const auto at = [&](int x) { return QPoint(rtl ? 1280 - 1 - x : x, 300); };
        // Alone: the main column reaches insetCard before its slot and the borrowed strip after it.
        EXPECT_EQ(grid->mainSlotRect().width(), 1232);
        // The slot starts at 24 and the start outset is 16, so x = 8 is the first pixel that
        // belongs to the main view.
        EXPECT_EQ(grid->childAt(at(24 - 16)), main) << "the start outset";
        // The slot ends at 24 + 1232 = 1256 and the borrowed 20 pixels reach up to 1276, which
        // makes 1275 the last pixel of the strip. The probe at 1278 falls into the 4 pixels that
        // remain as margin.
        EXPECT_EQ(grid->childAt(at(1280 - 5)), main) << "the scroll bar strip in the window's margin";
        EXPECT_EQ(grid->childAt(at(1280 - 2)), nullptr) << "the visible margin beyond the borrow";

        auto *side = new QWidget;
        // The second argument is true for the interpretation case, where the side column, now the
        // last one, gets the borrowed strip in place of the main column.
        grid->setSideView(side, true);
        settle();
        EXPECT_EQ(grid->mainSlotRect().width(), 843);
        EXPECT_EQ(grid->sideSlotRect().width(), 364);
        // The main slot ends at 867, the divider takes one pixel and the gutter covers 868 to 891.
        // This point, 880, is in its middle, clear of both columns. The side slot then starts at
        // 892, and the next probe lands 10 pixels inside it.
        const int gutter = 24 + 843 + 1 + 12;
        EXPECT_EQ(grid->childAt(at(gutter)), nullptr) << "the gutter reaches neither column";
        EXPECT_EQ(grid->childAt(at(24 + 843 + 1 + 24 + 10)), side);
        EXPECT_EQ(grid->childAt(at(1280 - 5)), side) << "the side column's scroll bar strip";
        if (rtl) {
            // The view is wider than its slot by the outset. In right to left the start side is
            // the right one, so the view's right edge must pass the slot's.
            EXPECT_GT(main->geometry().right(), grid->mainSlotRect().right()) << "the start outset lies to the right";
        }
        // The grid leaves the shared column before it is deleted, so the next direction is laid
        // out alone in the window.
        m_column->removeWidget(grid);
        delete grid;
    }
}

// Goes through the blocking kinds with one panel at a time. Handoff is the odd one: it has neither
// eyebrow nor detail, and its primary button carries the close key. The panel must leave out a
// secondary button altogether when the kind has none.
TEST_F(MeetingRecordViewsTest, EachBlockingKindSaysWhatBlocksAndOffersItsButtons)
{
    struct Case {
        Kind kind;
        QString title;
        QString primary;
        QString secondary; // empty: none
        bool handoffForm;
    };
    const S t = S::current();
    const Case cases[] = {
        {Kind::finalizing, t.meetingFinalizingTitle(), t.meetingFinalizingPrimary(), QString(), false},
        {Kind::handoff, t.meetingHandoffTitle(), t.meetingHandoffClose(), QString(), true},
        {Kind::finalizeFailed, t.meetingFinalizeFailedTitle(), t.meetingRetry(), t.meetingFinalizeFailedLater(), false},
        {Kind::audioStartFailed, t.meetingAudioStartFailedTitle(), t.meetingRetry(), t.meetingCancel(), false},
        {Kind::permissionDenied, t.meetingPermissionDeniedTitle(), t.meetingPermissionOpenSettings(),
         t.meetingPermissionSkip(), false},
        {Kind::localStartBlocked, t.meetingLocalStartBlockedTitle(), t.meetingRetry(), t.meetingCancel(), false},
        {Kind::localSavePaused, t.meetingLocalSavePausedTitle(), t.meetingRetry(), t.meetingLocalSavePausedSecondary(),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        int primaries = 0;
        int secondaries = 0;
        // Only finalizing is built as loading and disabled, so the same click below proves both
        // outcomes: the callback runs once for the other kinds and not at all for this one. The
        // counters are fresh on each pass.
        auto *panel = add(new MeetingRecordBlockingPanel({
            .kind = c.kind,
            .onPrimary = [&] { ++primaries; },
            .onSecondary = [&] { ++secondaries; },
            .primaryLoading = c.kind == Kind::finalizing,
            .primaryEnabled = c.kind != Kind::finalizing,
            .message = std::nullopt,
        }));
        EXPECT_EQ(panel->findChild<NolkText *>(MeetingRecordBlockingPanel::kTitleKey.toString())->text(), c.title);
        ASSERT_TRUE(panel->primaryButton());
        EXPECT_EQ(panel->primaryButton()->objectName(),
                  c.handoffForm ? MeetingRecordBlockingPanel::kHandoffCloseKey
                                : MeetingRecordBlockingPanel::kPrimaryKey);
        EXPECT_EQ(panel->secondaryButton() != nullptr, !c.secondary.isEmpty());
        EXPECT_EQ(panel->findChild<NolkText *>(MeetingRecordBlockingPanel::kEyebrowKey.toString()) != nullptr,
                  !c.handoffForm);
        EXPECT_EQ(panel->findChild<NolkText *>(MeetingRecordBlockingPanel::kDetailKey.toString()) != nullptr,
                  !c.handoffForm);
        clickOn(panel->primaryButton());
        settle();
        if (c.kind == Kind::finalizing) {
            EXPECT_TRUE(panel->primaryButton()->loading());
            EXPECT_TRUE(panel->primaryButton()->isBlocked());
            EXPECT_EQ(primaries, 0) << "saving cannot be pressed";
        } else {
            EXPECT_EQ(primaries, 1);
        }
        // Finalizing and handoff have no secondary button, so the second callback can be tried
        // just for the rest.
        if (panel->secondaryButton()) {
            clickOn(panel->secondaryButton());
            EXPECT_EQ(secondaries, 1);
        }
        m_column->removeWidget(panel);
        delete panel;
    }
}

// Lays out the same panel twice, first at the fixture's width, where both buttons fit in a row,
// then at 250 pixels, where they must stack.
TEST_F(MeetingRecordViewsTest, TheBlockingTitleIsTheHeroHeadingAndTheButtonsWrapCentredWhenNarrow)
{
    auto *panel = add(new MeetingRecordBlockingPanel({
        .kind = Kind::localSavePaused,
        .onPrimary = [] {},
        .onSecondary = [] {},
        .primaryLoading = false,
        .primaryEnabled = true,
        .message = std::nullopt,
    }));
    settle();
    auto *title = panel->findChild<NolkText *>(MeetingRecordBlockingPanel::kTitleKey.toString());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->resolvedStyle().fontSize, std::optional<qreal>(22));
    // The size is checked against the theme as well as against 22, so a theme change and a title
    // that stops using the hero style fail in different ways.
    EXPECT_EQ(title->resolvedStyle().fontSize, nolkType(panel).headingHero.fontSize);

    QWidget *row = panel->findChild<QWidget *>(MeetingRecordBlockingPanel::kButtonsKey.toString());
    NolkButton *primary = panel->primaryButton();
    NolkButton *secondary = panel->secondaryButton();
    ASSERT_TRUE(row && primary && secondary);
    // Button geometry is relative to its parent, so this holds only while the buttons are direct
    // children of the row. One pixel of slack covers integer rounding: a 100 wide button in a 251
    // wide row starts at 75 and has its centre at 124, while the row's centre is 125.
    const auto centredIn = [&](QRect part) { return std::abs(part.center().x() - row->rect().center().x()) <= 1; };
    EXPECT_EQ(primary->y(), secondary->y()) << "side by side while they fit";
    // On a shared line neither button is centred by itself, so the rectangle around both is
    // measured. Once they wrap, each is checked alone.
    EXPECT_TRUE(centredIn(primary->geometry().united(secondary->geometry())));

    window()->resize(250, 800);
    settle();
    EXPECT_GT(secondary->y(), primary->geometry().bottom()) << "the second button goes onto a run of its own";
    EXPECT_TRUE(centredIn(primary->geometry()));
    EXPECT_TRUE(centredIn(secondary->geometry()));
}

// An explicit message overrides the text that the panel would pick for its kind. The other panels
// in these tests pass nullopt and so keep the kind's text. Nothing is pressed, so the callbacks
// may stay empty.
TEST_F(MeetingRecordViewsTest, AGivenMessageTakesTheKindsMessagesPlace)
{
    auto *panel = add(new MeetingRecordBlockingPanel({
        .kind = Kind::handoff,
        .onPrimary = {},
        .onSecondary = {},
        .primaryLoading = false,
        .primaryEnabled = true,
        .message = S::current().meetingHandoffSleepReason(),
    }));
    EXPECT_EQ(panel->findChild<NolkText *>(MeetingRecordBlockingPanel::kMessageKey.toString())->text(),
              S::current().meetingHandoffSleepReason());
}

// Each case opens a new dialog, first tries the two ways that must not close it, then leaves by
// one button. The discard callback has to be passed but does not run on these paths.
TEST_F(MeetingRecordViewsTest, TheStopDialogClosesOnlyByItsButtonsAndItsCloseButtonCancels)
{
    struct Case {
        const char *name;
        QStringView key; // empty: the title's close button
        MeetingRecordStopDialogResult expected;
    };
    const Case cases[] = {
        {"end and save", MeetingRecordStopDialog::kEndKey, MeetingRecordStopDialogResult::endAndTranscribe},
        {"cancel", MeetingRecordStopDialog::kCancelKey, MeetingRecordStopDialogResult::cancelled},
        {"close button", {}, MeetingRecordStopDialogResult::cancelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = start(MeetingRecordStopDialog::show(window(), []() -> QCoro::Task<bool> { co_return true; }));
        settle();
        ASSERT_TRUE(part<NolkDesktopDialogPanel>(MeetingRecordStopDialog::kPanelKey));
        pressEscape();
        // A point near the window's corner lies outside the panel, so the click hits the area
        // around the dialog.
        clickAt(QPoint(3, 3));
        settle();
        EXPECT_FALSE(result->has_value()) << "neither Escape nor a click outside closes it";
        if (c.key.isEmpty()) {
            NolkIconButton *close = part<NolkDesktopDialogPanel>(MeetingRecordStopDialog::kPanelKey)->closeButton();
            ASSERT_TRUE(close);
            EXPECT_TRUE(close->isVisible());
            EXPECT_TRUE(close->isInteractive());
            // The close button is announced as cancel because that is what it returns, the same
            // result as the cancel button's.
            EXPECT_EQ(close->semanticLabel(), S::current().meetingCancel());
            clickOn(close);
        } else
            clickOn(part<NolkButton>(c.key));
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_EQ(**result, c.expected);
    }
}

// Walks one dialog through three rounds: declined, confirmed but failing, confirmed and
// succeeding. The callback runs only in the last two, so the counter ends at 2.
TEST_F(MeetingRecordViewsTest, ADiscardAsksAgainAndAFailedDiscardLeavesTheDialogUsable)
{
    int discards = 0;
    bool succeed = false;
    // The callback reads succeed by reference each time it runs. Setting the flag later is enough
    // to make the second confirmed discard work on the same open dialog.
    auto result = start(MeetingRecordStopDialog::show(window(), [&]() -> QCoro::Task<bool> {
        ++discards;
        co_return succeed;
    }));
    settle();
    // Declining the confirmation changes nothing.
    clickOn(part<NolkButton>(MeetingRecordStopDialog::kDiscardKey));
    // The confirmation is a second route on top of the stop dialog. Its buttons can be looked up
    // only after it has opened, and a count back at 1 shows that it has gone while the stop dialog
    // is still there.
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().size() == 2; }));
    EXPECT_EQ(openRoute()->findChild<NolkText *>() != nullptr, true);
    clickOn(confirmationButton(false));
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().size() == 1; }));
    EXPECT_EQ(discards, 0);

    // A confirmed discard that fails: the dialog stays and works again.
    clickOn(part<NolkButton>(MeetingRecordStopDialog::kDiscardKey));
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().size() == 2; }));
    clickOn(confirmationButton(true));
    // Both conditions are needed: the counter rises as soon as the callback starts, while the
    // confirmation may still be on its way out.
    ASSERT_TRUE(waitUntil([&] { return discards == 1 && NolkDialogRoute::openRoutes().size() == 1; }));
    settle();
    // A failed discard must undo everything that the running one locked: the holder is still
    // empty, the spinner is off, ending is possible and the close button is back.
    EXPECT_FALSE(result->has_value());
    EXPECT_FALSE(part<NolkButton>(MeetingRecordStopDialog::kDiscardKey)->loading());
    EXPECT_FALSE(part<NolkButton>(MeetingRecordStopDialog::kEndKey)->isBlocked());
    EXPECT_TRUE(part<NolkDesktopDialogPanel>(MeetingRecordStopDialog::kPanelKey)->closeButton()->isVisible());

    succeed = true;
    clickOn(part<NolkButton>(MeetingRecordStopDialog::kDiscardKey));
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().size() == 2; }));
    clickOn(confirmationButton(true));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, MeetingRecordStopDialogResult::discard);
    EXPECT_EQ(discards, 2);
}

// Holds the discard in the middle of its run, so that the locked state can be examined for as long
// as needed instead of racing against a callback that returns at once.
TEST_F(MeetingRecordViewsTest, WhileADiscardRunsNoButtonWorksAndTheCloseButtonIsGone)
{
    // The discard runs until the gate fires.
    SignalLatch gate;
    auto result = start(MeetingRecordStopDialog::show(window(), [&gate]() -> QCoro::Task<bool> {
        // The latch is read before waiting on its signal. A signal sent before the await would not
        // be seen again, and the coroutine would then hang.
        if (!gate.isFired())
            co_await qCoro(&gate, &SignalLatch::fired);
        co_return true;
    }));
    settle();
    clickOn(part<NolkButton>(MeetingRecordStopDialog::kDiscardKey));
    ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().size() == 2; }));
    clickOn(confirmationButton(true));
    // The spinner shows that the callback has been entered and is held at the gate. The checks
    // below are valid only from here until the gate fires.
    ASSERT_TRUE(waitUntil([&] { return part<NolkButton>(MeetingRecordStopDialog::kDiscardKey)->loading(); }));
    EXPECT_TRUE(part<NolkButton>(MeetingRecordStopDialog::kEndKey)->isBlocked());
    EXPECT_TRUE(part<NolkButton>(MeetingRecordStopDialog::kCancelKey)->isBlocked());
    // The button is hidden, not removed: the panel still returns it, unlike the limit dialog,
    // where closeButton() is null.
    EXPECT_FALSE(part<NolkDesktopDialogPanel>(MeetingRecordStopDialog::kPanelKey)->closeButton()->isVisible());
    gate.fire();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, MeetingRecordStopDialogResult::discard);
}

// With the limit reached, the user has to pick one of two outcomes. The test proves that there is
// no cancel by counting the buttons, and that neither a close button nor Escape offers a way out.
TEST_F(MeetingRecordViewsTest, TheLimitDialogNamesSixHoursAndOffersNoWayToGoOn)
{
    EXPECT_EQ(MeetingRecordMaxDurationDialog::messageText(),
              u"You've reached the maximum recording length of 6 h. Choose what to do with this recording."_s);
    auto result = start(MeetingRecordMaxDurationDialog::show(window(), []() -> QCoro::Task<bool> { co_return true; }));
    settle();
    auto *panel = part<NolkDesktopDialogPanel>(MeetingRecordMaxDurationDialog::kPanelKey);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->closeButton());
    EXPECT_EQ(panel->findChildren<NolkButton *>().size(), 2);
    pressEscape();
    EXPECT_FALSE(result->has_value());
    clickOn(part<NolkButton>(MeetingRecordMaxDurationDialog::kEndKey));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, MeetingRecordMaxDurationDialogResult::endAndTranscribe);

    // The holder has two layers here: the outer one says that the dialog has finished, the inner
    // one whether something was chosen. Dismissing it from code fills the outer layer and leaves
    // the inner one empty. The discard callback is empty since it is not reached.
    auto dismissed = start(MeetingRecordMaxDurationDialog::show(window(), {}));
    settle();
    dismissAllNolkDialogs();
    ASSERT_TRUE(waitUntil([&] { return dismissed->has_value(); }));
    EXPECT_FALSE(dismissed->value()) << "closed from outside: no result";
}

// Opens the dialog twice through the window views: first with a text from the server, which must
// appear unchanged, then with blanks only, which must be replaced by the general service error.
TEST_F(MeetingRecordViewsTest, TheResumeBehindServerDialogShowsTheServersTextAndClosesOnlyByConfirm)
{
    MeetingRecordWindowViews views(window());
    // The views come in as a parameter, not as a capture. The lambda object dies at the end of
    // this statement while its coroutine is still suspended, so a capture would dangle. The
    // reference parameter is kept in the coroutine's frame and points to a local that outlives the
    // wait.
    auto done = start([](MeetingRecordWindowViews &v) -> QCoro::Task<bool> {
        co_await v.showResumeBehindServerDialog(u"Client is behind: 1200 ms"_s);
        co_return true;
    }(views));
    settle();
    auto *panel = part<NolkDesktopDialogPanel>(MeetingResumeBehindServerDialog::kPanelKey);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->closeButton());
    bool shown = false;
    for (NolkText *text : panel->findChildren<NolkText *>())
        shown = shown || text->text() == u"Client is behind: 1200 ms"_s;
    EXPECT_TRUE(shown);
    pressEscape();
    clickAt(QPoint(3, 3));
    settle();
    EXPECT_FALSE(done->has_value());
    clickOn(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));

    auto fallback = start([](MeetingRecordWindowViews &v) -> QCoro::Task<bool> {
        co_await v.showResumeBehindServerDialog(u"  "_s);
        co_return true;
    }(views));
    settle();
    panel = part<NolkDesktopDialogPanel>(MeetingResumeBehindServerDialog::kPanelKey);
    ASSERT_TRUE(panel);
    bool service = false;
    for (NolkText *text : panel->findChildren<NolkText *>())
        service = service || text->text() == S::current().meetingRecordServiceError();
    EXPECT_TRUE(service);
    clickOn(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return fallback->has_value(); }));
}

// Rows follow the order of the given devices, so row 0 is the built-in one and row 1 the device
// with the blank label. Choosing a row closes the dialog at once, with no separate confirm step.
TEST_F(MeetingRecordViewsTest, TheMicrophoneDialogListsTheDevicesAndReturnsTheChosenOne)
{
    const InputDevice builtIn {u"builtin"_s, u"Built-in"_s};
    const InputDevice blank {u"usb-2"_s, u"  "_s};
    auto chosen = start(MeetingMicInputDeviceDialog::show(window(), {builtIn, blank}, blank, std::nullopt));
    settle();
    auto *list = part<NolkSingleSelectListBase>(MeetingMicInputDeviceDialog::kListKey);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->row(1)->semanticLabel(), S::current().meetingMicInputLabeled(u"usb-2"_s))
        << "a blank label shows the id in the dialog";
    EXPECT_EQ(list->row(1)->semantics().selected, std::optional<bool>(true)) << "the current device is marked";
    clickOn(list->row(0));
    ASSERT_TRUE(waitUntil([&] { return chosen->has_value(); }));
    EXPECT_EQ(**chosen, builtIn);

    // Without devices the list is not built at all and a text takes its place. Unlike the stop
    // dialog, this one can be left with Escape, which finishes it with an empty choice.
    auto none = start(MeetingMicInputDeviceDialog::show(window(), {}, std::nullopt, std::nullopt));
    settle();
    EXPECT_TRUE(part<NolkText>(MeetingMicInputDeviceDialog::kEmptyKey));
    EXPECT_FALSE(part<NolkSingleSelectListBase>(MeetingMicInputDeviceDialog::kListKey));
    pressEscape();
    ASSERT_TRUE(waitUntil([&] { return none->has_value(); }));
    EXPECT_FALSE(none->value()) << "Escape closes it without a choice";
}

// Opens five dialogs at two window sizes and checks that what they draw lies within the route's
// content rectangle, which catches panels or buttons that overflow when space is tight.
TEST_F(MeetingRecordViewsTest, EveryDialogDrawsItsPanelAndCloseButtonInsideItAtBothWindowWidths)
{
    using Open = std::function<std::shared_ptr<std::optional<bool>>(MeetingRecordWindowViews &)>;
    // The dialogs return different types. This wrapper awaits any of them and yields true, so a
    // single Open signature fits the whole table. The task is taken by value and thus lives in the
    // wrapper's frame while it is awaited.
    const auto done = [](auto task) -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    };
    struct Case {
        const char *name;
        bool hasClose;
        Open open;
    };
    const Case cases[] = {
        {"stop", true, [&](MeetingRecordWindowViews &v) { return start(done(v.showStopDialog({}))); }},
        {"limit", false, [&](MeetingRecordWindowViews &v) { return start(done(v.showMaxDurationDialog({}))); }},
        {"resume behind server", false,
         [&](MeetingRecordWindowViews &v) { return start(done(v.showResumeBehindServerDialog(u"behind"_s))); }},
        {"microphone", true,
         [&](MeetingRecordWindowViews &v) {
             return start(done(v.showMicInputDeviceDialog({{u"builtin"_s, u"Built-in"_s}}, std::nullopt, {})));
         }},
        {"translation language", true,
         [&](MeetingRecordWindowViews &v) { return start(done(v.showTranslationLanguageDialog(u"en-US"_s))); }},
    };
    MeetingRecordWindowViews views(window());
    for (const QSize size : {QSize(1280, 800), QSize(960, 720)}) {
        window()->resize(size);
        settle();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()));
            auto closed = c.open(views);
            settle();
            NolkDialogRoute *route = openRoute();
            ASSERT_TRUE(route);
            const QRect dialog = route->contentGeometry();
            auto *panel = route->findChild<NolkDesktopDialogPanel *>();
            ASSERT_TRUE(panel);
            // contentGeometry() is in the route's coordinates, so nested widgets are mapped there
            // before they are compared. Their own geometry() is relative to their parent.
            const auto inRoute = [&](QWidget *w) { return QRect(w->mapTo(route, QPoint()), w->size()); };
            EXPECT_TRUE(dialog.contains(inRoute(panel))) << "panel " << panel->width() << " in " << dialog.width();
            ASSERT_EQ(panel->closeButton() != nullptr, c.hasClose);
            int closesShown = 0;
            // Looks through the whole route by object name instead of asking the panel, so a
            // leftover header from an earlier build of the panel would be counted too.
            for (QWidget *close : route->findChildren<QWidget *>(u"nolk-dialog-close"_s))
                closesShown += close->isVisibleTo(route) ? 1 : 0;
            EXPECT_EQ(closesShown, c.hasClose ? 1 : 0) << "a rebuilt panel shows one header";
            if (c.hasClose) {
                EXPECT_TRUE(panel->closeButton()->isVisible());
                EXPECT_TRUE(dialog.contains(inRoute(panel->closeButton())));
            }
            for (NolkButton *button : panel->findChildren<NolkButton *>()) {
                // A button scrolled out of view or clipped by a parent has an empty visible region
                // and may lie outside the rectangle, so it is not measured.
                if (button->isVisible() && !button->visibleRegion().isEmpty()) {
                    EXPECT_TRUE(dialog.contains(inRoute(button))) << button->objectName().toStdString();
                }
            }
            // The dialog has to finish before the next one opens. Otherwise openRoute() could
            // return the old route and its panel would be measured again.
            dismissAllNolkDialogs();
            ASSERT_TRUE(waitUntil([&] { return closed->has_value(); }));
        }
    }
}

// Takes one bar through a series of states by changing the same model and setting it again.
// Earlier fields carry over: the bar is still paused when it becomes busy.
TEST_F(MeetingRecordViewsTest, TheTopBarFollowsThePhaseAndTheBusyAndSwitchingFlags)
{
    auto *bar = add(new MeetingRecordDesktopTopBar);
    int pauses = 0;
    int stops = 0;
    int mics = 0;
    MeetingRecordTopBarModel model;
    model.elapsedText = u"00:00:00"_s;
    model.scheduleTitle = u"   "_s;
    model.onPauseOrResume = [&] { ++pauses; };
    model.onStop = [&] { ++stops; };
    model.onSelectMic = [&] { ++mics; };
    model.inputDevices = {{u"a"_s, u"Desk mic"_s}};
    // The current device is deliberately absent from the device list, as after unplugging. Its
    // label must then come from the device itself.
    model.currentDevice = InputDevice {u"gone"_s, u"Old headset"_s};
    bar->setModel(model);
    settle();
    const S t = S::current();
    // Neither recording nor paused, the bar is in its start state. A title of spaces counts as no
    // schedule, so the general title is used and the linked badge stays hidden.
    EXPECT_EQ(bar->titleText()->text(), t.meetingRecordingTitle()) << "a blank schedule title";
    EXPECT_FALSE(bar->findChild<QWidget *>(MeetingRecordDesktopTopBar::kLinkedBadgeKey.toString())->isVisible());
    EXPECT_EQ(bar->mainButton()->semanticLabel(), t.meetingRecordStartAction());
    EXPECT_FALSE(bar->findChild<QWidget *>(MeetingRecordDesktopTopBar::kSystemAudioChipKey.toString())->isVisible());
    EXPECT_EQ(meetingMicInputSelectLabel(model.inputDevices, model.currentDevice),
              t.meetingMicInputLabeled(u"Old headset"_s))
        << "a device missing from the list keeps its own name";
    EXPECT_LE(bar->micSelect()->sizeHint().width(), MeetingRecordDesktopTopBar::kMicSelectMaxWidth);

    model.isPaused = true;
    model.scheduleTitle = u" Weekly sync "_s;
    model.showSystemAudioIndicator = true;
    model.systemAudioAvailable = false;
    bar->setModel(model);
    settle();
    // The title is trimmed before it is shown. Having a real title is also what makes the badge
    // appear.
    EXPECT_EQ(bar->titleText()->text(), u"Weekly sync"_s);
    EXPECT_TRUE(bar->findChild<QWidget *>(MeetingRecordDesktopTopBar::kLinkedBadgeKey.toString())->isVisible());
    EXPECT_EQ(bar->mainButton()->semanticLabel(), t.meetingResume());
    EXPECT_EQ(bar->findChild<NolkText *>(u"meeting-record-system-audio-label"_s)->text(),
              t.meetingSystemAudioUnavailableLabel());
    clickOn(bar->mainButton());
    clickOn(bar->stopButton());
    clickOn(bar->micSelect());
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(mics, 1);

    model.busy = true;
    bar->setModel(model);
    settle();
    EXPECT_TRUE(bar->mainButton()->isBlocked());
    EXPECT_TRUE(bar->stopButton()->isBlocked());
    EXPECT_FALSE(bar->micSelect()->isVisible()) << "hidden while busy";
    // Busy is still set here. A running switch takes precedence over it, so the select comes back
    // with its spinner, cannot be pressed, and carries the picker's title instead of a device
    // name.
    model.micSwitching = true;
    bar->setModel(model);
    settle();
    EXPECT_TRUE(bar->micSelect()->isVisible()) << "a running switch shows its spinner";
    EXPECT_FALSE(bar->micSelect()->isInteractive());
    EXPECT_TRUE(bar->micSelect()->semantics().busy);
    EXPECT_EQ(bar->micSelect()->semantics().label, t.meetingMicInputPickerTitle());

    // A microphone that did not open is not named.
    model.busy = false;
    model.micSwitching = false;
    model.microphoneAvailable = false;
    bar->setModel(model);
    // Read directly after setModel() without settling, so the label, the warning and the
    // interactive state must be updated within that call.
    EXPECT_EQ(bar->micSelectLabel(), t.meetingMicUnavailableBanner());
    EXPECT_TRUE(bar->micSelectWarns());
    EXPECT_TRUE(bar->micSelect()->isInteractive()) << "another microphone can still be chosen";
}

// Uses a long device name so that the badge and the microphone select fit on one line at full
// width but not at 420 pixels.
TEST_F(MeetingRecordViewsTest, TheTopBarsMetaRowWrapsWhenTheWindowIsNarrow)
{
    auto *bar = add(new MeetingRecordDesktopTopBar);
    MeetingRecordTopBarModel model;
    model.elapsedText = u"00:12:40"_s;
    model.isRecording = true;
    model.scheduleTitle = u"Weekly sync"_s;
    model.startTimeText = u"Dec 17, 18:00"_s;
    model.showSystemAudioIndicator = true;
    model.onSelectMic = [] {};
    model.currentDevice = InputDevice {u"usb"_s, u"USB Headset (Jabra Evolve2 65)"_s};
    bar->setModel(model);
    settle();
    QWidget *badge = bar->findChild<QWidget *>(MeetingRecordDesktopTopBar::kLinkedBadgeKey.toString());
    QWidget *elapsed = bar->findChild<QWidget *>(MeetingRecordDesktopTopBar::kElapsedKey.toString());
    ASSERT_TRUE(badge && elapsed);
    // Positions are mapped into the bar because the compared widgets may have different parents.
    // The bottom is top plus height, the first pixel below the widget: one that starts at 10 and
    // is 20 high ends at 30, and a neighbour starting at 30 already counts as below it.
    const auto top = [&](QWidget *w) { return w->mapTo(bar, QPoint(0, 0)).y(); };
    const auto bottom = [&](QWidget *w) { return top(w) + w->height(); };
    EXPECT_LT(top(bar->micSelect()), bottom(badge)) << "one run at full width";

    window()->resize(420, 800);
    settle();
    EXPECT_GE(top(bar->micSelect()), bottom(badge)) << "the microphone select wraps under the badge";
    EXPECT_GE(top(elapsed), bottom(bar->micSelect())) << "the time row stays below the whole meta row";
}

// Covers the bar's two ways to name a speaker: pressing a known candidate, and typing a name with
// its limits on blanks and length. The bar starts without candidates and receives them later.
TEST_F(MeetingRecordViewsTest, TheSpeakerBarOffersKnownSpeakersAndAppliesATypedName)
{
    QList<MeetingSpeakerCandidate> candidates;
    candidates.append({u"self"_s, u"Stored Name"_s, QString(), u"CURRENT_USER"_s});
    // Together with the user's own entry this makes eight. That entry sits at index 0, so the
    // button at index 2 belongs to s2.
    for (int i = 1; i < 8; ++i)
        candidates.append({u"s"_s + QString::number(i), u"Guest "_s + QString::number(i), QString(), u"CONTACT"_s});
    QList<MeetingSpeakerCandidate> picked;
    QStringList typed;
    auto *bar = add(new MeetingSpeakerConfirmationBar({
        .candidates = {},
        .onCandidate = [&](const MeetingSpeakerCandidate &c) { picked.append(c); },
        .onManualName = [&](const QString &name) { typed.append(name); },
    }));
    EXPECT_TRUE(bar->candidateButtons().isEmpty());
    EXPECT_TRUE(bar->applyButton()->isBlocked()) << "nothing typed";

    bar->setCandidates(candidates);
    settle();
    ASSERT_EQ(bar->candidateButtons().size(), 8) << "the eighth is shown";
    // The candidate marked as the current user is shown with the localized label for oneself, not
    // with its stored name.
    EXPECT_EQ(bar->candidateButtons().first()->semanticLabel(), S::current().onboardingVoiceSelfLabel());
    clickOn(bar->candidateButtons().at(2));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first().speakerId, u"s2"_s);

    QLineEdit *edit = bar->nameField()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, u"   "_s);
    EXPECT_TRUE(bar->applyButton()->isBlocked()) << "whitespace alone";
    // Return must follow the same rule as the blocked button. Otherwise blanks could be applied
    // from the keyboard.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(typed.isEmpty());

    edit->clear();
    QTest::keyClicks(edit, u"abcdefghijklmnopqrstuvwxyz"_s);
    // Of the 26 letters typed one by one, the 17 up to q are kept. The limit depends on the
    // script: the commit below keeps 7 of its 8 characters.
    EXPECT_EQ(edit->text(), u"abcdefghijklmnopq"_s) << "cut at 17 Latin letters";
    // Emptied first, since leftover letters would use up part of the limit.
    edit->clear();
    // An input method commits the Chinese name in one go.
    QInputMethodEvent commit;
    commit.setCommitString(u"张三李四王五赵六"_s);
    // The whole string arrives in a single event, so the limit has to cut within one insertion and
    // cannot rely on refusing single keys. sendEvent() returns after delivery, so the text can be
    // read right away.
    QApplication::sendEvent(edit, &commit);
    EXPECT_EQ(edit->text(), u"张三李四王五赵"_s) << "cut at 7 Chinese characters";
    EXPECT_FALSE(bar->applyButton()->isBlocked());
    QTest::keyClick(edit, Qt::Key_Return);
    // The list holds exactly one name, the shortened one, which also shows that the earlier Return
    // on blanks added nothing.
    EXPECT_EQ(typed, QStringList {u"张三李四王五赵"_s});
    EXPECT_TRUE(edit->text().isEmpty()) << "applied and emptied";
    EXPECT_TRUE(bar->applyButton()->isBlocked());
}

} // namespace
} // namespace nolk::test
