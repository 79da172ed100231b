/*
 * Runs a scripted HTTP and WebSocket server on the loopback address and keeps what clients sent
 * for later inspection. Accepted sockets are wrapped in connection objects; respond() picks the
 * answer for a request from the registered routes. A WebSocket upgrade is stored under the
 * client's port and its socket passed to a second server object, after which acceptWebSocket()
 * joins the two again and starts the script. All of this shares one State without locks, so calls
 * belong on the thread that owns the gateway.
 */
#include "tests/support/fake_gateway/fake_gateway.h"

#include "tests/support/fake_gateway/fake_gateway_connection.h"
#include "tests/support/fake_gateway/fake_gateway_http.h"

#include "runtime/log/log.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
// Named, not anonymous: the gateway's state holds these types, which warns
// when the file is compiled in a unity batch.
inline namespace fake_gateway_internal {

constexpr auto kJsonType = "application/json; charset=utf-8";

QString routeKey(QByteArrayView method, const QString &path)
{
    // Method and path form one key, such as "POST /a/b". Prefix routes use the same form, so one
    // startsWith() tests both parts. The comparison is case-sensitive.
    return QString::fromLatin1(method) + u' ' + path;
}

QByteArray envelopeBody(const QJsonValue &resContent, const QJsonValue &resCode, const QString &resMessage)
{
    // QJsonObject keeps its keys sorted, so the bytes read
    // {"resCode":"OK","resContent":null,"resMessage":"success"} whatever order is written here.
    return QJsonDocument(QJsonObject {
                             {u"resCode"_s, resCode},
                             {u"resMessage"_s, resMessage},
                             {u"resContent"_s, resContent},
                         })
        .toJson(QJsonDocument::Compact);
}

// The server end of one session; lives as long as the gateway, its socket
// only as long as the session.
class WebSocketPeer final : public FakeWebSocketPeer {
public:
    WebSocketPeer(int id, QWebSocket *socket, RecordedRequest upgrade, WebSocketScript script)
        : m_id(id)
        , m_socket(socket)
        , m_upgrade(std::move(upgrade))
        , m_script(std::move(script))
    {
    }
    // The socket may already be gone through deleteLater() after a disconnect; the QPointer is
    // null then and the delete does nothing.
    ~WebSocketPeer() override { delete m_socket.data(); }

    int sessionId() const override { return m_id; }
    const RecordedRequest &upgrade() const override { return m_upgrade; }
    // Also false while the closing handshake runs, so a send() or a second close() after close()
    // has no effect on the socket.
    bool isOpen() const override { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    void send(const WebSocketMessage &message) override
    {
        if (!isOpen()) {
            Log::warning(detail::kFakeGatewayLogTag, u"WebSocket session %1 is closed; message not sent"_s.arg(m_id));
            return;
        }
        if (message.binary)
            m_socket->sendBinaryMessage(message.data);
        else
            m_socket->sendTextMessage(message.text());
    }

    void close(int code, const QString &reason) override
    {
        if (isOpen())
            m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    }

    void abort() override
    {
        // Tests only that the socket exists, not isOpen(), so a session stuck in its closing
        // handshake can still be cut off.
        if (m_socket)
            m_socket->abort();
    }

    const WebSocketScript &script() const { return m_script; }

private:
    int m_id;
    // The disconnect handler in acceptWebSocket() deletes the socket while this peer lives on, so
    // the pointer has to become null by itself.
    QPointer<QWebSocket> m_socket;
    RecordedRequest m_upgrade;
    // A copy of the script, so replacing the route later does not change a session that is already
    // open.
    WebSocketScript m_script;
};

} // namespace fake_gateway_internal

// RecordedRequest -------------------------------------------------------------

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    return detail::headerValue(headers, name);
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    // Needed beside header(), which returns an empty value both for an absent header and for one
    // sent empty.
    return std::any_of(headers.begin(), headers.end(), [&](const auto &header) {
        return QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0;
    });
}

QJsonDocument RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body);
}

