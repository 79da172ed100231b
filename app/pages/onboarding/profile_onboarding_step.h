#pragma once

#include "app/services/onboarding/profile_onboarding_models.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nolk {

class AiExtractionStep;
class AudioRecorderService;
class OnboardingVoiceAnswer;
class ProfileOnboardingRepository;

// The work profile: a role and its fields, the industry and the company,
// typed into a form or spoken in one introduction that the review then
// shows. Everything is optional; "Skip for now" puts the onboarding off.
class ProfileOnboardingStep final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        // After a save here or in the review.
        std::function<void()> onFinished;
        // After the later action; none: onFinished.
        std::function<void()> onDismissed;
        int currentStep = 4;
        int totalSteps = 4;
        QStringList stepLabels;
        bool embedded = false;
    };

    ProfileOnboardingStep(ProviderContainer &container, Params params, AudioRecorderService &recorder,
                          QWidget *parent = nullptr);
    ~ProfileOnboardingStep() override;

    bool busy() const { return m_busy; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    QString selectedRoleCode() const;
    const std::optional<QString> &selectedBusinessIndustry() const { return m_businessCode; }
    QString companyText() const { return m_company; }
    // The role's field texts, in the role's order.
    const OnboardingTextMap &fieldTexts() const { return m_fields; }
    OnboardingVoiceAnswer *voice() const { return m_voice; }
    AiExtractionStep *review() const { return m_review; }

    // The voice introduction's result: the review takes the form's place.
    void showReview(const ProfileVoiceOrganizeResult &result);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *buildForm(const std::optional<ProfileOnboardingContext> &context);
    void maybePrefill(const ProfileOnboardingContext &context);
    void fitFields(const ProfileOnboardingIndustry &role);
    ProfileOnboardingIndustry selectedRole(const std::optional<ProfileOnboardingContext> &context) const;
    std::optional<ProfileOnboardingContext> currentContext() const;
    void selectRole(const QString &code);
    void tapBusinessIndustry(const QString &code);
    void setFieldText(const QString &key, const QString &text);
    void backToForm(bool rerecord);
    [[nodiscard]] QCoro::Task<> saveAndFinish();
    [[nodiscard]] QCoro::Task<> deferAndFinish();

    ProviderContainer &m_container;
    Params m_params;
    std::shared_ptr<ProfileOnboardingRepository> m_repository;
    QString m_company;
    OnboardingTextMap m_fields;
    std::optional<QString> m_roleCode;
    std::optional<QString> m_businessCode;
    bool m_busy = false;
    bool m_prefilled = false;
    std::optional<QString> m_errorText;
    std::optional<ProfileVoiceOrganizeResult> m_organized;
    QVBoxLayout *m_host;
    QWidget *m_view = nullptr;
    AiExtractionStep *m_review = nullptr;
    OnboardingVoiceAnswer *m_voice;
    AudioRecorderService &m_recorder;
    ProviderSubscription m_contextSubscription;
};

} // namespace nolk
