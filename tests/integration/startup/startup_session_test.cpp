#include "app/common/environment/app_constant.h"
#include "app/generated/nolk_build_info.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/network/session/auth_session_store.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/nolk_test_process.h"

#include <QtCore/QJsonValue>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The program loads its libraries and restores under the sanitizers.
constexpr auto kSessionProcessBound = 60s;
constexpr QStringView kTokensPath = u"/pellax-account/tokens";

// The real program, with a stored session, against a gateway of the test's own.
class StartupSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loss file's folder is looked up once per engine; every case has a home of its own.
        AuthSessionFileBridge::resetForTesting();
        ASSERT_TRUE(gateway.listen());
        account = FakeAccountService::install(gateway);
        const FakeAccountUser &user = account->options().user;
        account->acceptToken(user.userToken);
        ASSERT_TRUE(storeSignedInSession(user));
    }
    void TearDown() override
    {
        if (nolk.state() != QProcess::NotRunning) {
            nolk.terminate();
            if (!nolk.waitForFinished(10000)) {
                nolk.kill();
                nolk.waitForFinished(5000);
            }
        }
    }

    void start()
    {
        const QString deployment = writeGatewayDeploymentFile(gateway.baseUrl());
        ASSERT_FALSE(deployment.isEmpty());
        startNolkOffscreen(nolk, output, deployment);
        ASSERT_TRUE(nolk.waitForStarted(10000));
    }

    bool waitForLine(const QString &text)
    {
        return test::waitUntil([&] { return output.contains(text) || nolk.state() == QProcess::NotRunning; },
                               kSessionProcessBound)
            && output.contains(text);
    }
    // Every clearing of a signed-in (or still unknown) state.
    qsizetype signOuts() const { return output.count(u"[AuthState] clearSignedInState "_s); }

    FakeGateway gateway;
    std::shared_ptr<FakeAccountService> account;
    QProcess nolk;
    QString output;
};

TEST_F(StartupSessionTest, TheRestoreChecksTheTokenWithTheCommonHeaders)
{
    start();
    ASSERT_TRUE(waitForLine(u" signedIn userId=u-1001\n"_s)) << output.toStdString();
    const QList<RecordedRequest> checks = gateway.requestsTo(kTokensPath.toString());
    ASSERT_EQ(checks.size(), 1);
    const RecordedRequest &check = checks.first();
    EXPECT_EQ(check.method, "GET");
    EXPECT_EQ(check.query.queryItemValue(u"userId"_s), u"u-1001"_s);
    EXPECT_EQ(check.header("x-client-type"), "macos");
    EXPECT_EQ(check.header("x-platform-type"), "5");
    EXPECT_EQ(check.header("x-client-ver"), kAppVersion.toUtf8()) << "the build's version";
    EXPECT_FALSE(check.header("accept-language").isEmpty());
    EXPECT_FALSE(check.header("x-user-timezone").isEmpty());
    EXPECT_EQ(signOuts(), 0);
}

TEST_F(StartupSessionTest, AServerRejectionSignsOutOnce)
{
    gateway.routeEnvelope("GET", kTokensPath.toString(), QJsonValue(), u"NOT_LOGIN"_s, u"signed in elsewhere"_s);
    start();
    ASSERT_TRUE(waitForLine(u" signedOut\n"_s)) << output.toStdString();
    // Whatever else the rejection starts has settled by the next poll of the
    // bridge. A loss file from this process marks that poll: the main window
    // reads it there, and nobody is signed in for it to sign out.
    ASSERT_TRUE(waitForLine(u"[AuthSessionBridge] registerMainWindow ok"_s));
    const std::optional<std::optional<QString>> written
        = test::waitFor(AuthSessionFileBridge::writeSessionLost(false, u"u-1001"_s));
    ASSERT_TRUE(written);
    ASSERT_FALSE(*written) << written->value_or(QString()).toStdString();
    ASSERT_TRUE(waitForLine(u"[AuthSessionFileBridge] ignored auth_session_lost file: nobody signed in"_s))
        << output.toStdString();
    EXPECT_EQ(signOuts(), 1) << output.toStdString();
    EXPECT_FALSE(output.contains(u" signedIn userId="_s) || output.contains(u"recovered from prefs"_s));
}

TEST_F(StartupSessionTest, ASessionLossFileFromAnotherProcessSignsOutTheMainWindow)
{
    start();
    ASSERT_TRUE(waitForLine(u" signedIn userId=u-1001\n"_s)) << output.toStdString();
    // This test process plays the secondary window that lost the session: the
    // stored credentials are gone, so the main window has nothing to recover.
    PreferencesStore &prefs = PreferencesStore::instance();
    ASSERT_EQ(test::waitFor(AuthSessionStore::clearCredentials(prefs, u"pro"_s, u"pro"_s)), true);
    const std::optional<std::optional<QString>> written
        = test::waitFor(AuthSessionFileBridge::writeSessionLost(false, u"u-1001"_s));
    ASSERT_TRUE(written);
    ASSERT_FALSE(*written) << written->value_or(QString()).toStdString();
    ASSERT_TRUE(waitForLine(u"[AuthState] clearSignedInState reason=AuthState.handleSessionLost "_s))
        << output.toStdString();
    EXPECT_EQ(signOuts(), 1);
}

} // namespace
} // namespace nolk::test
