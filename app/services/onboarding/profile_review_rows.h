#pragma once

#include "app/services/onboarding/profile_onboarding_models.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace nolk {

// One item of the review of a spoken introduction: only confirmed rows are
// saved.
struct ProfileReviewRow {
    // "industry", "company", an extra key, "meetingSchedule" or "followup:" and a question.
    QString key;
    QString text;
    std::optional<QString> customLabel;
    bool confirmed = true;
    bool editing = false;

    friend bool operator==(const ProfileReviewRow &, const ProfileReviewRow &) = default;
};

using ProfileReviewRows = std::vector<ProfileReviewRow>;

// What a profile save sends.
struct ProfileSaveRequest {
    std::optional<QString> businessIndustry;
    std::optional<QString> company;
    std::optional<QString> customIndustry;
    OnboardingTextMap fields;
    std::optional<QString> industry;
    OnboardingTextMap extra;

    friend bool operator==(const ProfileSaveRequest &, const ProfileSaveRequest &) = default;
};

inline constexpr QStringView kFollowupRowPrefix = u"followup:";
inline constexpr QStringView kMeetingScheduleKey = u"meetingSchedule";

// The rows of an introduction: the known fields, then its extra entries;
// blank values and repeated keys are left out.
ProfileReviewRows profileReviewRowsFrom(const ProfileVoiceOrganizeResult &result);

// Merges the answer to `question` into the rows: a meeting frequency and time
// become one "meetingSchedule" row labelled with the frequency and ending in
// `meetingSuffix`; a known key updates its row, a new key adds one, and an
// answer without extra details adds its transcript as a "followup:" row.
// Every row it touches waits for the user's confirmation again.
void mergeFollowupAnswer(ProfileReviewRows &rows, const ProfileVoiceOrganizeResult &answer, const QString &question,
                         const QString &meetingSuffix, const QString &followupLabel);

// The confirmed, non-blank rows as a save: the role resolved against the
// catalogue, the department and annual priority as fields, the rest extra.
ProfileSaveRequest profileSaveFromReview(const ProfileReviewRows &rows,
                                         const std::optional<ProfileOnboardingContext> &context);

// A role code for a code or a label of the catalogue; an unknown text is kept,
// a blank one gives none.
std::optional<QString> resolveProfileRoleCode(const std::optional<QString> &text,
                                              const std::optional<ProfileOnboardingContext> &context);

} // namespace nolk
