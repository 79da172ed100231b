/*
 * Checks the profile onboarding models and the repository that fetches and saves them. The model
 * tests feed JSON literals to fromJson and pin which entries, flags and texts survive. The
 * repository tests set an answer for a path on the fake gateway, wait for the coroutine, then
 * check the result and often the last recorded body. Reads give an empty optional on failure,
 * while writes give a result with ok and a message, so the two kinds are checked differently.
 */
#include "app/services/onboarding/profile_onboarding_repository.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A read that finished with no value.
template<typename T>
bool answeredNone(const std::optional<std::optional<T>> &answer)
{
    // The outer optional is empty when the wait got no result, the inner one when the repository
    // had no value. Testing both keeps a timeout from passing as a failed read.
    return answer && !*answer;
}

QJsonObject json(const char *text)
{
    // Text that does not parse gives an empty object and no error, so a typo in a literal shows up
    // as default values in the checks.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(ProfileOnboardingModelsTest, TheContextKeepsOnlyUsableCatalogueEntriesAndReadsFlagsStrictly)
{
    const ProfileOnboardingContext context = ProfileOnboardingContext::fromJson(json(R"({
        "showGuide": true, "completed": "true", "dismissed": false, "missingFields": ["company"],
        "industries": [{"label": "no code"}, 7, {"code": "sales", "label": "Sales",
            "fields": [{"key": "", "label": "blank"}, {"key": "products", "label": "Products"}, "x"]},
            {"code": "legal", "fields": [{"key": "company", "label": "Firm"}, {"key": "practice"}]}],
        "businessIndustries": "none", "profile": null})"));
    EXPECT_TRUE(context.showGuide);
    EXPECT_FALSE(context.completed) << "only the boolean true counts";
    // Four entries go in and two come out: the one without a code and the number 7 are dropped.
    // The legal entry has no label and is still kept, so the code is what an entry needs.
    ASSERT_EQ(context.industries.size(), 2);
    EXPECT_EQ(context.industries.at(0).code, u"sales"_s);
    // Of the three fields, the one with an empty key and the bare text "x" are dropped.
    ASSERT_EQ(context.industries.at(0).fields.size(), 1);
    EXPECT_EQ(context.industries.at(0).fields.at(0).key, u"products"_s);
    // A text where a list belongs reads as an empty list and does not spoil the rest of the
    // context.
    EXPECT_TRUE(context.businessIndustries.isEmpty());
    // The company field only a later role carries is found, and that role's form leaves it out.
    ASSERT_TRUE(context.companyField());
    EXPECT_EQ(context.companyField()->label, u"Firm"_s);
    ASSERT_EQ(context.industries.at(1).formFields().size(), 1);
    EXPECT_EQ(context.industries.at(1).formFields().at(0).key, u"practice"_s);
    // A null profile is the empty profile.
    EXPECT_FALSE(context.profile.industry);
    EXPECT_FALSE(context.profile.company);
    EXPECT_TRUE(context.profile.fields.empty());

    // A text, a number and a missing flag each read as false, so the guide is never shown on a
    // loosely typed answer.
    for (const char *guide : {R"({"showGuide": "true"})", R"({"showGuide": 1})", R"({})"})
        EXPECT_FALSE(ProfileOnboardingContext::fromJson(json(guide)).showGuide) << guide;
}

TEST(ProfileOnboardingModelsTest, ProfileFieldsQuestionsAndExtraAreTrimmedAndDeduplicated)
{
    const ProfileOnboardingProfile profile = ProfileOnboardingProfile::fromJson(
        json(R"({"industry": " sales ", "fields": {"a": "  padded  ", "b": "   ", "c": null, "d": 5}})"));
    EXPECT_EQ(profile.industry, u" sales "_s) << "the saved code as sent";
    // "a" loses its padding, "b" is blank and "c" is null so both go, and the number 5 of "d"
    // becomes the text "5". The industry above is left untrimmed, unlike these values.
    const OnboardingTextMap expected {{u"a"_s, u"padded"_s}, {u"d"_s, u"5"_s}};
    EXPECT_EQ(profile.fields, expected);

    const ProfileOnboardingFollowupQuestions questions = ProfileOnboardingFollowupQuestions::fromJson(
        json(R"({"questions": ["  Which projects?  ", "Which projects?", "", 42]})"));
    // Trimming comes before the comparison: the padded first question equals the second, so one is
    // left. The empty text is dropped and 42 is kept as text.
    EXPECT_EQ(questions.questions, (QList<QString> {u"Which projects?"_s, u"42"_s}));
    EXPECT_TRUE(ProfileOnboardingFollowupQuestions::fromJson(json(R"({"questions": "x"})")).questions.isEmpty());

    // The extra may arrive as an object or as a text holding one, and both end as the same trimmed
    // map. Text that is blank, is not JSON or holds a list such as [1, 2] gives an empty map, not
    // a failure. Blank and null values are dropped, and 12 becomes "12".
    const struct {
        const char *answer;
        OnboardingTextMap extra;
    } cases[] = {
        {R"({"extra": "{}"})", {}},
        {R"({"extra": "   "})", {}},
        {R"({"extra": "not json"})", {}},
        {R"({"extra": "[1, 2]"})", {}},
        {R"({"extra": "{\"team\": \" Core \", \"empty\": \" \"}"})", {{u"team"_s, u"Core"_s}}},
        {R"({"extra": {"size": 12, "none": null}})", {{u"size"_s, u"12"_s}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProfileVoiceOrganizeResult::fromJson(json(c.answer)).extra, c.extra) << c.answer;
}

class ProfileOnboardingRepositoryTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base sets up the gateway the tests route on, and the sign-in headers are in place
        // before a test makes its first call.
        NetworkTestFixture::SetUp();
        signInHeaders();
    }
    ProfileOnboardingRepository repository;
};

TEST_F(ProfileOnboardingRepositoryTest, TheContextIsReadFromASuccessOnly)
{
    const QString path = ProfileOnboardingRepository::kContextPath.toString();
    // The result code "200" is given here by hand and has to be taken as a success.
    gateway.route("GET", path, FakeResponse::envelope(QJsonObject {{u"showGuide"_s, true}}, u"200"_s));
    const std::optional<std::optional<ProfileOnboardingContext>> context = test::waitFor(repository.fetchContext());
    ASSERT_TRUE(context && *context);
    EXPECT_TRUE((*context)->showGuide);
    const QList<RecordedRequest> sent = gateway.requestsTo(path);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().header("Content-Type"), "application/json");
    EXPECT_TRUE(sent.first().query.isEmpty());

    // Three ways to have no context: a success that holds a list, an HTTP error, and an object
    // under a failing result code. The last shows that the code is checked before the data is
    // used.
    for (const FakeResponse &answer : {FakeResponse::envelope(QJsonArray {}), FakeResponse::error(500),
                                       FakeResponse::envelope(QJsonObject {}, u"FAIL"_s)}) {
        gateway.route("GET", path, answer);
        EXPECT_TRUE(answeredNone(test::waitFor(repository.fetchContext())));
    }
}

