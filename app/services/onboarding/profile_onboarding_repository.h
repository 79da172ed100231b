#pragma once

#include "app/services/onboarding/profile_onboarding_models.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// The profile onboarding service of the gateway. Holds no state and never
// fails its caller: a failure is none or a failed result. The failure texts
// below are the service's own and are passed on like a server's message.
class ProfileOnboardingRepository {
public:
    static constexpr QStringView kContextPath = u"/pellax-management/api/v0/profile-onboarding/context";
    static constexpr QStringView kProfilePath = u"/pellax-management/api/v0/profile-onboarding/profile";
    static constexpr QStringView kDeferPath = u"/pellax-management/api/v0/profile-onboarding/defer";
    static constexpr QStringView kStopAndOrganizePath
        = u"/pellax-management/api/v0/profile-onboarding/voice/stop-and-organize";
    static constexpr QStringView kFollowupQuestionsPath
        = u"/pellax-management/api/v0/profile-onboarding/voice/follow-up-questions";

    static const QString kSaveFailedText;
    static const QString kDeferFailedText;
    static const QString kOrganizeFailedText;
    static const QString kNetworkFailedText;

    virtual ~ProfileOnboardingRepository() = default;

    [[nodiscard]] virtual QCoro::Task<std::optional<ProfileOnboardingContext>> fetchContext() const;
    [[nodiscard]] QCoro::Task<ProfileOnboardingActionResult>
    saveProfile(std::optional<QString> businessIndustry, std::optional<QString> company,
                std::optional<QString> customIndustry, OnboardingTextMap fields, std::optional<QString> industry,
                OnboardingTextMap extra = {}) const;
    // The later action of the profile step.
    [[nodiscard]] QCoro::Task<ProfileOnboardingActionResult> defer() const;
    // `target` is "default" for the first introduction, else the question answered.
    [[nodiscard]] QCoro::Task<ProfileOnboardingActionResult>
    stopAndOrganize(QString audioOssUrl, QString target = QStringLiteral("default")) const;
    [[nodiscard]] QCoro::Task<std::optional<ProfileOnboardingFollowupQuestions>> fetchFollowupQuestions() const;
};

} // namespace nolk
