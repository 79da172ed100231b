/*
 * Hosts the desktop shell page in a shown window on top of a faked gateway and clock, and drives
 * it as a user would. SetUp prepares the themed but empty window, installDemoData fills the
 * gateway, and makeShell signs in if needed and adds the page. The input helpers finish with pump,
 * so a test can read the widgets straight after them. TearDown takes the page down while the
 * container and the fake clock still stand.
 */
#include "tests/views/shell/shell_page_test_support.h"

#include "app/providers/app_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/fake_gateway/chat/fake_gateway_conversations.h"
#include "tests/support/fake_gateway/fake_gateway_app_state.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::test {

void ShellPageTest::SetUp()
{
    AppStateTest::SetUp();
    fakeClock = std::make_unique<ScopedFakeClock>();
    // The design style and the theme cache outlast a single test, so both are reset before the
    // theme for the window is looked up below.
    NolkDesignStyleCatalog::resetForTesting();
    NolkTheme::clearCacheForTesting();
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(u"shell-test-window"_s);
    new QVBoxLayout(m_window.get());
    m_window->layout()->setContentsMargins(0, 0, 0, 0);
    NolkThemeScope::install(m_window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    DesktopAppearance::instance().setOverride(AppearanceSettings {});
}

void ShellPageTest::TearDown()
{
    dismissAllNolkToasts();
    // The page is a child of the window and goes with it, which also sets the QPointer to null.
    m_window.reset();
    pump();
    // The chat page's work waiting on the clock ends once its page is gone.
    fakeClock->clock().advance(std::chrono::seconds(1));
    pump();
    DesktopAppearance::instance().setOverride(std::nullopt);
    fakeClock.reset();
    NolkTheme::clearCacheForTesting();
    AppStateTest::TearDown();
}

void ShellPageTest::installDemoData()
{
    // These times come from the system clock through QDateTime, which the fake clock does not
    // move.
    conversations
        = FakeConversationService::install(gateway, fakeConversationRows(64, QDateTime::currentMSecsSinceEpoch()));
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray messages = fakeMessageCenterDemoMessages(now);
    QJsonObject toChat
        = fakeMessageCenterItem(u"to-chat"_s, u"system"_s, u"Reply ready"_s, u"The answer to your question is ready."_s,
                                now.toString(u"yyyy-MM-dd HH:mm:ss"_s));
    toChat.insert(u"landingPage"_s, u"/chat/c-4"_s);
    // Placed ahead of the demo messages and stamped with the same `now`, so it leads the list.
    messages.prepend(toChat);
    center = FakeMessageCenterService::install(gateway, messages);
    center->setMeetingUnreadCount(2);
    appState = FakeAppStateService::install(gateway, fakeAppStateDemoData());
    meetings->setItems(fakeDemoMeetings(now));
}

DesktopShellPage *ShellPageTest::makeShell(QSize size)
{
    // A session that a test has set up beforehand is kept.
    if (!auth->session())
        signIn();
    auto *made = new DesktopShellPage(*container);
    // The layout gives the page to the window, which owns it from here on; `shell` merely watches
    // it.
    m_window->layout()->addWidget(made);
    m_window->resize(size);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    shell = made;
    pump();
    return made;
}

void ShellPageTest::dropShell()
{
    // Safe to call with no page: deleting null does nothing, and the QPointer clears itself.
    delete shell.data();
    pump();
}

void ShellPageTest::pump()
{
    // One round can post work for the next: a flush changes widgets, their events change providers
    // again. The fixed count ends even when the page keeps posting. The window may already be
    // gone, as in TearDown.
    for (int i = 0; i < 4; ++i) {
        if (container)
            container->flush();
        QCoreApplication::processEvents();
        if (m_window && m_window->layout())
            m_window->layout()->activate();
    }
}

void ShellPageTest::advance(std::chrono::milliseconds duration)
{
    fakeClock->clock().advance(duration);
    pump();
}

void ShellPageTest::click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    pump();
}

void ShellPageTest::pressNewChatShortcut(QWidget *target)
{
    target->setFocus();
    pump();
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    pump();
}

void ShellPageTest::setNavId(const QString &id)
{
    container->notifier(shellNavIdProvider)->setState(id);
    pump();
}

QString ShellPageTest::navId() const
{
    return container->read(shellNavIdProvider);
}

} // namespace nolk::test
