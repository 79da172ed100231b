/*
 * Removes loudspeaker echo from microphone frames by subtracting a delayed, scaled copy of the
 * system audio, and mixes the two signals. cancelMicEcho() first lets a due delay search look at
 * the ring, then reads the delayed reference while writing the new system samples, adapts the gain
 * and subtracts. Ring, write index, delay and gain carry over between calls, so the frames of a
 * stream must come in order. A deferred search leaves as a self-contained copy, and its generation
 * decides whether the answer still counts.
 */
#include "app/services/audio/capture/reference_echo_canceller.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nolk {
namespace {

// Joins the two bytes unsigned and lets the cast restore the sign: FF FF gives 65535, then -1. The
// index is not checked, so callers keep it below half the byte count.
qint16 pcm16At(const QByteArray &bytes, qsizetype sample)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    return static_cast<qint16>(data[2 * sample] | (data[2 * sample + 1] << 8));
}

void putPcm16(QByteArray &bytes, qsizetype sample, long value)
{
    const auto clamped = static_cast<qint16>(std::clamp<long>(value, -32768, 32767));
    auto *data = reinterpret_cast<uchar *>(bytes.data());
    data[2 * sample] = static_cast<uchar>(clamped & 0xff);
    data[2 * sample + 1] = static_cast<uchar>((clamped >> 8) & 0xff);
}

std::vector<float> floatsOf(const QByteArray &bytes, qsizetype samples)
{
    std::vector<float> values(static_cast<size_t>(samples));
    for (qsizetype i = 0; i < samples; ++i)
        values[size_t(i)] = static_cast<float>(pcm16At(bytes, i)) / 32768.0f;
    return values;
}

} // namespace

QByteArray mixPcm16(const QByteArray &system, const QByteArray &mic)
{
    // Takes the shorter input and drops a dangling odd byte: 641 and 700 bytes give 640.
    const qsizetype n = std::min(system.size(), mic.size()) & ~qsizetype(1);
    if (n == 0)
        return {};
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n / 2; ++i) {
        double x = pcm16At(system, i) / 32768.0 * 0.85 + pcm16At(mic, i) / 32768.0;
        // The result stays below 1 at any level, and quieter sound is lowered too: 1.85, about
        // both inputs at full scale, becomes 0.649, and 0.5 becomes 0.333.
        x = std::isfinite(x) ? x / (1.0 + std::abs(x)) : 0.0;
        putPcm16(out, i, std::lround(x * 32767.0));
    }
    return out;
}

QByteArray passthroughPcm16(const QByteArray &frame)
{
    // Built from pointer and size, the result owns its bytes; a plain copy would share the frame's
    // buffer.
    return QByteArray(frame.constData(), frame.size());
}

std::optional<int> EchoDelaySearch::run() const
{
    const size_t k = mic.size();
    if (k == 0)
        return std::nullopt;
    double best = -std::numeric_limits<double>::infinity();
    int bestDelay = minDelay;
    for (int d = minDelay; d <= maxDelay; ++d) {
        // r[i] = reference[i - d + maxDelay]
        const float *r = reference.data() + (maxDelay - d);
        // Four running sums, so that the loop does not wait on one addition after another.
        double energy[4] = {0, 0, 0, 0};
        double cross[4] = {0, 0, 0, 0};
        size_t i = 0;
        for (; i + 4 <= k; i += 4) {
            for (size_t lane = 0; lane < 4; ++lane) {
                energy[lane] += double(r[i + lane]) * r[i + lane];
                cross[lane] += double(mic[i + lane]) * r[i + lane];
            }
        }
        for (; i < k; ++i) {
            energy[0] += double(r[i]) * r[i];
            cross[0] += double(mic[i]) * r[i];
        }
        const double energySum = (energy[0] + energy[1]) + (energy[2] + energy[3]);
        const double crossSum = (cross[0] + cross[1]) + (cross[2] + cross[3]);
        // Only the reference energy is divided out, since the microphone's is the same for every
        // delay and cannot change the ranking. The absolute value lets a phase-inverted echo
        // count, and a near-silent reference scores 0, which cannot pass the 0.01 test.
        const double value
            = energySum <= ReferenceEchoCanceller::kEnergyFloor ? 0.0 : std::abs(crossSum) / std::sqrt(energySum);
        if (value > best) {
            best = value;
            bestDelay = d;
        }
    }
    if (best > 0.01)
        return bestDelay;
    return std::nullopt;
}

ReferenceEchoCanceller::ReferenceEchoCanceller()
{
    // Room for a frame of 4096 samples: 4096 + 1920 + 8 is 6024, so the ring grows only for longer
    // ones.
    ensureHistoryCapacity(kMaxDelaySamples + 4104);
}

QByteArray ReferenceEchoCanceller::mixWithCancellation(const QByteArray &system, const QByteArray &mic)
{
    return mixPcm16(system, cancelMicEcho(system, mic));
}