// StreamStep ------------------------------------------------------------------

StreamStep StreamStep::write(QByteArray bytes)
{
    StreamStep step;
    step.kind = Kind::Write;
    step.bytes = std::move(bytes);
    return step;
}

StreamStep StreamStep::pause(std::chrono::milliseconds duration)
{
    StreamStep step;
    step.kind = Kind::Pause;
    step.duration = duration;
    return step;
}

StreamStep StreamStep::hold(QString key)
{
    StreamStep step;
    step.kind = Kind::Hold;
    step.key = std::move(key);
    return step;
}

StreamStep StreamStep::end()
{
    StreamStep step;
    step.kind = Kind::End;
    return step;
}

StreamStep StreamStep::drop()
{
    StreamStep step;
    step.kind = Kind::Drop;
    return step;
}

// FakeResponse ----------------------------------------------------------------

FakeResponse FakeResponse::envelope(const QJsonValue &resContent, const QJsonValue &resCode, const QString &resMessage)
{
    return raw(envelopeBody(resContent, resCode, resMessage), kJsonType);
}

FakeResponse FakeResponse::json(const QJsonValue &value, int status)
{
    // A value that is neither array nor object becomes an empty object, so a plain string or
    // number is sent as {}.
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return raw(document.toJson(QJsonDocument::Compact), kJsonType, status);
}

FakeResponse FakeResponse::raw(QByteArray body, QByteArray contentType, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    // An empty content type leaves the header out altogether instead of sending it blank.
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", std::move(contentType)});
    return response;
}

FakeResponse FakeResponse::malformedJson(int status)
{
    return raw(R"({"resCode": "OK", "resMessage": "success", "resContent": {"id": )", kJsonType, status);
}

FakeResponse FakeResponse::error(int status, const QString &message)
{
    // Without a message the status's reason phrase stands in. The status also goes into resCode as
    // a string: error(404) has HTTP status 404 and resCode "404".
    const QString text = message.isEmpty() ? QString::fromLatin1(detail::reasonPhrase(status)) : message;
    return raw(envelopeBody(QJsonValue::Null, QString::number(status), text), kJsonType, status);
}

FakeResponse FakeResponse::gatewayError(int status, const QString &code, const QString &message)
{
    const QJsonObject error {{u"code"_s, code}, {u"message"_s, message}};
    return json(QJsonObject {{u"error"_s, error}}, status);
}

FakeResponse FakeResponse::eventStream(std::vector<StreamStep> steps)
{
    FakeResponse response;
    response.headers = {{"Content-Type", "text/event-stream; charset=utf-8"}, {"Cache-Control", "no-cache"}};
    // Marks the answer as coming from `steps`; `body` stays empty.
    response.streamed = true;
    response.steps = std::move(steps);
    return response;
}

FakeResponse FakeResponse::withStatus(int newStatus) const
{
    // The with... methods change a copy and leave the original as it was, so one response can
    // serve as the base for several variants and the calls can be chained.
    FakeResponse copy = *this;
    copy.status = newStatus;
    return copy;
}

