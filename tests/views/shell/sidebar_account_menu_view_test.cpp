/*
 * Checks the account menu at two levels: label, width and position arithmetic in tables against
 * static functions, and the live menu in a shown window. A live test calls makeMenu, opens the
 * menu by click or key, and reads the rows of its body. The body exists only while the menu is
 * open, so a pointer to it must be fetched again after each reopening. Expected texts are Chinese
 * except in the one test that loads English and puts Chinese back.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/shell/sidebar_avatar.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/services/billing/billing_formatters.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "app/widgets/business/nolk_cached_avatar.h"
#include "runtime/ui/overlay_layer.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/views/shell/sidebar_account_menu_test_support.h"

#include <QtCore/QJsonArray>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Sets usage figures that reach the edges of the percent label, before a test makes its menu, and
// adds helpers for opening the menu and reading what a user or a screen reader gets.
class SidebarAccountMenuViewTest : public SidebarAccountMenuTest {
protected:
    void SetUp() override
    {
        SidebarAccountMenuTest::SetUp();
        // Recording time full, model calls without a quota, cloud storage at 12.5 %.
        appState->data().usageSummary
            = {{u"items"_s,
                QJsonArray {
                    QJsonObject {
                        {u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaAmount"_s, 100}, {u"usedAmount"_s, 150}},
                    QJsonObject {
                        {u"abilityCode"_s, u"MODEL_CALL_POINTS"_s}, {u"quotaAmount"_s, 0}, {u"usedAmount"_s, 3}}}}};
    }
    // Opens the menu by a click on the account row and waits for its holders.
    AccountMenuBody *open()
    {
        clickOn(menu->accountRow());
        EXPECT_TRUE(menu->menuOpen());
        // Finished loading is not enough: the subscription must hold a value, and the storage row
        // must have swapped its dash for a figure. The condition reads the body, so the menu has
        // to stay open meanwhile.
        waitUntil([&] {
            pump();
            return !container->read(usageSummaryProvider).isLoading()
                && !container->read(privateCloudCapacityProvider).isLoading()
                && !container->read(subscriptionStatusProvider).isLoading()
                && container->read(subscriptionStatusProvider).hasValue()
                && menu->menuBody()->cloudStorageRow()->valueText()->text() != u"—"_s;
        });
        return menu->menuBody();
    }
    // The label is shown and as wide as its text laid out.
    static bool shownWhole(const NolkText *label)
    {
        // Measured in the font the label really resolved to. The needed width is fractional and
        // the label's is whole, so a text of 84.3 needs a label of at least 85.
        const qreal needed = QFontMetricsF(label->resolvedStyle().font()).horizontalAdvance(label->text());
        return label->isVisible() && label->width() >= needed;
    }
    // Asks the accessibility interface, not the widget's property, so the test sees the name that
    // assistive tools are given.
    static QString nameOf(QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }
    static QAccessible::Role roleOf(QWidget *w) { return QAccessible::queryAccessibleInterface(w)->role(); }
    NolkColors colors() const { return nolkColors(window.get()); }
    // Tests compare this count before and after an opening, so the starting number does not
    // matter.
    int overlayEntries() const { return int(OverlayLayer::of(window.get())->entries().size()); }
};

TEST_F(SidebarAccountMenuViewTest, PercentLabelsTable)
{
    struct Case {
        const char *what;
        std::optional<UsageAbilityItem> item;
        QString label;
    };
    // The share is held at 100 and rounded to the nearest whole, halves up: 150 of 100 gives 100%,
    // 315 of 1200 is 26.25 and gives 26%, 1 of 200 is 0.5 and gives 1%. A quota below 1 yields the
    // dash, as a missing item does, so no division by zero arises.
    const Case cases[] = {
        {"no item", std::nullopt, u"—"_s},
        {"quota 0", UsageAbilityItem {BillingAbilityCode::meetingRecording, 0, 0}, u"—"_s},
        {"quota below 1", UsageAbilityItem {BillingAbilityCode::meetingRecording, -1, 0}, u"—"_s},
        {"over the quota", UsageAbilityItem {BillingAbilityCode::meetingRecording, 100, 150}, u"100%"_s},
        {"rounded down", UsageAbilityItem {BillingAbilityCode::meetingRecording, 1200, 315}, u"26%"_s},
        {"rounded up", UsageAbilityItem {BillingAbilityCode::meetingRecording, 200, 1}, u"1%"_s},
        {"unused", UsageAbilityItem {BillingAbilityCode::meetingRecording, 10, 0}, u"0%"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AccountMenuBody::_percentLabel(c.item), c.label) << c.what;
}

TEST_F(SidebarAccountMenuViewTest, PlanLabelsTable)
{
    const S s = S::of(window.get());
    // No plan, the free plan and the code ULTRA, which has no label of its own, share the guest
    // label.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, u"游客模式"_s}, {u"FREE"_s, u"游客模式"_s}, {u"PLUS"_s, u"Plus"_s},
        {u"PRO"_s, u"Pro"_s},          {u"MAX"_s, u"Max"_s},       {u"ULTRA"_s, u"游客模式"_s},
    };
    for (const auto &[code, label] : cases) {
        // A missing code stays empty instead of going through the parser, so the first case tests
        // the label function with no plan at all.
        const std::optional<BillingPlanCode> plan
            = code ? std::optional(parseBillingPlanCode(QJsonValue(*code))) : std::nullopt;
        EXPECT_EQ(subscriptionPlanStatusLabel(s, plan), label) << code.value_or(u"none"_s).toStdString();
    }
}

TEST_F(SidebarAccountMenuViewTest, MenuWidthCountsWideCodePointsAndIsClamped)
{
    makeMenu(false);
    const S s = S::of(menu);
    // The bounds are multiples of this size. With a size of 14, twelve wide characters need at
    // least 168, or 252 at a scale of 1.5, and ten narrow ones at least 86.8.
    const qreal fontSize = *nolkType(menu).bodyDefault.fontSize;
    const QString twelve = u"一二三四五六七八九十百千"_s;
    ASSERT_EQ(twelve.size(), 12);
    EXPECT_GE(AccountMenuBody::measureMenuText(menu, twelve), 12 * fontSize);
    // Scaled text counts scaled.
    EXPECT_GE(AccountMenuBody::measureMenuText(menu, twelve, 1.5), 12 * fontSize * 1.5);
    // A surrogate pair is one code point, and one wide one.
    EXPECT_GE(AccountMenuBody::measureMenuText(menu, u"😀"_s), fontSize);
    // The upper bound catches counting by UTF-16 units: the emoji takes two of them and would then
    // come out at two font sizes or more.
    EXPECT_LT(AccountMenuBody::measureMenuText(menu, u"😀"_s), 2 * fontSize);
    // Narrow text is estimated at 0.62 of the font size a character at least.
    EXPECT_GE(AccountMenuBody::measureMenuText(menu, u"iiiiiiiiii"_s), 10 * fontSize * 0.62 - 0.001);

    const NolkSpaceMetrics space = nolkSpace(menu);
    // The room the menu row has in the expanded sidebar: its fixed width of 236 less the inset on
    // both sides, as makeMenu lays it out.
    const qreal base = 236 - 2 * space.insetControl();
    EXPECT_EQ(menu->_menuWidthBase(), base);
    EXPECT_EQ(AccountMenuBody::resolveMenuWidth(menu, s, u"A"_s, QString()), base) << "raised to the sidebar's width";
    // The ceiling: two hundred characters, wide or narrow, would need far more than 360. Together
    // with the case above, this pins both ends of the range.
    EXPECT_EQ(AccountMenuBody::resolveMenuWidth(menu, s, QString(200, u'名'), u"Plus"_s), 360.0);
    EXPECT_EQ(AccountMenuBody::resolveMenuWidth(menu, s, QString(200, u'n'), u"Plus"_s), 360.0);
}

// What the user sees of a long name: the menu grows past the sidebar's width
// until the name and the subscription row with its plan show whole.
TEST_F(SidebarAccountMenuViewTest, ALongNameShowsWholeInTheMenu)
{
    makeMenu(false);
    // The first profile is in before the data changes, so the refresh below is what brings the
    // long name. It has to arrive before the menu opens, because the panel's width is settled at
    // opening.
    loaded(userProfileSummaryProvider);
    const QString twelve = u"一二三四五六七八九十百千"_s;
    appState->data().profile = {{u"nickname"_s, twelve}};
    EXPECT_TRUE(test::waitFor(container->notifier(userProfileSummaryProvider)->refreshIfChanged()));
    AccountMenuBody *body = open();
    pump();
    NolkText *name = body->userItem()->row()->label();
    ASSERT_EQ(name->text(), twelve);
    EXPECT_TRUE(shownWhole(name)) << name->width() << " wide";
    EXPECT_EQ(body->planText()->text(), u"Plus"_s);
    EXPECT_TRUE(shownWhole(body->planText()));
    EXPECT_TRUE(shownWhole(body->subscriptionItem()->row()->label()));
    // Without this, the test would also pass for a name that fits the base width and never makes
    // the menu grow.
    EXPECT_GT(menu->menuPanel()->width(), qRound(menu->_menuWidthBase())) << "wider than the sidebar for the name";
    EXPECT_LE(menu->menuPanel()->width(), 360);
}

// In English the subscription row with the free plan's label is the menu's
// widest line: the menu grows for the label too, which shows whole.
TEST_F(SidebarAccountMenuViewTest, ThePlanLabelShowsWholeInTheMenu)
{
    // The loaded texts are shared by the whole process, so English has to be in place before the
    // menu is made.
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    // A destructor does the restoring, because a failed ASSERT returns from the test early; later
    // tests compare Chinese texts.
    const struct Restore {
        ~Restore() { (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})); }
    } restore;
    appState->data().subscriptionStatus.insert(u"planCode"_s, u"FREE"_s);
    makeMenu(false);
    loaded(userProfileSummaryProvider);
    // A two-letter name cannot be the widest line, so any growth of the panel must come from the
    // subscription row.
    appState->data().profile = {{u"nickname"_s, u"Al"_s}};
    EXPECT_TRUE(test::waitFor(container->notifier(userProfileSummaryProvider)->refreshIfChanged()));
    AccountMenuBody *body = open();
    pump();
    ASSERT_EQ(body->userItem()->row()->label()->text(), u"Al"_s);
    EXPECT_EQ(body->planText()->text(), u"Guest mode"_s);
    EXPECT_TRUE(shownWhole(body->planText())) << body->planText()->width() << " wide";
    EXPECT_TRUE(shownWhole(body->subscriptionItem()->row()->label()));
    EXPECT_GT(menu->menuPanel()->width(), qRound(menu->_menuWidthBase())) << "wider than the sidebar for the plan";
}

TEST_F(SidebarAccountMenuViewTest, AnchoringTable)
{
    struct Case {
        const char *layout;
        bool collapsed;
        bool rtl;
        SidebarAccountMenuAnchor anchor;
    };
    const qreal shift = 7;
    const qreal gap = 8;
    const qreal navigationMinimal = 40;
    // An anchor holds a point on the row, a point on the menu that is laid on it, and an offset.
    // Points are fractions of the box, so {0, 1} is the bottom left. Expanded, the menu's bottom
    // corner meets the row's top corner and is lifted by the gap. Collapsed, it stands beside the
    // row: 7 + 8 = 15 to the right, or 7 - 8 = -1 in right to left. The -6 is (40 - 28) / 2, which
    // levels the menu with the bottom of the 28-point avatar centred in a 40-point row.
    const Case cases[] = {
        {"expanded, left to right", false, false, {{0, 0}, {0, 1}, {shift, -gap}}},
        {"expanded, right to left", false, true, {{1, 0}, {1, 1}, {shift, -gap}}},
        {"collapsed, left to right", true, false, {{1, 1}, {0, 1}, {shift + gap, -6}}},
        {"collapsed, right to left", true, true, {{0, 1}, {1, 1}, {shift - gap, -6}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SidebarAccountMenu::accountMenuAnchor(c.collapsed, c.rtl, shift, gap, navigationMinimal), c.anchor)
            << c.layout;
}

TEST_F(SidebarAccountMenuViewTest, HorizontalShiftKeepsTheMenuFourPointsInside)
{
    struct Case {
        const char *what;
        QRectF row;
        bool collapsed;
        bool rtl;
        qreal shift;
    };
    // A width of 500 leaves 4 to 496 for the menu.
    const QSizeF overlay(500, 400);
    const qreal width = 220;
    // Expanded, the menu starts at the row's start edge; collapsed, it starts beyond the row's end
    // edge. Thus a row at 300 and a collapsed row ending at 240 + 60 both put the right side at
    // 520, which is 24 too far, giving -24. In right to left the menu ends at 100 and begins at
    // -120, so it moves by 124 to reach 4. A row with no size yields 0, although its left of 0
    // would otherwise ask for 4.
    const Case cases[] = {
        {"expanded ltr fits", {12, 300, 212, 40}, false, false, 0},
        {"expanded ltr past the right", {300, 300, 212, 40}, false, false, 496 - 220 - 300.0},
        {"expanded ltr past the left", {2, 300, 40, 40}, false, false, 2},
        {"expanded rtl fits", {276, 300, 212, 40}, false, true, 0},
        {"expanded rtl past the left", {0, 300, 100, 40}, false, true, 4 - (100 - 220.0)},
        {"collapsed ltr fits", {0, 300, 60, 40}, true, false, 0},
        {"collapsed ltr past the right", {240, 300, 60, 40}, true, false, 496 - 220 - 300.0},
        {"collapsed rtl fits", {440, 300, 60, 40}, true, true, 0},
        {"collapsed rtl past the left", {100, 300, 60, 40}, true, true, 4 - (100 - 220.0)},
        {"row not laid out", {0, 0, 0, 0}, false, false, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(
            SidebarAccountMenu::accountMenuHorizontalShift(c.row, overlay, QMargins(), c.collapsed, c.rtl, width),
            c.shift)
            << c.what;
    // View padding moves both limits.
    EXPECT_DOUBLE_EQ(SidebarAccountMenu::accountMenuHorizontalShift({2, 300, 40, 40}, overlay, QMargins(10, 0, 0, 0),
                                                                    false, false, width),
                     12);
    // An overlay that has no size yet gives no shift either, where the limits would make no sense.
    EXPECT_DOUBLE_EQ(
        SidebarAccountMenu::accountMenuHorizontalShift({0, 0, 0, 0}, QSizeF(), QMargins(), true, false, width), 0);
}

TEST_F(SidebarAccountMenuViewTest, CollapsedMenuPastTheRightEdgeShiftsByTheExcessThenTheGap)
{
    // Narrow enough that a collapsed sidebar of 60 and the menu beside it do not fit.
    resizeWindow(QSize(260, 600));
    makeMenu(true);
    AccountMenuBody *body = open();
    ASSERT_NE(body, nullptr);
    NolkMainNavigationPopupPanel *panel = menu->menuPanel();
    const QRect row = boxOf(menu->accountRow());
    const qreal width = menu->menuWidth();
    const qreal maxX = window->width() - 4;
    // How far the menu would pass the limit if it began right at the row's end. With a row ending
    // at 60 and a menu of 220, that is 60 + 220 - 256 = 24.
    const qreal excess = row.right() + 1 + width - maxX;
    ASSERT_GT(excess, 0) << "the window is narrow enough for the case";
    const qreal gap = nolkSpace(menu).stackRelated();
    EXPECT_EQ(panel->width(), qRound(width));
    // The gap is added after the shift and is not part of the excess: with the numbers above and a
    // gap of 8, the panel starts at 60 - 24 + 8 = 44. One pixel is allowed for rounding.
    EXPECT_NEAR(boxOf(panel).left(), row.right() + 1 - excess + gap, 1);
    // Bottom level with the 28-point avatar's bottom.
    const QRect avatar = boxOf(menu->accountRow()->avatar());
    EXPECT_EQ(avatar.height(), 28);
    EXPECT_NEAR(boxOf(panel).bottom(), avatar.bottom(), 1);
}

TEST_F(SidebarAccountMenuViewTest, ExpandedMenuOpensAboveTheRowAtItsStartEdgeInBothDirections)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        // The look comes before makeMenu, which reads the theme's colours as it builds the
        // sidebar.
        look(Brightness::Light, direction);
        makeMenu(false);
        open();
        const QRect row = boxOf(menu->accountRow());
        const QRect panel = boxOf(menu->menuPanel());
        const int gap = qRound(nolkSpace(menu).stackRelated());
        // The first pixel below the panel lies one gap above the row: with the row's top at 640
        // and a gap of 8, the panel's last pixel is 631.
        EXPECT_EQ(panel.bottom() + 1, row.top() - gap);
        // The start edge is the right one in right to left. Both sides of the comparison use the
        // last pixel there, so no + 1 is needed.
        if (direction == Qt::LeftToRight)
            EXPECT_EQ(panel.left(), row.left());
        else
            EXPECT_EQ(panel.right(), row.right());
        EXPECT_EQ(menu->menuPanel()->layoutDirection(), direction);
        // Closing through the barrier also leaves the next direction to begin with a closed menu.
        clickOn(menu->menuBarrier());
        EXPECT_FALSE(menu->menuOpen());
    }
}

TEST_F(SidebarAccountMenuViewTest, MenuShowsTheHoldersAndFollowsThemWhileOpen)
{
    makeMenu(false);
    // The nickname arrives from the gateway some time after the row is built, so the row is
    // polled, not read once.
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return menu->accountRow()->nicknameText()->text() == u"Demo User"_s;
    }));
    AccountMenuBody *body = open();
    // Opening asks the shell for a silent refresh, once each time; the count reaches 2 at the
    // reopening below.
    EXPECT_EQ(silentRefreshes, 1);
    EXPECT_EQ(body->userItem()->row()->label()->text(), u"Demo User"_s);
    EXPECT_EQ(body->planText()->text(), u"Plus"_s);
    // The plan shows on the subscription row, at its trailing end.
    EXPECT_TRUE(body->subscriptionItem()->isAncestorOf(body->planText()));
    EXPECT_TRUE(body->planText()->isVisible());
    // Compared in the item's own coordinates; a larger x means trailing because this test runs
    // left to right.
    EXPECT_GT(body->planText()->mapTo(body->subscriptionItem(), QPoint()).x(),
              body->subscriptionItem()->row()->label()->mapTo(body->subscriptionItem(), QPoint()).x());
    // The fixture's figures on screen: 150 of 100 is held at 100%, a quota of 0 shows the dash,
    // and 12.5 % rounds up.
    EXPECT_EQ(body->recordingRow()->valueText()->text(), u"100%"_s);
    EXPECT_EQ(body->modelCallsRow()->valueText()->text(), u"—"_s);
    EXPECT_EQ(body->cloudStorageRow()->valueText()->text(), u"13%"_s);
    EXPECT_TRUE(body->usageExpanded());
    EXPECT_EQ(body->signOutItem()->row()->label()->resolvedStyle().color,
              nolkToneColor(colors(), NolkTextTone::danger));
    EXPECT_EQ(body->userItem()->row()->leadingView()->findChild<NolkCachedAvatar *>()->avatarSize(), 28);

    // The usage row folds its three figures away and back.
    clickOn(body->usageItem()->row());
    EXPECT_FALSE(body->usageExpanded());
    EXPECT_FALSE(body->disclosure()->expanded());
    EXPECT_FALSE(body->recordingRow()->isVisible());
    EXPECT_FALSE(body->cloudStorageRow()->isVisible());
    EXPECT_TRUE(menu->menuOpen());
    clickOn(body->usageItem()->row());
    EXPECT_TRUE(body->recordingRow()->isVisible());

    // A holder that changes while the menu is open updates it in place.
    container->notifier(subscriptionStatusProvider)
        ->applySilentStatus(SubscriptionStatus::fromJson({{u"planCode"_s, u"MAX"_s}}));
    // The same body pointer is read before and after the change, which shows that the open menu
    // was updated and not rebuilt.
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return body->planText()->text() == u"Max"_s;
    }));
    const qreal width = menu->menuWidth();
    EXPECT_EQ(menu->menuPanel()->width(), qRound(width)) << "the width is fixed for the opening";

    // Reopened, usage starts expanded again.
    clickOn(body->usageItem()->row());
    clickOn(menu->accountRow());
    EXPECT_FALSE(menu->menuOpen()) << "a second tap closes";
    // Closing drops the body, so `body` must not be used from here on.
    EXPECT_EQ(menu->menuBody(), nullptr);
    open();
    EXPECT_TRUE(menu->menuBody()->usageExpanded());
    EXPECT_EQ(silentRefreshes, 2);
}

TEST_F(SidebarAccountMenuViewTest, DisplayNameFallsBackToTheSessionThenTheDefault)
{
    makeMenu(false);
    loaded(userProfileSummaryProvider);
    // After a refresh of the profile, the row shows the name it resolves to.
    const auto shows = [&](const QString &expected) {
        EXPECT_TRUE(test::waitFor(container->notifier(userProfileSummaryProvider)->refreshIfChanged()));
        return waitUntil([&] {
            pump();
            return menu->accountRow()->nicknameText()->text() == expected;
        });
    };
    // The spaces around the name are trimmed before it is shown.
    appState->data().profile = {{u"nickname"_s, u"  Ada  "_s}};
    EXPECT_TRUE(shows(u"Ada"_s));
    // A nickname of nothing but spaces counts as none. The home data is emptied as well, so that
    // it cannot supply a name and the session's is next in line.
    appState->data().profile = {{u"nickname"_s, u"   "_s}};
    appState->data().meHome = {};
    const std::optional<QString> sessionName = auth->session()->userNickname;
    // The expectation follows the session that the sign-in made: its trimmed nickname if there is
    // one, else the fixed default.
    EXPECT_TRUE(shows(sessionName && !sessionName->trimmed().isEmpty() ? sessionName->trimmed() : u"Nolk_User"_s));
    // The free function and the row must agree, so other places can show the same name without the
    // widget.
    EXPECT_EQ(sidebarAccountDisplayName(*container), menu->accountRow()->nicknameText()->text());
}

TEST_F(SidebarAccountMenuViewTest, ClosingRulesTable)
{
    struct Case {
        const char *how;
        std::function<void(SidebarAccountMenuViewTest &)> close;
        int settings;
        int upgrades;
    };
    // Each case gives one way of closing and the callback counts it must leave behind. Only the
    // settings and subscription rows act as well as close; the others must leave both counts at 0.
    // The point (900, 100) is far from the sidebar and its menu, so that click lands on the
    // barrier.
    const Case cases[] = {
        {"barrier", [](SidebarAccountMenuViewTest &t) { t.clickAt(QPoint(900, 100)); }, 0, 0},
        {"second tap", [](SidebarAccountMenuViewTest &t) { t.clickOn(t.menu->accountRow()); }, 0, 0},
        {"settings", [](SidebarAccountMenuViewTest &t) { t.clickOn(t.menu->menuBody()->settingsItem()->row()); }, 1, 0},
        {"subscription",
         [](SidebarAccountMenuViewTest &t) { t.clickOn(t.menu->menuBody()->subscriptionItem()->row()); }, 0, 1},
        {"collapsing", [](SidebarAccountMenuViewTest &t) { t.menu->setCollapsed(true); }, 0, 0},
        {"escape",
         [](SidebarAccountMenuViewTest &t) { t.keyOn(t.menu->menuBody()->usageItem()->row(), Qt::Key_Escape); }, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // The counters belong to the fixture and would otherwise carry over from the case before.
        settingsOpened = 0;
        upgrades = 0;
        makeMenu(false);
        // Counted with the menu made but still closed, so the difference is what opening alone
        // adds, and closing has to bring the count back to it.
        const int before = overlayEntries();
        open();
        EXPECT_EQ(overlayEntries(), before + 2) << "the barrier and the panel";
        EXPECT_EQ(menu->menuBarrier()->objectName(), u"sidebar-account-menu-barrier"_s);
        EXPECT_EQ(menu->menuBarrier()->accessibleName(), u"关闭个人菜单"_s);
        c.close(*this);
        EXPECT_FALSE(menu->menuOpen());
        EXPECT_EQ(overlayEntries(), before);
        // A tap leaves the pointer on the row, which is highlighted while hovered:
        // with the pointer gone, nothing but an open menu would highlight it.
        QTest::mouseMove(window->windowHandle(), QPoint(900, 100));
        pump();
        EXPECT_EQ(menu->accountRow()->currentFill(), colors().backgroundTransparent);
        EXPECT_EQ(settingsOpened, c.settings);
        EXPECT_EQ(upgrades, c.upgrades);
    }
    // Disposal with the menu open takes the popup along.
    makeMenu(false);
    const int before = overlayEntries();
    open();
    // The menu is a child of the sidebar and dies with it. Both pointers are cleared because
    // makeMenu would otherwise go through them to dismiss and delete again.
    delete sidebar;
    sidebar = nullptr;
    menu = nullptr;
    pump();
    EXPECT_EQ(overlayEntries(), before);
}

TEST_F(SidebarAccountMenuViewTest, CancellingSignOutLeavesTheUserSignedInAndTheMenuClosed)
{
    makeMenu(false);
    open();
    clickOn(menu->menuBody()->signOutItem()->row());
    EXPECT_FALSE(menu->menuOpen()) << "closed before the question";
    // The question is not necessarily up when the click returns, so the test waits for its route
    // before touching the panel.
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    auto *panel = qobject_cast<NolkDesktopDialogPanel *>(NolkDialogRoute::openRoutes().last()->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(nameOf(panel->secondaryButton()), u"取消"_s);
    clickOn(panel->secondaryButton());
    EXPECT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    pump();
    // Cancelling must not reach the shell's callback at all, which is why the counter is checked
    // along with the session.
    EXPECT_EQ(signOuts, 0);
    EXPECT_TRUE(auth->session().has_value());
    EXPECT_FALSE(menu->menuOpen());

    // Confirmed, the shell's sign-out runs once.
    open();
    clickOn(menu->menuBody()->signOutItem()->row());
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    panel = qobject_cast<NolkDesktopDialogPanel *>(NolkDialogRoute::openRoutes().last()->content());
    ASSERT_NE(panel, nullptr);
    clickOn(panel->primaryButton());
    // The callback really clears the session, and the test waits for that to show. A count of 1
    // afterwards covers both rounds: none from the cancelled one, one from this.
    EXPECT_TRUE(waitUntil([&] { return !auth->session().has_value(); }));
    EXPECT_EQ(signOuts, 1);
}

TEST_F(SidebarAccountMenuViewTest, AccountRowFacesExpandedAndCollapsed)
{
    makeMenu(false);
    SidebarAccountRow *row = menu->accountRow();
    const NolkGeometryMetrics geometry = nolkGeometry(menu);
    EXPECT_GE(row->height(), qRound(geometry.navigationMinimal()));
    EXPECT_TRUE(row->nicknameText()->isVisible());
    EXPECT_EQ(row->currentFill(), colors().backgroundTransparent);
    // Hover is produced by events sent straight to the row, so it does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(2, 2), row->mapToGlobal(QPointF(2, 2)), row->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->currentFill(), colors().actionAccentSoft);
    // Press and release are sent apart, since the dimmed opacity can be read only while the button
    // is down.
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_EQ(row->currentOpacity(), 0.68);
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->rect().center());
    pump();
    EXPECT_TRUE(menu->menuOpen());
    EXPECT_EQ(row->currentOpacity(), 1);
    QEvent leave(QEvent::Leave);
    // With the hover gone, the open menu is the one reason left for the highlight.
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(row->currentFill(), colors().actionAccentSoft) << "open keeps the background";
    // Closed first, so that the collapsed checks below see the row without an open menu.
    menu->_dismissMenu();

    menu->setCollapsed(true);
    pump();
    EXPECT_FALSE(row->nicknameText()->isVisible());
    // The same enter event as before: expanded it brought the accent fill, collapsed it must
    // change nothing.
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->currentFill(), colors().backgroundTransparent) << "never a background when collapsed";
    EXPECT_NEAR(boxOf(row->avatar()).center().x(), boxOf(row).center().x(), 1) << "centred";
}

TEST_F(SidebarAccountMenuViewTest, UpdateAndNotificationSlotsOnlyInTheExpandedSidebar)
{
    makeMenu(false);
    auto *bell = new QWidget;
    bell->setObjectName(u"test-bell"_s);
    bell->setFixedSize(28, 28);
    menu->setNotificationButton(bell);
    pump();
    const QWidget *slot = menu->findChild<QWidget *>(u"sidebar-account-notification-slot"_s);
    ASSERT_NE(slot, nullptr);
    // The slot is narrower than its 28-pixel bell, which keeps its size and stands out by 5 on
    // either side. That is why the centres are compared and not the edges.
    EXPECT_EQ(slot->width(), 18);
    EXPECT_EQ(slot->height(), qRound(nolkGeometry(menu).controlCompact()));
    EXPECT_TRUE(bell->isVisible());
    // Centred on its slot, past its width (to the pixel: the slot's centre falls between two).
    EXPECT_NEAR(boxOf(bell).center().x(), boxOf(slot).center().x(), 1);
    EXPECT_NEAR(boxOf(bell).center().y(), boxOf(slot).center().y(), 1);
    EXPECT_EQ(bell->width(), 28);
    const QWidget *updateSlot = menu->findChild<QWidget *>(u"sidebar-account-update-slot"_s);
    EXPECT_FALSE(updateSlot->isVisible()) << "no update, no box";
    // Both values are last pixels, so their difference is exactly the space left after the slot.
    const int end = boxOf(menu).right() - boxOf(slot).right();
    EXPECT_EQ(end, qRound(nolkSpace(menu).stackRelated()));

    auto *update = new QWidget;
    update->setFixedSize(20, 20);
    menu->setUpdateButton(update);
    pump();
    EXPECT_TRUE(updateSlot->isVisible());
    // The slot keeps its 36 by 36 whatever the button's size, here 20 by 20.
    EXPECT_EQ(updateSlot->size(), QSize(36, 36));
    const int insetControl = qRound(nolkSpace(menu).insetControl());
    // The + 1 turns the last pixel of the left box into its edge, so the result is the real space
    // between the two.
    EXPECT_EQ(boxOf(updateSlot).left() - (boxOf(menu->accountRow()).right() + 1), insetControl);
    EXPECT_EQ(boxOf(slot).left() - (boxOf(updateSlot).right() + 1), insetControl);
    EXPECT_LT(boxOf(updateSlot).right(), boxOf(slot).left());

    menu->setCollapsed(true);
    pump();
    EXPECT_FALSE(bell->isVisible());
    EXPECT_FALSE(updateSlot->isVisible());
    // Null takes the update button out again. Expanding then brings back the bell, which is still
    // set, but not the empty update slot.
    menu->setUpdateButton(nullptr);
    menu->setCollapsed(false);
    pump();
    EXPECT_FALSE(updateSlot->isVisible());
    EXPECT_TRUE(bell->isVisible());
}

TEST_F(SidebarAccountMenuViewTest, KeyboardAndAccessibility)
{
    makeMenu(false);
    SidebarAccountRow *row = menu->accountRow();
    EXPECT_EQ(roleOf(row), QAccessible::Button);
    EXPECT_EQ(nameOf(row), u"打开个人菜单"_s);
    // The row's selected state stands for an open menu; it is read again after opening.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(row)->state().selected);
    EXPECT_TRUE(row->focusPolicy() & Qt::TabFocus);
    // A widget has keyboard focus only in the active window, so without this the focus checks
    // would fail.
    QApplication::setActiveWindow(window.get());
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->hasFocus());

    keyOn(row, Qt::Key_Return);
    ASSERT_TRUE(menu->menuOpen());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row)->state().selected);
    AccountMenuBody *body = menu->menuBody();
    EXPECT_EQ(menu->menuPanel()->accessibleName(), u"个人菜单"_s);
    const std::pair<NolkMainNavigationPopupMenuItem *, QString> items[] = {
        {body->usageItem(), u"用量"_s},
        {body->subscriptionItem(), u"订阅"_s},
        {body->settingsItem(), u"设置"_s},
        {body->signOutItem(), u"退出登录"_s},
    };
    // The rows are announced as list items, unlike the account row, which is a button.
    for (const auto &[item, name] : items) {
        EXPECT_EQ(roleOf(item->row()), QAccessible::ListItem) << name.toStdString();
        EXPECT_EQ(nameOf(item->row()), name);
    }
    EXPECT_FALSE(nameOf(body->userItem()->row()).isEmpty());
    // Opened by key, the menu takes the focus to usage and not to the user row above it.
    EXPECT_TRUE(body->usageItem()->row()->hasFocus()) << "the keyboard moves into the menu";
    keyOn(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(body->subscriptionItem()->row()->hasFocus());
    keyOn(QApplication::focusWidget(), Qt::Key_Up);
    // From usage, one more step up goes round to sign-out, so the user row is not a stop for the
    // arrow keys.
    keyOn(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_TRUE(body->signOutItem()->row()->hasFocus()) << "wraps around";
    // Up from sign-out reaches settings, where Space runs the action and closes the menu; the
    // count of 1 proves which row had the focus.
    keyOn(QApplication::focusWidget(), Qt::Key_Up);
    keyOn(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_TRUE(row->hasFocus()) << "back on the row";

    keyOn(row, Qt::Key_Space);
    ASSERT_TRUE(menu->menuOpen());
    // Usage has the focus right after opening, so Space folds the figures and, unlike on settings,
    // leaves the menu open.
    keyOn(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(menu->menuBody()->usageExpanded()) << "space on usage folds it";
    // Escape works from whichever row has the focus and hands it back to the account row, so a
    // keyboard user does not lose their place.
    keyOn(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_TRUE(row->hasFocus());
}

} // namespace
} // namespace nolk::test
