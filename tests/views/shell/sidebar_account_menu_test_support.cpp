/*
 * Puts a sidebar with the account menu into a real, exposed window and gives tests mouse, key and
 * geometry helpers in that window's coordinates. SetUp creates the window and its theme, and
 * makeMenu fills it, as often as a test likes. The menu's callbacks end in counters that a test
 * compares, and these run on across makeMenu calls unless the test resets them.
 */
#include "tests/views/shell/sidebar_account_menu_test_support.h"

#include "app/services/auth/auth_service.h"
#include "app/services/media/media_image_loader.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "tests/support/fake_gateway/fake_gateway_images.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::test {

void SidebarAccountMenuTest::SetUp()
{
    AppStateHoldersTest::SetUp();
    FakeImageRoutes::install(gateway);
    // The image loader is one instance for the whole process, so pictures of an earlier test are
    // dropped here and again in TearDown.
    MediaImageLoader::instance().clear();
    NolkDesignStyleCatalog::resetForTesting();
    NolkTheme::clearCacheForTesting();
    window = std::make_unique<QWidget>();
    window->setObjectName(u"sidebar-account-menu-test-window"_s);
    auto *row = new QHBoxLayout(window.get());
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the space left over, and makeMenu inserts the sidebar before it, which
    // keeps the sidebar on the start edge in both directions.
    row->addStretch(1);
    look(Brightness::Light, Qt::LeftToRight);
    window->resize(1000, 700);
    window->show();
    // clickAt sends its events to the native window, so that has to exist and be exposed first.
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
}

void SidebarAccountMenuTest::TearDown()
{
    dismissAllNolkDialogs();
    pump();
    // The sidebar and the menu are descendants of the window and die with it; the two raw pointers
    // are only cleared afterwards.
    window.reset();
    menu = nullptr;
    sidebar = nullptr;
    MediaImageLoader::instance().clear();
    NolkTheme::clearCacheForTesting();
    AppStateHoldersTest::TearDown();
}

void SidebarAccountMenuTest::look(Brightness brightness, Qt::LayoutDirection direction)
{
    NolkThemeScope::install(window.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
    window->setLayoutDirection(direction);
    QPalette palette = window->palette();
    // The colour is read through the scope installed above, so the order matters.
    palette.setColor(QPalette::Window, nolkColors(window.get()).backgroundCanvas);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void SidebarAccountMenuTest::resizeWindow(QSize size)
{
    window->resize(size);
    pump();
}

SidebarAccountMenu *SidebarAccountMenuTest::makeMenu(bool collapsed)
{
    // The popup is closed while its menu still exists; deleting the sidebar then deletes the menu
    // too.
    if (menu)
        menu->_dismissMenu();
    delete sidebar;
    sidebar = new QWidget;
    sidebar->setObjectName(u"sidebar-account-menu-test-sidebar"_s);
    sidebar->setAutoFillBackground(true);
    QPalette palette = sidebar->palette();
    palette.setColor(QPalette::Window, nolkColors(window.get()).backgroundSurface);
    sidebar->setPalette(palette);
    const int inset = qRound(nolkSpace(window.get()).insetControl());
    sidebar->setFixedWidth(collapsed ? 60 : 236);
    auto *column = new QVBoxLayout(sidebar);
    // Expanded, the menu gets 236 less both insets, so 212 with an inset of 12. Collapsed, it gets
    // the full 60.
    column->setContentsMargins(collapsed ? 0 : inset, inset, collapsed ? 0 : inset, inset);
    column->addStretch(1);
    SidebarAccountMenuActions actions;
    actions.openSettings = [this] { ++settingsOpened; };
    actions.upgrade = [this] { ++upgrades; };
    actions.silentRefresh = [this] { ++silentRefreshes; };
    actions.signOut = [this] {
        ++signOuts;
        return auth->clearLocalSession(u"test"_s);
    };
    menu = new SidebarAccountMenu(*container, actions);
    menu->setCollapsed(collapsed);
    column->addWidget(menu);
    static_cast<QHBoxLayout *>(window->layout())->insertWidget(0, sidebar);
    sidebar->show();
    pump();
    return menu;
}

void SidebarAccountMenuTest::pump()
{
    for (int i = 0; i < 4; ++i) {
        settle();
        if (window && window->layout())
            window->layout()->activate();
    }
}

void SidebarAccountMenuTest::clickAt(QPoint windowPosition)
{
    // Sent to the window rather than to a widget, so the topmost widget at that point receives it,
    // such as the barrier of an open menu.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, windowPosition);
    pump();
}

void SidebarAccountMenuTest::clickOn(QWidget *widget)
{
    clickAt(widget->mapTo(window.get(), widget->rect().center()));
}

void SidebarAccountMenuTest::keyOn(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(widget, key, modifiers);
    pump();
}

QRect SidebarAccountMenuTest::boxOf(const QWidget *widget) const
{
    // QRect counts whole pixels: right() and bottom() name the last pixel inside, hence the + 1
    // where tests need the edge.
    return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
}

} // namespace nolk::test