FakeResponse FakeResponse::withHeader(QByteArray name, QByteArray value) const
{
    FakeResponse copy = *this;
    // Removes every header of this name, whatever its case, so the new value replaces the
    // Content-Type set by raw() rather than joining it. It has to come before the append, which
    // moves `name` away.
    copy.headers.removeIf([&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    copy.headers.append({std::move(name), std::move(value)});
    return copy;
}

FakeResponse FakeResponse::withDelay(std::chrono::milliseconds newDelay) const
{
    FakeResponse copy = *this;
    copy.delay = newDelay;
    return copy;
}

FakeResponse FakeResponse::withDrop(FakeDrop newDrop) const
{
    FakeResponse copy = *this;
    copy.drop = newDrop;
    return copy;
}

// WebSocketMessage ------------------------------------------------------------

WebSocketMessage WebSocketMessage::fromText(const QString &text)
{
    return {false, text.toUtf8()};
}

WebSocketMessage WebSocketMessage::fromBinary(QByteArray data)
{
    return {true, std::move(data)};
}

QString WebSocketMessage::text() const
{
    return QString::fromUtf8(data);
}

// FakeGateway -----------------------------------------------------------------

struct FakeGateway::State {
    // Both servers are children of the gateway, which deletes them; these pointers do not own
    // them.
    QTcpServer *tcpServer = nullptr;
    QWebSocketServer *webSocketServer = nullptr;
    QHash<QString, Handler> routes;
    // A list rather than a hash because order counts: respond() takes the first prefix that
    // matches.
    QList<std::pair<QString, Handler>> prefixRoutes;
    QHash<QString, WebSocketScript> webSocketScripts;
    // Keys are added by release() and not taken out again, so an opened gate stays open for the
    // gateway's lifetime.
    QSet<QString> released;
    QList<RecordedRequest> requests;
    // Entries turn null when a connection is destroyed. Loops over the list must allow for that;
    // acceptConnections() clears them out.
    QList<QPointer<detail::FakeGatewayConnection>> connections;
    int connectionCount = 0;
    // Upgrades handed to the WebSocket server, by client port, until it opens the session.
    QHash<quint16, RecordedRequest> pendingUpgrades;
    // Held by pointer so that a peer keeps its address when the vector grows; the signal handlers
    // of its session keep that address.
    std::vector<std::unique_ptr<WebSocketPeer>> peers;
    // Session `id` sits at index id - 1. The handlers rely on this, so records must not be removed
    // or reordered.
    QList<WebSocketSessionRecord> sessions;
    bool slowAccept = false;
    bool slowRead = false;
    int stalledRequests = 0;
    // Holds the one place of the accept queue in slow accept.
    std::unique_ptr<QTcpSocket> queueFiller;
};

FakeGateway::FakeGateway(QObject *parent)
    : QObject(parent)
    , m_state(std::make_unique<State>())
{
    m_state->tcpServer = new QTcpServer(this);
    // This server does not listen itself. It receives sockets through handleConnection(), which
    // lets HTTP and WebSocket clients share one port.
    m_state->webSocketServer = new QWebSocketServer(u"nolk-fake-gateway"_s, QWebSocketServer::NonSecureMode, this);
    connect(m_state->tcpServer, &QTcpServer::newConnection, this, &FakeGateway::acceptConnections);
    connect(m_state->webSocketServer, &QWebSocketServer::newConnection, this, &FakeGateway::acceptWebSocket);
    connect(m_state->webSocketServer, &QWebSocketServer::serverError, this, [this](QWebSocketProtocol::CloseCode code) {
        Log::warning(
            detail::kFakeGatewayLogTag,
            u"WebSocket handshake failed (%1): %2"_s.arg(int(code)).arg(m_state->webSocketServer->errorString()));
    });
}

FakeGateway::~FakeGateway()
{
    // Stops new clients from arriving while the existing ones are torn down.
    m_state->tcpServer->close();
    // Sessions and connections go before the state they point into.
    m_state->peers.clear();
    for (const QPointer<detail::FakeGatewayConnection> &connection : std::as_const(m_state->connections))
        delete connection.data();
}

bool FakeGateway::listen(quint16 port)
{
    // A second call succeeds without doing anything, even when it asks for another port.
    if (m_state->tcpServer->isListening())
        return true;
    // Linux queues one connection more than the backlog; with 0 the filler takes the only place.
    if (m_state->slowAccept)
        m_state->tcpServer->setListenBacklogSize(0);
    if (!m_state->tcpServer->listen(QHostAddress::LocalHost, port)) {
        Log::warning(detail::kFakeGatewayLogTag,
                     u"cannot listen on 127.0.0.1:%1: %2"_s.arg(port).arg(m_state->tcpServer->errorString()));
        return false;
    }
    Log::info(detail::kFakeGatewayLogTag, u"listening on "_s + baseUrl().toString());
    if (m_state->slowAccept) {
        // Pausing comes before the filler connects, so that the filler stays in the kernel's queue
        // instead of being accepted and freeing the place.
        m_state->tcpServer->pauseAccepting();
        m_state->queueFiller = std::make_unique<QTcpSocket>();
        m_state->queueFiller->connectToHost(QHostAddress::LocalHost, this->port());
        // The kernel completes it on its own; nothing here needs the event loop.
        if (!m_state->queueFiller->waitForConnected(5000)) {
            Log::warning(detail::kFakeGatewayLogTag, u"slow accept: the queue filler did not connect"_s);
            return false;
        }
    }
    return true;
}

void FakeGateway::setSlowAccept(bool on)
{
    // Switching on only stores the flag, which listen() reads for the backlog and the filler.
    // Switching off on a listening server resumes accepting and drops the filler.
    m_state->slowAccept = on;
    if (!on && m_state->tcpServer->isListening()) {
        m_state->tcpServer->resumeAccepting();
        m_state->queueFiller.reset();
    }
}

void FakeGateway::setSlowRead(bool on)
{
    m_state->slowRead = on;
}

bool FakeGateway::isSlowRead() const
{
    return m_state->slowRead;
}

int FakeGateway::stalledRequestCount() const
{
    return m_state->stalledRequests;
}

void FakeGateway::noteStalledRequest()
{
    ++m_state->stalledRequests;
}

// Reads the kernel's TCP tables and counts the sockets whose remote port is the gateway's and
// whose state is SYN_SENT. The tables write ports as four upper-case hex digits, so port 8080 is
// looked for as ":1F90". Where the tables cannot be opened, as on systems other than Linux, the
// result is 0.
int FakeGateway::connectingClientCount() const
{
    // Columns: slot, local address, remote address, state (02 is SYN_SENT), ...
    const QString remotePort = u":%1"_s.arg(uint(port()), 4, 16, QChar(u'0')).toUpper();
    int count = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> columns = line.simplified().split(' ');
            // The size test protects the column accesses from the empty last line. The heading row
            // passes it but holds words in these columns, so it is not counted.
            if (columns.size() > 3 && columns[2].endsWith(remotePort.toLatin1()) && columns[3] == "02")
                ++count;
        }
    }
    return count;
}

