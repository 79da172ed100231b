#pragma once

#include "app/services/audio/capture/desktop_audio_recorder.h"
#include "app/services/audio/capture/desktop_mic_capture.h"
#include "app/services/audio/capture/nolk_system_audio_capture.h"

#include <QtCore/QList>
#include <QtCore/QMetaObject>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk {

class AudioRecorder;
class DualPcmStreamMixer;

// The desktop's dual capture: the system audio through the plug-in's client
// and the microphone through the probing start, fed into the dual stream
// mixer, whose 20 ms frames are the recorder's stream. When system audio
// cannot be had it records the microphone alone and says why in its health;
// the microphone can change while system audio goes on.
class MacosAudioRecorder final : public DesktopAudioRecorder {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSystemStartTimeout {8000};
    static constexpr std::chrono::milliseconds kSystemStopTimeout {5000};
    static constexpr std::chrono::milliseconds kSwitchSettle {200};
    static constexpr std::chrono::milliseconds kSwitchRetryPause {500};
    static constexpr std::chrono::milliseconds kSwitchProbe {3000};
    // The probing start's own default.
    static constexpr std::chrono::milliseconds kProbe {350};

    explicit MacosAudioRecorder(QObject *parent = nullptr);
    ~MacosAudioRecorder() override;

    QString captureBackend() const override;
    bool micOnlyFallback() const override { return m_micOnlyFallback; }
    DesktopCaptureHealth health() const override { return m_health; }
    bool micActive() const { return m_micActive; }
    bool isRunning() const { return m_running; }
    std::optional<InputDevice> preferredDevice() const { return m_preferredDevice; }
    // The mixer of the current run, none outside one.
    const DualPcmStreamMixer *mixer() const { return m_mixer.get(); }

    [[nodiscard]] QCoro::Task<Result<void, QString>>
    start(bool forceMicOnly, bool deviceOnly, std::optional<InputDevice> preferredDevice, int sampleRate) override;
    [[nodiscard]] QCoro::Task<bool> switchMicrophone(bool deviceOnly, std::optional<InputDevice> device) override;
    [[nodiscard]] QCoro::Task<> stop() override;
    [[nodiscard]] QCoro::Task<> dispose() override;

private:
    struct MicTry {
        bool started = false;
        std::optional<DesktopCaptureGapReason> missing;
    };

    [[nodiscard]] QCoro::Task<Result<void, QString>> startDual();
    [[nodiscard]] QCoro::Task<Result<void, QString>> fallBackToMicOnly(DesktopCaptureGapReason reason, QString detail);
    [[nodiscard]] QCoro::Task<Result<void, QString>> startMicOnly();
    [[nodiscard]] QCoro::Task<NolkSystemAudioResult<void>> startSystemCapture(quint64 attempt);
    [[nodiscard]] QCoro::Task<Result<MicTry, QString>> tryMicrophone();
    [[nodiscard]] QCoro::Task<MicStreamStartResult> startMicStream(std::optional<InputDevice> device, bool deviceOnly,
                                                                   std::chrono::milliseconds probe);
    // After a fresh recorder and `settle`; none when a stop or another switch overtook it meanwhile.
    [[nodiscard]] QCoro::Task<std::optional<MicStreamStartResult>>
    startSwitchedMicStream(std::optional<InputDevice> device, bool deviceOnly, std::chrono::milliseconds settle,
                           quint64 generation, const DualPcmStreamMixer *mixer);
    // After the microphone would not deliver: its stream stays open, and is
    // taken once it does, until a stop or a switch.
    void listenForLateMicrophone();
    [[nodiscard]] QCoro::Task<> takeLateMicrophone(quint64 generation, const DualPcmStreamMixer *mixer);
    [[nodiscard]] QCoro::Task<> rollbackStart();
    [[nodiscard]] QCoro::Task<> stopSystemCaptureBounded();
    [[nodiscard]] QCoro::Task<> releaseMicRecorder();
    void createMixer(bool micEnabled, bool systemEnabled);
    void dropMixer();
    void dropSystemSubscription();
    void dropMicSubscription();
    void emitMixedChunk(const QByteArray &chunk);
    void pushMicChunk(const QByteArray &chunk);
    void setHealth(DesktopCaptureHealth health);
    void setMicrophoneGap(std::optional<DesktopCaptureGapReason> reason, const QString &detail = {});
    bool isCurrent(quint64 generation, const DualPcmStreamMixer *mixer) const;

    std::shared_ptr<AudioRecorder> m_micRecorder;
    NolkSystemAudioCapture *m_systemCapture;
    std::unique_ptr<DualPcmStreamMixer> m_mixer;
    QList<QMetaObject::Connection> m_systemSubscription;
    std::shared_ptr<MicStreamSubscription> m_micSubscription;
    bool m_running = false;
    int m_sampleRate = 16000;
    bool m_micOnlyFallback = false;
    bool m_micActive = false;
    std::optional<InputDevice> m_preferredDevice;
    bool m_deviceOnly = false;
    // Raised by every stop and microphone switch.
    quint64 m_generation = 0;
    // Raised by every roll back, so that a system start that outlived its bound subscribes nothing.
    quint64 m_startAttempt = 0;
    bool m_closed = false;
    DesktopCaptureHealth m_health;
};

} // namespace nolk
