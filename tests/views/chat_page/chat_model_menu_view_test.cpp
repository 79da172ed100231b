/*
 * Tests the chat page's model menu at three levels: a ChatModelMenuController on a bare host
 * widget, the plan badge's label function alone, and the title of a mounted chat page. The menu
 * tests share a fixture whose callbacks write to plain members, so a test opens the menu, clicks
 * real widgets and compares what was recorded. The same five options feed both the fixture's menu
 * and the page's catalog. The page test runs as one sequence in which every stage starts from the
 * state the stage before it left.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/chat/widgets/chat_model_menu.h"
#include "app/providers/settings/billing_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "tests/support/coro_wait.h"
#include "tests/views/chat_page/chat_page_view_test_support.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Each row covers a case: padding around a description, an unlocked paid plan, a plan code in
// lower case, a null label, and a plan that gets no badge. The tests rely on the ids, on the count
// of five and on which rows are unlocked, so a change here reaches several of them.
QList<ChatModelOption> menuOptions()
{
    return {
        {.model = u"m-free"_s,
         .label = u"Free model"_s,
         .description = u"  Quick answers "_s,
         .minPlan = u"FREE"_s,
         .unlocked = true},
        {.model = u"m-plus"_s, .label = u"Plus model"_s, .minPlan = u"PLUS"_s, .unlocked = true},
        {.model = u"m-pro"_s, .label = u"Pro model"_s, .minPlan = u"pro"_s, .unlocked = false},
        {.model = u"m-max"_s, .label = QString(), .minPlan = u"MAX"_s, .unlocked = false},
        {.model = u"m-odd"_s, .label = u"Odd"_s, .minPlan = u"ULTRA"_s, .unlocked = false},
    };
}

// Shows the menu on a bare host instead of a chat page, so geometry and callbacks can be checked
// against fixed numbers. Every test calls open() itself; SetUp only builds the controller.
class ChatModelMenuTest : public ChatPageViewTest {
protected:
    void SetUp() override
    {
        ChatPageViewTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        anchor = new QWidget(host.get());
        // The panel's expected position follows from these numbers: its left edge is the anchor's
        // x, 240, and its top lies 10 below the anchor's bottom edge, 10 + 40 + 10 = 60.
        anchor->setGeometry(240, 10, 120, 40);
        host->show();
        menu = std::make_unique<ChatModelMenuController>([this] { return anchor; }, [] { return true; },
                                                         [this](bool open) { openChanges.append(open); });
    }
    void TearDown() override
    {
        // The controller goes first, while the host and the anchor it was shown on still exist;
        // the base fixture is torn down last, in the reverse order of SetUp.
        menu.reset();
        host.reset();
        ChatPageViewTest::TearDown();
    }
    // The default null id stands for no selection. Manage clicks are counted in `manages` and
    // chosen ids are appended to `chosen`.
    void open(const QString &selected = QString())
    {
        menu->show(
            anchor, menuOptions(), [this] { ++manages; }, [this](const QString &id) { chosen.append(id); }, selected);
    }

    std::unique_ptr<QWidget> host;
    // Owned by the host as its Qt parent, so it dies with host.reset() and must not be deleted
    // here.
    QWidget *anchor = nullptr;
    std::unique_ptr<ChatModelMenuController> menu;
    // Every open-changed call in order. Tests compare the whole list, so an extra or repeated call
    // fails as well as a missing one.
    QList<bool> openChanges;
    QStringList chosen;
    int manages = 0;
};

TEST_F(ChatModelMenuTest, ThePanelSitsUnderTheTitleAtTheAnchorsStart)
{
    open(u"m-plus"_s);
    ASSERT_TRUE(menu->isOpen());
    ChatModelMenuOverlay *overlay = menu->overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->objectName(), u"home-model-menu-overlay"_s);
    EXPECT_EQ(overlay->geometry(), host->rect());
    EXPECT_EQ(overlay->panel()->objectName(), u"home-model-menu-panel"_s);
    EXPECT_EQ(overlay->panel()->x(), 240);
    EXPECT_EQ(overlay->panel()->y(), 60);
    EXPECT_EQ(overlay->panel()->width(), 300);
    EXPECT_EQ(openChanges, QList<bool> {true});

    // A press on the scrim closes it with notification.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 590));
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(openChanges, (QList<bool> {true, false}));
}

TEST_F(ChatModelMenuTest, ThePanelIsARoundedSurfaceThatClipsWhatItHoldsOverItsShadow)
{
    open(u"m-plus"_s);
    ChatModelMenuOverlay *overlay = menu->overlay();
    ASSERT_NE(overlay, nullptr);
    NolkSurface *panel = overlay->panel();
    EXPECT_EQ(panel->radius(), nolkShape(panel).controlDefault());
    // Pins the number besides the theme's value, because the mask points below are chosen for a
    // radius of 12.
    EXPECT_EQ(panel->radius(), 12);
    EXPECT_TRUE(panel->clips());
    EXPECT_FALSE(panel->borderColor()) << "no frame line";
    EXPECT_EQ(panel->fill(), nolkColors(panel).backgroundSurface);
    // The footer fills the bottom corners: they are cut round.
    ASSERT_TRUE(panel->child());
    // The mask may be set only after the panel is laid out, and an empty one would make the corner
    // checks meaningless, so wait for it.
    ASSERT_TRUE(waitUntil([&] { return !panel->child()->mask().isEmpty(); }));
    const QRegion shape = panel->child()->mask();
    const int bottom = panel->child()->height() - 1;
    EXPECT_FALSE(shape.contains(QPoint(0, bottom)));
    EXPECT_FALSE(shape.contains(QPoint(panel->child()->width() - 1, 0)));
    // At 12 pixels from the corner the curve has ended and the straight edge begins, so this point
    // is kept while the corner pixel is cut.
    EXPECT_TRUE(shape.contains(QPoint(12, bottom)));
    EXPECT_TRUE(shape.contains(QPoint(0, 12)));

    QColor shade = nolkColors(overlay).textPrimary;
    shade.setAlphaF(nolkColors(overlay).brightness == Brightness::Dark ? 0.30 : 0.18);
    EXPECT_EQ(overlay->panelShadow(), (NolkShadowList {NolkShadow {shade, QPointF(0, 14), 44, 0}}));
}

TEST_F(ChatModelMenuTest, NarrowAndShortWindowsClampThePanel)
{
    struct Case {
        QSize window;
        int width;
        int maxHeight;
    };
    // Width is the window's less 28, at most 300: 327 gives 299, 328 gives exactly 300, and 800
    // stays at 300. Height is the window's less 72, at least 120: 600 gives 528, while 150 would
    // give 78 and so gets 120.
    for (const Case &c : {Case {{327, 600}, 299, 528}, Case {{328, 600}, 300, 528}, Case {{800, 150}, 300, 120}}) {
        host->resize(c.window);
        open();
        ASSERT_NE(menu->overlay(), nullptr);
        EXPECT_EQ(menu->overlay()->params().width, c.width) << c.window.width();
        EXPECT_EQ(menu->overlay()->params().maxHeight, c.maxHeight) << c.window.height();
        // Takes the menu down so that the next size is measured on a new show().
        menu->remove(false);
    }
}

TEST_F(ChatModelMenuTest, LockedRowsAreDisabledWithTheirPlanBadgeAndTakeNoChoice)
{
    open(u"m-plus"_s);
    QHash<QString, ChatModelMenuOption *> rows;
    for (ChatModelMenuOption *row : menu->overlay()->optionRows())
        rows.insert(row->objectName(), row);
    // Rows are keyed by object name, so two rows sharing a name would also bring the count below
    // five.
    ASSERT_EQ(rows.size(), 5);
    const S s = S::of(host.get());
    EXPECT_TRUE(rows[u"model-option-m-plus"_s]->isSelected());
    EXPECT_FALSE(rows[u"model-option-m-free"_s]->isSelected());
    EXPECT_EQ(rows[u"model-option-m-free"_s]->badge(), nullptr);
    ChatModelMenuOption *pro = rows[u"model-option-m-pro"_s];
    ASSERT_NE(pro->badge(), nullptr);
    // The option's plan is written "pro"; the badge's name carries the upper-case code.
    EXPECT_EQ(pro->badge()->objectName(), u"model-plan-badge-PRO"_s);
    EXPECT_EQ(pro->badge()->label(), s.chatModelPlanPro());
    EXPECT_FALSE(pro->isInteractive());
    EXPECT_EQ(rows[u"model-option-m-max"_s]->badge()->label(), s.chatModelPlanMax());
    EXPECT_EQ(rows[u"model-option-m-max"_s]->semanticLabel(), u"m-max"_s) << "no label: the model id";
    EXPECT_EQ(rows[u"model-option-m-odd"_s]->badge(), nullptr) << "no badge for another plan";

    QTest::mouseClick(pro, Qt::LeftButton);
    EXPECT_TRUE(menu->isOpen());
    EXPECT_TRUE(chosen.isEmpty());

    // An unlocked choice closes the menu without the open-changed call.
    QTest::mouseClick(rows[u"model-option-m-free"_s], Qt::LeftButton);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(chosen, QStringList {u"m-free"_s});
    EXPECT_EQ(openChanges, QList<bool> {true});
}

// open() passes a null id here, which must match no row. The Manage link is then clicked to check
// that it reaches its own callback.
TEST_F(ChatModelMenuTest, WithoutASelectionNoRowIsChecked)
{
    open();
    for (ChatModelMenuOption *row : menu->overlay()->optionRows())
        EXPECT_FALSE(row->isSelected()) << row->objectName().toStdString();
    auto *manage = menu->overlay()->findChild<QWidget *>(u"model-menu-manage"_s);
    ASSERT_NE(manage, nullptr);
    QTest::mouseClick(manage, Qt::LeftButton);
    EXPECT_EQ(manages, 1);
}

// Plan codes match whatever their case and surrounding spaces: " plus " gives the Plus label and
// "max" the Max label. FREE and an empty code give no label at all.
TEST(ChatModelPlanBadge, LabelsPlusProAndMaxOnly)
{
    const S s = S::of(nullptr);
    EXPECT_EQ(chatModelPlanBadgeLabel(s, u" plus "_s), s.chatModelPlanPlus());
    EXPECT_EQ(chatModelPlanBadgeLabel(s, u"PRO"_s), s.chatModelPlanPro());
    EXPECT_EQ(chatModelPlanBadgeLabel(s, u"max"_s), s.chatModelPlanMax());
    EXPECT_EQ(chatModelPlanBadgeLabel(s, u"FREE"_s), std::nullopt);
    EXPECT_EQ(chatModelPlanBadgeLabel(s, QString()), std::nullopt);
}

using ChatPageTitleTest = ChatPageViewTest;

// Follows the title through its states: disabled with no models, enabled by a catalog, changed by
// a choice, disabled during a reply, and enabled again once the reply ends.
TEST_F(ChatPageTitleTest, TheTitleIsDisabledWithoutModelsAndWhileAReplyStreams)
{
    mountPage();
    ChatAppBarTitle *title = chatPage->modelTitle();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->objectName(), u"home-model-selector"_s);
    const S s = S::of(chatPage);
    // The page's own model load (the fake gateway has no model settings) ends first.
    ASSERT_TRUE(waitUntil([&] {
        // Pumping inside the condition lets the page take in pending changes between checks.
        pump();
        return !chatPage->session()->state().isLoadingModels;
    }));
    EXPECT_FALSE(title->isInteractive()) << "no option is known";
    EXPECT_EQ(title->toolTip(), s.chatModelUnavailable());
    ChatModelCatalog catalog;
    catalog.modelList = menuOptions();
    catalog.modelToUse = u"m-plus"_s;
    chatPage->session()->applyModelCatalog(catalog);
    container->notifier(subscriptionStatusProvider)
        ->applySilentStatus(SubscriptionStatus::fromJson({{u"planCode"_s, u"PLUS"_s}}));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return title->labelText()->text() == u"Plus model"_s;
    })) << title->labelText()->text().toStdString()
        << " " << chatPage->session()->state().selectedModelId.toStdString() << " "
        << chatPage->session()->state().models.size();
    EXPECT_TRUE(title->isInteractive());
    EXPECT_EQ(title->toolTip(), s.chatSelectModel());

    QTest::mouseClick(title, Qt::LeftButton);
    pump();
    ASSERT_TRUE(chatPage->modelMenu()->isOpen());
    EXPECT_TRUE(title->isMenuOpen());
    auto *row = chatPage->modelMenu()->overlay()->findChild<ChatModelMenuOption *>(u"model-option-m-free"_s);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    pump();
    EXPECT_EQ(chatPage->session()->state().selectedModelId, u"m-free"_s);
    EXPECT_EQ(title->labelText()->text(), u"Free model"_s);

    // While a reply streams the title takes no taps.
    answerChatHeld({});
    // The held answer is in place before the send, so the reply cannot end before the checks
    // below; it stays open until the "hold" gate is released.
    chatPage->composerDock()->input()->textField()->setPlainText(u"hi"_s);
    chatPage->composerDock()->input()->send();
    pump();
    EXPECT_FALSE(title->isInteractive());
    EXPECT_EQ(title->toolTip(), s.chatModelUnavailable());
    gateway.release(u"hold"_s);
    ASSERT_TRUE(waitUntilPageIdle());
    pump();
    EXPECT_TRUE(title->isInteractive());

    // The Manage link asks the shell for the model settings.
    QTest::mouseClick(title, Qt::LeftButton);
    pump();
    ASSERT_TRUE(chatPage->modelMenu()->isOpen());
    QTest::mouseClick(chatPage->modelMenu()->overlay()->findChild<QWidget *>(u"model-menu-manage"_s), Qt::LeftButton);
    EXPECT_FALSE(chatPage->modelMenu()->isOpen());
    // Comparing the whole list also proves that the earlier steps, including the first opening of
    // the menu, asked for no settings page.
    EXPECT_EQ(settingsOpened, QList<AccountMenuKey> {AccountMenuKey::modelSettings});
}

} // namespace
} // namespace nolk::test
