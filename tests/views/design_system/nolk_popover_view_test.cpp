/*
 * Opens menu, custom and anchored popovers over a test window and checks where they land, what
 * closes them and which taps reach the page. anchorAt places a small anchor in the window; a
 * click, a hover or a controller then opens its panel, whose geometry can be compared with the
 * anchor's. The functions that choose a side or a height are also tested alone, with tables of
 * numbers. Tests of delays put a fake clock in place before they build the widget, then advance it
 * to just before and onto each limit. The sets of open popovers are static, so they are shared
 * between instances.
 */
#include "app/widgets/base/overlays/nolk_anchored_popover.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "runtime/ui/overlay_layer.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <QtWidgets/QPushButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// All three rows add to the same counter, which has to outlive them because only its address is
// captured. With null, choosing a row does nothing.
QList<NolkPopoverAction> threeActions(int *chosen = nullptr)
{
    QList<NolkPopoverAction> actions;
    for (const QString &label : {u"分享"_s, u"复制"_s, u"删除"_s}) {
        NolkPopoverAction action;
        action.label = label;
        action.onSelected = [chosen] {
            if (chosen)
                ++*chosen;
        };
        actions.append(action);
    }
    return actions;
}

class NolkPopoverViewTest : public OverlayViewTest {
protected:
    // An anchor placed freely in the window at `at`.
    NolkPopover *anchorAt(QPoint at, QList<NolkPopoverAction> actions)
    {
        auto *popover = new NolkPopover(new QWidget);
        popover->anchor()->setFixedSize(40, 32);
        // Reparenting hides a widget, so show() comes later. As a child of the window, the popover
        // has its geometry in window coordinates.
        popover->setParent(window());
        popover->setActions(std::move(actions));
        // Tests that open by hover or controller switch this off again, so that a click cannot be
        // what opened the panel.
        popover->setOpenOnClick(true);
        popover->setGeometry(QRect(at, QSize(40, 32)));
        popover->show();
        settle();
        return popover;
    }
    // A page button that counts its clicks, under everything.
    QPushButton *pageButton(QRect geometry)
    {
        // Siblings stack in the order they are created, so a test makes this button before its
        // popovers to have it beneath them.
        auto *button = new QPushButton(u"page"_s, window());
        button->setGeometry(geometry);
        button->show();
        QObject::connect(button, &QPushButton::clicked, [this] { ++m_pageClicks; });
        return button;
    }
    // Tells a tap that passed through to the page from one that was swallowed on the way.
    int m_pageClicks = 0;
};

TEST_F(NolkPopoverViewTest, PlacementFlipsByTheRoomThereIs)
{
    const NolkFoundation f = NolkFoundation::fallback();
    // Three rows, two gaps between them and fixed extras: 96 + 8 + 16 + 4 = 124, the height used
    // for the placement cases below.
    EXPECT_EQ(nolkPopoverEstimatedHeight(f, false, 3, std::nullopt), 3 * 32 + 2 * 4 + 16 + 4);
    EXPECT_EQ(nolkPopoverEstimatedHeight(f, false, 0, std::nullopt), 32 + 16 + 4) << "an empty list counts as one";
    // With the custom flag set the row count does not matter: the height is 484, or the given
    // height plus 4.
    EXPECT_EQ(nolkPopoverEstimatedHeight(f, true, 3, std::nullopt), 484);
    EXPECT_EQ(nolkPopoverEstimatedHeight(f, true, 3, 200), 204);

    using P = NolkPopoverPlacement;
    struct Case {
        P requested;
        qreal above, below;
        P expected;
    };
    // The side flips only if the requested one has less than 124 and the other has strictly more
    // room. An exact fit of 124 stays, a tie of 100 and 100 stays, and topEnd with 90 above and
    // 100 below flips although neither side fits. Start or End is kept in every case.
    const Case cases[] = {
        {P::bottomEnd, 300, 100, P::topEnd},     {P::bottomStart, 300, 100, P::topStart},
        {P::bottomEnd, 90, 100, P::bottomEnd},   {P::bottomEnd, 100, 100, P::bottomEnd},
        {P::bottomEnd, 10, 124, P::bottomEnd},   {P::bottomEnd, 124, 123, P::topEnd},
        {P::topStart, 100, 300, P::bottomStart}, {P::topEnd, 124, 0, P::topEnd},
        {P::topEnd, 100, 100, P::topEnd},        {P::topEnd, 90, 100, P::bottomEnd},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveNolkPopoverPlacement(c.requested, c.above, c.below, 124), c.expected)
            << c.above << " above, " << c.below << " below";
}

