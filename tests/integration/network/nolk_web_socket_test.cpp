/*
 * Checks how the app opens its web sockets against a local fake endpoint: which headers the
 * upgrade carries, which way it takes, and how a failed opening is described. Cases open a socket
 * through the fixture, then compare the result with what the endpoint or a fake proxy recorded. An
 * opening can end before any connection when the path needs a user session, which also starts the
 * session guard. The proxy state is shared beyond one case, so the fixture resets it before and
 * after each. Some cases need no connection and check the functions that classify errors or build
 * the device id.
 */
#include "app/network/http/api_http_manager.h"
#include "app/network/proxy/system_proxy_http_overrides.h"
#include "app/network/proxy/system_proxy_source.h"
#include "app/network/session/auth_session_guard.h"
#include "app/network/streams/nolk_web_socket.h"
#include "tests/integration/network/fixed_proxy_source.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_websocket.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Counts all headers of that name, in any case, since HTTP names ignore case. Reading one value
// would not show whether a caller's copy was sent next to the common one; a count of 1 rules that
// out.
int headerCount(const RecordedRequest &request, QByteArrayView name)
{
    int count = 0;
    for (const auto &[key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

// The text echoed for one message sent on an open socket.
std::optional<QString> echo(QWebSocket &socket, const QString &text)
{
    // Stays empty when no echo comes in time. The result of the wait can be dropped, because an
    // empty optional equals no expected text.
    std::optional<QString> received;
    const QMetaObject::Connection connection = QObject::connect(&socket, &QWebSocket::textMessageReceived,
                                                                [&](const QString &message) { received = message; });
    socket.sendTextMessage(text);
    waitUntil([&] { return received.has_value(); });
    // The lambda refers to the local variable above, which ends with this function while the
    // socket lives on, so the connection must go first.
    QObject::disconnect(connection);
    return received;
}

class NolkWebSocketTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        resetSystemProxyForTesting();
        // Shared with the bridge, so a case can change the answer after the source has been handed
        // over.
        proxySource = std::make_shared<FixedProxySource>();
        SystemProxyBridge::setSourceForTesting(proxySource);
        ASSERT_TRUE(endpoint.listen());
        endpoint.script(u"/pellax-meeting/meeting"_s, FakeWebSocketAnswer::echo());
        endpoint.script(u"/public/ws"_s, FakeWebSocketAnswer::echo());
    }
    void TearDown() override
    {
        resetSystemProxyForTesting();
        NetworkTestFixture::TearDown();
    }

    std::optional<WebSocketConnectResult> open(const QUrl &url, ApiHttpHeaders headers = {})
    {
        // An empty optional means that the wait itself ended without a result; a failed opening is
        // a filled one that holds the error.
        return test::waitFor(connectNolkWebSocket(url, std::move(headers), u"WS_TEST"_s));
    }

    // An opening whose upgrade gets no answer, on the fake clock: it ends
    // exactly at the connect time-out, not before.
    std::optional<WebSocketConnectResult> openUntilTimedOut(const QUrl &url)
    {
        ScopedFakeClock clock;
        const int before = int(endpoint.upgrades().size());
        // Shared with the coroutine below, which may still write its result after this function
        // has returned early.
        auto out = std::make_shared<std::optional<WebSocketConnectResult>>();
        // Takes all it needs as parameters, which are kept in the coroutine's frame. Captures
        // would belong to the lambda object, which is gone when this function returns, while the
        // coroutine may still be waiting.
        const auto track = [](QCoro::Task<WebSocketConnectResult> task,
                              std::shared_ptr<std::optional<WebSocketConnectResult>> into) -> QCoro::Task<> {
            *into = co_await std::move(task);
        };
        track(connectNolkWebSocket(url, {}, u"WS_TEST"_s), out);
        // The clock may move only once the upgrade has arrived. Advanced sooner, it could end the
        // opening while it is still connecting, and the case would no longer be about an
        // unanswered upgrade.
        if (!waitUntil([&] { return endpoint.upgrades().size() > before; })) {
            ADD_FAILURE() << "the upgrade never arrived";
            return std::nullopt;
        }
        // Stops 1 ms short of the limit, where no result may exist yet; the last millisecond then
        // has to bring it. Together the two steps pin the time-out to its exact value.
        clock->advance(kWebSocketConnectTimeout - 1ms);
        EXPECT_FALSE(out->has_value());
        clock->advance(1ms);
        EXPECT_TRUE(waitUntil([&] { return out->has_value(); }));
        return std::move(*out);
    }

    std::shared_ptr<FixedProxySource> proxySource;
    FakeWebSocketEndpoint endpoint;
};

TEST_F(NolkWebSocketTest, CarriesTheCommonHeadersWhichTheCallerCannotReplace)
{
    signInHeaders(u"u-7"_s, u"tok-7"_s);
    // The three headers stand for two outcomes: the device id is the caller's own and is kept,
    // while the forged token and the language "xx" give way to the common values "tok-7" and
    // "zh-CN".
    std::optional<WebSocketConnectResult> opened
        = open(endpoint.url(u"/pellax-meeting/meeting?meetingId=m1"_s),
               {{u"X-Device-Id"_s, u"dev-1"_s}, {u"x-user-token"_s, u"forged"_s}, {u"Accept-Language"_s, u"xx"_s}});
    ASSERT_TRUE(opened && opened->isSuccess()) << opened->error().message.toStdString();
    ASSERT_EQ(endpoint.upgrades().size(), 1);
    const RecordedRequest &upgrade = endpoint.upgrades().constFirst();
    EXPECT_EQ(upgrade.path, u"/pellax-meeting/meeting"_s);
    EXPECT_EQ(upgrade.query.queryItemValue(u"meetingId"_s), u"m1"_s);
    EXPECT_EQ(upgrade.header("x-user-token"), "tok-7");
    EXPECT_EQ(headerCount(upgrade, "x-user-token"), 1);
    EXPECT_EQ(upgrade.header("x-user-id"), "u-7");
    EXPECT_EQ(upgrade.header("accept-language"), "zh-CN");
    EXPECT_EQ(upgrade.header("x-user-timezone"), "Asia/Shanghai");
    EXPECT_TRUE(upgrade.hasHeader("x-client-type"));
    EXPECT_EQ(upgrade.header("X-Device-Id"), "dev-1") << "the caller's own headers go along";

    QWebSocket &socket = *opened->value();
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(echo(socket, u"ping 你好"_s), u"ping 你好"_s);
}

TEST_F(NolkWebSocketTest, WithoutAHeaderCacheTheHeadersAreBuiltForThisSocketOnly)
{
    // The precondition of this case: no sign-in has filled the cache. The path is a public one, so
    // the opening goes ahead without a session.
    ASSERT_TRUE(ApiHttpManager::syncHeaders().isEmpty());
    std::optional<WebSocketConnectResult> opened = open(endpoint.url(u"/public/ws"_s));
    ASSERT_TRUE(opened && opened->isSuccess());
    ASSERT_EQ(endpoint.upgrades().size(), 1);
    EXPECT_TRUE(endpoint.upgrades().constFirst().hasHeader("x-client-type"));
    EXPECT_TRUE(endpoint.upgrades().constFirst().hasHeader("accept-language"));
    EXPECT_TRUE(ApiHttpManager::syncHeaders().isEmpty()) << "not cached";
}

TEST_F(NolkWebSocketTest, AUserPathWithoutASessionConnectsNowhereAndStartsTheGuard)
{
    auto losses = std::make_shared<int>(0);
    AuthSessionGuard::setSessionLostAction([losses] { return countSessionLoss(losses); });

    const QUrl secure(u"wss://127.0.0.1:"_s + QString::number(endpoint.port()) + u"/pellax-meeting/meeting?x=1"_s);
    std::optional<WebSocketConnectResult> refused = open(secure);
    ASSERT_TRUE(refused && !refused->isSuccess());
    EXPECT_EQ(refused->error().reason, WebSocketConnectError::Reason::missingUserSession);
    EXPECT_EQ(refused->error().message, u"Missing user session"_s);
    EXPECT_EQ(describeWebSocketConnectFailure(refused->error()), (WebSocketConnectFailureInfo {u"auth"_s, {}}));
    EXPECT_EQ(endpoint.connectionCount(), 0) << "no connection is attempted";
    EXPECT_TRUE(waitUntil([&] { return *losses == 1; }));

    // The rule reads the path alone, not the query.
    std::optional<WebSocketConnectResult> open_ = open(endpoint.url(u"/public/ws?next=/pellax-meeting/meeting"_s));
    ASSERT_TRUE(open_ && open_->isSuccess());
    EXPECT_EQ(*losses, 1);
}

TEST_F(NolkWebSocketTest, TheHandshakeGoesThroughTheChosenProxy)
{
    FakeConnectProxy proxy;
    ASSERT_TRUE(proxy.listen());
    proxySource->answer = SystemProxySourceAnswer::of(
        {{u"http"_s, QVariantMap {{u"enabled"_s, true}, {u"host"_s, u"127.0.0.1"_s}, {u"port"_s, int(proxy.port())}}}});

    std::optional<WebSocketConnectResult> opened = open(endpoint.url(u"/public/ws"_s));
    ASSERT_TRUE(opened && opened->isSuccess()) << opened->error().message.toStdString();
    EXPECT_EQ(proxy.tunnels(), QStringList {u"127.0.0.1:"_s + QString::number(endpoint.port())});
    EXPECT_EQ(echo(*opened->value(), u"through"_s), u"through"_s);

    // Bypassed hosts go direct.
    proxySource->answer.settings.insert(u"bypassHosts"_s, QStringList {u"127.0.0.1"_s});
    // The answer is a plain field, so changing it tells the bridge nothing. The refresh makes the
    // bypass list take effect before the next opening.
    ASSERT_TRUE(test::waitFor(refreshSystemProxyHttpOverrides(true)));
    std::optional<WebSocketConnectResult> direct = open(endpoint.url(u"/public/ws"_s));
    ASSERT_TRUE(direct && direct->isSuccess());
    // Still the one tunnel of the first opening, while the endpoint has seen two upgrades, so the
    // second came without the proxy.
    EXPECT_EQ(proxy.tunnels().size(), 1);
    EXPECT_EQ(endpoint.upgrades().size(), 2);
}

TEST_F(NolkWebSocketTest, FailuresAreClassifiedFromTheStatusAndQtsErrorCodes)
{
    QTcpSocket deaf;
    // Bound but not listening, so connections to this port are refused. The socket holds the port
    // for the whole case, and DontShareAddress keeps others from binding it and answering there.
    ASSERT_TRUE(deaf.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    for (const int status : {401, 403, 404, 502})
        endpoint.script(u"/public/status-"_s + QString::number(status), FakeWebSocketAnswer::reject(status));
    endpoint.script(u"/public/silent"_s, FakeWebSocketAnswer::silent());

    struct Case {
        const char *name;
        QUrl url;
        QString kind;
        std::optional<int> status;
        bool timesOut = false;
    };
    // The status decides the kind when there is one: 401 and 403 give auth, 502 gives service, and
    // 404 falls to handshake. With no status at all, a refused port and an upgrade left unanswered
    // both give network.
    const std::vector<Case> cases {
        {"401", endpoint.url(u"/public/status-401"_s), u"auth"_s, 401},
        {"403", endpoint.url(u"/public/status-403"_s), u"auth"_s, 403},
        {"404", endpoint.url(u"/public/status-404"_s), u"handshake"_s, 404},
        {"502", endpoint.url(u"/public/status-502"_s), u"service"_s, 502},
        {"refused port", QUrl(u"ws://127.0.0.1:"_s + QString::number(deaf.localPort()) + u"/public/ws"_s), u"network"_s,
         std::nullopt},
        {"no answer to the upgrade", endpoint.url(u"/public/silent"_s), u"network"_s, std::nullopt, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Made in one piece: GCC 12 took an empty optional assigned later for a
        // read of its unset result.
        const std::optional<WebSocketConnectResult> result = row.timesOut ? openUntilTimedOut(row.url) : open(row.url);
        ASSERT_TRUE(result && !result->isSuccess());
        if (row.timesOut) {
            // The kind network is the same for a refused port, so the reason is checked too, to
            // show that the time-out ended this opening.
            EXPECT_EQ(result->error().reason, WebSocketConnectError::Reason::timedOut);
        }
        EXPECT_EQ(describeWebSocketConnectFailure(result->error()),
                  (WebSocketConnectFailureInfo {row.kind, row.status}));
        // A failed opening must drop its connection as well; waiting for 0 also lets the next row
        // start from an idle endpoint.
        EXPECT_TRUE(waitUntil([&] { return endpoint.openConnections() == 0; })) << "nothing stays open";
    }
}

TEST_F(NolkWebSocketTest, DescribesEveryKindOfError)
{
    using Reason = WebSocketConnectError::Reason;
    struct Case {
        const char *name;
        WebSocketConnectError error;
        WebSocketConnectFailureInfo expected;
    };
    // tcpConnected tells whether the TCP connection stood when the error came. It matters where
    // one socket error code can mean two things.
    const auto socketError = [](QAbstractSocket::SocketError code, bool tcpConnected = false) {
        WebSocketConnectError error;
        error.reason = Reason::socketError;
        error.socketError = code;
        error.tcpConnected = tcpConnected;
        return error;
    };
    const auto refused = [](int status) {
        WebSocketConnectError error;
        error.reason = Reason::handshakeRefused;
        error.httpStatus = status;
        return error;
    };
    // The statuses 500 and 599 sit at the two ends of the service range. ConnectionRefusedError
    // appears twice: without a TCP connection the port refused, which is network; with one, the
    // server turned down the upgrade, which is handshake. Certificate errors are kept apart from
    // network and give unknown.
    const std::vector<Case> cases {
        {"missing session", WebSocketConnectError {Reason::missingUserSession}, {u"auth"_s, {}}},
        {"time-out", WebSocketConnectError {Reason::timedOut}, {u"network"_s, {}}},
        {"500", refused(500), {u"service"_s, 500}},
        {"599", refused(599), {u"service"_s, 599}},
        {"400", refused(400), {u"handshake"_s, 400}},
        {"host lookup", socketError(QAbstractSocket::HostNotFoundError), {u"network"_s, {}}},
        {"connection reset", socketError(QAbstractSocket::RemoteHostClosedError), {u"network"_s, {}}},
        {"proxy refused", socketError(QAbstractSocket::ProxyConnectionRefusedError), {u"network"_s, {}}},
        {"refused port", socketError(QAbstractSocket::ConnectionRefusedError), {u"network"_s, {}}},
        {"upgrade turned down without a status",
         socketError(QAbstractSocket::ConnectionRefusedError, true),
         {u"handshake"_s, {}}},
        {"certificate", socketError(QAbstractSocket::SslHandshakeFailedError), {u"unknown"_s, {}}},
        {"anything else", socketError(QAbstractSocket::UnknownSocketError), {u"unknown"_s, {}}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const WebSocketConnectFailureInfo info = describeWebSocketConnectFailure(row.error);
        EXPECT_EQ(info.kind, row.expected.kind);
        EXPECT_EQ(info.statusCode, row.expected.statusCode);
    }
}

TEST_F(NolkWebSocketTest, TheHandshakeStatusIsReadOnceOffQtsErrorText)
{
    struct Case {
        QString text;
        std::optional<int> status;
    };
    // The status is a number of exactly three digits: "401 (" gives 401, while "4011 (" gives
    // nothing and is not cut down to 401. Other texts and an empty one give no status either.
    const std::vector<Case> cases {
        {u"QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized)."_s, 401},
        {u"QWebSocketPrivate::processHandshake: Unhandled http status code: 503 (Service Unavailable)."_s, 503},
        {u"Connection refused"_s, std::nullopt},
        {u"QWebSocketPrivate::processHandshake: Unknown error condition encountered. Aborting connection."_s,
         std::nullopt},
        {u"Unhandled http status code: 4011 (odd)"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(webSocketHandshakeStatusOf(row.text), row.status);
    }
}

TEST_F(NolkWebSocketTest, EveryWebSocketNamesTheClientKindBeforeTheUserId)
{
    // An empty id and a missing one end alike, so the name has a second part in both cases.
    EXPECT_EQ(nolkWebSocketDeviceId(u"u-7"_s), u"desktop-u-7"_s);
    EXPECT_EQ(nolkWebSocketDeviceId(u""_s), u"desktop-unknown"_s);
    EXPECT_EQ(nolkWebSocketDeviceId(std::nullopt), u"desktop-unknown"_s);
}

TEST_F(NolkWebSocketTest, AServerThatClosesMidFrameEndsTheSessionWithoutAMessage)
{
    endpoint.script(u"/public/broken"_s, FakeWebSocketAnswer::closeMidFrame());
    std::optional<WebSocketConnectResult> opened = open(endpoint.url(u"/public/broken"_s));
    ASSERT_TRUE(opened && opened->isSuccess()) << "the handshake itself completed";
    QWebSocket &socket = *opened->value();
    int messages = 0;
    // Both signals are counted, so a frame handed over on its own would show up as well as a whole
    // message.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&messages] { ++messages; });
    QObject::connect(&socket, &QWebSocket::textFrameReceived, [&messages] { ++messages; });
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(messages, 0) << "half a frame is no message";
}

} // namespace
} // namespace nolk::test
