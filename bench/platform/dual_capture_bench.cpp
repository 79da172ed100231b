#include "app/services/audio/capture/dual_pcm_stream_mixer.h"
#include "app/services/audio/capture/reference_echo_canceller.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// One second and one frame of dual input in the 640-byte chunks of 20 ms:
// the computer's output (noise) and a microphone that hears it again 45 ms
// later at half strength over a voice of its own (a 1 kHz tone).
struct DualInput {
    std::vector<QByteArray> system;
    std::vector<QByteArray> mic;
};

QByteArray pcm16Chunk(const std::vector<qint16> &samples, size_t from, size_t count)
{
    QByteArray bytes(qsizetype(count * 2), Qt::Uninitialized);
    for (size_t i = 0; i < count; ++i) {
        bytes[qsizetype(2 * i)] = char(samples[from + i] & 0xff);
        bytes[qsizetype(2 * i + 1)] = char((samples[from + i] >> 8) & 0xff);
    }
    return bytes;
}

DualInput makeDualInput(int frames)
{
    const size_t samples = size_t(frames) * 320;
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    std::vector<qint16> far(samples);
    for (qint16 &sample : far)
        sample = qint16(noise(generator));
    std::vector<qint16> near(samples);
    for (size_t i = 0; i < samples; ++i) {
        const double voice = 6000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 16000.0);
        const double echo = i >= 720 ? far[i - 720] * 0.5 : 0.0;
        near[i] = qint16(std::lround(std::clamp(voice + echo, -32768.0, 32767.0)));
    }
    DualInput input;
    for (int frame = 0; frame < frames; ++frame) {
        input.system.push_back(pcm16Chunk(far, size_t(frame) * 320, 320));
        input.mic.push_back(pcm16Chunk(near, size_t(frame) * 320, 320));
    }
    return input;
}

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// 51 frames, 20 ms each, through the mixer's pacing step on a clock of its
// own, with both inputs and the echo canceller; the delay search that frame 51
// starts runs on its worker while the loop waits, so all the work is done one
// piece after the other. worst_tick_cpu_us: the longest pacing step in the
// thread's own CPU time, over all iterations; worst_tick_us: the median over
// iterations of each one's longest step in wall time; worst_tick_max_us: the
// longest in wall time (what other processes cost it included); search_us:
// the median delay search from dispatch to its answer; x_realtime: seconds of
// input handled per second.
void BM_DualCaptureMixerAndCanceller(benchmark::State &state)
{
    constexpr int kFrames = 51;
    const DualInput input = makeDualInput(kFrames);
    qint64 worstTickCpuNs = 0;
    int worstTickFrame = 0;
    qint64 worstTickMaxNs = 0;
    std::vector<qint64> worstTicks;
    std::vector<qint64> searches;
    qint64 emitted = 0;
    int delay = 0;
    for (auto _ : state) {
        nolk::DualPcmStreamMixer mixer(
            true, [&emitted](const QByteArray &frame) { emitted += frame.size() / 640; }, true);
        QEventLoop loop;
        bool searched = false;
        QObject::connect(&mixer, &nolk::DualPcmStreamMixer::delaySearchFinished, &loop, [&] {
            searched = true;
            loop.quit();
        });
        QElapsedTimer tick;
        qint64 worstTickNs = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            const qint64 cpuAtStart = threadCpuNs();
            tick.start();
            mixer.systemRing().push(input.system[size_t(frame)]);
            mixer.micRing().push(input.mic[size_t(frame)]);
            mixer.mixUntil(std::chrono::microseconds((frame + 1) * 20000));
            worstTickNs = std::max(worstTickNs, tick.nsecsElapsed());
            const qint64 cpu = threadCpuNs() - cpuAtStart;
            if (cpu > worstTickCpuNs) {
                worstTickCpuNs = cpu;
                worstTickFrame = frame + 1;
            }
        }
        worstTicks.push_back(worstTickNs);
        worstTickMaxNs = std::max(worstTickMaxNs, worstTickNs);
        QElapsedTimer search;
        search.start();
        if (!searched && mixer.delaySearchRunning())
            loop.exec();
        searches.push_back(search.nsecsElapsed());
        if (!searched) {
            state.SkipWithError("the delay search did not run");
            break;
        }
        delay = mixer.echoCanceller() ? mixer.echoCanceller()->delaySamples() : 0;
    }
    const auto median = [](std::vector<qint64> values) {
        if (values.empty())
            return 0.0;
        std::nth_element(values.begin(), values.begin() + qsizetype(values.size() / 2), values.end());
        return double(values[values.size() / 2]);
    };
    state.counters["worst_tick_cpu_us"] = double(worstTickCpuNs) / 1000.0;
    state.counters["worst_tick_frame"] = double(worstTickFrame);
    state.counters["worst_tick_us"] = median(worstTicks) / 1000.0;
    state.counters["worst_tick_max_us"] = double(worstTickMaxNs) / 1000.0;
    state.counters["search_us"] = median(searches) / 1000.0;
    state.counters["delay_samples"] = double(delay);
    state.counters["x_realtime"]
        = benchmark::Counter(double(state.iterations()) * kFrames * 0.02, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DualCaptureMixerAndCanceller)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinWarmUpTime(0.5);

// The delay search alone, as the worker runs it: 1681 delays over one frame.
void BM_DualCaptureDelaySearch(benchmark::State &state)
{
    const DualInput input = makeDualInput(60);
    nolk::ReferenceEchoCanceller canceller;
    canceller.setDeferDelaySearch(true);
    std::optional<nolk::EchoDelaySearch> search;
    for (size_t frame = 0; frame < input.system.size() && !search; ++frame) {
        canceller.cancelMicEcho(input.system[frame], input.mic[frame]);
        search = canceller.takePendingDelaySearch();
    }
    if (!search) {
        state.SkipWithError("no delay search came due");
        return;
    }
    std::optional<int> delay;
    for (auto _ : state) {
        delay = search->run();
        benchmark::DoNotOptimize(delay);
    }
    state.counters["delay_samples"] = double(delay.value_or(0));
}
BENCHMARK(BM_DualCaptureDelaySearch)->Unit(benchmark::kMicrosecond);

} // namespace
