#pragma once

#include "app/widgets/business/settings_panel_widgets.h"
#include "app/widgets/business/voiceprint_take.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nolk {

class AudioRecorderService;
class NolkDesktopActionGroup;
class NolkVoiceprintCapturePanel;
class SettingsExtrasRepository;

// The settings subpage on which the user records a voiceprint (again): consent,
// a take of at least 6 seconds read from the capture panel, then prepare and
// commit under the nickname. It never navigates; its host swaps it in and out.
class VoiceprintRecordingView final : public QWidget {
    Q_OBJECT
public:
    enum class CaptureState { ready, recording, processing, completed, error };
    static constexpr int kMinimumSeconds = 6;

    struct Params {
        QString userId;
        QString nickname;
        std::shared_ptr<SettingsExtrasRepository> repository;
        std::function<void()> onExit;
        std::function<void()> onComplete;
        std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged;
        // The process's recorder unless a test hands its own.
        AudioRecorderService *recorder = nullptr;
    };

    explicit VoiceprintRecordingView(Params params, QWidget *parent = nullptr);
    ~VoiceprintRecordingView() override;

    CaptureState captureState() const { return m_state; }
    bool busy() const { return m_busy; }
    bool consentAccepted() const { return m_consentAccepted; }
    int elapsedSeconds() const { return m_take.elapsedSeconds(); }
    // The PCM bytes of the current take.
    qint64 recordedBytes() const { return m_take.recordedBytes(); }
    bool canExit() const;
    NolkVoiceprintCapturePanel *capturePanel() const { return m_panel; }
    NolkDesktopActionGroup *actions() const { return m_actions; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void run(const QString &what, QCoro::Task<> task);
    void setCaptureState(CaptureState state);
    void sync();
    [[nodiscard]] QCoro::Task<> startPressed();
    [[nodiscard]] QCoro::Task<> startRecording();
    [[nodiscard]] QCoro::Task<> stopAndRegister();
    [[nodiscard]] QCoro::Task<> restartRecording();
    [[nodiscard]] QCoro::Task<> resetToReady();
    void setError(const QString &message);
    void emitHeader();
    void openConsentDocument();
    std::function<void()> later(QCoro::Task<> (VoiceprintRecordingView::*step)(), const QString &what);

    Params m_params;
    CaptureState m_state = CaptureState::ready;
    bool m_consentAccepted = false;
    bool m_busy = false;
    VoiceprintTake m_take;
    VoiceprintErrorToast m_toast;
    QVBoxLayout *m_layout;
    NolkVoiceprintCapturePanel *m_panel;
    NolkDesktopActionGroup *m_actions = nullptr;
};

} // namespace nolk
