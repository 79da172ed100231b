/*
 * Checks the fake gateway from the client's side, over real loopback connections. Ordinary
 * requests go through QNetworkAccessManager, malformed or cut traffic through a bare TCP socket
 * whose bytes are compared, and sessions through QWebSocket. A typical case scripts a route, sends
 * a request, waits for the outcome, then compares what the client got with what the gateway
 * recorded. Gateway and client share the test's thread in most cases, so waiting has to go through
 * waitUntil rather than block. The last case runs the gateway as a separate program.
 */
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_demo_data.h"
#include "tests/support/fake_gateway/fake_gateway_images.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A copy of what matters in a QNetworkReply, so that a case can go on comparing values after the
// reply object has been released.
struct Reply {
    // False when the wait ran out and the request was aborted, which sets it apart from a request
    // that ended with a network error.
    bool finished = false;
    int status = 0; // 0 when no HTTP answer came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;

    // A body that is not a JSON object gives an empty object, so a lookup yields an undefined
    // value instead of failing here.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class FakeGatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Proxy settings of the machine must not catch the loopback traffic, or the gateway would
        // never see the requests.
        m_network.setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(m_gateway.listen());
    }

    // Starts a request with any verb and returns at once, so a case can act while the response is
    // still arriving. The caller passes the reply to finish(), which also releases it.
    QNetworkReply *send(QByteArrayView verb, const QString &pathAndQuery, const QByteArray &body = {},
                        const FakeHeaders &headers = {})
    {
        QNetworkRequest request(m_gateway.url(pathAndQuery));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        return m_network.sendCustomRequest(request, verb.toByteArray(), body);
    }

    static Reply finish(QNetworkReply *reply)
    {
        Reply result;
        result.finished = waitUntil([reply] { return reply->isFinished(); });
        // Aborting brings the reply to its finished state, so the fields below can be read the
        // same way after a time-out.
        if (!result.finished)
            reply->abort();
        // Without an HTTP answer the attribute is an invalid QVariant, which converts to 0.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        // Holds just the bytes nobody has read yet. A case that collects data on readyRead has to
        // append this to its own buffer to get the whole body.
        result.body = reply->readAll();
        result.contentType = reply->rawHeader("Content-Type");
        reply->deleteLater();
        return result;
    }

    Reply fetch(QByteArrayView verb, const QString &pathAndQuery, const QByteArray &body = {},
                const FakeHeaders &headers = {})
    {
        return finish(send(verb, pathAndQuery, body, headers));
    }

    // Writes raw bytes on a fresh connection and collects everything until the server closes it.
    QByteArray exchangeRaw(const QByteArray &bytes)
    {
        // Bypasses the HTTP client, which would refuse to send malformed requests and would hide
        // the framing of the answer.
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        QByteArray received;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
        socket.connectToHost(u"127.0.0.1"_s, m_gateway.port());
        if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) {
            ADD_FAILURE() << "could not connect";
            return {};
        }
        socket.write(bytes);
        // The exchange ends when the server closes, so the bytes sent must lead to that: by
        // "Connection: close", by an error the gateway closes on, or by a scripted drop. After a
        // time-out the bytes received so far are still returned and show how far it got.
        if (!waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }))
            ADD_FAILURE() << "the server did not close the connection";
        received += socket.readAll();
        return received;
    }

    // Declared before the network manager, so the manager and its connections are destroyed while
    // the gateway still exists.
    FakeGateway m_gateway;
    QNetworkAccessManager m_network;
};

// Requests and routes ---------------------------------------------------------

