/*
 * Checks how timers run on a fake clock that the test moves by hand, then touches the real system
 * clock. A fake clock stands in for the current one while its ScopedFakeClock lives, and timers
 * started in that time are scheduled on it. Callbacks bump a counter or append to a list, and
 * advance() delivers due timeouts before it returns, so plain expectations can follow it. The two
 * SystemClockTest cases install no fake, and the second needs the event loop to run.
 */
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace nolk {
namespace {

TEST(FakeClockTest, FiresA900SecondPollWithoutWaiting)
{
    test::ScopedFakeClock clock;
    Timer poll;
    poll.setSingleShot(true);
    int fired = 0;
    QObject::connect(&poll, &Timer::timeout, [&] { ++fired; });
    poll.start(900s);

    // 899 of the 900 seconds leave exactly 1 s, so an early timeout would show here. The next
    // second lands right on the deadline, which already counts as due.
    clock->advance(899s);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(poll.remaining(), 1s);
    clock->advance(1s);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(poll.isActive());
}

TEST(FakeClockTest, RepeatingTimersFireInTimeOrder)
{
    test::ScopedFakeClock clock;
    std::vector<QString> order;
    Timer fast;
    Timer slow;
    QObject::connect(&fast, &Timer::timeout, [&] { order.push_back(QStringLiteral("fast")); });
    QObject::connect(&slow, &Timer::timeout, [&] { order.push_back(QStringLiteral("slow")); });
    fast.start(2s);
    slow.start(5s);

    // One step spans several deadlines: fast at 2, 4 and 6 s, slow at 5 s. The timeout due at the
    // very end of the step still belongs to it.
    clock->advance(6s);
    const std::vector<QString> expected {QStringLiteral("fast"), QStringLiteral("fast"), QStringLiteral("slow"),
                                         QStringLiteral("fast")};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(clock->monotonic(), 6s);
}

TEST(FakeClockTest, WallTimeMovesWithAdvanceAndSetNow)
{
    test::ScopedFakeClock clock;
    const QDateTime start = Clock::current().now();
    clock->advance(90s);
    EXPECT_EQ(start.secsTo(Clock::current().now()), 90);

    const QDateTime jump = start.addDays(1);
    clock->setNow(jump);
    EXPECT_EQ(Clock::current().now(), jump);
    EXPECT_EQ(clock->monotonic(), 90s); // monotonic time never jumps
}

TEST(FakeClockTest, TimerRestartedFromItsOwnTimeoutKeepsRunning)
{
    test::ScopedFakeClock clock;
    Timer watchdog;
    watchdog.setSingleShot(true);
    int fired = 0;
    QObject::connect(&watchdog, &Timer::timeout, [&] {
        // Restarts happen at 60 and 120 s and the third timeout, at 180 s, starts nothing. Were a
        // restart counted from the end of the ten-minute step, the second timeout would fall
        // outside it.
        if (++fired < 3)
            watchdog.start(60s);
    });
    watchdog.start(60s);
    clock->advance(10min);
    EXPECT_EQ(fired, 3);
}

TEST(FakeClockTest, StoppedAndDestroyedTimersDoNotFire)
{
    test::ScopedFakeClock clock;
    int fired = 0;
    Timer stopped;
    QObject::connect(&stopped, &Timer::timeout, [&] { ++fired; });
    stopped.start(1s);
    stopped.stop();
    {
        // Destroyed while still running, so its destructor has to take it off the clock.
        Timer gone;
        QObject::connect(&gone, &Timer::timeout, [&] { ++fired; });
        gone.start(1s);
    }
    clock->advance(5s);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

// A long-lived timer (a process-wide service's) outlives the test clock it
// last ran on; the next test's clock may be made at the same address.
TEST(FakeClockTest, ATimerRunsOnANewClockMadeWhereTheOldOneWas)
{
    Timer limit;
    limit.setSingleShot(true);
    int fired = 0;
    QObject::connect(&limit, &Timer::timeout, [&] { ++fired; });
    std::optional<test::ScopedFakeClock> clock(std::in_place);
    limit.start(1s);
    // An optional holds its value inside itself, so emplace() builds the second ScopedFakeClock at
    // the first one's address. The timer was still running when the first went away.
    clock.reset();
    clock.emplace();
    limit.start(1s);
    EXPECT_EQ((*clock)->activeTimerCount(), 1) << "the timer is on the new clock";
    (*clock)->advance(1s);
    EXPECT_EQ(fired, 1);
}

TEST(SystemClockTest, WallTimeInMillisecondsAgreesWithNow)
{
    const SystemClock &clock = SystemClock::instance();
    // Readings on both sides bracket nowMs(), since a millisecond may pass between two calls and
    // equality would then fail.
    const qint64 before = clock.now().toMSecsSinceEpoch();
    const qint64 ms = clock.nowMs();
    const qint64 after = clock.now().toMSecsSinceEpoch();
    EXPECT_LE(before, ms);
    EXPECT_LE(ms, after);
}

TEST(SystemClockTest, SingleShotFiresOnTheRealLoop)
{
    QObject context;
    bool fired = false;
    Timer::singleShot(1ms, &context, [&] { fired = true; });
    EXPECT_TRUE(test::waitUntil([&] { return fired; }));
}

} // namespace
} // namespace nolk