TEST_F(ProfileOnboardingRepositoryTest, ASaveSendsOnlyWhatIsThereAndKeepsABlankBusinessIndustry)
{
    const QString path = ProfileOnboardingRepository::kProfilePath.toString();
    gateway.route("POST", path, FakeResponse::envelope(QJsonObject {{u"showGuide"_s, false}}));
    // The company is trimmed to "Acme" and " lead " to "lead", while the blank field is dropped.
    // Of the two blank texts passed here, the business industry is sent as "" and the other is
    // left out.
    const auto saved = test::waitFor(repository.saveProfile(
        u"  "_s, u" Acme "_s, u" "_s, {{u"role"_s, u" lead "_s}, {u"blank"_s, u"  "_s}}, std::nullopt));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->ok);
    EXPECT_EQ(gateway.requestsTo(path).last().json().object(),
              json(R"({"businessIndustry": "", "company": "Acme", "fields": {"role": "lead"}})"));

    // With nullopt the business industry key is missing altogether, unlike the "" above, so absent
    // and blank mean different things. The one entry of the last argument is blank, so it adds no
    // key either.
    test::waitFor(repository.saveProfile(std::nullopt, std::nullopt, std::nullopt, {}, u"sales"_s, {{u"x"_s, u" "_s}}));
    EXPECT_EQ(gateway.requestsTo(path).last().json().object(), json(R"({"industry": "sales"})"));

    // A message from the server is handed on as it came; the next answer has none, and there the
    // repository's own text stands in.
    gateway.route("POST", path, FakeResponse::envelope(QJsonValue(), u"BAD"_s, u"refused here"_s));
    EXPECT_EQ(test::waitFor(repository.saveProfile({}, {}, {}, {}, {}))->message, u"refused here"_s);
    gateway.route("POST", path, FakeResponse::json(QJsonObject {{u"resCode"_s, u"BAD"_s}}));
    EXPECT_EQ(test::waitFor(repository.saveProfile({}, {}, {}, {}, {}))->message,
              ProfileOnboardingRepository::kSaveFailedText);
}

