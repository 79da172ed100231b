/*
 * Drives the connector OAuth flow from authorize() to its outcome against a fake gateway, a fake
 * clock and a replaced browser launcher. A flow checks the app against the catalogue, creates a
 * session, opens the authorization page and then polls the session every 2 s until it settles, is
 * cancelled, is replaced or reaches 900 s. Return addresses and app resumption trigger a check
 * without waiting for the clock. The tests start a flow, move time by hand and wait on the log or
 * the outcome, so they depend on the service's "poll " log lines.
 */
#include "app/common/channels/channel_names.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/services/connector/connector_oauth_service.h"
#include "app/utils/open_external_url.h"
#include "runtime/channels/method_channel.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/unit/connectors/connector_test_support.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr QStringView kHttpsAuthorizationPage = u"https://accounts.example.com/o/oauth2/auth?state=s-1";

class ConnectorOAuthServiceTest : public ConnectorServiceTest {
protected:
    void SetUp() override
    {
        ConnectorServiceTest::SetUp();
        // Records the address before answering, so a refused opening still counts as an attempt in
        // browserOpened.
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            browserOpened.append(url);
            return browserOpens;
        });
        logs = std::make_unique<ScopedLogCapture>();
        clock.emplace();
        // The service asks for the catalogue through this callback, which reads the member at call
        // time. A test can therefore reset or change the catalogue after the service has been
        // built.
        service = std::make_unique<ConnectorOAuthService>(std::make_shared<ConnectorApiService>(),
                                                          [this] { return catalogue; });
    }
    void TearDown() override
    {
        // The service goes first, and its leftover events run while the fake clock and the log
        // capture are still in place. Resetting those earlier would let late work run against the
        // real clock.
        service.reset();
        settle();
        DesktopProtocolBridge::resetForTesting();
        clock.reset();
        logs.reset();
        ConnectorServiceTest::TearDown();
    }

    // The catalogue as the state container would hold it.
    static QList<ConnectorApp> loadedCatalogue()
    {
        // Goes through the real parser, so the tests see apps exactly as a loaded catalogue would
        // give them. The Result is not checked, so the support data must stay parsable.
        QJsonObject json {{u"apps"_s, catalogueApps()}};
        return ConnectorAppsResponse::fromJson(json).value().apps;
    }
    // The next session answers with an https page for the browser.
    void answerWithHttpsPage(const QString &sessionId = u"cs-1"_s)
    {
        connectors->answerSessionsWith(QJsonObject {{u"connect_session_id"_s, sessionId},
                                                    {u"authorization_url"_s, kHttpsAuthorizationPage.toString()}});
    }
    using Outcome = std::shared_ptr<std::optional<ConnectorOAuthOutcome>>;
    // Starts a flow and waits until its browser opened (or it ended).
    Outcome start(const QString &app = u"notion"_s, const QString &provider = u"notion"_s)
    {
        // The count is taken before the flow starts, so an opening that happens during startTask
        // is not missed. Waiting for the outcome as well keeps flows that fail before the browser
        // from running into the timeout.
        const qsizetype opened = browserOpened.size();
        Outcome outcome = startTask(service->authorize(app, provider));
        EXPECT_TRUE(waitUntil([&] { return browserOpened.size() > opened || outcome->has_value(); }));
        return outcome;
    }
    // Counts requests the gateway received for session cs-1 only, answered or not. Checks on other
    // sessions query the gateway themselves.
    int polls() const { return int(gateway.requestsTo(u"/connector/v1/oauth/sessions/cs-1"_s).size()); }
    // Moves the clock and waits for the next answered poll, or the end.
    bool advanceToNextPoll(std::chrono::milliseconds step, const Outcome &outcome)
    {
        // The count must be read before the clock moves, or a poll answered right away would be
        // taken for an old one. True can also mean that the flow ended, so callers check the
        // outcome separately.
        const int before = answeredPolls();
        clock->clock().advance(step);
        return waitUntil([&] { return answeredPolls() > before || outcome->has_value(); });
    }
    // Counts the service's own log lines, for whichever session they belong to. A poll is logged
    // once its answer is handled, while polls() already rises when the request arrives, so waiting
    // here ensures that the service has seen the reply. Changing the tag or the "poll " prefix
    // makes the waits in these tests time out.
    int answeredPolls() const
    {
        int count = 0;
        for (const LogRecord &record : logs->records())
            count += record.tag == u"ConnectorOAuth"_s && record.message.startsWith(u"poll "_s) ? 1 : 0;
        return count;
    }
    // Runs pending events for checks that something did not happen, where there is no condition to
    // wait for.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    // Plays the platform's side: it sends urlOpened over the desktop protocol channel, the way an
    // opened link reaches the app, then lets the resulting events run.
    static void openReturnAddress(const QString &url)
    {
        const MethodChannel host(kDesktopProtocolChannel.toString(), BinaryMessenger::platform());
        const std::optional<MethodResult> answer = test::waitFor(host.invokeMethod(u"urlOpened"_s, url));
        ASSERT_TRUE(answer);
        settle();
    }
    static ConnectorOAuthOutcomeKind kindOf(const Outcome &outcome)
    {
        return outcome->has_value() ? (*outcome)->kind : ConnectorOAuthOutcomeKind::failure;
    }

    std::optional<QList<ConnectorApp>> catalogue = loadedCatalogue();
    std::unique_ptr<ConnectorOAuthService> service;
    std::optional<ScopedFakeClock> clock;
    std::unique_ptr<ScopedLogCapture> logs;
    QList<QUrl> browserOpened;
    // What the replaced launcher answers; false stands for a browser that did not open.
    bool browserOpens = true;
};

