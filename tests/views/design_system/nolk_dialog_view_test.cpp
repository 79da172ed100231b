/*
 * Exercises dialogs from opening to the answer their caller receives, and dialog panels for their
 * size, scrolling and button states. Tests that need a live dialog start the awaitable call, which
 * leaves a shared result slot empty while the dialog is open, then act on the route or its panel
 * and wait for the slot to fill. Lookups go through a static list of open routes, so a loop has to
 * finish one dialog before it opens the next. The panel tests skip the route, build a panel from a
 * parameter struct and set the offered height by hand.
 */
#include "app/theme/nolk_theme_transition.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/ui/overlay_layer.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class NolkDialogViewTest : public OverlayViewTest {
public:
    // Takes the last open route, or null when none is open. With two dialogs open this must be the
    // newer one: the non-dismissible test opens a second dialog over the first and acts on the
    // second through this lookup.
    NolkDialogRoute *openRoute() const
    {
        const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
        return open.isEmpty() ? nullptr : open.last();
    }
    // Gives null both when no dialog is open and when the content is another kind of widget, as
    // with the plain QWidget dialogs below. Callers therefore assert on it before using the
    // buttons.
    NolkDesktopDialogPanel *openPanel() const
    {
        NolkDialogRoute *route = openRoute();
        return route ? qobject_cast<NolkDesktopDialogPanel *>(route->content()) : nullptr;
    }
    // The outer optional tells whether the call has finished, the inner one what it answered. An
    // empty outer value means still open; a filled outer value holding nullopt means the dialog
    // ended without an answer. So `result->has_value()` asks "done?" and `**result` reads the
    // answer.
    std::shared_ptr<std::optional<std::optional<bool>>>
    confirm(bool barrierDismissible = true, NolkButtonVariant confirmVariant = NolkButtonVariant::primary)
    {
        NolkConfirmationDialogOptions options;
        options.title = u"删除会议"_s;
        options.message = u"删除后无法恢复。"_s;
        options.confirmLabel = u"删除"_s;
        options.barrierDismissible = barrierDismissible;
        options.confirmVariant = confirmVariant;
        auto result = start(showNolkConfirmationDialog(window(), options));
        // Lets the dialog finish opening, so that callers can look up the panel and click at its
        // position straight away.
        settle();
        return result;
    }
    // A point on the scrim, outside the dialog.
    void tapBarrier() { clickAt(QPoint(5, 5)); }
};

TEST_F(NolkDialogViewTest, WidthClassesResolveToTheirSizesAndNarrowIsCompact)
{
    struct Case {
        NolkDesktopDialogWidth width;
        qreal panelWidth, maxHeight, inset;
    };
    // Narrow repeats compact's numbers, so the two classes must resolve to the same 400 by 360
    // panel with an inset of 20.
    const Case cases[] = {
        {NolkDesktopDialogWidth::compact, 400, 360, 20}, {NolkDesktopDialogWidth::standard, 600, 480, 20},
        {NolkDesktopDialogWidth::wide, 800, 560, 32},    {NolkDesktopDialogWidth::extraWide, 900, 560, 32},
        {NolkDesktopDialogWidth::narrow, 400, 360, 20},
    };
    for (const Case &c : cases) {
        const NolkDialogPanelLayout layout = resolveNolkDialogPanelLayout(c.width);
        EXPECT_EQ(layout.width, c.panelWidth);
        EXPECT_EQ(layout.maxHeight, c.maxHeight);
        EXPECT_EQ(resolveNolkDialogPanelInset(c.width), c.inset);
    }
    // The inset comes from the built-in foundation, not the active style.
    NolkThemeScope::install(m_root.get(), NolkTheme::cached(Brightness::Dark, NolkThemeStyle::material3));
    // Same values as in the table above, 32 for wide and 20 for standard, now with a material3
    // theme installed on the root.
    EXPECT_EQ(resolveNolkDialogPanelInset(NolkDesktopDialogWidth::wide), 32);
    EXPECT_EQ(resolveNolkDialogPanelInset(NolkDesktopDialogWidth::standard), 20);
}

