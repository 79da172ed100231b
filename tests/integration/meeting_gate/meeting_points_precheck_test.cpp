/*
 * Drives the meeting entry gate against a fake gateway to see which decision an answer from the
 * points precheck leads to, then checks the answer parser on its own. The fixture tests go through
 * evaluate(), which waits for the gate's coroutine, so accounts, routes and log captures must be
 * in place before it is called. The gateway records what was sent, and the tests read that back to
 * check the request or its absence. The plain tests at the end need no gateway: they hand JSON
 * values or hand-made results straight to the result type.
 */
#include "app/models/meeting/meeting_points_precheck_result.h"
#include "app/services/meeting/meeting_entry_points_gate.h"
#include "app/services/meeting/meeting_points_precheck_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Decision = MeetingEntryPointsDecision;

class MeetingEntryPointsGateTest : public NetworkTestFixture {
protected:
    // The base fixture comes first, as the sign-in and the fake points service build on it. The id
    // u-7 is the one the header check and the accounts below rely on.
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        signInHeaders(u"u-7"_s, u"tok-7"_s);
        points = FakePointsService::install(gateway);
    }

    // Runs the gate to its end and returns its result. An empty optional means the wait ran out;
    // the default result returned then lets the caller's checks go on without dereferencing
    // nothing.
    MeetingEntryPointsGateResult evaluate(const std::optional<QString> &userId)
    {
        const std::optional<MeetingEntryPointsGateResult> result
            = test::waitFor(MeetingEntryPointsGate::evaluate(userId));
        EXPECT_TRUE(result) << "the gate did not answer in time";
        return result.value_or(MeetingEntryPointsGateResult {});
    }

    std::shared_ptr<FakePointsService> points;
};

// The cases share one user, and each pass replaces that user's account before asking again.
TEST_F(MeetingEntryPointsGateTest, TheAccountsAnswerDecidesTheEntry)
{
    struct Case {
        const char *name;
        FakePointsService::Account account;
        Decision decision;
    };
    // The level matters only for a refusal: the first account is FREE and still proceeds. A
    // refused account is asked to subscribe when its level is free, while PRO and a missing level
    // both lead to the credits decision.
    const Case cases[] = {
        {"allowed", {.allowed = true, .accountLevel = u"FREE"_s}, Decision::proceedToPermission},
        {"free account", {.allowed = false, .accountLevel = u"free"_s}, Decision::showSubscriptionRequired},
        {"paying account", {.allowed = false, .accountLevel = u"PRO"_s}, Decision::showCreditsInsufficient},
        {"no level", {.allowed = false, .accountLevel = QString()}, Decision::showCreditsInsufficient},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        points->setAccount(u"u-7"_s, c.account);
        // The blanks are deliberate: the gate must trim the id, and the request body below is
        // expected to hold u-7.
        const MeetingEntryPointsGateResult gate = evaluate(u"  u-7 "_s);
        EXPECT_EQ(gate.decision, c.decision);
        // A refusal is still a successful precheck; success tells that the answer was readable,
        // allowed tells what it said.
        EXPECT_TRUE(gate.precheck.success);
        EXPECT_EQ(gate.precheck.allowed, c.account.allowed);
    }
    const QList<RecordedRequest> requests = gateway.requestsTo(MeetingPointsPrecheckService::kPrecheckPath.toString());
    // One request per case, so an earlier answer is not reused for the same user. The assertion
    // also guards first() below.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.first().method, "POST");
    EXPECT_EQ(requests.first().json().object(),
              (QJsonObject {{u"userId"_s, u"u-7"_s}, {u"abilityCode"_s, u"MEETING_RECORDING"_s}}));
    EXPECT_EQ(requests.first().header("x-user-id"), "u-7") << "the common headers go with it";
}

