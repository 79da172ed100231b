/*
 * Times the conversion of 48 kHz stereo float to 16 kHz mono by itself, then the whole way from a
 * tone's onset to the PCM event that carries it. For the second, a tone player feeds a private
 * server, the plug-in captures from it, and its events cross a linked pair of messengers to a
 * listener that notes levels in locals of the benchmark. Coroutines make the channel calls and set
 * flags, while the benchmark turns the Qt event loop until the flag it needs is set. The order
 * matters: server, environment, plug-in, listener, capture, tone.
 */
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "nolk_system_audio/pcm_converter.h"

#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/channels/plugin_registrar.h"
#include "tests/integration/system_audio/pulse_test_server.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using SteadyClock = std::chrono::steady_clock;

// One second of 48 kHz stereo float in the 20 ms fragments the capture gets;
// "x_realtime" is seconds of audio converted per second on one core.
void BM_PcmConverter48kStereoFloatTo16kMono(benchmark::State &state)
{
    constexpr int kFramesPerFragment = 960;
    std::vector<float> fragment(kFramesPerFragment * 2);
    for (int i = 0; i < kFramesPerFragment; ++i) {
        const auto value = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));
        fragment[2 * i] = value;
        fragment[2 * i + 1] = -value;
    }
    // The constructor copies the samples, 960 frames * 2 channels * 4 bytes = 7680 bytes, once and
    // outside the timed loop.
    const QByteArray bytes(reinterpret_cast<const char *>(fragment.data()), qsizetype(fragment.size() * 4));
    const nolk::PcmConverter converter(16000);
    for (auto _ : state) {
        for (int f = 0; f < 50; ++f) {
            std::optional<QByteArray> pcm = converter.convertFloat32Interleaved(bytes, kFramesPerFragment, 2, 48000);
            benchmark::DoNotOptimize(pcm);
        }
    }
    // One iteration converts 50 fragments of 20 ms, which is one second of audio, so iterations
    // per second is already the real-time factor.
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PcmConverter48kStereoFloatTo16kMono)->Unit(benchmark::kMicrosecond);

// Tests `done` before the deadline, so a condition that already holds succeeds without a turn of
// the loop. It polls instead of sleeping, which keeps wake-up delay out of the latency.
bool spinUntil(const std::function<bool()> &done, int boundMs)
{
    const QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A tone played into the default sink of a private server, to the first PCM
// event of the plug-in that carries it: playback buffering (10 ms) included.
void BM_SoundToPcmEventLatency(benchmark::State &state)
{
    nolk::test::PulseTestServer server;
    if (!server.start()) {
        state.SkipWithError(qPrintable(server.failure()));
        return;
    }
    // Must come before the plug-in is loaded and the capture starts, so that both find the private
    // server in the environment.
    server.exportToEnvironment();
    // The registered plug-in keeps its messenger for the rest of the process.
    static auto *appEndKept = new nolk::BinaryMessenger;
    static auto *platformEndKept = new nolk::BinaryMessenger;
    nolk::BinaryMessenger &appEnd = *appEndKept;
    nolk::BinaryMessenger::link(appEnd, *platformEndKept);
    nolk::PluginRegistrar registrar(*platformEndKept);
    if (!registrar.loadPlugin(QCoreApplication::applicationDirPath() + u"/libnolk_system_audio.so"_s)) {
        state.SkipWithError("the plug-in did not load");
        return;
    }
    nolk::MethodChannel methods(nolk::kSystemAudioChannel.toString(), appEnd);
    nolk::EventChannel stream(nolk::kSystemAudioStreamChannel.toString(), appEnd);

    bool loud = false;
    SteadyClock::time_point heardAt;
    qint64 quietSamples = 0;
    bool listened = false;
    // The lambda captures nothing and takes pointers, because parameters are copied into the
    // coroutine frame while captures would die with the temporary lambda. The discarded task runs
    // on by itself.
    [](nolk::EventChannel *channel, bool *done, bool *loudOut, SteadyClock::time_point *at,
       qint64 *quiet) -> QCoro::Task<> {
        // Operands of co_await are built apart: GCC 12 destroys such temporaries twice.
        nolk::EventListener listener {.onEvent = [loudOut, at, quiet](const QVariant &event) {
            const QByteArray bytes = event.toByteArray();
            const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
            const qsizetype n = bytes.size() / 2;
            // The threshold is a tenth of the 32768 range of a qint16. One sample above it makes
            // the whole event loud.
            const bool anyLoud = std::any_of(samples, samples + n, [](qint16 s) { return std::abs(int(s)) > 3277; });
            // Only the first loud event since `loud` was cleared sets the time; later ones of the
            // same tone leave it alone.
            if (anyLoud && !*loudOut) {
                *loudOut = true;
                *at = SteadyClock::now();
            }
            *quiet = anyLoud ? 0 : *quiet + n;
        }};
        QCoro::Task<nolk::MethodResult> listening = channel->listen({}, std::move(listener));
        co_await std::move(listening);
        *done = true;
    }(&stream, &listened, &loud, &heardAt, &quietSamples);
    bool started = false;
    // A failed start leaves the flag false, so it shows up as the wait below running out.
    [](const nolk::MethodChannel *channel, bool *done) -> QCoro::Task<> {
        QCoro::Task<nolk::MethodResult> starting = channel->invokeMethod(u"startCapture"_s);
        const nolk::MethodResult result = co_await std::move(starting);
        *done = result.isSuccess();
    }(&methods, &started);
    if (!spinUntil([&] { return listened && started; }, 10000)) {
        state.SkipWithError("the capture did not start");
        return;
    }

    nolk::test::PulseTonePlayer tone(server.serverString(), u"nolk_test_a"_s, 440.0, 0.5f, 5, 10);
    // Muted before it starts, so the first iteration also begins from silence.
    tone.setSounding(false);
    tone.start();
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        tone.setSounding(false);
        // 100 ms of silence before each onset.
        if (!spinUntil([&] { return quietSamples >= 1600; }, 5000)) {
            state.SkipWithError("no silence between tones");
            break;
        }
        // Cleared only after the silence and before the onset. Until then the tail of the last
        // tone finds the flag still set and cannot overwrite `heardAt`.
        loud = false;
        tone.setSounding(true);
        if (!spinUntil([&] { return loud; }, 5000)) {
            state.SkipWithError("the tone never arrived");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(heardAt - tone.soundingSince()).count();
        latenciesMs.push_back(ms);
        // Manual time is given in seconds, and it leaves the wait for silence out of the result.
        state.SetIterationTime(ms / 1000.0);
    }
    tone.stop();
    bool stopped = false;
    [](const nolk::MethodChannel *channel, bool *done) -> QCoro::Task<> {
        QCoro::Task<nolk::MethodResult> stopping = channel->invokeMethod(u"stopCapture"_s);
        co_await std::move(stopping);
        *done = true;
    }(&methods, &stopped);
    spinUntil([&] { return stopped; }, 10000);
    // With no values, `size() - 1` below would wrap round and the indexing would run past the end.
    if (latenciesMs.empty())
        return;
    std::sort(latenciesMs.begin(), latenciesMs.end());
    state.counters["median_ms"] = latenciesMs[latenciesMs.size() / 2];
    // With all 100 values the index is 100 * 99 / 100 = 99, the largest one; the median takes
    // index 50, the upper of the middle two.
    state.counters["p99_ms"] = latenciesMs[std::min(latenciesMs.size() - 1, latenciesMs.size() * 99 / 100)];
}
BENCHMARK(BM_SoundToPcmEventLatency)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace
