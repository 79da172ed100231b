#pragma once

#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/audio/capture/desktop_audio_recorder.h"
#include "app/services/audio/pcm_frame_buffer.h"
#include "runtime/clock/timer.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class SignalLatch;

enum class AudioRecorderState { idle, recording, paused };

// Why the last start failed.
enum class AudioRecorderStartFailure { permissionDenied, noInputDevice, startFailed };
QString audioRecorderStartFailureName(AudioRecorderStartFailure failure);

// The one recorder of an engine: 16-bit mono PCM at 16 kHz from the
// microphone (or, for a meeting, the desktop's dual capture), cut into
// 10240-byte frames that go to one callback as base64 with a volume. Nothing
// is thrown or hangs: every platform step is bounded and a failure becomes
// false, none or an unchanged state, with `lastStartFailure` saying why a
// start failed. Restart and device switch run one after the other.
class AudioRecorderService final : public QObject {
    Q_OBJECT
public:
    using AudioFrameCallback = std::function<void(const QString &base64, int volume)>;

    static AudioRecorderService &instance();
    // Tests make their own.
    explicit AudioRecorderService(QObject *parent = nullptr);
    ~AudioRecorderService() override;

    [[nodiscard]] QCoro::Task<bool> startStreamRecording(bool includeSystemAudio = false,
                                                         bool forceDesktopMicOnly = false, bool resetDuration = true);
    // Always leaves the service idle.
    [[nodiscard]] QCoro::Task<std::optional<QString>> stopRecording();
    [[nodiscard]] QCoro::Task<> pauseRecording();
    [[nodiscard]] QCoro::Task<bool> resumeRecording();
    [[nodiscard]] QCoro::Task<bool> restartStreamRecording();
    [[nodiscard]] QCoro::Task<bool> setPreferredInputDevice(InputDevice device, bool strict);
    void clearInputDevicePreference();
    // The meeting's session starts: frame count and elapsed time from zero.
    void beginSessionTimeline();

    // Set before a start, cleared before a stop; frames cut without one are counted and dropped.
    void setOnAudioFrame(AudioFrameCallback callback) { m_onAudioFrame = std::move(callback); }

    AudioRecorderState state() const { return m_state; }
    std::optional<AudioRecorderStartFailure> lastStartFailure() const { return m_lastStartFailure; }
    qint64 emittedFrameCount() const { return m_emittedFrameCount; }
    std::chrono::milliseconds elapsed() const { return m_stopwatch.elapsed(); }
    std::optional<QString> preferredInputDeviceId() const { return m_preferredInputDeviceId; }
    bool strictPreferredInput() const { return m_strictPreferredInput; }
    std::optional<InputDevice> resolvedInputDevice() const { return m_resolvedInputDevice; }
    bool isStarting() const { return m_starting; }
    bool isStopping() const { return m_stopping; }
    bool supportsMeetingSystemAudioCapture() const { return m_includeSystemAudio; }
    bool isDesktopSystemAudioUnavailable() const;
    // The tracks the running desktop capture is missing and why (empty while
    // both run, and outside a desktop capture).
    DesktopCaptureHealth desktopCaptureHealth() const { return m_desktopCaptureHealth; }

Q_SIGNALS:
    // The elapsed recording time, once a second while audio is captured.
    void durationChanged(std::chrono::milliseconds elapsed);
    void stateChanged(nolk::AudioRecorderState state);
    void desktopCaptureHealthChanged(const nolk::DesktopCaptureHealth &health);

private:
    struct ResolvedInput {
        std::optional<InputDevice> device;
        bool mayStart = true;
    };

    // Elapsed time on the runtime clock; runs only while audio is captured.
    class Stopwatch final {
    public:
        void start();
        void stop();
        void reset();
        bool isRunning() const { return m_running; }
        std::chrono::milliseconds elapsed() const;

    private:
        bool m_running = false;
        std::chrono::milliseconds m_accumulated {0};
        std::chrono::milliseconds m_startedAt {0};
    };

    [[nodiscard]] QCoro::Task<bool> startMicrophoneOnly(bool resetDuration, quint64 run);
    [[nodiscard]] QCoro::Task<bool> startDesktopDualCapture(bool resetDuration, quint64 run);
    [[nodiscard]] QCoro::Task<ResolvedInput> resolveInputDevice(std::shared_ptr<AudioRecorder> recorder);
    [[nodiscard]] QCoro::Task<std::optional<QString>> stopRecordingImpl(bool quiet);
    [[nodiscard]] QCoro::Task<> stopDesktopRecorderQuietly();
    [[nodiscard]] QCoro::Task<> forceReset();
    [[nodiscard]] QCoro::Task<bool> restartStreamRecordingLocked(bool quickSettle);
    [[nodiscard]] QCoro::Task<bool> switchInputDeviceLocked(InputDevice device, bool strict);
    [[nodiscard]] QCoro::Task<bool> withStreamLifecycleLock(std::function<QCoro::Task<bool>()> operation);
    void markIdleAfterStop();
    void beginCapture(bool resetDuration);
    void handleChunk(const QByteArray &chunk);
    void dropSubscriptions();
    bool hasLeftovers() const;
    void setState(AudioRecorderState state);
    void setDesktopCaptureHealth(DesktopCaptureHealth health);

    std::shared_ptr<AudioRecorder> m_micRecorder;
    std::shared_ptr<DesktopAudioRecorder> m_desktopRecorder;
    bool m_dualCaptureActive = false;
    bool m_includeSystemAudio = false;
    bool m_forceDesktopMicOnly = false;
    bool m_desktopMicOnlyFallback = false;
    DesktopCaptureHealth m_desktopCaptureHealth;
    bool m_starting = false;
    bool m_stopping = false;
    std::shared_ptr<SignalLatch> m_lifecycleTail;
    AudioRecorderState m_state = AudioRecorderState::idle;
    std::optional<AudioRecorderStartFailure> m_lastStartFailure;
    std::optional<QString> m_preferredInputDeviceId;
    bool m_strictPreferredInput = false;
    std::optional<InputDevice> m_resolvedInputDevice;
    AudioFrameCallback m_onAudioFrame;
    Stopwatch m_stopwatch;
    Timer m_durationTimer;
    PcmFrameBuffer m_frameBuffer;
    qint64 m_emittedFrameCount = 0;
    QMetaObject::Connection m_stateSubscription;
    QList<QMetaObject::Connection> m_pcmSubscription;
    int m_restartCount = 0;
    // Moves on whenever a run ends, so that late work of an earlier run stays off the new one.
    quint64 m_run = 0;
};

} // namespace nolk
