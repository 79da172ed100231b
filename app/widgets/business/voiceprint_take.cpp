/*
 * Asks for consent, records the microphone into a WAV file and has a repository prepare and then
 * commit it as a voiceprint. VoiceprintEnrolment runs the flow and reports each change through its
 * callbacks. It owns a VoiceprintTake, which holds the file and the recorder's single frame
 * handler, and a toast whose action leads back into the flow. The recorder is shared and outlives
 * both objects, so code that resumes after an await checks that its object is still there before
 * touching a member. A take has to be stopped before its file is finished or discarded.
 */
#include "app/widgets/business/voiceprint_take.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/voice_recording_wav_file.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kVoiceprintTakeTag = u"VoiceprintTake";

} // namespace

// Resolves to true only through the agree button. Disagreeing, closing, following the agreement
// link and dismissing the dialog without an answer all come back as false.
QCoro::Task<bool> showVoiceprintConsentDialog(QWidget *context, std::function<void()> openAgreement)
{
    NolkDialogBuilder build = [openAgreement](NolkDialogRoute &route) -> QWidget * {
        const S &s = S::current();
        // The button handlers may run once the route is gone, so they reach it through a guarded
        // pointer.
        const QPointer<NolkDialogRoute> guard(&route);
        // Builds a handler and pops nothing itself: answer(false) gives a callback that closes the
        // dialog with false when it is pressed.
        const auto answer = [guard](bool agreed) {
            return [guard, agreed] {
                if (guard)
                    guard->popWith(agreed);
            };
        };
        auto *footer = new QWidget;
        auto *row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 0, 0, 0);
        // Reading the agreement counts as not agreeing: the dialog closes with false first, then
        // the agreement opens. The user has to start again to be asked once more.
        auto *view = new NolkTextLink(s.onboardingVoiceViewConsent(), [guard, openAgreement] {
            if (guard)
                guard->popWith(false);
            if (openAgreement)
                openAgreement();
        });
        view->setObjectName(u"onboarding-voice-view-consent"_s);
        view->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(view);
        row->addStretch();
        auto *disagree = new NolkButton(s.onboardingVoiceDisagree());
        disagree->setObjectName(u"onboarding-voice-disagree"_s);
        disagree->setVariant(NolkButtonVariant::secondary);
        disagree->setOnPressed(answer(false));
        disagree->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(disagree);
        auto *agree = new NolkButton(s.onboardingVoiceAgreeAndStart());
        agree->setObjectName(u"onboarding-voice-agree"_s);
        agree->setOnPressed(answer(true));
        agree->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(agree);

        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(s.onboardingVoiceDialogTitle());
        panel.message = s.onboardingVoiceDialogDescription();
        panel.onClose = answer(false);
        panel.closeLabel = s.onboardingVoiceDialogClose();
        panel.footer = footer;
        panel.width = NolkDesktopDialogWidth::standard;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"onboarding-voice-consent-dialog"_s);
        content->setAccessibleName(s.onboardingVoiceDialogTitle());
        return content;
    };
    NolkDialogOptions options;
    options.barrierDismissible = true;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build), options);
    const std::optional<bool> result = co_await std::move(shown);
    co_return result.value_or(false);
}

// An empty optional equals neither enumerator, so an unknown reason falls through to the general
// start failure.
QString voiceprintStartFailureMessage(std::optional<AudioRecorderStartFailure> failure)
{
    const S &s = S::current();
    if (failure == AudioRecorderStartFailure::permissionDenied)
        return s.onboardingVoiceErrorPermission();
    if (failure == AudioRecorderStartFailure::noInputDevice)
        return s.onboardingVoiceErrorNoDevice();
    return s.onboardingVoiceErrorStartFailed();
}

VoiceprintTake::VoiceprintTake(AudioRecorderService &recorder, QObject *parent)
    : QObject(parent)
    , m_recorder(recorder)
{
    // Only full ticks count: a take stopped after 2.9 seconds has an elapsed time of 2.
    m_ticker.setInterval(std::chrono::seconds(1));
    connect(&m_ticker, &Timer::timeout, this, [this] { ++m_elapsedSeconds; });
}

