/*
 * Runs two loopback servers on Qt sockets: a WebSocket endpoint that answers upgrades by path and
 * echoes frames, and an HTTP proxy that tunnels CONNECT requests. On the endpoint, accept() stores
 * a connection, onReadyRead() gathers its bytes until the HTTP head is complete, answer() applies
 * the scripted reply, and echoFrames() takes over after a 101. The proxy keeps its state per
 * client in values shared by its signal handlers. Both work through signals, so they need a
 * successful listen() and a running event loop.
 */
#include "tests/support/fake_gateway/fake_gateway_websocket.h"

#include "runtime/log/log.h"
#include "tests/support/fake_gateway/fake_gateway_connection.h"
#include "tests/support/fake_gateway/fake_gateway_http.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtCore/QUrlQuery>
#include <QtCore/QtEndian>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Proves to the client that the server understood the upgrade: the key, still in its base64 text
// form, is joined to the protocol's fixed GUID and hashed. Whitespace left around the header value
// would change the hash, hence the trim.
QByteArray acceptKey(const QByteArray &key)
{
    const QByteArray joined = key.trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    return QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toBase64();
}

// Builds an unmasked header, as server frames must be, with the shortest length form: 100 fits in
// one byte, 300 becomes 126 followed by 01 2C, and 65536 becomes 127 followed by eight bytes. The
// first byte carries the final flag and the opcode.
QByteArray frameHeader(quint8 first, quint64 length)
{
    QByteArray header;
    header.append(char(first));
    if (length <= 125) {
        header.append(char(length));
    } else if (length <= 0xFFFF) {
        header.append(char(126));
        const quint16 size = qToBigEndian<quint16>(quint16(length));
        header.append(reinterpret_cast<const char *>(&size), 2);
    } else {
        header.append(char(127));
        const quint64 size = qToBigEndian<quint64>(length);
        header.append(reinterpret_cast<const char *>(&size), 8);
    }
    return header;
}

} // namespace

// Stays in m_connections until the endpoint is destroyed, even after its socket is gone, because
// the readyRead handler holds a reference to it.
struct FakeWebSocketEndpoint::Connection {
    // Turns null by itself when the disconnected socket is deleted.
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    // Set after a 101 for an echo path; from then on the buffer holds frames, not HTTP.
    bool upgraded = false;
    // Set as soon as a head is judged, so later bytes on a silent or rejected connection are not
    // parsed as another request.
    bool answered = false;
};

FakeWebSocketEndpoint::FakeWebSocketEndpoint(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeWebSocketEndpoint::accept);
}

// The sockets are children and would be deleted by the QObject base, which runs after the members
// are gone. Aborting here cuts them off while their Connection entries still exist.
FakeWebSocketEndpoint::~FakeWebSocketEndpoint()
{
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        if (connection->socket)
            connection->socket->abort();
    }
}

bool FakeWebSocketEndpoint::listen()
{
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // port() tells which one it was.
    if (m_server->listen(QHostAddress::LocalHost, 0))
        return true;
    Log::warning(detail::kFakeGatewayLogTag, u"WebSocket endpoint cannot listen: "_s + m_server->errorString());
    return false;
}

quint16 FakeWebSocketEndpoint::port() const
{
    return m_server->serverPort();
}

QUrl FakeWebSocketEndpoint::url(const QString &pathAndQuery) const
{
    return QUrl(u"ws://127.0.0.1:"_s + QString::number(port()) + pathAndQuery);
}