// The app's theme is set on a page inside the window; a dialog sits in the
// window's overlay layer beside that page and must draw in the same theme.
TEST_F(NolkDialogViewTest, ADialogDrawsInTheThemeOfThePageThatOpenedIt)
{
    auto *page = new QWidget(window());
    page->resize(window()->size());
    page->show();
    NolkThemeTransition transition(page);
    const std::shared_ptr<const NolkTheme> dark = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic);
    // Only the page is given the dark theme, not the window. The dialog can pick it up only by way
    // of the context widget passed to the show call.
    transition.animateTo(dark);

    NolkConfirmationDialogOptions options;
    options.title = u"删除会议"_s;
    options.confirmLabel = u"删除"_s;
    auto result = start(showNolkConfirmationDialog(page, options));
    settle();
    NolkDesktopDialogPanel *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // Compares addresses, so the panel has to resolve to the very same cached theme object; an
    // equal copy would fail.
    EXPECT_EQ(NolkThemeScope::of(panel), dark.get());
    EXPECT_EQ(nolk(panel).backgroundCanvas, dark->colors().backgroundCanvas);
    // Ends the dialog and waits for its caller before the local transition and theme pointer go
    // out of scope.
    clickOn(panel->secondaryButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
}

TEST_F(NolkDialogViewTest, ConfirmationResultsByWayOfClosing)
{
    // Pairs each way of closing with its answer. The three buttons give a definite true or false,
    // while the barrier and Escape give nullopt, so a caller can tell a refusal from a dismissal.
    struct Case {
        const char *how;
        std::function<void(NolkDialogViewTest &, NolkDesktopDialogPanel *)> close;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"confirm", [](NolkDialogViewTest &t, NolkDesktopDialogPanel *p) { t.clickOn(p->primaryButton()); }, true},
        {"cancel", [](NolkDialogViewTest &t, NolkDesktopDialogPanel *p) { t.clickOn(p->secondaryButton()); }, false},
        {"close button", [](NolkDialogViewTest &t, NolkDesktopDialogPanel *p) { t.clickOn(p->closeButton()); }, false},
        {"barrier", [](NolkDialogViewTest &t, NolkDesktopDialogPanel *) { t.tapBarrier(); }, std::nullopt},
        {"escape",
         [](NolkDialogViewTest &t, NolkDesktopDialogPanel *) { QTest::keyClick(t.openRoute(), Qt::Key_Escape); },
         std::nullopt},
    };
    // The keyboard re-read runs only where the window's focus guard is installed.
    DesktopKeyboardFocus::install();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // The counter is static and keeps its value between cases, so each case compares against a
        // reading taken before its own dialog opens.
        const int syncs = DesktopKeyboardFocus::keyboardStateSyncCount();
        auto result = confirm();
        NolkDesktopDialogPanel *panel = openPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(result->has_value()) << "the call returns at once, the dialog open";
        EXPECT_EQ(panel->secondaryButton()->objectName(), u"nolk-confirmation-cancel"_s);
        EXPECT_EQ(accessible(panel->secondaryButton())->text(QAccessible::Name), u"取消"_s);
        c.close(*this, panel);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        // Only the outer optional is known to be filled here. Dereferencing twice leaves an
        // optional<bool>, which can be compared with nullopt for the barrier and Escape cases.
        EXPECT_EQ(**result, c.expected);
        EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
        // The re-read may come after the result has arrived, hence a wait instead of a direct
        // check.
        EXPECT_TRUE(waitUntil([&] { return DesktopKeyboardFocus::keyboardStateSyncCount() > syncs; }));
    }
    DesktopKeyboardFocus::uninstall();
}

