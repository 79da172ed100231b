#pragma once

#include "app/pages/onboarding/onboarding_step_support.h"

#include <QtWidgets/QWidget>

#include <functional>

class QVBoxLayout;

namespace nolk {

class ProviderContainer;

// The first-run onboarding: voice, calendar, memory kinds and profile, one
// step at a time and only forwards; finishing dismisses it for the session.
class OnboardingFlowPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 4;

    // Builds the view of step `step` (1 to 4) with its callbacks.
    using StepFactory = std::function<QWidget *(ProviderContainer &container, int step, OnboardingStepParams params)>;
    // The voice, calendar, memory kind and profile steps.
    static StepFactory defaultSteps();

    explicit OnboardingFlowPage(ProviderContainer &container, StepFactory steps = defaultSteps(),
                                QWidget *parent = nullptr);

    int step() const { return m_step; }
    QWidget *currentStepView() const { return m_view; }
    void goNext();

private:
    void showStep();
    void finish();

    ProviderContainer &m_container;
    StepFactory m_steps;
    int m_step = 1;
    QVBoxLayout *m_host;
    QWidget *m_view = nullptr;
    bool m_finished = false;
};

} // namespace nolk
