/*
 * Plays scripts of bytes back to HTTP clients, over plain TCP or TLS. accept() ties a new socket's
 * signals to readRequest(), which gathers bytes until a head and its announced body are complete,
 * picks a script and starts run(). run() writes the steps in order and leaves a repeat step to
 * feed(), which tops the socket up as bytes leave and goes back to run() after the last piece. The
 * answering flag keeps one script at a time on a connection, so requests sent early wait in its
 * input. The request lists and byte counters are shared by all connections.
 */
#include "tests/support/network/hostile_http_server.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Enough queued to keep the client busy, little enough that a paced client
// leaves the rest unwritten.
constexpr qint64 kRepeatQueued = 1024 * 1024;

// Takes the body length from a request head, whatever the case of the header name:
// "Content-Length: 12" gives 12. Without the header, or with a value that is no number, the result
// is 0 and the request ends with its head.
qint64 announcedLength(QByteArrayView head)
{
    for (const QByteArray &line : head.toByteArray().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:"))
            return trimmed.mid(15).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

// Plain TCP, or TLS sockets whose server handshake starts as they are accepted.
class HostileHttpServer::Listener final : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

    std::optional<QSslConfiguration> tls;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The configuration has to be set before the handshake starts. accept() receives the
        // socket while the handshake is still under way, early enough to connect to its encrypted
        // signal.
        socket->setSslConfiguration(*tls);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};

// Held through unique_ptr, so its address stays the same as m_connections grows; the signal
// lambdas and the script pointer into queued rely on that.
struct HostileHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray input;
    bool answering = false;
    int served = 0; // requests read on this connection
    const std::vector<HostileStep> *script = nullptr; // of the request under way
    std::vector<HostileStep> queued; // the request's own script, when one was queued
    size_t next = 0; // the script step to run next
    QByteArray piece; // of the repeat step under way
    qint64 repeatsLeft = 0;
};

HostileHttpServer::HostileHttpServer()
    : m_server(new Listener(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HostileHttpServer::accept);
}

HostileHttpServer::~HostileHttpServer()
{
    // The sockets are children of this object and are deleted after m_connections is gone. Their
    // lambdas hold raw Connection pointers, so they are disconnected before abort() can raise
    // another signal.
    for (const auto &connection : m_connections) {
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
}

bool HostileHttpServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost);
}

bool HostileHttpServer::listenTls(const QSslConfiguration &configuration)
{
    m_server->tls = configuration;
    return listen();
}

QUrl HostileHttpServer::url(const QString &path) const
{
    return QUrl((m_server->tls ? u"https"_s : u"http"_s) + u"://127.0.0.1:"_s + QString::number(port()) + path);
}

quint16 HostileHttpServer::port() const
{
    return m_server->serverPort();
}

void HostileHttpServer::closeConnections()
{
    for (const auto &connection : m_connections) {
        QTcpSocket *socket = connection->socket;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // Cleared first, so that a bytesWritten raised by the flush finds nothing left to feed and
        // does not resume the script.
        connection->repeatsLeft = 0;
        socket->disconnectFromHost();
        // Writes the close_notify and what was queued now, and ends the connection.
        socket->flush();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    }
}

int HostileHttpServer::openConnectionCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &connection) {
        return connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

QByteArray HostileHttpServer::chunkedHead(QByteArrayView contentType)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType.toByteArray() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
}

QByteArray HostileHttpServer::lengthHead(qint64 length, QByteArrayView contentType)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType.toByteArray()
        + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

void HostileHttpServer::accept()
{
    // One newConnection signal may stand for several waiting sockets, hence the loop.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        socket->setParent(this);
        Connection *raw = connection.get();
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { readRequest(raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] { feed(raw); });
        if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
            // Encrypted bytes queue behind the plain ones: both are paced.
            connect(tls, &QSslSocket::encryptedBytesWritten, this, [this, raw] { feed(raw); });
            connect(tls, &QSslSocket::encrypted, this, [this] { ++m_encrypted; });
        }
        // Bytes may have come in before readyRead was connected, and no further signal would
        // announce them.
        readRequest(raw);
    }
}

void HostileHttpServer::readRequest(Connection *connection)
{
    if (!connection->socket)
        return;
    const QByteArray bytes = connection->socket->readAll();
    m_received += bytes.size();
    connection->input += bytes;
    while (!connection->answering) {
        const qsizetype headEnd = connection->input.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // A head end at 40 and an announced body of 10 make 40 + 4 + 10 = 54 bytes. Until they are
        // all there nothing is removed, and the next readyRead tries again.
        const qint64 total = headEnd + 4 + announcedLength(QByteArrayView(connection->input).first(headEnd));
        if (connection->input.size() < total)
            return;
        m_requestLines.append(connection->input.left(connection->input.indexOf("\r\n")));
        // Two bytes past the head end keep the line break of the last header and drop the blank
        // line.
        m_requestHeads.append(connection->input.left(headEnd + 2));
        connection->input.remove(0, total);
        connection->answering = true;
        // served is 0 for the first request, which gets m_script; from the second on m_laterScript
        // is taken unless it is empty. A queued script overrides both, yet its request still
        // counts in served.
        connection->script = connection->served++ > 0 && !m_laterScript.empty() ? &m_laterScript : &m_script;
        if (!m_queuedScripts.empty()) {
            // Moved into the connection because the queue entry goes away while the script may
            // still have steps to run.
            connection->queued = std::move(m_queuedScripts.front());
            m_queuedScripts.pop_front();
            connection->script = &connection->queued;
        }
        connection->next = 0;
        run(connection);
    }
}

// Stall and Close return with answering still set, so later requests on the connection are read
// into input but get no answer.
void HostileHttpServer::run(Connection *connection)
{
    while (connection->next < connection->script->size()) {
        const HostileStep &step = (*connection->script)[connection->next++];
        switch (step.kind) {
        case HostileStep::Kind::Write: connection->socket->write(step.bytes); break;
        case HostileStep::Kind::Stall: return;
        case HostileStep::Kind::Close: connection->socket->disconnectFromHost(); return;
        case HostileStep::Kind::Repeat:
            // feed() returns at once when no repeats are left, so a count of 0 must be skipped
            // here or the script would stop at this step.
            if (step.count == 0)
                break;
            connection->piece = step.bytes;
            connection->repeatsLeft = step.count;
            feed(connection);
            return;
        }
    }
    // The script is through: a further request may already lie complete in input, and no new
    // readyRead would come for it.
    connection->answering = false;
    readRequest(connection);
}

// Tops the socket's queue up; the script goes on once the last piece is queued.
void HostileHttpServer::feed(Connection *connection)
{
    if (!connection->socket || connection->repeatsLeft == 0)
        return;
    const auto queued = [socket = connection->socket.data()] {
        const auto *tls = qobject_cast<QSslSocket *>(socket);
        return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    };
    // The queue is checked before a write, so it may pass the limit by up to one piece. With
    // pieces of 64 KiB, 16 fill the 1 MiB, and the loop resumes on a later bytesWritten. A count
    // of -1 is not decremented and ends with the connection.
    while (connection->repeatsLeft != 0 && connection->socket->state() == QAbstractSocket::ConnectedState
           && queued() < kRepeatQueued) {
        connection->socket->write(connection->piece);
        m_repeatedWritten += connection->piece.size();
        if (connection->repeatsLeft > 0)
            --connection->repeatsLeft;
    }
    if (connection->repeatsLeft == 0)
        run(connection);
}

} // namespace nolk::test
