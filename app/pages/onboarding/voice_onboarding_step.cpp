/*
 * Puts the voiceprint enrolment on screen as one step of the onboarding. The enrolment object
 * holds the capture state, the consent and the busy flag; the widget reads them and builds a fresh
 * layout, so state goes one way, from the enrolment through rebuild() to the view. Button presses
 * travel back through callbacks made with the enrolment's later(), and its onChanged starts the
 * next rebuild. On opening, the step also asks the server whether the user has a voiceprint and,
 * if so, sets the enrolment to completed.
 */
#include "app/pages/onboarding/voice_onboarding_step.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/core/protocol_agreement.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/voiceprint_take.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kVoiceOnboardingTag = u"VoiceOnboardingStep";

NolkCheckbox *consentCheckbox(bool accepted, std::function<void(bool)> onChanged)
{
    auto *checkbox = new NolkCheckbox(accepted, QString(), std::move(onChanged));
    // The name must stay the same between builds: ticking the box calls setConsent(true), which
    // rebuilds the view, and the new checkbox gets the keyboard focus back by this name.
    checkbox->setObjectName(u"onboarding-voice-consent"_s);
    checkbox->setSize(NolkCheckboxSize::compact);
    checkbox->setShape(NolkCheckboxShape::square);
    checkbox->setSemanticLabel(S::current().onboardingVoiceConsentCheckbox());
    checkbox->setFocusPolicy(Qt::StrongFocus);
    return checkbox;
}

} // namespace

