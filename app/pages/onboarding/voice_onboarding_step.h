/*
 * Declares the widget for the voice step of the onboarding; it owns the enrolment, answers
 * questions about the state from it and replaces its layout when that state changes.
 */
#pragma once

#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/widgets/business/voiceprint_take.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QVBoxLayout;

namespace nolk {

class AudioRecorderService;
class DesktopOnboardingLayout;
class ProviderContainer;

// The voice step: the user agrees to voice collection, reads a sentence
// aloud for at least 6 seconds, and the recording becomes the voiceprint
// "Me" on the server.
class VoiceOnboardingStep final : public QWidget {
    Q_OBJECT
public:
    using UiState = VoiceprintCaptureState;
    static constexpr int kMinimumSeconds = VoiceprintEnrolment::kMinimumSeconds;

    VoiceOnboardingStep(ProviderContainer &container, OnboardingStepParams params, AudioRecorderService &recorder,
                        QWidget *parent = nullptr);
    ~VoiceOnboardingStep() override;

    UiState uiState() const { return m_enrolment.state(); }
    bool consentAccepted() const { return m_enrolment.consentAccepted(); }
    bool busy() const { return m_enrolment.busy(); }
    int elapsedSeconds() const { return m_enrolment.elapsedSeconds(); }
    qint64 recordedBytes() const { return m_enrolment.recordedBytes(); }
    DesktopOnboardingLayout *layoutView() const { return m_layout; }

private:
    void rebuild();
    QWidget *buildPanel();
    void setConsent(bool accepted);
    [[nodiscard]] QCoro::Task<> maybeSkipIfRegistered();
    void openAgreement();
    void run(const QString &what, QCoro::Task<> task);

    ProviderContainer &m_container;
    OnboardingStepParams m_params;
    // Declared after m_container because its callbacks read through that reference. The state
    // getters above forward to this object, so the step keeps no copy that could fall out of step.
    VoiceprintEnrolment m_enrolment;
    QVBoxLayout *m_host;
    // Null until the first build and pointed at a new layout by each rebuild, so a pointer from
    // layoutView() should not be kept across a state change.
    DesktopOnboardingLayout *m_layout = nullptr;
};

} // namespace nolk