VoiceprintTake::~VoiceprintTake()
{
    m_ticker.stop();
    releaseFrames();
    // Not awaited: the recorder is the process's and stops by itself.
    if (m_recorder.state() == AudioRecorderState::recording)
        spawn(kVoiceprintTakeTag, u"stopRecording"_s, m_recorder.stopRecording());
}

qint64 VoiceprintTake::recordedBytes() const
{
    return m_file ? m_file->pcmBytes() : 0;
}

// Empty when there is no file or when finishing it fails, so callers need to test only for an
// empty path. The file stays held by the take until discard() or the next begin().
QString VoiceprintTake::finishedWavPath()
{
    return m_file && m_file->finish() ? m_file->path() : QString();
}

// Prepares the file and the frame handler but does not start the microphone. When the file can't
// be created it returns false before the handler is set, so there is nothing to release.
bool VoiceprintTake::begin()
{
    m_elapsedSeconds = 0;
    m_file = VoiceRecordingWavFile::create();
    if (!m_file)
        return false;
    const QPointer<VoiceprintTake> self(this);
    // The recorder keeps this handler, so it must not rely on the take being alive. The file is
    // tested as well, because discard() can drop it while the take lives on.
    m_recorder.setOnAudioFrame([self](const QString &base64, int) {
        if (self && self->m_file)
            self->m_file->append(QByteArray::fromBase64(base64.toLatin1()));
    });
    m_ownsFrames = true;
    return true;
}

// The owner must be the object whose lifetime bounds this take, since its pointer tells after each
// await whether members may still be used.
QCoro::Task<VoiceprintStart> VoiceprintTake::start(QPointer<QObject> owner)
{
    // The recorder is the process's and outlives the take.
    AudioRecorderService &recorder = m_recorder;
    bool started = false;
    // Without a file the microphone is never asked to start, and the call ends as refused.
    if (begin()) {
        QCoro::Task<bool> starting = recorder.startStreamRecording();
        started = co_await std::move(starting);
    }
    if (!owner) {
        // Gone while the microphone started, this take with it: its frame slot is free, the capture stops here.
        if (started && recorder.state() == AudioRecorderState::recording) {
            QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
            co_await std::move(stopping);
        }
        co_return VoiceprintStart::ownerGone;
    }
    if (started) {
        m_ticker.start();
        co_return VoiceprintStart::started;
    }
    // A refused start still holds the frame handler set by begin(), and stop() gives it back.
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);
    if (!owner)
        co_return VoiceprintStart::ownerGone;
    discard();
    co_return VoiceprintStart::refused;
}

// Freezes the elapsed time and detaches the frame handler before waiting for the recorder, so the
// file gets no more audio from then on. Members are used only before the await, so the take may go
// away during it. The file is kept for finishedWavPath().
QCoro::Task<> VoiceprintTake::stop()
{
    m_ticker.stop();
    releaseFrames();
    if (m_recorder.state() == AudioRecorderState::recording) {
        // The recorder is the process's: it is awaited through its own reference.
        AudioRecorderService &recorder = m_recorder;
        QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
        co_await std::move(stopping);
    }
}

void VoiceprintTake::discard()
{
    m_file.reset();
    m_elapsedSeconds = 0;
}

// The flag keeps this take from clearing a handler it did not set, and makes a repeated call do
// nothing.
void VoiceprintTake::releaseFrames()
{
    if (!m_ownsFrames)
        return;
    m_recorder.setOnAudioFrame({});
    m_ownsFrames = false;
}

