/*
 * Checks how a record window gets a signed-in session from what is stored in the preferences. Each
 * case starts with a new auth service that has no session in memory and asks
 * MeetingGateAuthSession to make it ready, or to recover it. The outcome is read in three places:
 * the session in memory, the shared HTTP headers and the exact log lines. The gateway's request
 * count shows that restoring makes no server call.
 */
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_requirement.h"
#include "app/network/session/auth_session_store.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/meeting_entry_points_gate.h"
#include "app/services/meeting/recording/meeting_gate_auth_session.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/test_environment.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A record window's engine: its own auth service, which has not restored the
// session yet, and every environment's gateway on the fake one (the restore
// rebuilds the HTTP client for the persisted environment).
class MeetingGateAuthSessionTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the deployment file below is written with its gateway's
        // address.
        NetworkTestFixture::SetUp();
        const QString deployment = TestEnvironment::root() + u"/gate-deployment.json"_s;
        ASSERT_TRUE(TestEnvironment::writeDeploymentOn(deployment, gateway.baseUrl().toString()));
        // The test environment replaces it before the next case.
        qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(deployment));
        // The settings are read again after the variable is set and before the services are built,
        // so that the services are made under the fake deployment.
        DeploymentSettings::reload();
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    }

    void storeSession()
    {
        // Comparing the optional with true fails on a timeout as well as on a failed write. An
        // ASSERT in a helper returns from the helper alone: the test is marked failed but its body
        // goes on.
        ASSERT_EQ(test::waitFor(AuthSessionStore::writeCredentials(PreferencesStore::instance(), u"pro"_s, u"u-1001"_s,
                                                                   u"tok-demo-1001"_s, 5, 1, u"Demo"_s)),
                  true);
    }

    // A wait that runs out counts as not ready.
    bool ensureReady() { return test::waitFor(MeetingGateAuthSession::ensureReady(auth)).value_or(false); }

    static bool headersCarryTheUser()
    {
        // The headers are static to ApiHttpManager rather than held by `auth`, so they can be
        // missing while the session is in memory.
        return AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders());
    }

    std::shared_ptr<AuthService> auth;
};

TEST_F(MeetingGateAuthSessionTest, AnEmptyMemoryRestoresFromThePreferencesWithoutAServerCall)
{
    const ScopedLogCapture log;
    storeSession();
    // Storing writes to the preferences alone; the service's memory is still empty, which makes
    // the next call take the restoring path.
    ASSERT_FALSE(auth->session());
    ASSERT_TRUE(ensureReady());
    ASSERT_TRUE(auth->session());
    EXPECT_EQ(auth->session()->userId, u"u-1001"_s);
    EXPECT_TRUE(headersCarryTheUser());
    EXPECT_EQ(gateway.requestCount(), 0) << "the record window does not verify the session";
    EXPECT_TRUE(
        log.lines().contains(u"[POINTS] ensureAuthSession: memory empty, tryRestoreSession isSubWindow=true"_s));
    EXPECT_TRUE(
        log.lines().contains(u"[POINTS] ensureAuthSession: restored=true ok=true userId=u-1001 hasSyncHeaders=true"_s))
        << log.lines().join(u'\n').toStdString();

    // The restored client and headers carry the pre-check.
    FakePointsService::install(gateway);
    // The gateway has had no request up to here, so the one counted below is the pre-check's own.
    // Its token shows that the restored credentials are what was sent.
    const std::optional<MeetingEntryPointsGateResult> gate
        = test::waitFor(MeetingEntryPointsGate::evaluate(auth->session()->userId));
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->decision, MeetingEntryPointsDecision::proceedToPermission);
    ASSERT_EQ(gateway.requestCount(), 1);
    EXPECT_EQ(gateway.requests().first().header("x-user-token"), "tok-demo-1001");
}

TEST_F(MeetingGateAuthSessionTest, WithoutAStoredSessionNoUserIsReady)
{
    EXPECT_FALSE(ensureReady());
    // The fallback is true here, so a recovery that times out fails the check instead of passing
    // for a refusal.
    EXPECT_FALSE(test::waitFor(MeetingGateAuthSession::recoverFromPrefs(auth)).value_or(true));
    EXPECT_FALSE(auth->session());
    EXPECT_EQ(gateway.requestCount(), 0);
}

TEST_F(MeetingGateAuthSessionTest, ASessionInMemoryRebuildsHeadersThatWentMissing)
{
    storeSession();
    ASSERT_TRUE(ensureReady());
    // Capturing starts after the first restore, so its log lines are not among those checked.
    const ScopedLogCapture log;
    // Empties the headers but leaves the session in memory, which separates the two states that
    // ensureReady looks at.
    ApiHttpManager::replaceSyncHeaders({});
    ASSERT_TRUE(ensureReady());
    EXPECT_TRUE(headersCarryTheUser());
    EXPECT_TRUE(log.lines().contains(
        u"[POINTS] ensureAuthSession: memory hit userId=u-1001 but syncHeaders empty → refresh isSubWindow=true"_s))
        << log.lines().join(u'\n').toStdString();
    // With headers in place nothing is rebuilt.
    ASSERT_TRUE(ensureReady());
    // `contains` compares whole lines, so the longer line of the refresh above cannot satisfy this
    // check.
    EXPECT_TRUE(log.lines().contains(u"[POINTS] ensureAuthSession: memory hit userId=u-1001 isSubWindow=true"_s));
    EXPECT_EQ(gateway.requestCount(), 0);
}

TEST_F(MeetingGateAuthSessionTest, RecoveryReadsASessionStoredAfterTheWindowStarted)
{
    const ScopedLogCapture log;
    // This first attempt finds nothing; the recovery below shows that a miss is not held against a
    // session stored later.
    EXPECT_FALSE(ensureReady());
    storeSession();
    ASSERT_TRUE(test::waitFor(MeetingGateAuthSession::recoverFromPrefs(auth)).value_or(false));
    EXPECT_EQ(auth->session()->userId, u"u-1001"_s);
    EXPECT_TRUE(headersCarryTheUser());
    EXPECT_TRUE(log.lines().contains(
        u"[POINTS] recoverAuthSession: restored=true ok=true userId=u-1001 hasSyncHeaders=true"_s));
    EXPECT_EQ(gateway.requestCount(), 0);
}

} // namespace
} // namespace nolk::test