int FakeWebSocketEndpoint::openConnections() const
{
    int open = 0;
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        if (connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void FakeWebSocketEndpoint::script(const QString &path, FakeWebSocketAnswer answer)
{
    m_scripts.insert(path, answer);
}

void FakeWebSocketEndpoint::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        // The socket belongs to the server at first; the endpoint takes it over.
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Each entry has its own heap allocation, so the reference captured below survives growth
        // of the vector.
        Connection &connection = *m_connections.emplace_back(std::make_unique<Connection>());
        connection.socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, &connection] { onReadyRead(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeWebSocketEndpoint::onReadyRead(Connection &connection)
{
    if (!connection.socket)
        return;
    connection.buffer.append(connection.socket->readAll());
    if (connection.upgraded) {
        echoFrames(connection);
        return;
    }
    if (connection.answered)
        return;
    const detail::HeadParse parsed = detail::parseHttpHead(connection.buffer);
    if (parsed.status == detail::HeadParse::Status::Incomplete)
        return;
    connection.answered = true;
    if (parsed.status == detail::HeadParse::Status::Invalid) {
        connection.socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        connection.socket->disconnectFromHost();
        return;
    }
    // Bytes that came in behind the head stay in the buffer as the start of the frame data.
    connection.buffer.remove(0, parsed.length);
    // The request target has no host, so one is put in front to let QUrl split path and query.
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + parsed.head.target);
    RecordedRequest request;
    request.connectionId = m_connectionCount;
    request.method = parsed.head.method;
    request.target = parsed.head.target;
    request.path = target.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(target);
    request.headers = parsed.head.headers;
    request.webSocketUpgrade = true;
    // Recorded before the script is consulted, so rejected and silent requests are listed too;
    // malformed heads are not.
    m_upgrades.append(request);
    answer(connection, request);
}

void FakeWebSocketEndpoint::answer(Connection &connection, const RecordedRequest &request)
{
    QTcpSocket *socket = connection.socket;
    const FakeWebSocketAnswer answer = m_scripts.value(request.path, FakeWebSocketAnswer::reject(404));
    switch (answer.kind) {
    // The connection stays open with nothing sent, which leaves the client to its own timeout.
    case FakeWebSocketAnswer::Kind::Silent: return;
    case FakeWebSocketAnswer::Kind::Reject:
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + detail::reasonPhrase(answer.status)
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case FakeWebSocketAnswer::Kind::Echo:
    case FakeWebSocketAnswer::Kind::CloseMidFrame: break;
    }
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: "
                  + acceptKey(request.header("Sec-WebSocket-Key")) + "\r\n\r\n");
    if (answer.kind == FakeWebSocketAnswer::Kind::CloseMidFrame) {
        // A text frame announced at 100 bytes, broken off after 10.
        socket->write(frameHeader(0x81, 100) + QByteArray(10, 'x'));
        // The client now holds 10 of 100 announced bytes; the close that follows means the other
        // 90 never come.
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    connection.upgraded = true;
    // Frames that arrived together with the head would not trigger another readyRead, so they are
    // handled now.
    echoFrames(connection);
}

// Takes frames off the front of the buffer one by one. A masked two-byte text frame is 8 bytes
// long: 2 of header, the mask at 2 to 5 and the payload from offset 6.
void FakeWebSocketEndpoint::echoFrames(Connection &connection)
{
    QByteArray &data = connection.buffer;
    while (data.size() >= 2) {
        const quint8 first = quint8(data[0]);
        const bool masked = quint8(data[1]) & 0x80;
        quint64 length = quint8(data[1]) & 0x7F;
        qsizetype offset = 2;
        // 126 and 127 are markers: the real length follows in two or eight big-endian bytes.
        if (length == 126) {
            if (data.size() < 4)
                return;
            length = qFromBigEndian<quint16>(data.constData() + 2);
            offset = 4;
        } else if (length == 127) {
            if (data.size() < 10)
                return;
            length = qFromBigEndian<quint64>(data.constData() + 2);
            offset = 10;
        }
        const qsizetype maskAt = offset;
        if (masked)
            offset += 4;
        if (quint64(data.size() - offset) < length)
            return;
        QByteArray payload = data.mid(offset, qsizetype(length));
        if (masked) {
            // The four mask bytes are reused in turn, so payload byte 5 is XORed with mask byte 1.
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ data[maskAt + (i % 4)]);
        }
        data.remove(0, offset + qsizetype(length));
        const quint8 opcode = first & 0x0F;
        if (opcode == 0x8) { // close: answer it and end the session
            connection.socket->write(frameHeader(0x88, quint64(payload.size())) + payload);
            connection.socket->disconnectFromHost();
            return;
        }
        if (opcode == 0x9) { // ping
            // A pong must carry the ping's payload back; it does not count as an echoed frame.
            connection.socket->write(frameHeader(0x8A, quint64(payload.size())) + payload);
            continue;
        }
        if (opcode == 0xA)
            continue;
        // Text, binary and continuation frames end up here. Reusing the first byte keeps the final
        // flag and opcode, so a fragmented message comes back in the same fragments, each counted.
        ++m_echoedFrames;
        connection.socket->write(frameHeader(first, quint64(payload.size())) + payload);
    }
}

// FakeConnectProxy ------------------------------------------------------------

FakeConnectProxy::FakeConnectProxy(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeConnectProxy::accept);
}

FakeConnectProxy::~FakeConnectProxy() = default;

bool FakeConnectProxy::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeConnectProxy::port() const
{
    return m_server->serverPort();
}

void FakeConnectProxy::accept()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        client->setParent(this);
        // As a child of the client socket, the upstream socket goes away with it.
        auto *upstream = new QTcpSocket(client);
        // Until the CONNECT head is complete, bytes collect here.
        auto head = std::make_shared<QByteArray>();
        // Set once the head is complete, before the upstream connects. Bytes arriving in between
        // stay unread in the client socket until the connected handler fetches them.
        auto tunnelling = std::make_shared<bool>(false);
        auto established = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, head, tunnelling] {
            if (*tunnelling) {
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(client->readAll());
                return;
            }
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            *tunnelling = true;
            const QList<QByteArray> line = head->left(head->indexOf("\r\n")).split(' ');
            // Whatever follows the blank line already belongs to the tunnel and waits in head for
            // the upstream.
            const QByteArray rest = head->mid(end + 4);
            if (line.size() < 2 || line[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            const QString target = QString::fromLatin1(line[1]);
            m_tunnels.append(target);
            // "example.test:443" splits at the last colon into the host and port 443.
            const qsizetype colon = target.lastIndexOf(u':');
            upstream->connectToHost(target.left(colon), target.mid(colon + 1).toUShort());
            if (!rest.isEmpty())
                *head = rest;
            else
                head->clear();
        });
        connect(upstream, &QTcpSocket::connected, client, [client, upstream, head, established] {
            *established = true;
            // The 200 must go out before any tunnelled byte. Then the bytes held in head are sent
            // ahead of the unread ones, which arrived later.
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!head->isEmpty())
                upstream->write(*head);
            if (client->bytesAvailable() > 0)
                upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        // Once the tunnel stands, an HTTP error would corrupt the relayed stream, so the 502 is
        // limited to failures before that.
        connect(upstream, &QAbstractSocket::errorOccurred, client, [client, established](QAbstractSocket::SocketError) {
            if (*established)
                return;
            client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
        });
    }
}

} // namespace nolk::test
