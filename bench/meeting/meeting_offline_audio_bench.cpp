#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "app/services/meeting/offline/offline_audio_capture_buffer.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;

namespace {

// One hour of outage during a recording: 11,250 frames (about 115 MB) appended
// to the open gap, then the gap closed into a stored piece. The appends go to
// the store's file queue; a recording hands over one frame per 320 ms, so the
// bench lets the queue catch up every 100 frames (a real backlog never grows
// near that) instead of queueing the hour at once.
// "rss_growth_MB" is the peak resident size above the one at the start (goal:
// within 10 MB), "MB_per_s" the append throughput.
void BM_OfflineGapOneHourAppendedAndClosed(benchmark::State &state)
{
    using Store = nolk::OfflineAudioBackfillStore;
    const QString root = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/bench-offline-audio"_s;
    Store::setRootForTesting(root);
    constexpr qint64 kFrames = 3600000 / Store::kFrameMs;
    QByteArray frame(Store::kFrameBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < frame.size(); ++i)
        frame[i] = char(i * 7);
    double rssGrowthMb = 0;
    qint64 storedBytes = 0;
    for (auto _ : state) {
        QDir(root).removeRecursively();
        nolk::test::resetPeakResident();
        const qint64 startKb = nolk::test::peakResidentKb().toLongLong();
        nolk::OfflineAudioCaptureBuffer buffer;
        buffer.begin(60000, u"bench-meeting"_s);
        for (qint64 i = 0; i < kFrames; ++i) {
            buffer.addPcm(frame);
            if (i % 100 == 99)
                Store::waitForFileWork();
        }
        const nolk::OfflineAudioGapResult result
            = QCoro::waitFor(buffer.finish(60000 + kFrames * Store::kFrameMs, u"bench-meeting"_s, true));
        if (!result.stored) {
            state.SkipWithError("the gap was not stored");
            break;
        }
        storedBytes = QFileInfo(result.stored->localPcmPath).size();
        rssGrowthMb = std::max(rssGrowthMb, (nolk::test::peakResidentKb().toLongLong() - startKb) / 1024.0);
    }
    state.counters["rss_growth_MB"] = rssGrowthMb;
    state.counters["stored_MB"] = double(storedBytes) / 1e6;
    state.counters["MB_per_s"]
        = benchmark::Counter(double(kFrames * Store::kFrameBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    QDir(root).removeRecursively();
    Store::setRootForTesting({});
}
BENCHMARK(BM_OfflineGapOneHourAppendedAndClosed)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