TEST_F(FakeGatewayTest, ServesEnvelopeToGetAndRecordsTheRequest)
{
    m_gateway.routeEnvelope("GET", u"/pellax-account/user"_s, QJsonObject {{u"name"_s, u"Ada"_s}});

    // The query carries an encoded space and the header is written in mixed case; the checks on
    // the record below look at how both are stored and found again.
    const Reply reply = fetch("GET", u"/pellax-account/user?page=2&q=a%20b"_s, {}, {{"X-Trace-Id", "trace-1"}});

    ASSERT_TRUE(reply.finished);
    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.contentType.startsWith("application/json"));
    const QJsonObject envelope = reply.json();
    EXPECT_EQ(envelope.value(u"resCode"_s).toString(), u"OK"_s);
    EXPECT_EQ(envelope.value(u"resMessage"_s).toString(), u"success"_s);
    EXPECT_EQ(envelope.value(u"resContent"_s).toObject().value(u"name"_s).toString(), u"Ada"_s);

    // Exactly one entry: the client sent the request once, and front() below needs the list to be
    // non-empty.
    ASSERT_EQ(m_gateway.requestCount(), 1);
    const RecordedRequest request = m_gateway.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, u"/pellax-account/user"_s);
    EXPECT_EQ(request.query.queryItemValue(u"page"_s), u"2"_s);
    EXPECT_EQ(request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"a b"_s);
    EXPECT_EQ(request.header("x-trace-id"), "trace-1"); // any case
    EXPECT_TRUE(request.hasHeader("HOST"));
    EXPECT_FALSE(request.hasHeader("X-Absent"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_FALSE(request.webSocketUpgrade);
}

TEST_F(FakeGatewayTest, PostJsonBodyReachesTheHandlerAndTheRecord)
{
    // The handler sends the parsed body back inside an envelope, so the reply proves what the
    // handler saw, while the record is compared with the raw bytes.
    m_gateway.route("POST", u"/pellax-account/tokens"_s,
                    [](const RecordedRequest &request) { return FakeResponse::envelope(request.json().object()); });
    const QByteArray body = R"({"mobile":"13800000000","code":"1234","note":"日本"})";

    const Reply reply = fetch("POST", u"/pellax-account/tokens"_s, body, {{"Content-Type", "application/json"}});

    ASSERT_TRUE(reply.finished);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json().value(u"resContent"_s).toObject(), QJsonDocument::fromJson(body).object());
    const QList<RecordedRequest> requests = m_gateway.requestsTo(u"/pellax-account/tokens"_s);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.front().method, "POST");
    EXPECT_EQ(requests.front().body, body);
    EXPECT_EQ(requests.front().header("content-type"), "application/json");
    // The length counts bytes, not characters: the two characters in "note" take six bytes in
    // UTF-8.
    EXPECT_EQ(requests.front().header("Content-Length"), QByteArray::number(body.size()));
}

TEST_F(FakeGatewayTest, RoutesMatchMethodAndExactPath)
{
    m_gateway.routeEnvelope("GET", u"/items"_s, u"first"_s);
    m_gateway.routeEnvelope("GET", u"/items"_s, u"replaced"_s); // later wins
    m_gateway.routeEnvelope("PUT", u"/items"_s, u"put"_s);

    struct Case {
        QByteArray verb;
        QString target;
        int status;
        QJsonValue content;
    };
    // The query plays no part in matching, a longer path does not match its prefix, and a known
    // path with an unrouted verb gets 404 like an unknown one.
    const Case cases[] = {
        {"GET", u"/items"_s, 200, u"replaced"_s},      {"GET", u"/items?ignored=1"_s, 200, u"replaced"_s},
        {"PUT", u"/items"_s, 200, u"put"_s},           {"POST", u"/items"_s, 404, QJsonValue::Null},
        {"GET", u"/items/1"_s, 404, QJsonValue::Null}, {"GET", u"/nowhere"_s, 404, QJsonValue::Null},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QByteArray(c.verb + ' ' + c.target.toUtf8()).constData());
        const Reply reply = fetch(c.verb, c.target);
        ASSERT_TRUE(reply.finished);
        EXPECT_EQ(reply.status, c.status);
        // For the 404 rows the envelope must hold an explicit null: a missing key would read as
        // undefined, which does not equal null.
        EXPECT_EQ(reply.json().value(u"resContent"_s), c.content);
        if (c.status == 404) {
            EXPECT_EQ(reply.error, QNetworkReply::ContentNotFoundError);
            EXPECT_EQ(reply.json().value(u"resCode"_s).toString(), u"404"_s);
        }
    }
    // Requests without a route are recorded too, so the six rows leave six entries.
    EXPECT_EQ(m_gateway.requestCount(), int(std::size(cases)));
}

TEST_F(FakeGatewayTest, SequenceAnswersCallsInOrderAndRepeatsTheLast)
{
    m_gateway.routeSequence(
        "GET", u"/poll"_s,
        {FakeResponse::envelope(u"pending"_s), FakeResponse::error(503), FakeResponse::envelope(u"done"_s)});

    // Three responses are scripted and four calls made. The second has status 503 and null
    // content, and the fourth gets "done" again because the script has run out.
    const int expectedStatus[] = {200, 503, 200, 200};
    const QJsonValue expectedContent[] = {u"pending"_s, QJsonValue::Null, u"done"_s, u"done"_s};
    for (int i = 0; i < 4; ++i) {
        const Reply reply = fetch("GET", u"/poll"_s);
        EXPECT_EQ(reply.status, expectedStatus[i]) << "call " << i;
        EXPECT_EQ(reply.json().value(u"resContent"_s), expectedContent[i]) << "call " << i;
    }
}

