/*
 * Signs in, restores, switches environment and logs out through AuthService against a fake account
 * server, then checks what is left behind. A session lives in three places that have to agree: in
 * memory, in entries scoped to one environment, and in active copies under unscoped preference
 * keys. The fixture installs the account server on the gateway first and then builds the service
 * for pro. Tests either log in through the service or write a session straight to the store, and
 * replace single gateway routes to produce failures.
 */
#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_store.h"
#include "app/services/auth/auth_service.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/secrets/secret_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A folder where a store's file should be: the store can neither read nor
// replace it, so its writes fail (for root too).
class BlockedFile final {
public:
    explicit BlockedFile(QString path)
        : m_path(std::move(path))
    {
        // A file already at this path would make mkpath fail, so it is removed before the folder
        // takes its place.
        QFile::remove(m_path);
        blocked = QDir().mkpath(m_path);
    }
    // Taking the folder away lets the store write its file again, so the length of the block is
    // the scope of this object.
    ~BlockedFile() { QDir(m_path).removeRecursively(); }
    // Check this before relying on the block: if the folder could not be made, the store's writes
    // may succeed and the test would prove nothing.
    bool blocked = false;

private:
    QString m_path;
};

class AuthServiceTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        account = FakeAccountService::install(gateway);
        auth = std::make_unique<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    }

    // Writes a session as an earlier run would have left it, without a login. The fake server
    // doesn't know the token until acceptToken() is called, so a restore that verifies is rejected
    // by default.
    void storeSession(const QString &env, const QString &token = u"tok-demo-1001"_s)
    {
        ASSERT_EQ(test::waitFor(AuthSessionStore::writeCredentials(prefs, env, u"u-1001"_s, token, 5, 1, u"Demo"_s)),
                  true);
    }
    // A wait that brings no answer counts as a failed restore.
    bool restore(AuthService::RestoreOptions options = {})
    {
        return test::waitFor(auth->tryRestoreSession(options)).value_or(false);
    }
    // Looks at the entries of one environment only, not at the active copies. The nested optionals
    // collapse into one answer: true only if the read finished and found credentials.
    bool hasScoped(const QString &env)
    {
        return test::waitFor(AuthSessionStore::readScopedOnly(prefs, env)).value_or(std::nullopt).has_value();
    }

    PreferencesStore &prefs = PreferencesStore::instance();
    std::shared_ptr<FakeAccountService> account;
    std::unique_ptr<AuthService> auth;
};

TEST_F(AuthServiceTest, RestoreVerifiesTheStoredSessionWithTheServer)
{
    storeSession(u"pro"_s);
    account->acceptToken(u"tok-demo-1001"_s);
    ASSERT_TRUE(restore());
    ASSERT_TRUE(auth->session());
    EXPECT_EQ(auth->session()->userId, u"u-1001"_s);
    EXPECT_EQ(auth->session()->userNickname, u"Demo"_s);
    // Login, verification and logout share this path, so the last request is taken and its method
    // checked.
    const RecordedRequest verify = gateway.requestsTo(u"/pellax-account/tokens"_s).last();
    EXPECT_EQ(verify.method, "GET");
    EXPECT_EQ(verify.query.queryItemValue(u"platformType"_s), u"5"_s);
    EXPECT_EQ(verify.header("Content-Type"), "application/json");
    EXPECT_EQ(prefs.getString(u"auth_environment"_s), u"pro"_s);
}

TEST_F(AuthServiceTest, ARejectedSessionIsClearedWithItsConsentMarks)
{
    storeSession(u"pro"_s);
    // This key ends in the user's id and has to go with the session, while other.key belongs to no
    // user and shows that the rest of the preferences is left alone.
    ASSERT_EQ(test::waitFor(prefs.setBool(u"meeting_recording_compliance_confirmed_v1_u-1001"_s, true)), true);
    ASSERT_EQ(test::waitFor(prefs.setBool(u"other.key"_s, true)), true);
    EXPECT_FALSE(restore()) << "the server does not know the token";
    EXPECT_FALSE(auth->session());
    EXPECT_FALSE(hasScoped(u"pro"_s));
    EXPECT_FALSE(prefs.contains(u"nolk.desktop.userId"_s));
    EXPECT_FALSE(prefs.contains(u"meeting_recording_compliance_confirmed_v1_u-1001"_s));
    EXPECT_TRUE(prefs.contains(u"other.key"_s));
}

