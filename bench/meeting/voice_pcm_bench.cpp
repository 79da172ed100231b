#include "app/services/audio/playback/pcm_playback_engine.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "tests/support/fake_clock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// An engine that takes the bytes and plays nothing: the player's own cost.
class VoiceBenchEngine final : public nolk::PcmPlaybackEngine {
public:
    bool isInitialized() const override { return true; }
    nolk::Result<void, QString> initialize() override { return nolk::Result<void, QString>::success(); }
    nolk::Result<SourceId, QString> createBufferStream(nolk::PcmStreamSourceSpec) override { return ++m_lastId; }
    nolk::Result<void, QString> addAudioDataStream(SourceId, const QByteArray &data) override
    {
        // Touch the bytes as a sink's device copy would.
        m_checksum += quint8(data.front()) + quint8(data.back());
        m_bytes += data.size();
        return nolk::Result<void, QString>::success();
    }
    nolk::Result<void, QString> setDataIsEnded(SourceId) override
    {
        m_ended = true;
        return nolk::Result<void, QString>::success();
    }
    QCoro::Task<nolk::Result<VoiceHandle, QString>> play(SourceId) override { co_return ++m_lastId; }
    bool isValidVoiceHandle(VoiceHandle) const override { return true; }
    void stop(VoiceHandle) override { }
    void disposeSource(SourceId) override { }

    qint64 m_bytes = 0;
    quint64 m_checksum = 0;
    bool m_ended = false;

private:
    quint64 m_lastId = 0;
};

// A factory that leaves the engine it made in `made`.
nolk::PcmStreamPlayer::EngineFactory voiceBenchEngineFactory(VoiceBenchEngine **made)
{
    return [made] {
        auto engine = std::make_unique<VoiceBenchEngine>();
        *made = engine.get();
        return engine;
    };
}

constexpr qsizetype kVoiceBenchPiece = 8192; // what the speech socket hands on at a time
constexpr qint64 kVoiceBenchBytesPerSecond = 48000;

// One minute of 24 kHz speech arriving in 8192-byte pieces, queued and
// drained to the engine on the fake clock. "x_realtime" is the seconds of
// audio handled per second of one core (goal: at least 100).
void BM_PcmQueueThroughput(benchmark::State &state)
{
    nolk::test::ScopedFakeClock clock;
    const QByteArray piece(kVoiceBenchPiece, 'p');
    const qint64 total = 60 * kVoiceBenchBytesPerSecond;
    for (auto _ : state) {
        VoiceBenchEngine *engine = nullptr;
        nolk::PcmStreamPlayer player(voiceBenchEngineFactory(&engine));
        static_cast<void>(player.start(u"bench"_s));
        for (qint64 fed = 0; fed < total; fed += kVoiceBenchPiece)
            player.feedDelta(piece);
        player.finish();
        while (engine && !engine->m_ended)
            clock->advance(16ms);
        benchmark::DoNotOptimize(engine->m_checksum);
    }
    const double audioSeconds = double(state.iterations()) * double(total) / double(kVoiceBenchBytesPerSecond);
    state.SetBytesProcessed(state.iterations() * total);
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PcmQueueThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The drain's worst tick while speech streams in faster than it plays: each
// 16 ms tick gets three pieces and feeds one 0.5 s slice. "worst_tick_ms" is
// the longest tick of the run (goal: under 2).
void BM_PcmDrainWorstTick(benchmark::State &state)
{
    nolk::test::ScopedFakeClock clock;
    const QByteArray piece(kVoiceBenchPiece, 'p');
    double worstMs = 0;
    std::vector<double> ticks;
    for (auto _ : state) {
        VoiceBenchEngine *engine = nullptr;
        nolk::PcmStreamPlayer player(voiceBenchEngineFactory(&engine));
        static_cast<void>(player.start(u"bench"_s));
        for (int tick = 0; tick < 2000; ++tick) {
            for (int i = 0; i < 3; ++i)
                player.feedDelta(piece);
            const auto started = std::chrono::steady_clock::now();
            clock->advance(16ms);
            const double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            worstMs = std::max(worstMs, ms);
            ticks.push_back(ms);
        }
        benchmark::DoNotOptimize(engine->m_checksum);
    }
    state.counters["worst_tick_ms"] = worstMs;
    std::sort(ticks.begin(), ticks.end());
    state.counters["p99_tick_ms"] = ticks[ticks.size() * 99 / 100];
    state.counters["median_tick_ms"] = ticks[ticks.size() / 2];
}
BENCHMARK(BM_PcmDrainWorstTick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