quint16 FakeGateway::port() const
{
    // Zero until listen() has succeeded, so URLs built from it earlier do not point at the server.
    return m_state->tcpServer->serverPort();
}

QUrl FakeGateway::baseUrl() const
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    url.setPort(port());
    return url;
}

QUrl FakeGateway::url(const QString &pathAndQuery) const
{
    return baseUrl().resolved(QUrl(pathAndQuery));
}

QUrl FakeGateway::webSocketUrl(const QString &pathAndQuery) const
{
    QUrl result = url(pathAndQuery);
    result.setScheme(u"ws"_s);
    return result;
}

void FakeGateway::route(QByteArrayView method, const QString &path, Handler handler)
{
    m_state->routes.insert(routeKey(method, path), std::move(handler));
}

void FakeGateway::routePrefix(QByteArrayView method, const QString &prefix, Handler handler)
{
    // Unlike route(), this does not replace an earlier entry. Since the first match wins,
    // "/oss/a/" has to be registered before "/oss/" to be reached.
    m_state->prefixRoutes.append({routeKey(method, prefix), std::move(handler)});
}

void FakeGateway::route(QByteArrayView method, const QString &path, FakeResponse response)
{
    route(method, path, [response = std::move(response)](const RecordedRequest &) { return response; });
}

void FakeGateway::routeEnvelope(QByteArrayView method, const QString &path, const QJsonValue &resContent,
                                const QJsonValue &resCode, const QString &resMessage)
{
    route(method, path, FakeResponse::envelope(resContent, resCode, resMessage));
}