TEST_F(AuthServiceTest, AVerificationThatCannotReachTheServerKeepsTheSession)
{
    storeSession(u"pro"_s);
    // A 503 says nothing about the token. Only a rejection may clear the session, otherwise a
    // server outage would sign users out.
    gateway.route("GET", u"/pellax-account/tokens"_s, FakeResponse::error(503));
    ASSERT_TRUE(restore());
    EXPECT_TRUE(auth->session());
    EXPECT_TRUE(hasScoped(u"pro"_s));
}

TEST_F(AuthServiceTest, RestoreWithoutVerifyingReadsTheStoreOnly)
{
    storeSession(u"pro"_s);
    // The token was never made known to the fake server, so success here can only come from the
    // store; the empty request list confirms it.
    ASSERT_TRUE(restore({.verifyWithServer = false, .clearInvalidSession = false}));
    EXPECT_TRUE(gateway.requestsTo(u"/pellax-account/tokens"_s).isEmpty());
    ASSERT_TRUE(auth->session());
    EXPECT_EQ(auth->session()->userToken, u"tok-demo-1001"_s);
}

TEST_F(AuthServiceTest, TheRestoredEnvironmentFollowsDeveloperMode)
{
    ASSERT_EQ(test::waitFor(prefs.setString(u"auth_environment"_s, u"pre"_s)), true);
    storeSession(u"pre"_s);
    // A session exists for pre, but with developer mode off the service goes to pro, where nothing
    // is stored, so the restore fails.
    EXPECT_FALSE(restore({.verifyWithServer = false}));
    EXPECT_EQ(auth->api().environment, AppEnvironment::pro) << "developer mode off: always pro";
    EXPECT_EQ(prefs.getString(u"auth_environment"_s), u"pro"_s);
    EXPECT_EQ(AppConstant::persistedEnv(), u"pro"_s);

    NolkDevToolsUnlock::listenable().setUnlocked(true);
    // The restore above rewrote the preference to pro, so it has to be set to pre again. The pre
    // session stored at the start is still there, as the failed restore looked only at pro.
    ASSERT_EQ(test::waitFor(prefs.setString(u"auth_environment"_s, u"pre"_s)), true);
    EXPECT_TRUE(restore({.verifyWithServer = false}));
    EXPECT_EQ(auth->api().environment, AppEnvironment::pre);
    // No session was stored for dev, which is why this restore returns false as well.
    ASSERT_EQ(test::waitFor(prefs.setString(u"auth_environment"_s, u"nowhere"_s)), true);
    EXPECT_FALSE(restore({.verifyWithServer = false}));
    EXPECT_EQ(auth->api().environment, AppEnvironment::dev) << "an unknown name means dev";
}

TEST_F(AuthServiceTest, SmsCodeLogin)
{
    const auto sent = test::waitFor(auth->sendVerificationCode(u"13800000000"_s));
    ASSERT_TRUE(sent && sent->isSuccess());
    EXPECT_EQ(gateway.requestsTo(u"/pellax-account/mobile-captchas"_s).last().json().object(),
              (QJsonObject {{u"userMobile"_s, u"13800000000"_s}, {u"mobileCaptchaType"_s, u"CREATE_USER_TOKEN"_s}}));

    // A refused code still brings an answer with the server's resCode; it must not create a
    // session.
    const auto wrong = test::waitFor(auth->login(u"000000"_s, u"13800000000"_s));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->resCode, u"ILLEGAL_ARGUMENT"_s);
    EXPECT_FALSE(auth->session());

    const auto right = test::waitFor(auth->login(u"123456"_s, u"13800000000"_s));
    ASSERT_TRUE(right && right->isSuccess());
    ASSERT_TRUE(auth->session());
    EXPECT_EQ(auth->session()->userToken, u"tok-demo-1001"_s);
    const RecordedRequest login = gateway.requestsTo(u"/pellax-account/tokens"_s).last();
    // The phone number travels in the query, while the JSON body carries nothing but platformType.
    EXPECT_EQ(login.query.queryItemValue(u"userMobile"_s), u"13800000000"_s);
    EXPECT_EQ(login.json().object(), (QJsonObject {{u"platformType"_s, 5}}));
    EXPECT_TRUE(hasScoped(u"pro"_s));
    EXPECT_EQ(prefs.getString(u"auth_environment"_s), u"pro"_s);
    // The token must not be readable in the preferences file, even though the session is stored.
    EXPECT_FALSE(preferencesFileBytes().contains("tok-demo-1001"));
}