TEST_F(NolkPopoverViewTest, PanelOpensAboveAnAnchorNearTheWindowBottom)
{
    // Leaves 100 below the anchor, less than the 124 that three rows are estimated to need, and
    // 668 above it.
    NolkPopover *low = anchorAt(QPoint(600, 800 - 32 - 100), threeActions());
    clickOn(low);
    ASSERT_TRUE(low->isOpen());
    EXPECT_EQ(low->resolvedPlacement(), NolkPopoverPlacement::topEnd);
    settle();
    const QRect panel = low->panel()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge
    // itself.
    EXPECT_EQ(panel.bottom() + 1, low->geometry().top() - 4) << "the gap above the anchor";
    EXPECT_EQ(panel.right(), low->geometry().right()) << "End aligns the right edges";
    EXPECT_GE(panel.width(), 156);
    EXPECT_LE(panel.width(), 240);
    EXPECT_EQ(accessible(low->panel())->text(QAccessible::Name), u"更多操作"_s);

    NolkPopover *high = anchorAt(QPoint(100, 100), threeActions());
    high->setPlacement(NolkPopoverPlacement::bottomStart);
    clickOn(high);
    settle();
    EXPECT_EQ(high->resolvedPlacement(), NolkPopoverPlacement::bottomStart);
    // An anchor at 100 that is 32 high has a bottom() of 131, so the panel starts at 136.
    EXPECT_EQ(high->panel()->geometry().top(), high->geometry().bottom() + 1 + 4);
    EXPECT_EQ(high->panel()->geometry().left(), high->geometry().left());
}

TEST_F(NolkPopoverViewTest, OutsideTapClosesThePanelAndPassesThroughToThePage)
{
    QPushButton *page = pageButton(QRect(500, 500, 200, 60));
    NolkPopover *popover = anchorAt(QPoint(100, 100), threeActions());
    clickOn(popover);
    ASSERT_TRUE(popover->isOpen());
    // One click has two effects: it closes the panel and still presses the button.
    clickOn(page);
    EXPECT_FALSE(popover->isOpen());
    EXPECT_EQ(m_pageClicks, 1) << "the tap reached the page beneath";

    // A tap on the anchor of an open popover closes it, and does not reopen it.
    clickOn(popover);
    ASSERT_TRUE(popover->isOpen());
    // The anchor lies outside the panel, so this tap could close the popover and then count as a
    // new request to open. Settling before the check gives a late reopening time to show.
    clickOn(popover);
    settle();
    EXPECT_FALSE(popover->isOpen());
}

TEST_F(NolkPopoverViewTest, ChoosingARowClosesAndCallsUnlessTheActionSaysOtherwise)
{
    int chosen = 0;
    NolkPopover *popover = anchorAt(QPoint(100, 100), threeActions(&chosen));
    clickOn(popover);
    auto items = popover->panel()->findChildren<NolkPopoverItem *>();
    ASSERT_EQ(items.size(), 3);
    clickOn(items.first());
    EXPECT_FALSE(popover->isOpen());
    EXPECT_EQ(chosen, 1);

    // Both new actions count here, so a zero after the tap on the loading row shows that no
    // handler ran.
    int stayed = 0;
    NolkPopoverAction loading {
        .label = u"导出"_s, .onSelected = [&] { ++stayed; }, .loading = true, .closeOnSelect = false};
    NolkPopoverAction open {.label = u"重命名"_s, .onSelected = [&] { ++stayed; }, .closeOnSelect = false};
    // Set while the popover is closed; the next opening shows the new rows.
    popover->setActions({loading, open});
    clickOn(popover);
    // Looked up again because the earlier list holds the three rows of the first opening.
    items = popover->panel()->findChildren<NolkPopoverItem *>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_FALSE(items.at(0)->tappable());
    clickOn(items.at(0));
    settle();
    EXPECT_EQ(stayed, 0) << "a loading row cannot be chosen";
    EXPECT_EQ(items.at(0)->currentOpacity(), 1) << "loading rows are not dimmed";
    // Chosen through the accessibility bus: the press itself runs no posted events.
    accessible(items.at(1))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(stayed, 0) << "the handler runs after the frame";
    // Runs the deferred handler. The panel stays open because this action has closeOnSelect off.
    settle();
    EXPECT_EQ(stayed, 1);
    EXPECT_TRUE(popover->isOpen());
}

