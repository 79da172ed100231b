/*
 * Checks how a record window or meeting process ends. An exit lets the recorder drain, runs the
 * page's teardown up to a time limit, leaves the exit news and then ends the process or closes the
 * window. Only one exit runs at a time, and later calls are ignored until it is over or has
 * failed. In process mode the coordinator also polls for stop and save requests, and the end of a
 * session either waits for a running exit or does the draining and teardown itself. All waits run
 * on the fake clock, and the process exit is replaced so that the test program lives on.
 */
#include "app/pages/meeting/window/meeting_record_sub_window_exit_coordinator.h"
#include "app/services/meeting/window/meeting_app_group_files.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/unit/meeting_windows/meeting_windows_test_support.h"

#include <QtCore/QFile>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Ends when the latch fires. The coroutine keeps its own shared pointer, so the latch lives as
// long as someone waits for it.
QCoro::Task<> waitForLatch(std::shared_ptr<SignalLatch> latch)
{
    co_await qCoro(latch.get(), &SignalLatch::fired);
}

// Sets the flag once the task is over, so a test can watch for the end while it moves the clock.
// Callers may drop the returned task: QCoro starts it at once and it runs on without an owner. The
// shared flag stays valid even if the test body has left by then.
QCoro::Task<> markEnded(QCoro::Task<> task, std::shared_ptr<bool> ended)
{
    co_await std::move(task);
    *ended = true;
}

class MeetingRecordSubWindowExitCoordinatorTest : public ::testing::Test {
protected:
    // Moves the clock in small steps until `done`.
    bool advanceUntil(const std::function<bool()> &done)
    {
        // Small steps matter: one big jump could run past several timers at once and hide their
        // order.
        return test::waitUntil([&] {
            clock->advance(50ms);
            return done();
        });
    }

    ScopedFakeClock clock;
    MeetingAppGroupHost host;
    ScopedLogCapture log;
};

TEST_F(MeetingRecordSubWindowExitCoordinatorTest, ASaveRequestGoesBeforeAStopRequestOnePerTick)
{
    MeetingRecordSubWindowExitCoordinator exit(std::nullopt, /*processMode=*/true);
    QStringList asked;
    exit.saveRequestHandler = [&] { asked.append(u"save"_s); };
    exit.stopRequestHandler = [&] { asked.append(u"stop"_s); };
    // Both requests lie in the folder before polling starts, so the very first tick has to choose
    // between them.
    ASSERT_TRUE(test::waitFor(MeetingRequestStopFileBridge::writeSaveRequest()).value_or(u"timed out"_s).isSuccess());
    ASSERT_TRUE(test::waitFor(MeetingRequestStopFileBridge::writeRequest()).value_or(u"timed out"_s).isSuccess());
    exit.startRequestStopPolling();
    // One tick takes the save request; its handler runs once the window is in
    // front. The tick reads the folder on a worker, so the clock moves by one
    // interval only: a second tick meanwhile would take the stop request too.
    clock->advance(MeetingRecordSubWindowExitCoordinator::kRequestPollInterval);
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringList {u"save"_s});
    EXPECT_TRUE(QFile::exists(host.folder + u"/meeting_request_stop.json"_s)) << "left for the next tick";
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(500ms);
        return asked.size() == 2;
    }));
    EXPECT_EQ(asked, (QStringList {u"save"_s, u"stop"_s}));

    // A window that is not a meeting process polls nothing.
    MeetingRecordSubWindowExitCoordinator window(std::nullopt, /*processMode=*/false);
    window.startRequestStopPolling();
    EXPECT_FALSE(window.isPolling());
}

TEST_F(MeetingRecordSubWindowExitCoordinatorTest, TheCloseButtonFollowsThePagesBindings)
{
    MeetingRecordSubWindowExitCoordinator exit(std::nullopt, /*processMode=*/true);
    int exits = 0;
    // Without this replacement, completeExit would end the test program itself.
    exit.setProcessExitForTesting([&](int code) {
        EXPECT_EQ(code, 0);
        ++exits;
    });
    bool busy = true;
    int pageCloses = 0;
    // The blocker is asked before the page's close handler. While it says true, a click on the
    // close button is dropped, not kept for later.
    exit.closeBlocker = [&] { return busy; };
    exit.closeHandler = [&] { ++pageCloses; };
    exit.handleWindowCloseEvent();
    EXPECT_EQ(pageCloses, 0) << "the page is saving";
    busy = false;
    exit.handleWindowCloseEvent();
    EXPECT_EQ(pageCloses, 1);

    // Unbound: the exit starts at once with needSave 0, and runs once.
    exit.closeBlocker = {};
    exit.closeHandler = {};
    exit.handleWindowCloseEvent();
    // The first call has already started the exit, so this one must not start another.
    exit.handleWindowCloseEvent();
    // An ignored call still answers true, so the caller cannot tell from the result that nothing
    // was started; only the log shows it.
    EXPECT_TRUE(test::waitFor(exit.completeExit(1)));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MeetingRecordSubWindowExit", u"completeExit ignored (busy)"));
    ASSERT_TRUE(advanceUntil([&] { return exits > 0; }));
    EXPECT_EQ(exits, 1);
    const QByteArray written = readMeetingTestFile(host.folder + u"/meeting_exit.json"_s).toUtf8();
    // The 0 comes from the close button's exit. The ignored call carried 1, so a 1 here would mean
    // that it had got through.
    EXPECT_TRUE(written.startsWith("{\"needSave\":0,\"timestamp\":")) << written.toStdString();
}