// Connections -----------------------------------------------------------------

TEST_F(FakeGatewayTest, KeepAliveServesTwoRequestsOnOneConnection)
{
    m_gateway.routeEnvelope("GET", u"/a"_s, u"a"_s);
    m_gateway.routeEnvelope("POST", u"/b"_s, u"b"_s);

    // Finished completely before the second request is sent, which leaves the connection idle for
    // the client to use again.
    const Reply first = fetch("GET", u"/a"_s);
    const Reply second = fetch("POST", u"/b"_s, "{}");

    EXPECT_EQ(first.json().value(u"resContent"_s).toString(), u"a"_s);
    EXPECT_EQ(second.json().value(u"resContent"_s).toString(), u"b"_s);
    ASSERT_EQ(m_gateway.requestCount(), 2);
    EXPECT_EQ(m_gateway.requests()[0].connectionId, m_gateway.requests()[1].connectionId);
    // The equal connection ids show that the two requests shared a connection; this shows that no
    // further one was opened beside it.
    EXPECT_EQ(m_gateway.connectionCount(), 1);
}

TEST_F(FakeGatewayTest, PipelinedRequestsWithLengthAndChunkedBodiesAreAnsweredInOrder)
{
    m_gateway.route("POST", u"/echo"_s, [](const RecordedRequest &request) {
        return FakeResponse::raw("echo:" + request.body, "text/plain");
    });

    // Both requests are written in one go, and the first must not end the connection. The second
    // body comes in chunks of 4, 3 and 5 bytes, "seco", "nd " and "chunk", which join to the 12
    // bytes "second chunk". The extension after the size 3 and the trailer after the last chunk
    // must not end up in the body.
    const QByteArray received
        = exchangeRaw("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nfirst"
                      "POST /echo?n=2 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                      "Connection: close\r\n\r\n"
                      "4\r\nseco\r\n3;note=ext\r\nnd \r\n5\r\nchunk\r\n0\r\nX-Trailer: 1\r\n\r\n");

    EXPECT_EQ(received.count("HTTP/1.1 200 OK\r\n"), 2);
    const qsizetype first = received.indexOf("echo:first");
    const qsizetype second = received.indexOf("echo:second chunk");
    // indexOf() gives -1 for missing text, so this check also gives the comparison below a valid
    // position to start from.
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    ASSERT_EQ(m_gateway.requestCount(), 2);
    EXPECT_EQ(m_gateway.requests()[0].body, "first");
    EXPECT_EQ(m_gateway.requests()[1].body, "second chunk");
    EXPECT_EQ(m_gateway.requests()[1].query.queryItemValue(u"n"_s), u"2"_s);
    EXPECT_EQ(m_gateway.requests()[0].connectionId, m_gateway.requests()[1].connectionId);
}

