#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

namespace nolk {

// An ordered map of texts: the profile fields and the extra details keep the
// order the server or the user gave them.
using OnboardingTextMap = std::vector<std::pair<QString, QString>>;

// One form field the server asks for; "required" is never enforced.
struct ProfileOnboardingFieldDef {
    QString key;
    QString label;
    QString placeholder;

    static ProfileOnboardingFieldDef fromJson(const QJsonObject &json);
    friend bool operator==(const ProfileOnboardingFieldDef &, const ProfileOnboardingFieldDef &) = default;
};

// A role or a business industry of the server's catalogue.
struct ProfileOnboardingIndustry {
    QString code;
    QString label;
    QList<ProfileOnboardingFieldDef> fields;

    static ProfileOnboardingIndustry fromJson(const QJsonObject &json);
    // The role's own fields: the company field is always shown apart, once.
    QList<ProfileOnboardingFieldDef> formFields() const;
};

// What the user saved so far.
struct ProfileOnboardingProfile {
    std::optional<QString> industry;
    std::optional<QString> businessIndustry;
    std::optional<QString> customIndustry;
    std::optional<QString> company;
    OnboardingTextMap fields;

    static ProfileOnboardingProfile fromJson(const QJsonValue &json);
};

// Whether the first-run guide is due, the catalogues and the saved profile.
struct ProfileOnboardingContext {
    bool showGuide = false;
    bool completed = false;
    QList<ProfileOnboardingFieldDef> commonFields;
    QList<ProfileOnboardingIndustry> industries;
    QList<ProfileOnboardingIndustry> businessIndustries;
    ProfileOnboardingProfile profile;

    static ProfileOnboardingContext fromJson(const QJsonObject &json);
    // The first "company" field, in the common fields and then in each role's.
    std::optional<ProfileOnboardingFieldDef> companyField() const;
};

// The follow-up questions after a voice introduction: trimmed, no blanks, no repeats.
struct ProfileOnboardingFollowupQuestions {
    QList<QString> questions;

    static ProfileOnboardingFollowupQuestions fromJson(const QJsonObject &json);
};

// What the server pulled out of one voice answer.
struct ProfileVoiceOrganizeResult {
    std::optional<QString> transcript;
    std::optional<QString> industry;
    std::optional<QString> businessIndustry;
    std::optional<QString> company;
    std::optional<QString> department;
    std::optional<QString> annualPriority;
    OnboardingTextMap extra;

    static ProfileVoiceOrganizeResult fromJson(const QJsonObject &json);
};

struct ProfileOnboardingActionResult {
    bool ok = false;
    std::optional<ProfileVoiceOrganizeResult> organize; // only on a successful organize
    std::optional<QString> message; // only on failure

    static ProfileOnboardingActionResult succeeded(std::optional<ProfileVoiceOrganizeResult> organize = std::nullopt)
    {
        return {true, std::move(organize), std::nullopt};
    }
    static ProfileOnboardingActionResult fail(QString message) { return {false, std::nullopt, std::move(message)}; }

    // What a failure says: the server's message, else `fallback`.
    QString failureText(const QString &fallback) const { return message && !message->isEmpty() ? *message : fallback; }
};

// The entries of a JSON object whose value, as text and trimmed, is not
// empty, trimmed, in the order received.
OnboardingTextMap onboardingTrimmedTextMap(const QJsonObject &json);

} // namespace nolk
