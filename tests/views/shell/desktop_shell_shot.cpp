// Renders the signed-in shell on the demo user's data into PNGs for a person
// to look at: expanded and collapsed, light and dark, in one style, with the
// conversations, a meeting badge, the bell's panel, the account menu, on each
// module, with the settings layer, a collapsed tile's hover label and right
// to left.
// QT_QPA_PLATFORM=xcb (or offscreen) NOLK_SHELL_SHOT_DIR=<dir> [NOLK_SHELL_SHOT_STYLE=<style>] desktop_shell_shot
#include "app/pages/shell/sidebar_account_menu.h"
#include "app/pages/shell/sidebar_conversation_list.h"
#include "app/pages/shell/sidebar_navigation_views.h"
#include "app/pages/shell/sidebar_notification_button.h"
#include "app/pages/shell/sidebar_notification_panel.h"
#include "app/providers/app_providers.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/nav_destination_tile.h"
#include "tests/support/coro_wait.h"
#include "tests/support/shot_support.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

QCoro::Task<std::optional<int>> shellShotCount(int count)
{
    co_return count;
}

class DesktopShellShot : public ShellPageTest {
protected:
    void SetUp() override
    {
        ShellPageTest::SetUp();
        m_dir = shotFolder("NOLK_SHELL_SHOT_DIR");
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_SHELL_SHOT_DIR";
        m_styleName = qEnvironmentVariable("NOLK_SHELL_SHOT_STYLE", u"classic"_s);
        m_style = NolkThemeStyles::fromName(m_styleName);
        (void)test::waitFor(NolkDesignStyleCatalog::ensureLoaded());
        installDemoData();
    }
    void look(Brightness brightness)
    {
        m_brightness = brightness;
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(brightness, m_style));
    }
    void shoot(const QString &step)
    {
        pump();
        saveShot(*m_window,
                 m_dir + u"/shell-"_s + m_styleName + u"-"_s + step + u"-"_s + brightnessName(m_brightness) + u".png"_s,
                 300ms);
    }

    QString m_dir;
    QString m_styleName;
    NolkThemeStyle m_style = NolkThemeStyle::classic;
    Brightness m_brightness = Brightness::Light;
};

TEST_F(DesktopShellShot, Shell)
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        look(brightness);
        container->notifier(sidebarCollapsedProvider)->setState(false);
        container->notifier(shellNavIdProvider)->setState(u"home"_s);
        makeShell({1280, 800});
        waitUntil([&] { return shell->conversationList()->conversations().size() == 20; });
        shell->setMeetingUnreadCountLoader([] { return shellShotCount(128); });
        (void)test::waitFor(shell->loadMeetingUnreadCount());
        shoot(u"expanded"_s);
        SidebarNotificationButton *bell = shell->notificationButton();
        bell->togglePanel();
        waitUntil([bell] { return bell->panel() && !bell->panel()->isLoading(); });
        shoot(u"expanded-bell"_s);
        bell->dismissPanel();
        pump();
        shell->accountMenu()->_showMenu();
        waitUntil([&] { return shell->accountMenu()->menuBody() != nullptr; });
        shoot(u"expanded-account-menu"_s);
        shell->accountMenu()->_dismissMenu();
        pump();
        setNavId(u"meeting"_s);
        shoot(u"expanded-meeting"_s);
        shell->setMeetingUnreadCountLoader([] { return shellShotCount(7); });
        (void)test::waitFor(shell->loadMeetingUnreadCount());
        setNavId(u"focus"_s);
        shoot(u"expanded-focus"_s);
        container->notifier(sidebarCollapsedProvider)->setState(true);
        pump();
        waitUntil([&] { return shell->sidebar()->width() == DesktopShellPage::kCollapsedWidth; }, 1s);
        setNavId(u"calendar"_s);
        shoot(u"collapsed"_s);
        auto *tile = m_window->findChild<NavDestinationTile *>(u"nav-destination-meeting-collapsed"_s);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(tile, &enter);
        advance(200ms);
        shoot(u"collapsed-hover"_s);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(tile, &leave);
        container->notifier(sidebarCollapsedProvider)->setState(false);
        pump();
        waitUntil([&] { return shell->sidebar()->width() == DesktopShellPage::kExpandedWidth; }, 1s);
        shell->openSettings();
        shoot(u"settings"_s);
        shell->closeSettings();
        m_window->setLayoutDirection(Qt::RightToLeft);
        shoot(u"expanded-rtl"_s);
        shell->accountMenu()->_showMenu();
        waitUntil([&] { return shell->accountMenu()->menuBody() != nullptr; });
        shoot(u"expanded-rtl-account-menu"_s);
        shell->accountMenu()->_dismissMenu();
        pump();
        setNavId(u"meeting"_s);
        shoot(u"expanded-rtl-meeting"_s);
        setNavId(u"focus"_s);
        m_window->setLayoutDirection(Qt::LeftToRight);
        dropShell();
    }
}

} // namespace
} // namespace nolk::test
