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
    enum class UiState { ready, recording, processing, completed, error };
    static constexpr int kMinimumSeconds = 6;

    VoiceOnboardingStep(ProviderContainer &container, OnboardingStepParams params, AudioRecorderService &recorder,
                        QWidget *parent = nullptr);
    ~VoiceOnboardingStep() override;

    UiState uiState() const { return m_uiState; }
    bool consentAccepted() const { return m_consentAccepted; }
    bool busy() const { return m_busy; }
    int elapsedSeconds() const { return m_take.elapsedSeconds(); }
    qint64 recordedBytes() const { return m_take.recordedBytes(); }
    DesktopOnboardingLayout *layoutView() const { return m_layout; }

private:
    void rebuild();
    QWidget *buildPanel();
    void setUiState(UiState state);
    void setConsent(bool accepted);
    void onStartPressed();
    [[nodiscard]] QCoro::Task<> startPressed();
    [[nodiscard]] QCoro::Task<bool> showConsentDialog();
    [[nodiscard]] QCoro::Task<> startRecording();
    [[nodiscard]] QCoro::Task<> stopAndRegister();
    [[nodiscard]] QCoro::Task<> restartRecording();
    [[nodiscard]] QCoro::Task<> resetToReady();
    [[nodiscard]] QCoro::Task<> maybeSkipIfRegistered();
    void openAgreement();
    void run(const QString &what, QCoro::Task<> task);
    std::function<void()> later(QCoro::Task<> (VoiceOnboardingStep::*step)(), const QString &what);

    ProviderContainer &m_container;
    OnboardingStepParams m_params;
    UiState m_uiState = UiState::ready;
    bool m_consentAccepted = false;
    bool m_busy = false;
    VoiceprintTake m_take;
    VoiceprintErrorToast m_toast;
    QVBoxLayout *m_host;
    DesktopOnboardingLayout *m_layout = nullptr;
};

} // namespace nolk
