/*
 * Brings the process-wide network state to a known start for each test and offers ways to sign a
 * user in. SetUp() resets everything, starts the fake gateway and points the HTTP client at it;
 * TearDown() resets again, so nothing carries over to the next test. The sign-in helpers differ in
 * depth: headers alone, stored credentials alone, or both together with a restored AuthService.
 * Asynchronous steps are waited for, and one that yields no value counts as failed.
 */
#include "tests/support/network/network_test_fixture.h"

#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/network/chain/accept_language.h"
#include "app/network/chain/common_request_headers.h"
#include "app/network/chain/timezone_service.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/proxy/system_proxy_http_overrides.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/network/session/auth_session_guard.h"
#include "app/network/session/auth_session_store.h"
#include "app/services/auth/auth_service.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/secrets/secret_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/nolk_test_process.h"

#include <QtCore/QFile>

using namespace Qt::StringLiterals;

namespace nolk::test {

void resetNetworkState()
{
    test::waitFor(PreferencesStore::instance().clear());
    // Settles the secret backend on the real clock, before any test installs a fake one.
    test::waitFor(SecretStore::instance().read(u"nolk.test.warm-up"_s));
    ApiHttpManager::replaceSyncHeaders({});
    AcceptLanguage::resetForTesting();
    CommonRequestHeaders::resetForTesting();
    TimezoneService::resetForTesting();
    resetSystemProxyForTesting();
    AuthSessionGuard::resetForTesting();
    AuthSessionBridge::resetForTesting();
    AuthSessionFileBridge::resetForTesting();
    AppConstant::resetForTesting();
    NolkDevToolsUnlock::listenable().setUnlocked(false);
}

void NetworkTestFixture::SetUp()
{
    resetNetworkState();
    // The gateway has to listen before its base URL is used below. If it can't, the assertion
    // leaves SetUp() and GoogleTest skips the test body.
    ASSERT_TRUE(gateway.listen());
    ApiHttpManager::instance().init(ApiHttpConfig {.baseUrl = gateway.baseUrl().toString()});
}

void NetworkTestFixture::TearDown()
{
    resetNetworkState();
}

// Changes the cached headers alone; no session is stored or restored.
void NetworkTestFixture::signInHeaders(const QString &userId, const QString &userToken)
{
    ApiHttpManager::replaceSyncHeaders(
        CommonRequestHeaders::buildSync(u"zh-CN"_s, u"1.2.3"_s, true, u"Asia/Shanghai"_s, userId, userToken));
}

void NetworkTestFixture::useGatewayDeployment()
{
    const QString deployment = writeGatewayDeploymentFile(gateway.baseUrl());
    // Leaves this method but not the calling test, which goes on unless it checks for a fatal
    // failure itself.
    ASSERT_FALSE(deployment.isEmpty());
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(deployment));
    DeploymentSettings::reload();
}

// The order matters: the restore reads what the write stored, and the headers change after both
// succeeded. A failed restore therefore leaves the credentials written and the headers as they
// were. The restore is told not to ask the server.
bool NetworkTestFixture::signInStoredSession(AuthService &auth, const QString &userId, const QString &userToken)
{
    if (!test::waitFor(AuthSessionStore::writeCredentials(PreferencesStore::instance(), u"pro"_s, userId, userToken, 5,
                                                          1, u"Demo"_s))
             .value_or(false))
        return false;
    if (!test::waitFor(auth.tryRestoreSession({.verifyWithServer = false, .clearInvalidSession = false}))
             .value_or(false))
        return false;
    signInHeaders(userId, userToken);
    return true;
}

bool storeSignedInSession(const FakeAccountUser &user)
{
    PreferencesStore &prefs = PreferencesStore::instance();
    // The environment key is written after the credentials and names the same "pro" environment;
    // if the credentials fail, it is left alone.
    return test::waitFor(AuthSessionStore::writeCredentials(prefs, u"pro"_s, user.userId, user.userToken,
                                                            user.platformType, user.businessType, user.userNickname))
               .value_or(false)
        && test::waitFor(prefs.setString(AppConstant::kLegacyEnvKey.toString(), u"pro"_s)).value_or(false);
}

QByteArray preferencesFileBytes()
{
    QFile file(PreferencesStore::instance().filePath());
    // A file that can't be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the pointer by value, so the counter lives at least as long as the coroutine.
QCoro::Task<> countSessionLoss(std::shared_ptr<int> count)
{
    ++*count;
    co_return;
}

} // namespace nolk::test