TEST_F(FakeGatewayTest, GarbageIsAnsweredWithAnErrorAndTheConnectionClosed)
{
    // A real route for the path used below, so a refusal comes from the malformed bytes and not
    // from an unknown path.
    m_gateway.routeEnvelope("GET", u"/health"_s, u"up"_s);
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray statusLine;
    };
    // Rows with zero bytes give their length explicitly, because a plain literal would end at the
    // first zero. The expected text stops after the status code and a space, which leaves the
    // reason phrase open. The oversized header value is 70 * 1024 = 71680 bytes.
    const Case cases[] = {
        {"tls hello", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "HTTP/1.1 400 "},
        {"binary zeros", QByteArray(16, '\0'), "HTTP/1.1 400 "},
        {"no version", "GET /health\r\n\r\n", "HTTP/1.1 400 "},
        {"bare line feeds", "GET /health HTTP/1.1\nHost: x\n\n", "HTTP/1.1 400 "},
        {"target without slash", "GET health HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
        {"header without colon", "GET /health HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 "},
        {"folded header", "GET /health HTTP/1.1\r\nHost: x\r\n  more\r\n\r\n", "HTTP/1.1 400 "},
        {"negative length", "POST /health HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400 "},
        {"conflicting lengths", "POST /health HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 400 "},
        {"length and chunked", "POST /health HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 400 "},
        {"bad chunk size", "POST /health HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 "},
        {"chunk longer than size", "POST /health HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n",
         "HTTP/1.1 400 "},
        {"http/2 version", "GET /health HTTP/2.0\r\n\r\n", "HTTP/1.1 505 "},
        {"oversized head", "GET /health HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 "},
        {"garbage after a good request", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n\x01\x02\x03", "HTTP/1.1 200 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The closing is checked in here as well: exchangeRaw() records a failure when the server
        // keeps the connection open.
        const QByteArray received = exchangeRaw(c.bytes);
        // Looks at the beginning of the answer alone. In the last row that is the 200 for the good
        // request, whatever follows for the bytes after it.
        EXPECT_TRUE(received.startsWith(c.statusLine)) << received.left(80).constData();
    }
    // The one good request above is recorded; the garbage is not.
    EXPECT_EQ(m_gateway.requestCount(), 1);
    // Fetched after the count was checked, since it adds an entry of its own. It shows that the
    // gateway still serves normal clients after fifteen bad exchanges.
    EXPECT_EQ(fetch("GET", u"/health"_s).status, 200);
}

// Streams ---------------------------------------------------------------------

TEST_F(FakeGatewayTest, EventStreamArrivesInScriptedPiecesWithSplitCharactersAndLineEnds)
{
    // "é" is C3 A9 and "🎉" is F0 9F 8E 89: both are cut, as is a CR LF pair.
    const QList<QByteArray> pieces = {
        "data: caf\xC3",
        "\xA9\r",
        "\ndata: \xF0\x9F",
        "\x8E\x89\r\n\r\n",
    };
    // Each of the first three pieces is followed by a gate named "1", "2" or "3", so the client
    // cannot receive two pieces merged. The pause before the third gate adds a timed step to the
    // script.
    m_gateway.route("GET", u"/chat/stream"_s,
                    FakeResponse::eventStream({
                        StreamStep::write(pieces[0]),
                        StreamStep::hold(u"1"_s),
                        StreamStep::write(pieces[1]),
                        StreamStep::hold(u"2"_s),
                        StreamStep::write(pieces[2]),
                        StreamStep::pause(20ms),
                        StreamStep::hold(u"3"_s),
                        StreamStep::write(pieces[3]),
                        StreamStep::end(),
                    }));

    QNetworkReply *reply = send("GET", u"/chat/stream"_s);
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->readAll(); });

    QByteArray expected;
    for (int i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        // `expected` grows by one piece per round. The wait accepts a longer result on purpose:
        // surplus bytes then fail the comparison at once instead of running into the time-out.
        expected += pieces[i];
        // The server holds after each piece, so exactly the pieces so far have arrived.
        ASSERT_TRUE(waitUntil([&] { return received.size() >= expected.size(); }));
        EXPECT_EQ(received, expected);
        // The last piece has no gate after it; the stream ends there by its own end step.
        if (i + 1 < pieces.size()) {
            const QString gate = QString::number(i + 1);
            // Waits until the stream has really stopped at the gate, so the release is known to
            // act on a held stream.
            ASSERT_TRUE(waitUntil([&] { return m_gateway.heldCount(gate) == 1; }));
            m_gateway.release(gate);
        }
    }
    const Reply result = finish(reply);
    EXPECT_EQ(result.error, QNetworkReply::NoError);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.contentType.startsWith("text/event-stream"));
    // Adds what arrived after the last readyRead; finish() returns just the unread rest.
    received += result.body;
    EXPECT_EQ(received, pieces.join());
    // Decoded once the bytes are complete. Decoding piece by piece would turn the cut characters
    // into replacement characters.
    EXPECT_EQ(QString::fromUtf8(received), u"data: café\r\ndata: 🎉\r\n\r\n"_s);
}

TEST_F(FakeGatewayTest, HeldStreamWaitsUntilReleasedAndLaterStreamsPassTheOpenGate)
{
    // Without an explicit end step the stream still completes after its last write, as the
    // finished replies below show.
    m_gateway.route("GET", u"/sse"_s,
                    FakeResponse::eventStream({
                        StreamStep::write("data: first\n\n"),
                        StreamStep::hold(u"stall"_s),
                        StreamStep::write("data: second\n\n"),
                    }));

    QNetworkReply *reply = send("GET", u"/sse"_s);
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->readAll(); });
    // Both conditions are needed: the first event has reached the client, and the server is
    // standing at the gate rather than still on its way there.
    ASSERT_TRUE(waitUntil([&] { return received == "data: first\n\n" && m_gateway.heldCount(u"stall"_s) == 1; }));
    EXPECT_FALSE(reply->isFinished());

    m_gateway.release(u"stall"_s);
    const Reply first = finish(reply);
    EXPECT_EQ(first.error, QNetworkReply::NoError);
    // The handler took the first part and finish() the remainder. Where the split falls depends on
    // timing, so the sum is compared.
    EXPECT_EQ(received + first.body, "data: first\n\ndata: second\n\n");
    EXPECT_EQ(m_gateway.heldCount(u"stall"_s), 0);

    // The gate stays open after its release, so this stream runs through without a second release;
    // otherwise the fetch would time out.
    const Reply second = fetch("GET", u"/sse"_s);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.body, "data: first\n\ndata: second\n\n");
}

TEST(FakeGatewayLifetime, DestroyingTheGatewayEndsHeldStreamsAndOpenSessions)
{
    // Held by pointer so that the case can destroy it midway, while its clients are still
    // connected.
    auto gateway = std::make_unique<FakeGateway>();
    ASSERT_TRUE(gateway->listen());
    gateway->route("GET", u"/sse"_s,
                   FakeResponse::eventStream({StreamStep::write("data: 1\n\n"), StreamStep::hold(u"never"_s)}));
    gateway->routeWebSocket(u"/ws"_s, {});

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply *reply = network.get(QNetworkRequest(gateway->url(u"/sse"_s)));
    QWebSocket client;
    client.setProxy(QNetworkProxy::NoProxy);
    client.open(gateway->webSocketUrl(u"/ws"_s));
    // The stream must be at its gate and the WebSocket open before the gateway goes, or the case
    // would test a connection that was still being set up.
    ASSERT_TRUE(waitUntil(
        [&] { return gateway->heldCount(u"never"_s) == 1 && client.state() == QAbstractSocket::ConnectedState; }));

    gateway.reset();

    // Both ends see the close; neither the gateway nor the client hangs or crashes.
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished() && client.state() == QAbstractSocket::UnconnectedState; }));
    // What was sent before the gateway went away stays readable on the client's side.
    EXPECT_EQ(reply->readAll(), "data: 1\n\n");
    reply->deleteLater();
}

// WebSocket -------------------------------------------------------------------

class FakeGatewayWebSocketTest : public FakeGatewayTest {
protected:
    void SetUp() override
    {
        // Runs first, because the gateway has to be listening before webSocketUrl() can name its
        // port.
        FakeGatewayTest::SetUp();
        m_client.setProxy(QNetworkProxy::NoProxy);
        // Connected before any case calls open(), so a greeting sent right after the handshake is
        // not missed.
        QObject::connect(&m_client, &QWebSocket::textMessageReceived, &m_client,
                         [this](const QString &text) { m_texts.append(text); });
        QObject::connect(&m_client, &QWebSocket::binaryMessageReceived, &m_client,
                         [this](const QByteArray &data) { m_binaries.append(data); });
    }

    // Starts the handshake and returns. The caller has to wait for a state, a message or an error
    // before going on.
    void open(const QString &pathAndQuery, const FakeHeaders &headers = {})
    {
        QNetworkRequest request(m_gateway.webSocketUrl(pathAndQuery));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        m_client.open(request);
    }

    // This and isClosed() are not opposites: while the socket is connecting or closing both are
    // false.
    bool isConnected() const { return m_client.state() == QAbstractSocket::ConnectedState; }
    bool isClosed() const { return m_client.state() == QAbstractSocket::UnconnectedState; }

    QWebSocket m_client;
    QStringList m_texts;
    QList<QByteArray> m_binaries;
};