// Initial focus depends on the confirm button's variant: primary and accent start on confirm,
// danger starts on cancel. A stray Enter on a dangerous confirmation therefore answers false.
TEST_F(NolkDialogViewTest, TheKeyboardStartsOnConfirmOrOnCancelWhenConfirmingDestroys)
{
    struct Case {
        const char *name;
        NolkButtonVariant variant;
        bool confirmFocused;
    };
    const Case cases[] = {
        {"primary", NolkButtonVariant::primary, true},
        {"accent", NolkButtonVariant::accent, true},
        {"danger", NolkButtonVariant::danger, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = confirm(true, c.variant);
        NolkDesktopDialogPanel *panel = openPanel();
        ASSERT_NE(panel, nullptr);
        QWidget *expected = c.confirmFocused ? panel->primaryButton() : panel->secondaryButton();
        EXPECT_EQ(QApplication::focusWidget(), expected);
        // Enter presses the focused button, with no Tab first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        // One flag covers both the focus and the answer, because Enter on confirm yields true and
        // Enter on cancel yields false. For danger, confirmFocused is false and so is the expected
        // result.
        EXPECT_EQ(**result, std::optional<bool>(c.confirmFocused));
        EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    }
}

TEST_F(NolkDialogViewTest, BarrierOfANonDismissibleDialogDoesNothing)
{
    // This dialog stays open for the rest of the test. The second one opens on top of it, and
    // openPanel() then has to return the second one's panel.
    auto result = confirm(false);
    tapBarrier();
    QTest::keyClick(openRoute(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(result->has_value());
    ASSERT_NE(openPanel(), nullptr);
    // A press on the panel's own empty area is no barrier tap either.
    auto dismissible = confirm(true);
    NolkDesktopDialogPanel *panel = openPanel();
    // Aims at the middle of the panel, 4 pixels above its bottom edge, which is inside the panel
    // but clear of the buttons. The dialog is dismissible, so a click wrongly taken as a barrier
    // tap would end it.
    clickOn(panel, QPoint(panel->width() / 2, panel->height() - 4));
    settle();
    EXPECT_FALSE(dismissible->has_value());
    clickOn(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return dismissible->has_value(); }));
    EXPECT_EQ(**dismissible, true);
}

// Covers three endings that the user did not choose inside the dialog: the window closes, all
// dialogs are dismissed at once, and the window object is destroyed. Each must still resume the
// waiting caller, with nullopt, or that caller would wait forever.
TEST_F(NolkDialogViewTest, ClosingTheWindowOrSigningOutEndsOpenDialogsWithNoResult)
{
    auto first = confirm();
    window()->close();
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_EQ(**first, std::nullopt);

    // The window was closed above, not destroyed, so it can be shown again to host the next two
    // dialogs.
    window()->show();
    settle();
    auto second = confirm();
    auto third = start(showNolkDialog<int>(window(), [](NolkDialogRoute &) { return new QWidget; }));
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 2);
    dismissAllNolkDialogs();
    ASSERT_TRUE(waitUntil([&] { return second->has_value() && third->has_value(); }));
    EXPECT_EQ(**second, std::nullopt);
    EXPECT_EQ(**third, std::nullopt);
    // Overlay entries may outlast the results by a few event loop turns, so an immediate look
    // comes first and a wait follows only if entries remain.
    EXPECT_TRUE(OverlayLayer::of(window())->entries().isEmpty()
                || waitUntil([&] { return OverlayLayer::of(window())->entries().isEmpty(); }));

    // A window that goes away takes its dialog with it, resolving to nothing.
    auto other = std::make_unique<QWidget>();
    other->resize(600, 500);
    other->show();
    auto fourth = start(showNolkDialog<int>(other.get(), [](NolkDialogRoute &) { return new QWidget; }));
    // Destroys the host window while the call is still pending. The slot in `fourth` does not
    // belong to that window, so it can still be read afterwards.
    other.reset();
    ASSERT_TRUE(waitUntil([&] { return fourth->has_value(); }));
    EXPECT_EQ(**fourth, std::nullopt);
}

TEST_F(NolkDialogViewTest, DialogResultIsTypedAndAnotherTypeCountsAsNone)
{
    // A QPointer turns null by itself once the route is deleted. Both builders below store their
    // route in it.
    QPointer<NolkDialogRoute> route;
    auto typed = start(showNolkDialog<int>(window(), [&](NolkDialogRoute &r) {
        route = &r;
        return new QWidget;
    }));
    // No events are processed between the call and this check, so the content builder must already
    // have run when start() returns.
    ASSERT_TRUE(route);
    route->popWith(7);
    route->popWith(8); // the first ending wins
    EXPECT_FALSE(typed->has_value()) << "the caller resumes on a later turn, not inside the pop";
    ASSERT_TRUE(waitUntil([&] { return typed->has_value(); }));
    // Of the two pops, 7 came first and is kept; the later 8 is dropped without disturbing the
    // result.
    EXPECT_EQ(**typed, 7);

    auto mistyped = start(showNolkDialog<int>(window(), [&](NolkDialogRoute &r) {
        route = &r;
        return new QWidget;
    }));
    // The caller asked for an int and is given a string. The dialog still ends, but the value
    // counts as no answer instead of being converted.
    route->popWith(u"seven"_s);
    ASSERT_TRUE(waitUntil([&] { return mistyped->has_value(); }));
    EXPECT_EQ(**mistyped, std::nullopt);
}

