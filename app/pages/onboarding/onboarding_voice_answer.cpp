/*
 * Runs one spoken answer as a small state machine whose picture is the recording sheet. A capture
 * fills m_pcm through the recorder's frame callback, stopping it leads to an upload, and the
 * stored URL goes to the repository to be organised. State changes go through setState(), which
 * throws the sheet away and builds a new one from the members. The steps are coroutines: after an
 * await they check a guard before touching a member, since the answer may have been destroyed
 * meanwhile. The recorder is shared, so m_ownsFrames records whether its frame slot is held by
 * this answer.
 */
#include "app/pages/onboarding/onboarding_voice_answer.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/media/private_wav_upload.h"
#include "app/services/onboarding/profile_onboarding_repository.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kVoiceAnswerTag = u"OnboardingVoiceAnswer";

QString twoDigits(int value)
{
    // 7 becomes 07, while a value of 100 or more keeps its digits.
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

OnboardingVoiceAnswer::OnboardingVoiceAnswer(Variant variant, QWidget *host, AudioRecorderService &recorder,
                                             UploadsFactory uploads,
                                             std::shared_ptr<ProfileOnboardingRepository> repository)
    : QObject(host)
    , m_variant(variant)
    , m_host(host)
    , m_recorder(recorder)
    , m_uploadsFactory(std::move(uploads))
    , m_repository(std::move(repository))
{
    m_ticker.setInterval(std::chrono::seconds(1));
    // Counts ticks, not recorded bytes; the sheet is rebuilt each second to show the new time.
    connect(&m_ticker, &Timer::timeout, this, [this] {
        ++m_elapsedSeconds;
        refreshSheet();
    });
    if (host)
        host->installEventFilter(this);
}

OnboardingVoiceAnswer::~OnboardingVoiceAnswer()
{
    m_ticker.stop();
    // Copied first, because releaseFrames() clears the flag.
    const bool owned = m_ownsFrames;
    releaseFrames();
    // Not awaited: the recorder is the process's and stops by itself.
    if (owned && m_recorder.state() == AudioRecorderState::recording)
        spawn(kVoiceAnswerTag, u"stopRecording"_s, m_recorder.stopRecording());
}

QString OnboardingVoiceAnswer::elapsedText() const
{
    // 75 seconds give 01:15.
    return twoDigits(m_elapsedSeconds / 60) + u':' + twoDigits(m_elapsedSeconds % 60);
}

void OnboardingVoiceAnswer::open(std::optional<QString> question)
{
    m_pcm.clear();
    m_elapsedSeconds = 0;
    // The introduction has no question of its own, so the argument is ignored there.
    if (m_variant == Variant::followup) {
        m_question = std::move(question);
        m_result.reset();
    }
    m_visible = true;
    setState(NolkVoiceRecordingState::ready);
}

QCoro::Task<> OnboardingVoiceAnswer::start()
{
    const Guard guard(this);
    m_pcm.clear();
    m_elapsedSeconds = 0;
    const QPointer<OnboardingVoiceAnswer> self(this);
    // Installed before the recorder starts, so the first frames have somewhere to go. The recorder
    // can outlive this object, hence the weak pointer in the callback.
    m_recorder.setOnAudioFrame([self](const QString &base64, int) {
        if (self)
            self->m_pcm.append(QByteArray::fromBase64(base64.toLatin1()));
    });
    // Set before the await, so that a close or a destruction during the start still frees the
    // slot.
    m_ownsFrames = true;
    // The recorder is the process's and outlives this answer.
    AudioRecorderService &recorder = m_recorder;
    QCoro::Task<bool> starting = recorder.startStreamRecording();
    const bool started = co_await std::move(starting);
    // The answer went while the recorder was starting. Its destructor may have run before the
    // state became recording and so stopped nothing; the capture is ended here, through the local
    // reference, since members are gone.
    if (!guard) {
        if (started && recorder.state() == AudioRecorderState::recording) {
            recorder.setOnAudioFrame({});
            QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
            co_await std::move(stopping);
        }
        co_return;
    }
    if (started) {
        m_ticker.start();
        setState(NolkVoiceRecordingState::recording);
        co_return;
    }
    releaseFrames();
    const std::optional<AudioRecorderStartFailure> failure = recorder.lastStartFailure();
    setState(NolkVoiceRecordingState::captureError,
             failure == AudioRecorderStartFailure::noInputDevice ? NolkVoiceRecordingErrorReason::noSpeech
                                                                 : NolkVoiceRecordingErrorReason::interrupted);
}

QCoro::Task<> OnboardingVoiceAnswer::stopAndOrganize()
{
    const Guard guard(this);
    // Whole ticks are compared: stopping after 2.9 seconds has counted 2 and is refused, while 3
    // ticks pass.
    const bool longEnough = m_elapsedSeconds >= kMinimumSeconds;
    co_await stopRecorder();
    if (!guard)
        co_return;
    if (!longEnough) {
        setState(NolkVoiceRecordingState::captureError, NolkVoiceRecordingErrorReason::noSpeech);
        co_return;
    }
    setState(NolkVoiceRecordingState::processing);
    co_await uploadAndOrganize();
}

QCoro::Task<> OnboardingVoiceAnswer::stopRecorder()
{
    m_ticker.stop();
    const bool owned = m_ownsFrames;
    // The slot is emptied before the await, so frames that come in during the stop no longer
    // change m_pcm. A recording this answer did not start is left running.
    releaseFrames();
    AudioRecorderService &recorder = m_recorder;
    if (owned && recorder.state() == AudioRecorderState::recording) {
        QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
        co_await std::move(stopping);
    }
}

QCoro::Task<> OnboardingVoiceAnswer::retryCapture()
{
    const Guard guard(this);
    co_await stopRecorder();
    if (!guard)
        co_return;
    m_pcm.clear();
    m_elapsedSeconds = 0;
    if (m_variant == Variant::followup)
        m_result.reset();
    setState(NolkVoiceRecordingState::ready);
}

QCoro::Task<> OnboardingVoiceAnswer::retryProcessing()
{
    // After a failed upload or organising the PCM is still held and is sent again without a new
    // recording. With nothing held, the user goes back to the ready sheet.
    if (m_pcm.isEmpty()) {
        co_await retryCapture();
        co_return;
    }
    setState(NolkVoiceRecordingState::processing);
    co_await uploadAndOrganize();
}

QCoro::Task<> OnboardingVoiceAnswer::close()
{
    const Guard guard(this);
    co_await stopRecorder();
    if (!guard)
        co_return;
    // Cleared before setState(), whose refresh then removes the sheet and builds no other.
    m_visible = false;
    m_elapsedSeconds = 0;
    if (m_variant == Variant::followup) {
        m_question.reset();
        m_result.reset();
    }
    setState(NolkVoiceRecordingState::ready);
    m_pcm.clear();
}

QCoro::Task<> OnboardingVoiceAnswer::uploadAndOrganize()
{
    const Guard guard(this);
    const bool followup = m_variant == Variant::followup;
    // The introduction is organised under a fixed target, a follow-up under its question. A
    // follow-up opened without one has no target and ends in processingError below.
    const std::optional<QString> target = followup ? m_question : std::optional<QString>(u"default"_s);
    const QString uploadName = (followup ? u"profile_followup_"_s : u"profile_voice_"_s)
        + QString::number(Clock::current().nowMs()) + u".wav"_s;
    // The factory runs at the first upload, and the service it returns is kept for later ones.
    if (!m_uploads && m_uploadsFactory)
        m_uploads = m_uploadsFactory();
    // Held here: the answer may go while these run.
    const std::shared_ptr<UploadService> uploads = m_uploads;
    const std::shared_ptr<ProfileOnboardingRepository> repository = m_repository;
    QCoro::Task<std::optional<PresignResult>> uploading
        = uploadPcmAsPrivateWav(uploads, QList<QByteArray> {m_pcm}, uploadName, kStoragePrefix.toString());
    const std::optional<PresignResult> uploaded = co_await std::move(uploading);
    if (!guard)
        co_return;
    const QString url = uploaded ? uploaded->storageUrl() : QString();
    // A failed upload yields no result and hence an empty URL, so one check covers it along with a
    // missing target or repository.
    if (url.isEmpty() || !target || !repository) {
        setState(NolkVoiceRecordingState::processingError, NolkVoiceRecordingErrorReason::network);
        co_return;
    }
    QCoro::Task<ProfileOnboardingActionResult> organizing = repository->stopAndOrganize(url, *target);
    const ProfileOnboardingActionResult organized = co_await std::move(organizing);
    if (!guard)
        co_return;
    if (!organized.ok || !organized.organize) {
        setState(NolkVoiceRecordingState::processingError, NolkVoiceRecordingErrorReason::network);
        // The toast carries the repository's own failure text, or the general one as its fallback;
        // a follow-up shows its error in the sheet alone.
        if (!followup && m_host) {
            NolkToastOptions options;
            options.tone = NolkTone::warning;
            showNolkToast(m_host, organized.failureText(S::current().onboardingProfileExtractFailed()),
                          std::move(options));
        }
        co_return;
    }
    if (followup) {
        // A follow-up keeps its sheet open with the transcript until the user accepts, records
        // again or closes it.
        m_result = organized.organize;
        setState(NolkVoiceRecordingState::complete);
        co_return;
    }
    // The sheet is taken down before the callback, which may rebuild the owner's view. The
    // callback comes last, so no member is read after it.
    m_visible = false;
    setState(NolkVoiceRecordingState::ready);
    if (onOrganized)
        onOrganized(*organized.organize);
}

void OnboardingVoiceAnswer::setState(NolkVoiceRecordingState state, std::optional<NolkVoiceRecordingErrorReason> reason)
{
    m_state = state;
    m_reason = reason;
    refreshSheet();
}

void OnboardingVoiceAnswer::releaseFrames()
{
    // Without this check, an answer that never recorded would clear a callback that someone else
    // had installed.
    if (!m_ownsFrames)
        return;
    m_recorder.setOnAudioFrame({});
    m_ownsFrames = false;
}

std::function<void()> OnboardingVoiceAnswer::action(QCoro::Task<> (OnboardingVoiceAnswer::*step)(), const QString &what)
{
    const QPointer<OnboardingVoiceAnswer> self(this);
    // Turns a coroutine step into a plain callback for the sheet. The pointer is weak because a
    // button of an old sheet may outlive the answer.
    return [self, step, what] {
        if (self)
            spawn(kVoiceAnswerTag, what, (self.data()->*step)());
    };
}

void OnboardingVoiceAnswer::refreshSheet()
{
    // Each tick rebuilds the sheet: the keyboard stays where it was.
    QString focused;
    if (m_sheet) {
        // Read before hide(), which takes the focus away from the sheet's controls. Deletion is
        // deferred because one of those controls may be running the click that led here.
        focused = focusedObjectNameIn(m_sheet);
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (!m_visible || !m_host)
        return;
    const S &s = S::current();
    NolkVoiceRecordingSheet::Params params;
    params.state = m_state;
    params.onClose = action(&OnboardingVoiceAnswer::close, u"close"_s);
    params.onStart = action(&OnboardingVoiceAnswer::start, u"start"_s);
    params.onStop = action(&OnboardingVoiceAnswer::stopAndOrganize, u"stopAndOrganize"_s);
    params.onRerecord = action(&OnboardingVoiceAnswer::retryCapture, u"retryCapture"_s);
    params.onReorganize = action(&OnboardingVoiceAnswer::retryProcessing, u"retryProcessing"_s);
    if (m_variant == Variant::introduction) {
        params.prompt = s.onboardingProfileRecordingPrompt();
        // The introduction hands its fields over by itself after organising, so this button just
        // closes the sheet.
        params.onUse = params.onClose;
        params.useLabel = s.onboardingProfileUseRecording();
    } else {
        params.prompt = m_question;
        params.useLabel = s.onboardingExtractionAppend();
        if (m_result)
            params.transcript = m_result->transcript;
        const QPointer<OnboardingVoiceAnswer> self(this);
        params.onUse = [self] {
            if (!self)
                return;
            if (self->onConfirm)
                self->onConfirm();
            // Checked again, because onConfirm may have destroyed the answer.
            if (self)
                spawn(kVoiceAnswerTag, u"close"_s, self->close());
        };
    }
    params.elapsedText = elapsedText();
    params.errorReason = m_reason;
    params.showScrim = true;
    m_sheet = new NolkVoiceRecordingSheet(std::move(params), m_host);
    m_sheet->setGeometry(m_host->rect());
    m_sheet->raise();
    m_sheet->show();
    if (focused.isEmpty()) {
        // Newly shown, or the keyboard was elsewhere: it goes to the sheet's main action.
        if (const QList<NolkButton *> buttons = m_sheet->findChildren<NolkButton *>(); !buttons.isEmpty())
            buttons.last()->setFocus(Qt::OtherFocusReason);
    } else {
        refocusObjectNamed(m_sheet, focused);
    }
}

bool OnboardingVoiceAnswer::eventFilter(QObject *watched, QEvent *event)
{
    // The sheet lies over the host outside its layout, so it has to be resized by hand.
    if (watched == m_host && event->type() == QEvent::Resize && m_sheet)
        m_sheet->setGeometry(m_host->rect());
    return QObject::eventFilter(watched, event);
}

} // namespace nolk
