/*
 * Checks the rows and panels of the main navigation popup: how menu items react to hover, press
 * and click, what a disabled item tells the user, and how stat rows, the disclosure icon and the
 * panel are laid out and coloured. Widgets are handed to the fixture's add helper and then driven
 * by simulated pointer input, after which the tests read back their state. The hover tip and the
 * turning icon depend on time, so their tests create a fake clock before the widget.
 */
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/overlays/nolk_anchored_popover.h"
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/overlay_view_test_support.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using NolkMainNavigationPopupViewTest = OverlayViewTest;

const QString kGear = u"assets/icons/nolk/sliders.svg"_s;

// The reason is trimmed and joined to the label with a comma, so its surrounding spaces do not
// reach the accessible name. The row ignores clicks but hovering still brings up the tip.
TEST_F(NolkMainNavigationPopupViewTest, DisabledItemExplainsItselfAfter300msAndInItsLabel)
{
    ScopedFakeClock clock;
    int taps = 0;
    auto *item = add(new NolkMainNavigationPopupMenuItem({.label = u"导出"_s,
                                                          .onTap = [&] { ++taps; },
                                                          .icon = kGear,
                                                          .enabled = false,
                                                          .disabledReason = u" 需要升级 "_s}));
    EXPECT_EQ(item->accessibleLabel(), u"导出, 需要升级"_s);
    QAccessibleInterface *a = accessible(item->row());
    EXPECT_EQ(a->text(QAccessible::Name), u"导出, 需要升级"_s);
    EXPECT_EQ(a->role(), QAccessible::ListItem);
    EXPECT_TRUE(a->state().disabled);
    ASSERT_NE(item->hoverTip(), nullptr);
    // Tip and row are separate widgets, so each gets its own hover event before the clock moves on
    // by the 300 ms delay.
    hover(item->hoverTip());
    hover(item->row());
    clock->advance(300ms);
    EXPECT_TRUE(item->hoverTip()->isTipShown());
    EXPECT_EQ(item->row()->currentFill().alpha(), 0) << "a disabled row never highlights";
    EXPECT_EQ(item->row()->currentOpacity(), 0.42);
    EXPECT_EQ(item->row()->cursor().shape(), Qt::ForbiddenCursor);
    click(item->row());
    EXPECT_EQ(taps, 0);

    // A reason made of spaces trims to nothing: no tip is built and the name gets no trailing
    // comma.
    auto *blank = add(new NolkMainNavigationPopupMenuItem(
        {.label = u"导出"_s, .icon = kGear, .enabled = false, .disabledReason = u"   "_s}));
    EXPECT_EQ(blank->hoverTip(), nullptr);
    EXPECT_EQ(accessible(blank->row())->text(QAccessible::Name), u"导出"_s);
}

// Pressing dims the row to 0.68 and releasing restores it, with one tap counted by then. A row
// without a handler keeps full opacity but is not interactive, so looks alone do not tell the two
// apart.
TEST_F(NolkMainNavigationPopupViewTest, EnabledItemHighlightsAndTapsOnlyWithAHandler)
{
    int taps = 0;
    auto *item
        = add(new NolkMainNavigationPopupMenuItem({.label = u"设置"_s, .onTap = [&] { ++taps; }, .icon = kGear}));
    hover(item->row());
    EXPECT_EQ(item->row()->currentFill(), colors().backgroundMark);
    press(item->row());
    EXPECT_EQ(item->row()->currentOpacity(), 0.68);
    release(item->row());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(item->row()->currentOpacity(), 1);
    EXPECT_GE(item->row()->height(), 36);

    auto *idle = add(new NolkMainNavigationPopupMenuItem({.label = u"关于"_s, .icon = kGear}));
    click(idle->row());
    EXPECT_EQ(idle->row()->currentOpacity(), 1) << "drawn enabled";
    EXPECT_FALSE(idle->row()->isInteractive());
}

// Given both, the row builds no icon. The 24-pixel avatar ends up inside the leading slot, which
// is 32 wide.
TEST_F(NolkMainNavigationPopupViewTest, AvatarWinsOverIconAndDestructiveRowsUseTheDangerTone)
{
    auto *avatar = new QWidget;
    avatar->setFixedSize(24, 24);
    auto *withAvatar = add(new NolkMainNavigationPopupMenuItem({.label = u"张三"_s, .icon = kGear, .avatar = avatar}));
    EXPECT_EQ(withAvatar->row()->icon(), nullptr);
    EXPECT_TRUE(withAvatar->row()->leadingView()->isAncestorOf(avatar));
    EXPECT_EQ(withAvatar->row()->leadingView()->width(), 32);

    auto *signOut = add(new NolkMainNavigationPopupMenuItem(
        {.label = u"退出登录"_s, .onTap = [] {}, .icon = u"assets/icons/nolk/sign-out.svg"_s, .destructive = true}));
    ASSERT_NE(signOut->row()->icon(), nullptr);
    EXPECT_EQ(signOut->row()->icon()->effectiveColor(), colors().statusDanger);
    EXPECT_EQ(signOut->row()->label()->resolvedStyle().color, nolkToneColor(colors(), NolkTextTone::danger));
}