// A view that asks for more room than any dialog gives.
class GreedyView final : public QWidget {
public:
    // At 2000 wide the content never settles for less than it is offered, so the measured width is
    // the dialog's limit and not the content's own wish.
    QSize sizeHint() const override { return {2000, 300}; }
};

TEST_F(NolkDialogViewTest, ContentWidthIs800UnlessGivenAndAnExplicitWidthWins)
{
    struct Case {
        NolkDialogOptions options;
        int width;
    };
    // Order of precedence: with nothing given the width is 800, a width class replaces that with
    // its own 400, and an explicit width of 520 beats the class.
    const Case cases[] = {
        {{}, 800},
        {{.dialogWidth = NolkDesktopDialogWidth::compact}, 400},
        {{.dialogWidth = NolkDesktopDialogWidth::compact, .width = 520}, 520},
    };
    for (const Case &c : cases) {
        auto result = start(showNolkDialog<int>(
            window(), [](NolkDialogRoute &) { return new GreedyView; }, c.options));
        settle();
        NolkDialogRoute *route = openRoute();
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->contentGeometry().width(), c.width);
        EXPECT_EQ(route->contentGeometry().left(), (window()->width() - c.width) / 2) << "centred";
        // Closes this case's dialog so that openRoute() finds the next one.
        route->dismiss();
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    }
    // The height is limited to the window's times the factor.
    auto tall = start(showNolkDialog<int>(window(), [](NolkDialogRoute &) {
        auto *w = new QWidget;
        w->setMinimumHeight(5000);
        return w;
    }));
    settle();
    // Works out to 680, well under the 5000 the content demands, so the limit has to win over the
    // content's minimum height.
    EXPECT_EQ(openRoute()->contentGeometry().height(), qRound(800 * 0.85));
    dismissAllNolkDialogs();
    ASSERT_TRUE(waitUntil([&] { return tall->has_value(); }));
}

QWidget *longBody()
{
    auto *body = new QWidget;
    // Taller than the largest panel height used in these tests, 560, so a panel holding it has to
    // scroll or cut it off.
    body->setMinimumHeight(1200);
    return body;
}

TEST_F(NolkDialogViewTest, StandardPanelWithFooterScrollsItsContentWithin360)
{
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(u"标题"_s);
    params.body = longBody();
    params.primaryAction = NolkDesktopDialogAction {.label = u"确认"_s, .onPressed = [] {}};
    auto *panel = add(new NolkDesktopDialogPanel(std::move(params)));
    m_root->resize(1000, 800);
    settle();
    ASSERT_NE(panel->scrollArea(), nullptr);
    // The standard class allows 480 in height; taking off 40 and 80 leaves 360 for the scrolling
    // part. No width class is set in the parameters, so standard is also the default.
    EXPECT_EQ(panel->contentScrollLimit(), 480 - 40 - 80);
    EXPECT_EQ(panel->scrollArea()->maximumHeight(), 360);
    EXPECT_LE(panel->scrollArea()->height(), 360);
    EXPECT_GT(panel->scrollArea()->height(), 300) << "a long body takes the room there is";
    EXPECT_EQ(panel->width(), 600);
    EXPECT_LE(panel->height(), 480);
}