TEST_F(ConnectorOAuthServiceTest, TheBrowserOpensTheHttpsPageAndPollingEndsInSuccess)
{
    answerWithHttpsPage();
    connectors->scriptStatuses({QJsonObject {{u"status"_s, u"pending"_s}},
                                QJsonObject {{u"status"_s, u"Succeeded"_s}, {u"account_id"_s, u"acc-7"_s}}});
    const Outcome outcome = start();
    ASSERT_EQ(browserOpened, (QList<QUrl> {QUrl(kHttpsAuthorizationPage.toString())}));
    EXPECT_EQ(connectors->sessions().first().returnUri, u"tarvexdintl://connector/oauth-complete"_s);
    EXPECT_EQ(connectors->sessions().first().app, u"notion"_s);
    EXPECT_EQ(service->activeSessionId(), u"cs-1"_s);

    // The first check waits its 2 s.
    clock->clock().advance(1999ms);
    // At 1999 ms nothing may have been sent; the single millisecond that follows completes the 2 s
    // and brings the first poll.
    settle();
    EXPECT_EQ(polls(), 0);
    ASSERT_TRUE(advanceToNextPoll(1ms, outcome));
    EXPECT_EQ(polls(), 1);
    EXPECT_FALSE(outcome->has_value());
    ASSERT_TRUE(advanceToNextPoll(2s, outcome));
    // The poll's log line can appear before the outcome is stored, so the end of the flow needs
    // its own wait.
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::success);
    ASSERT_TRUE((*outcome)->status);
    EXPECT_EQ((*outcome)->status->accountId, u"acc-7"_s);
    EXPECT_FALSE(service->isRunning());
    EXPECT_FALSE(service->activeSessionId());
    // The state value is part of the page's address, so finding it in a line means the address was
    // written to the log.
    for (const QString &line : logs->lines())
        EXPECT_FALSE(line.contains(u"state=s-1"_s)) << "the authorization page is logged: " << qPrintable(line);
}

TEST_F(ConnectorOAuthServiceTest, ASettledSessionEndsTheFlowByItsStatus)
{
    // The first two cases carry the same next action but end differently: a failed session that
    // asks for all permissions is incomplete, while an expired one is a plain failure whatever it
    // asks for.
    const struct {
        QJsonObject status;
        ConnectorOAuthOutcomeKind kind;
    } cases[] = {
        {{{u"status"_s, u"failed"_s},
          {u"account_id"_s, u"acc"_s},
          {u"next_action"_s, QJsonObject {{u"type"_s, u"APPROVE_ALL_PERMISSIONS"_s}}}},
         ConnectorOAuthOutcomeKind::incompletePermissions},
        {{{u"status"_s, u"expired"_s}, {u"next_action"_s, QJsonObject {{u"type"_s, u"APPROVE_ALL_PERMISSIONS"_s}}}},
         ConnectorOAuthOutcomeKind::failure},
        {{{u"status"_s, u"cancelled"_s}}, ConnectorOAuthOutcomeKind::failure},
        {{{u"state"_s, u"error"_s}}, ConnectorOAuthOutcomeKind::failure},
        {{{u"status"_s, u"authorized"_s}}, ConnectorOAuthOutcomeKind::success},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.status).toJson(QJsonDocument::Compact).toStdString());
        connectors->scriptStatuses({c.status});
        const Outcome outcome = start();
        ASSERT_TRUE(advanceToNextPoll(2s, outcome));
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
        EXPECT_EQ((*outcome)->kind, c.kind);
        // The session status travels with success and with incomplete permissions, where the
        // caller needs the account id; a failure carries none.
        EXPECT_EQ((*outcome)->status.has_value(), c.kind != ConnectorOAuthOutcomeKind::failure);
        if (c.kind == ConnectorOAuthOutcomeKind::incompletePermissions) {
            EXPECT_EQ((*outcome)->status->accountId, u"acc"_s);
        }
    }
}

