/*
 * Drives buttons with simulated pointer, focus and loading changes, then reads back their opacity,
 * fill, geometry, accessible state or rendered pixels. Buttons made by the fixture's helper share
 * one click counter, so the totals expected in a test run on from one button to the next. Whether
 * a button has a press callback is part of what is tested, because a button without one counts as
 * disabled. Expected colours are read from the theme, while sizes and opacities are written out as
 * numbers.
 */
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ButtonViewTest : public DesignViewTest {
protected:
    // Puts a new button into the fixture's tree. With withAction false the callback is left out,
    // and that absence is all it takes to get a disabled button.
    NolkButton *button(NolkButtonVariant variant, bool withAction = true)
    {
        auto *b = new NolkButton(u"保存"_s);
        b->setVariant(variant);
        b->setObjectName(u"save-button"_s);
        if (withAction)
            b->setOnPressed([this] { ++m_clicks; });
        return add(b);
    }
    // Starts at 0 in each test, because GoogleTest builds a new fixture object for each one.
    int m_clicks = 0;
};

TEST_F(ButtonViewTest, StatesAndOpacity)
{
    struct Case {
        NolkButtonVariant variant;
        bool action;
        bool hovered;
        bool pressed;
        qreal opacity;
    };
    // The opacity follows the strongest state: 0.42 without an action, even when hovered and
    // pressed as in the danger row, then 0.68 while pressed, then 0.88 for a hovered primary.
    // Ghost and secondary stay at 1 on hover because they change their fill instead, and inactive
    // stays at 1 even when pressed.
    const Case cases[] {
        {NolkButtonVariant::primary, true, false, false, 1},  {NolkButtonVariant::primary, true, true, false, 0.88},
        {NolkButtonVariant::primary, true, true, true, 0.68}, {NolkButtonVariant::ghost, true, true, false, 1},
        {NolkButtonVariant::secondary, true, true, false, 1}, {NolkButtonVariant::danger, false, true, true, 0.42},
        {NolkButtonVariant::inactive, true, true, true, 1},
    };
    for (const Case &c : cases) {
        NolkButton *b = button(c.variant, c.action);
        if (c.hovered)
            hover(b);
        if (c.pressed)
            press(b);
        EXPECT_DOUBLE_EQ(b->currentOpacity(), c.opacity) << static_cast<int>(c.variant);
        // A press is taken only where it could lead to a click. The third primary row expects
        // true; danger without an action and inactive with one expect false although press(b) was
        // sent to both.
        EXPECT_EQ(b->pressed(), c.pressed && c.action && c.variant != NolkButtonVariant::inactive);
        // Ends the press before the button is deleted, so the next case does not start with a
        // mouse button held down.
        if (c.pressed)
            release(b);
        delete b;
    }
}

TEST_F(ButtonViewTest, HoverFills)
{
    NolkButton *ghost = button(NolkButtonVariant::ghost);
    NolkButton *secondary = button(NolkButtonVariant::secondary);
    NolkButton *primary = button(NolkButtonVariant::primary);
    EXPECT_EQ(ghost->currentFill(), colors().backgroundTransparent);
    hover(ghost);
    hover(secondary);
    hover(primary);
    EXPECT_EQ(ghost->currentFill(), colors().actionAccentSoft);
    EXPECT_EQ(secondary->currentFill(), colors().backgroundSubtle);
    // Primary keeps its fill under hover and shows the hover by its opacity instead, 0.88 in the
    // table above.
    EXPECT_EQ(primary->currentFill(), colors().actionPrimary);
    unhover(ghost);
    EXPECT_EQ(ghost->currentFill(), colors().backgroundTransparent);

    // Inside a scope without hover backgrounds the ghost button dims instead.
    auto *scoped = new NolkButton(u"x"_s);
    scoped->setVariant(NolkButtonVariant::ghost);
    scoped->setOnPressed([] {});
    // The scope goes into the tree with the button inside it, so this button is built by hand: the
    // helper would add it to the tree directly.
    add(new NolkHoverBackground(false, scoped));
    hover(scoped);
    EXPECT_EQ(scoped->currentFill(), colors().backgroundTransparent);
    EXPECT_DOUBLE_EQ(scoped->currentOpacity(), 0.88);
}

