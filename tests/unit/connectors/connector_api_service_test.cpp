/*
 * Runs the connector API service against a local fake gateway and checks both sides: the result
 * the caller gets and the request that was recorded. It covers the headers and paths sent, the
 * checks made before anything is sent, the choice of error text, and cancellation. Sessions are
 * created first and then polled by the id from the answer. A second fixture checks which origin
 * the configuration picks, which depends on process-wide state that it resets after each test.
 */
#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/connector/connector_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_environment.h"
#include "tests/unit/connectors/connector_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using ConnectorApiServiceTest = ConnectorServiceTest;

TEST_F(ConnectorApiServiceTest, TheCatalogueTravelsWithTheConnectorHeadersOnly)
{
    // The outer optional is empty when the call did not finish in time, and the inner result holds
    // the answer or the error, so both have to be tested before reading the value.
    const std::optional<Result<ConnectorAppsResponse, ConnectorApiException>> apps = test::waitFor(api.listApps());
    ASSERT_TRUE(apps && *apps);
    ASSERT_EQ(apps->value().apps.size(), 3);
    EXPECT_EQ(apps->value().apps.at(1).accountId, u"me@example.com"_s);
    EXPECT_EQ(apps->value().apps.at(1).iconUrl, gateway.url(u"/connector/demo/icons/gmail.svg"_s).toString());

    const QList<RecordedRequest> sent = connectorRequests();
    ASSERT_EQ(sent.size(), 1);
    const RecordedRequest &request = sent.first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/connector/v1/apps");
    // The same token travels twice, as a bearer token and in the connector's own header.
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(request.header("X-App-User-Id"), "u-1");
    EXPECT_EQ(request.header("X-App-User-Token"), "tok-1");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_FALSE(request.header("accept-language").isEmpty());
    // These headers go with other requests of the app and must not leak into calls to the
    // connector service.
    for (const QByteArray &name : {QByteArray("x-user-token"), QByteArray("x-user-id"), QByteArray("x-platform-type")})
        EXPECT_FALSE(request.hasHeader(name)) << name.constData() << " is a gateway header";
    // A GET has no body, so it must not announce a content type.
    EXPECT_FALSE(request.hasHeader("Content-Type"));
}

TEST_F(ConnectorApiServiceTest, NothingIsSentWithoutTheUsersToken)
{
    // Both the id and the token are required, and a token of blanks counts as missing.
    for (const auto &[id, token] :
         {std::pair {u"u-1"_s, QString()}, std::pair {QString(), u"tok-1"_s}, std::pair {u"u-1"_s, u"   "_s}}) {
        // Clears what the fixture or the previous round has set; otherwise an old token would let
        // the calls through.
        ApiHttpManager::replaceSyncHeaders({});
        if (!id.isEmpty() || !token.isEmpty())
            signInHeaders(id, token);
        const QString expected = S::current().connectorSignInFirst();
        EXPECT_EQ(test::waitFor(api.listApps())->error().message, expected);
        EXPECT_EQ(test::waitFor(api.createAppSession(u"notion"_s, u"notion"_s, u"x://y"_s))->error().message, expected);
        EXPECT_EQ(test::waitFor(api.fetchSessionStatus(u"cs-1"_s))->error().message, expected);
        EXPECT_EQ(test::waitFor(api.disconnect(u"gmail"_s, {}, u"me"_s))->error().message, expected);
    }
    // Twelve refused calls have been made by now, and none may have reached the gateway: the check
    // comes before sending.
    EXPECT_TRUE(connectorRequests().isEmpty());
}