TEST_F(ConnectorOAuthServiceTest, FailedPollsAreIgnoredAndAPendingSessionFailsAfter900Seconds)
{
    connectors->failPolls(true);
    const Outcome outcome = start();
    const std::chrono::milliseconds started = clock->clock().monotonic();
    // These three polls at 2, 4 and 6 s all meet a server error and must leave the flow running.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(advanceToNextPoll(2s, outcome));
    EXPECT_FALSE(outcome->has_value()) << "a server error ends nothing before the deadline";
    connectors->failPolls(false);
    // The bound of 1000 rounds is well above the 450 needed, so a flow that ignored its deadline
    // would fail the test instead of looping forever.
    for (int i = 0; i < 1000 && !outcome->has_value(); ++i)
        ASSERT_TRUE(advanceToNextPoll(2s, outcome));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::failure);
    EXPECT_GE(clock->clock().monotonic() - started, 900s);
    EXPECT_LE(clock->clock().monotonic() - started, 902s);
    // 900 s at one poll every 2 s makes 450, and the three failed ones are included. The time
    // limits above leave room for one more interval.
    EXPECT_EQ(polls(), 450);
}

TEST_F(ConnectorOAuthServiceTest, CancelEndsTheFlowWhereverItStands)
{
    // During the wait: at once, with no further check.
    Outcome outcome = start();
    service->cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::canceled);
    // Five intervals pass after the cancel; a wait that was still alive would show up as a poll.
    clock->clock().advance(10s);
    settle();
    EXPECT_EQ(polls(), 0);

    // During a status request: the request is cancelled.
    gateway.route("GET", u"/connector/v1/oauth/sessions/cs-2"_s,
                  FakeResponse::json(QJsonObject {{u"status"_s, u"pending"_s}}).withDelay(30s));
    // This is the second session of the test, hence cs-2. Its answer is held back for 30 s, so the
    // outcome has to come from the cancel and not from the reply.
    outcome = start();
    clock->clock().advance(2s);
    // Cancelling before the request has arrived would only repeat the first case.
    ASSERT_TRUE(waitUntil([&] { return gateway.requestsTo(u"/connector/v1/oauth/sessions/cs-2"_s).size() == 1; }));
    service->cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::canceled);

    // While the session is created: once it arrives, and no browser opens.
    gateway.route("POST", u"/connector/v1/oauth/notion/app-sessions"_s,
                  FakeResponse::json(QJsonObject {{u"connect_session_id"_s, u"cs-9"_s},
                                                  {u"authorization_url"_s, kHttpsAuthorizationPage.toString()}})
                      .withDelay(200ms));
    const qsizetype opened = browserOpened.size();
    // Earlier flows in this test already used the same route, so the wait below compares with this
    // count and not with 1.
    const qsizetype created = gateway.requestsTo(u"/connector/v1/oauth/notion/app-sessions"_s).size();
    // start() does not fit here: it returns only after the browser has opened or the flow has
    // ended, and the cancel has to land before either.
    outcome = startTask(service->authorize(u"notion"_s, u"notion"_s));
    ASSERT_TRUE(waitUntil(
        [&] { return gateway.requestsTo(u"/connector/v1/oauth/notion/app-sessions"_s).size() == created + 1; }));
    service->cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::canceled);
    EXPECT_EQ(browserOpened.size(), opened);
}