TEST_F(ButtonViewTest, WithoutActionItIsADisabledButton)
{
    NolkButton *b = button(NolkButtonVariant::primary, false);
    hover(b);
    click(b);
    // The hover was sent but not taken, so a disabled button neither reports it nor shows the
    // pointing hand.
    EXPECT_FALSE(b->hovered());
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    EXPECT_DOUBLE_EQ(b->currentOpacity(), 0.42);
    // The disabled look comes from the opacity alone; the fill is still the primary colour.
    EXPECT_EQ(b->currentFill(), colors().actionPrimary);
    QAccessibleInterface *a = accessible(b);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), u"保存"_s);
    EXPECT_TRUE(a->state().disabled);
    // The fill is painted at 0.42.
    const QImage image = render(b);
    // Samples two pixels below the top at half width, away from the label. 0.42 * 255 is 107.1,
    // and the tolerance of 3 leaves room for rounding.
    EXPECT_NEAR(qAlpha(image.pixel(b->width() / 2, 2)), 0.42 * 255, 3);

    NolkButton *usable = button(NolkButtonVariant::primary);
    EXPECT_EQ(usable->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(accessible(usable)->state().disabled);
    click(usable);
    EXPECT_EQ(m_clicks, 1);
}

// The focus ring shows where Tab put the keyboard's focus, not where a click did.
TEST_F(ButtonViewTest, TheFocusRingFollowsTheKeyboard)
{
    NolkButton *b = button(NolkButtonVariant::secondary);
    b->setFocusPolicy(Qt::StrongFocus);
    QApplication::setActiveWindow(b->window());
    // Looks at one pixel in the middle of the top edge, where the ring is drawn. The first check,
    // made without focus, shows that the ordinary border there has a different colour.
    const auto ringShows = [&] { return render(b).pixelColor(b->width() / 2, 1) == colors().borderFocus; };
    EXPECT_FALSE(ringShows());
    struct Case {
        Qt::FocusReason reason;
        bool ring;
    };
    // Of these reasons only the mouse keeps the ring away; OtherFocusReason, the default when code
    // calls setFocus(), shows it.
    for (const Case c : {Case {Qt::TabFocusReason, true}, Case {Qt::MouseFocusReason, false},
                         Case {Qt::BacktabFocusReason, true}, Case {Qt::OtherFocusReason, true}}) {
        SCOPED_TRACE(int(c.reason));
        // Focus is dropped first because setFocus() does nothing on a widget that already has it,
        // and the new reason would never arrive.
        b->clearFocus();
        b->setFocus(c.reason);
        ASSERT_TRUE(b->hasFocus());
        EXPECT_EQ(ringShows(), c.ring);
    }
    b->clearFocus();
    EXPECT_FALSE(ringShows()) << "no focus, no ring";
}

TEST_F(ButtonViewTest, LoadingAndInactiveIgnoreClicks)
{
    NolkButton *loading = button(NolkButtonVariant::accent);
    loading->setLeadingIcon(NolkIcons::check);
    loading->setLoading(true);
    click(loading);
    EXPECT_EQ(m_clicks, 0);
    EXPECT_DOUBLE_EQ(loading->currentOpacity(), 0.42);
    EXPECT_FALSE(loading->leadingRect().isEmpty()) << "the spinner takes the leading slot";
    // Loading only suspends the callback, and the click made meanwhile is not kept for later: the
    // count goes from 0 to 1, not to 2.
    loading->setLoading(false);
    click(loading);
    EXPECT_EQ(m_clicks, 1);

    // Inactive ignores clicks even with a callback set, but unlike a disabled button it is not
    // dimmed. Its palette carries the state, so the pixel at its centre is fully opaque.
    NolkButton *inactive = button(NolkButtonVariant::inactive);
    click(inactive);
    EXPECT_EQ(m_clicks, 1);
    EXPECT_DOUBLE_EQ(inactive->currentOpacity(), 1);
    const NolkButtonPalette palette = NolkButtonPalette::of(colors(), NolkButtonVariant::inactive);
    EXPECT_EQ(palette.background, colors().backgroundInactive);
    EXPECT_EQ(palette.foreground, colors().textMeta);
    EXPECT_EQ(palette.border, colors().borderDefault);
    EXPECT_EQ(qAlpha(render(inactive).pixel(inactive->width() / 2, inactive->height() / 2)), 255);
}

TEST_F(ButtonViewTest, SizesAndTextRoles)
{
    const std::tuple<NolkControlSize, int, NolkTextVariant> cases[] {
        {NolkControlSize::xs, 32, NolkTextVariant::label},
        {NolkControlSize::sm, 36, NolkTextVariant::label},
        {NolkControlSize::md, 44, NolkTextVariant::body},
        {NolkControlSize::lg, 48, NolkTextVariant::body},
    };
    for (const auto &[size, height, role] : cases) {
        NolkButton *b = button(NolkButtonVariant::primary);
        b->setSize(size);
        EXPECT_EQ(b->sizeHint().height(), height);
        EXPECT_EQ(b->effectiveTextVariant(), role);
        // The text role follows the size until one is set; from then on the set role wins,
        // whatever the size.
        b->setTextVariant(NolkTextVariant::caption);
        EXPECT_EQ(b->effectiveTextVariant(), NolkTextVariant::caption);
    }
}

