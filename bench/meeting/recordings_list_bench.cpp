#include "app/providers/meeting/recording_page_state.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// `count` transcribed meetings in a shuffled start-time order, ids from `first`.
QList<nolk::MeetingListItem> benchRecordings(int count, int first = 0)
{
    QList<nolk::MeetingListItem> items;
    items.reserve(count);
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        nolk::MeetingListItem item;
        item.meetingId = u"m-"_s + QString::number(first + i);
        item.title = u"Weekly sync "_s + QString::number(i);
        item.startTime = 1'700'000'000'000LL + qint64(random() % 100'000'000);
        item.summaryStatus = 1;
        item.status = u"Completed"_s;
        items.append(item);
    }
    return items;
}

// A loaded list and the next page of 20, half of which repeat meetings of the list.
void BM_RecordingsMergeAndSortPage(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QList<nolk::MeetingListItem> loaded = benchRecordings(count);
    QList<nolk::MeetingListItem> page = benchRecordings(10, count);
    page += benchRecordings(10, 0);
    for (auto _ : state) {
        QList<nolk::MeetingListItem> merged = nolk::RecordingPageState::mergeMeetingPage(loaded, page);
        benchmark::DoNotOptimize(merged);
    }
    state.SetLabel("goal < 16 ms at 10000");
}
BENCHMARK(BM_RecordingsMergeAndSortPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Switching between two filters whose lists are both cached: the lists, the
// caches and the row model change in one update.
void BM_RecordingsFilterSwitchWarmCaches(benchmark::State &state)
{
    const int count = int(state.range(0));
    nolk::RecordingPageState page(nolk::RecordingPageState::Params {});
    page.seedFilterCacheForTesting(nolk::RecordingListFilter::allRecordings, benchRecordings(count));
    page.seedFilterCacheForTesting(nolk::RecordingListFilter::deviceComputer, benchRecordings(count, count));
    bool computer = false;
    for (auto _ : state) {
        computer = !computer;
        page.selectFilter(computer ? nolk::RecordingListFilter::deviceComputer
                                   : nolk::RecordingListFilter::allRecordings);
        state.PauseTiming();
        // The reload each switch starts ends at once without a session.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("goal < 16 ms at 10000");
}
BENCHMARK(BM_RecordingsFilterSwitchWarmCaches)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
