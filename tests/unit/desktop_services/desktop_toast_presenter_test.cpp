/*
 * Checks where a toast raised by a service ends up: in the log when no views are installed, or as
 * a toast on the context's window once the Qt views are. The installed views are process-wide, so
 * the fixture saves them while it is constructed and TearDown puts them back.
 */
#include "app/services/core/desktop_toast_presenter.h"
#include "app/services/core/desktop_views.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/desktop/desktop_qt_views.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Services' toasts go through whatever views are installed when they are shown.
class DesktopToastPresenterTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Toasts left up would be counted by a later test's nolkToastsOnScreen().
        dismissAllNolkToasts();
        DesktopViews::install(m_before);
    }

    const DesktopViews m_before = DesktopViews::current();
};

TEST_F(DesktopToastPresenterTest, WithoutViewsTheTextGoesToTheLog)
{
    DesktopViews::install({});
    const ScopedLogCapture log;
    DesktopToastPresenter::createDefault()->showToast(nullptr, u"日志导出失败，请稍后重试"_s, NolkTone::danger);
    // Exactly one match: the text is neither lost nor logged twice.
    EXPECT_EQ(log.lines().filter(u"日志导出失败，请稍后重试"_s).size(), 1) << log.lines().join(u'\n').toStdString();
}

TEST_F(DesktopToastPresenterTest, TheQtViewsShowADesignSystemToastOverTheContextsWindow)
{
    // Made before the views are installed: the presenter looks them up when it shows.
    const std::shared_ptr<DesktopToastPresenter> presenter = DesktopToastPresenter::createDefault();
    installDesktopQtViews();
    QWidget window;
    window.resize(800, 600);
    window.show();
    // show() returns before the platform has put the window up, and windowHandle() is null until
    // the native window exists, so both are polled.
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    presenter->showToast(&window, u"最近 7 天暂无可导出日志"_s, std::nullopt);
    const QList<NolkToast *> shown = nolkToastsOnScreen();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->window(), &window);
    EXPECT_EQ(shown.first()->messageText()->text(), u"最近 7 天暂无可导出日志"_s);
}

} // namespace
} // namespace nolk::test