TEST_F(MeetingRecordSubWindowExitCoordinatorTest, AHangingTeardownHoldsTheExitOnlyForItsBound)
{
    MeetingRecordSubWindowExitCoordinator exit(std::nullopt, /*processMode=*/true);
    bool ended = false;
    exit.setProcessExitForTesting([&](int) { ended = true; });
    // A latch that is not fired until the end of the test stands for a page that hangs while
    // tearing down.
    auto never = std::make_shared<SignalLatch>();
    exit.prepareExitTeardown = [never] { return waitForLatch(never); };
    // The arguments are needSave, openPaywall and openRecordingPack, as in writeExit.
    QCoro::Task<> exiting = exit.completeExit(1, false, true);
    const std::chrono::milliseconds started = clock->monotonic();
    ASSERT_TRUE(advanceUntil([&] { return ended; }));
    // Only a lower bound: the clock moves in steps of 50 ms, and other parts of the exit may take
    // time too.
    EXPECT_GE(clock->monotonic() - started, MeetingRecordSubWindowExitCoordinator::kTeardownLimit);
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"MeetingRecordSubWindowExit", u"prepare exit timeout"));
    // Giving up on the teardown must not cost the news: the exit file is still written, with its
    // flag.
    EXPECT_TRUE(readMeetingTestFile(host.folder + u"/meeting_exit.json"_s).contains(u"\"openRecordingPack\":true"_s));
    EXPECT_TRUE(test::waitFor(std::move(exiting)));
    // The teardown that was given up on ends too.
    never->fire();
}

TEST_F(MeetingRecordSubWindowExitCoordinatorTest, AWindowThatDoesNotCloseCanBeClosedAgain)
{
    // No window layer and no window here: the main window cannot be told and the close fails.
    MeetingRecordSubWindowExitCoordinator exit(std::nullopt, /*processMode=*/false);
    // The notice to the main window fails first, and the exit goes on to the close all the same;
    // both warnings are expected.
    exit.handleWindowCloseEvent();
    ASSERT_TRUE(advanceUntil(
        [&] { return log.contains(LogLevel::Warning, u"MeetingRecordSubWindowExit", u"close failed: "); }));
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"MeetingRecordSubWindowExit", u"notify failed: "));
    // A failed close has to clear this state. If it stayed set, later clicks would be ignored and
    // the window could not be closed.
    EXPECT_FALSE(exit.exiting());
    exit.handleWindowCloseEvent();
    EXPECT_TRUE(exit.exiting()) << "a second click starts the whole exit again";
    // Lets the second try fail as well, so that no exit is still running when the coordinator is
    // destroyed.
    ASSERT_TRUE(advanceUntil([&] { return !exit.exiting(); }));
}