TEST_F(FakeGatewayWebSocketTest, GreetsRepliesRecordsAndClosesWithACode)
{
    // The script has two parts: messages sent as soon as a session opens, and a handler run for
    // each incoming message. The handler answers binary data with "ack:" in front, closes on the
    // text "bye", and echoes other text.
    m_gateway.routeWebSocket(u"/ws/transcribe"_s,
                             WebSocketScript {
                                 {WebSocketMessage::fromText(u"{\"type\":\"ready\"}"_s)},
                                 [](FakeWebSocketPeer &peer, const WebSocketMessage &message) {
                                     if (message.binary)
                                         peer.sendBinary("ack:" + message.data);
                                     else if (message.text() == u"bye"_s)
                                         peer.close(4001, u"done"_s);
                                     else
                                         peer.sendText(u"echo:"_s + message.text());
                                 },
                             });

    open(u"/ws/transcribe?lang=en"_s, {{"X-Session", "s-1"}});
    ASSERT_TRUE(waitUntil([&] { return m_texts.size() == 1; }));
    EXPECT_EQ(m_texts.front(), u"{\"type\":\"ready\"}"_s);
    EXPECT_TRUE(isConnected());

    m_client.sendTextMessage(u"你好"_s);
    ASSERT_TRUE(waitUntil([&] { return m_texts.size() == 2; }));
    EXPECT_EQ(m_texts.back(), u"echo:你好"_s);

    // The length is given because the data begins with a zero byte. With the four bytes of "ack:"
    // the answer is 4 + 3 = 7 bytes long.
    m_client.sendBinaryMessage(QByteArray("\x00\x01\xff", 3));
    ASSERT_TRUE(waitUntil([&] { return m_binaries.size() == 1; }));
    EXPECT_EQ(m_binaries.front(), QByteArray("ack:\x00\x01\xff", 7));

    m_client.sendTextMessage(u"bye"_s);
    ASSERT_TRUE(waitUntil([&] { return isClosed(); }));
    // Codes from 4000 to 4999 are left to applications, so 4001 can only come from the script and
    // not from the protocol layer.
    EXPECT_EQ(int(m_client.closeCode()), 4001);
    EXPECT_EQ(m_client.closeReason(), u"done"_s);

    // The upgrade counts as one request. The messages that followed are kept in the session record
    // and do not raise this number.
    ASSERT_EQ(m_gateway.requestCount(), 1);
    const RecordedRequest upgrade = m_gateway.requests().front();
    EXPECT_TRUE(upgrade.webSocketUpgrade);
    EXPECT_EQ(upgrade.method, "GET");
    EXPECT_EQ(upgrade.path, u"/ws/transcribe"_s);
    EXPECT_EQ(upgrade.query.queryItemValue(u"lang"_s), u"en"_s);
    EXPECT_EQ(upgrade.header("x-session"), "s-1");

    // The client may see the close before the gateway has marked its side as closed, so the record
    // is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return !m_gateway.webSocketSessions().front().open; }));
    const WebSocketSessionRecord session = m_gateway.webSocketSessions().front();
    EXPECT_EQ(session.closeCode, 4001);
    EXPECT_EQ(session.upgrade.path, u"/ws/transcribe"_s);
    // Three messages came from the client: the text, the binary data and "bye". What the gateway
    // sent, greeting included, is not part of `received`.
    ASSERT_EQ(session.received.size(), 3u);
    EXPECT_EQ(session.received[0].text(), u"你好"_s);
    EXPECT_TRUE(session.received[1].binary);
    EXPECT_EQ(session.received[1].data, QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(session.received[2].text(), u"bye"_s);
    EXPECT_EQ(m_gateway.webSocketMessages(u"/ws/transcribe"_s).size(), 3u);
    EXPECT_TRUE(m_gateway.webSocketMessages(u"/ws/other"_s).empty());
}

TEST_F(FakeGatewayWebSocketTest, ClientCloseCodeIsRecorded)
{
    // An empty script still accepts the connection; it just sends no greeting and gives no
    // answers.
    m_gateway.routeWebSocket(u"/ws/voice"_s, {});

    open(u"/ws/voice"_s);
    ASSERT_TRUE(waitUntil([&] { return isConnected(); }));
    // The close follows without waiting for anything, so the case also checks that a message sent
    // just before it is still recorded.
    m_client.sendTextMessage(u"last words"_s);
    m_client.close(QWebSocketProtocol::CloseCodeGoingAway, u"leaving"_s);

    ASSERT_TRUE(waitUntil([&] {
        // The list is fetched anew on each try and checked for being empty before front() is used.
        const auto sessions = m_gateway.webSocketSessions();
        return !sessions.isEmpty() && !sessions.front().open;
    }));
    const WebSocketSessionRecord session = m_gateway.webSocketSessions().front();
    EXPECT_EQ(session.closeCode, int(QWebSocketProtocol::CloseCodeGoingAway));
    ASSERT_EQ(session.received.size(), 1u);
    EXPECT_EQ(session.received.front().text(), u"last words"_s);
}

TEST_F(FakeGatewayWebSocketTest, UpgradeToAnUnscriptedPathIsRefused)
{
    bool failed = false;
    // Qt 6.4 names the signal error(); errorOccurred() came later.
    QObject::connect(&m_client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &m_client,
                     [&] { failed = true; });

    open(u"/ws/unknown"_s);

    // Either outcome ends the wait, so an upgrade accepted by mistake fails the checks below at
    // once instead of timing out.
    ASSERT_TRUE(waitUntil([&] { return failed || isConnected(); }));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(isConnected());
    // A refused upgrade is still recorded as a request, marked as an upgrade, but no session is
    // created for it.
    ASSERT_EQ(m_gateway.requestCount(), 1);
    EXPECT_TRUE(m_gateway.requests().front().webSocketUpgrade);
    EXPECT_TRUE(m_gateway.webSocketSessions().isEmpty());
}

// Faults ----------------------------------------------------------------------

TEST_F(FakeGatewayTest, FaultsReachTheClientAsScripted)
{
    // One row describes a scripted fault and what the client must see. `atLeast` is a lower bound,
    // zero where time does not matter.
    struct Case {
        const char *name;
        FakeResponse response;
        int status; // 0: no HTTP answer
        QNetworkReply::NetworkError error;
        bool validJson;
        std::chrono::milliseconds atLeast;
    };
    const Case cases[] = {
        {"delay", FakeResponse::envelope(u"late"_s).withDelay(250ms), 200, QNetworkReply::NoError, true, 250ms},
        {"status 503", FakeResponse::error(503), 503, QNetworkReply::ServiceUnavailableError, true, 0ms},
        {"malformed json", FakeResponse::malformedJson(), 200, QNetworkReply::NoError, false, 0ms},
        // The client retries a request that got no answer; every try is dropped.
        {"drop before response", FakeResponse::envelope(u"x"_s).withDrop(FakeDrop::BeforeResponse), 0,
         QNetworkReply::RemoteHostClosedError, false, 0ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Registers the same verb and path on each pass; the later registration replaces the
        // former, so one path serves the whole table.
        m_gateway.route("GET", u"/fault"_s, c.response);
        QElapsedTimer elapsed;
        elapsed.start();
        const Reply reply = fetch("GET", u"/fault"_s);
        ASSERT_TRUE(reply.finished);
        // No upper bound is checked, since a loaded machine may take longer than the scripted
        // delay.
        EXPECT_GE(elapsed.elapsed(), c.atLeast.count());
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.error, c.error);
        QJsonParseError parseError;
        QJsonDocument::fromJson(reply.body, &parseError);
        // Compares two truth values. The dropped request has an empty body, which is not valid
        // JSON, so its row expects false.
        EXPECT_EQ(parseError.error == QJsonParseError::NoError, c.validJson) << reply.body.constData();
    }
}

TEST_F(FakeGatewayTest, DropsInsideABodyOrStreamCutTheResponseOnTheWire)
{
    // Taken from an identical response, so the promised length and the point of the cut are
    // computed and follow any change of the envelope.
    const QByteArray fullBody = FakeResponse::envelope(u"a longer body to cut"_s).body;
    m_gateway.route("GET", u"/cut"_s,
                    FakeResponse::envelope(u"a longer body to cut"_s).withDrop(FakeDrop::AfterPartialBody));
    m_gateway.route("GET", u"/cut-stream"_s,
                    FakeResponse::eventStream({StreamStep::write("data: 1\n\n"), StreamStep::drop()}));

    // The raw bytes: the promised length, half of it, then the close.
    const QByteArray cut = exchangeRaw("GET /cut HTTP/1.1\r\nHost: x\r\n\r\n");
    const qsizetype headEnd = cut.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    EXPECT_TRUE(cut.contains(QByteArray("Content-Length: " + QByteArray::number(fullBody.size()) + "\r\n")));
    // Skips the four bytes of the blank line that ends the head. The half is rounded down, so a
    // body of 41 bytes would be cut after 20.
    EXPECT_EQ(cut.sliced(headEnd + 4), fullBody.first(fullBody.size() / 2));

    // The stream's first chunk, and no last chunk.
    const QByteArray stream = exchangeRaw("GET /cut-stream HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(stream.contains("Transfer-Encoding: chunked\r\n"));
    // "data: 1" and two line feeds make 9 bytes, which is the chunk's size line. A complete stream
    // would go on with a chunk of size 0, so ending here shows the cut.
    EXPECT_TRUE(stream.endsWith("\r\n\r\n9\r\ndata: 1\n\n\r\n")) << stream.constData();

    // A real client gets the truncated body. Whether it also reports an error
    // depends on whether it reads the last bytes before it notices the close,
    // so callers must not rely on the error alone.
    const Reply reply = fetch("GET", u"/cut"_s);
    ASSERT_TRUE(reply.finished);
    EXPECT_EQ(reply.status, 200);
    EXPECT_LT(reply.body.size(), fullBody.size());
}

// Demo ------------------------------------------------------------------------

TEST(FakeGatewaySlowModesTest, SlowAcceptLeavesConnectsWaitingUntilSwitchedOff)
{
    FakeGateway slow;
    // Set before listen(), so the mode is in force when the first client tries to connect.
    slow.setSlowAccept(true);
    ASSERT_TRUE(slow.listen());
    slow.routeEnvelope("GET", u"/ping"_s, u"pong"_s);
    QTcpSocket client;
    client.setProxy(QNetworkProxy::NoProxy);
    client.connectToHost(u"127.0.0.1"_s, slow.port());
    // Waits for the gateway to report the pending client; the state checked next is then that of a
    // connect known to be under way.
    ASSERT_TRUE(waitUntil([&] { return slow.connectingClientCount() == 1; }));
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectingState);

    // The kernel answers the client's next SYN once the queue has room.
    slow.setSlowAccept(false);
    // Has its own bound because the client's system repeats an unanswered connect after growing
    // pauses, which can add up to seconds.
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 20s));
    EXPECT_EQ(slow.connectingClientCount(), 0);
    client.write("GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // The answer may come in several reads, so it is joined until the expected content shows up.
    ASSERT_TRUE(waitUntil([&] {
        answer += client.readAll();
        return answer.contains("pong");
    }));
}