TEST_F(ProfileOnboardingRepositoryTest, ADeferCountsAsDoneWithOrWithoutTheEnvelope)
{
    const QString path = ProfileOnboardingRepository::kDeferPath.toString();
    // A body without a result code counts as done whatever it holds, as the second and third rows
    // show. A bare body with a failing code is a refusal, and an HTTP 503 gives the network text
    // instead of the defer text.
    const struct {
        FakeResponse answer;
        bool ok;
        std::optional<QString> message;
    } cases[] = {
        {FakeResponse::envelope(QJsonObject {}), true, std::nullopt},
        {FakeResponse::json(QJsonObject {{u"deferred"_s, true}}), true, std::nullopt},
        {FakeResponse::json(QJsonObject {{u"showGuide"_s, false}}), true, std::nullopt},
        {FakeResponse::json(QJsonObject {{u"resCode"_s, u"E_STATE"_s}}), false,
         ProfileOnboardingRepository::kDeferFailedText},
        {FakeResponse::error(503), false, ProfileOnboardingRepository::kNetworkFailedText},
    };
    for (const auto &c : cases) {
        gateway.route("POST", path, c.answer);
        const auto deferred = test::waitFor(repository.defer());
        ASSERT_TRUE(deferred);
        EXPECT_EQ(deferred->ok, c.ok);
        EXPECT_EQ(deferred->message, c.message);
    }
    // A defer has nothing to say, but still posts an empty JSON object as its body.
    EXPECT_EQ(gateway.requestsTo(path).last().json().object(), QJsonObject());
}

TEST_F(ProfileOnboardingRepositoryTest, OrganizeAsksInChineseAndNeedsAnObjectAnswer)
{
    const QString path = ProfileOnboardingRepository::kStopAndOrganizePath.toString();
    gateway.route("POST", path, FakeResponse::envelope(QJsonObject {{u"company"_s, u"Acme"_s}}));
    const auto organized = test::waitFor(repository.stopAndOrganize(u"https://oss/a.wav"_s));
    // Checked in this order because the later parts are read through the earlier ones: the wait
    // finished, the call succeeded, and there is a result to look into.
    ASSERT_TRUE(organized && organized->ok && organized->organize);
    EXPECT_EQ(organized->organize->company, u"Acme"_s);
    // Called with the address alone, so "target" falls back to "default"; the language is sent
    // without being asked for.
    EXPECT_EQ(gateway.requestsTo(path).last().json().object(),
              json(R"({"audioOssUrl": "https://oss/a.wav", "language": "zh-CN", "target": "default"})"));

    // The envelope is a success but its data is a list, so the call still fails with the organize
    // text.
    gateway.route("POST", path, FakeResponse::envelope(QJsonArray {1}));
    const auto listed = test::waitFor(repository.stopAndOrganize(u"u"_s, u"Which projects?"_s));
    EXPECT_FALSE(listed->ok);
    EXPECT_EQ(listed->message, ProfileOnboardingRepository::kOrganizeFailedText);
    // A question passed as the second argument replaces "default" as the target.
    EXPECT_EQ(gateway.requestsTo(path).last().json().object().value(u"target"_s), u"Which projects?"_s);
}

TEST_F(ProfileOnboardingRepositoryTest, ATransportFailureIsLoggedByItsKindAndNeverRaised)
{
    // Opened before the calls, so that what they log is captured.
    ScopedLogCapture log;
    // The two reads are GET routes and the three writes below are POST routes. Each connection
    // drops before the response, so the successful envelope given here never arrives.
    for (const QString &path : {ProfileOnboardingRepository::kContextPath.toString(),
                                ProfileOnboardingRepository::kFollowupQuestionsPath.toString()})
        gateway.route("GET", path, FakeResponse::envelope(QJsonObject {}).withDrop(FakeDrop::BeforeResponse));
    for (const QString &path :
         {ProfileOnboardingRepository::kProfilePath.toString(), ProfileOnboardingRepository::kDeferPath.toString(),
          ProfileOnboardingRepository::kStopAndOrganizePath.toString()})
        gateway.route("POST", path, FakeResponse::envelope(QJsonObject {}).withDrop(FakeDrop::BeforeResponse));

    // The reads and the writes meet the same failure: the reads end with no value, the writes with
    // the shared network text, and none lets an exception out of the coroutine.
    EXPECT_TRUE(answeredNone(test::waitFor(repository.fetchContext())));
    EXPECT_TRUE(answeredNone(test::waitFor(repository.fetchFollowupQuestions())));
    EXPECT_EQ(test::waitFor(repository.saveProfile({}, {}, {}, {}, {}))->message,
              ProfileOnboardingRepository::kNetworkFailedText);
    EXPECT_EQ(test::waitFor(repository.defer())->message, ProfileOnboardingRepository::kNetworkFailedText);
    EXPECT_EQ(test::waitFor(repository.stopAndOrganize(u"u"_s))->message,
              ProfileOnboardingRepository::kNetworkFailedText);
    // The texts stop at the colon, so the failure kind that follows is not pinned. One line is
    // expected for each of the five calls, at debug level.
    for (const char *prefix : {"profileOnboarding context failed: ", "profileOnboarding follow-up questions failed: ",
                               "profileOnboarding save failed: ", "profileOnboarding defer failed: ",
                               "profileOnboarding stopAndOrganize failed: "})
        EXPECT_TRUE(log.contains(LogLevel::Debug, u"ProfileOnboarding", QString::fromLatin1(prefix))) << prefix;
}

} // namespace
} // namespace nolk::test