TEST_F(ConnectorApiServiceTest, AFailedRequestNamesTheServersMessageOrWhatWentWrong)
{
    // The message is looked for in several places: a nested error object, an error given as text,
    // and the plain message keys, where "resMessage" goes before "message". Numbers are turned
    // into text and blanks are trimmed. A body that is not JSON gives the status text, and a
    // dropped connection the network text, since there is no status.
    const struct {
        FakeResponse answer;
        QString message;
    } cases[] = {
        {FakeResponse::json(QJsonObject {{u"error"_s, QJsonObject {{u"message"_s, u" App not found "_s}}}}, 404),
         u"App not found"_s},
        {FakeResponse::raw("<html><body>Internal</body></html>", "text/html", 500),
         S::current().connectorRequestFailedStatus(500)},
        {FakeResponse::json(QJsonObject {{u"resMessage"_s, u"refused"_s}, {u"message"_s, u"other"_s}}, 403),
         u"refused"_s},
        {FakeResponse::json(QJsonObject {{u"msg"_s, 7}}, 429), u"7"_s},
        {FakeResponse::json(QJsonObject {{u"error"_s, u"denied"_s}}, 401), u"denied"_s},
        // The first present candidate decides, even when it is blank.
        {FakeResponse::json(QJsonObject {{u"message"_s, u"  "_s}, {u"msg"_s, u"later"_s}}, 502),
         S::current().connectorRequestFailedStatus(502)},
        {FakeResponse::json(QJsonObject()).withDrop(FakeDrop::BeforeResponse),
         S::current().meetingDetailNetworkError()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        connectors->answerCatalogueWith(c.answer);
        // Created anew in each round, so the entry found below belongs to this case and not to an
        // earlier one.
        const ScopedLogCapture log;
        const auto apps = test::waitFor(api.listApps());
        ASSERT_TRUE(apps);
        ASSERT_FALSE(*apps);
        EXPECT_EQ(apps->error().message, c.message);
        EXPECT_TRUE(log.contains(LogLevel::Info, u"Analytics", QString(u"connector_viewed failed: "_s + c.message)));
    }
}

TEST_F(ConnectorApiServiceTest, AMistypedCatalogueFailsTheWholeLoad)
{
    // One wrong type among otherwise valid entries is enough: the load fails as a whole instead of
    // skipping the entry, and the error names the field.
    QJsonObject broken = fakeConnectorApp(u"x"_s, u"x"_s, u"X"_s);
    broken.insert(u"display_name"_s, 5);
    connectors->apps().append(broken);
    const ScopedLogCapture log;
    const auto apps = test::waitFor(api.listApps());
    ASSERT_TRUE(apps);
    ASSERT_FALSE(*apps);
    EXPECT_TRUE(apps->error().message.contains(u"display_name"_s)) << apps->error().message.toStdString();
    // The failure is reported once, not once per entry.
    EXPECT_EQ(log.count(LogLevel::Info, u"Analytics"), 1);
}

TEST_F(ConnectorApiServiceTest, ASessionIsCreatedForTheProviderAndApp)
{
    const auto start
        = test::waitFor(api.createAppSession(u"notion"_s, u"notion"_s, u"tarvexdintl://connector/oauth-complete"_s));
    ASSERT_TRUE(start && *start) << start->error().message.toStdString();
    EXPECT_EQ(start->value().sessionId, u"cs-1"_s);
    EXPECT_TRUE(start->value().authorizationUrl.startsWith(gateway.baseUrl().toString()));
    const RecordedRequest request = connectorRequests().last();
    EXPECT_EQ(request.method, "POST");
    // The provider becomes part of the path, while the app travels in the body next to the return
    // address.
    EXPECT_EQ(request.target, "/connector/v1/oauth/notion/app-sessions");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.json().object(),
              (QJsonObject {{u"return_uri"_s, u"tarvexdintl://connector/oauth-complete"_s}, {u"app"_s, u"notion"_s}}));

    // A session needs both an id and an address to open: the first answer lacks the address, the
    // second the id, and the third has the text "null" as its id, which counts as missing.
    for (const QJsonObject &incomplete :
         {QJsonObject {{u"connect_session_id"_s, u"cs-9"_s}}, QJsonObject {{u"url"_s, u"https://p/"_s}},
          QJsonObject {{u"id"_s, u"null"_s}, {u"auth_url"_s, u"https://p/"_s}}}) {
        connectors->answerSessionsWith(incomplete);
        const auto refused = test::waitFor(api.createAppSession(u"notion"_s, u"notion"_s, u"x://y"_s));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error().message, S::current().connectorSessionAnswerIncomplete());
    }
}

