/*
 * Tests how an asynchronous notifier moves between loading, data and error when the test decides
 * when each build ends. Each build of the two notifiers stores a Gate in the shared g_async and
 * suspends on its latch. A test opens a gate by build index, then turns the event loop until the
 * coroutine has resumed and the container shows the outcome. The fixture resets g_async before
 * each test and releases leftover gates afterwards, so late builds do not count towards the next
 * test.
 */
#include "runtime/async/signal_latch.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider_container.h"
#include "runtime/state/state_provider.h"
#include "tests/support/coro_wait.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// One per build: the test decides when and how the build ends.
struct Gate {
    SignalLatch latch;
    std::optional<AsyncResult<int>> result;

    void open(AsyncResult<int> value)
    {
        // Stored before the latch fires, because the resumed build dereferences the optional
        // without checking it.
        result = std::move(value);
        latch.fire();
    }
};

struct AsyncProbe {
    // In build order, so index 1 is the second build. The suspended coroutine shares ownership of
    // its gate, so the latch stays alive whichever side lets go first.
    std::vector<std::shared_ptr<Gate>> gates;
    std::vector<QString> userIds; // what each build watched
    // Counts builds that got past their wait, superseded or not; TearDown compares it with the
    // number of gates.
    std::size_t resumed = 0;
    int superseded = 0;
};
AsyncProbe g_async;

const StateProvider<QString> userIdProvider {u"userIdProvider"_s, u"u-1"_s};

class GatedNotifier final : public AsyncNotifier<int> {
public:
    // Ref is taken by value, so it lives in the coroutine frame across the suspension. The input
    // is watched before the wait, which ties the running build to the user id from its first turn.
    QCoro::Task<AsyncResult<int>> build(Ref ref) override
    {
        g_async.userIds.push_back(ref.watch(userIdProvider));
        auto gate = std::make_shared<Gate>();
        g_async.gates.push_back(gate);
        // Taken before suspending. After the wait it is false if an invalidation started another
        // build or the container has ended.
        const Guard guard = ref.guard();
        co_await qCoro(&gate->latch, &SignalLatch::fired);
        ++g_async.resumed;
        // A superseded build never looks at its gate's value; it returns an error, and the tests
        // check that the state does not take it.
        if (!guard) {
            ++g_async.superseded;
            co_return AsyncError {u"superseded"_s, {}};
        }
        co_return *gate->result;
    }

    void apply(int value) { setState(AsyncValue<int>::data(value)); }
    // The holder's value when it has one, after bringing a pending rebuild up to date.
    std::optional<int> readCurrent() const
    {
        const AsyncValue<int> &current = state();
        // A reload is loading yet still carries the previous value, so loading is tested first:
        // after data 5 and a rebuild this gives nullopt, not 5.
        return current.isLoading() ? std::nullopt : current.value();
    }
};

// Shows a stored copy at once, then the fetched value.
class HydratingNotifier final : public AsyncNotifier<int> {
public:
    QCoro::Task<AsyncResult<int>> build(Ref ref) override
    {
        // Runs before the first suspension, so the read that starts the build already finds data
        // -1 instead of loading.
        setState(AsyncValue<int>::data(-1));
        auto gate = std::make_shared<Gate>();
        g_async.gates.push_back(gate);
        co_await qCoro(&gate->latch, &SignalLatch::fired);
        ++g_async.resumed;
        if (!ref.isAlive())
            co_return AsyncError {u"superseded"_s, {}};
        co_return *gate->result;
    }
};

const AsyncNotifierProvider<GatedNotifier> gatedProvider {u"gatedProvider"_s};
const AsyncNotifierProvider<HydratingNotifier> hydratingProvider {u"hydratingProvider"_s};