TEST_F(AuthServiceTest, ALoginThatCannotBeStoredIsAnErrorAndLeavesNoSession)
{
    // A login writes to both stores, so each is blocked in turn: whichever one fails, nothing of
    // the sign-in may remain in the other.
    const struct {
        const char *name;
        QString file;
    } stores[] = {
        {"preferences", prefs.filePath()},
        {"secrets", SecretStore::instance().fallbackPath()},
    };
    for (const auto &store : stores) {
        SCOPED_TRACE(store.name);
        {
            // Lives only to the end of the inner braces, so the checks after them and the second
            // login find a store that can be written.
            const BlockedFile blocked(store.file);
            ASSERT_TRUE(blocked.blocked);
            const auto answer = test::waitFor(auth->login(u"123456"_s, u"13800000000"_s));
            ASSERT_TRUE(answer);
            EXPECT_FALSE(answer->isSuccess());
            EXPECT_EQ(answer->resCode, ApiResponse::kSessionStoreFailed.toString());
            EXPECT_FALSE(answer->resMessage.isEmpty());
            EXPECT_FALSE(answer->resContent) << "the credentials go no further";
            EXPECT_FALSE(auth->session());
            EXPECT_FALSE(auth->sessionStartedAtMs());
            // Covers the entries scoped to pro as well as both sets of unscoped copies, since a
            // failure halfway could leave any of them.
            for (const QString &key : {u"auth_userId.pro"_s, u"auth_userToken.pro"_s, u"auth_userId"_s,
                                       u"auth_userToken"_s, u"nolk.desktop.userId"_s, u"nolk.desktop.accessToken"_s})
                EXPECT_FALSE(prefs.contains(key)) << key.toStdString() << " half stored";
        }
        EXPECT_FALSE(hasScoped(u"pro"_s));
        // Falls back to true, so a wait without an answer fails the check instead of passing as
        // "no session".
        EXPECT_FALSE(test::waitFor(AuthService::hasPersistedSession()).value_or(true));

        // Once the store writes again, the same login signs in.
        const auto again = test::waitFor(auth->login(u"123456"_s, u"13800000000"_s));
        ASSERT_TRUE(again && again->isSuccess());
        EXPECT_TRUE(auth->session());
        EXPECT_TRUE(hasScoped(u"pro"_s));
        // Signs out again so that the next round starts without a session, in memory or stored.
        ASSERT_TRUE(test::waitFor(auth->logout()));
    }

    // A poll that brings a session is held to the same rule.
    const BlockedFile blocked(prefs.filePath());
    // The answer holds both the user id and the token, so it is complete and the blocked store is
    // the only reason left for the login to fail.
    gateway.routeEnvelope("GET", u"/pellax-account/auth/magic/status"_s,
                          QJsonObject {{u"status"_s, u"success"_s}, {u"userId"_s, u"u-1"_s}, {u"userToken"_s, u"t"_s}});
    const auto polled = test::waitFor(auth->pollEmailMagicLink(u"t"_s));
    ASSERT_TRUE(polled);
    EXPECT_EQ(polled->resCode, ApiResponse::kSessionStoreFailed.toString());
    EXPECT_FALSE(auth->session());
}

TEST_F(AuthServiceTest, TheSessionStartIsWhenThisEngineTookTheSession)
{
    // Set up before the login, so the start time is taken from the fake clock and can be compared
    // exactly.
    ScopedFakeClock clock;
    EXPECT_FALSE(auth->sessionStartedAtMs());
    ASSERT_TRUE(succeeds(auth->login(u"123456"_s, u"138"_s)));
    const qint64 signedIn = clock->nowMs();
    EXPECT_EQ(auth->sessionStartedAtMs(), signedIn);

    clock->advance(5s);
    // The service already holds this session, so restoring it must not move the start, although 5
    // s have passed.
    ASSERT_TRUE(restore({.verifyWithServer = false, .clearInvalidSession = false}));
    EXPECT_EQ(auth->sessionStartedAtMs(), signedIn) << "the session it already held";

    ASSERT_TRUE(test::waitFor(auth->logout()));
    EXPECT_FALSE(auth->sessionStartedAtMs());

    clock->advance(5s);
    // The logout cleared the store, so a session has to be put back before it can be restored.
    storeSession(u"pro"_s);
    ASSERT_TRUE(restore({.verifyWithServer = false, .clearInvalidSession = false}));
    EXPECT_EQ(auth->sessionStartedAtMs(), clock->nowMs()) << "restored now";
    // Two advances of 5 s lie between the login and this restore, which makes 10000 ms.
    EXPECT_EQ(*auth->sessionStartedAtMs(), signedIn + 10000);
}