TEST_F(ConnectorApiServiceTest, HostilePathParametersNeverChangeTheRequestPath)
{
    // Each value must stay a single path segment. The percent sign is encoded too, so "%2e%2e" is
    // sent as "%252e%252e" and decodes back to the same text, not to two dots.
    const struct {
        QString provider;
        QByteArray target;
    } providers[] = {
        {u"../x"_s, "/connector/v1/oauth/..%2Fx/app-sessions"},
        {u"a/b"_s, "/connector/v1/oauth/a%2Fb/app-sessions"},
        {u"?q"_s, "/connector/v1/oauth/%3Fq/app-sessions"},
        {u"#f"_s, "/connector/v1/oauth/%23f/app-sessions"},
        {u"%2e%2e"_s, "/connector/v1/oauth/%252e%252e/app-sessions"},
    };
    for (const auto &c : providers) {
        const auto start = test::waitFor(api.createAppSession(u"notion"_s, c.provider, u"x://y"_s));
        ASSERT_TRUE(start && *start) << c.target.constData();
        EXPECT_EQ(connectorRequests().last().target, c.target);
        // The fake sees the provider as it was passed in, so the encoding loses nothing.
        EXPECT_EQ(connectors->sessions().last().provider, c.provider);
    }

    // Percent-encoding leaves dots as they are, and "." and ".." are steps within a path, so these
    // values have to be refused and not encoded. The count taken here shows later that nothing was
    // sent for them.
    const qsizetype before = connectorRequests().size();
    for (const QString &provider : {u".."_s, u"."_s, QString()}) {
        const auto refused = test::waitFor(api.createAppSession(u"notion"_s, provider, u"x://y"_s));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error().message, S::current().connectorInvalidParameter());
    }
    // Blanks are trimmed before the check, so padding does not get the dots past it.
    EXPECT_EQ(test::waitFor(api.fetchSessionStatus(u" .. "_s))->error().message,
              S::current().connectorInvalidParameter());
    EXPECT_EQ(test::waitFor(api.disconnect(u"."_s, {}, u"a"_s))->error().message,
              S::current().connectorInvalidParameter());
    EXPECT_EQ(connectorRequests().size(), before);

    // An id that merely contains such steps is encoded and sent; the error text here is the
    // server's answer, not a local refusal.
    EXPECT_EQ(test::waitFor(api.fetchSessionStatus(u" cs/../../apps "_s))->error().message, u"session not found"_s);
    EXPECT_EQ(connectorRequests().last().target, "/connector/v1/oauth/sessions/cs%2F..%2F..%2Fapps");
    ASSERT_TRUE(succeeds(api.disconnect(u" x/../gmail "_s, {}, u" a?b#c "_s)));
    EXPECT_EQ(connectorRequests().last().target, "/connector/v1/apps/x%2F..%2Fgmail/connections/a%3Fb%23c");
    EXPECT_EQ(connectors->disconnects().last(), (std::pair {u"x/../gmail"_s, u"a?b#c"_s}));
}

TEST_F(ConnectorApiServiceTest, StatusPollsAndDisconnectsCheckTheirIdsFirst)
{
    // A blank id gets its own message, different from the one for an id that cannot be used in a
    // path.
    EXPECT_EQ(test::waitFor(api.fetchSessionStatus(u"   "_s))->error().message,
              S::current().connectorMissingSessionId());
    EXPECT_EQ(test::waitFor(api.disconnect(u"gmail"_s, {}, u"   "_s))->error().message,
              S::current().connectorMissingDisconnectParameters());
    EXPECT_EQ(test::waitFor(api.disconnect(u""_s, {}, u"me"_s))->error().message,
              S::current().connectorMissingDisconnectParameters());
    EXPECT_TRUE(connectorRequests().isEmpty());

    // Successive polls take successive answers: the first finds the session pending, the second
    // finds it settled with its account.
    connectors->scriptStatuses({QJsonObject {{u"status"_s, u"pending"_s}},
                                QJsonObject {{u"status"_s, u"succeeded"_s}, {u"account_id"_s, u"acc-1"_s}}});
    // The session has to exist before it is polled; the gateway names the first one cs-1.
    ASSERT_TRUE(succeeds(api.createAppSession(u"notion"_s, u"notion"_s, u"x://y"_s)));
    EXPECT_EQ(test::waitFor(api.fetchSessionStatus(u" cs-1 "_s))->value().status, u"pending"_s);
    const auto settled = test::waitFor(api.fetchSessionStatus(u"cs-1"_s));
    ASSERT_TRUE(settled && *settled);
    EXPECT_TRUE(settled->value().isSucceeded());
    EXPECT_EQ(settled->value().accountId, u"acc-1"_s);
    EXPECT_EQ(connectorRequests().last().target, "/connector/v1/oauth/sessions/cs-1");

    ASSERT_TRUE(succeeds(api.disconnect(u" gmail "_s, {}, u" me@example.com "_s)));
    EXPECT_EQ(connectorRequests().last().method, "DELETE");
    // The account id is trimmed first and then encoded, so "@" becomes "%40".
    EXPECT_EQ(connectorRequests().last().target, "/connector/v1/apps/gmail/connections/me%40example.com");
}

