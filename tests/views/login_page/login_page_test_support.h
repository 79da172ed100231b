#pragma once

#include "app/pages/login/login_page.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk::test {

// A signed-out engine on the fake gateway's account service, the runtime
// clock faked, and a login page in a shown window under the classic theme.
class LoginPageTest : public AppStateTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A bare page of the market; onSuccess counts.
    LoginPage *makePage(AppMarket market, QSize size = {1440, 900});
    // The root view's page over the container.
    DesktopLoginPage *makeDesktopPage(QSize size = {1440, 900});
    // Disposes the page, as the root view does after a sign-in.
    void dropPage();

    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return m_window->findChild<T *>(key);
    }
    // Runs posted work (deliveries, the next frame).
    void pump();
    // Moves the fake clock in one-second steps, letting answers land between them.
    void advanceSeconds(int seconds);
    void typeInto(QWidget *edit, const QString &text);
    void pressKey(QWidget *target, Qt::Key key);
    void click(QWidget *widget);
    int requestsTo(const QString &path) const;

    std::unique_ptr<ScopedFakeClock> fakeClock;
    std::unique_ptr<QWidget> m_window;
    QPointer<LoginPage> page;
    int successes = 0;
    QList<QUrl> browserOpened;
};

} // namespace nolk::test
