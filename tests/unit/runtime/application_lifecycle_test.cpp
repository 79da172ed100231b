/*
 * Checks how an application state, a window's visibility and a quitting flag combine into one
 * AppLifecycleState, and how that state follows a real widget. The first test feeds fixed
 * combinations to the static resolve(). The second attaches a tracker to a QWidget, drives it
 * through show, hide and minimise, and records what stateChanged emits. Activation comes from the
 * window system through the event loop, so the steps that need it wait for it.
 */
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/ui/application_lifecycle_tracker.h"
#include "tests/support/coro_wait.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The rows fix an order of precedence. Quitting wins over everything, so a suspended application
// with no window shown is Detached. Suspension comes next and gives Paused with or without a
// window, then a hidden window or application gives Hidden, and only after that do Active and
// Inactive differ.
TEST(ApplicationLifecycleTest, StatesFromApplicationStateWindowAndQuit)
{
    const struct {
        Qt::ApplicationState application;
        bool windowShown;
        bool quitting;
        AppLifecycleState expected;
    } cases[] = {
        {Qt::ApplicationActive, true, false, AppLifecycleState::Resumed},
        {Qt::ApplicationInactive, true, false, AppLifecycleState::Inactive},
        {Qt::ApplicationActive, false, false, AppLifecycleState::Hidden},
        {Qt::ApplicationInactive, false, false, AppLifecycleState::Hidden},
        {Qt::ApplicationHidden, true, false, AppLifecycleState::Hidden},
        {Qt::ApplicationSuspended, true, false, AppLifecycleState::Paused},
        {Qt::ApplicationSuspended, false, false, AppLifecycleState::Paused},
        {Qt::ApplicationActive, true, true, AppLifecycleState::Detached},
        {Qt::ApplicationSuspended, false, true, AppLifecycleState::Detached},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ApplicationLifecycle::resolve(c.application, c.windowShown, c.quitting), c.expected)
            << ApplicationLifecycle::name(c.expected).toStdString();
    }
}

TEST(ApplicationLifecycleTest, FollowsTheEngineWindow)
{
    QWidget window;
    window.resize(300, 200);
    ApplicationLifecycle lifecycle;
    const ApplicationLifecycleTracker tracker(lifecycle, &window);
    QList<AppLifecycleState> seen;
    QObject::connect(&lifecycle, &ApplicationLifecycle::stateChanged,
                     [&](AppLifecycleState state) { seen.append(state); });
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Hidden) << "a window not yet shown";

    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == AppLifecycleState::Resumed; }));

    // There is no wait here: the state has to be Hidden by the time hide() returns.
    window.hide();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Hidden);
    window.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window.isMinimized(); }));
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Hidden) << "minimised counts as hidden";

    window.showNormal();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == AppLifecycleState::Resumed; }));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), AppLifecycleState::Resumed);
    EXPECT_TRUE(seen.contains(AppLifecycleState::Hidden));
    // Starts at 1 so that each entry has a predecessor. Hiding and then minimising both mean
    // Hidden, so a second announcement for the minimise would show up as two equal neighbours.
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]) << "only real changes are announced";
}

} // namespace
} // namespace nolk::test
