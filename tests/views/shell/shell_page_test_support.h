#pragma once

#include "app/pages/shell/desktop_shell_page.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk::test {

// A signed-in engine on the fake gateway, the runtime clock faked, and a shown
// window under the classic theme that holds the shell page.
class ShellPageTest : public AppStateTest {
protected:
    void SetUp() override;
    void TearDown() override;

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
    void setNavId(const QString &id);
    QString navId() const;

    std::unique_ptr<ScopedFakeClock> fakeClock;
    std::unique_ptr<QWidget> m_window;
    QPointer<DesktopShellPage> shell;
};

} // namespace nolk::test