class StateAsyncTest : public ::testing::Test {
protected:
    void SetUp() override { g_async = AsyncProbe {}; }
    void TearDown() override
    {
        // Builds still waiting finish now, against their ended containers.
        for (const auto &gate : g_async.gates) {
            // Build dereferences the result, so even an abandoned gate needs some value; no test
            // checks the 0.
            if (!gate->latch.isFired())
                gate->open(0);
        }
        // Without this wait a coroutine could resume during the next test and raise that test's
        // counters.
        EXPECT_TRUE(test::waitUntil([] { return g_async.resumed == g_async.gates.size(); }));
    }

    // Ends a build; its coroutine resumes on a later turn of the loop.
    static void open(std::size_t build, AsyncResult<int> result)
    {
        // A failed ASSERT_LT leaves only this helper, so the calling test goes on.
        ASSERT_LT(build, g_async.gates.size());
        g_async.gates[build]->open(std::move(result));
    }
    // Polls by reading, so an invalidated provider is rebuilt by the poll itself. A failed load
    // counts as settled too, since only isLoading is asked.
    static bool settled(ProviderContainer &container)
    {
        return test::waitUntil([&] { return !container.read(gatedProvider).isLoading(); });
    }
};

TEST_F(StateAsyncTest, GoesFromLoadingToData)
{
    ProviderContainer container;
    std::vector<std::pair<bool, std::optional<int>>> heard; // next: loading?, value
    auto subscription = container.listen(gatedProvider, [&](const AsyncValue<int> &, const AsyncValue<int> &next) {
        heard.emplace_back(next.isLoading(), next.value());
    });

    const AsyncValue<int> first = container.read(gatedProvider);
    EXPECT_TRUE(first.isLoading());
    EXPECT_FALSE(first.hasValue());
    // Listening and reading share one build, hence a single gate.
    ASSERT_EQ(g_async.gates.size(), 1u);

    open(0, 7);
    ASSERT_TRUE(test::waitUntil([&] { return !heard.empty(); }));
    const AsyncValue<int> done = container.read(gatedProvider);
    EXPECT_FALSE(done.isLoading());
    EXPECT_FALSE(done.hasError());
    EXPECT_EQ(done.value(), 7);
    // The initial loading state is not reported to the listener; its one call carries the data.
    EXPECT_EQ(heard, (std::vector<std::pair<bool, std::optional<int>>> {{false, 7}}));
}

