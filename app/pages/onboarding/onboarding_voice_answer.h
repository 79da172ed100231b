#pragma once

#include "app/services/onboarding/profile_onboarding_models.h"
#include "app/widgets/composite/nolk_share_sheet.h"
#include "app/widgets/composite/nolk_voice_recording_sheet.h"
#include "runtime/clock/timer.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class AudioRecorderService;
class ProfileOnboardingRepository;
class UploadService;

// One spoken answer of a profile step, from the recording sheet over the
// step to the organised fields: the PCM is kept in memory while recording,
// sent as a private temporary WAV under "pellax/vaxo/onboarding" and handed
// to the organiser. A recording shorter than 3 s is refused. Answers that
// arrive after the step went change nothing.
class OnboardingVoiceAnswer final : public QObject {
    Q_OBJECT
public:
    enum class Variant { introduction, followup };
    static constexpr int kMinimumSeconds = 3;
    static constexpr QStringView kStoragePrefix = u"pellax/vaxo/onboarding";

    using UploadsFactory = std::function<std::shared_ptr<UploadService>()>;

    // The sheet is laid over `host`, which owns this object.
    OnboardingVoiceAnswer(Variant variant, QWidget *host, AudioRecorderService &recorder, UploadsFactory uploads,
                          std::shared_ptr<ProfileOnboardingRepository> repository);
    // Frees the recorder's frame slot and stops a capture it started.
    ~OnboardingVoiceAnswer() override;

    // The introduction's success: the organised fields.
    std::function<void(const ProfileVoiceOrganizeResult &)> onOrganized;
    // The follow-up's confirm action, before the sheet closes.
    std::function<void()> onConfirm;

    bool visible() const { return m_visible; }
    NolkVoiceRecordingState state() const { return m_state; }
    std::optional<NolkVoiceRecordingErrorReason> errorReason() const { return m_reason; }
    int elapsedSeconds() const { return m_elapsedSeconds; }
    QString elapsedText() const;
    qint64 bufferedBytes() const { return m_pcm.size(); }
    const std::optional<QString> &question() const { return m_question; }
    const std::optional<ProfileVoiceOrganizeResult> &keptResult() const { return m_result; }
    NolkVoiceRecordingSheet *sheet() const { return m_sheet; }

    // Shows the sheet ready; a follow-up answers `question`.
    void open(std::optional<QString> question = std::nullopt);
    [[nodiscard]] QCoro::Task<> start();
    [[nodiscard]] QCoro::Task<> stopAndOrganize();
    [[nodiscard]] QCoro::Task<> retryCapture();
    [[nodiscard]] QCoro::Task<> retryProcessing();
    [[nodiscard]] QCoro::Task<> close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> stopRecorder();
    [[nodiscard]] QCoro::Task<> uploadAndOrganize();
    void setState(NolkVoiceRecordingState state, std::optional<NolkVoiceRecordingErrorReason> reason = std::nullopt);
    void releaseFrames();
    void refreshSheet();
    std::function<void()> action(QCoro::Task<> (OnboardingVoiceAnswer::*step)(), const QString &what);

    Variant m_variant;
    QPointer<QWidget> m_host;
    AudioRecorderService &m_recorder;
    UploadsFactory m_uploadsFactory;
    std::shared_ptr<UploadService> m_uploads;
    std::shared_ptr<ProfileOnboardingRepository> m_repository;
    bool m_visible = false;
    NolkVoiceRecordingState m_state = NolkVoiceRecordingState::ready;
    std::optional<NolkVoiceRecordingErrorReason> m_reason;
    int m_elapsedSeconds = 0;
    QByteArray m_pcm;
    Timer m_ticker;
    bool m_ownsFrames = false;
    std::optional<QString> m_question;
    std::optional<ProfileVoiceOrganizeResult> m_result;
    QPointer<NolkVoiceRecordingSheet> m_sheet;
};

} // namespace nolk
