/*
 * Serves one client socket over HTTP/1.x. Incoming bytes pass through the slow-read check and the
 * WebSocket check before they reach the parser; a parsed request is then recorded, answered by the
 * gateway and written out whole or step by step. m_busy keeps a second request from starting while
 * a response is unfinished, and m_closing turns late timers and queued calls into no-ops.
 * Responses can outlive the call that began them, so their state lives in members until complete()
 * resets it and looks for the next request.
 */
#include "tests/support/fake_gateway/fake_gateway_connection.h"

#include "runtime/log/log.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk::test::detail {
namespace {

// Matches whole list items without regard to case or surrounding spaces, so "keep-alive, Upgrade"
// contains "upgrade" but "upgrades" does not.
bool hasToken(const QByteArray &list, QByteArrayView token)
{
    const QList<QByteArray> parts = list.split(',');
    return std::any_of(parts.begin(), parts.end(),
                       [&](const QByteArray &part) { return part.trimmed().compare(token, Qt::CaseInsensitive) == 0; });
}

// HTTP/1.0 closes unless the client asks to keep the connection; later versions keep it unless the
// client asks to close.
bool wantsKeepAlive(const HttpHead &head)
{
    const QByteArray connection = headerValue(head.headers, "Connection");
    if (head.version == "HTTP/1.0")
        return hasToken(connection, "keep-alive");
    return !hasToken(connection, "close");
}

bool isWebSocketUpgrade(const HttpHead &head)
{
    return head.method == "GET" && hasToken(headerValue(head.headers, "Upgrade"), "websocket")
        && hasToken(headerValue(head.headers, "Connection"), "upgrade");
}

std::optional<RecordedRequest> makeRecord(int connectionId, const HttpHead &head, QByteArray body)
{
    // The request target is only a path and query, so a fixed origin is put in front to make a
    // full URL. Strict parsing rejects malformed targets, which the caller answers with 400. The
    // path is stored decoded, so "/a%20b" becomes "/a b", while target keeps the raw bytes.
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1" + head.target, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    RecordedRequest request;
    request.connectionId = connectionId;
    request.method = head.method;
    request.target = head.target;
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    request.headers = head.headers;
    request.body = std::move(body);
    request.webSocketUpgrade = isWebSocketUpgrade(head);
    return request;
}

bool hasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

bool isFramingHeader(const QByteArray &name)
{
    return name.compare("Content-Length", Qt::CaseInsensitive) == 0
        || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
        || name.compare("Connection", Qt::CaseInsensitive) == 0;
}

} // namespace

FakeGatewayConnection::FakeGatewayConnection(FakeGateway *gateway, QTcpSocket *socket, int id)
    : QObject(gateway)
    , m_gateway(gateway)
    , m_socket(socket)
    , m_id(id)
{
    m_socket->setParent(this);
    // Streamed pieces must leave at once, not wait for the peer's delayed ACK.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Slow read: Qt must not drain the kernel's buffer into its own.
    if (m_gateway->isSlowRead())
        m_socket->setReadBufferSize(16 * 1024);
    connect(m_socket, &QTcpSocket::readyRead, this, &FakeGatewayConnection::onReadyRead);
    // A peer may leave while a delay, pause or hold is pending. Setting m_closing stops that work,
    // and clearing the key ends the report of a waiting hold. Deletion is deferred because the
    // socket emitting this signal is a child of this object.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closing = true;
        m_heldKey.clear();
        deleteLater();
    });
    // Bytes that arrived before the connect above may bring no further readyRead, so they are
    // picked up by a queued call.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &FakeGatewayConnection::onReadyRead, Qt::QueuedConnection);
}

FakeGatewayConnection::~FakeGatewayConnection() = default;

void FakeGatewayConnection::onReadyRead()
{
    if (!m_socket)
        return;
    if (m_closing) {
        m_socket->readAll();
        return;
    }
    if (holdBack())
        return;
    // The head of an upgrade must stay in the socket for the WebSocket server,
    // so a request that starts on an idle connection is peeked at first.
    if (!m_busy && m_parser.isEmpty() && tryWebSocketUpgrade())
        return;
    if (!m_socket)
        return;
    m_parser.append(m_socket->readAll());
    serveNext();
}

