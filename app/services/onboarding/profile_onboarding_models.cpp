/*
 * Turns the server's onboarding JSON into plain structs, tolerating missing or mistyped parts
 * instead of reporting errors. A context is built from the bottom up: field definitions go into
 * industries, industries and the saved profile into the context. List entries that are not objects
 * or lack their key or code are dropped on the way, so one bad entry does not cost the rest.
 * Free-form maps and question lists are trimmed and stripped of blanks, while single texts are
 * taken as jsonTextForm gives them.
 */
#include "app/services/onboarding/profile_onboarding_models.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString textOf(const QJsonObject &json, const QString &key)
{
    return jsonTextOrEmpty(json.value(key));
}

// Keeps "no text" apart from a text, where textOf turns both a missing and an empty value into an
// empty string.
std::optional<QString> optionalTextOf(const QJsonObject &json, const QString &key)
{
    return jsonTextForm(json.value(key));
}

// A value that is not an array reads as an empty one in Qt, so a missing list yields no fields. A
// definition without a key is dropped because its answer could not be stored under any name.
QList<ProfileOnboardingFieldDef> fieldDefsOf(const QJsonValue &value)
{
    QList<ProfileOnboardingFieldDef> fields;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        ProfileOnboardingFieldDef field = ProfileOnboardingFieldDef::fromJson(element.toObject());
        if (!field.key.isEmpty())
            fields.append(std::move(field));
    }
    return fields;
}

QList<ProfileOnboardingIndustry> industriesOf(const QJsonValue &value)
{
    QList<ProfileOnboardingIndustry> industries;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        ProfileOnboardingIndustry industry = ProfileOnboardingIndustry::fromJson(element.toObject());
        if (!industry.code.isEmpty())
            industries.append(std::move(industry));
    }
    return industries;
}

} // namespace

// Only values are trimmed; keys stay as they are. For example {"b": " x ", "a": "  "} gives the
// single entry ("b", "x").
OnboardingTextMap onboardingTrimmedTextMap(const QJsonObject &json)
{
    OnboardingTextMap map;
    // Qt's JSON object holds its keys sorted: that is the order kept.
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString value = jsonTextOrEmpty(it.value()).trimmed();
        if (!value.isEmpty())
            map.emplace_back(it.key(), value);
    }
    return map;
}

ProfileOnboardingFieldDef ProfileOnboardingFieldDef::fromJson(const QJsonObject &json)
{
    // Filled by position, so the order here must follow the order in which the struct declares its
    // members. All are strings, and a swap would still compile.
    return {textOf(json, u"key"_s), textOf(json, u"label"_s), textOf(json, u"placeholder"_s)};
}

ProfileOnboardingIndustry ProfileOnboardingIndustry::fromJson(const QJsonObject &json)
{
    return {textOf(json, u"code"_s), textOf(json, u"label"_s), fieldDefsOf(json.value(u"fields"_s))};
}

// Leaves "company" out because companyField() looks it up separately; showing both would ask for
// it twice. The key check also covers industries that were not built through fromJson.
QList<ProfileOnboardingFieldDef> ProfileOnboardingIndustry::formFields() const
{
    QList<ProfileOnboardingFieldDef> form;
    for (const ProfileOnboardingFieldDef &field : fields) {
        if (!field.key.isEmpty() && field.key != u"company"_s)
            form.append(field);
    }
    return form;
}

ProfileOnboardingProfile ProfileOnboardingProfile::fromJson(const QJsonValue &value)
{
    // A missing or null profile, as when nothing was saved yet, gives one with no values.
    if (!value.isObject())
        return {};
    const QJsonObject json = value.toObject();
    ProfileOnboardingProfile profile;
    profile.industry = optionalTextOf(json, u"industry"_s);
    profile.businessIndustry = optionalTextOf(json, u"businessIndustry"_s);
    profile.customIndustry = optionalTextOf(json, u"customIndustry"_s);
    profile.company = optionalTextOf(json, u"company"_s);
    // A "fields" value that is not an object becomes an empty object, and the loop adds nothing.
    const QJsonObject fields = json.value(u"fields"_s).toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString trimmed = jsonTextOrEmpty(it.value()).trimmed();
        if (!trimmed.isEmpty())
            profile.fields.emplace_back(it.key(), trimmed);
    }
    return profile;
}

ProfileOnboardingContext ProfileOnboardingContext::fromJson(const QJsonObject &json)
{
    ProfileOnboardingContext context;
    // Only a JSON true counts: a missing key, the number 1 or the text "true" leaves the flag
    // false.
    context.showGuide = json.value(u"showGuide"_s) == QJsonValue(true);
    context.completed = json.value(u"completed"_s) == QJsonValue(true);
    context.commonFields = fieldDefsOf(json.value(u"commonFields"_s));
    context.industries = industriesOf(json.value(u"industries"_s));
    context.businessIndustries = industriesOf(json.value(u"businessIndustries"_s));
    context.profile = ProfileOnboardingProfile::fromJson(json.value(u"profile"_s));
    return context;
}

// Business industries are not searched. With no common company field, the result is the one from
// the earliest role in the list that has it.
std::optional<ProfileOnboardingFieldDef> ProfileOnboardingContext::companyField() const
{
    const auto find = [](const QList<ProfileOnboardingFieldDef> &fields) -> std::optional<ProfileOnboardingFieldDef> {
        for (const ProfileOnboardingFieldDef &field : fields) {
            if (field.key == u"company"_s)
                return field;
        }
        return std::nullopt;
    };
    if (auto common = find(commonFields))
        return common;
    for (const ProfileOnboardingIndustry &industry : industries) {
        if (auto field = find(industry.fields))
            return field;
    }
    return std::nullopt;
}

ProfileOnboardingFollowupQuestions ProfileOnboardingFollowupQuestions::fromJson(const QJsonObject &json)
{
    ProfileOnboardingFollowupQuestions result;
    for (const QJsonValue &element : json.value(u"questions"_s).toArray()) {
        const QString question = jsonTextOrEmpty(element).trimmed();
        // Repeats are compared after trimming, and the first position is kept: ["A ", " ", "A",
        // "B"] gives "A", "B".
        if (!question.isEmpty() && !result.questions.contains(question))
            result.questions.append(question);
    }
    return result;
}

ProfileVoiceOrganizeResult ProfileVoiceOrganizeResult::fromJson(const QJsonObject &json)
{
    ProfileVoiceOrganizeResult result;
    result.transcript = optionalTextOf(json, u"transcript"_s);
    result.industry = optionalTextOf(json, u"industry"_s);
    result.businessIndustry = optionalTextOf(json, u"businessIndustry"_s);
    result.company = optionalTextOf(json, u"company"_s);
    result.department = optionalTextOf(json, u"department"_s);
    result.annualPriority = optionalTextOf(json, u"annualPriority"_s);
    // Any other kind of value, such as a number, an array or null, leaves `extra` empty.
    const QJsonValue extra = json.value(u"extra"_s);
    if (extra.isObject()) {
        result.extra = onboardingTrimmedTextMap(extra.toObject());
    } else if (extra.isString()) {
        // Some answers carry the object as JSON text; "{}" and blanks mean none.
        const QString text = extra.toString().trimmed();
        if (!text.isEmpty() && text != u"{}"_s) {
            // Text that does not parse gives a null document, which is not an object; broken JSON
            // or an array is therefore skipped without affecting the other values.
            const QJsonDocument decoded = QJsonDocument::fromJson(text.toUtf8());
            if (decoded.isObject())
                result.extra = onboardingTrimmedTextMap(decoded.object());
        }
    }
    return result;
}

} // namespace nolk
