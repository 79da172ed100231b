#include "app/app/app_entry.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/ui/window_manager.h"
#include "runtime/windows/multi_window_layer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

TEST(AppAssetsTest, IconsShipAsResources)
{
    QFile icon(u":/assets/icons/nolk.svg"_s);
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_TRUE(icon.readAll().contains("<svg"));
    EXPECT_FALSE(QIcon(u":/assets/icons/nolk.svg"_s).pixmap(32, 32).isNull());
}

TEST(AppEntryTest, StartShowsTheMainWindow)
{
    const test::ScopedLogCapture log;
    const bool layerStarted = !MultiWindowLayer::current();
    AppEntry::start();
    // What the start makes for the engine stays out of later tests: its log
    // file, the session bridge polling this case's folder, and the layer whose
    // socket lives in this case's runtime folder.
    TestHooks::onReset([] {
        DesktopLogFileSink::resetForTesting();
        AuthSessionBridge::resetForTesting();
        AuthSessionFileBridge::resetForTesting();
    });
    if (layerStarted)
        TestHooks::onReset([layer = QPointer<MultiWindowLayer>(MultiWindowLayer::current())] { delete layer.data(); });
    ASSERT_TRUE(test::waitUntil([] {
        const QWidget *shown = WindowManager::instance().window();
        return shown && shown->isVisible();
    }));
    // The start goes on after the show: it ends here, not inside a later test.
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(LogLevel::Info, u"AppBootstrap", u"root view started"); }));
    std::unique_ptr<QWidget> window(WindowManager::instance().window());
    WindowManager::instance().attach(nullptr);
    EXPECT_EQ(window->objectName(), u"main-window"_s);
    EXPECT_EQ(window->windowTitle(), u"Nolk"_s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowIcon().isNull());
}

} // namespace
} // namespace nolk
