// Renders the signed-in shell on the demo user's data into PNGs for a person
// to look at: expanded and collapsed, light and dark, in one style, with the
// conversations, a meeting badge, the bell's panel, the account menu, on each
// module, with the settings layer, a collapsed tile's hover label and right
// to left; the recordings in selection mode with the delete confirmation, the
// recording consent, and the meeting prompts of the sync-prompt window.
// QT_QPA_PLATFORM=xcb (or offscreen) NOLK_SHELL_SHOT_DIR=<dir> [NOLK_SHELL_SHOT_STYLE=<style>]
// [NOLK_SHELL_SHOT_LOCALE=en_US] desktop_shell_shot
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/recording/recording_page.h"
#include "app/pages/meeting/recording/widgets/recording_list_views.h"
#include "app/pages/meeting/window/meeting_recording_compliance_dialog.h"
#include "app/pages/meeting/window/meeting_sync_prompt_app.h"
#include "app/pages/shell/sidebar_account_menu.h"
#include "app/pages/shell/sidebar_conversation_list.h"
#include "app/pages/shell/sidebar_navigation_views.h"
#include "app/pages/shell/sidebar_notification_button.h"
#include "app/pages/shell/sidebar_notification_panel.h"
#include "app/providers/app_providers.h"
#include "app/providers/meeting/recording_page_state.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/nav_destination_tile.h"
#include "tests/support/coro_wait.h"
#include "tests/support/shot_support.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Holds its count by value in the coroutine frame, so it does not depend on the loader that called
// it.
QCoro::Task<std::optional<int>> shellShotCount(int count)
{
    co_return count;
}

// The style, locale and brightness held here go into the picture names. A test calls look() before
// its first shoot(), so that the window's theme and the name agree.
class DesktopShellShot : public ShellPageTest {
protected:
    void SetUp() override
    {
        ShellPageTest::SetUp();
        m_dir = shotFolder("NOLK_SHELL_SHOT_DIR");
        // A fatal failure in SetUp() keeps the test body from running, so nothing is rendered
        // without a folder.
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_SHELL_SHOT_DIR";
        m_styleName = qEnvironmentVariable("NOLK_SHELL_SHOT_STYLE", u"classic"_s);
        m_style = NolkThemeStyles::fromName(m_styleName);
        // The pictures of another locale carry its name; zh_CN, the default, none.
        const QStringList locale = qEnvironmentVariable("NOLK_SHELL_SHOT_LOCALE").split(u'_');
        // "en_US" splits into the two parts en and US. An unset variable gives a single empty
        // part, so the strings and the file names stay as they are.
        if (locale.size() == 2) {
            ASSERT_TRUE(test::waitFor(S::load(UiLocale {locale.at(0), std::nullopt, locale.at(1)})));
            m_localeName = u"-"_s + locale.join(u'_');
        }
        (void)test::waitFor(NolkDesignStyleCatalog::ensureLoaded());
        installDemoData();
    }
    void TearDown() override
    {
        // The loaded strings outlive this fixture, so the default language is put back for the
        // test that runs next.
        if (!m_localeName.isEmpty())
            (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        ShellPageTest::TearDown();
    }
    // Themes the window, not the shell, so it comes before the shell is made and the new widgets
    // find the theme in place.
    void look(Brightness brightness)
    {
        m_brightness = brightness;
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(brightness, m_style));
    }
    // Presses the button `key` of the dialog on top, once it shows.
    void pressDialogButton(const QString &key)
    {
        QWidget *button = nullptr;
        waitUntil([&] {
            pump();
            // A dialog can be a top-level widget of its own, so the search covers all of them and
            // not just m_window. Only a visible match counts, since a closed dialog may still hold
            // a button with the same key.
            for (QWidget *top : QApplication::topLevelWidgets())
                for (QWidget *found : top->findChildren<QWidget *>(key))
                    if (found->isVisible())
                        button = found;
            return button != nullptr;
        });
        // The button stays null when the wait runs out; then nothing is clicked and the run goes
        // on.
        if (button)
            click(button);
        // The dialog leaves on the runtime clock, which this program fakes.
        advance(1s);
        pump();
    }
    void shoot(const QString &step)
    {
        pump();
        // With style classic and locale en_US, the step "expanded" gives a name that begins with
        // shell-classic-en_US-expanded and ends with the brightness, so the runs do not overwrite
        // each other.
        saveShot(*m_window,
                 m_dir + u"/shell-"_s + m_styleName + m_localeName + u"-"_s + step + u"-"_s
                     + brightnessName(m_brightness) + u".png"_s,
                 300ms);
    }

    QString m_dir;
    QString m_styleName;
    QString m_localeName;
    NolkThemeStyle m_style = NolkThemeStyle::classic;
    Brightness m_brightness = Brightness::Light;
};

