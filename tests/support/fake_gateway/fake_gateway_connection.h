#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_http.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QTcpSocket;

namespace nolk::test::detail {

// The log tag of the fake gateway's files.
inline constexpr auto kFakeGatewayLogTag = u"FakeGateway";

// One accepted TCP connection: reads requests one after another (keep-alive,
// pipelining), answers each in order, and hands a WebSocket upgrade over.
class FakeGatewayConnection final : public QObject {
    Q_OBJECT

public:
    FakeGatewayConnection(FakeGateway *gateway, QTcpSocket *socket, int id);
    ~FakeGatewayConnection() override;

    // The key of the hold step the current stream waits at; empty otherwise.
    const QString &heldKey() const { return m_heldKey; }
    void resume(const QString &key);

private:
    void onReadyRead();
    // Slow read: true while the bytes stay in the socket.
    bool holdBack();
    bool tryWebSocketUpgrade();
    void serveNext();
    void begin(const HttpRequestParser::Request &parsed);
    void send();
    void runSteps();
    void writeHead(int status, const FakeHeaders &headers, const QByteArray &framing);
    void writeChunk(const QByteArray &bytes);
    void complete();
    void reject(int status, const QString &reason);
    void closeSocket();

    FakeGateway *m_gateway;
    QTcpSocket *m_socket;
    int m_id;
    HttpRequestParser m_parser;
    bool m_busy = false;
    bool m_closing = false;

    // The response being written.
    QByteArray m_label; // "GET /path" for log lines
    FakeResponse m_response;
    bool m_keepAlive = true;
    bool m_headOnly = false;
    size_t m_step = 0;
    QString m_heldKey;

    // Slow read: what came of the head so far, and whether reading stopped.
    QByteArray m_slowHead;
    bool m_stalled = false;
};

} // namespace nolk::test::detail
