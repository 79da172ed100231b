#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;

namespace nolk::test {

// One step of what the hostile server does once a request head has arrived.
struct HostileStep {
    enum class Kind { Write, Stall, Close, Repeat };
    Kind kind = Kind::Write;
    QByteArray bytes;
    qint64 count = 0; // Repeat: how many times; -1 for ever

    // These bytes as they are, head and framing included.
    static HostileStep write(QByteArray bytes) { return {Kind::Write, std::move(bytes)}; }
    // Nothing more: the connection stays open and silent.
    static HostileStep stall() { return {Kind::Stall, {}}; }
    // Closes the connection once what was written is out.
    static HostileStep close() { return {Kind::Close, {}}; }
    // The piece `count` times, written as the client reads.
    static HostileStep repeat(QByteArray piece, qint64 count) { return {Kind::Repeat, std::move(piece), count}; }
    // The piece again and again for as long as the client reads.
    static HostileStep endless(QByteArray piece) { return repeat(std::move(piece), -1); }
};

// A raw-TCP HTTP server on loopback that answers every request with a script
// of bytes, whatever the request asked: heads that never come, bodies that
// never end, broken chunk framing, bodies shorter than announced. One script
// runs per request; a keep-alive connection answers its next request with
// the script again, or with the later script when one is set.
class HostileHttpServer final : public QObject {
public:
    HostileHttpServer();
    ~HostileHttpServer() override;

    bool listen();
    // Over TLS: every connection's handshake with `configuration`'s identity
    // comes first; url() is https then.
    bool listenTls(const QSslConfiguration &configuration);
    QUrl url(const QString &path = QStringLiteral("/")) const;
    quint16 port() const;

    void setScript(std::vector<HostileStep> steps) { m_script = std::move(steps); }
    // The script for the second and later requests on one connection.
    void setLaterScript(std::vector<HostileStep> steps) { m_laterScript = std::move(steps); }
    // Scripts for the next requests in turn, whatever their connection; the
    // ones above once these are used up.
    void queueScript(std::vector<HostileStep> steps) { m_queuedScripts.push_back(std::move(steps)); }

    // Request heads read so far, and their first lines ("GET /x HTTP/1.1").
    int requestCount() const { return int(m_requestLines.size()); }
    const QList<QByteArray> &requestLines() const { return m_requestLines; }
    // The whole heads, header lines included.
    const QList<QByteArray> &requestHeads() const { return m_requestHeads; }
    // Connections that are open now, and all that were accepted.
    int openConnectionCount() const;
    int connectionCount() const { return int(m_connections.size()); }
    // Bytes written by repeat steps.
    qint64 repeatedBytesWritten() const { return m_repeatedWritten; }
    // Bytes of requests received (after decryption), on every connection.
    qint64 bytesReceived() const { return m_received; }
    // Connections whose TLS handshake completed.
    int encryptedConnectionCount() const { return m_encrypted; }
    // Closes every open connection at once, as a server that drops idle
    // connections does: a TLS one with its close_notify. What was queued goes
    // out first; the close has reached the peer's side when this returns.
    void closeConnections();

    // A chunked 200 head with the given content type.
    static QByteArray chunkedHead(QByteArrayView contentType = "application/octet-stream");
    // A 200 head announcing `length` bytes.
    static QByteArray lengthHead(qint64 length, QByteArrayView contentType = "application/octet-stream");

private:
    struct Connection;
    void accept();
    void readRequest(Connection *connection);
    void run(Connection *connection);
    void feed(Connection *connection);

    class Listener;
    Listener *m_server;
    std::vector<HostileStep> m_script;
    std::vector<HostileStep> m_laterScript;
    std::deque<std::vector<HostileStep>> m_queuedScripts;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<QByteArray> m_requestLines;
    QList<QByteArray> m_requestHeads;
    qint64 m_repeatedWritten = 0;
    qint64 m_received = 0;
    int m_encrypted = 0;
};

} // namespace nolk::test
