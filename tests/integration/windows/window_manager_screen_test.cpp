/*
 * Checks that a main window opens at its requested size in the centre of a 1920 x 1080 screen,
 * keeps its minimum size and turns a close into a request. The test runs in two processes. The
 * first writes a screen configuration, starts this program again with a filter for the same test,
 * and judges the child's exit code and output. An environment variable tells the child to run the
 * window checks itself.
 */
#include "runtime/ui/screen_facility.h"
#include "runtime/ui/window_manager.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The offscreen platform's screen is set when the application starts, so the
// 1920 x 1080 case runs in a second copy of this test program started on such a screen.
constexpr const char *kFullHdRun = "NOLK_TEST_FULL_HD_SCREEN";

// Looks at whether the variable is set, not at its value. Without this mark the child would start
// a child of its own, and so on.
bool runsOnFullHdScreen()
{
    return qEnvironmentVariableIsSet(kFullHdRun);
}

// Runs this very test again in a child process on a 1920 x 1080 offscreen screen.
void runOnFullHdScreen(const char *testName)
{
    const QString config = TestEnvironment::root() + u"/full-hd-screen.json"_s;
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "full-hd", "x": 0, "y": 0, "width": 1920, "height": 1080,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})");
    // Closed before the child starts, so that the buffered JSON is in the file when the child
    // reads it.
    file.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen:configfile="_s + config);
    environment.insert(QString::fromLatin1(kFullHdRun), u"1"_s);
    child.setProcessEnvironment(environment);
    // One readAll() then yields the error output as well, for the failure messages below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter="_s + QString::fromLatin1(testName)});
    // After a time-out this returns from the helper, and the destructor of QProcess kills the
    // child.
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60s));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, as a filter that matches no test also ends with 0. This
    // text shows that one test ran and passed.
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test."_s)) << output.toStdString();
}

TEST(WindowManagerScreenTest, MainWindowOpensCentredOnAFullHdScreen)
{
    if (!runsOnFullHdScreen())
        return runOnFullHdScreen("WindowManagerScreenTest.MainWindowOpensCentredOnAFullHdScreen");

    const std::optional<ScreenArea> screen = ScreenFacility::primary();
    ASSERT_TRUE(screen);
    // The centre of 960, 540 expected below holds for exactly this area.
    ASSERT_EQ(screen->workArea, QRectF(0, 0, 1920, 1080));

    QWidget window;
    WindowManager manager;
    manager.attach(&window);
    QSignalSpy closeRequests(&manager, &WindowManager::closeRequested);
    // Centred, this size leaves (1920 - 1440) / 2 = 240 pixels at each side and (1080 - 900) / 2 =
    // 90 above and below. The minimum is smaller in both directions, so it does not alter the
    // opening size.
    const WindowOptions options {
        .size = QSizeF(1440, 900),
        .minimumSize = QSizeF(1024, 880),
        .maximumSize = std::nullopt,
        .center = true,
        .title = u"Nolk"_s,
        .backgroundColor = std::nullopt,
    };
    ASSERT_EQ(test::waitFor(manager.waitUntilReadyToShow(options, [&] { manager.show(); })), true);
    // windowHandle() is null until the widget has a native window, so it is tested before use.
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    EXPECT_EQ(window.size(), QSize(1440, 900)) << "opens at its options' size";
    const QPointF centre = QRectF(window.frameGeometry()).center();
    // One pixel of tolerance allows for rounding when a frame has an odd size.
    EXPECT_LE(std::abs(centre.x() - 960.0), 1.0) << "frame " << window.frameGeometry().x();
    EXPECT_LE(std::abs(centre.y() - 540.0), 1.0) << "frame " << window.frameGeometry().y();

    // Below the minimum in both directions, so width and height must both be raised.
    window.resize(800, 600);
    EXPECT_EQ(window.size(), QSize(1024, 880)) << "keeps its minimum size";

    manager.setPreventClose(true);
    window.windowHandle()->close();
    EXPECT_TRUE(window.isVisible()) << "the close button leaves it open";
    EXPECT_EQ(closeRequests.count(), 1) << "and reports a close event";
}

} // namespace
} // namespace nolk::test
