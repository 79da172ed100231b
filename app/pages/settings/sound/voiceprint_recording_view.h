#pragma once

#include "app/widgets/business/settings_panel_widgets.h"
#include "app/widgets/business/voiceprint_take.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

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
    using CaptureState = VoiceprintCaptureState;
    static constexpr int kMinimumSeconds = VoiceprintEnrolment::kMinimumSeconds;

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

    CaptureState captureState() const { return m_enrolment.state(); }
    bool busy() const { return m_enrolment.busy(); }
    bool consentAccepted() const { return m_enrolment.consentAccepted(); }
    int elapsedSeconds() const { return m_enrolment.elapsedSeconds(); }
    // The PCM bytes of the current take.
    qint64 recordedBytes() const { return m_enrolment.recordedBytes(); }
    bool canExit() const;
    NolkVoiceprintCapturePanel *capturePanel() const { return m_panel; }
    NolkDesktopActionGroup *actions() const { return m_actions; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void emitHeader();
    void openConsentDocument();

    Params m_params;
    VoiceprintEnrolment m_enrolment;
    QVBoxLayout *m_layout;
    NolkVoiceprintCapturePanel *m_panel;
    NolkDesktopActionGroup *m_actions = nullptr;
};

} // namespace nolk