TEST_F(ConnectorOAuthServiceTest, TheReturnAddressOfThisSessionChecksAtOnce)
{
    const Outcome outcome = start();
    openReturnAddress(u"tarvexdintl://connector/oauth-complete?connect_session_id=cs-other"_s);
    EXPECT_EQ(polls(), 0) << "another session's return is ignored";
    openReturnAddress(u"tarvexdintl://connector/elsewhere?connect_session_id=cs-1"_s);
    EXPECT_EQ(polls(), 0);

    // The id is decoded and trimmed before it is compared, so " cs-1 " matches cs-1.
    openReturnAddress(u"tarvexdintl://connector/oauth-complete?connect_session_id=%20cs-1%20"_s);
    ASSERT_TRUE(waitUntil([&] { return answeredPolls() == 1; }));
    EXPECT_EQ(polls(), 1);
    // Without a session id it checks too; still no clock moved.
    openReturnAddress(u"tarvexdintl://connector/oauth-complete"_s);
    ASSERT_TRUE(waitUntil([&] { return answeredPolls() == 2; }));
    EXPECT_EQ(polls(), 2);
    // Proves that both checks came from the return addresses, since the 2 s wait never had a
    // chance to run out.
    EXPECT_EQ(clock->clock().monotonic(), 0ms);
    EXPECT_FALSE(outcome->has_value());
}

// Both the connector part and the oauth-complete part are needed. Either scheme, other letter
// case, a query, and extra path segments around them are accepted. The check is static and needs
// no running flow.
TEST_F(ConnectorOAuthServiceTest, ReturnAddressesAreRecognisedByHostAndPath)
{
    const struct {
        const char *url;
        bool callback;
    } cases[] = {
        {"tarvexdintl://connector/oauth-complete", true},
        {"tarvexdcn://CONNECTOR/OAuth-Complete?x=1", true},
        {"tarvexdintl://connector/done/oauth-complete-now", true},
        {"tarvexdintl://app/connector/oauth-complete", true},
        {"tarvexdintl://connector/done", false},
        {"tarvexdintl://google-login?loginToken=x", false},
        {"tarvexdintl://connectors/oauth", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConnectorOAuthService::isConnectorOAuthCallback(QUrl(QString::fromLatin1(c.url))), c.callback)
            << c.url;
}

TEST_F(ConnectorOAuthServiceTest, ComingBackToTheAppChecksOnceAtOnce)
{
    const Outcome outcome = start();
    // Leaving the foreground must not poll; only the return to it does.
    service->onAppLifecycleChanged(AppLifecycleState::Inactive);
    service->onAppLifecycleChanged(AppLifecycleState::Hidden);
    settle();
    EXPECT_EQ(polls(), 0);
    service->onAppLifecycleChanged(AppLifecycleState::Resumed);
    ASSERT_TRUE(waitUntil([&] { return answeredPolls() == 1; }));
    settle();
    EXPECT_EQ(polls(), 1);
    // The next check waits its 2 s again.
    clock->clock().advance(1s);
    settle();
    EXPECT_EQ(polls(), 1);
    EXPECT_FALSE(outcome->has_value());
}

TEST_F(ConnectorOAuthServiceTest, OnlyAnHttpsPageOpensAndAFailedBrowserFails)
{
    const QString pages[] = {u"javascript:alert(1)"_s, u"http://accounts.example.com/auth"_s, u"file:///etc/passwd"_s,
                             u"tarvexdintl://connector/oauth-complete"_s, u"not a url at all"_s};
    // Every page here is refused before the launcher is called, including the app's own scheme, so
    // the flow ends without a browser and start() returns on the outcome.
    for (const QString &page : pages) {
        connectors->answerSessionsWith(
            QJsonObject {{u"connect_session_id"_s, u"cs-1"_s}, {u"authorization_url"_s, page}});
        const Outcome outcome = start();
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
        EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::failure) << page.toStdString();
    }
    EXPECT_TRUE(browserOpened.isEmpty());

    // A session answer without any authorization page fails the same way.
    connectors->answerSessionsWith(QJsonObject {{u"connect_session_id"_s, u"cs-1"_s}});
    Outcome outcome = start();
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::failure);
    EXPECT_TRUE(browserOpened.isEmpty());

    answerWithHttpsPage();
    browserOpens = false;
    outcome = start();
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::failure);
    // The one attempt was recorded and refused; the flow then ends without polling, which the 10 s
    // that follow confirm.
    EXPECT_EQ(browserOpened.size(), 1);
    clock->clock().advance(10s);
    settle();
    EXPECT_EQ(polls(), 0);
}

