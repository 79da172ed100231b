/*
 * Measures a preferences store on a temporary JSON file holding 10 or 1000 seeded entries: a
 * write, a reload of an unchanged file, and a reload after a second store has written to it. The
 * store's calls return coroutine tasks, so the benchmarks pass them to a helper that runs the Qt
 * event loop until the result arrives. Seeding comes before the timed loop, and a benchmark whose
 * seeding fails ends with an error.
 */
#include "runtime/prefs/preferences_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs the loop until the task ends; nothing after 10 s.
template<typename T>
std::optional<T> finish(QCoro::Task<T> task)
{
    // Shared with the coroutine below, which can still be suspended when the deadline passes and
    // would then write its result after this function has returned.
    auto result = std::make_shared<std::optional<T>>();
    // The task and the slot are parameters because parameters move into the coroutine's frame,
    // while captures would die with this temporary lambda.
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(std::move(task), result);
    const QDeadlineTimer deadline(10s);
    while (!result->has_value() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return *result;
}

// A store on a fresh file holding `keys` entries.
bool seed(nolk::PreferencesStore &store, int keys)
{
    // Every write is requested before the first one is awaited.
    std::vector<QCoro::Task<bool>> writes;
    for (int i = 0; i < keys; ++i)
        writes.push_back(store.setString(u"seed."_s + QString::number(i), u"value number "_s + QString::number(i)));
    bool ok = true;
    // finish() stands left of && so that one failed write does not keep the later ones from being
    // awaited.
    for (QCoro::Task<bool> &write : writes)
        ok = finish(std::move(write)).value_or(false) && ok;
    return ok;
}

// One key set and awaited until it is merged into the file on disk.
void BM_PreferencesWrite(benchmark::State &state)
{
    QTemporaryDir folder;
    nolk::PreferencesStore store(folder.path() + u"/preferences.json"_s);
    if (!seed(store, static_cast<int>(state.range(0)))) {
        state.SkipWithError("seeding failed");
        return;
    }
    // Counts up so that each write carries a value different from the one before.
    qint64 counter = 0;
    for (auto _ : state) {
        if (!finish(store.setInt(u"bench.counter"_s, ++counter)).value_or(false)) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_PreferencesWrite)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Nothing changed on disk: one stat.
void BM_PreferencesReloadUnchanged(benchmark::State &state)
{
    QTemporaryDir folder;
    nolk::PreferencesStore store(folder.path() + u"/preferences.json"_s);
    if (!seed(store, static_cast<int>(state.range(0)))) {
        state.SkipWithError("seeding failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(finish(store.reload()));
}
BENCHMARK(BM_PreferencesReloadUnchanged)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Another store changed the file: read and parse on the worker, then merge.
void BM_PreferencesReloadChanged(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.path() + u"/preferences.json"_s;
    nolk::PreferencesStore writer(path);
    nolk::PreferencesStore reader(path);
    if (!seed(writer, static_cast<int>(state.range(0)))) {
        state.SkipWithError("seeding failed");
        return;
    }
    qint64 counter = 0;
    for (auto _ : state) {
        // The other store's write stays out of the timing; its new counter value gives each reload
        // a change to find.
        state.PauseTiming();
        const bool written = finish(writer.setInt(u"bench.counter"_s, ++counter)).value_or(false);
        state.ResumeTiming();
        if (!written || !finish(reader.reload()).value_or(false)) {
            state.SkipWithError("reload saw no change");
            break;
        }
    }
}
BENCHMARK(BM_PreferencesReloadChanged)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
