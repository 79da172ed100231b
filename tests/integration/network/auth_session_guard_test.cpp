/*
 * Checks what follows when a request has no valid session, and that overlapping cases lead to one
 * reaction. An answer that refuses the user's login goes through the guard to the bridge's main
 * handler as a forced sign-out. A request without credentials first looks for them in the stored
 * preferences and, if none are found, sets off the session-lost action instead. Recorders held by
 * shared pointer count both kinds. A latch keeps a sign-out open while a case looks at
 * isHandling(), the shared state that keeps further losses from starting a second reaction.
 */
#include "app/common/environment/app_constant.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/network/session/auth_session_guard.h"
#include "app/network/session/auth_session_interceptor.h"
#include "app/network/session/auth_session_store.h"
#include "runtime/async/signal_latch.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Main-window sign-outs, held open until the test lets them finish.
struct SignOuts {
    QList<bool> forced;
    // Stays fired once fired, so a case that fires it early, or a sign-out that comes later, isn't
    // held up.
    SignalLatch release;
};

QCoro::Task<> recordSignOut(std::shared_ptr<SignOuts> signOuts, bool force)
{
    // Recorded before the wait, so a case can count sign-outs that are still open. The isFired
    // check is needed because a signal emitted earlier would not wake a coroutine that starts to
    // wait now.
    signOuts->forced.append(force);
    if (!signOuts->release.isFired())
        co_await qCoro(&signOuts->release, &SignalLatch::fired);
}

class AuthSessionGuardTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        AuthSessionBridge::setMainHandler([signOuts = signOuts](bool force) { return recordSignOut(signOuts, force); });
        AuthSessionGuard::setSessionLostAction([count = sessionLost] { return countSessionLoss(count); });
    }

    std::shared_ptr<SignOuts> signOuts = std::make_shared<SignOuts>();
    std::shared_ptr<int> sessionLost = std::make_shared<int>(0);
};

TEST_F(AuthSessionGuardTest, TwoConcurrentRejectionsCauseOneSignOut)
{
    // Without these headers the requests would be stopped for lack of a session, and no NOT_LOGIN
    // answer would come back.
    signInHeaders();
    gateway.routeEnvelope("GET", u"/pellax-chat/a"_s, QJsonValue::Null, u"NOT_LOGIN"_s, u"请重新登录"_s);
    gateway.routeEnvelope("GET", u"/pellax-chat/b"_s, QJsonValue::Null, u"NOT_LOGIN"_s, u"请重新登录"_s);
    auto first = ApiHttpManager::instance().get(u"/pellax-chat/a"_s);
    // Both tasks are started before either is awaited, so the two rejections overlap. The latch is
    // not fired yet, which keeps the first reaction open while the other answer comes in.
    auto second = ApiHttpManager::instance().get(u"/pellax-chat/b"_s);
    const auto a = test::waitFor(std::move(first));
    const auto b = test::waitFor(std::move(second));
    ASSERT_TRUE(a && a->isSuccess()) << "a 200 answer with NOT_LOGIN is an ordinary failed envelope";
    ASSERT_TRUE(b && b->isSuccess());
    EXPECT_EQ(ApiHttpJson::resCode(ApiHttpJson::asMap(a->value())), u"NOT_LOGIN"_s);

    EXPECT_EQ(signOuts->forced, QList<bool> {true}) << "one forced sign-out for both";
    EXPECT_TRUE(AuthSessionGuard::isHandling());
    EXPECT_EQ(AuthSessionGuard::pendingRejectionMessage(), u"请重新登录"_s);
    signOuts->release.fire();
    EXPECT_TRUE(waitUntil([] { return !AuthSessionGuard::isHandling(); }));

    // Once the reaction is over, the next rejection is handled again.
    ASSERT_TRUE(test::waitFor(ApiHttpManager::instance().get(u"/pellax-chat/a"_s)));
    EXPECT_EQ(signOuts->forced.size(), 2);
}

