#pragma once

#include "app/pages/shell/desktop_shell_page.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk::test {

class FakeAppStateService;
class FakeConversationService;
class FakeMessageCenterService;

// A signed-in engine on the fake gateway, the runtime clock faked, and a shown
// window under the classic theme that holds the shell page.
class ShellPageTest : public AppStateTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The demo user's data on the gateway: 64 conversations, eight days of
    // notifications (the newest leads to the conversation "c-4"), a meeting
    // count of 2, the account's profile, plan and usage, and five weeks of meetings.
    void installDemoData();
    // Signs in and places a fresh shell in the window.
    DesktopShellPage *makeShell(QSize size = {1280, 800});
    void dropShell();

    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return m_window->findChild<T *>(key);
    }
    // Runs posted work (deliveries, the next frame) and the container's flush.
    void pump();
    void advance(std::chrono::milliseconds duration);
    void click(QWidget *widget);
    // Ctrl+N as the user presses it with `target` focused.
    void pressNewChatShortcut(QWidget *target);
    void setNavId(const QString &id);
    QString navId() const;

    std::unique_ptr<ScopedFakeClock> fakeClock;
    std::unique_ptr<QWidget> m_window;
    QPointer<DesktopShellPage> shell;
    std::shared_ptr<FakeConversationService> conversations;
    std::shared_ptr<FakeMessageCenterService> center;
    std::shared_ptr<FakeAppStateService> appState;
};

} // namespace nolk::test