TEST_F(DesktopShellShot, Shell)
{
    // Each pass makes its own shell and drops it at the end. The window and the providers are
    // shared, so every change made to them has to be undone before the next pass.
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        look(brightness);
        container->notifier(sidebarCollapsedProvider)->setState(false);
        // The light pass ends on the focus module, and the provider keeps that; without this line
        // the dark shell would open there.
        container->notifier(shellNavIdProvider)->setState(u"home"_s);
        makeShell({1280, 800});
        // Waits for the demo user's 20 conversations, so that the list is not photographed half
        // loaded.
        waitUntil([&] { return shell->conversationList()->conversations().size() == 20; });
        // 128 is above the cap, so the badge appears in its widest form, "99+".
        shell->setMeetingUnreadCountLoader([] { return shellShotCount(128); });
        (void)test::waitFor(shell->loadMeetingUnreadCount());
        shoot(u"expanded"_s);
        SidebarNotificationButton *bell = shell->notificationButton();
        bell->togglePanel();
        // The panel exists before its messages do; waiting for the end of loading keeps a
        // placeholder out of the picture.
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
        RecordingPageState *recordings = find<RecordingPage>(u"meeting-recording-root"_s)->state();
        // This is a toggle, so it has to be called a second time below to leave the selection
        // mode.
        recordings->toggleSelectionMode();
        pump();
        const QList<RecordingMeetingListRow *> rows = m_window->findChildren<RecordingMeetingListRow *>();
        // Ticks the first two rows, or fewer if the list is shorter: mid() stops at the end of the
        // list.
        for (RecordingMeetingListRow *row : rows.mid(0, 2))
            click(row);
        shoot(u"expanded-meeting-select"_s);
        click(find(u"meeting-delete-selected"_s));
        waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); });
        shoot(u"expanded-meeting-delete"_s);
        // Cancelled, so the demo meetings are still there for the later pictures and for the dark
        // pass.
        pressDialogButton(u"nolk-confirmation-cancel"_s);
        recordings->toggleSelectionMode();
        // The notice appears because this user has not given consent. It is cancelled afterwards,
        // so it comes up again in the second pass.
        click(find(u"global-new-recording"_s));
        waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); });
        shoot(u"new-recording-consent"_s);
        pressDialogButton(MeetingRecordingComplianceDialog::kCancelKey.toString());
        // A small number this time, so the badge of the collapsed sidebar is shown with one digit.
        shell->setMeetingUnreadCountLoader([] { return shellShotCount(7); });
        (void)test::waitFor(shell->loadMeetingUnreadCount());
        setNavId(u"focus"_s);
        shoot(u"expanded-focus"_s);
        container->notifier(sidebarCollapsedProvider)->setState(true);
        pump();
        // The sidebar's width follows the provider with a delay, so the actual width is awaited
        // here, for at most 1 s.
        waitUntil([&] { return shell->sidebar()->width() == DesktopShellPage::kCollapsedWidth; }, 1s);
        setNavId(u"calendar"_s);
        shoot(u"collapsed"_s);
        auto *tile = m_window->findChild<NavDestinationTile *>(u"nav-destination-meeting-collapsed"_s);
        // There is no real pointer, so the hover is made by sending the event itself. The three
        // points are the local, the window and the global position.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(tile, &enter);
        // The hover label comes up after a delay on the faked clock, which moves only when it is
        // told to.
        advance(200ms);
        shoot(u"collapsed-hover"_s);
        // Takes the hover back, or the label could remain over the following pictures.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(tile, &leave);
        container->notifier(sidebarCollapsedProvider)->setState(false);
        pump();
        waitUntil([&] { return shell->sidebar()->width() == DesktopShellPage::kExpandedWidth; }, 1s);
        shell->openSettings();
        shoot(u"settings"_s);
        shell->closeSettings();
        // Set on the window, from where the widgets below inherit it unless they have a direction
        // of their own.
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
        // The window is used again by the dark pass, which must start from left to right.
        m_window->setLayoutDirection(Qt::LeftToRight);
        dropShell();
    }
}

// No shell is made here: the prompt panels are placed straight into the fixture's window.
TEST_F(DesktopShellShot, MeetingPrompts)
{
    m_window->layout()->setContentsMargins(24, 24, 24, 24);
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        look(brightness);
        for (const bool ended : {false, true}) {
            // The panel alone at its own width, as the sync-prompt window shows it.
            auto *prompt = new MeetingSyncPromptPanel(ended, [](MeetingSyncPromptChoice) {});
            // The cast is needed because only QBoxLayout takes a stretch and an alignment in
            // addWidget(). The alignment keeps the panel at its own size instead of filling the
            // window.
            static_cast<QBoxLayout *>(m_window->layout())->addWidget(prompt, 0, Qt::AlignTop | Qt::AlignHCenter);
            m_window->resize(480, 240);
            m_window->show();
            shoot(ended ? u"prompt-meeting-ended"_s : u"prompt-meeting-started"_s);
            // Deleting the panel also takes it out of the layout, so the next prompt stands alone.
            delete prompt;
        }
    }
}

} // namespace
} // namespace nolk::test