void FakeGateway::routeSequence(QByteArrayView method, const QString &path, std::vector<FakeResponse> responses)
{
    // An empty list has no last response to repeat, and size() - 1 in the handler would wrap
    // around.
    if (responses.empty()) {
        Log::warning(detail::kFakeGatewayLogTag,
                     u"empty response sequence for "_s + routeKey(method, path) + u"; route not added"_s);
        return;
    }
    // Shared because respond() calls a copy of the handler; a counter held by value would advance
    // in the copy and be lost. With two responses the calls get index 0, 1, 1, 1 and so on.
    auto calls = std::make_shared<size_t>(0);
    route(method, path, [responses = std::move(responses), calls](const RecordedRequest &) {
        const size_t index = std::min(*calls, responses.size() - 1);
        ++*calls;
        return responses[index];
    });
}

void FakeGateway::routeWebSocket(const QString &path, WebSocketScript script)
{
    m_state->webSocketScripts.insert(path, std::move(script));
}

void FakeGateway::release(const QString &key)
{
    // Recorded before the waiting streams resume, so isReleased() already answers true when one of
    // them reaches the same key again.
    m_state->released.insert(key);
    for (const QPointer<detail::FakeGatewayConnection> &connection : std::as_const(m_state->connections)) {
        if (connection)
            connection->resume(key);
    }
}

int FakeGateway::heldCount(const QString &key) const
{
    return int(std::count_if(m_state->connections.begin(), m_state->connections.end(),
                             [&](const auto &connection) { return connection && connection->heldKey() == key; }));
}

QList<RecordedRequest> FakeGateway::requests() const
{
    return m_state->requests;
}

