#include "app/pages/settings/sound/voiceprint_recording_view.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/core/protocol_agreement.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/business/nolk_voiceprint_capture_panel.h"
#include "app/widgets/business/voiceprint_take.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kVoiceprintRecordingTag = u"VoiceprintRecordingView";

NolkVoiceprintCapturePhase capturePhaseOf(VoiceprintRecordingView::CaptureState state)
{
    switch (state) {
    case VoiceprintRecordingView::CaptureState::recording: return NolkVoiceprintCapturePhase::recording;
    case VoiceprintRecordingView::CaptureState::processing: return NolkVoiceprintCapturePhase::processing;
    case VoiceprintRecordingView::CaptureState::completed: return NolkVoiceprintCapturePhase::completed;
    case VoiceprintRecordingView::CaptureState::ready:
    case VoiceprintRecordingView::CaptureState::error: break;
    }
    return NolkVoiceprintCapturePhase::ready;
}

} // namespace

VoiceprintRecordingView::VoiceprintRecordingView(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_take(m_params.recorder ? *m_params.recorder : AudioRecorderService::instance())
    , m_layout(new QVBoxLayout(this))
    , m_panel(new NolkVoiceprintCapturePanel)
{
    setObjectName(u"voiceprint-recording-view"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_layout->addWidget(m_panel, 1);
    m_panel->setOnConsentChanged([this](bool accepted) {
        m_consentAccepted = accepted;
        m_panel->setConsentAccepted(accepted);
    });
    m_panel->setOnOpenAgreement([this] { openConsentDocument(); });
    sync();
}

// The take frees the recorder's frame slot and stops a capture it started.
VoiceprintRecordingView::~VoiceprintRecordingView() = default;

// In the settings' content column, as the panels are.
void VoiceprintRecordingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QMarginsF insets = settingsMemoryContentInsets(this, width());
    m_layout->setContentsMargins(int(insets.left()), int(insets.top()), int(insets.right()),
                                 std::max(24, int(insets.bottom())));
}

bool VoiceprintRecordingView::canExit() const
{
    return !m_busy && m_state != CaptureState::processing;
}

void VoiceprintRecordingView::run(const QString &what, QCoro::Task<> task)
{
    spawn(kVoiceprintRecordingTag, what, std::move(task));
}

// A step of the view started from a toast or a button, while the view exists.
std::function<void()> VoiceprintRecordingView::later(QCoro::Task<> (VoiceprintRecordingView::*step)(),
                                                     const QString &what)
{
    const QPointer<VoiceprintRecordingView> self(this);
    return [self, step, what] {
        if (self)
            self->run(what, (self.data()->*step)());
    };
}

void VoiceprintRecordingView::setCaptureState(CaptureState state)
{
    m_state = state;
    sync();
}

// The panel shows the phase in place; the buttons are built anew for it.
void VoiceprintRecordingView::sync()
{
    m_panel->setPhase(capturePhaseOf(m_state));
    m_panel->setConsentAccepted(m_consentAccepted);

    const S &s = S::current();
    NolkDesktopActionGroup::Params actions;
    const std::function<void()> restart = later(&VoiceprintRecordingView::restartRecording, u"restartRecording"_s);
    switch (m_state) {
    case CaptureState::ready:
    case CaptureState::error:
        actions.primaryLabel = s.onboardingVoiceStart();
        actions.onPrimary = later(&VoiceprintRecordingView::startPressed, u"startPressed"_s);
        actions.secondaryLabel = s.onboardingVoiceLater();
        actions.secondaryVariant = NolkButtonVariant::ghost;
        actions.onSecondary = m_params.onExit;
        break;
    case CaptureState::recording:
        actions.primaryLabel = s.onboardingVoiceStop();
        actions.onPrimary = later(&VoiceprintRecordingView::stopAndRegister, u"stopAndRegister"_s);
        actions.secondaryLabel = s.onboardingVoiceRetry();
        actions.onSecondary = restart;
        break;
    case CaptureState::processing:
        actions.primaryLabel = s.onboardingVoiceCreating();
        actions.primaryLoading = true;
        actions.secondaryLabel = s.onboardingVoicePleaseWait();
        actions.secondaryVariant = NolkButtonVariant::ghost;
        break;
    case CaptureState::completed:
        actions.primaryLabel = s.onboardingVoiceContinue();
        actions.onPrimary = m_params.onComplete;
        actions.secondaryLabel = s.onboardingVoiceRetry();
        actions.onSecondary = restart;
        break;
    }
    if (m_busy) {
        actions.onPrimary = nullptr;
        actions.primaryLoading = true;
    }
    if (!canExit())
        actions.onSecondary = nullptr;

    const QString focused = m_actions ? focusedObjectNameIn(m_actions) : QString();
    // The old group may be in the middle of the click that changed the state.
    retireView(m_actions);
    m_actions = makeOnboardingActions(std::move(actions));
    m_layout->addWidget(m_actions);
    m_actions->show();
    refocusObjectNamed(m_actions, focused);
}

QCoro::Task<> VoiceprintRecordingView::startPressed()
{
    const Guard guard(this);
    m_toast.dismissNow();
    if (!m_consentAccepted) {
        const QPointer<VoiceprintRecordingView> self(this);
        QCoro::Task<bool> asking = showVoiceprintConsentDialog(this, [self] {
            if (self)
                self->openConsentDocument();
        });
        const bool agreed = co_await std::move(asking);
        if (!guard || !agreed)
            co_return;
        m_consentAccepted = true;
    }
    co_await startRecording();
}

QCoro::Task<> VoiceprintRecordingView::startRecording()
{
    const Guard guard(this);
    m_toast.dismissNow();
    m_busy = true;
    sync();
    QCoro::Task<VoiceprintStart> starting = m_take.start(this);
    const VoiceprintStart outcome = co_await std::move(starting);
    if (outcome == VoiceprintStart::ownerGone || !guard)
        co_return;
    m_busy = false;
    if (outcome == VoiceprintStart::started) {
        setCaptureState(CaptureState::recording);
        co_return;
    }
    setCaptureState(CaptureState::error);
    m_toast.show(this, voiceprintStartFailureMessage(m_take.recorder().lastStartFailure()),
                 later(&VoiceprintRecordingView::resetToReady, u"resetToReady"_s));
}

QCoro::Task<> VoiceprintRecordingView::stopAndRegister()
{
    const Guard guard(this);
    const S &s = S::current();
    if (m_take.elapsedSeconds() < kMinimumSeconds) {
        co_await m_take.stop();
        if (!guard)
            co_return;
        m_take.discard();
        setCaptureState(CaptureState::ready);
        m_toast.show(this, s.onboardingVoiceErrorTooShort(),
                     later(&VoiceprintRecordingView::restartRecording, u"restartRecording"_s));
        co_return;
    }
    m_toast.dismissNow();
    m_busy = true;
    sync();
    emitHeader();
    co_await m_take.stop();
    if (!guard)
        co_return;
    m_busy = false;
    setCaptureState(CaptureState::processing);
    emitHeader();

    const QString wav = m_take.finishedWavPath();
    if (wav.isEmpty()) {
        setError(s.onboardingVoiceErrorProcessing());
        co_return;
    }
    const std::shared_ptr<SettingsExtrasRepository> repository = m_params.repository;
    QCoro::Task<VoicePrepareResult> preparing = repository->prepareVoiceprintFile(m_params.userId, wav);
    const VoicePrepareResult prepared = co_await std::move(preparing);
    if (!guard)
        co_return;
    switch (prepared) {
    case VoicePrepareResult::noisy: setError(s.onboardingVoiceErrorNoisy()); co_return;
    case VoicePrepareResult::failed: setError(s.onboardingVoiceErrorNoSpeech()); co_return;
    case VoicePrepareResult::ok: break;
    }
    QCoro::Task<bool> committing = repository->commitVoiceprint(m_params.nickname, m_params.userId);
    const bool committed = co_await std::move(committing);
    if (!guard)
        co_return;
    if (!committed) {
        setError(s.onboardingVoiceErrorProcessing());
        co_return;
    }
    setCaptureState(CaptureState::completed);
    emitHeader();
}

QCoro::Task<> VoiceprintRecordingView::restartRecording()
{
    const Guard guard(this);
    co_await resetToReady();
    if (!guard)
        co_return;
    // This take was agreed to already.
    m_consentAccepted = true;
    co_await startRecording();
}

QCoro::Task<> VoiceprintRecordingView::resetToReady()
{
    const Guard guard(this);
    m_toast.dismissNow();
    co_await m_take.stop();
    if (!guard)
        co_return;
    m_take.discard();
    m_busy = false;
    setCaptureState(CaptureState::ready);
    emitHeader();
}

void VoiceprintRecordingView::setError(const QString &message)
{
    m_busy = false;
    setCaptureState(CaptureState::error);
    emitHeader();
    m_toast.show(this, message, later(&VoiceprintRecordingView::resetToReady, u"resetToReady"_s));
}

void VoiceprintRecordingView::emitHeader()
{
    if (!m_params.onHeaderChanged)
        return;
    SettingsSubpageHeader header;
    header.title = S::current().onboardingVoiceRecordTitle();
    if (canExit())
        header.onBack = m_params.onExit;
    m_params.onHeaderChanged(std::move(header));
}

void VoiceprintRecordingView::openConsentDocument()
{
    spawn(kVoiceprintRecordingTag, u"openProtocolAgreement"_s,
          openProtocolAgreement(this, ProtocolAgreementSlug::record));
}

} // namespace nolk