// The callbacks given to the enrolment read the repository, the user and the label when they are
// called, so a later sign-in or language change is picked up; a missing user id becomes an empty
// string. In the body m_host must exist before rebuild(), which adds the layout to it, and the
// first build comes before the server check so that the step has content while the answer is
// pending.
VoiceOnboardingStep::VoiceOnboardingStep(ProviderContainer &container, OnboardingStepParams params,
                                         AudioRecorderService &recorder, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_params(std::move(params))
    , m_enrolment(recorder,
                  {.screen = this,
                   .tag = kVoiceOnboardingTag.toString(),
                   .repository = [this] { return m_container.read(settingsExtrasRepositoryProvider); },
                   .userId = [this] { return m_container.read(authStateProvider).userId.value_or(QString()); },
                   .nickname = [] { return S::current().onboardingVoiceSelfLabel(); },
                   .openAgreement = [this] { openAgreement(); },
                   .onChanged = [this] { rebuild(); },
                   .onExitChanged = {}})
{
    setObjectName(u"voice-onboarding-step"_s);
    m_host = new QVBoxLayout(this);
    m_host->setContentsMargins(0, 0, 0, 0);
    rebuild();
    run(u"maybeSkipIfRegistered"_s, maybeSkipIfRegistered());
}

// The enrolment's take frees the recorder's frame slot and stops a capture it started.
VoiceOnboardingStep::~VoiceOnboardingStep() = default;

void VoiceOnboardingStep::run(const QString &what, QCoro::Task<> task)
{
    spawn(kVoiceOnboardingTag, what, std::move(task));
}

void VoiceOnboardingStep::setConsent(bool accepted)
{
    m_enrolment.setConsentAccepted(accepted);
    rebuild();
}

// The panel is a snapshot of the enrolment's current state and has no parent yet; rebuild() hands
// it to the layout and makes a new one on the next change.
QWidget *VoiceOnboardingStep::buildPanel()
{
    const S &s = S::current();
    auto *panel = new QWidget;
    panel->setObjectName(u"onboarding-voice-panel"_s);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new NolkText(s.onboardingVoiceSectionTitle(), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                   NolkTextWeight::semibold));

    // In ready and error none of the three flags is set, so both states fall through to the last
    // branch of the choices below and look the same here.
    const bool completed = m_enrolment.state() == UiState::completed;
    const bool recording = m_enrolment.state() == UiState::recording;
    const bool processing = m_enrolment.state() == UiState::processing;
    auto *inner = new QWidget;
    auto *stack = new QVBoxLayout(inner);
    stack->setSpacing(16);
    stack->addStretch();
    if (completed) {
        auto *check = new NolkIcon(u"assets/icons/nolk/check.svg"_s);
        check->setIconSize(32);
        check->setColorRole(&NolkColors::statusSuccess);
        stack->addWidget(check, 0, Qt::AlignHCenter);
    } else {
        auto *waveform = new NolkVoiceprintWaveform(recording        ? NolkVoiceprintWaveformState::recording
                                                        : processing ? NolkVoiceprintWaveformState::ambient
                                                                     : NolkVoiceprintWaveformState::idle);
        waveform->setObjectName(u"onboarding-voice-waveform"_s);
        stack->addWidget(waveform, 0, Qt::AlignHCenter);
    }
    // The passage stays up in ready, error and recording, because the user reads it aloud while
    // the capture runs; processing and completed replace it.
    auto *message = new NolkText(completed        ? s.onboardingVoiceCompleteMessage()
                                     : processing ? s.onboardingVoiceProcessingMessage()
                                                  : s.onboardingVoicePassage(),
                                 NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    message->setObjectName(u"onboarding-voice-message"_s);
    message->setTextAlign(Qt::AlignHCenter);
    message->setMaximumWidth(600);
    stack->addWidget(message, 0, Qt::AlignHCenter);
    auto *prompt = new NolkMonoLabel(recording        ? s.onboardingVoiceReadPrompt()
                                         : processing ? s.onboardingVoiceProcessingPrompt()
                                         : completed  ? s.onboardingVoiceReadyMono()
                                                      : s.onboardingVoiceReadyPrompt(),
                                     recording ? NolkTextTone::accent : NolkTextTone::tertiary);
    prompt->setObjectName(u"onboarding-voice-prompt"_s);
    stack->addWidget(prompt, 0, Qt::AlignHCenter);
    stack->addStretch();

    auto *card = new NolkSurface(NolkSurfaceVariant::subtle, inner);
    card->setObjectName(u"onboarding-voice-card"_s);
    card->setFillRole(completed       ? &NolkColors::statusSuccessSoft
                          : recording ? &NolkColors::backgroundSubtle
                                      : &NolkColors::actionAccentSoft);
    // While recording, the card sits in a wrapper with an inset on four sides, so it is drawn
    // smaller than in the other states. The stretch of 1 moves to the wrapper, which keeps the
    // panel's height filled in both cases.
    if (recording) {
        const int inset = int(nolkSpace(this).insetCard());
        auto *wrap = new QWidget;
        auto *wrapLayout = new QVBoxLayout(wrap);
        wrapLayout->setContentsMargins(inset, inset, inset, inset);
        wrapLayout->addWidget(card);
        column->addWidget(wrap, 1);
    } else {
        column->addWidget(card, 1);
    }

    // The consent line, only before a recording.
    if (m_enrolment.state() == UiState::ready || m_enrolment.state() == UiState::error) {
        auto *consent = new QHBoxLayout;
        consent->setSpacing(6);
        consent->addWidget(
            consentCheckbox(m_enrolment.consentAccepted(), [this](bool accepted) { setConsent(accepted); }));
        consent->addWidget(new NolkText(s.onboardingVoiceConsentPrefix(), NolkTextVariant::caption,
                                        NolkTextTone::secondary, NolkTextWeight::regular));
        auto *link = new NolkTextLink(s.onboardingVoiceConsentLink(), [this] { openAgreement(); });
        link->setObjectName(u"onboarding-voice-agreement"_s);
        link->setFocusPolicy(Qt::StrongFocus);
        consent->addWidget(link);
        consent->addStretch();
        column->addLayout(consent);
    }
    return panel;
}

// Replaces the whole layout instead of updating it. It runs in the constructor, after a consent
// change and on the enrolment's onChanged, so it must cope with m_layout still being null and with
// each state in the switch. The focused control's name is read first, before the old layout is
// retired.
void VoiceOnboardingStep::rebuild()
{
    const S &s = S::current();
    const QString focused = focusedObjectNameIn(this);
    const bool completed = m_enrolment.state() == UiState::completed;

    // Before and while a voiceprint is made the way on is "Not now"; around
    // a recording it is "Record again".
    NolkDesktopActionGroup::Params actions;
    // Example: in processing this is false, so the second button is the one that skips the step;
    // in completed it is true and the same button starts the recording over.
    const bool recorded = m_enrolment.state() == UiState::recording || completed;
    actions.secondaryLabel = recorded ? s.onboardingVoiceRetry() : s.onboardingVoiceLater();
    actions.secondaryVariant = recorded ? NolkButtonVariant::secondary : NolkButtonVariant::ghost;
    if (recorded)
        actions.onSecondary = m_enrolment.later(&VoiceprintEnrolment::restartRecording, u"restartRecording"_s);
    else
        actions.onSecondary = m_params.onSkip;
    switch (m_enrolment.state()) {
    case UiState::ready:
    case UiState::error:
        actions.primaryLabel = s.onboardingVoiceStart();
        actions.onPrimary = m_enrolment.later(&VoiceprintEnrolment::startPressed, u"startPressed"_s);
        break;
    case UiState::recording:
        actions.primaryLabel = s.onboardingVoiceStop();
        actions.onPrimary = m_enrolment.later(&VoiceprintEnrolment::stopAndRegister, u"stopAndRegister"_s);
        break;
    case UiState::processing:
        actions.primaryLabel = s.onboardingVoiceCreating();
        actions.primaryLoading = true;
        break;
    case UiState::completed:
        actions.primaryLabel = s.onboardingVoiceContinue();
        actions.onPrimary = m_params.onNext;
        break;
    }
    // Has to follow the switch, since it takes away the actions chosen there. While the enrolment
    // is busy neither button has an action, whatever the state, and the layout's own skip is left
    // out below for the same reason.
    if (m_enrolment.busy()) {
        actions.onPrimary = nullptr;
        actions.onSecondary = nullptr;
        actions.primaryLoading = true;
    }

    auto *aside = new QWidget;
    auto *asideRow = new QHBoxLayout(aside);
    asideRow->setContentsMargins(0, 0, 0, 0);
    asideRow->setSpacing(6);
    if (completed) {
        auto *check = new NolkIcon(u"assets/icons/nolk/check.svg"_s);
        check->setIconSize(16);
        check->setColorRole(&NolkColors::statusSuccess);
        asideRow->addWidget(check, 0, Qt::AlignTop);
        asideRow->addWidget(new NolkText(s.onboardingVoiceReadyStatus(), NolkTextVariant::caption,
                                         NolkTextTone::primary, NolkTextWeight::medium),
                            1);
    } else {
        asideRow->addWidget(new NolkText(s.onboardingVoiceGuidance(), NolkTextVariant::caption, NolkTextTone::secondary,
                                         NolkTextWeight::regular),
                            1);
    }

    DesktopOnboardingLayout::Params layout;
    layout.currentStep = m_params.currentStep;
    layout.totalSteps = m_params.totalSteps;
    layout.stepLabels = m_params.stepLabels;
    layout.embedded = m_params.embedded;
    layout.title = completed ? s.onboardingVoiceCompleteTitle() : s.onboardingVoiceReadyTitle();
    layout.description = completed ? s.onboardingVoiceCompleteDescription() : s.onboardingVoiceReadyDescription();
    layout.aside = aside;
    layout.content = buildPanel();
    layout.actions = makeOnboardingActions(std::move(actions));
    if (!m_enrolment.busy())
        layout.onSkip = m_params.onSkip;

    // The old build may be in the middle of the click that changed the state.
    retireView(m_layout);
    m_layout = new DesktopOnboardingLayout(std::move(layout), this);
    m_host->addWidget(m_layout);
    // The new layout may join a widget that is already visible, where Qt does not show a new child
    // at once; it is shown here so that one of its controls can take the focus next.
    m_layout->show();
    refocusObjectNamed(m_layout, focused);
}

// Asks the server whether this user already has a voiceprint. A registered user is not moved on to
// the next step: the state becomes completed, for which the step offers to continue or to record
// again. Without a user id there is nothing to ask, and a missing profile leaves the state as it
// was.
QCoro::Task<> VoiceOnboardingStep::maybeSkipIfRegistered()
{
    // Made before the wait: the step may be destroyed while the request is out, so the guard is
    // tested before m_enrolment is touched.
    const Guard guard(this);
    const QString userId = m_container.read(authStateProvider).userId.value_or(QString());
    if (userId.isEmpty())
        co_return;
    // The shared pointer lives in the coroutine's frame and keeps the repository alive until the
    // answer is in.
    const std::shared_ptr<SettingsExtrasRepository> service = m_container.read(settingsExtrasRepositoryProvider);
    QCoro::Task<std::optional<QJsonObject>> fetching = service->fetchVoiceProfile(userId);
    const std::optional<QJsonObject> profile = co_await std::move(fetching);
    if (!guard || !profile)
        co_return;
    // Compares with a JSON true, so a missing key, null, 1 or the text "true" does not count as
    // registered.
    if (profile->value(u"voiceprintRegistered"_s) == QJsonValue(true))
        m_enrolment.setState(UiState::completed);
}

void VoiceOnboardingStep::openAgreement()
{
    spawn(kVoiceOnboardingTag, u"openProtocolAgreement"_s, openProtocolAgreement(this, ProtocolAgreementSlug::record));
}

} // namespace nolk