TEST_F(NolkPopoverViewTest, HoverOpensAfter80msAndClosesAfter160msOutsideAnchorAndPanel)
{
    // In place before the popover is built, so its delays pass only when the test advances the
    // clock.
    ScopedFakeClock clock;
    NolkPopover *popover = anchorAt(QPoint(100, 100), threeActions());
    popover->setOpenOnClick(false);
    popover->setOpenOnHover(true);
    hover(popover);
    // Stopping at 79 ms and then adding 1 ms pins the delay to exactly 80 ms.
    clock->advance(79ms);
    EXPECT_FALSE(popover->isOpen());
    clock->advance(1ms);
    ASSERT_TRUE(popover->isOpen());

    // Anchor to panel within the close delay keeps it open.
    unhover(popover);
    // Uses up 100 of the 160 ms before the pointer reaches the panel. A close timer left running
    // would fire within the next 500 ms.
    clock->advance(100ms);
    hover(popover->panel());
    clock->advance(500ms);
    EXPECT_TRUE(popover->isOpen());
    EXPECT_TRUE(popover->hoveringPanel());

    // Leaving both closes it 160 ms later.
    unhover(popover->panel());
    clock->advance(159ms);
    EXPECT_TRUE(popover->isOpen());
    clock->advance(1ms);
    EXPECT_FALSE(popover->isOpen());

    // Back on the anchor while the close timer runs: it stays.
    hover(popover);
    // The popover has closed, so the full opening delay applies again.
    clock->advance(80ms);
    ASSERT_TRUE(popover->isOpen());
    unhover(popover);
    clock->advance(100ms);
    hover(popover);
    // Only 60 ms of the close delay were left, so a full second shows that it was cancelled.
    clock->advance(1s);
    EXPECT_TRUE(popover->isOpen());
}

TEST_F(NolkPopoverViewTest, ControllerClosedByAnOutsideTapOpensAgainLater)
{
    NolkPopoverController controller;
    NolkPopover *popover = anchorAt(QPoint(100, 100), threeActions());
    popover->setOpenOnClick(false);
    popover->setController(&controller);
    controller.open();
    ASSERT_TRUE(popover->isOpen());
    clickAt(QPoint(800, 700));
    EXPECT_FALSE(popover->isOpen());
    // The outside tap has to reach the controller as well; one that still counted itself open
    // could take the next open() for no change.
    EXPECT_FALSE(controller.isOpen());
    controller.open();
    EXPECT_TRUE(popover->isOpen());

    // A custom view opens only through its controller, placed as if 484 high.
    NolkPopover *custom = anchorAt(QPoint(300, 300), {});
    // The builder receives a function that closes the popover and returns the content. The button
    // is also the context of the connection, which therefore ends with it.
    custom->setContentBuilder([](std::function<void()> close) {
        auto *button = new QPushButton(u"关闭"_s);
        QObject::connect(button, &QPushButton::clicked, button, [close] { close(); });
        return button;
    });
    EXPECT_EQ(custom->estimatedHeight(), 484);
    // anchorAt turned on opening by click, but that has no effect on custom content.
    clickOn(custom);
    EXPECT_FALSE(custom->isOpen());
    NolkPopoverController customController;
    custom->setController(&customController);
    customController.open();
    ASSERT_TRUE(custom->isOpen());
    clickOn(custom->panel()->findChild<QPushButton *>());
    EXPECT_FALSE(customController.isOpen());
    EXPECT_FALSE(custom->isOpen());
}