QByteArray ReferenceEchoCanceller::cancelMicEcho(const QByteArray &system, const QByteArray &mic)
{
    const qsizetype n = std::min(system.size(), mic.size()) & ~qsizetype(1);
    if (n < 2)
        return {};
    const int k = int(n / 2);
    ensureHistoryCapacity(k + kMaxDelaySamples + 8);
    const std::vector<float> systemSamples = floatsOf(system, k);
    const std::vector<float> micSamples = floatsOf(mic, k);
    const int w = m_writeIndex;
    // Must come before the loop below, which overwrites the oldest samples from w on.
    maybeUpdateDelay(micSamples, w);

    std::vector<float> aligned(size_t(k), 0.0f);
    for (int i = 0; i < k; ++i) {
        if (m_capacity >= 1 && m_delaySamples >= 1) {
            // The remainder takes the sign of its dividend, hence the second modulo: w = 100, i =
            // 0 and a delay of 640 in a ring of 6024 give -540, then 5484.
            const qint64 index = ((qint64(w) + i - m_delaySamples) % m_capacity + m_capacity) % m_capacity;
            aligned[size_t(i)] = m_history[size_t(index)];
        }
        // The write follows the read: the reference is exactly the system signal delayed, across frames.
        m_history[size_t(m_writeIndex)] = systemSamples[size_t(i)];
        m_writeIndex = (m_writeIndex + 1) % m_capacity;
        ++m_samplesWritten;
    }
    // Runs before the subtraction, so this frame already uses the new gain.
    adaptSubtractionGain(micSamples, aligned);

    double energy = 0;
    for (float r : aligned)
        energy += double(r) * r;
    const bool subtract = energy / k >= kEnergyFloor;
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < k; ++i) {
        double y = micSamples[size_t(i)];
        if (subtract)
            y -= m_gain * aligned[size_t(i)];
        y = std::clamp(y, -1.0, 1.0);
        putPcm16(out, i, std::lround(y * 32767.0));
    }
    ++m_framesProcessed;
    return out;
}

void ReferenceEchoCanceller::maybeUpdateDelay(const std::vector<float> &mic, int writeIndex)
{
    const auto k = qint64(mic.size());
    // Frame 0 is due as well but has no history behind it, so the first search comes at frame 50
    // at the earliest.
    if (m_framesProcessed % kDelaySearchIntervalFrames != 0 || m_samplesWritten < kMaxDelaySamples + k)
        return;
    EchoDelaySearch search = delaySearchAt(mic, writeIndex);
    if (m_deferDelaySearch) {
        m_pendingSearch = std::move(search);
        return;
    }
    if (const std::optional<int> delay = search.run())
        m_delaySamples = *delay;
}

EchoDelaySearch ReferenceEchoCanceller::delaySearchAt(const std::vector<float> &mic, int writeIndex) const
{
    EchoDelaySearch search;
    search.generation = m_generation;
    search.minDelay = kMinDelaySamples;
    search.maxDelay = kMaxDelaySamples;
    search.mic = mic;
    // Every delay reads the ring as it stands before this frame is written,
    // so for a delay below the frame the newest part reads the oldest of the ring.
    const size_t span = mic.size() + size_t(kMaxDelaySamples - kMinDelaySamples);
    // For 320 samples the span is 2000: delay 1920 starts at offset 0, and delay 240 starts at
    // 1680 and ends on the last element.
    search.reference.resize(span);
    for (size_t j = 0; j < span; ++j) {
        const qint64 index
            = ((qint64(writeIndex) - kMaxDelaySamples + qint64(j)) % m_capacity + m_capacity) % m_capacity;
        search.reference[j] = m_history[size_t(index)];
    }
    return search;
}

std::optional<EchoDelaySearch> ReferenceEchoCanceller::takePendingDelaySearch()
{
    return std::exchange(m_pendingSearch, std::nullopt);
}

void ReferenceEchoCanceller::applyDelaySearch(quint64 generation, std::optional<int> delay)
{
    // No answer keeps the current delay. The clamp holds it within the range the ring is sized
    // for.
    if (generation == m_generation && delay)
        m_delaySamples = std::clamp(*delay, kMinDelaySamples, kMaxDelaySamples);
}

void ReferenceEchoCanceller::adaptSubtractionGain(const std::vector<float> &mic, const std::vector<float> &reference)
{
    const size_t k = std::min(mic.size(), reference.size());
    if (k == 0)
        return;
    double energy = 0;
    double cross = 0;
    for (size_t i = 0; i < k; ++i) {
        energy += double(reference[i]) * reference[i];
        cross += double(mic[i]) * reference[i];
    }
    if (energy < double(k) * kEnergyFloor)
        return;
    // cross / energy is the least-squares gain, with a negative one taken as 0. Each frame covers
    // 8% of the distance: from 0.55 towards 0.9 the gain goes to 0.578.
    const double target = std::clamp(cross / energy, 0.0, kMaxGain);
    m_gain = std::clamp(m_gain + (target - m_gain) * kAdaptationRate, 0.0, kMaxGain);
}

void ReferenceEchoCanceller::ensureHistoryCapacity(int required)
{
    if (m_capacity >= required)
        return;
    // The old ring is unrolled to the front and writing goes on right behind it, so a delay still
    // counts back to the same sample. A 5000-sample frame needs 6928 slots; a ring of 6024 then
    // doubles to 12048, with the write index at 6024.
    const int capacity = std::max(required, 2 * m_capacity);
    std::vector<float> history(size_t(capacity), 0.0f);
    // Oldest first, from the write index on.
    for (int i = 0; i < m_capacity; ++i)
        history[size_t(i)] = m_history[size_t((m_writeIndex + i) % m_capacity)];
    m_writeIndex = m_capacity == 0 ? 0 : m_capacity;
    m_history = std::move(history);
    m_capacity = capacity;
    m_writeIndex %= m_capacity;
}

void ReferenceEchoCanceller::reset()
{
    m_delaySamples = kInitialDelaySamples;
    m_gain = kInitialGain;
    m_framesProcessed = 0;
    m_samplesWritten = 0;
    m_writeIndex = 0;
    std::fill(m_history.begin(), m_history.end(), 0.0f);
    m_pendingSearch.reset();
    // Outdates the searches already handed out. Capacity and deferred mode survive a reset.
    ++m_generation;
}

} // namespace nolk
