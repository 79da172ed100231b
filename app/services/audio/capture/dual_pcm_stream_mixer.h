#pragma once

#include "runtime/clock/timer.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>

namespace nolk {

class ReferenceEchoCanceller;

// A first-in first-out byte queue with a bound: a push beyond it drops the
// oldest whole samples, and says so once in the log until the queue has
// drained below half of it again.
class PcmRingBuffer final {
public:
    // Two seconds of 16-bit mono PCM at 16 kHz.
    static constexpr qsizetype kDefaultMaxBytes = 64000;

    explicit PcmRingBuffer(QString name = {}, qsizetype maxBytes = kDefaultMaxBytes);

    // Empty chunks are ignored.
    void push(const QByteArray &chunk);
    // The first n bytes, or nothing while fewer are buffered (and for n <= 0).
    QByteArray take(qsizetype n);
    void clear();
    qsizetype size() const { return m_bytes.size() - m_head; }
    qsizetype maxBytes() const { return m_maxBytes; }
    // Bytes dropped at the bound since creation.
    qint64 droppedBytes() const { return m_droppedBytes; }

private:
    QString m_name;
    qsizetype m_maxBytes;
    QByteArray m_bytes;
    qsizetype m_head = 0;
    qint64 m_droppedBytes = 0;
    bool m_overflowLogged = false;
};

// Buffers the system audio and the microphone (16-bit little-endian mono
// PCM at 16 kHz, in chunks of any size), paces its output to the runtime
// clock in frames of 20 ms (640 bytes) and hands each mixed frame to the
// output callback. With both inputs the microphone is first cleaned of the
// loudspeaker's echo, with the system audio as the reference; the echo
// delay search runs on a worker. With one input that input passes unchanged.
class DualPcmStreamMixer final : public QObject {
    Q_OBJECT
public:
    using Output = std::function<void(const QByteArray &frame)>;

    static constexpr int kSampleRate = 16000;
    static constexpr std::chrono::milliseconds kFrameDuration {20};
    static constexpr qsizetype kFrameBytes = 640;
    static constexpr int kMaxCatchUpFrames = 8;

    DualPcmStreamMixer(bool micEnabled, Output output, bool systemEnabled, QObject *parent = nullptr);
    ~DualPcmStreamMixer() override;

    void start();
    void stop();
    void clear();
    bool isRunning() const { return m_running; }

    bool micEnabled() const { return m_micEnabled; }
    void setMicEnabled(bool enabled);
    bool systemEnabled() const { return m_systemEnabled; }

    PcmRingBuffer &systemRing() { return m_systemRing; }
    PcmRingBuffer &micRing() { return m_micRing; }

    // One pacing step at `elapsed` since start (the timer's tick calls it with the clock's time).
    void mixUntil(std::chrono::microseconds elapsed);

    qint64 creditedFrames() const { return m_creditedFrames; }
    qint64 emittedFrames() const { return m_emittedFrames; }
    // The longest mix step since the last minute's log line.
    qint64 longestStepMicros() const { return m_longestStepMicros; }
    const ReferenceEchoCanceller *echoCanceller() const { return m_echoCanceller.get(); }
    // Whether a delay search is out on a worker.
    bool delaySearchRunning() const { return m_delaySearchRunning; }

Q_SIGNALS:
    // A delay search came back from its worker and was applied (or dropped as stale).
    void delaySearchFinished();

private:
    void ensureEchoCanceller();
    void mixTick();
    void passthrough(PcmRingBuffer &ring);
    void dualTick();
    void dispatchDelaySearch();
    bool enabledInputHoldsFrame() const;

    bool m_micEnabled;
    bool m_systemEnabled;
    Output m_output;
    PcmRingBuffer m_systemRing;
    PcmRingBuffer m_micRing;
    Timer m_tickTimer;
    std::chrono::milliseconds m_startedAt {0};
    qint64 m_creditedFrames = 0;
    qint64 m_emittedFrames = 0;
    qint64 m_lastLoggedMinute = 0;
    qint64 m_longestStepMicros = 0;
    std::unique_ptr<ReferenceEchoCanceller> m_echoCanceller;
    // Moves on whenever the canceller is made, reset or dropped, so that a late search is dropped.
    quint64 m_cancellerGeneration = 0;
    bool m_delaySearchRunning = false;
    bool m_running = false;
};

} // namespace nolk