TEST_F(NolkPopoverViewTest, DismissAllClosesEveryOpenPopoverAndEmptyMenusNeverOpen)
{
    // The set of visible popovers belongs to the class, so the test starts by emptying it.
    NolkPopover::dismissAll();
    EXPECT_TRUE(NolkPopover::visiblePopovers().isEmpty());
    NolkPopoverController controller;
    NolkPopover *first = anchorAt(QPoint(100, 100), threeActions());
    NolkPopover *second = anchorAt(QPoint(400, 100), threeActions());
    // The second popover opens through a controller because clicking it would be an outside tap
    // for the first and close it.
    second->setController(&controller);
    clickOn(first);
    controller.open();
    EXPECT_EQ(NolkPopover::visiblePopovers().size(), 2) << "menu popovers are not exclusive";
    NolkPopover::dismissAll();
    EXPECT_FALSE(first->isOpen());
    EXPECT_FALSE(second->isOpen());
    // Dismissing also updates the controller that opened the popover.
    EXPECT_FALSE(controller.isOpen());

    // Opening by click is on here too, but without actions there is no panel to show.
    NolkPopover *empty = anchorAt(QPoint(600, 100), {});
    clickOn(empty);
    EXPECT_FALSE(empty->isOpen());
}

TEST_F(NolkPopoverViewTest, RowsLayOutByDirectionAndKeepLeftToRightWhenAsked)
{
    const NolkPopoverAction plain {.label = u"分享"_s, .icon = u"assets/icons/nolk/share.svg"_s};
    NolkPopoverAction latin = plain;
    latin.label = u"PDF"_s;
    latin.keepLeftToRight = true;
    auto *ltr = add(new NolkPopoverItem(plain, [] {}));
    auto *rtl = add(new NolkPopoverItem(plain, [] {}));
    auto *kept = add(new NolkPopoverItem(latin, [] {}));
    for (auto *item : {ltr, rtl, kept})
        item->setFixedWidth(200);
    // Two rows turn right-to-left, but only the one without keepLeftToRight mirrors its icon and
    // label.
    rtl->setLayoutDirection(Qt::RightToLeft);
    kept->setLayoutDirection(Qt::RightToLeft);
    settle();
    EXPECT_LT(ltr->leadingRect().left(), ltr->labelRect().left());
    EXPECT_GT(rtl->leadingRect().left(), rtl->labelRect().left()) << "mirrored in right-to-left";
    EXPECT_TRUE(kept->laysOutLeftToRight());
    EXPECT_LT(kept->leadingRect().left(), kept->labelRect().left());
    EXPECT_EQ(ltr->height(), 32);

    // Choice-list rows: taller, no highlight, a mark at the end.
    const NolkPopoverAction choice {.label = u"按时间"_s, .selected = true, .choiceRow = true};
    auto *row = add(new NolkPopoverItem(choice, [] {}));
    hover(row);
    EXPECT_EQ(row->height(), 44);
    EXPECT_EQ(row->currentFill().alpha(), 0);
    EXPECT_FALSE(row->trailingRect().isNull());
    // The same hover fills an ordinary row, in contrast to the choice row above.
    hover(ltr);
    EXPECT_EQ(ltr->currentFill(), colors().backgroundSubtle);
}

TEST_F(NolkPopoverViewTest, AnchoredLayoutChoosesTheSideAndClampsTheHeight)
{
    struct Case {
        qreal anchorTop, anchorLeft, overlayHeight;
        NolkAnchoredPopoverVertical vertical;
        qreal maxHeight;
        bool alignLeft;
    };
    // Anchor 32 high; margin 12, gap 4 as the popover passes them.
    const auto below = [](qreal top, qreal room) { return top + 32 + 4 + 12 + room; };
    // below() gives the overlay height that leaves exactly the given room under the anchor; the
    // room above is the top less 16. At 316 there are 150 below and 300 above, so the card goes
    // above with 300. At 136 the better side has only 120, and the height is raised to 220. At 216
    // both have 200 and the tie goes below. In the last pair, 596 + 392 + 12 is exactly 1000 and
    // still aligns left, while 597 does not.
    const Case cases[] = {
        {100, 20, below(100, 500), NolkAnchoredPopoverVertical::below, 392, true},
        {316, 20, below(316, 150), NolkAnchoredPopoverVertical::above, 300, true},
        {136, 20, below(136, 100), NolkAnchoredPopoverVertical::above, 220, true},
        {216, 20, below(216, 200), NolkAnchoredPopoverVertical::below, 220, true},
        {100, 1000 - 392 - 12 + 1, below(100, 500), NolkAnchoredPopoverVertical::below, 392, false},
        {100, 1000 - 392 - 12, below(100, 500), NolkAnchoredPopoverVertical::below, 392, true},
    };
    for (const Case &c : cases) {
        // The card is 392 wide and at most 392 high, with 220 as the least height even where the
        // room is smaller.
        const NolkAnchoredPopoverLayout layout = resolveNolkAnchoredPopoverLayout(
            QRectF(c.anchorLeft, c.anchorTop, 40, 32), QSizeF(1000, c.overlayHeight), 12, 4, 392, 392, 220);
        EXPECT_EQ(layout.vertical, c.vertical) << c.anchorTop;
        EXPECT_EQ(layout.maxHeight, c.maxHeight) << c.anchorTop;
        EXPECT_EQ(layout.alignLeft, c.alignLeft) << c.anchorLeft;
    }
}

