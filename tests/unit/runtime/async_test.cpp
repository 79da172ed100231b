/*
 * Exercises the coroutine helpers for sleeping, timeouts, shared operations, owner guards and
 * detached work. Most tests install a ScopedFakeClock and start coroutines that run at once up to
 * their first sleep; advancing the clock then resumes whatever has come due, so no real seconds
 * pass. Results leave the coroutines through pointers to locals of the test, which have to outlive
 * the last resumption. For that reason some tests advance the clock once more before they end.
 */
#include "runtime/async/guard.h"
#include "runtime/async/single_flight.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value)
{
    co_await sleepFor(delay);
    co_return value;
}

// The value is a by-value parameter, so it is kept in the coroutine frame during the sleep; a
// reference to the caller's temporary would dangle by the time it is returned.
template<typename T>
QCoro::Task<T> answerAfter(std::chrono::milliseconds delay, T value)
{
    co_await sleepFor(delay);
    co_return value;
}

// The target of done is written only on resumption, so it has to outlive the whole delay.
QCoro::Task<> recordSleep(std::chrono::milliseconds delay, bool *done)
{
    co_await sleepFor(delay);
    *done = true;
}

TEST(SleepTest, SleepRunsOnTheFakeClock)
{
    test::ScopedFakeClock clock;
    bool done = false;
    recordSleep(30s, &done);
    clock->advance(29s);
    EXPECT_FALSE(done);
    // This brings the total to exactly 30 s, so a sleep has to be due at its deadline and not just
    // after it.
    clock->advance(1s);
    EXPECT_TRUE(done);
}

