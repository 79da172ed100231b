/*
 * Drives a real QWidget through WindowManager and reads the outcome back from Qt: size, flags,
 * visibility and position. The fixture attaches a new window to a new manager for each test.
 * Operations report success through their return value, which is also how they fail when no window
 * is attached. Steps that depend on the event loop are waited for with the helpers from
 * coro_wait.h. The last test compares ScreenFacility with Qt's primary screen.
 */
#include "runtime/ui/screen_facility.h"
#include "runtime/ui/window_manager.h"
#include "tests/support/coro_wait.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager.attach(window.get()); }

    // Declared before the manager and so destroyed after it: the manager refers to this window
    // without owning it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    WindowManager manager;
};

TEST_F(WindowManagerTest, OptionsApplyWhenReadyThenTheCallbackShowsTheWindow)
{
    // Starts minimised so that the test can see this state being left.
    window->showMinimized();
    QSize sizeInCallback;
    int callbacks = 0;
    // The size lies between the two limits, so 900 x 600 must arrive unchanged.
    const WindowOptions options {
        .size = QSizeF(900, 600),
        .minimumSize = QSizeF(640, 480),
        .maximumSize = QSizeF(1000, 700),
        .center = false,
        .title = u"Recording"_s,
        .backgroundColor = QColor(u"#102030"_s),
    };
    const std::optional<bool> ready = test::waitFor(manager.waitUntilReadyToShow(options, [&] {
        ++callbacks;
        // Taken inside the callback, because the size read afterwards could not show whether the
        // options came first.
        sizeInCallback = window->size();
        manager.show();
    }));

    // The result is an optional bool, so an empty one fails here just as false does.
    ASSERT_EQ(ready, true);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(sizeInCallback, QSize(900, 600)) << "the callback runs after the options";
    EXPECT_EQ(window->size(), QSize(900, 600));
    EXPECT_EQ(window->minimumSize(), QSize(640, 480));
    EXPECT_EQ(window->maximumSize(), QSize(1000, 700));
    EXPECT_EQ(window->windowTitle(), u"Recording"_s);
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(u"#102030"_s));
    EXPECT_FALSE(window->isMinimized()) << "minimised state is left before showing";
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowManagerTest, ReadinessWaitsForTheNextTurnOfTheLoop)
{
    bool ran = false;
    WindowOptions options;
    options.size = QSizeF(500, 400);
    // Started without waiting, so the next check still runs in the same turn of the loop.
    auto task = manager.waitUntilReadyToShow(options, [&] { ran = true; });
    EXPECT_FALSE(ran) << "whatever builds the window in this turn comes first";
    EXPECT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_EQ(window->size(), QSize(500, 400));
}

TEST_F(WindowManagerTest, SizesStayInsideTheLimits)
{
    manager.setMinimumSize(QSizeF(1024, 880));
    manager.setMaximumSize(QSizeF(1440, 900));
    // A size below the minimum is raised to it and one above the maximum is lowered to it, so 800
    // x 600 becomes 1024 x 880. Fractions end as whole pixels: 1190.4 gives 1190.
    const struct {
        QSizeF requested;
        QSize expected;
    } cases[] = {
        {QSizeF(1200, 890), QSize(1200, 890)},
        {QSizeF(800, 600), QSize(1024, 880)},
        {QSizeF(2000, 1200), QSize(1440, 900)},
        {QSizeF(1190.4, 880.4), QSize(1190, 880)},
    };
    for (const auto &c : cases) {
        manager.setSize(c.requested);
        EXPECT_EQ(window->size(), c.expected) << c.requested.width() << "x" << c.requested.height();
    }
    // No maximum: any size above the minimum.
    manager.setMaximumSize(std::nullopt);
    manager.setSize(QSizeF(3000, 2000));
    EXPECT_EQ(window->size(), QSize(3000, 2000));
}

TEST_F(WindowManagerTest, CentresTheFrameInTheWorkArea)
{
    // Half the spare space goes on each side, counted from the area's own origin: (1920 - 1440) /
    // 2 = 240, and 25 + (1055 - 900) / 2 = 102.5. A frame larger than the area is not clamped:
    // (800 - 1000) / 2 = -100.
    const struct {
        QRectF area;
        QSizeF frame;
        QPointF expected;
    } cases[] = {
        {QRectF(0, 0, 1920, 1080), QSizeF(1440, 900), QPointF(240, 90)},
        {QRectF(0, 25, 1920, 1055), QSizeF(1440, 900), QPointF(240, 102.5)},
        {QRectF(1920, 0, 1280, 800), QSizeF(1280, 800), QPointF(1920, 0)},
        {QRectF(0, 0, 800, 600), QSizeF(1000, 700), QPointF(-100, -50)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowManager::centeredTopLeft(c.area, c.frame), c.expected);

    manager.setSize(QSizeF(400, 300));
    manager.show();
    ASSERT_TRUE(manager.center());
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // QRect centres are whole numbers, so odd and even sizes can differ by a pixel.
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
}

TEST_F(WindowManagerTest, CloseInterceptionOnlyReportsTheCloseButton)
{
    manager.show();
    // The native handle is needed below to send a close the way the window system does.
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle() != nullptr; }));
    QSignalSpy requests(&manager, &WindowManager::closeRequested);

    ASSERT_TRUE(manager.setPreventClose(true));
    // The window system's close, as the title bar's button sends it.
    window->windowHandle()->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(requests.count(), 1);
    // The manager's own close takes the same path: while closing is prevented it is reported and
    // the window stays.
    manager.close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(requests.count(), 2);

    manager.setPreventClose(false);
    manager.close();
    EXPECT_FALSE(window->isVisible());
    // A close that is allowed goes through without a request, so the count stays at 2.
    EXPECT_EQ(requests.count(), 2);
}

