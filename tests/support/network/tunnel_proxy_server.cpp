/*
 * Accepts clients on loopback, parses the opening bytes of each as either HTTP CONNECT or SOCKS5,
 * then relays bytes both ways between that client and one fixed local port. Each connection has a
 * Client record whose step decides how read() treats new input: it goes to readConnect() or
 * readSocks() until openTunnel() moves the record to the tunnel step, and from then on straight to
 * the target. The parsers keep incomplete input in the record and resume at the next readyRead.
 * The records stay until the proxy is destroyed, because the socket lambdas hold raw pointers to
 * them.
 */
#include "tests/support/network/tunnel_proxy_server.h"

#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

using namespace Qt::StringLiterals;

namespace nolk::test {

// The state of one accepted connection. The socket pointers turn null when a socket is deleted, so
// they are tested before use.
struct TunnelProxyServer::Client {
    QPointer<QTcpSocket> socket;
    QPointer<QTcpSocket> target;
    // Bytes received but not yet parsed or forwarded.
    QByteArray input;
    // CONNECT starts at request. SOCKS5 goes from greeting through login, if a user is set, to
    // request.
    enum class Step { greeting, login, request, tunnel } step = Step::greeting;
};

TunnelProxyServer::TunnelProxyServer(Kind kind, QString user, QString password)
    : m_kind(kind)
    , m_user(std::move(user))
    , m_password(std::move(password))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TunnelProxyServer::accept);
}

TunnelProxyServer::~TunnelProxyServer()
{
    // abort() can emit disconnected, and its lambda would then work on records and sockets being
    // torn down, so the connections to this object are cut first.
    for (const auto &client : m_clients) {
        for (QTcpSocket *socket : {client->socket.data(), client->target.data()}) {
            if (socket) {
                socket->disconnect(this);
                socket->abort();
            }
        }
    }
}

bool TunnelProxyServer::listen()
{
    // No port is given, so the system picks a free one; port() is meaningful only after this
    // succeeds.
    return m_server->listen(QHostAddress::LocalHost);
}

quint16 TunnelProxyServer::port() const
{
    return m_server->serverPort();
}

void TunnelProxyServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto client = std::make_unique<Client>();
        client->socket = socket;
        client->step = m_kind == Kind::connect ? Client::Step::request : Client::Step::greeting;
        socket->setParent(this);
        Client *raw = client.get();
        m_clients.push_back(std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { read(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [raw] {
            // disconnectFromHost() lets data already written to the target go out before it
            // closes.
            if (raw->target)
                raw->target->disconnectFromHost();
        });
    }
}

void TunnelProxyServer::read(Client *client)
{
    if (!client->socket)
        return;
    client->input += client->socket->readAll();
    // A refused SOCKS client is also in this step, but without a target: whatever it still sends
    // is neither parsed nor forwarded.
    if (client->step == Client::Step::tunnel) {
        if (client->target && !client->input.isEmpty())
            client->target->write(std::exchange(client->input, {}));
        return;
    }
    if (m_kind == Kind::connect)
        readConnect(client);
    else
        readSocks(client);
}

// "CONNECT host:port HTTP/1.1" and its headers; a 407 keeps the connection
// for the request with credentials.
void TunnelProxyServer::readConnect(Client *client)
{
    // Loops because a client may have sent its next request already; a return on an incomplete
    // head leaves the bytes for the next read.
    while (client->step == Client::Step::request) {
        const qsizetype end = client->input.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = client->input.left(end).split('\n');
        // Only the head is removed. What follows it is either another request or early tunnel
        // data, which openTunnel() forwards once the target is connected.
        client->input.remove(0, end + 4);
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        if (request.size() != 3 || request[0] != "CONNECT") {
            client->socket->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            client->socket->disconnectFromHost();
            return;
        }
        QByteArray authorization;
        for (const QByteArray &line : lines.mid(1)) {
            // The name is matched in any letter case, but the value is cut from the original line
            // because base64 is case-sensitive. 20 is the length of the prefix with its colon.
            if (line.toLower().startsWith("proxy-authorization:"))
                authorization = line.mid(20).trimmed();
        }
        // For user "u" and password "p" this is "Basic dTpw".
        const QByteArray expected = "Basic " + (m_user + u':' + m_password).toUtf8().toBase64();
        if (!m_user.isEmpty() && authorization != expected) {
            ++m_refusals;
            client->socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                  "Proxy-Authenticate: Basic realm=\"nolk test\"\r\nContent-Length: 0\r\n\r\n");
            continue;
        }
        const QByteArray &target = request[1];
        // The last colon separates the port, so "[::1]:443" gives port 443 although the host has
        // colons too.
        const qsizetype colon = target.lastIndexOf(':');
        openTunnel(client, QString::fromLatin1(target.left(colon)), quint16(target.mid(colon + 1).toUInt()));
    }
}