// Whatever goes wrong, the decision is the same abort; the message is what tells a network fault
// from a server's answer.
TEST_F(MeetingEntryPointsGateTest, AFailedPrecheckAbortsAndSaysWhetherTheNetworkWasAtFault)
{
    struct Case {
        const char *name;
        std::function<void()> script;
        std::optional<QString> message;
        bool networkFailure;
    };
    // The success code is matched by case, so "ok" fails and becomes the message itself. A server
    // reason wins over the code: POINTS_ERROR with "busy" gives "busy". With neither there is no
    // message, and that counts as a network failure.
    const Case cases[] = {
        {"resCode in lower case", [&] { points->setFailure(u"ok"_s); }, u"ok"_s, false},
        {"server reason", [&] { points->setFailure(u"POINTS_ERROR"_s, u"busy"_s); }, u"busy"_s, false},
        {"neither code nor reason", [&] { points->setFailure(std::nullopt); }, std::nullopt, true},
        {"HTTP error",
         [&] {
             // Routes set here take the place of the fake service's answer on the same path, so
             // the cases that script points stand before them.
             gateway.route("POST", MeetingPointsPrecheckService::kPrecheckPath.toString(), FakeResponse::error(404));
         },
         std::nullopt, true},
        {"not an object",
         [&] {
             gateway.route("POST", MeetingPointsPrecheckService::kPrecheckPath.toString(),
                           FakeResponse::json(QJsonArray {1, 2}));
         },
         u"invalid_response"_s, false},
        {"dropped connection",
         [&] {
             // The envelope never arrives, as the connection drops before the response.
             gateway.route("POST", MeetingPointsPrecheckService::kPrecheckPath.toString(),
                           FakeResponse::envelope(QJsonObject {}).withDrop(FakeDrop::BeforeResponse));
         },
         std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        const MeetingEntryPointsGateResult gate = evaluate(u"u-7"_s);
        EXPECT_EQ(gate.decision, Decision::abortPrecheckFailed);
        EXPECT_FALSE(gate.precheck.success);
        EXPECT_EQ(gate.precheck.message, c.message);
        EXPECT_EQ(gate.precheck.isNetworkFailure(), c.networkFailure);
        EXPECT_FALSE(gate.precheck.isMissingUserId());
    }
}

// An absent id and one made of blanks are treated alike, and both stop before a request is made.
TEST_F(MeetingEntryPointsGateTest, AMissingUserIdNeverReachesTheNetwork)
{
    // The capture has to exist before the gate runs, or the lines checked below would be missed.
    const ScopedLogCapture log;
    for (const std::optional<QString> &userId : {std::optional<QString>(), std::optional<QString>(u"   "_s)}) {
        const MeetingEntryPointsGateResult gate = evaluate(userId);
        EXPECT_EQ(gate.decision, Decision::abortPrecheckFailed);
        EXPECT_TRUE(gate.precheck.isMissingUserId());
        EXPECT_FALSE(gate.precheck.isNetworkFailure());
    }
    // Counts requests to any path, not just the precheck's.
    EXPECT_EQ(gateway.requestCount(), 0);
    EXPECT_TRUE(log.lines().contains(u"[POINTS] precheck skipped: missing_userId abilityCode=MEETING_RECORDING"_s));
    EXPECT_TRUE(log.lines().contains(
        u"[POINTS] decision=abortPrecheckFailed success=false allowed=false level=null message=missing_userId"_s));
}

TEST_F(MeetingEntryPointsGateTest, TheExchangeIsLogged)
{
    const ScopedLogCapture log;
    points->setAccount(u"u-7"_s, {.allowed = false, .accountLevel = u"FREE"_s, .availablePoints = 0});
    evaluate(u"u-7"_s);
    const QStringList lines = log.lines();
    // The keys stand in alphabetical order because QJsonObject sorts them, so the whole line can
    // be compared.
    EXPECT_TRUE(lines.contains(u"[POINTS] precheck req={\"abilityCode\":\"MEETING_RECORDING\",\"userId\":\"u-7\"}"_s))
        << lines.join(u'\n').toStdString();
    // The response is matched by its start and one field, which leaves the rest of the fake's
    // answer free to change.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(u"[POINTS] precheck res={"_s) && line.contains(u"\"availablePoints\":0"_s);
    }));
    EXPECT_TRUE(lines.contains(
        u"[POINTS] decision=showSubscriptionRequired success=true allowed=false level=FREE message=null"_s));
}