TEST_F(ConnectorApiServiceTest, ACancelledRequestEndsWithTheCancelledText)
{
    ASSERT_TRUE(succeeds(api.createAppSession(u"notion"_s, u"notion"_s, u"x://y"_s)));
    // The long delay keeps the poll open, so the cancellation meets a request that is still
    // waiting for its answer.
    gateway.route("GET", u"/connector/v1/oauth/sessions/cs-1"_s,
                  FakeResponse::json(QJsonObject {{u"status"_s, u"pending"_s}}).withDelay(30s));
    const auto token = ApiHttpCancelToken::create();
    const auto polling = startTask(api.fetchSessionStatus(u"cs-1"_s, token));
    // Cancelling before the request has arrived would test a different path, so the test waits
    // until the gateway has seen it.
    ASSERT_TRUE(waitUntil([&] { return gateway.requestsTo(u"/connector/v1/oauth/sessions/cs-1"_s).size() == 1; }));
    token->cancel(u"abandoned"_s);
    ASSERT_TRUE(waitUntil([&] { return polling->has_value(); }));
    EXPECT_TRUE((*polling)->error().isCancellation());

    // The token stays cancelled, so a later call that is given the same token ends as a
    // cancellation too, with the general text and not the reason passed to cancel.
    const auto disconnecting = test::waitFor(api.disconnect(u"gmail"_s, token, u"me"_s));
    ASSERT_TRUE(disconnecting);
    EXPECT_TRUE(disconnecting->error().isCancellation());
    EXPECT_EQ(disconnecting->error().message, S::current().chatCancelled());
}

// Gives the configuration two origins of its own, so each expected address shows which of them was
// picked.
class ConnectorConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One origin ends in a slash and the other does not; the base address is expected without
        // it, since request paths bring their own.
        ASSERT_TRUE(TestEnvironment::useDeploymentWithOwnHosts(
            R"("connectorService": {"productionOrigin": "https://connect.test/", "preReleaseOrigin": "https://connect-pre.test"},)"));
    }
    void TearDown() override
    {
        // The unlock, the chosen environment and the deployment belong to the whole process, and
        // later tests would inherit them.
        NolkDevToolsUnlock::listenable().setUnlocked(false);
        AppConstant::resetForTesting();
        TestEnvironment::useClosedDeployment();
    }
};

TEST_F(ConnectorConfigTest, TheGatewayPicksTheConnectorOriginUnlessAnHttpsOverrideIsSet)
{
    EXPECT_EQ(ConnectorConfig::baseUrl(), u"https://connect.test"_s);
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    // Three environments share the pre-release origin, while "pro" uses the production one.
    for (const QString &env : {u"canal"_s, u"pre"_s, u"dev"_s}) {
        // Fails both when storing the environment did not finish and when it was refused;
        // otherwise the next check would read the previous environment.
        ASSERT_TRUE(test::waitFor(AppConstant::persistEnv(env)).value_or(false));
        EXPECT_EQ(ConnectorConfig::baseUrl(), u"https://connect-pre.test"_s) << env.toStdString();
    }
    ASSERT_TRUE(test::waitFor(AppConstant::persistEnv(u"pro"_s)).value_or(false));
    EXPECT_EQ(ConnectorConfig::baseUrl(), u"https://connect.test"_s);

    // An override is trimmed and loses its trailing slash like a configured origin.
    ConnectorConfig::setOverrideForTesting(u"  https://dev-connect.test/  "_s);
    EXPECT_EQ(ConnectorConfig::baseUrl(), u"https://dev-connect.test"_s);
    // The override receives the session token: anything but https is ignored.
    for (const QString &unsafe : {u"http://dev-connect.test"_s, u"file:///tmp/x"_s, u"https://"_s, u"dev-connect"_s}) {
        ConnectorConfig::setOverrideForTesting(unsafe);
        EXPECT_EQ(ConnectorConfig::baseUrl(), u"https://connect.test"_s) << unsafe.toStdString();
    }
    // A blank override counts as none, which also leaves no override in force after the test.
    ConnectorConfig::setOverrideForTesting(u"   "_s);
    EXPECT_EQ(ConnectorConfig::baseUrl(), u"https://connect.test"_s);
}

} // namespace
} // namespace nolk::test