TEST_F(ButtonViewTest, AccessoryPlacementInAFullWidthButton)
{
    NolkButton *edge = button(NolkButtonVariant::secondary);
    edge->setFullWidth(true);
    edge->setLeadingIcon(NolkIcons::check);
    edge->setFixedWidth(400);
    // The icon takes no part in the centring: in 400 pixels the label's centre is at 200, as if
    // there were no icon.
    EXPECT_NEAR(edge->labelRect().center().x(), 200, 1) << "label centred across the whole width";
    EXPECT_NEAR(edge->leadingRect().left(), 16, 0.5) << "icon pinned at the start edge";
    EXPECT_EQ(edge->leadingRect().width(), 16);

    NolkButton *adjacent = button(NolkButtonVariant::secondary);
    adjacent->setFullWidth(true);
    adjacent->setLeadingIcon(NolkIcons::check);
    adjacent->setAccessoryPlacement(NolkButtonAccessoryPlacement::adjacent);
    adjacent->setFixedWidth(400);
    const QRectF icon = adjacent->leadingRect();
    const QRectF label = adjacent->labelRect();
    // Adjacent placement treats the icon, a gap of 8 and the label as one group and centres that,
    // so the middle between the icon's left and the label's right is 200 and the label itself sits
    // further right.
    EXPECT_NEAR(label.left() - icon.right(), 8, 0.5);
    EXPECT_NEAR((icon.left() + label.right()) / 2, 200, 1) << "the group is centred";

    QApplication::setLayoutDirection(Qt::RightToLeft);
    edge->setLayoutDirection(Qt::RightToLeft);
    // The start edge is now on the right, so the inset of 16 is taken from the full width: 400 -
    // 16 = 384.
    EXPECT_NEAR(edge->leadingRect().right(), 400 - 16, 0.5) << "mirrored in right-to-left";
    // Direction icons in the slots flip with the text; others keep their drawing.
    EXPECT_TRUE(nolkMirrorsHere(edge, u"assets/icons/nolk/send-right.svg"_s));
    EXPECT_FALSE(nolkMirrorsHere(edge, NolkIcons::check));
    const QImage before = render(edge);
    edge->setLeadingIcon(u"assets/icons/nolk/send-right.svg"_s);
    EXPECT_NE(render(edge), before);
}

TEST_F(ButtonViewTest, IconButton)
{
    auto *b = add(new NolkIconButton(NolkIcons::close, u"关闭"_s));
    EXPECT_EQ(b->sizeHint(), QSize(36, 36));
    EXPECT_DOUBLE_EQ(b->currentOpacity(), 0.42) << "no action";
    EXPECT_EQ(accessible(b)->text(QAccessible::Name), u"关闭"_s);
    int pressed = 0;
    b->setOnPressed([&] { ++pressed; });
    hover(b);
    EXPECT_EQ(b->currentFill(), colors().backgroundSubtle);
    EXPECT_DOUBLE_EQ(b->currentOpacity(), 1) << "an icon button never dims on hover";
    press(b);
    EXPECT_DOUBLE_EQ(b->currentOpacity(), 0.68);
    release(b);
    EXPECT_EQ(pressed, 1);

    b->setSelected(true);
    // The pointer is still over the button from the hover above, so this shows that selection wins
    // over the hover fill.
    EXPECT_EQ(b->currentFill(), colors().actionAccentSoft) << "selected keeps its fill under hover";
    EXPECT_EQ(b->foreground(), colors().actionAccent);
    EXPECT_TRUE(accessible(b)->state().selected);

    // Loading also beats selection and hover: the click is ignored and the opacity falls to the
    // same 0.42 as without an action.
    b->setLoading(true);
    click(b);
    EXPECT_EQ(pressed, 1);
    EXPECT_DOUBLE_EQ(b->currentOpacity(), 0.42);
    b->setSize(NolkControlSize::lg);
    EXPECT_EQ(b->sizeHint(), QSize(48, 48));
}

TEST_F(ButtonViewTest, PressEndsOutsideWithoutAClick)
{
    NolkButton *b = button(NolkButtonVariant::primary);
    press(b);
    EXPECT_TRUE(b->pressed());
    // The point lies outside the button. A click needs the release inside as well, so this one
    // ends the press and counts nothing.
    release(b, QPoint(-5, -5));
    EXPECT_FALSE(b->pressed());
    EXPECT_EQ(m_clicks, 0);
    QTest::mouseClick(b, Qt::RightButton);
    EXPECT_EQ(m_clicks, 0) << "no secondary-click action";
}

} // namespace
} // namespace nolk::test