TEST_F(AuthServiceTest, EmailLinkLoginPollsUntilTheLinkIsConfirmed)
{
    const auto sent = test::waitFor(auth->sendEmailMagicLink(u"ann@example.com"_s));
    ASSERT_TRUE(sent && sent->isSuccess() && sent->resContent);
    const QString loginToken = sent->resContent->value(u"loginToken"_s).toString();
    ASSERT_FALSE(loginToken.isEmpty());

    // The fake server answers the first poll with pending and the second with success, so two
    // polls with the same login token walk through the whole sequence.
    const auto pending = test::waitFor(auth->pollEmailMagicLink(loginToken));
    ASSERT_TRUE(pending && pending->isSuccess() && pending->resContent);
    EXPECT_EQ(pending->resContent->value(u"status"_s).toString(), u"pending"_s);
    EXPECT_FALSE(auth->session()) << "pending changes nothing";

    const auto confirmed = test::waitFor(auth->pollEmailMagicLink(loginToken));
    ASSERT_TRUE(confirmed && confirmed->isSuccess());
    ASSERT_TRUE(auth->session());
    EXPECT_EQ(auth->session()->userId, u"u-1001"_s);
    EXPECT_TRUE(hasScoped(u"pro"_s));
}

TEST_F(AuthServiceTest, AnUnreadableSuccessLeavesNoSession)
{
    // Reports success but has no userToken, so no session can be built from it.
    gateway.routeEnvelope("GET", u"/pellax-account/auth/magic/status"_s,
                          QJsonObject {{u"status"_s, u"success"_s}, {u"userId"_s, u"u-1"_s}});
    const auto answer = test::waitFor(auth->pollEmailMagicLink(u"t"_s));
    ASSERT_TRUE(answer);
    // The server sent no such code: the service replaces the apparent success with an error of its
    // own and a message in the current language.
    EXPECT_EQ(answer->resCode, u"INVALID_LOGIN_RESPONSE"_s);
    EXPECT_EQ(answer->resMessage, S::current().authLoginAnswerIncompleteLink());
    EXPECT_FALSE(auth->session());
    EXPECT_FALSE(hasScoped(u"pro"_s));
}

TEST_F(AuthServiceTest, ProviderTokenLogins)
{
    const auto google = test::waitFor(auth->loginWithGoogle(u"google-id-token"_s));
    ASSERT_TRUE(google && google->isSuccess());
    EXPECT_TRUE(auth->session());

    // A missing e-mail and a name made of spaces are both left out of the body, not sent as empty
    // values; the comparison with the whole object would show any extra key.
    const auto badApple = test::waitFor(auth->loginWithApple(std::nullopt, u"  "_s, u"nope"_s));
    ASSERT_TRUE(badApple);
    EXPECT_EQ(badApple->resCode, u"INVALID_APPLE_TOKEN"_s);
    EXPECT_EQ(gateway.requestsTo(u"/pellax-account/auth/login/apple"_s).last().json().object(),
              (QJsonObject {{u"identityToken"_s, u"nope"_s}, {u"platformType"_s, 5}}))
        << "no e-mail and no blank name";

    // The e-mail is given with spaces around it and has to arrive trimmed.
    const auto apple = test::waitFor(auth->loginWithApple(u" ann@example.com "_s, u"Ann"_s, u"apple-identity-token"_s));
    ASSERT_TRUE(apple && apple->isSuccess());
    const QJsonObject body = gateway.requestsTo(u"/pellax-account/auth/login/apple"_s).last().json().object();
    EXPECT_EQ(body.value(u"email"_s).toString(), u"ann@example.com"_s);
    EXPECT_EQ(body.value(u"fullName"_s).toString(), u"Ann"_s);

    const auto started = test::waitFor(auth->startDesktopGoogleOAuth(u"nolk://google-login"_s));
    ASSERT_TRUE(started && started->isSuccess() && started->resContent);
    const QString loginToken = started->resContent->value(u"loginToken"_s).toString();
    const auto pending = test::waitFor(auth->pollDesktopGoogleOAuth(loginToken));
    ASSERT_TRUE(pending && pending->resContent);
    EXPECT_EQ(pending->resContent->value(u"status"_s), u"pending"_s);
    // The second poll with the same token is the one that completes the login.
    EXPECT_TRUE(succeeds(auth->pollDesktopGoogleOAuth(loginToken)));
}