TEST_F(NolkDialogViewTest, FitContentScrollsContentAndActionsTogetherWithinTheOfferedHeight)
{
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(u"标题"_s);
    params.body = longBody();
    params.fitContent = true;
    params.primaryAction = NolkDesktopDialogAction {.label = u"确认"_s, .onPressed = [] {}};
    auto *panel = new NolkDesktopDialogPanel(std::move(params));
    // Scrolling everything together needs a body, fitContent and a bounded height. Here the height
    // is set before the panel is added; the rebuild test below sets it afterwards.
    panel->setOfferedHeight(500);
    add(panel);
    ASSERT_TRUE(panel->isScrollAll());
    ASSERT_NE(panel->scrollArea(), nullptr);
    EXPECT_TRUE(panel->scrollArea()->widget()->isAncestorOf(panel->primaryButton()))
        << "the action row scrolls with the content";
    EXPECT_LE(panel->height(), 500);

    // Without a body it simply shrinks to its content.
    NolkDesktopDialogPanelParams small;
    small.title = new NolkDesktopDialogPanelTitle(u"标题"_s);
    small.message = u"一句话"_s;
    small.fitContent = true;
    auto *shrunk = new NolkDesktopDialogPanel(std::move(small));
    shrunk->setOfferedHeight(500);
    add(shrunk);
    // The same offered height of 500 has no such effect without a body: there is no scroll area,
    // and the size hint stays under 200 instead of growing to the offer.
    EXPECT_FALSE(shrunk->isScrollAll());
    EXPECT_EQ(shrunk->scrollArea(), nullptr);
    EXPECT_LT(shrunk->sizeHint().height(), 200);
}

// With a fixed height and expandBody the body takes the space left over, so no scroll area is made
// and the body header is shown. Both conditions are set here; the second panel sets neither, and
// its body header stays hidden.
TEST_F(NolkDialogViewTest, FixedHeightWithExpandBodyFillsBetweenHeaderAndActions)
{
    auto *body = new QWidget;
    auto *bodyHeader = new QWidget;
    bodyHeader->setFixedHeight(30);
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(u"标题"_s);
    params.body = body;
    params.bodyHeader = bodyHeader;
    params.height = 420;
    params.expandBody = true;
    params.primaryAction = NolkDesktopDialogAction {.label = u"确认"_s, .onPressed = [] {}};
    auto *panel = add(new NolkDesktopDialogPanel(std::move(params)));
    EXPECT_EQ(panel->height(), 420);
    EXPECT_EQ(panel->scrollArea(), nullptr);
    EXPECT_TRUE(bodyHeader->isVisible());
    // Both edges are mapped into the panel's coordinates, since body and button may have different
    // parents and their own positions could not be compared.
    const int bodyBottom = body->mapTo(panel, QPoint(0, body->height())).y();
    const int actionsTop = panel->primaryButton()->mapTo(panel, QPoint(0, 0)).y();
    EXPECT_GT(body->height(), 150);
    EXPECT_LE(bodyBottom, actionsTop);

    // Elsewhere the body header is ignored.
    auto *ignored = new QWidget;
    NolkDesktopDialogPanelParams plain;
    plain.title = new NolkDesktopDialogPanelTitle(u"标题"_s);
    plain.body = new QWidget;
    plain.bodyHeader = ignored;
    add(new NolkDesktopDialogPanel(std::move(plain)));
    EXPECT_FALSE(ignored->isVisible());
}

TEST_F(NolkDialogViewTest, DisabledActionCallsNothingAndLoadingActionTakesNoPress)
{
    // Both actions share this counter, so a press that gets through on either button shows up in
    // it.
    int pressed = 0;
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(u"标题"_s);
    params.secondaryAction
        = NolkDesktopDialogAction {.label = u"取消"_s, .onPressed = [&] { ++pressed; }, .disabled = true};
    params.primaryAction = NolkDesktopDialogAction {
        .label = u"保存"_s, .onPressed = [&] { ++pressed; }, .loading = true, .width = 120, .key = u"save"_s};
    auto *panel = add(new NolkDesktopDialogPanel(std::move(params)));
    click(panel->secondaryButton());
    click(panel->primaryButton());
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(panel->secondaryButton()->isInteractive());
    EXPECT_TRUE(panel->primaryButton()->loading());
    EXPECT_EQ(panel->primaryButton()->width(), 120);
    EXPECT_EQ(panel->primaryButton()->objectName(), u"save"_s);
    EXPECT_TRUE(accessible(panel->secondaryButton())->state().disabled);
}