bool FakeGatewayConnection::holdBack()
{
    if (m_stalled)
        return true;
    if (!m_gateway->isSlowRead())
        return false;
    // The head is collected apart from the parser, so a slow-read connection never gets as far as
    // serving a request.
    m_slowHead += m_socket->readAll();
    if (parseHttpHead(m_slowHead).status == HeadParse::Status::Incomplete)
        return true;
    Log::info(kFakeGatewayLogTag,
              u"slow read: head of a request on connection %1 read, the rest is left waiting"_s.arg(m_id));
    // From now on nothing more is read. Qt's limited buffer fills, then the kernel's, and the
    // client's upload comes to a standstill.
    m_stalled = true;
    m_gateway->noteStalledRequest();
    return true;
}

bool FakeGatewayConnection::tryWebSocketUpgrade()
{
    const QByteArray peeked = m_socket->peek(m_socket->bytesAvailable());
    const HeadParse parsed = parseHttpHead(peeked);
    if (parsed.status != HeadParse::Status::Complete || !isWebSocketUpgrade(parsed.head))
        return false;
    const std::optional<RecordedRequest> request = makeRecord(m_id, parsed.head, {});
    if (!request || !m_gateway->isWebSocketPath(request->path))
        return false;
    // Zero means the upgrade may go ahead. A refused one is recorded here because it never passes
    // through begin().
    if (const int status = m_gateway->webSocketRefusal(*request); status != 0) {
        m_gateway->record(*request);
        reject(status, u"WebSocket upgrade refused"_s);
        return true;
    }

    Log::info(kFakeGatewayLogTag, u"WebSocket upgrade "_s + request->path);
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    // Ownership of the connection's traffic moves to the WebSocket side. Our slots must be cut off
    // first, or they would go on reading its frames and react to its disconnect.
    socket->disconnect(this);
    m_closing = true;
    m_gateway->upgradeToWebSocket(socket, *request);
    deleteLater();
    return true;
}

void FakeGatewayConnection::serveNext()
{
    // A response finished inside begin() clears m_busy, so the loop goes straight on to the next
    // pipelined request. A delayed or held one leaves it set, and complete() restarts the serving
    // later.
    while (m_socket && !m_busy && !m_closing) {
        const HttpRequestParser::Status status = m_parser.parse();
        // This must go out before the return below: a client that sent "Expect: 100-continue" may
        // hold its body back until it sees the interim answer.
        if (m_parser.takeContinueRequest())
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        if (status == HttpRequestParser::Status::NeedMore)
            return;
        if (status == HttpRequestParser::Status::Invalid) {
            reject(m_parser.errorStatus(), m_parser.errorString());
            return;
        }
        begin(m_parser.take());
    }
}

void FakeGatewayConnection::begin(const HttpRequestParser::Request &parsed)
{
    std::optional<RecordedRequest> request = makeRecord(m_id, parsed.head, parsed.body);
    if (!request) {
        reject(400, u"malformed request target"_s);
        return;
    }
    if (request->webSocketUpgrade && m_gateway->isWebSocketPath(request->path)) {
        // The upgrade bytes were read along with an earlier request.
        reject(400, u"a WebSocket upgrade must start its connection"_s);
        return;
    }
    m_busy = true;
    m_keepAlive = wantsKeepAlive(parsed.head);
    m_headOnly = request->method == "HEAD";
    m_label = request->method + ' ' + request->path.toUtf8();
    // Recording comes before the handler runs, so the request is already listed when the handler
    // is called.
    m_gateway->record(*request);
    m_response = m_gateway->respond(*request);
    Log::info(kFakeGatewayLogTag, QString::fromUtf8(m_label) + u" -> "_s + QString::number(m_response.status));

    if (m_response.delay.count() > 0)
        QTimer::singleShot(m_response.delay, this, &FakeGatewayConnection::send);
    else
        send();
}

void FakeGatewayConnection::send()
{
    // The delay timer can fire after the peer has gone.
    if (m_closing || !m_socket)
        return;
    if (m_response.drop == FakeDrop::BeforeResponse) {
        Log::info(kFakeGatewayLogTag, QString::fromUtf8(m_label) + u": dropping the connection"_s);
        closeSocket();
        return;
    }
    if (m_response.streamed) {
        writeHead(m_response.status, m_response.headers, "Transfer-Encoding: chunked\r\n");
        m_step = 0;
        runSteps();
        return;
    }

    const bool bodyless = hasNoBody(m_response.status);
    // The length is that of the full body even when less is sent: a HEAD answer sends none of it,
    // and a partial drop of a 10-byte body announces 10 and sends 5, which the client sees as a
    // truncated response.
    const QByteArray framing
        = bodyless ? QByteArray() : "Content-Length: " + QByteArray::number(m_response.body.size()) + "\r\n";
    writeHead(m_response.status, m_response.headers, framing);
    if (m_response.drop == FakeDrop::AfterPartialBody) {
        Log::info(kFakeGatewayLogTag, QString::fromUtf8(m_label) + u": dropping the connection inside the body"_s);
        m_socket->write(m_response.body.first(m_response.body.size() / 2));
        closeSocket();
        return;
    }
    if (!bodyless && !m_headOnly)
        m_socket->write(m_response.body);
    complete();
}