TEST_F(WindowManagerTest, WindowKindsKeepTheWindowShowing)
{
    manager.show();
    // Each entry pairs a setter with the Qt flag or attribute it must change. The shadow entry is
    // inverted: on means setShadow(false), which sets the no-shadow hint.
    const struct {
        const char *name;
        std::function<bool(bool)> set;
        std::function<bool()> isOn;
    } cases[] = {
        {"frameless", [&](bool on) { return manager.setFrameless(on); },
         [&] { return window->windowFlags().testFlag(Qt::FramelessWindowHint); }},
        {"always on top", [&](bool on) { return manager.setAlwaysOnTop(on); },
         [&] { return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }},
        {"shadowless", [&](bool on) { return manager.setShadow(!on); },
         [&] { return window->windowFlags().testFlag(Qt::NoDropShadowWindowHint); }},
        {"transparent", [&](bool on) { return manager.setTransparent(on); },
         [&] { return window->testAttribute(Qt::WA_TranslucentBackground); }},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(c.set(true)) << c.name;
        EXPECT_TRUE(c.isOn()) << c.name;
        // Qt hides a widget when its window flags change, so the manager has to show it again
        // after each switch.
        EXPECT_TRUE(window->isVisible()) << c.name;
        EXPECT_TRUE(c.set(false)) << c.name;
        EXPECT_FALSE(c.isOn()) << c.name;
        EXPECT_TRUE(window->isVisible()) << c.name;
    }
}

TEST_F(WindowManagerTest, BoundsPositionAndRestore)
{
    manager.setSize(QSizeF(600, 400));
    manager.show();
    ASSERT_TRUE(manager.setPosition(QPointF(40, 30)));
    EXPECT_EQ(manager.position(), QPointF(40, 30));

    ASSERT_TRUE(manager.setBounds(QRectF(50, 60, 700, 500)));
    const std::optional<QRectF> bounds = manager.bounds();
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->topLeft(), QPointF(50, 60));
    EXPECT_EQ(bounds->size(), QSizeF(700, 500)) << "bounds are the outer frame";

    // Minimised through the widget, not the manager, so isMinimized has to reflect the window's
    // real state.
    window->showMinimized();
    ASSERT_TRUE(manager.isMinimized());
    ASSERT_TRUE(manager.restore());
    EXPECT_FALSE(manager.isMinimized());
}

TEST(WindowManagerWithoutWindowTest, EveryOperationFailsAsAValue)
{
    WindowManager manager;
    EXPECT_FALSE(manager.show());
    EXPECT_FALSE(manager.setSize(QSizeF(10, 10)));
    EXPECT_FALSE(manager.center());
    EXPECT_FALSE(manager.setPreventClose(true));
    EXPECT_FALSE(manager.close());
    EXPECT_FALSE(manager.bounds().has_value());
    // The task must finish with false instead of waiting for a window, and the callback must not
    // run.
    EXPECT_EQ(test::waitFor(manager.waitUntilReadyToShow({}, [] { ADD_FAILURE() << "no window, no callback"; })),
              false);

    // A window the manager made itself; the manager never owns an attached one.
    QWidget *made = manager.ensureInitialized();
    ASSERT_NE(made, nullptr);
    // A second call returns the same window instead of making another.
    EXPECT_EQ(manager.ensureInitialized(), made);
    EXPECT_FALSE(made->isVisible());
    // Deleted behind the manager's back; the manager must then report no window, not a dangling
    // pointer.
    delete made;
    EXPECT_EQ(manager.window(), nullptr);
}

TEST(ScreenFacilityTest, PrimaryScreenInLogicalPoints)
{
    const std::optional<ScreenArea> primary = ScreenFacility::primary();
    ASSERT_TRUE(primary);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // QScreen gives its geometry in device-independent pixels, so the values must match without
    // any scaling.
    EXPECT_EQ(primary->frame, QRectF(screen->geometry()));
    EXPECT_EQ(primary->workArea, QRectF(screen->availableGeometry()));
    EXPECT_TRUE(primary->frame.contains(primary->workArea));
}

} // namespace
} // namespace nolk::test