TEST_F(AuthSessionGuardTest, AGatewayAuthenticationErrorSignsOutWithItsMessage)
{
    signInHeaders();
    gateway.route("GET", u"/pellax-chat/x"_s,
                  FakeResponse::gatewayError(401, u"AUTHENTICATION_REQUIRED"_s, u" 会话已过期 "_s));
    signOuts->release.fire();
    const auto result = test::waitFor(ApiHttpManager::instance().get(u"/pellax-chat/x"_s));
    ASSERT_TRUE(result && !result->isSuccess()) << "the caller still gets the HTTP error";
    ASSERT_TRUE(result->error().response);
    EXPECT_EQ(result->error().response->statusCode, 401);
    // The caller's error and the reaction are separate results, so the sign-out is waited for on
    // its own.
    ASSERT_TRUE(waitUntil([&] { return !signOuts->forced.isEmpty(); }));
    EXPECT_EQ(signOuts->forced, QList<bool> {true});
    // The blanks around the gateway's text are trimmed before the message is kept.
    EXPECT_EQ(AuthSessionGuard::pendingRejectionMessage(), u"会话已过期"_s);
}

TEST_F(AuthSessionGuardTest, ARequestThatSkippedTheCommonHeadersSignsOutOnlyWithTheUsersOwnToken)
{
    signOuts->release.fire();
    gateway.routeEnvelope("GET", u"/outside/check"_s, QJsonValue::Null, u"NOT_LOGIN"_s);
    // With the common headers skipped, the guard has to judge by the request's own. A filled app
    // user token or a Bearer value belongs to the user and gives one sign-out; Basic, a blank
    // token or no token gives none.
    const struct {
        const char *name;
        ApiHttpHeaders headers;
        bool signsOut;
    } cases[] = {
        {"no token header", {{u"accept"_s, u"*/*"_s}}, false},
        {"a blank app token", {{u"X-App-User-Token"_s, u"  "_s}}, false},
        {"a basic authorization", {{u"Authorization"_s, u"Basic abc"_s}}, false},
        {"a bearer token", {{u"Authorization"_s, u"Bearer tok"_s}}, true},
        {"the app user token", {{u"x-app-user-token"_s, u"tok"_s}}, true},
    };
    for (const auto &c : cases) {
        signOuts->forced.clear();
        ApiHttpOptions options;
        options.headers = c.headers;
        ASSERT_TRUE(test::waitFor(
            ApiHttpManager::instance().get(u"/outside/check"_s, {.options = options, .skipCommonHeaders = true})))
            << c.name;
        // The next row must not start while a reaction is open, or its own rejection would be
        // skipped and counted as 0.
        EXPECT_TRUE(waitUntil([] { return !AuthSessionGuard::isHandling(); })) << c.name;
        EXPECT_EQ(signOuts->forced.size(), c.signsOut ? 1 : 0) << c.name;
    }
}

TEST_F(AuthSessionGuardTest, ARequestWithoutCredentialsRecoversThemWhenAnotherProcessSignedIn)
{
    ApiHttpManager::replaceSyncHeaders({});
    gateway.routeEnvelope("GET", u"/pellax-chat/list"_s, QJsonObject {});
    {
        // Another engine signs in: its own store object on the same file.
        PreferencesStore other(PreferencesStore::instance().filePath());
        // Written through a second store object, so this process's own store learns of the values
        // only by reading the file again.
        ASSERT_EQ(test::waitFor(AuthSessionStore::writeCredentials(other, u"pro"_s, u"u-other"_s, u"tok-other"_s, 5, 1,
                                                                   std::nullopt)),
                  true);
    }
    // The caller makes a single call: the recovery happens inside it, and that same request then
    // leaves with the new headers.
    const auto result = test::waitFor(ApiHttpManager::instance().get(u"/pellax-chat/list"_s));
    ASSERT_TRUE(result && result->isSuccess()) << (result ? result->error().describe().toStdString() : "timed out");
    const RecordedRequest request = gateway.requests().last();
    EXPECT_EQ(request.header("x-user-id"), "u-other");
    EXPECT_EQ(request.header("x-user-token"), "tok-other");
    EXPECT_EQ(*sessionLost, 0);
}

