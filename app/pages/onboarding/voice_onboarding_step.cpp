#include "app/pages/onboarding/voice_onboarding_step.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/pcm_wav_helpers.h"
#include "app/services/core/protocol_agreement.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_desktop_dialog.h"
#include "app/widgets/base/nolk_dialogs.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_toast.h"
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
constexpr int kSampleRate = 16000;

NolkCheckbox *consentCheckbox(bool accepted, std::function<void(bool)> onChanged)
{
    auto *checkbox = new NolkCheckbox(accepted, QString(), std::move(onChanged));
    checkbox->setObjectName(u"onboarding-voice-consent"_s);
    checkbox->setSize(NolkCheckboxSize::compact);
    checkbox->setShape(NolkCheckboxShape::square);
    checkbox->setSemanticLabel(S::current().onboardingVoiceConsentCheckbox());
    checkbox->setFocusPolicy(Qt::StrongFocus);
    return checkbox;
}

} // namespace

VoiceOnboardingStep::VoiceOnboardingStep(ProviderContainer &container, OnboardingStepParams params,
                                         AudioRecorderService &recorder, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_params(std::move(params))
    , m_recorder(recorder)
{
    setObjectName(u"voice-onboarding-step"_s);
    m_host = new QVBoxLayout(this);
    m_host->setContentsMargins(0, 0, 0, 0);
    m_ticker.setInterval(std::chrono::seconds(1));
    connect(&m_ticker, &Timer::timeout, this, [this] { ++m_elapsedSeconds; });
    rebuild();
    run(u"maybeSkipIfRegistered"_s, maybeSkipIfRegistered());
}

VoiceOnboardingStep::~VoiceOnboardingStep()
{
    dismissErrorToastNow();
    // Not awaited: the recorder outlives the step and stops by itself.
    m_ticker.stop();
    if (m_ownsFrameCallback)
        m_recorder.setOnAudioFrame({});
    if (m_recorder.state() == AudioRecorderState::recording)
        spawn(kVoiceOnboardingTag, u"stopRecording"_s, m_recorder.stopRecording());
}

void VoiceOnboardingStep::run(const QString &what, QCoro::Task<> task)
{
    spawn(kVoiceOnboardingTag, what, std::move(task));
}

void VoiceOnboardingStep::setUiState(UiState state)
{
    m_uiState = state;
    rebuild();
}

void VoiceOnboardingStep::setConsent(bool accepted)
{
    m_consentAccepted = accepted;
    rebuild();
}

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

    const bool completed = m_uiState == UiState::completed;
    const bool recording = m_uiState == UiState::recording;
    const bool processing = m_uiState == UiState::processing;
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
    if (m_uiState == UiState::ready || m_uiState == UiState::error) {
        auto *consent = new QHBoxLayout;
        consent->setSpacing(6);
        consent->addWidget(consentCheckbox(m_consentAccepted, [this](bool accepted) { setConsent(accepted); }));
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

void VoiceOnboardingStep::rebuild()
{
    const S &s = S::current();
    const QString focused = focusedObjectNameIn(this);
    const bool completed = m_uiState == UiState::completed;

    // Before and while a voiceprint is made the way on is "Not now"; around
    // a recording it is "Record again".
    NolkDesktopActionGroup::Params actions;
    const bool recorded = m_uiState == UiState::recording || completed;
    actions.secondaryLabel = recorded ? s.onboardingVoiceRetry() : s.onboardingVoiceLater();
    actions.secondaryVariant = recorded ? NolkButtonVariant::secondary : NolkButtonVariant::ghost;
    if (recorded)
        actions.onSecondary = [this] { run(u"restartRecording"_s, restartRecording()); };
    else
        actions.onSecondary = m_params.onSkip;
    switch (m_uiState) {
    case UiState::ready:
    case UiState::error:
        actions.primaryLabel = s.onboardingVoiceStart();
        actions.onPrimary = [this] { onStartPressed(); };
        break;
    case UiState::recording:
        actions.primaryLabel = s.onboardingVoiceStop();
        actions.onPrimary = [this] { run(u"stopAndRegister"_s, stopAndRegister()); };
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
    if (m_busy) {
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
    if (!m_busy)
        layout.onSkip = m_params.onSkip;

    // The old build may be in the middle of the click that changed the state.
    retireView(m_layout);
    m_layout = new DesktopOnboardingLayout(std::move(layout), this);
    m_host->addWidget(m_layout);
    m_layout->show();
    refocusObjectNamed(m_layout, focused);
}

void VoiceOnboardingStep::onStartPressed()
{
    run(u"startPressed"_s, startPressed());
}

QCoro::Task<> VoiceOnboardingStep::startPressed()
{
    const Guard guard(this);
    dismissErrorToastNow();
    if (!m_consentAccepted) {
        QCoro::Task<bool> asking = showConsentDialog();
        const bool agreed = co_await std::move(asking);
        if (!guard || !agreed)
            co_return;
        m_consentAccepted = true;
    }
    co_await startRecording();
}

QCoro::Task<bool> VoiceOnboardingStep::showConsentDialog()
{
    const QPointer<VoiceOnboardingStep> self(this);
    NolkDialogBuilder build = [self](NolkDialogRoute &route) -> QWidget * {
        const S &s = S::current();
        const QPointer<NolkDialogRoute> guard(&route);
        const auto answer = [guard](bool agreed) {
            return [guard, agreed] {
                if (guard)
                    guard->popWith(agreed);
            };
        };
        auto *footer = new QWidget;
        auto *row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 0, 0, 0);
        auto *view = new NolkTextLink(s.onboardingVoiceViewConsent(), [guard, self] {
            if (guard)
                guard->popWith(false);
            if (self)
                self->openAgreement();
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
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(this, std::move(build), options);
    const std::optional<bool> result = co_await std::move(shown);
    co_return result.value_or(false);
}

QCoro::Task<> VoiceOnboardingStep::startRecording()
{
    const Guard guard(this);
    dismissErrorToastNow();
    m_busy = true;
    m_pcm.clear();
    m_elapsedSeconds = 0;
    rebuild();
    const QPointer<VoiceOnboardingStep> self(this);
    m_recorder.setOnAudioFrame([self](const QString &base64, int) {
        if (self)
            self->m_pcm.append(QByteArray::fromBase64(base64.toLatin1()));
    });
    m_ownsFrameCallback = true;
    // The recorder is the process's and outlives the step.
    AudioRecorderService &recorder = m_recorder;
    QCoro::Task<bool> starting = recorder.startStreamRecording();
    const bool started = co_await std::move(starting);
    if (!guard) {
        // Left while the microphone started: its destructor dropped the frames, this stops the capture.
        if (started && recorder.state() == AudioRecorderState::recording) {
            QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
            co_await std::move(stopping);
        }
        co_return;
    }
    m_busy = false;
    if (started) {
        m_ticker.start();
        setUiState(UiState::recording);
        co_return;
    }
    m_recorder.setOnAudioFrame({});
    m_ownsFrameCallback = false;
    setUiState(UiState::error);
    const S &s = S::current();
    const std::optional<AudioRecorderStartFailure> failure = m_recorder.lastStartFailure();
    const QString message = failure == AudioRecorderStartFailure::permissionDenied ? s.onboardingVoiceErrorPermission()
        : failure == AudioRecorderStartFailure::noInputDevice                      ? s.onboardingVoiceErrorNoDevice()
                                                              : s.onboardingVoiceErrorStartFailed();
    showErrorToast(message, [self] {
        if (self)
            self->run(u"resetToReady"_s, self->resetToReady());
    });
}

QCoro::Task<> VoiceOnboardingStep::stopAndRegister()
{
    const Guard guard(this);
    const QPointer<VoiceOnboardingStep> self(this);
    const auto backToReady = [self] {
        if (self)
            self->run(u"resetToReady"_s, self->resetToReady());
    };
    const S &s = S::current();
    if (m_elapsedSeconds < kMinimumSeconds) {
        co_await stopActiveRecording();
        if (!guard)
            co_return;
        m_pcm.clear();
        m_elapsedSeconds = 0;
        setUiState(UiState::ready);
        showErrorToast(s.onboardingVoiceErrorTooShort(), [self] {
            if (self)
                self->run(u"restartRecording"_s, self->restartRecording());
        });
        co_return;
    }
    dismissErrorToastNow();
    m_busy = true;
    rebuild();
    co_await stopActiveRecording();
    if (!guard)
        co_return;
    m_busy = false;
    setUiState(UiState::processing);

    const QString userId = m_container.read(authStateProvider).userId.value_or(QString());
    if (userId.isEmpty()) {
        setUiState(UiState::error);
        showErrorToast(s.onboardingVoiceErrorSessionExpired(), backToReady);
        co_return;
    }
    const QByteArray wav = pcmWavHeader(quint32(m_pcm.size()), kSampleRate) + m_pcm;
    const std::shared_ptr<OnboardingVoiceprintService> service = m_container.read(onboardingVoiceprintServiceProvider);
    QCoro::Task<OnboardingVoiceprintPrepare> preparing = service->prepareVoiceprint(userId, wav);
    const OnboardingVoiceprintPrepare prepared = co_await std::move(preparing);
    if (!guard)
        co_return;
    switch (prepared) {
    case OnboardingVoiceprintPrepare::noisy:
        setUiState(UiState::error);
        showErrorToast(s.onboardingVoiceErrorNoisy(), backToReady);
        co_return;
    case OnboardingVoiceprintPrepare::failed:
        setUiState(UiState::error);
        showErrorToast(s.onboardingVoiceErrorNoSpeech(), backToReady);
        co_return;
    case OnboardingVoiceprintPrepare::ok: break;
    }
    QCoro::Task<bool> committing = service->commitVoiceprint(s.onboardingVoiceSelfLabel(), userId);
    const bool committed = co_await std::move(committing);
    if (!guard)
        co_return;
    if (committed) {
        setUiState(UiState::completed);
        co_return;
    }
    setUiState(UiState::error);
    showErrorToast(s.onboardingVoiceErrorProcessing(), backToReady);
}

QCoro::Task<> VoiceOnboardingStep::restartRecording()
{
    const Guard guard(this);
    co_await resetToReady();
    if (!guard)
        co_return;
    m_consentAccepted = true;
    co_await startRecording();
}

QCoro::Task<> VoiceOnboardingStep::resetToReady()
{
    const Guard guard(this);
    dismissErrorToastNow();
    co_await stopActiveRecording();
    if (!guard)
        co_return;
    m_pcm.clear();
    m_elapsedSeconds = 0;
    setUiState(UiState::ready);
}

QCoro::Task<> VoiceOnboardingStep::stopActiveRecording()
{
    m_ticker.stop();
    if (m_ownsFrameCallback) {
        m_recorder.setOnAudioFrame({});
        m_ownsFrameCallback = false;
    }
    if (m_recorder.state() == AudioRecorderState::recording) {
        // The recorder is the process's: it is awaited through its own reference.
        AudioRecorderService &recorder = m_recorder;
        QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
        co_await std::move(stopping);
    }
}

QCoro::Task<> VoiceOnboardingStep::maybeSkipIfRegistered()
{
    const Guard guard(this);
    const QString userId = m_container.read(authStateProvider).userId.value_or(QString());
    if (userId.isEmpty())
        co_return;
    const std::shared_ptr<OnboardingVoiceprintService> service = m_container.read(onboardingVoiceprintServiceProvider);
    QCoro::Task<std::optional<QJsonObject>> fetching = service->fetchVoiceProfile(userId);
    const std::optional<QJsonObject> profile = co_await std::move(fetching);
    if (!guard || !profile)
        co_return;
    if (profile->value(u"voiceprintRegistered"_s) == QJsonValue(true))
        setUiState(UiState::completed);
}

void VoiceOnboardingStep::openAgreement()
{
    spawn(kVoiceOnboardingTag, u"openProtocolAgreement"_s, openProtocolAgreement(this, ProtocolAgreementSlug::record));
}

void VoiceOnboardingStep::showErrorToast(const QString &message, std::function<void()> action)
{
    dismissErrorToastNow();
    NolkToastOptions options;
    options.tone = NolkTone::warning;
    options.duration = std::chrono::milliseconds(2000);
    options.actionLabel = S::current().onboardingVoiceRetry();
    options.onAction = std::move(action);
    const QPointer<VoiceOnboardingStep> self(this);
    const quint64 serial = ++m_toastSerial;
    options.onDismissed = [self, serial] {
        if (self && self->m_toastSerial == serial)
            self->m_dismissToast = nullptr;
    };
    m_dismissToast = showNolkToast(this, message, std::move(options));
}

void VoiceOnboardingStep::dismissErrorToastNow()
{
    if (std::function<void()> dismiss = std::exchange(m_dismissToast, nullptr))
        dismiss();
}

} // namespace nolk
