#pragma once

#include "runtime/clock/timer.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class AudioRecorderService;
class SettingsExtrasRepository;
class VoiceRecordingWavFile;
enum class AudioRecorderStartFailure;

// Asks before a first voiceprint recording: true only for Agree. A click
// beside it, its close control, Don't agree and the agreement link answer
// false; the link then runs `openAgreement`.
[[nodiscard]] QCoro::Task<bool> showVoiceprintConsentDialog(QWidget *context, std::function<void()> openAgreement);

// The message of a microphone that would not start.
QString voiceprintStartFailureMessage(std::optional<AudioRecorderStartFailure> failure);

enum class VoiceprintStart { started, refused, ownerGone };

// One voiceprint take of a recording screen: the recorder's one frame slot,
// held from the start of a take to its stop, the frames packed into the
// take's private WAV file as they come, and the seconds it has run.
class VoiceprintTake final : public QObject {
    Q_OBJECT
public:
    explicit VoiceprintTake(AudioRecorderService &recorder, QObject *parent = nullptr);
    // Frees the slot and stops a running capture without waiting for it.
    ~VoiceprintTake() override;

    AudioRecorderService &recorder() const { return m_recorder; }
    int elapsedSeconds() const { return m_elapsedSeconds; }
    qint64 recordedBytes() const;
    // The finished WAV of the take; empty when there is none.
    QString finishedWavPath();

    // A new take, the last one's file gone: the microphone starts and the
    // seconds count. Refused when no file can be made or the microphone did
    // not start (`recorder().lastStartFailure()` says why). The take belongs
    // to `owner`: when the owner went meanwhile the capture is stopped again.
    [[nodiscard]] QCoro::Task<VoiceprintStart> start(QPointer<QObject> owner);
    // The slot freed and the ticking stopped; a running capture is stopped.
    [[nodiscard]] QCoro::Task<> stop();
    // The take's file goes and the seconds start again at 0.
    void discard();

private:
    bool begin();
    void releaseFrames();

    AudioRecorderService &m_recorder;
    std::unique_ptr<VoiceRecordingWavFile> m_file;
    Timer m_ticker;
    int m_elapsedSeconds = 0;
    bool m_ownsFrames = false;
};

// The warning toast of a recording screen with its Record again action; one
// at a time.
class VoiceprintErrorToast final {
public:
    VoiceprintErrorToast() = default;
    ~VoiceprintErrorToast() { dismissNow(); }
    VoiceprintErrorToast(const VoiceprintErrorToast &) = delete;
    VoiceprintErrorToast &operator=(const VoiceprintErrorToast &) = delete;

    void show(QWidget *context, const QString &message, std::function<void()> action);
    void dismissNow();

private:
    struct State {
        std::function<void()> dismiss;
        quint64 serial = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

enum class VoiceprintCaptureState { ready, recording, processing, completed, error };

// The voiceprint enrolment of a recording screen: consent, a take of at
// least `kMinimumSeconds`, then the recording prepared and committed for the
// user under the nickname; its warnings show in one toast with their Record
// again action. The screen draws from it and runs its steps from its buttons.
class VoiceprintEnrolment final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinimumSeconds = 6;

    struct Params {
        // Where the toasts and the consent dialog show.
        QWidget *screen = nullptr;
        // The screen's log tag for the steps it runs.
        QString tag;
        std::function<std::shared_ptr<SettingsExtrasRepository>()> repository;
        // Empty when the session ended.
        std::function<QString()> userId;
        std::function<QString()> nickname;
        std::function<void()> openAgreement;
        // The state, the busy flag or the consent changed: the screen draws again.
        std::function<void()> onChanged;
        // After `onChanged` where the way off the screen may have changed:
        // through a registration and after a reset.
        std::function<void()> onExitChanged;
    };

    VoiceprintEnrolment(AudioRecorderService &recorder, Params params, QObject *parent = nullptr);
    ~VoiceprintEnrolment() override;

    VoiceprintCaptureState state() const { return m_state; }
    bool busy() const { return m_busy; }
    bool consentAccepted() const { return m_consentAccepted; }
    int elapsedSeconds() const { return m_take.elapsedSeconds(); }
    qint64 recordedBytes() const { return m_take.recordedBytes(); }

    // The screen draws the change itself.
    void setConsentAccepted(bool accepted) { m_consentAccepted = accepted; }
    void setState(VoiceprintCaptureState state);

    // Asks for consent first when it is not given, then starts a take.
    [[nodiscard]] QCoro::Task<> startPressed();
    [[nodiscard]] QCoro::Task<> startRecording();
    [[nodiscard]] QCoro::Task<> stopAndRegister();
    [[nodiscard]] QCoro::Task<> restartRecording();
    [[nodiscard]] QCoro::Task<> resetToReady();
    // A step run from a toast or a button, while the enrolment exists.
    std::function<void()> later(QCoro::Task<> (VoiceprintEnrolment::*step)(), const QString &what);

private:
    void changed();
    void fail(const QString &message);

    Params m_params;
    VoiceprintCaptureState m_state = VoiceprintCaptureState::ready;
    bool m_consentAccepted = false;
    bool m_busy = false;
    VoiceprintTake m_take;
    VoiceprintErrorToast m_toast;
};

} // namespace nolk