TEST_F(AuthSessionGuardTest, ARequestWithoutAnyStoredCredentialsIsRejectedAndTheLossHandledOnce)
{
    ApiHttpManager::replaceSyncHeaders({});
    gateway.routeEnvelope("GET", u"/pellax-chat/list"_s, QJsonObject {});
    gateway.routeEnvelope("GET", u"/pellax-account/tokens"_s, QJsonObject {});
    const auto rejected = test::waitFor(ApiHttpManager::instance().get(u"/pellax-chat/list?page=1"_s));
    ASSERT_TRUE(rejected && !rejected->isSuccess());
    // Counted as cancelled, not as an HTTP failure, since the request was stopped on this side and
    // has no answer.
    EXPECT_EQ(rejected->error().kind, ApiHttpErrorKind::cancel);
    EXPECT_EQ(rejected->error().message, u"Missing user session"_s);
    EXPECT_TRUE(gateway.requestsTo(u"/pellax-chat/list"_s).isEmpty()) << "nothing left without credentials";
    ASSERT_TRUE(waitUntil([&] { return *sessionLost == 1; }));

    // Account paths need no session.
    const auto account = test::waitFor(ApiHttpManager::instance().get(u"/pellax-account/tokens?x=1"_s));
    EXPECT_TRUE(account && account->isSuccess());
    // Still 1 from the first request: the account path was neither refused nor reported as another
    // loss.
    EXPECT_EQ(*sessionLost, 1);
}

TEST_F(AuthSessionGuardTest, OverlappingMissingSessionsShareTheReactionInFlight)
{
    ApiHttpManager::replaceSyncHeaders({});
    // A recorder of its own for the lost action, so that this reaction can be held open and its
    // runs counted.
    auto held = std::make_shared<SignOuts>();
    AuthSessionGuard::setSessionLostAction([held] { return recordSignOut(held, false); });
    ScopedLogCapture logs;

    // Another engine wrote the file (no credentials in it). The first call's
    // recovery reads it again, and a second call starts right then, while
    // the first is still recovering.
    const QString otherKey = u"nolk.test.other-engine"_s;
    // Keeps the present content and adds one key, so that reading the file again reports otherKey
    // as changed. That signal is the hook that starts the second call in the middle of the first
    // one's recovery.
    QJsonObject file = QJsonDocument::fromJson(preferencesFileBytes()).object();
    file.insert(otherKey, QJsonObject {{u"string"_s, u"x"_s}});
    // QSaveFile puts the new content in place on commit, so a reader finds the old file or the new
    // one, not half of it.
    QSaveFile rewrite(PreferencesStore::instance().filePath());
    ASSERT_TRUE(rewrite.open(QIODevice::WriteOnly));
    rewrite.write(QJsonDocument(file).toJson());
    ASSERT_TRUE(rewrite.commit());
    std::optional<QCoro::Task<>> second;
    // Declared after second and otherKey, so it is destroyed before them and ends the connection
    // while the variables the lambda refers to still exist.
    QObject context;
    QObject::connect(&PreferencesStore::instance(), &PreferencesStore::changed, &context, [&](const QString &key) {
        if (key == otherKey && !second)
            second = AuthSessionGuard::handleMissingUserSession(u"/pellax-chat/b"_s);
    });

    QCoro::Task<> first = AuthSessionGuard::handleMissingUserSession(u"/pellax-chat/a"_s);
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !held->forced.isEmpty(); }));
    EXPECT_TRUE(AuthSessionGuard::isHandling());
    // Which of the two calls takes the reaction isn't fixed, so either may be the one that ends
    // while the latch still holds the other.
    ASSERT_TRUE(waitUntil([&] { return first.isReady() || second->isReady(); })) << "the other call ends at once";
    EXPECT_EQ(held->forced.size(), 1) << "one reaction for both";
    // A call skipped on entry logs another text, as the third call below shows. Finding this line
    // for both paths means that the single reaction was settled after the entry check, not by an
    // early return.
    for (const QStringView path : {u"/pellax-chat/a", u"/pellax-chat/b"}) {
        EXPECT_TRUE(logs.contains(LogLevel::Info, u"AuthSessionGuard",
                                  QString(u"handleMissingUserSession path="_s + path + u" role=main"_s)))
            << "both calls passed the entry check";
    }

    // A call while the reaction runs is skipped on entry.
    EXPECT_TRUE(test::waitFor(AuthSessionGuard::handleMissingUserSession(u"/pellax-chat/c"_s)));
    EXPECT_EQ(held->forced.size(), 1);
    EXPECT_TRUE(logs.contains(LogLevel::Info, u"AuthSessionGuard",
                              u"handleMissingUserSession skipped: already handling path=/pellax-chat/c"));

    held->release.fire();
    EXPECT_TRUE(test::waitFor(std::move(first)));
    EXPECT_TRUE(test::waitFor(std::move(*second)));
    EXPECT_FALSE(AuthSessionGuard::isHandling());
    EXPECT_EQ(held->forced.size(), 1);

    // Once it is over, the next loss is handled again.
    EXPECT_TRUE(test::waitFor(AuthSessionGuard::handleMissingUserSession(u"/pellax-chat/d"_s)));
    // The latch is still fired, so this reaction ends without help and brings the count from 1 to
    // 2.
    EXPECT_EQ(held->forced.size(), 2);
}