TEST(FakeGatewaySlowModesTest, SlowReadTakesTheHeadAndLeavesTheBodyInTheSocket)
{
    FakeGateway slow;
    // The head is still parsed in this mode, which is how the gateway can count the request as
    // stalled while its body waits.
    slow.setSlowRead(true);
    ASSERT_TRUE(slow.listen());
    slow.routeEnvelope("POST", u"/upload"_s, u"ok"_s);
    QTcpSocket client;
    client.setProxy(QNetworkProxy::NoProxy);
    client.connectToHost(u"127.0.0.1"_s, slow.port());
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    // 16 MiB, chosen well above what the socket buffers on both ends usually take, so a server
    // that does not read leaves a large rest in the client.
    const qint64 size = 16 * 1024 * 1024;
    client.write("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n");
    client.write(QByteArray(size, 'b'));
    ASSERT_TRUE(waitUntil([&] { return slow.stalledRequestCount() == 1; }));
    // The body never drains: the client keeps most of it however long the loop runs.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    // More than 8 MiB must still wait in the client's own buffer. A server reading the body would
    // have drained it during the loop above.
    EXPECT_GT(client.bytesToWrite(), size / 2);
    // A request enters the record once its body is complete, so a stalled one is not in it.
    EXPECT_EQ(slow.requestCount(), 0);
}