TEST_F(ConnectorOAuthServiceTest, OnlyACatalogueAppAndItsProviderStartAFlow)
{
    // The pairs cover a known app under the wrong provider, names the catalogue does not hold, and
    // names with path or query characters. All fail before a session is created, so such text does
    // not end up in a request path.
    for (const auto &[app, provider] :
         {std::pair {u"notion"_s, u"google"_s}, std::pair {u"../x"_s, u"notion"_s}, std::pair {u"notion"_s, u"../x"_s},
          std::pair {u"calendar"_s, u"google"_s}, std::pair {u"notion"_s, u"a/b"_s}, std::pair {u"?q"_s, u"?q"_s}}) {
        const Outcome outcome = start(app, provider);
        ASSERT_TRUE(outcome->has_value());
        EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::failure) << app.toStdString() << provider.toStdString();
    }
    EXPECT_TRUE(connectors->sessions().isEmpty());

    // The catalogue's own spelling goes out; without a loaded catalogue the flow loads it.
    catalogue.reset();
    // The blanks and the capital are tolerated when matching, but the request carries gmail and
    // google as the catalogue writes them. The outcome stays empty because the flow is now waiting
    // for its first poll.
    const Outcome outcome = start(u" gmail "_s, u"Google"_s);
    EXPECT_FALSE(outcome->has_value());
    ASSERT_EQ(connectors->sessions().size(), 1);
    EXPECT_EQ(connectors->sessions().first().provider, u"google"_s);
    EXPECT_EQ(connectors->sessions().first().app, u"gmail"_s);
    EXPECT_EQ(gateway.requestsTo(u"/connector/v1/apps"_s).size(), 1);
}

TEST_F(ConnectorOAuthServiceTest, ANewerFlowEndsTheOlderOneWithoutTouchingItsOwn)
{
    const Outcome older = start();
    ASSERT_TRUE(advanceToNextPoll(2s, older));
    // The pending status answers the check that the return address triggers, and the connected one
    // answers the timed poll after it.
    connectors->scriptStatuses({QJsonObject {{u"status"_s, u"pending"_s}},
                                QJsonObject {{u"status"_s, u"connected"_s}, {u"account_id"_s, u"acc-2"_s}}});
    const Outcome newer = start(u"slack"_s, u"slack"_s);
    ASSERT_TRUE(waitUntil([&] { return older->has_value(); }));
    // A replaced flow ends as a failure, not as canceled, which is kept for an explicit cancel().
    // Its ending must not clear the newer flow's session id or running state.
    EXPECT_EQ((*older)->kind, ConnectorOAuthOutcomeKind::failure);
    EXPECT_FALSE(newer->has_value());
    EXPECT_EQ(service->activeSessionId(), u"cs-2"_s);
    EXPECT_TRUE(service->isRunning());

    // The newer flow still hears its own return address and polls with its own token.
    const int heard = answeredPolls();
    openReturnAddress(u"tarvexdintl://connector/oauth-complete?connect_session_id=cs-2"_s);
    ASSERT_TRUE(waitUntil([&] { return answeredPolls() == heard + 1; }));
    EXPECT_EQ(gateway.requestsTo(u"/connector/v1/oauth/sessions/cs-2"_s).size(), 1);
    ASSERT_TRUE(advanceToNextPoll(2s, newer));
    ASSERT_TRUE(waitUntil([&] { return newer->has_value(); }));
    EXPECT_EQ((*newer)->kind, ConnectorOAuthOutcomeKind::success);
    EXPECT_EQ((*newer)->status->accountId, u"acc-2"_s);
    // The single cs-1 poll is the one made before the newer flow began.
    EXPECT_EQ(polls(), 1) << "the older flow stopped polling";
}

TEST_F(ConnectorOAuthServiceTest, ASignedOutUserFailsAtOnce)
{
    // Emptying the sync headers is what signs the user out here. The flow then ends before any
    // connector request, so there is neither a session nor a page to open.
    ApiHttpManager::replaceSyncHeaders({});
    const Outcome outcome = start();
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->kind, ConnectorOAuthOutcomeKind::failure);
    EXPECT_TRUE(connectorRequests().isEmpty());
    EXPECT_TRUE(browserOpened.isEmpty());
}

} // namespace
} // namespace nolk::test