TEST_F(AuthSessionGuardTest, ASecondaryWindowWithStoredCredentialsDoesNotReportALoss)
{
    AuthSessionGuard::setRole(AuthSessionWindowRole::meetingSubWindow);
    AuthSessionGuard::setSessionLostAction({});
    // Credentials stored under pro without the active copies: the headers stay
    // empty, but a session is still stored.
    PreferencesStore &prefs = PreferencesStore::instance();
    ASSERT_EQ(test::waitFor(prefs.setString(u"auth_userId.pro"_s, u"u-1"_s)), true);
    ASSERT_EQ(test::waitFor(prefs.setString(u"auth_userToken.pro"_s, u"tok-1"_s)), true);
    ASSERT_EQ(test::waitFor(prefs.setInt(u"auth_platformType.pro"_s, 5)), true);
    test::waitFor(AppConstant::loadPersistedEnv());

    test::waitFor(AuthSessionGuard::handleMissingUserSession(u"/pellax-chat/list"_s));
    EXPECT_TRUE(signOuts->forced.isEmpty());
    EXPECT_FALSE(AuthSessionGuard::isHandling());

    // Removing the user id is enough: the token and the platform type remain, yet they no longer
    // count as a stored session.
    ASSERT_EQ(test::waitFor(prefs.remove(u"auth_userId.pro"_s)), true);
    test::waitFor(AuthSessionGuard::handleMissingUserSession(u"/pellax-chat/list"_s));
    // No own action: the bridge writes the file for the main window.
    const auto consumed = test::waitFor(AuthSessionFileBridge::consumeSessionLost());
    // The outer optional says that the wait ended, the inner one that a loss was found; the double
    // dereference below reads its force flag.
    ASSERT_TRUE(consumed && consumed->has_value());
    EXPECT_FALSE(**consumed) << "a missing session is not forced";
}

TEST(AuthSessionGuardSettersTest, EverySetterIsUndoneByTheTestHooks)
{
    AuthSessionGuard::setRole(AuthSessionWindowRole::meetingProcess);
    // These two actions are not meant to run; they are non-empty values that the reset has to
    // clear.
    AuthSessionGuard::setSessionLostAction([] { return countSessionLoss(std::make_shared<int>(0)); });
    AuthSessionGuard::setServerRejectionAction([] { return countSessionLoss(std::make_shared<int>(0)); });
    AuthSessionGuard::setPendingRejectionMessage(u"signed in elsewhere"_s);
    EXPECT_EQ(AuthSessionGuard::role(), AuthSessionWindowRole::meetingProcess);
    EXPECT_TRUE(AuthSessionGuard::sessionLostAction());
    EXPECT_TRUE(AuthSessionGuard::serverRejectionAction());

    TestHooks::resetAll();
    EXPECT_EQ(AuthSessionGuard::role(), AuthSessionWindowRole::main);
    EXPECT_FALSE(AuthSessionGuard::sessionLostAction());
    EXPECT_FALSE(AuthSessionGuard::serverRejectionAction());
    EXPECT_EQ(AuthSessionGuard::pendingRejectionMessage(), std::nullopt);

    AuthSessionGuard::setPendingRejectionMessage(u"again"_s);
    EXPECT_EQ(AuthSessionGuard::takePendingRejectionMessage(), u"again"_s);
    EXPECT_EQ(AuthSessionGuard::pendingRejectionMessage(), std::nullopt) << "a message is shown once";
}

} // namespace
} // namespace nolk::test