// RFC 1928 (no authentication or user and password) and RFC 1929.
void TunnelProxyServer::readSocks(Client *client)
{
    // The steps below are consecutive ifs, not alternatives, so one read holding several messages
    // is handled in one call.
    QByteArray &in = client->input;
    // Moving to the tunnel step without a target stops all further parsing for this client.
    const auto refuse = [client](QByteArray answer) {
        client->socket->write(answer);
        client->socket->disconnectFromHost();
        client->step = Client::Step::tunnel;
    };
    if (client->step == Client::Step::greeting) {
        // The second byte counts the methods offered: 05 01 00 is a complete greeting of three
        // bytes. The quint8 cast keeps counts above 127 from turning negative.
        if (in.size() < 2 || in.size() < 2 + quint8(in[1]))
            return;
        const QByteArray methods = in.mid(2, quint8(in[1]));
        in.remove(0, 2 + methods.size());
        const char wanted = m_user.isEmpty() ? '\x00' : '\x02';
        if (!methods.contains(wanted)) {
            ++m_refusals;
            refuse(QByteArray("\x05\xff", 2));
            return;
        }
        client->socket->write(QByteArray("\x05", 1) + wanted);
        client->step = m_user.isEmpty() ? Client::Step::request : Client::Step::login;
    }
    if (client->step == Client::Step::login) {
        if (in.size() < 2)
            return;
        // Version, user length, user, password length, password. For "ab" and "xyz" that makes 8
        // bytes, with the password length at index 4 and the password from index 5.
        const int userLength = quint8(in[1]);
        if (in.size() < 3 + userLength)
            return;
        const int passwordLength = quint8(in[2 + userLength]);
        if (in.size() < 3 + userLength + passwordLength)
            return;
        const QByteArray user = in.mid(2, userLength);
        const QByteArray password = in.mid(3 + userLength, passwordLength);
        in.remove(0, 3 + userLength + passwordLength);
        if (user != m_user.toUtf8() || password != m_password.toUtf8()) {
            ++m_refusals;
            refuse(QByteArray("\x01\x01", 2));
            return;
        }
        client->socket->write(QByteArray("\x01\x00", 2));
        client->step = Client::Step::request;
    }
    if (client->step == Client::Step::request) {
        // Five bytes reach in[4], which holds the length when the address is a name.
        if (in.size() < 5)
            return;
        const char type = in[3];
        // A name (type 3) carries its own length byte: 16 characters make 17 here, so the whole
        // request is 4 + 17 + 2 = 23 bytes.
        const qsizetype addressLength = type == 1 ? 4 : type == 4 ? 16 : 1 + quint8(in[4]);
        if (in.size() < 4 + addressLength + 2)
            return;
        QString host;
        if (type == 3)
            host = QString::fromLatin1(in.mid(5, quint8(in[4])));
        else
            host = QHostAddress(reinterpret_cast<const quint8 *>(in.constData() + 4)).toString();
        // The port is big-endian: 01 BB gives 443.
        const quint16 port = quint16(quint8(in[4 + addressLength]) << 8 | quint8(in[5 + addressLength]));
        in.remove(0, 4 + addressLength + 2);
        openTunnel(client, host, port);
    }
}

void TunnelProxyServer::openTunnel(Client *client, const QString &host, quint16 port)
{
    // The named host and port are only recorded; the connection below goes to m_targetPort on
    // loopback.
    m_tunnels.append(host + u':' + QString::number(port));
    client->step = Client::Step::tunnel;
    auto *target = new QTcpSocket(this);
    client->target = target;
    // The client hears of success only once the target is connected. The answer must be written
    // before anything is relayed, or the client would read tunnel data as the proxy's reply.
    connect(target, &QTcpSocket::connected, this, [this, client] {
        if (!client->socket)
            return;
        if (m_kind == Kind::connect)
            client->socket->write("HTTP/1.1 200 Connection Established\r\n\r\n");
        else
            client->socket->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        if (!client->input.isEmpty())
            client->target->write(std::exchange(client->input, {}));
    });
    connect(target, &QTcpSocket::readyRead, this, [client] {
        if (client->socket)
            client->socket->write(client->target->readAll());
    });
    connect(target, &QTcpSocket::disconnected, this, [client] {
        if (client->socket)
            client->socket->disconnectFromHost();
    });
    target->connectToHost(QHostAddress::LocalHost, m_targetPort);
}

} // namespace nolk::test
