/*
 * Checks the decision that lets a recording start, turns it down or abandons it, using the fake
 * points service behind the gateway. Each test prepares the account, the sign-in or the owner's
 * lifetime, awaits one decision and compares its outcome. The number of precheck requests is
 * checked as well, because a signed-out user or a vanished owner must not cause one.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/core/api_service.h"
#include "app/services/meeting/recording/meeting_record_entry_gate.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/record_session_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Outcome = MeetingRecordEntryOutcome;

// The record window's entry gate against the fake gateway's points service,
// for the fixture's signed-in user unless a case signs out.
class MeetingRecordEntryGateTest : public RecordSessionFixture {
protected:
    std::optional<MeetingRecordEntryDecision> decide()
    {
        // The owner outlives the wait, so the guard stays valid until the decision is there.
        const QObject owner;
        return test::waitFor(MeetingRecordEntryGate::decide(auth, Guard(&owner)));
    }
    qsizetype prechecks() const { return gateway.requestsTo(FakePointsService::kPrecheckPath.toString()).size(); }
};

TEST_F(MeetingRecordEntryGateTest, APrecheckOfTheSignedInUserDecidesTheStart)
{
    // A refused precheck splits by account level: FREE leads to a subscription, PRO to a lack of
    // credits. A precheck that fails is an outcome of its own and not a refusal.
    const struct {
        const char *name;
        std::function<void(FakePointsService &)> script;
        Outcome outcome;
    } cases[] = {
        {"points left", [](FakePointsService &) {}, Outcome::start},
        {"free account without points",
         [](FakePointsService &p) { p.setAccount(u"u-1001"_s, {.allowed = false, .accountLevel = u"FREE"_s}); },
         Outcome::subscriptionRequired},
        {"paying account without points",
         [](FakePointsService &p) { p.setAccount(u"u-1001"_s, {.allowed = false, .accountLevel = u"PRO"_s}); },
         Outcome::creditsInsufficient},
        {"failed precheck", [](FakePointsService &p) { p.setFailure(u"POINTS_ERROR"_s, u"busy"_s); },
         Outcome::precheckFailed},
    };
    // The failure, which stays, comes last.
    for (const auto &c : cases) {
        // Puts the account back to its defaults, so a refusal set by the previous case does not
        // carry over.
        points->setAccount(u"u-1001"_s, {});
        c.script(*points);
        // The gateway's count runs on through the loop, so each case compares against its own
        // starting value.
        const qsizetype before = prechecks();
        const std::optional<MeetingRecordEntryDecision> decision = decide();
        ASSERT_TRUE(decision) << c.name;
        EXPECT_EQ(decision->outcome, c.outcome) << c.name;
        EXPECT_EQ(prechecks(), before + 1) << c.name;
    }
}

TEST_F(MeetingRecordEntryGateTest, AMissingUserThatPreferencesCannotRestoreIsSignedOutWithoutAPrecheck)
{
    // The fresh service has no signed-in user, and clearing the preferences takes away what it
    // could restore one from. Both steps are needed to reach the signed-out outcome.
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    test::waitFor(PreferencesStore::instance().clear());
    const std::optional<MeetingRecordEntryDecision> decision = decide();
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->outcome, Outcome::signedOut);
    EXPECT_EQ(prechecks(), 0);
}

TEST_F(MeetingRecordEntryGateTest, AGateWhoseOwnerIsGoneAsksNoPrecheck)
{
    Guard gone(nullptr);
    {
        const QObject owner;
        // The guard is taken while the owner lives, and the owner dies at the end of this block,
        // before the decision is asked for.
        gone = Guard(&owner);
    }
    const std::optional<MeetingRecordEntryDecision> decision
        = test::waitFor(MeetingRecordEntryGate::decide(auth, gone));
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->outcome, Outcome::abandoned);
    // Gives a request sent by mistake time to reach the gateway before the count is read.
    settle();
    EXPECT_EQ(prechecks(), 0);
}

} // namespace
} // namespace nolk::test
