/*
 * Checks the three steps behind the profile review list: an organized introduction becomes rows, a
 * follow-up answer is merged into them, and the confirmed rows become a save request. The
 * confirmed flag ties the steps together: introduction rows start confirmed, rows touched by a
 * follow-up answer are unconfirmed, and the save leaves unconfirmed rows out. Each function is
 * called directly on hand-made rows or parsed JSON, with no network.
 */
#include "app/services/onboarding/profile_review_rows.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

ProfileVoiceOrganizeResult organized(const char *json)
{
    // Uses the model's own parser, so extra may be written as an object or as a text holding one.
    return ProfileVoiceOrganizeResult::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

ProfileOnboardingContext roles()
{
    return ProfileOnboardingContext::fromJson(QJsonDocument::fromJson(R"({"industries": [
        {"code": "sales", "label": "Sales"}, {"code": "legal", "label": "Legal"}]})")
                                                  .object());
}

ProfileReviewRow row(QString key, QString text, bool confirmed, std::optional<QString> label = std::nullopt)
{
    // The helper takes confirmed before label, the reverse of ProfileReviewRow's order, so that
    // the label can default to none.
    return ProfileReviewRow {std::move(key), std::move(text), std::move(label), confirmed, false};
}

TEST(ProfileReviewRowsTest, AnIntroductionGivesItsFieldsThenItsExtraOnceEachAndAllConfirmed)
{
    const ProfileReviewRows rows = profileReviewRowsFrom(organized(R"({
        "industry": " Sales ", "company": "Contoso", "department": "  ", "annualPriority": "Renewals",
        "extra": "{\"company\": \"Other Co\", \"product\": \" CRM \", \"partner\": \"\"}"})"));
    // The blank department and the blank partner give no row, and " CRM " is trimmed. The rows
    // keep the order of the result's own fields, with what is new in extra after them.
    const ProfileReviewRows expected {row(u"industry"_s, u"Sales"_s, true), row(u"company"_s, u"Contoso"_s, true),
                                      row(u"annualPriority"_s, u"Renewals"_s, true), row(u"product"_s, u"CRM"_s, true)};
    EXPECT_EQ(rows, expected) << "the result's own company wins over the repeated one in extra";
}

// The expected list is the whole list after the merge, so a row changed or moved by mistake also
// fails the case.
struct MergeCase {
    const char *name;
    const char *answer;
    ProfileReviewRows expected;
};

TEST(ProfileReviewRowsTest, AFollowupAnswerMergesByItsTable)
{
    const QString question = u"When do you meet?"_s;
    // Both rows start confirmed, so a false in an expected row shows that the merge touched it.
    const ProfileReviewRows start {row(u"company"_s, u"Contoso"_s, true), row(u"meetingTime"_s, u"old"_s, true)};
    // In the first case the time and the suffix make the text "Monday 9:00 meeting" and the
    // frequency becomes the label, while the old meetingTime row stays as it was. The transcript
    // "t" adds no row there because extra had something to give. With an empty extra the
    // transcript gets a row whose key is "followup:" and the question.
    const std::vector<MergeCase> cases {
        {"frequency and time make one schedule row",
         R"({"transcript": "t", "extra": {"meetingFrequency": " Weekly ", "meetingTime": "Monday 9:00"}})",
         {start[0], start[1], row(u"meetingSchedule"_s, u"Monday 9:00 meeting"_s, false, u"Weekly"_s)}},
        {"a time alone updates its row and asks again",
         R"({"transcript": "t", "extra": {"meetingTime": " 10:00 "}})",
         {start[0], row(u"meetingTime"_s, u"10:00"_s, false)}},
        {"a repeated key overwrites and a new one is added",
         R"({"extra": {"company": "Fabrikam", "project": "Renewal"}})",
         {row(u"company"_s, u"Fabrikam"_s, false), start[1], row(u"project"_s, u"Renewal"_s, false)}},
        {"no extra: the transcript becomes a follow-up row",
         R"({"transcript": "  Mostly renewals.  ", "extra": "{}"})",
         {start[0], start[1], row(u"followup:When do you meet?"_s, u"Mostly renewals."_s, false, u"Follow-up"_s)}},
        {"no extra but an industry: both",
         R"({"transcript": "Retail.", "businessIndustry": "retail"})",
         {start[0], start[1], row(u"businessIndustry"_s, u"retail"_s, false),
          row(u"followup:When do you meet?"_s, u"Retail."_s, false, u"Follow-up"_s)}},
    };
    for (const MergeCase &c : cases) {
        // The merge changes the list in place, so each case works on a fresh copy.
        ProfileReviewRows rows = start;
        mergeFollowupAnswer(rows, organized(c.answer), question, u" meeting"_s, u"Follow-up"_s);
        EXPECT_EQ(rows, c.expected) << c.name;
    }
}

TEST(ProfileReviewRowsTest, OnlyConfirmedRowsAreSavedWithTheRoleResolvedAndTheRestAsExtra)
{
    // Covers each way a row can drop out: annualPriority and partner are unconfirmed, and product
    // is confirmed but blank.
    ProfileReviewRows rows {
        row(u"industry"_s, u"Legal"_s, true),
        row(u"company"_s, u"  Contoso  "_s, true),
        row(u"department"_s, u"Sales ops"_s, true),
        row(u"annualPriority"_s, u"Renewals"_s, false),
        row(u"product"_s, u"   "_s, true),
        row(u"meetingSchedule"_s, u"Monday 9:00 meeting"_s, true, u"Weekly"_s),
        row(u"followup:Who?"_s, u"Ada"_s, true, u"Follow-up"_s),
        row(u"partner"_s, u"Northwind"_s, false),
    };
    const ProfileSaveRequest save = profileSaveFromReview(rows, roles());
    EXPECT_EQ(save.industry, u"legal"_s) << "a role's label saves its code";
    EXPECT_EQ(save.company, u"Contoso"_s);
    EXPECT_FALSE(save.businessIndustry) << "no confirmed row held it";
    EXPECT_FALSE(save.customIndustry);
    EXPECT_EQ(save.fields, (OnboardingTextMap {{u"department"_s, u"Sales ops"_s}}));
    // Keys without a place of their own in the request go to extra with their text; the labels
    // "Weekly" and "Follow-up" are not saved.
    EXPECT_EQ(save.extra,
              (OnboardingTextMap {{u"meetingSchedule"_s, u"Monday 9:00 meeting"_s}, {u"followup:Who?"_s, u"Ada"_s}}));
}

TEST(ProfileReviewRowsTest, TheRoleResolvesByCodeOrLabelAndKeepsAnUnknownText)
{
    // Optional because the catalogue may be missing; the role is then kept as trimmed text, as "
    // Legal " shows below.
    const std::optional<ProfileOnboardingContext> context = roles();
    EXPECT_EQ(resolveProfileRoleCode(u" sales "_s, context), u"sales"_s);
    EXPECT_EQ(resolveProfileRoleCode(u"Legal"_s, context), u"legal"_s);
    EXPECT_EQ(resolveProfileRoleCode(u"Teacher"_s, context), u"Teacher"_s);
    EXPECT_EQ(resolveProfileRoleCode(u" Legal "_s, std::nullopt), u"Legal"_s);
    // A blank role and a missing one both resolve to nothing, not to an empty code.
    EXPECT_EQ(resolveProfileRoleCode(u"  "_s, context), std::nullopt);
    EXPECT_EQ(resolveProfileRoleCode(std::nullopt, context), std::nullopt);
}

} // namespace
} // namespace nolk::test
