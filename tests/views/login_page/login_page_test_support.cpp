/*
 * Gives each login test a faked clock, a recorded browser launcher and a themed window, then
 * places a login page in that window and drives it with keys, clicks and time. Both ways of making
 * a page set the shared page pointer, which dropPage and the tests rely on. The input helpers end
 * in pump, so posted work has run before a test looks at the result.
 */
#include "tests/views/login_page/login_page_test_support.h"

#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::test {

void LoginPageTest::SetUp()
{
    AppStateTest::SetUp();
    fakeClock = std::make_unique<ScopedFakeClock>();
    // Google and Apple open the browser: never a real one in a test.
    ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
        // Returning true reports the browser as opened, and the recorded addresses let tests check
        // what would have been shown.
        browserOpened.append(url);
        return true;
    });
    NolkDesignStyleCatalog::resetForTesting();
    NolkTheme::clearCacheForTesting();
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(u"login-test-window"_s);
    new QVBoxLayout(m_window.get());
    m_window->layout()->setContentsMargins(0, 0, 0, 0);
    NolkThemeScope::install(m_window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    DesktopAppearance::instance().setOverride(AppearanceSettings {});
}

void LoginPageTest::TearDown()
{
    dismissAllNolkDialogs();
    dismissAllNolkToasts();
    // Deletes the page along with its window while the fake clock still exists. The pump that
    // follows runs without a window, which is why pump tests for one.
    m_window.reset();
    pump();
    NolkDevToolsUnlock::listenable().setUnlocked(false);
    DesktopAppearance::instance().setOverride(std::nullopt);
    fakeClock.reset();
    NolkTheme::clearCacheForTesting();
    AppStateTest::TearDown();
}

LoginPage *LoginPageTest::makePage(AppMarket market, QSize size)
{
    LoginPage::Params params;
    params.auth = auth;
    params.market = market;
    params.onSuccess = [this] { ++successes; };
    auto *made = new LoginPage(std::move(params));
    m_window->layout()->addWidget(made);
    m_window->resize(size);
    m_window->show();
    page = made;
    pump();
    return made;
}

DesktopLoginPage *LoginPageTest::makeDesktopPage(QSize size)
{
    auto *made = new DesktopLoginPage(*container);
    m_window->layout()->addWidget(made);
    m_window->resize(size);
    m_window->show();
    page = made->page();
    pump();
    return made;
}

void LoginPageTest::dropPage()
{
    if (!page)
        return;
    // A desktop page wraps the LoginPage, and the wrapper is what sits in the layout. For a bare
    // page the cast gives null and the page itself is removed.
    QWidget *top = page;
    if (auto *desktop = qobject_cast<DesktopLoginPage *>(page->parentWidget()))
        top = desktop;
    m_window->layout()->removeWidget(top);
    // The page pointer is a QPointer and turns null here, so calling dropPage again returns at
    // once.
    delete top;
    dismissAllNolkToasts();
    pump();
}

void LoginPageTest::pump()
{
    // Handling one event can post another, hence several rounds. Activating the layout applies
    // pending size changes, so geometry is current afterwards.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        if (m_window && m_window->layout())
            m_window->layout()->activate();
    }
}

void LoginPageTest::advanceSeconds(int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        fakeClock->clock().advance(std::chrono::seconds(1));
        pump();
    }
}

void LoginPageTest::typeInto(QWidget *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClicks(edit, text);
    pump();
}

void LoginPageTest::pressKey(QWidget *target, Qt::Key key)
{
    QTest::keyClick(target, key);
    pump();
}

void LoginPageTest::click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    pump();
}

int LoginPageTest::requestsTo(const QString &path) const
{
    return int(gateway.requestsTo(path).size());
}

} // namespace nolk::test