QList<RecordedRequest> FakeGateway::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : std::as_const(m_state->requests)) {
        // Matches the decoded path without its query and takes requests of any method.
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int FakeGateway::requestCount() const
{
    return int(m_state->requests.size());
}

int FakeGateway::connectionCount() const
{
    return m_state->connectionCount;
}

QList<WebSocketSessionRecord> FakeGateway::webSocketSessions() const
{
    return m_state->sessions;
}

std::vector<WebSocketMessage> FakeGateway::webSocketMessages(const QString &path) const
{
    std::vector<WebSocketMessage> messages;
    // Messages are grouped by session, in the order the sessions opened, so messages of
    // overlapping sessions are not interleaved by arrival time. Sessions whose script has
    // recordMessages off add nothing.
    for (const WebSocketSessionRecord &session : std::as_const(m_state->sessions)) {
        if (path.isEmpty() || session.upgrade.path == path)
            messages.insert(messages.end(), session.received.begin(), session.received.end());
    }
    return messages;
}

void FakeGateway::acceptConnections()
{
    // One signal may stand for several waiting sockets, so the queue is emptied each time.
    while (QTcpSocket *socket = m_state->tcpServer->nextPendingConnection()) {
        m_state->connections.removeIf([](const auto &connection) { return connection.isNull(); });
        // The counter goes up before use, so ids start at 1, and clearing out dead connections
        // does not make an id come back.
        m_state->connections.append(new detail::FakeGatewayConnection(this, socket, ++m_state->connectionCount));
    }
}

FakeResponse FakeGateway::respond(const RecordedRequest &request)
{
    // The exact route comes first, then the prefixes in the order they were added, and last a
    // logged 404 whose message names the method and path.
    const auto route = m_state->routes.constFind(routeKey(request.method, request.path));
    if (route == m_state->routes.constEnd()) {
        const QString key = routeKey(request.method, request.path);
        for (const auto &[prefix, prefixHandler] : std::as_const(m_state->prefixRoutes)) {
            if (key.startsWith(prefix)) {
                // A copy, because the handler may call routePrefix(), which can move the list's
                // entries while the handler is still running.
                const Handler copy = prefixHandler;
                return copy(request);
            }
        }
        const QString message = u"no route for "_s + routeKey(request.method, request.path);
        Log::warning(detail::kFakeGatewayLogTag, message);
        return FakeResponse::error(404, message);
    }
    // A copy: the handler may replace its own route.
    const Handler handler = route.value();
    return handler(request);
}

void FakeGateway::record(const RecordedRequest &request)
{
    m_state->requests.append(request);
}

bool FakeGateway::isWebSocketPath(const QString &path) const
{
    return m_state->webSocketScripts.contains(path);
}

int FakeGateway::webSocketRefusal(const RecordedRequest &upgrade) const
{
    const auto script = m_state->webSocketScripts.constFind(upgrade.path);
    // Zero means that the upgrade may go on, so a path without a script or without a refuse hook
    // is not refused here.
    if (script == m_state->webSocketScripts.constEnd() || !script->refuse)
        return 0;
    // A copy: the hook may replace its own route.
    const std::function<int(const RecordedRequest &)> refuse = script->refuse;
    return refuse(upgrade);
}

bool FakeGateway::isReleased(const QString &key) const
{
    return m_state->released.contains(key);
}

void FakeGateway::upgradeToWebSocket(QTcpSocket *socket, const RecordedRequest &request)
{
    record(request);
    // Has to be stored before handleConnection(), because acceptWebSocket() finds the request
    // again through the client's port, the one thing both sides can read from their socket.
    m_state->pendingUpgrades.insert(socket->peerPort(), request);
    // The WebSocket server deletes the socket when it disconnects.
    socket->setParent(this);
    m_state->webSocketServer->handleConnection(socket);
}

void FakeGateway::acceptWebSocket()
{
    while (QWebSocket *socket = m_state->webSocketServer->nextPendingConnection()) {
        const auto pending = m_state->pendingUpgrades.find(socket->peerPort());
        if (pending == m_state->pendingUpgrades.end()) {
            Log::warning(detail::kFakeGatewayLogTag, u"WebSocket session without a recorded upgrade; closing it"_s);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Copied out because the erase below destroys the stored entry.
        const RecordedRequest upgrade = pending.value();
        m_state->pendingUpgrades.erase(pending);
        const auto script = m_state->webSocketScripts.constFind(upgrade.path);
        if (script == m_state->webSocketScripts.constEnd()) {
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
            socket->deleteLater();
            continue;
        }

        // The first session gets id 1 and index 0. Sessions turned away above do not use up an id.
        const int id = int(m_state->sessions.size()) + 1;
        WebSocketSessionRecord record;
        record.id = id;
        record.upgrade = upgrade;
        m_state->sessions.append(record);
        auto *peer
            = m_state->peers.emplace_back(std::make_unique<WebSocketPeer>(id, socket, upgrade, script.value())).get();
        Log::info(detail::kFakeGatewayLogTag, u"WebSocket session %1 opened on %2"_s.arg(id).arg(upgrade.path));

        // The record is looked up by index on each message, because a reference would dangle once
        // another session makes the list grow. Storing comes before the script's hook, so the hook
        // already finds the message in webSocketSessions().
        auto onMessage = [this, peer, id](WebSocketMessage message) {
            if (peer->script().recordMessages)
                m_state->sessions[id - 1].received.push_back(message);
            if (peer->script().onMessage)
                peer->script().onMessage(*peer, message);
        };
        // The signals are connected before anything is sent, so a close made by onOpen is still
        // noted in the session's record.
        connect(socket, &QWebSocket::textMessageReceived, this,
                [onMessage](const QString &text) { onMessage(WebSocketMessage::fromText(text)); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [onMessage](const QByteArray &data) { onMessage(WebSocketMessage::fromBinary(data)); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket, id] {
            WebSocketSessionRecord &session = m_state->sessions[id - 1];
            session.open = false;
            session.closeCode = int(socket->closeCode());
            Log::info(detail::kFakeGatewayLogTag, u"WebSocket session %1 closed (%2)"_s.arg(id).arg(session.closeCode));
            // The socket is still emitting this signal, so it must not be deleted directly. The
            // record and the peer stay; isOpen() on the peer is false from here on.
            socket->deleteLater();
        });
        // The greeting goes out before onOpen runs, so messages sent by that hook follow it.
        for (const WebSocketMessage &message : peer->script().onConnect)
            peer->send(message);
        if (peer->script().onOpen)
            peer->script().onOpen(*peer);
    }
}

} // namespace nolk::test