TEST_F(MeetingRecordSubWindowExitCoordinatorTest, TheSessionsEndWaitsForTheExitUnderWayAndEndsTheProcessItself)
{
    MeetingRecordSubWindowExitCoordinator exit(std::nullopt, /*processMode=*/true);
    int processExits = 0;
    exit.setProcessExitForTesting([&](int) { ++processExits; });
    // Holds the teardown open for as long as the test needs the exit to be unfinished.
    auto teardownGate = std::make_shared<SignalLatch>();
    exit.prepareExitTeardown = [teardownGate] { return waitForLatch(teardownGate); };
    auto exitEnded = std::make_shared<bool>(false);
    markEnded(exit.completeExit(0, true, false), exitEnded);
    // Once the recorder has drained, the exit has reached the teardown and is held by the gate, so
    // the session's end below surely meets a running exit.
    ASSERT_TRUE(
        advanceUntil([&] { return log.contains(LogLevel::Info, u"MeetingRecordSubWindowExit", u"recorder drained"); }));

    auto sessionEnded = std::make_shared<bool>(false);
    // Runs up to its first wait at once, so the log line can be checked without moving the clock.
    markEnded(exit.finishBeforeSessionEnd(), sessionEnded);
    EXPECT_TRUE(
        log.contains(LogLevel::Info, u"MeetingRecordSubWindowExit", u"session ends: waiting for the exit under way"));
    EXPECT_FALSE(*sessionEnded) << "the page is still tearing down";
    teardownGate->fire();
    ASSERT_TRUE(advanceUntil([&] { return *sessionEnded; }));
    // The session's end may return only after the exit itself is over, not just after the
    // teardown.
    EXPECT_TRUE(*exitEnded);
    EXPECT_TRUE(readMeetingTestFile(host.folder + u"/meeting_exit.json"_s).contains(u"\"openPaywall\":true"_s))
        << "the main side still hears of the exit";
    EXPECT_EQ(processExits, 0) << "the session's end ends the process, after the exit";
    // The exit already did the draining and teardown, so the session's end must not do them again.
    EXPECT_FALSE(log.contains(LogLevel::Info, u"MeetingRecordSubWindowExit", u"session ends: tearing down"));
}

TEST_F(MeetingRecordSubWindowExitCoordinatorTest, WithoutAnExitTheSessionsEndDrainsAndTearsDownAndNoExitFollows)
{
    MeetingRecordSubWindowExitCoordinator exit(std::nullopt, /*processMode=*/true);
    int processExits = 0;
    exit.setProcessExitForTesting([&](int) { ++processExits; });
    int teardowns = 0;
    // The co_return makes this a coroutine although it waits for nothing; without it no task would
    // be returned.
    exit.prepareExitTeardown = [&teardowns]() -> QCoro::Task<> {
        ++teardowns;
        co_return;
    };
    exit.startRequestStopPolling();
    auto sessionEnded = std::make_shared<bool>(false);
    markEnded(exit.finishBeforeSessionEnd(), sessionEnded);
    // Polling stops before any time passes, so no stop or save request can start something while
    // the session is ending.
    EXPECT_FALSE(exit.isPolling());
    const std::chrono::milliseconds started = clock->monotonic();
    ASSERT_TRUE(advanceUntil([&] { return *sessionEnded; }));
    // The recorder gets its settling time here as well, even though no exit was asked for.
    EXPECT_GE(clock->monotonic() - started, MeetingRecordSubWindowExitCoordinator::kRecorderSettle);
    EXPECT_EQ(teardowns, 1);
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MeetingRecordSubWindowExit", u"session ends: tearing down"));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MeetingRecordSubWindowExit", u"recorder drained"));

    // The page's own exit that comes too late starts nothing.
    EXPECT_TRUE(test::waitFor(exit.completeExit(1)));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MeetingRecordSubWindowExit", u"completeExit ignored (busy)"));
    EXPECT_FALSE(QFile::exists(host.folder + u"/meeting_exit.json"_s));
    EXPECT_EQ(processExits, 0);
}

// A meeting process that loses its session runs this before it ends: the
// page is torn down only once no more audio can reach it.
TEST_F(MeetingRecordSubWindowExitCoordinatorTest, TheBoundedPartOfAnExitStopsTheRecorderBeforeThePageTearsDown)
{
    MeetingRecordSubWindowExitCoordinator exit(std::nullopt, /*processMode=*/true);
    int processExits = 0;
    exit.setProcessExitForTesting([&](int) { ++processExits; });
    bool drainedFirst = false;
    int teardowns = 0;
    exit.prepareExitTeardown = [&]() -> QCoro::Task<> {
        ++teardowns;
        // Read from inside the teardown, so it is true only if the recorder's line was logged
        // before. A check after the end would not show the order.
        drainedFirst = log.contains(LogLevel::Info, u"MeetingRecordSubWindowExit", u"recorder drained");
        co_return;
    };
    auto ended = std::make_shared<bool>(false);
    markEnded(exit.drainAndTearDown(), ended);
    ASSERT_TRUE(advanceUntil([&] { return *ended; }));
    EXPECT_EQ(teardowns, 1);
    EXPECT_TRUE(drainedFirst);
    // drainAndTearDown is only the part shared by both ways of ending: writing the exit file and
    // ending the process are left to completeExit.
    EXPECT_EQ(processExits, 0);
    EXPECT_FALSE(QFile::exists(host.folder + u"/meeting_exit.json"_s));
}

} // namespace
} // namespace nolk::test
