/*
 * Turns an organized spoken introduction into review rows, merges follow-up answers into them and
 * builds the save request from the confirmed ones. Rows from the introduction start confirmed and
 * follow-up rows unconfirmed, so an answer is saved only once its flag is set elsewhere. Nothing
 * is kept between calls: the caller owns the rows. OnboardingTextMap serves as an ordered list of
 * pairs that can repeat a key.
 */
#include "app/services/onboarding/profile_review_rows.h"

#include <QtCore/QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Takes the entry out of the map; the first one counts, any later one goes too.
std::optional<QString> takeEntry(OnboardingTextMap &map, const QString &key)
{
    std::optional<QString> value;
    for (auto it = map.begin(); it != map.end();) {
        if (it->first == key) {
            if (!value)
                value = it->second;
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    return value;
}

void setEntry(OnboardingTextMap &map, const QString &key, const QString &value)
{
    for (auto &entry : map) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    map.emplace_back(key, value);
}

// A blank value is skipped, so it can't clear a row. A row that is found keeps its place, label
// and editing flag.
void mergeExtra(ProfileReviewRows &rows, const OnboardingTextMap &extra)
{
    for (const auto &[key, value] : extra) {
        const QString text = value.trimmed();
        if (text.isEmpty())
            continue;
        const auto found = std::ranges::find(rows, key, &ProfileReviewRow::key);
        if (found != rows.end()) {
            found->text = text;
            found->confirmed = false;
            continue;
        }
        rows.push_back(ProfileReviewRow {key, text, std::nullopt, false, false});
    }
}

} // namespace

ProfileReviewRows profileReviewRowsFrom(const ProfileVoiceOrganizeResult &result)
{
    // This order is also the order of the rows, and the first non-blank value of a key wins.
    // Company "A" with an extra company "B" gives "A"; a blank company gives "B", as blanks are
    // not marked as taken.
    OnboardingTextMap offers {
        {u"industry"_s, result.industry.value_or(QString())},
        {u"businessIndustry"_s, result.businessIndustry.value_or(QString())},
        {u"company"_s, result.company.value_or(QString())},
        {u"department"_s, result.department.value_or(QString())},
        {u"annualPriority"_s, result.annualPriority.value_or(QString())},
    };
    offers.insert(offers.end(), result.extra.begin(), result.extra.end());
    ProfileReviewRows rows;
    QSet<QString> taken;
    for (const auto &[key, value] : offers) {
        const QString text = value.trimmed();
        if (text.isEmpty() || taken.contains(key))
            continue;
        taken.insert(key);
        rows.push_back(ProfileReviewRow {key, text, std::nullopt, true, false});
    }
    return rows;
}

void mergeFollowupAnswer(ProfileReviewRows &rows, const ProfileVoiceOrganizeResult &answer, const QString &question,
                         const QString &meetingSuffix, const QString &followupLabel)
{
    // A copy, as the transcript test below needs the answer's own extra: an answer with just
    // businessIndustry sets that row and still adds its transcript.
    OnboardingTextMap extra = answer.extra;
    if (const QString business = answer.businessIndustry.value_or(QString()); !business.isEmpty())
        setEntry(extra, u"businessIndustry"_s, business);
    // Both entries leave the map first, or mergeExtra would add them as rows of their own beside
    // the schedule row. With "weekly", "2 pm" and the suffix " meeting" the row reads "2 pm
    // meeting" under the label "weekly"; a lone value goes back into the map.
    const QString frequency = takeEntry(extra, u"meetingFrequency"_s).value_or(QString()).trimmed();
    const QString time = takeEntry(extra, u"meetingTime"_s).value_or(QString()).trimmed();
    if (!frequency.isEmpty() && !time.isEmpty()) {
        rows.push_back(
            ProfileReviewRow {kMeetingScheduleKey.toString(), time + meetingSuffix, frequency, false, false});
    } else {
        if (!frequency.isEmpty())
            extra.emplace_back(u"meetingFrequency"_s, frequency);
        if (!time.isEmpty())
            extra.emplace_back(u"meetingTime"_s, time);
    }
    mergeExtra(rows, extra);
    if (answer.extra.empty()) {
        if (const QString transcript = answer.transcript.value_or(QString()).trimmed(); !transcript.isEmpty())
            rows.push_back(ProfileReviewRow {kFollowupRowPrefix + question, transcript, followupLabel, false, false});
    }
}

std::optional<QString> resolveProfileRoleCode(const std::optional<QString> &text,
                                              const std::optional<ProfileOnboardingContext> &context)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (!context)
        return trimmed;
    // The first match wins and case counts: for code "dev" and label "Developer", the text
    // "Developer" gives "dev", while "developer" is kept as it is.
    for (const ProfileOnboardingIndustry &role : context->industries) {
        if (role.code == trimmed || role.label == trimmed)
            return role.code;
    }
    return trimmed;
}

ProfileSaveRequest profileSaveFromReview(const ProfileReviewRows &rows,
                                         const std::optional<ProfileOnboardingContext> &context)
{
    // When confirmed rows share a key the last text wins; this can happen with schedule rows,
    // which mergeFollowupAnswer appends without looking for an earlier one.
    OnboardingTextMap confirmed;
    for (const ProfileReviewRow &row : rows) {
        const QString text = row.text.trimmed();
        if (row.confirmed && !text.isEmpty())
            setEntry(confirmed, row.key, text);
    }
    ProfileSaveRequest save;
    // Each takeEntry removes its key, so what is left at the end is the extra part. A new named
    // field must be taken out before the move below.
    const std::optional<QString> industry = takeEntry(confirmed, u"industry"_s);
    save.businessIndustry = takeEntry(confirmed, u"businessIndustry"_s);
    save.company = takeEntry(confirmed, u"company"_s);
    for (const QString &key : {u"department"_s, u"annualPriority"_s}) {
        if (const std::optional<QString> value = takeEntry(confirmed, key); value && !value->isEmpty())
            save.fields.emplace_back(key, *value);
    }
    save.industry = resolveProfileRoleCode(industry, context);
    save.extra = std::move(confirmed);
    return save;
}

} // namespace nolk