TEST_F(StateAsyncTest, LoadsEndInDataOrErrorKeepingTheLastValue)
{
    struct Case {
        const char *label;
        std::vector<AsyncResult<int>> loads; // the first load, then reloads after invalidation
        std::optional<int> value;
        std::optional<QString> error;
    };
    const std::vector<Case> cases {
        {"first load fails", {AsyncError {u"offline"_s, {}}}, std::nullopt, u"offline"_s},
        {"reload fails after data", {1, AsyncError {u"timeout"_s, {}}}, 1, u"timeout"_s},
        {"reload succeeds after a failure", {AsyncError {u"offline"_s, {}}, 2}, 2, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // SetUp runs once for the whole table, so each case starts a new probe to make gate i its
        // own load i. The previous case's builds have all resumed by then.
        g_async = AsyncProbe {};
        ProviderContainer container;
        // The value left by the last settled load: empty before the first load and after a failed
        // first one, but still 1 after the timeout that follows data 1.
        std::optional<int> shown;
        for (std::size_t i = 0; i < c.loads.size(); ++i) {
            if (i > 0)
                container.invalidate(gatedProvider);
            const AsyncValue<int> loading = container.read(gatedProvider);
            EXPECT_TRUE(loading.isLoading());
            EXPECT_EQ(loading.value(), shown); // a reload keeps what was shown
            open(i, c.loads[i]);
            ASSERT_TRUE(settled(container));
            shown = container.read(gatedProvider).value();
        }
        const AsyncValue<int> state = container.read(gatedProvider);
        EXPECT_EQ(state.value(), c.value);
        EXPECT_EQ(state.hasError(), c.error.has_value());
        if (c.error && state.error()) {
            EXPECT_EQ(state.error()->message, *c.error);
        }
    }
}

TEST_F(StateAsyncTest, StaleBuildResultIsDroppedAfterInvalidation)
{
    ProviderContainer container;
    (void)container.read(gatedProvider);
    container.invalidate(gatedProvider);
    (void)container.read(gatedProvider); // second build, the first one still running
    ASSERT_EQ(g_async.gates.size(), 2u);

    open(0, 1);
    ASSERT_TRUE(test::waitUntil([] { return g_async.superseded == 1; }));
    // Gives the old build's outcome a chance to be delivered before the state is checked.
    container.flush();
    EXPECT_TRUE(container.read(gatedProvider).isLoading());
    EXPECT_FALSE(container.read(gatedProvider).hasValue());

    open(1, 2);
    ASSERT_TRUE(settled(container));
    EXPECT_EQ(container.read(gatedProvider).value(), 2);
}

TEST_F(StateAsyncTest, RebuildsWhenAWatchedInputChanges)
{
    ProviderContainer container;
    // The callback is empty, but the subscription starts the first build, so gate 0 exists, and
    // keeps the provider listened to for the flush below.
    auto subscription = container.listen(gatedProvider, [](const AsyncValue<int> &, const AsyncValue<int> &) {});
    open(0, 5);
    ASSERT_TRUE(settled(container));

    container.notifier(userIdProvider)->setState(u"u-2"_s);
    container.flush(); // watched: rebuilt without anyone reading it
    ASSERT_EQ(g_async.gates.size(), 2u);
    EXPECT_EQ(g_async.userIds, (std::vector<QString> {u"u-1"_s, u"u-2"_s}));
    EXPECT_TRUE(container.read(gatedProvider).isLoading());
    EXPECT_EQ(container.read(gatedProvider).value(), 5);

    open(1, 6);
    ASSERT_TRUE(settled(container));
    EXPECT_EQ(container.read(gatedProvider).value(), 6);
}

TEST_F(StateAsyncTest, HolderStateBringsAPendingRebuildUpToDate)
{
    ProviderContainer container;
    (void)container.read(gatedProvider);
    open(0, 5);
    ASSERT_TRUE(settled(container));
    GatedNotifier *holder = container.notifier(gatedProvider);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->readCurrent(), 5);

    container.notifier(userIdProvider)->setState(u"u-2"_s);
    EXPECT_EQ(holder->readCurrent(), std::nullopt); // rebuilt on the spot: loading again
    EXPECT_EQ(g_async.gates.size(), 2u);

    // Gate 1 is still closed, so the 9 comes from apply alone; TearDown releases that build later.
    holder->apply(9);
    EXPECT_EQ(holder->readCurrent(), 9);
}

TEST_F(StateAsyncTest, StateSetDuringTheBuildShowsBeforeTheResult)
{
    ProviderContainer container;
    const AsyncValue<int> hydrated = container.read(hydratingProvider);
    EXPECT_FALSE(hydrated.isLoading());
    EXPECT_EQ(hydrated.value(), -1);

    open(0, 4);
    // This state is already not loading, so waiting for loading to end would return at once; the
    // resumed count marks the end of the build instead.
    ASSERT_TRUE(test::waitUntil([] { return g_async.resumed == 1; }));
    EXPECT_EQ(container.read(hydratingProvider).value(), 4);
}

TEST_F(StateAsyncTest, ResultAfterTheContainerEndedIsDropped)
{
    auto container = std::make_unique<ProviderContainer>();
    (void)container->read(gatedProvider);
    // Ends the container while its build is suspended. The gate survives in g_async, so the build
    // can still be resumed and find its guard false.
    container.reset();

    open(0, 3);
    EXPECT_TRUE(test::waitUntil([] { return g_async.superseded == 1; }));
}

} // namespace
} // namespace nolk
