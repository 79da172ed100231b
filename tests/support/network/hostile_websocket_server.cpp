/*
 * Accepts WebSocket upgrades on loopback and plays a script of raw bytes to each client while
 * decoding the frames it sends. accept() copies the current script into a new Connection and ties
 * the socket's signals to read() and feed(). read() answers the upgrade first, which lets feed()
 * start, and from then on takes client frames out of the input, noting texts and close codes.
 * feed() runs again whenever bytes leave the socket, so a long script goes out at the client's
 * pace. Once the script is through, the connection stays open until the client closes it or the
 * server is destroyed.
 */
#include "tests/support/network/hostile_websocket_server.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtCore/QtEndian>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Enough queued to keep the client busy.
constexpr qint64 kQueued = 1024 * 1024;

// Computes the handshake answer: the client's key text, taken as sent and not decoded, plus the
// protocol's fixed GUID, hashed with SHA-1 and put in Base64. Without a key header the result is
// empty, and the upgrade is still answered with that empty value.
QByteArray acceptKey(QByteArrayView head)
{
    for (const QByteArray &line : head.toByteArray().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("sec-websocket-key:")) {
            const QByteArray key = trimmed.mid(18).trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
            return QCryptographicHash::hash(key, QCryptographicHash::Sha1).toBase64();
        }
    }
    return {};
}

} // namespace

// The script is a copy made at accept time, so a later setScript() does not disturb a connection
// that is already running. A repeatsLeft of 0 means that the step at next has not been started.
struct HostileWebSocketServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray input;
    bool upgraded = false;
    size_t next = 0; // the script step to run next
    qint64 repeatsLeft = 0; // of the step under way
    std::vector<Step> script;
};

HostileWebSocketServer::HostileWebSocketServer()
    : m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HostileWebSocketServer::accept);
}

HostileWebSocketServer::~HostileWebSocketServer()
{
    // The sockets are deleted as children after m_connections is gone, so the lambdas with their
    // raw Connection pointers are cut off before the abort.
    for (const auto &connection : m_connections) {
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
}

bool HostileWebSocketServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost);
}

QUrl HostileWebSocketServer::baseUrl() const
{
    // The port is known once listen() has succeeded; before that it is 0.
    return QUrl(u"http://127.0.0.1:"_s + QString::number(m_server->serverPort()));
}

// Encodes the length in the shortest of the three forms. A final text frame of 5 bytes starts 0x81
// 0x05; one of 300 bytes starts 0x81 0x7e 0x01 0x2c; from 65536 on, 127 and eight bytes follow,
// high byte first. The mask bit stays clear. The length is not compared with any payload, so a
// script can announce more than it sends.
QByteArray HostileWebSocketServer::frameHead(int opcode, quint64 length, bool final)
{
    QByteArray head;
    head.append(char((final ? 0x80 : 0x00) | (opcode & 0x0f)));
    if (length < 126) {
        head.append(char(length));
    } else if (length <= 0xffff) {
        head.append(char(126));
        const quint16 big = qToBigEndian(quint16(length));
        head.append(reinterpret_cast<const char *>(&big), 2);
    } else {
        head.append(char(127));
        const quint64 big = qToBigEndian(length);
        head.append(reinterpret_cast<const char *>(&big), 8);
    }
    return head;
}

QByteArray HostileWebSocketServer::frame(int opcode, QByteArrayView payload, bool final)
{
    return frameHead(opcode, quint64(payload.size()), final) + payload.toByteArray();
}

void HostileWebSocketServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->script = m_script;
        socket->setParent(this);
        Connection *raw = connection.get();
        m_connections.push_back(std::move(connection));
        ++m_connectionCount;
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { read(raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] { feed(raw); });
        read(raw);
    }
}

void HostileWebSocketServer::read(Connection *connection)
{
    if (!connection->socket)
        return;
    connection->input += connection->socket->readAll();
    if (!connection->upgraded) {
        const qsizetype headEnd = connection->input.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray key = acceptKey(QByteArrayView(connection->input).first(headEnd));
        // Whatever followed the head stays in input and is decoded as frames below.
        connection->input.remove(0, headEnd + 4);
        // Set before feed(), which does nothing on a connection that is not upgraded.
        connection->upgraded = true;
        connection->socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Accept: "
                                  + key + "\r\n\r\n");
        feed(connection);
    }
    // The client's frames: masked, small; only text and close are kept.
    for (;;) {
        const QByteArray &in = connection->input;
        if (in.size() < 2)
            return;
        const int opcode = in[0] & 0x0f;
        quint64 length = quint8(in[1]) & 0x7f;
        // Marks where the part after the length begins. A whole masked "Hi" has its mask at 2 and
        // its payload at 6, so 8 bytes are removed; the longer length forms move the mask to 4 or
        // 10.
        qsizetype at = 2;
        if (length == 126) {
            if (in.size() < 4)
                return;
            length = qFromBigEndian<quint16>(in.constData() + 2);
            at = 4;
        } else if (length == 127) {
            if (in.size() < 10)
                return;
            length = qFromBigEndian<quint64>(in.constData() + 2);
            at = 10;
        }
        const bool masked = quint8(in[1]) & 0x80;
        const qsizetype maskAt = at;
        if (masked)
            at += 4;
        if (quint64(in.size() - at) < length)
            return;
        QByteArray payload = in.mid(at, qsizetype(length));
        if (masked) {
            // XOR with the same four mask bytes, used in turn, restores the payload.
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ in[maskAt + (i % 4)]);
        }
        // Only after payload and mask were read, because in refers to this same buffer.
        connection->input.remove(0, at + qsizetype(length));
        // Gets one entry per frame with the text opcode; continuation frames are dropped.
        if (opcode == 0x1)
            m_clientTexts.append(payload);
        if (opcode == 0x8) {
            // The code is the first two bytes, high byte first: 0x03 0xe8 is 1000. A close without
            // a code is noted as 1005, the protocol's number for "no status received". Any reason
            // text is ignored.
            m_closeCodes.append(payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 1005);
            connection->socket->disconnectFromHost();
            return;
        }
    }
}

// Runs the script, topping the queue up while a step repeats.
void HostileWebSocketServer::feed(Connection *connection)
{
    if (!connection->socket || !connection->upgraded)
        return;
    while (connection->next < connection->script.size()
           && connection->socket->state() == QAbstractSocket::ConnectedState
           && connection->socket->bytesToWrite() < kQueued) {
        const Step &step = connection->script[connection->next];
        // Loads the count as a step begins. With 3, the writes below leave 2, 1 and 0, and at 0
        // the script moves on; -1 is not counted down, so next stays on that step.
        if (connection->repeatsLeft == 0)
            connection->repeatsLeft = step.repeat;
        connection->socket->write(step.bytes);
        if (step.repeat != 1)
            m_repeatedWritten += step.bytes.size();
        if (connection->repeatsLeft > 0 && --connection->repeatsLeft == 0)
            ++connection->next;
    }
}

} // namespace nolk::test
