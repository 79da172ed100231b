#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <memory>
#include <vector>

class QTcpServer;

namespace nolk::test {

// A raw-TCP WebSocket server on loopback that accepts every upgrade and then
// writes a script of bytes: messages of any size, frame headers that announce
// more than ever comes, binary data. It reads the client's frames, so a test
// sees the codes the client closed with.
class HostileWebSocketServer final : public QObject {
public:
    // One step once the upgrade was answered.
    struct Step {
        QByteArray bytes; // written as they are
        qint64 repeat = 1; // how many times; -1: for as long as the client reads
    };

    HostileWebSocketServer();
    ~HostileWebSocketServer() override;

    bool listen();
    // The http address whose host and port the client's WebSocket URL takes.
    QUrl baseUrl() const;
    // The script of every connection from the next one on.
    void setScript(std::vector<Step> steps) { m_script = std::move(steps); }

    // A frame of the server (never masked); `final` false starts or goes on with a fragmented message.
    static QByteArray frame(int opcode, QByteArrayView payload, bool final = true);
    // The head of a frame announcing `length` bytes of payload.
    static QByteArray frameHead(int opcode, quint64 length, bool final = true);
    static QByteArray text(QByteArrayView utf8) { return frame(0x1, utf8); }

    int connectionCount() const { return m_connectionCount; }
    // The close codes the clients sent, in order.
    const QList<int> &closeCodes() const { return m_closeCodes; }
    // Text messages the clients sent, in order.
    const QList<QByteArray> &clientTexts() const { return m_clientTexts; }
    // Bytes written by steps that repeat.
    qint64 repeatedBytesWritten() const { return m_repeatedWritten; }

private:
    struct Connection;
    void accept();
    void read(Connection *connection);
    void feed(Connection *connection);

    QTcpServer *m_server;
    std::vector<Step> m_script;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_connectionCount = 0;
    QList<int> m_closeCodes;
    QList<QByteArray> m_clientTexts;
    qint64 m_repeatedWritten = 0;
};

} // namespace nolk::test
