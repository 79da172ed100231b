// Text lookups through the accessor S, loads, and the size of the compiled tables.

#include "app/generated/intl/compiled_catalogue.h"
#include "app/generated/intl/message_keys.h"
#include "app/generated/l10n/l10n.h"

#include "runtime/log/log.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

const nolk::UiLocale kZhCn {u"zh"_s, std::nullopt, u"CN"_s};

// Loads log a line; the console would dominate the figures.
void resetQuietly()
{
    nolk::Log::setConsoleEnabled(false);
    nolk::resetLocalizationForTesting();
}

void load(const nolk::UiLocale &locale)
{
    auto task = nolk::S::load(locale); // complete on return
    benchmark::DoNotOptimize(task);
}

void BM_GetterBuiltIn(benchmark::State &state)
{
    resetQuietly();
    const nolk::S s {};
    for (auto _ : state)
        benchmark::DoNotOptimize(s.calendarToday());
}
BENCHMARK(BM_GetterBuiltIn);

void BM_GetterFromCatalogue(benchmark::State &state)
{
    resetQuietly();
    load(kZhCn);
    const nolk::S s = nolk::S::current();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.calendarToday());
}
BENCHMARK(BM_GetterFromCatalogue);

void BM_GetterLocaleWithoutTable(benchmark::State &state)
{
    resetQuietly();
    load(kZhCn);
    load(nolk::UiLocale {u"en"_s, std::nullopt, u"GB"_s});
    const nolk::S s = nolk::S::current();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.calendarToday());
}
BENCHMARK(BM_GetterLocaleWithoutTable);

void BM_MethodTwoIntegers(benchmark::State &state)
{
    resetQuietly();
    load(kZhCn);
    const nolk::S s = nolk::S::current();
    qint64 minutes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.archiveDurationHoursMinutes(3, ++minutes));
}
BENCHMARK(BM_MethodTwoIntegers);

void BM_MethodText(benchmark::State &state)
{
    resetQuietly();
    load(kZhCn);
    const nolk::S s = nolk::S::current();
    const QString plan = u"Pro"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.m16SubscriptionSuccessTitle(plan));
}
BENCHMARK(BM_MethodText);

void BM_LoadRegisteredLocale(benchmark::State &state)
{
    resetQuietly();
    load(kZhCn);
    for (auto _ : state)
        load(kZhCn);
}
BENCHMARK(BM_LoadRegisteredLocale);

// The first load of an engine also builds the catalogue's message map.
void BM_FirstLoad(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        resetQuietly();
        state.ResumeTiming();
        load(kZhCn);
    }
}
BENCHMARK(BM_FirstLoad);

// Bytes of compiled table data per locale that has one, and of the key table.
void BM_CatalogueSize(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(nolk::intl::compiledMessages_zh_CN());
    const auto *zhCn = nolk::intl::compiledMessages_zh_CN();
    state.counters["zh_CN_texts"] = double(zhCn->messageCount);
    state.counters["zh_CN_bytes"]
        = double(zhCn->poolLength * 2 + zhCn->messageCount * qsizetype(sizeof(nolk::intl::CompiledMessage))
                 + zhCn->pieceCount * qsizetype(sizeof(nolk::intl::CompiledPiece)));
    qsizetype names = 0;
    for (int key = 0; key < nolk::intl::messageKeyCount(); ++key)
        names += nolk::intl::messageKeyName(key).size();
    // An ASCII pool of the names and a row of 10 bytes per key.
    state.counters["key_table_bytes"] = double(names + nolk::intl::messageKeyCount() * 10);
}
BENCHMARK(BM_CatalogueSize)->Iterations(1);

} // namespace