void VoiceprintErrorToast::show(QWidget *context, const QString &message, std::function<void()> action)
{
    dismissNow();
    NolkToastOptions options;
    options.tone = NolkTone::warning;
    options.duration = std::chrono::milliseconds(2000);
    options.actionLabel = S::current().onboardingVoiceRetry();
    options.onAction = std::move(action);
    // The toast may outlive this object, so its callback holds the state weakly.
    const std::weak_ptr<State> state = m_state;
    // Tells toasts apart: if the first has serial 1 and a second raises it to 2, a late dismissal
    // of the first finds 1 against 2 and leaves the second one's dismiss function in place.
    const quint64 serial = ++m_state->serial;
    options.onDismissed = [state, serial] {
        if (const std::shared_ptr<State> alive = state.lock(); alive && alive->serial == serial)
            alive->dismiss = nullptr;
    };
    m_state->dismiss = showNolkToast(context, message, std::move(options));
}

void VoiceprintErrorToast::dismissNow()
{
    // The stored function is emptied before it runs, so a call that re-enters here finds nothing
    // left to dismiss.
    if (std::function<void()> dismiss = std::exchange(m_state->dismiss, nullptr))
        dismiss();
}

VoiceprintEnrolment::VoiceprintEnrolment(AudioRecorderService &recorder, Params params, QObject *parent)
    : QObject(parent)
    , m_params(std::move(params))
    , m_take(recorder)
{
}

// The take frees the recorder's frame slot and stops a capture it started.
VoiceprintEnrolment::~VoiceprintEnrolment() = default;

// Turns a coroutine step into a plain callback for a toast action. The step is spawned because the
// callback can't await it, and nothing happens once the enrolment is gone.
std::function<void()> VoiceprintEnrolment::later(QCoro::Task<> (VoiceprintEnrolment::*step)(), const QString &what)
{
    const QPointer<VoiceprintEnrolment> self(this);
    return [self, step, what] {
        if (self)
            spawn(self->m_params.tag, what, (self.data()->*step)());
    };
}

void VoiceprintEnrolment::changed()
{
    if (m_params.onChanged)
        m_params.onChanged();
}

// Notifies even when the state stays the same. Callers set m_busy beforehand so that the listener
// sees both values settled in one call.
void VoiceprintEnrolment::setState(VoiceprintCaptureState state)
{
    m_state = state;
    changed();
}

// Ends a registration that has already stopped its capture. The toast action only returns to
// ready, where resetToReady() drops the recorded file; it does not record again.
void VoiceprintEnrolment::fail(const QString &message)
{
    m_busy = false;
    setState(VoiceprintCaptureState::error);
    if (m_params.onExitChanged)
        m_params.onExitChanged();
    m_toast.show(m_params.screen, message, later(&VoiceprintEnrolment::resetToReady, u"resetToReady"_s));
}

// Consent is asked for once per enrolment. A refusal leaves the flag unset, so the next press asks
// again.
QCoro::Task<> VoiceprintEnrolment::startPressed()
{
    const Guard guard(this);
    m_toast.dismissNow();
    if (!m_consentAccepted) {
        const QPointer<VoiceprintEnrolment> self(this);
        QCoro::Task<bool> asking = showVoiceprintConsentDialog(m_params.screen, [self] {
            if (self && self->m_params.openAgreement)
                self->m_params.openAgreement();
        });
        const bool agreed = co_await std::move(asking);
        if (!guard || !agreed)
            co_return;
        m_consentAccepted = true;
    }
    co_await startRecording();
}

QCoro::Task<> VoiceprintEnrolment::startRecording()
{
    const Guard guard(this);
    m_toast.dismissNow();
    // Busy covers the wait for the microphone, while the state stays as it was until the outcome
    // is known.
    m_busy = true;
    changed();
    QCoro::Task<VoiceprintStart> starting = m_take.start(this);
    const VoiceprintStart outcome = co_await std::move(starting);
    if (outcome == VoiceprintStart::ownerGone || !guard)
        co_return;
    m_busy = false;
    if (outcome == VoiceprintStart::started) {
        setState(VoiceprintCaptureState::recording);
        co_return;
    }
    // The take has already stopped and discarded itself on this path, so only the state and the
    // message remain to be set.
    setState(VoiceprintCaptureState::error);
    m_toast.show(m_params.screen, voiceprintStartFailureMessage(m_take.recorder().lastStartFailure()),
                 later(&VoiceprintEnrolment::resetToReady, u"resetToReady"_s));
}