TEST_F(AuthServiceTest, SwitchingEnvironmentsKeepsEachEnvironmentsSignIn)
{
    // Without developer mode a restore falls back to pro, so it is unlocked before the test works
    // with pre and dev.
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    auth = std::make_unique<AuthService>(std::make_shared<ApiService>(AppEnvironment::pre));
    ASSERT_TRUE(succeeds(auth->login(u"123456"_s, u"138"_s)));

    test::waitFor(auth->prepareEnvironmentSwitch(AppEnvironment::dev));
    EXPECT_EQ(auth->api().environment, AppEnvironment::dev);
    EXPECT_EQ(AppConstant::persistedEnv(), u"dev"_s);
    // Nobody has signed in to dev, so there is nothing to activate. The active copies of the pre
    // session have to go too, or they would pass for a sign-in to dev.
    EXPECT_FALSE(test::waitFor(auth->activateSessionForCurrentEnvironment()).value_or(true));
    EXPECT_FALSE(auth->session());
    EXPECT_FALSE(prefs.contains(u"nolk.desktop.userId"_s)) << "no active copies in an environment without a session";

    test::waitFor(auth->prepareEnvironmentSwitch(AppEnvironment::pre));
    // No new login is needed: the scoped entries of pre outlived the visit to dev, and activating
    // them fills memory and the active copies again.
    EXPECT_TRUE(test::waitFor(auth->activateSessionForCurrentEnvironment()).value_or(false));
    EXPECT_EQ(auth->session()->userId, u"u-1001"_s);
    EXPECT_EQ(prefs.getString(u"nolk.desktop.userId"_s), u"u-1001"_s);

    // The server rejects it now: memory and active copies go, the scoped keys stay.
    account->revokeAllTokens();
    // Unlike a restore with its default options, which also clears the scoped entries of a
    // rejected session, activation leaves them in the store.
    EXPECT_FALSE(test::waitFor(auth->activateSessionForCurrentEnvironment()).value_or(true));
    EXPECT_FALSE(auth->session());
    EXPECT_FALSE(prefs.contains(u"nolk.desktop.userId"_s));
    EXPECT_TRUE(hasScoped(u"pre"_s));
}

TEST_F(AuthServiceTest, LogoutAlwaysClearsTheSession)
{
    ASSERT_TRUE(succeeds(auth->login(u"123456"_s, u"138"_s)));
    const auto clean = test::waitFor(auth->logout());
    ASSERT_TRUE(clean);
    // The outer optional says that the wait ended, the inner one carries the error text. An empty
    // inner value means the server accepted the logout.
    EXPECT_EQ(*clean, std::nullopt);
    EXPECT_EQ(account->logoutCount(), 1);
    EXPECT_EQ(gateway.requestsTo(u"/pellax-account/tokens"_s).last().method, "DELETE");
    EXPECT_FALSE(auth->session());
    EXPECT_FALSE(hasScoped(u"pro"_s));

    // The error text is the trimmed message, or else the trimmed code, or else an empty string,
    // which still differs from nullopt and so still reports a failure. An expected value of
    // nullopt stands for a text that isn't fixed here and only has to be non-empty.
    const struct {
        const char *name;
        FakeResponse answer;
        std::optional<QString> expected;
    } failures[] = {
        {"message", FakeResponse::envelope(QJsonValue::Null, u"BUSY"_s, u" 稍后再试 "_s), u"稍后再试"_s},
        {"code only", FakeResponse::envelope(QJsonValue::Null, u" BUSY "_s, u""_s), u"BUSY"_s},
        {"neither", FakeResponse::envelope(QJsonValue::Null, u""_s, u""_s), u""_s},
        {"unreachable", FakeResponse::envelope({}).withDrop(FakeDrop::BeforeResponse), std::nullopt},
    };
    for (const auto &c : failures) {
        // Each round needs a fresh login, because the logout before it cleared the session even
        // when the server refused.
        ASSERT_TRUE(succeeds(auth->login(u"123456"_s, u"138"_s))) << c.name;
        // Only DELETE is replaced, so logins on the same path keep working in the next round.
        gateway.route("DELETE", u"/pellax-account/tokens"_s, c.answer);
        const auto error = test::waitFor(auth->logout());
        ASSERT_TRUE(error) << c.name;
        if (c.expected)
            EXPECT_EQ(*error, c.expected) << c.name;
        else
            EXPECT_TRUE(error->has_value() && !(*error)->isEmpty()) << c.name << ": the transport's message";
        EXPECT_FALSE(auth->session()) << c.name;
        EXPECT_FALSE(hasScoped(u"pro"_s)) << c.name;
    }

    // Without a session in memory it still clears what is stored.
    storeSession(u"pro"_s);
    // The DELETE route still drops connections after the last round, so a logout call to the
    // server would have come back as an error. The result without one shows that clearing the
    // store did not depend on the server.
    const auto cleared = test::waitFor(auth->logout());
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, std::nullopt);
    EXPECT_FALSE(hasScoped(u"pro"_s));
}

} // namespace
} // namespace nolk::test
