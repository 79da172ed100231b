#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QTcpServer;
class QTcpSocket;

namespace nolk::test {

// How the WebSocket endpoint answers an upgrade on one path.
struct FakeWebSocketAnswer {
    enum class Kind {
        Reject, // this HTTP status instead of 101, then close
        Echo, // accept and send every data frame back
        CloseMidFrame, // accept, send the first half of a text frame, close the connection
        Silent, // accept the TCP connection and never answer the upgrade
    };

    Kind kind = Kind::Echo;
    int status = 0;

    static FakeWebSocketAnswer reject(int status) { return {Kind::Reject, status}; }
    static FakeWebSocketAnswer echo() { return {Kind::Echo, 101}; }
    static FakeWebSocketAnswer closeMidFrame() { return {Kind::CloseMidFrame, 101}; }
    static FakeWebSocketAnswer silent() { return {Kind::Silent, 0}; }
};

// The gateway's scripted WebSocket endpoint on 127.0.0.1: it speaks the
// handshake and the frames itself, so a test can have it refuse with any
// status, hang, or break a frame off. Unscripted paths get 404.
class FakeWebSocketEndpoint final : public QObject {
    Q_OBJECT
public:
    explicit FakeWebSocketEndpoint(QObject *parent = nullptr);
    ~FakeWebSocketEndpoint() override;

    bool listen();
    quint16 port() const;
    QUrl url(const QString &pathAndQuery) const; // ws://127.0.0.1:PORT/path?query

    void script(const QString &path, FakeWebSocketAnswer answer);

    // Every upgrade request as it arrived.
    const QList<RecordedRequest> &upgrades() const { return m_upgrades; }
    int connectionCount() const { return m_connectionCount; }
    // Connections the client has not closed yet.
    int openConnections() const;
    // Data frames echoed so far.
    int echoedFrames() const { return m_echoedFrames; }

private:
    struct Connection;
    void accept();
    void onReadyRead(Connection &connection);
    void answer(Connection &connection, const RecordedRequest &request);
    void echoFrames(Connection &connection);

    QTcpServer *m_server;
    QHash<QString, FakeWebSocketAnswer> m_scripts;
    QList<RecordedRequest> m_upgrades;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_connectionCount = 0;
    int m_echoedFrames = 0;
};

// An HTTP proxy that only tunnels (CONNECT) and records where to.
class FakeConnectProxy final : public QObject {
    Q_OBJECT
public:
    explicit FakeConnectProxy(QObject *parent = nullptr);
    ~FakeConnectProxy() override;

    bool listen();
    quint16 port() const;
    // "host:port" of every CONNECT, in order.
    const QStringList &tunnels() const { return m_tunnels; }

private:
    void accept();

    QTcpServer *m_server;
    QStringList m_tunnels;
};

} // namespace nolk::test
