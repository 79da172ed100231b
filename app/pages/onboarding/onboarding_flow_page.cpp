/*
 * Leads through four onboarding steps and calls the completion callback at the end. For each step
 * a factory builds the view, which gets callbacks that lead back into goNext; this either shows
 * the following step or finishes the flow. The factory is a constructor argument, so other views
 * can be used with the same sequence.
 */
#include "app/pages/onboarding/onboarding_flow_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/calendar_onboarding_step.h"
#include "app/pages/onboarding/memory_onboarding_step.h"
#include "app/pages/onboarding/profile_onboarding_step.h"
#include "app/pages/onboarding/voice_onboarding_step.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

OnboardingFlowPage::StepFactory OnboardingFlowPage::defaultSteps()
{
    return [](ProviderContainer &container, int step, OnboardingStepParams params) -> QWidget * {
        switch (step) {
        case 1: return new VoiceOnboardingStep(container, std::move(params), AudioRecorderService::instance());
        case 2: return new CalendarOnboardingStep(container, std::move(params));
        case 3: return new MemoryOnboardingStep(container, std::move(params));
        // Step 4, and any number not listed above, ends here. The profile step has its own
        // parameter type, so the shared fields are copied one by one.
        default: {
            // Deferring the profile finishes the flow too.
            ProfileOnboardingStep::Params profile;
            profile.onFinished = params.onNext;
            profile.currentStep = params.currentStep;
            profile.totalSteps = params.totalSteps;
            profile.stepLabels = params.stepLabels;
            profile.embedded = params.embedded;
            return new ProfileOnboardingStep(container, std::move(profile), AudioRecorderService::instance());
        }
        }
    };
}

OnboardingFlowPage::OnboardingFlowPage(ProviderContainer &container, StepFactory steps, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_steps(std::move(steps))
{
    setObjectName(u"onboarding-flow-page"_s);
    m_host = new QVBoxLayout(this);
    m_host->setContentsMargins(0, 0, 0, 0);
    showStep();
}

void OnboardingFlowPage::showStep()
{
    OnboardingStepParams params;
    params.currentStep = std::min(m_step, kSteps);
    params.totalSteps = kSteps;
    params.stepLabels = fullOnboardingStepLabels();
    params.embedded = false;
    const QPointer<OnboardingFlowPage> self(this);
    const auto next = [self] {
        if (self)
            self->goNext();
    };
    params.onNext = next;
    // The profile step's later action finishes as well.
    params.onSkip = next;
    QWidget *view = m_steps(m_container, m_step, std::move(params));
    // The old step may be running the click that moved the flow on.
    retireView(m_view);
    m_view = view;
    // A factory may return null: the page then stays empty, but the step still counts.
    if (m_view) {
        m_host->addWidget(m_view);
        m_view->show();
        // The old view may have held the focus, so the keyboard is handed on to the new one.
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

void OnboardingFlowPage::goNext()
{
    if (m_finished)
        return;
    if (m_step < kSteps) {
        ++m_step;
        showStep();
        return;
    }
    finish();
}

void OnboardingFlowPage::finish()
{
    // Set before the callback runs, so a call to goNext from within it, or a late click, cannot
    // finish the flow twice.
    m_finished = true;
    // With no callback set, the flow just counts as finished and the last view stays.
    if (const OnboardingCompletion complete = m_container.read(onboardingCompletionProvider))
        complete();
}

} // namespace nolk