TEST(SleepTest, AnOwnedWaitEndsWithItsOwner)
{
    test::ScopedFakeClock clock;
    struct Case {
        const char *name;
        bool destroyOwner;
        std::chrono::milliseconds advance;
        bool done;
    };
    for (const Case &c : {Case {"the owner stays: the time ends it", false, 30s, true},
                          Case {"the owner stays, not yet due", false, 29s, false},
                          Case {"the owner goes: it ends at once", true, 0s, true}}) {
        auto owner = std::make_unique<QObject>();
        bool done = false;
        // The lambda captures nothing and takes pointers as parameters. Parameters are copied into
        // the coroutine frame, whereas captures would live in the lambda object, a temporary that
        // is gone while the coroutine is still suspended.
        [](QObject *waitOwner, bool *finished) -> QCoro::Task<> {
            QCoro::Task<> waiting = sleepFor(30s, waitOwner);
            co_await std::move(waiting);
            *finished = true;
        }(owner.get(), &done);
        if (c.destroyOwner)
            owner.reset();
        // In the row that destroys the owner this advances by 0 s, with 30 s still outstanding, so
        // only the owner's end can have finished the wait.
        clock->advance(c.advance);
        EXPECT_EQ(done, c.done) << c.name;
        // Brings the row that stopped at 29 s to its end too, so that its coroutine writes to done
        // while that variable still exists.
        owner.reset();
        clock->advance(30s);
        EXPECT_TRUE(done) << c.name;
    }
    bool ended = false;
    [](bool *finished) -> QCoro::Task<> {
        // A null QPointer stands for an owner that died before the sleep began. The coroutine has
        // to finish within this call, with no clock advance, and leave no timer behind.
        QCoro::Task<> waiting = sleepFor(30s, QPointer<const QObject>());
        co_await std::move(waiting);
        *finished = true;
    }(&ended);
    EXPECT_TRUE(ended) << "an owner already gone waits for nothing";
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

TEST(TimeoutTest, ValueWithinTheBoundAndNothingAfterIt)
{
    test::ScopedFakeClock clock;
    // The outer optional tells whether the coroutine has finished, the inner one whether the task
    // beat its bound. After 5 s fast holds 7, while slow holds a value that is itself an empty
    // optional.
    std::optional<std::optional<int>> fast;
    std::optional<std::optional<int>> slow;
    [](std::optional<std::optional<int>> *out) -> QCoro::Task<> {
        *out = co_await withTimeout(valueAfter(1s, 7), 5s);
    }(&fast);
    [](std::optional<std::optional<int>> *out) -> QCoro::Task<> {
        *out = co_await withTimeout(valueAfter(10s, 8), 5s);
    }(&slow);

    clock->advance(5s);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(*fast, 7);
    ASSERT_TRUE(slow.has_value());
    EXPECT_FALSE(slow->has_value());
    clock->advance(10s); // the late task ends without touching the finished race
}

// For a task without a value the outcome is a bool: 1 s under a 2 s bound gives true, 3 s gives
// false. Running out of time does not cancel the task, which still sets its flag at 3 s.
TEST(TimeoutTest, VoidTaskReportsWhetherItFinished)
{
    test::ScopedFakeClock clock;
    std::optional<bool> inTime;
    std::optional<bool> late;
    bool ignored = false;
    [](std::optional<bool> *out) -> QCoro::Task<> { *out = co_await withTimeout(sleepFor(1s), 2s); }(&inTime);
    [](std::optional<bool> *out, bool *flag) -> QCoro::Task<> {
        *out = co_await withTimeout(recordSleep(3s, flag), 2s);
    }(&late, &ignored);
    clock->advance(2s);
    EXPECT_EQ(inTime, true);
    EXPECT_EQ(late, false);
    clock->advance(1s); // let the late task end so nothing is left suspended
    EXPECT_TRUE(ignored);
}

TEST(TimeoutTest, AlreadyFinishedTaskNeedsNoTimer)
{
    // The task has no suspension point, so it has already finished when withTimeout receives it.
    // No fake clock is installed, and the 1 s bound plays no part in the result.
    auto ready = []() -> QCoro::Task<int> { co_return 3; };
    EXPECT_EQ(test::waitFor(withTimeout(ready(), 1s)), std::optional<int>(3));
}

// Counts how often the operation is started, and reads the count again after the sleep. One shared
// run gives 10; three separate concurrent runs would each return 30, so the values expose a missed
// share as well as the count does.
class CountingSource final {
public:
    int calls = 0;
    QCoro::Task<int> fetch()
    {
        ++calls;
        co_await sleepFor(1s);
        co_return calls * 10;
    }
};

TEST(SingleFlightTest, ConcurrentCallersShareOneOperation)
{
    test::ScopedFakeClock clock;
    CountingSource source;
    SingleFlight<int> flight;
    std::vector<int> results;
    auto caller = [](SingleFlight<int> *f, CountingSource *s, std::vector<int> *out) -> QCoro::Task<> {
        out->push_back(co_await f->run([s] { return s->fetch(); }));
    };
    // Each call runs until it waits on the flight, so all three are waiting before the clock
    // moves.
    caller(&flight, &source, &results);
    caller(&flight, &source, &results);
    caller(&flight, &source, &results);
    EXPECT_TRUE(flight.isRunning());
    clock->advance(1s);
    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(results, (std::vector<int> {10, 10, 10}));
    EXPECT_FALSE(flight.isRunning());

    // After it ends, the next call starts a new operation.
    caller(&flight, &source, &results);
    clock->advance(1s);
    EXPECT_EQ(source.calls, 2);
    EXPECT_EQ(results.back(), 20);
}

TEST(SingleFlightTest, EveryCallerGetsTheWholeValue)
{
    // A value that moving empties: each of several callers gets all of it.
    test::ScopedFakeClock clock;
    int calls = 0;
    const auto fetch = [&calls]() -> QCoro::Task<QStringList> {
        // The capture is used before the first suspension, so the rest of the coroutine does not
        // depend on the lambda object still being there.
        ++calls;
        co_await sleepFor(1s);
        co_return QStringList {u"a"_s, u"b"_s};
    };
    SingleFlight<QStringList> flight;
    std::vector<QStringList> results;
    auto caller
        = [](SingleFlight<QStringList> *f, std::function<QCoro::Task<QStringList>()> op,
             std::vector<QStringList> *out) -> QCoro::Task<> { out->push_back(co_await f->run(std::move(op))); };
    for (int i = 0; i < 3; ++i)
        caller(&flight, fetch, &results);
    clock->advance(1s);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(results, (std::vector<QStringList>(3, QStringList {u"a"_s, u"b"_s})));
}

TEST(SingleFlightTest, FlightOutlivesItsOwner)
{
    test::ScopedFakeClock clock;
    CountingSource source;
    std::optional<int> result;
    {
        // The flight is destroyed at the end of this block while the caller is still suspended, so
        // the running operation's state has to be held apart from the SingleFlight object. The
        // source and the result are declared outside because they are still used at 1 s.
        SingleFlight<int> flight;
        [](SingleFlight<int> *f, CountingSource *s, std::optional<int> *out) -> QCoro::Task<> {
            *out = co_await f->run([s] { return s->fetch(); });
        }(&flight, &source, &result);
    }
    clock->advance(1s);
    EXPECT_EQ(result, 10);
}

TEST(GuardTest, DeadOwnerOrNewGenerationFailsTheGuard)
{
    auto owner = std::make_unique<QObject>();
    Generation generation;
    const Guard plain(owner.get());
    const Guard generational(owner.get(), generation);
    EXPECT_TRUE(plain);
    EXPECT_TRUE(generational);

    // Only the guard built from the generation fails here; the plain one holds until the owner
    // itself is destroyed.
    generation.bump();
    EXPECT_TRUE(plain);
    EXPECT_FALSE(generational);

    owner.reset();
    EXPECT_FALSE(plain);
}

TEST(SpawnTest, DetachedWorkRunsOnAndLogsItsFailureUnderTheCallersTag)
{
    test::ScopedFakeClock clock;
    test::ScopedLogCapture log;
    bool slept = false;
    // Six jobs finish together, but only two of them count as failed: the one returning false and
    // the one returning an error result. A true, a success, a plain number such as 7 and a task
    // without a value leave no line.
    spawn(u"Caller", u"saving"_s, answerAfter(10ms, false));
    spawn(u"Caller", u"asking the host"_s, answerAfter(10ms, MethodResult::error(u"busy"_s, u"try later"_s)));
    spawn(u"Caller", u"quiet"_s, answerAfter(10ms, true));
    spawn(u"Caller", u"answered"_s, answerAfter(10ms, MethodResult::success()));
    spawn(u"Caller", u"counting"_s, answerAfter(10ms, 7));
    spawn(u"Caller", u"sleeping"_s, recordSleep(10ms, &slept));
    EXPECT_TRUE(log.lines().isEmpty()) << "nothing has finished yet";

    clock->advance(10ms);
    EXPECT_TRUE(test::waitUntil([&] { return slept; }));
    EXPECT_EQ(
        log.lines(),
        (QStringList {u"[Caller] saving failed: false"_s, u"[Caller] asking the host failed: busy: try later"_s}));
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Caller", u"saving failed"));
}

} // namespace
} // namespace nolk
