#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <optional>
#include <vector>

namespace nolk {

// A delay search cut loose from the canceller: the reference samples every
// tested delay reads and the microphone frame, so that it can run on a worker
// while the canceller goes on. `generation` ties the answer to the canceller
// state it was taken from.
struct EchoDelaySearch {
    quint64 generation = 0;
    int minDelay = 0;
    int maxDelay = 0;
    // reference[j] is the history at (write index - maxDelay + j), as it stood before the frame.
    std::vector<float> reference;
    std::vector<float> mic;

    // The best delay when its correlation is above 0.01; ties keep the smaller delay.
    std::optional<int> run() const;
};

// Removes from the microphone the loudspeaker's sound picked up again,
// using the system audio as its reference: the reference is delayed by the
// echo delay found by correlation once a second and subtracted with an
// adaptive gain. 16-bit little-endian mono PCM at 16 kHz.
class ReferenceEchoCanceller final {
public:
    ReferenceEchoCanceller();

    // The plain mix of the system frame with the cleaned microphone frame.
    QByteArray mixWithCancellation(const QByteArray &system, const QByteArray &mic);
    // The cleaned microphone frame.
    QByteArray cancelMicEcho(const QByteArray &system, const QByteArray &mic);
    void reset();

    // When deferred, a due delay search is handed out through
    // takePendingDelaySearch() instead of running inside the frame; its answer
    // comes back through applyDelaySearch().
    void setDeferDelaySearch(bool defer) { m_deferDelaySearch = defer; }
    std::optional<EchoDelaySearch> takePendingDelaySearch();
    // Dropped when the canceller was reset since the search was taken.
    void applyDelaySearch(quint64 generation, std::optional<int> delay);

    int delaySamples() const { return m_delaySamples; }
    double gain() const { return m_gain; }
    qint64 framesProcessed() const { return m_framesProcessed; }
    qint64 samplesWritten() const { return m_samplesWritten; }
    int historyCapacity() const { return m_capacity; }

    static constexpr int kSampleRate = 16000;
    static constexpr int kInitialDelaySamples = 640; // 40 ms
    static constexpr int kMinDelaySamples = 240; // 15 ms
    static constexpr int kMaxDelaySamples = 1920; // 120 ms
    static constexpr double kAdaptationRate = 0.08;
    static constexpr double kMaxGain = 0.92;
    static constexpr double kInitialGain = 0.55;
    static constexpr double kEnergyFloor = 1e-5;
    static constexpr int kDelaySearchIntervalFrames = 50;

private:
    void maybeUpdateDelay(const std::vector<float> &mic, int writeIndex);
    EchoDelaySearch delaySearchAt(const std::vector<float> &mic, int writeIndex) const;
    void adaptSubtractionGain(const std::vector<float> &mic, const std::vector<float> &reference);
    void ensureHistoryCapacity(int required);

    int m_delaySamples = kInitialDelaySamples;
    std::vector<float> m_history;
    int m_writeIndex = 0;
    int m_capacity = 0;
    double m_gain = kInitialGain;
    qint64 m_framesProcessed = 0;
    qint64 m_samplesWritten = 0;
    bool m_deferDelaySearch = false;
    std::optional<EchoDelaySearch> m_pendingSearch;
    quint64 m_generation = 0;
};

// The plain mix: system × 0.85 + microphone, soft-limited so that it never clips.
QByteArray mixPcm16(const QByteArray &system, const QByteArray &mic);
// A byte-for-byte copy.
QByteArray passthroughPcm16(const QByteArray &frame);

} // namespace nolk
