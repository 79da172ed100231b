#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QVBoxLayout;

namespace nolk {

class NolkCheckbox;
class NolkIcon;
class NolkMonoLabel;
class NolkText;
class NolkTextLink;
class NolkVoiceprintWaveform;

enum class NolkVoiceprintCapturePhase { ready, recording, processing, completed };

// Where the user reads a sentence aloud to record a voiceprint: the title,
// a card with the waveform (a check once done), the sentence or the
// phase's message and a prompt, and, before recording, the consent line.
// Stateless: its owner sets the phase and the consent and hears the changes.
// The phase's text is announced when it changes.
class NolkVoiceprintCapturePanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentMaxWidth = 600;
    static constexpr int kMessageLineHeight = 34;

    explicit NolkVoiceprintCapturePanel(QWidget *parent = nullptr);

    void setPhase(NolkVoiceprintCapturePhase phase);
    void setConsentAccepted(bool accepted);
    void setOnConsentChanged(std::function<void(bool)> onConsentChanged);
    void setOnOpenAgreement(std::function<void()> onOpenAgreement);

    NolkVoiceprintCapturePhase phase() const { return m_phase; }
    QString messageText() const;
    QString promptText() const;
    NolkVoiceprintWaveform *waveform() const { return m_waveform; }
    NolkIcon *completedMark() const { return m_check; }
    NolkCheckbox *consentCheckbox() const { return m_consent; }
    NolkTextLink *agreementLink() const { return m_agreement; }
    QWidget *consentLine() const { return m_consentLine; }
    QWidget *card() const { return m_card; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void apply();

    NolkVoiceprintCapturePhase m_phase = NolkVoiceprintCapturePhase::ready;
    bool m_consentAccepted = false;
    std::function<void(bool)> m_onConsentChanged;
    std::function<void()> m_onOpenAgreement;
    NolkText *m_title;
    QWidget *m_card;
    QVBoxLayout *m_figureSlot;
    NolkVoiceprintWaveform *m_waveform = nullptr;
    NolkIcon *m_check;
    NolkText *m_message;
    NolkMonoLabel *m_prompt;
    QWidget *m_consentLine;
    NolkCheckbox *m_consent;
    NolkText *m_consentPrefix;
    NolkTextLink *m_agreement = nullptr;
    QString m_agreementText;
};

} // namespace nolk
