/*
 * Checks what MainHostWindow::setUp does for each engine role, and how the main window reacts to a
 * close and to the quit key. For the main window and a meeting process the window is in
 * WindowManager as soon as setUp returns; for a secondary engine it is made later and still gets
 * the canvas colour. The manager is one shared instance, so each test that sets up a host releases
 * host and window through a scope guard, which leaves the manager empty for the next test.
 */
#include "host/app/main_host_window.h"
#include "host/app/main_window_channel.h"
#include "runtime/ui/screen_facility.h"
#include "runtime/ui/window_manager.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Lets go of the engine's window that a set-up made.
void releaseMainHostTestWindow(MainHostWindow *host)
{
    // The window is fetched before the manager lets go of it, since attach(nullptr) would lose the
    // pointer. Either pointer may be null here, which delete accepts: the guards are set before
    // the tests check `host`.
    WindowManager &manager = WindowManager::instance();
    QWidget *window = manager.window();
    manager.attach(nullptr);
    delete host;
    delete window;
}

TEST(MainHostWindowTest, CentresTheFrameInTheVisibleFrameWithoutRounding)
{
    struct Case {
        QSizeF frame;
        std::optional<QRectF> area;
        QRectF expected;
    };
    // Each origin is the area's origin plus half the space left over. In the third case x is (1367
    // - 1280) / 2 = 43.5 and y is 25 + (743 - 800) / 2 = -3.5: a frame taller than the area sticks
    // out above it and is not pushed back in.
    const Case cases[] = {
        {{1280, 800}, QRectF(0, 0, 1920, 1080), {320, 140, 1280, 800}},
        // No screen: the middle of 1440 x 900.
        {{1280, 800}, std::nullopt, {80, 50, 1280, 800}},
        {{1280, 800}, QRectF(0, 25, 1367, 743), {43.5, -3.5, 1280, 800}},
        {{1282, 829}, QRectF(1920, 0, 2560, 1440), {2559, 305.5, 1282, 829}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.area ? "a screen" : "no screen");
        EXPECT_EQ(MainHostWindow::centeredFrame(c.frame, c.area), c.expected);
    }
}

TEST(MainHostWindowTest, AMeetingProcessWindowGetsItsSizeLimitAndCanvas)
{
    ASSERT_EQ(WindowManager::instance().window(), nullptr);
    MainHostWindow *host = MainHostWindow::setUp(HostEngineRole::meetingProcess, nullptr);
    const auto release = qScopeGuard([host] { releaseMainHostTestWindow(host); });
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->hidesOnClose());
    QWidget *window = WindowManager::instance().window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible()) << "the application shows it";
    EXPECT_EQ(window->size(), QSize(1280, 800));
    EXPECT_EQ(window->minimumSize(), QSize(960, 720));
    const std::optional<ScreenArea> screen = ScreenFacility::primary();
    ASSERT_TRUE(screen);
    // A widget sits on whole pixels, so the unrounded origin is rounded by toPoint() before the
    // comparison.
    EXPECT_EQ(window->pos(), MainHostWindow::centeredFrame(QSizeF(1280, 800), screen->workArea).topLeft().toPoint());
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(244, 244, 244));
    EXPECT_EQ(MainHostWindow::lightCanvasColor().redF(), 244 / 255.0F);
}

TEST(MainHostWindowTest, TheMainWindowHidesOnCloseAndStays)
{
    // Declared before the guard, so it is destroyed after the host that was given its address.
    MainWindowChannel hider;
    MainHostWindow *host = MainHostWindow::setUp(HostEngineRole::mainWindow, &hider);
    const auto release = qScopeGuard([host] { releaseMainHostTestWindow(host); });
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->hidesOnClose());
    // A QPointer becomes null when its widget is deleted, so the later check on it proves that
    // closing did not destroy the window.
    const QPointer<QWidget> window = WindowManager::instance().window();
    ASSERT_TRUE(window);
    // The main window keeps what the application gives it.
    EXPECT_NE(window->minimumSize(), QSize(960, 720));
    window->show();
    ScopedLogCapture log;
    // The application's own close interception never sees it.
    WindowManager::instance().setPreventClose(true);
    int interceptions = 0;
    QObject::connect(&WindowManager::instance(), &WindowManager::closeRequested, host, [&] { ++interceptions; });
    // close() returns false when the window refuses the close event. The hiding may follow later,
    // hence the wait.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(window);
    EXPECT_EQ(interceptions, 0);
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MainHostWindow", u"close: main window hidden"));
    // The manager outlives this test, so the setting is taken back. The second close below thus
    // runs without it.
    WindowManager::instance().setPreventClose(false);

    // Shown again, it hides again on the next close.
    window->show();
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
}

// Counts the quit requests that reach the application, and holds them back.
class QuitRequestCounter final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            ++count;
            // Returning true ends the event here; otherwise the quit would reach the test program
            // itself.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST(MainHostWindowTest, TheQuitKeyOfTheMainWindowAsksTheApplicationToQuit)
{
    MainWindowChannel hider;
    MainHostWindow *host = MainHostWindow::setUp(HostEngineRole::mainWindow, &hider);
    const auto release = qScopeGuard([host] { releaseMainHostTestWindow(host); });
    ASSERT_NE(host, nullptr);
    QWidget *window = WindowManager::instance().window();
    ASSERT_NE(window, nullptr);
    window->show();
    window->activateWindow();
    // Qt matches shortcuts against the active window, so the key is sent only once this one is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QuitRequestCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    const auto removeFilter = qScopeGuard([&] { QCoreApplication::instance()->removeEventFilter(&counter); });
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    // The request may arrive through the event loop, after keyClick() has returned.
    EXPECT_TRUE(test::waitUntil([&] { return counter.count == 1; }));
    EXPECT_TRUE(window->isVisible()) << "the quit key does not close the window by itself";
}

TEST(MainHostWindowTest, ASecondaryEngineGetsNoWindowFromTheHostButItsWindowGetsTheCanvas)
{
    ASSERT_EQ(WindowManager::instance().window(), nullptr);
    MainHostWindow *host = MainHostWindow::setUp(HostEngineRole::secondaryWindow, nullptr);
    const auto release = qScopeGuard([host] { releaseMainHostTestWindow(host); });
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->hidesOnClose());
    EXPECT_EQ(WindowManager::instance().window(), nullptr) << "the window layer makes its window";
    // The engine's bootstrap makes it later.
    QWidget *window = WindowManager::instance().ensureInitialized();
    // The host was set up before this window existed, so the colour has to be applied when the
    // window is made.
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(244, 244, 244));
    EXPECT_TRUE(window->autoFillBackground());
    EXPECT_NE(window->minimumSize(), QSize(960, 720)) << "left as the layer made it";
}

} // namespace
} // namespace nolk::test