// Moves from recording through processing to completed, or to error through fail(). A take that is
// too short goes back to ready instead and never reaches the repository.
QCoro::Task<> VoiceprintEnrolment::stopAndRegister()
{
    const Guard guard(this);
    const S &s = S::current();
    if (m_take.elapsedSeconds() < kMinimumSeconds) {
        co_await m_take.stop();
        if (!guard)
            co_return;
        m_take.discard();
        setState(VoiceprintCaptureState::ready);
        // Unlike the other failures, this action starts a new recording at once.
        m_toast.show(m_params.screen, s.onboardingVoiceErrorTooShort(),
                     later(&VoiceprintEnrolment::restartRecording, u"restartRecording"_s));
        co_return;
    }
    m_toast.dismissNow();
    m_busy = true;
    changed();
    if (m_params.onExitChanged)
        m_params.onExitChanged();
    co_await m_take.stop();
    if (!guard)
        co_return;
    m_busy = false;
    setState(VoiceprintCaptureState::processing);
    if (m_params.onExitChanged)
        m_params.onExitChanged();

    const QString userId = m_params.userId ? m_params.userId() : QString();
    if (userId.isEmpty()) {
        fail(s.onboardingVoiceErrorSessionExpired());
        co_return;
    }
    // Must follow the stop above, when no further frames can be appended to the file.
    const QString wav = m_take.finishedWavPath();
    if (wav.isEmpty()) {
        fail(s.onboardingVoiceErrorProcessing());
        co_return;
    }
    // The local shared pointer keeps the repository alive across both awaits, even if the
    // enrolment is destroyed meanwhile.
    const std::shared_ptr<SettingsExtrasRepository> repository = m_params.repository();
    QCoro::Task<VoicePrepareResult> preparing = repository->prepareVoiceprintFile(userId, wav);
    const VoicePrepareResult prepared = co_await std::move(preparing);
    // If the enrolment went away during preparation, nothing is committed.
    if (!guard)
        co_return;
    // Only an ok result goes on to the commit; the other two end here, each with its own message.
    switch (prepared) {
    case VoicePrepareResult::noisy: fail(s.onboardingVoiceErrorNoisy()); co_return;
    case VoicePrepareResult::failed: fail(s.onboardingVoiceErrorNoSpeech()); co_return;
    case VoicePrepareResult::ok: break;
    }
    const QString nickname = m_params.nickname ? m_params.nickname() : QString();
    QCoro::Task<bool> committing = repository->commitVoiceprint(nickname, userId);
    const bool committed = co_await std::move(committing);
    if (!guard)
        co_return;
    if (!committed) {
        fail(s.onboardingVoiceErrorProcessing());
        co_return;
    }
    setState(VoiceprintCaptureState::completed);
    if (m_params.onExitChanged)
        m_params.onExitChanged();
}

// Passes through ready, which the listener is told about, and then records without going through
// the consent dialog.
QCoro::Task<> VoiceprintEnrolment::restartRecording()
{
    const Guard guard(this);
    co_await resetToReady();
    if (!guard)
        co_return;
    // This take was agreed to already.
    m_consentAccepted = true;
    co_await startRecording();
}

// Also the retry action of the error toasts. The capture is stopped before the take is discarded,
// and the listener hears of ready only after both.
QCoro::Task<> VoiceprintEnrolment::resetToReady()
{
    const Guard guard(this);
    m_toast.dismissNow();
    co_await m_take.stop();
    if (!guard)
        co_return;
    m_take.discard();
    m_busy = false;
    setState(VoiceprintCaptureState::ready);
    if (m_params.onExitChanged)
        m_params.onExitChanged();
}

} // namespace nolk
