#pragma once

#include "app/pages/onboarding/onboarding_step_support.h"
#include "runtime/clock/timer.h"

#include <QtCore/QByteArray>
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
    int elapsedSeconds() const { return m_elapsedSeconds; }
    qsizetype recordedBytes() const { return m_pcm.size(); }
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
    [[nodiscard]] QCoro::Task<> stopActiveRecording();
    [[nodiscard]] QCoro::Task<> maybeSkipIfRegistered();
    void openAgreement();
    void showErrorToast(const QString &message, std::function<void()> action);
    void dismissErrorToastNow();
    void run(const QString &what, QCoro::Task<> task);

    ProviderContainer &m_container;
    OnboardingStepParams m_params;
    AudioRecorderService &m_recorder;
    UiState m_uiState = UiState::ready;
    bool m_consentAccepted = false;
    bool m_busy = false;
    int m_elapsedSeconds = 0;
    QByteArray m_pcm;
    Timer m_ticker;
    bool m_ownsFrameCallback = false;
    std::function<void()> m_dismissToast;
    quint64 m_toastSerial = 0;
    QVBoxLayout *m_host;
    DesktopOnboardingLayout *m_layout = nullptr;
};

} // namespace nolk