void FakeGatewayConnection::runSteps()
{
    while (!m_closing && m_socket && m_step < m_response.steps.size()) {
        // The index moves on before the step runs, so a pause or a hold continues with the step
        // after it instead of repeating itself.
        const StreamStep &step = m_response.steps[m_step++];
        switch (step.kind) {
        case StreamStep::Kind::Write: writeChunk(step.bytes); break;
        case StreamStep::Kind::Pause: QTimer::singleShot(step.duration, this, &FakeGatewayConnection::runSteps); return;
        case StreamStep::Kind::Hold:
            // A key released before the stream gets here does not stop it.
            if (m_gateway->isReleased(step.key))
                break;
            m_heldKey = step.key;
            return;
        // Jumping past the last step skips whatever follows and leads to the closing chunk below.
        // A list that simply runs out ends the same way.
        case StreamStep::Kind::End: m_step = m_response.steps.size(); break;
        case StreamStep::Kind::Drop:
            Log::info(kFakeGatewayLogTag,
                      QString::fromUtf8(m_label) + u": dropping the connection inside the stream"_s);
            closeSocket();
            return;
        }
    }
    if (m_closing || !m_socket)
        return;
    if (!m_headOnly)
        m_socket->write("0\r\n\r\n");
    complete();
}

void FakeGatewayConnection::resume(const QString &key)
{
    // Other keys are ignored, so the gateway's release of one hold cannot advance a stream waiting
    // at another.
    if (m_heldKey.isEmpty() || m_heldKey != key)
        return;
    m_heldKey.clear();
    // Queued: release() may be called from inside a handler.
    QMetaObject::invokeMethod(this, &FakeGatewayConnection::runSteps, Qt::QueuedConnection);
}

void FakeGatewayConnection::writeHead(int status, const FakeHeaders &headers, const QByteArray &framing)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers) {
        // The connection decides framing and persistence itself; a handler's own values could
        // contradict the bytes actually sent.
        if (!isFramingHeader(name))
            head += name + ": " + value + "\r\n";
    }
    head += framing;
    head += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head);
}

void FakeGatewayConnection::writeChunk(const QByteArray &bytes)
{
    // An empty chunk would end the stream.
    if (bytes.isEmpty() || m_headOnly)
        return;
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a". The flush pushes each piece out
    // before the next step.
    m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    m_socket->flush();
}

void FakeGatewayConnection::complete()
{
    m_busy = false;
    m_response = {};
    m_socket->flush();
    if (!m_keepAlive) {
        closeSocket();
        return;
    }
    // Queued, so that a long pipeline does not recurse.
    QMetaObject::invokeMethod(this, &FakeGatewayConnection::serveNext, Qt::QueuedConnection);
}

void FakeGatewayConnection::reject(int status, const QString &reason)
{
    Log::warning(kFakeGatewayLogTag, u"refusing a request on connection %1: %2"_s.arg(m_id).arg(reason));
    const QByteArray body = QJsonDocument(QJsonObject {
                                              {u"resCode"_s, QString::number(status)},
                                              {u"resMessage"_s, reason},
                                              {u"resContent"_s, QJsonValue::Null},
                                          })
                                .toJson(QJsonDocument::Compact);
    // After a bad request the start of the next one can't be relied on, so the answer announces a
    // close and the connection ends.
    m_keepAlive = false;
    m_headOnly = false;
    writeHead(status, {{"Content-Type", "application/json; charset=utf-8"}},
              "Content-Length: " + QByteArray::number(body.size()) + "\r\n");
    m_socket->write(body);
    closeSocket();
}

void FakeGatewayConnection::closeSocket()
{
    // Set before the disconnect, which may finish later or at once, so no pending call starts
    // writing again.
    m_closing = true;
    m_heldKey.clear();
    // Graceful: what was written still goes out before the close.
    m_socket->disconnectFromHost();
}

} // namespace nolk::test::detail