// Answers the gateway cannot easily be made to send.
TEST(MeetingPointsPrecheckResultTest, ReadsOnlyAStrictSuccessEnvelope)
{
    struct Case {
        const char *body;
        bool success;
        bool allowed;
        std::optional<QString> level;
        std::optional<QString> message;
    };
    // The envelope and its content are judged apart. Only the JSON value true allows: "true" and 1
    // leave success set but allowed false. The code must be exactly the text OK, so " OK" and 200
    // fail and turn into the message, blank included. Content that is absent or an array is
    // reported as missing_resContent.
    const Case cases[] = {
        {R"({"resCode":"OK","resContent":{"allowed":true,"accountLevel":"PRO"}})", true, true, u"PRO"_s, {}},
        {R"({"resCode":"OK","resContent":{"allowed":"true","accountLevel":"free"}})", true, false, u"free"_s, {}},
        {R"({"resCode":"OK","resContent":{"allowed":1,"accountLevel":null}})", true, false, {}, {}},
        {R"({"resCode":" OK","resContent":{"allowed":true}})", false, false, {}, u" OK"_s},
        {R"({"resCode":200,"resContent":{"allowed":true}})", false, false, {}, u"200"_s},
        {R"({"resCode":"OK","resContent":[]})", false, false, {}, u"missing_resContent"_s},
        {R"({"resCode":"OK"})", false, false, {}, u"missing_resContent"_s},
        {R"({"resCode":"DENIED","resMessage":"no"})", false, false, {}, u"no"_s},
        {R"({})", false, false, {}, {}},
        {R"("text")", false, false, {}, u"invalid_response"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // QJsonDocument takes an array or object as its root, so the body is wrapped in an array
        // and taken out again. This lets the bare string case through as well.
        const QByteArray wrapped = QByteArray("[") + c.body + "]";
        const QJsonValue body = QJsonDocument::fromJson(wrapped).array().first();
        const MeetingPointsPrecheckResult result = MeetingPointsPrecheckResult::fromResponse(body);
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.allowed, c.allowed);
        EXPECT_EQ(result.accountLevel, c.level);
        EXPECT_EQ(result.message, c.message);
    }
}

// Both message checks trim first: " network " and a blank message are network failures, "
// missing_userId " is a missing id.
TEST(MeetingPointsPrecheckResultTest, TellsNetworkFailuresAndFreeAccountsApart)
{
    EXPECT_TRUE(MeetingPointsPrecheckResult::fail(u" network "_s).isNetworkFailure());
    EXPECT_TRUE(MeetingPointsPrecheckResult::fail(u"  "_s).isNetworkFailure());
    EXPECT_FALSE(MeetingPointsPrecheckResult::fail(u"invalid_response"_s).isNetworkFailure());
    EXPECT_TRUE(MeetingPointsPrecheckResult::fail(u" missing_userId "_s).isMissingUserId());
    // This result has no message, which on a failed one would mean a network fault; success rules
    // that out. The level "Free" shows that case is ignored.
    MeetingPointsPrecheckResult free;
    free.success = true;
    free.accountLevel = u"Free"_s;
    EXPECT_TRUE(free.isFreeAccount());
    EXPECT_FALSE(free.isNetworkFailure());
    EXPECT_EQ(MeetingEntryPointsGate::decisionFromPrecheck(free), Decision::showSubscriptionRequired);
}

} // namespace
} // namespace nolk::test