TEST_F(FakeGatewayTest, DemoRoutesAnswerInTheEnvelope)
{
    // Adds the demo routes to the fixture's own gateway, which is already listening; routes can be
    // added at any time.
    addDemoRoutes(m_gateway);

    const Reply health = fetch("GET", u"/health"_s);
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json().value(u"resCode"_s).toString(), u"OK"_s);
    EXPECT_EQ(health.json().value(u"resContent"_s).toObject().value(u"status"_s).toString(), u"up"_s);

    // A re-signed URL of the demo photo is the same picture.
    const Reply photo = fetch("GET", FakeImageRoutes::photo + u"?Expires=1&Signature=demo"_s);
    EXPECT_EQ(photo.status, 200);
    EXPECT_EQ(photo.contentType, "image/png");
    // Decodes the bytes instead of trusting the content type. Data that is no image would give an
    // empty size.
    EXPECT_EQ(QImage::fromData(photo.body).size(), QSize(64, 48));
}

TEST(FakeGatewayProgram, ServesDemoDataAndExitsCleanlyOnSigterm)
{
    // Uses the built program next to the test binary, so its argument handling, its first output
    // line and its shutdown are covered as well.
    QProcess program;
    program.setProgram(QCoreApplication::applicationDirPath() + u"/nolk_fake_gateway"_s);
    program.setArguments({u"--port"_s, u"0"_s, u"--demo"_s});
    program.start();
    // Ends on a program that exits early too; the line is then empty or something else, and the
    // check on its beginning fails with that text.
    ASSERT_TRUE(waitUntil([&] { return program.canReadLine() || program.state() == QProcess::NotRunning; }));
    const QByteArray line = program.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("fake gateway listening on http://127.0.0.1:")) << line.constData();

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    // The URL is the last word of the line, so everything after the final space is taken and the
    // path is appended to it.
    QNetworkReply *reply = network.get(
        QNetworkRequest(QUrl(QString::fromLatin1(line.sliced(line.lastIndexOf(' ') + 1)) + u"/health"_s)));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();
    QNetworkReply *photo = network.get(
        QNetworkRequest(QUrl(QString::fromLatin1(line.sliced(line.lastIndexOf(' ') + 1)) + FakeImageRoutes::photo)));
    ASSERT_TRUE(waitUntil([&] { return photo->isFinished(); }));
    EXPECT_EQ(photo->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(QImage::fromData(photo->readAll()).size(), QSize(64, 48));
    photo->deleteLater();

    // Sends SIGTERM, which the program has to turn into an orderly exit.
    program.terminate();
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }));
    // QProcess reports a process that a signal ended as crashed. A normal exit with code 0
    // therefore shows that the program handled SIGTERM itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace nolk::test
