#pragma once

#include "app/pages/onboarding/onboarding_voice_answer.h"
#include "app/services/onboarding/profile_review_rows.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nolk {

class AudioRecorderService;
class ProfileOnboardingRepository;
class ProviderContainer;

// The review of a spoken introduction: the extracted details as rows the
// user confirms, corrects or unchecks, the server's follow-up questions
// answered by voice and merged in, and the save of the confirmed rows.
class AiExtractionStep final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        ProfileVoiceOrganizeResult result;
        std::function<void()> onFinished;
        std::function<void()> onManualEntry;
        std::function<void()> onRerecord;
        int currentStep = 4;
        int totalSteps = 4;
        QStringList stepLabels;
        bool embedded = false;
    };

    AiExtractionStep(ProviderContainer &container, Params params, AudioRecorderService &recorder,
                     OnboardingVoiceAnswer::UploadsFactory uploads, QWidget *parent = nullptr);
    ~AiExtractionStep() override;

    const ProfileReviewRows &rows() const { return m_rows; }
    // The questions not answered yet, in order.
    QStringList remainingQuestions() const;
    bool busy() const { return m_busy; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    OnboardingVoiceAnswer *voice() const { return m_voice; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *buildRow(qsizetype index);
    void appendFollowupAnswer();
    [[nodiscard]] QCoro::Task<> loadFollowupQuestions();
    [[nodiscard]] QCoro::Task<> saveAndFinish();

    ProviderContainer &m_container;
    Params m_params;
    std::shared_ptr<ProfileOnboardingRepository> m_repository;
    ProfileReviewRows m_rows;
    QStringList m_questions;
    QSet<QString> m_answered;
    bool m_busy = false;
    std::optional<QString> m_errorText;
    QVBoxLayout *m_host;
    QWidget *m_view = nullptr;
    OnboardingVoiceAnswer *m_voice;
};

} // namespace nolk