TEST_F(NolkPopoverViewTest, OnlyOneAnchoredPopoverIsOpenAndItsBarrierBlocks)
{
    QPushButton *page = pageButton(QRect(500, 500, 200, 60));
    const auto makeAnchored = [&](QPoint at) {
        auto *popover = new NolkAnchoredPopover(
            new QWidget, [](qreal) { return new QWidget; }, u"来源"_s);
        popover->setParent(window());
        popover->setGeometry(QRect(at, QSize(60, 32)));
        popover->show();
        return popover;
    };
    NolkAnchoredPopover *first = makeAnchored(QPoint(20, 100));
    // Placed low in the window, with more room above than below, so that its card has to go above.
    NolkAnchoredPopover *second = makeAnchored(QPoint(20, 600));
    settle();
    clickOn(first);
    ASSERT_TRUE(first->isOpen());
    EXPECT_EQ(NolkAnchoredPopover::currentAnchoredPopover(), first);
    EXPECT_EQ(first->card()->width(), 392);
    EXPECT_EQ(accessible(first->barrier())->text(QAccessible::Name), u"关闭来源"_s);
    settle();
    EXPECT_EQ(first->card()->geometry().top(), first->geometry().bottom() + 1 + 4);

    // Opened from code, since a click on the second anchor would land on the barrier of the first.
    second->showCard();
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(second->isOpen());
    EXPECT_EQ(second->layoutUsed().vertical, NolkAnchoredPopoverVertical::above);

    // Unlike the outside tap on a menu popover, this one closes the card without pressing the
    // button.
    clickOn(page);
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(m_pageClicks, 0) << "the barrier takes the tap";
    EXPECT_EQ(NolkAnchoredPopover::currentAnchoredPopover(), nullptr);
}

TEST_F(NolkPopoverViewTest, HoverTipShowsAfter300msAndNeverTakesThePointer)
{
    ScopedFakeClock clock;
    auto *row = new QWidget;
    row->setFixedSize(200, 36);
    auto *tip = add(new NolkDisabledMenuItemHoverTip(u"需要升级"_s, row));
    hover(tip);
    clock->advance(299ms);
    EXPECT_FALSE(tip->isTipShown());
    clock->advance(1ms);
    ASSERT_TRUE(tip->isTipShown());
    settle();
    // The attribute sends pointer events through to what lies beneath, so a tip under the pointer
    // does not make the row lose its hover.
    EXPECT_TRUE(tip->tip()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The middle of the row's lower edge, mapped to the window so that it can be compared with the
    // tip's geometry.
    const QPoint rowBottom = tip->mapTo(window(), QPoint(tip->width() / 2, tip->height()));
    EXPECT_EQ(tip->tip()->geometry().top(), rowBottom.y() + 8);
    EXPECT_NEAR(tip->tip()->geometry().center().x(), rowBottom.x(), 1);
    clock->advance(5s);
    EXPECT_TRUE(tip->isTipShown()) << "it stays while the pointer is over the row";
    unhover(tip);
    // Hiding has no delay: the clock is not advanced after the pointer leaves.
    EXPECT_FALSE(tip->isTipShown());

    auto *silent = add(new NolkDisabledMenuItemHoverTip(QString(), new QWidget));
    hover(silent);
    // Without a text the delay does not even start, so there is nothing to wait for.
    EXPECT_FALSE(silent->isPending());
    clock->advance(1s);
    EXPECT_FALSE(silent->isTipShown());
}

} // namespace
} // namespace nolk::test