TEST_F(NolkDialogViewTest, APrimaryActionTurnedOffStaysOffWhenThePanelRebuildsItsParts)
{
    int pressed = 0;
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(u"标题"_s);
    params.body = longBody();
    params.fitContent = true;
    params.primaryAction
        = NolkDesktopDialogAction {.label = u"开始"_s, .onPressed = [&] { ++pressed; }, .disabled = true};
    auto *panel = add(new NolkDesktopDialogPanel(std::move(params)));
    // Held as a QPointer because a rebuild may delete the old button. A raw pointer could then
    // equal the new button by chance, if the freed address were used again.
    const QPointer<NolkButton> first = panel->primaryButton();
    // A bounded height makes the panel scroll all: it builds its parts anew.
    panel->setOfferedHeight(500);
    ASSERT_TRUE(panel->isScrollAll());
    ASSERT_NE(panel->primaryButton(), first.data());
    click(panel->primaryButton());
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(panel->primaryButton()->isInteractive());
    EXPECT_TRUE(accessible(panel->primaryButton())->state().disabled);

    // The new state has to be stored in the panel and not just on the button, because the next
    // height change replaces the button. For the same reason the button is fetched again at every
    // step instead of being kept.
    panel->setPrimaryDisabled(false);
    EXPECT_FALSE(accessible(panel->primaryButton())->state().disabled);
    // Taking the bound away leaves scroll-all mode, which forces a second rebuild, this time with
    // the action enabled.
    panel->setOfferedHeight(std::nullopt);
    ASSERT_FALSE(panel->isScrollAll());
    click(panel->primaryButton());
    EXPECT_EQ(pressed, 1) << "turned on, it stays on through a rebuild";

    panel->setPrimaryDisabled(true);
    click(panel->primaryButton());
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(accessible(panel->primaryButton())->state().disabled);
}

TEST_F(NolkDialogViewTest, WorkspacePanelTakesTheDialogAreaHeightUpTo560)
{
    int closed = 0;
    auto *panel = new NolkDesktopWorkspaceDialogPanel(new NolkDesktopDialogPanelTitle(u"工作区"_s), new QWidget,
                                                      [&] { ++closed; });
    panel->setOfferedHeight(500);
    add(panel);
    EXPECT_EQ(panel->size(), QSize(800, 500));
    // The panel follows the offer up to its cap: 500 gives 500, while 900 is cut to 560.
    panel->setOfferedHeight(900);
    EXPECT_EQ(panel->height(), 560);
    click(panel->closeButton());
    EXPECT_EQ(closed, 1);

    auto *busy = new NolkDesktopWorkspaceDialogPanel(
        new NolkDesktopDialogPanelTitle(u"工作区"_s), new QWidget, [&] { ++closed; }, true);
    add(busy);
    click(busy->closeButton());
    // Still 1 from the first panel: the fourth constructor argument disables the close button
    // here, so its callback does not run.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(accessible(busy->closeButton())->state().disabled);
}

TEST_F(NolkDialogViewTest, WorkspaceDialogIsBarrierDismissibleAndProtocolDialogEndsOnConfirm)
{
    auto workspace = start(showNolkWorkspaceDialog<int>(window(), [](NolkDialogRoute &route) -> QWidget * {
        // The close callback is kept by the panel and could run after the route is gone, so it
        // holds a guarded pointer and checks it first.
        const QPointer<NolkDialogRoute> guard(&route);
        return new NolkDesktopWorkspaceDialogPanel(new NolkDesktopDialogPanelTitle(u"工作区"_s), new QWidget, [guard] {
            if (guard)
                guard->dismiss();
        });
    }));
    settle();
    EXPECT_EQ(openRoute()->contentGeometry().size(), QSize(800, 560));
    tapBarrier();
    ASSERT_TRUE(waitUntil([&] { return workspace->has_value(); }));
    EXPECT_EQ(**workspace, std::nullopt);

    bool ended = false;
    // The context and flag are passed as parameters because a coroutine copies those into its own
    // frame. Captures would live in the temporary lambda, which is gone once this statement ends,
    // while the body resumes later.
    [](QWidget *context, bool *flag) -> QCoro::Task<> {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<> shown = showProtocolMarkdownDialog(context);
        co_await std::move(shown);
        *flag = true;
    }(window(), &ended);
    settle();
    NolkDesktopDialogPanel *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 600);
    EXPECT_EQ(accessible(panel->primaryButton())->text(QAccessible::Name), u"确认"_s);
    clickOn(panel->primaryButton());
    // The flag is set only after the co_await returns, so this shows that confirming resumes the
    // caller.
    ASSERT_TRUE(waitUntil([&] { return ended; }));
}

} // namespace
} // namespace nolk::test