TEST_F(NolkMainNavigationPopupViewTest, StatRowKeepsTheValueWholeAndAtTheOuterEdgeInRightToLeft)
{
    auto *stat = add(new NolkMainNavigationPopupStatRow(u"本月转写时长（包括所有已经上传并完成处理的会议录音文件）"_s,
                                                        u"12.5 / 300 h"_s));
    stat->setFixedWidth(260);
    settle();
    // geometry() is relative to the text's parent, so the parent's position is added to compare
    // both texts in the row's coordinates.
    const QRect label = stat->labelText()->geometry().translated(stat->labelText()->parentWidget()->pos());
    const QRect value = stat->valueText()->geometry().translated(stat->valueText()->parentWidget()->pos());
    // 48 pixels in all, of which 32 are the width of an item's leading slot.
    EXPECT_EQ(label.left(), 8 + 32 + 8) << "lined up with the item labels";
    EXPECT_GE(stat->valueText()->width(), stat->valueText()->sizeHint().width()) << "the value is never cut";
    EXPECT_LT(label.right(), value.left());

    stat->setLayoutDirection(Qt::RightToLeft);
    settle();
    const QRect valueRtl = stat->valueText()->geometry().translated(stat->valueText()->parentWidget()->pos());
    const QRect labelRtl = stat->labelText()->geometry().translated(stat->labelText()->parentWidget()->pos());
    EXPECT_EQ(valueRtl.left(), 8) << "the value sits at the left edge";
    EXPECT_LT(valueRtl.right(), labelRtl.left());
    // The row is mirrored but the value text is not, since right-to-left layout could reorder the
    // parts of 12.5 / 300 h.
    EXPECT_EQ(stat->valueText()->layoutDirection(), Qt::LeftToRight);
}

// 96 ms is just over half of 180, and the wide bounds leave room for an eased curve. 196 ms and
// the 200 ms on the way back lie past the end, where the value must be exactly 1 or 0.
TEST_F(NolkMainNavigationPopupViewTest, DisclosureTurnsOverIn180ms)
{
    ScopedFakeClock clock;
    auto *icon = add(new NolkMainNavigationPopupDisclosureIcon(false));
    EXPECT_EQ(icon->turns(), 0);
    icon->setExpanded(true);
    clock->advance(96ms);
    EXPECT_GT(icon->turns(), 0.3);
    EXPECT_LT(icon->turns(), 0.7);
    clock->advance(100ms);
    EXPECT_EQ(icon->turns(), 1);
    icon->setExpanded(false);
    clock->advance(200ms);
    EXPECT_EQ(icon->turns(), 0);
    EXPECT_EQ(NolkMainNavigationPopupDisclosureIcon(true).turns(), 1) << "no turn when built expanded";
}

// The two flags bring a border and the floating shadow; without them the panel has no border and
// the card shadow. The 280 is the panel's outer width, with the padding of 8 inside it.
TEST_F(NolkMainNavigationPopupViewTest, PanelAndDividerFollowTheirFlags)
{
    auto *divider = new NolkMainNavigationPopupDivider;
    auto *plain
        = add(new NolkMainNavigationPopupPanel({new NolkMainNavigationPopupStatRow(u"a"_s, u"1"_s), divider}, 280.0));
    auto *framed = add(new NolkMainNavigationPopupPanel({}, std::nullopt, true, true));
    EXPECT_EQ(plain->width(), 280);
    EXPECT_EQ(plain->fill(), colors().backgroundElevated);
    EXPECT_FALSE(plain->borderColor().has_value());
    EXPECT_EQ(plain->shadow(), m_theme->effects().card);
    EXPECT_EQ(framed->borderColor(), colors().borderDefault);
    EXPECT_EQ(framed->shadow(), m_theme->effects().floating);
    EXPECT_EQ(plain->effectivePadding(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(divider->height(), 1);
}

} // namespace
} // namespace nolk::test
