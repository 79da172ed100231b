/*
 * Joins three parts into one voiceprint recording screen: an enrolment object that carries out the
 * recording, a capture panel, and a group of two action buttons. Clicks and consent changes go
 * into the enrolment, which reports back through `onChanged`; `sync()` then sets the panel's phase
 * and consent and replaces the buttons. A change in whether the user may leave takes a separate
 * path, `onExitChanged`, which publishes the header again. The view never closes itself: leaving
 * and finishing are the caller's `onExit` and `onComplete`.
 */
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
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kVoiceprintRecordingTag = u"VoiceprintRecordingView";

// `error` shares the `ready` phase, so the panel looks the same after a failure as before a first
// attempt, and `sync()` offers the start button in both.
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

// `m_enrolment` reads `m_params` while it is being built, so `m_params` has to be declared before
// it. Its callbacks capture `this` and look up the parameters when called; `onChanged` reaches
// `sync()`, which needs the layout and the panel, and these are only initialised after the
// enrolment.
VoiceprintRecordingView::VoiceprintRecordingView(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_enrolment(m_params.recorder ? *m_params.recorder : AudioRecorderService::instance(),
                  {.screen = this,
                   .tag = kVoiceprintRecordingTag.toString(),
                   .repository = [this] { return m_params.repository; },
                   .userId = [this] { return m_params.userId; },
                   .nickname = [this] { return m_params.nickname; },
                   .openAgreement = [this] { openConsentDocument(); },
                   .onChanged = [this] { sync(); },
                   .onExitChanged = [this] { emitHeader(); }})
    , m_layout(new QVBoxLayout(this))
    , m_panel(new NolkVoiceprintCapturePanel)
{
    setObjectName(u"voiceprint-recording-view"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_layout->addWidget(m_panel, 1);
    // The choice goes to the enrolment as well as the panel, because each `sync()` sets the
    // panel's consent again from `consentAccepted()`.
    m_panel->setOnConsentChanged([this](bool accepted) {
        m_enrolment.setConsentAccepted(accepted);
        m_panel->setConsentAccepted(accepted);
    });
    m_panel->setOnOpenAgreement([this] { openConsentDocument(); });
    // Builds the first button group. The header is not published from here.
    sync();
}

// The enrolment's take frees the recorder's frame slot and stops a capture it started.
VoiceprintRecordingView::~VoiceprintRecordingView() = default;

// In the settings' content column, as the panels are.
void VoiceprintRecordingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The insets depend on the width, so they are worked out again on each resize. Fractions are
    // cut off and the bottom has a floor of 24: 10.6 gives 24, 40.5 gives 40.
    const QMarginsF insets = settingsMemoryContentInsets(this, width());
    m_layout->setContentsMargins(int(insets.left()), int(insets.top()), int(insets.right()),
                                 std::max(24, int(insets.bottom())));
}

bool VoiceprintRecordingView::canExit() const
{
    // Gates both ways out: the header's back action and the secondary button.
    return !busy() && captureState() != CaptureState::processing;
}

// The panel shows the phase in place; the buttons are built anew for it.
void VoiceprintRecordingView::sync()
{
    m_panel->setPhase(capturePhaseOf(captureState()));
    m_panel->setConsentAccepted(consentAccepted());

    const S &s = S::current();
    NolkDesktopActionGroup::Params actions;
    const std::function<void()> restart
        = m_enrolment.later(&VoiceprintEnrolment::restartRecording, u"restartRecording"_s);
    switch (captureState()) {
    case CaptureState::ready:
    case CaptureState::error:
        actions.primaryLabel = s.onboardingVoiceStart();
        actions.onPrimary = m_enrolment.later(&VoiceprintEnrolment::startPressed, u"startPressed"_s);
        actions.secondaryLabel = s.onboardingVoiceLater();
        actions.secondaryVariant = NolkButtonVariant::ghost;
        actions.onSecondary = m_params.onExit;
        break;
    case CaptureState::recording:
        actions.primaryLabel = s.onboardingVoiceStop();
        actions.onPrimary = m_enrolment.later(&VoiceprintEnrolment::stopAndRegister, u"stopAndRegister"_s);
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
    // Overrides the state's own choice but keeps its label: in `ready` while busy, the start
    // button shows as loading and has no handler.
    if (busy()) {
        actions.onPrimary = nullptr;
        actions.primaryLoading = true;
    }
    // This also drops `restart`, so a busy recording can be neither retried nor left.
    if (!canExit())
        actions.onSecondary = nullptr;

    // Read before the old group is retired, since the new group consists of new widgets and focus
    // can only be carried over by object name. On the first `sync()` there is no group, and the
    // name stays empty.
    const QString focused = m_actions ? focusedObjectNameIn(m_actions) : QString();
    // The old group may be in the middle of the click that changed the state.
    retireView(m_actions);
    m_actions = makeOnboardingActions(std::move(actions));
    m_layout->addWidget(m_actions);
    // A layout does not show a child added to an already visible parent at once, so it is shown
    // here before focus moves to it.
    m_actions->show();
    refocusObjectNamed(m_actions, focused);
}

void VoiceprintRecordingView::emitHeader()
{
    if (!m_params.onHeaderChanged)
        return;
    SettingsSubpageHeader header;
    header.title = S::current().onboardingVoiceRecordTitle();
    // Otherwise `onBack` stays unset and the header carries just its title.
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
