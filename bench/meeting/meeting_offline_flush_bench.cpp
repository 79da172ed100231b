#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "bench/support/bench_signed_in_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_backfill.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Store = nolk::OfflineAudioBackfillStore;

// The signed-in gateway with the backfill service, for the whole run.
struct OfflineFlushBenchWorld {
    std::shared_ptr<nolk::test::FakeBackfillService> backfill;
    nolk::bench::SignedInGateway signedIn {
        [this](nolk::test::FakeGateway &gateway) { backfill = nolk::test::FakeBackfillService::install(gateway); }};
};

OfflineFlushBenchWorld &offlineFlushBenchWorld()
{
    static auto *world = new OfflineFlushBenchWorld;
    return *world;
}

// A meeting whose index holds `n` gaps an earlier run uploaded (posted as
// their URLs only) and one stored piece still to upload: the flush posts
// them all in batches, rewriting the shrinking index once a batch.
// "entries_per_s" over the whole flush; compare the time at 12,500 and
// 50,000 entries with the piece (the most an index may list) for how it
// grows.
void BM_OfflineIndexFlush(benchmark::State &state)
{
    OfflineFlushBenchWorld &world = offlineFlushBenchWorld();
    if (!world.signedIn.auth->session()) {
        state.SkipWithError("the fake account service did not sign in");
        return;
    }
    const QString root = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/bench-offline-flush"_s;
    Store::setRootForTesting(root);
    const qint64 entries = state.range(0);
    const QString meetingId = u"bench-flush"_s;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(root).removeRecursively();
        const QString folder = Store::meetingFolder(meetingId);
        nolk::OfflineAudioMeetingCache cache {meetingId, {}};
        cache.segments.reserve(entries);
        for (qint64 i = 0; i < entries; ++i) {
            const qint64 start = i * 70000;
            cache.segments.append({.startTime = start,
                                   .endTime = start + 60000,
                                   .localPcmPath = folder + u"/pcm/"_s + QString::number(i) + u".pcm"_s,
                                   .fileOSSURL = u"https://o/"_s + QString::number(i)});
        }
        Store::save(cache);
        Store::appendSegment(entries * 70000 + 60000, meetingId, QByteArray(2 * Store::kFrameBytes, '\x11'),
                             entries * 70000);
        state.ResumeTiming();

        bool done = false;
        bool flushed = false;
        [](std::shared_ptr<nolk::AuthService> auth, QString id, bool *ok, bool *flag) -> QCoro::Task<> {
            nolk::OfflineAudioBackfillService service(auth);
            QCoro::Task<bool> flushing = service.flushMeeting(id);
            *ok = co_await std::move(flushing);
            *flag = true;
        }(world.signedIn.auth, meetingId, &flushed, &done);
        nolk::bench::spinUntil(done, std::chrono::seconds(600));
        if (!flushed) {
            state.SkipWithError("the flush failed");
            break;
        }
    }
    state.counters["entries_per_s"]
        = benchmark::Counter(double(entries + 1), benchmark::Counter::kIsIterationInvariantRate);
    QDir(root).removeRecursively();
    Store::setRootForTesting({});
}
BENCHMARK(BM_OfflineIndexFlush)
    ->Arg(12500)
    ->Arg(nolk::OfflineAudioBackfillService::kMaxIndexEntries - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
