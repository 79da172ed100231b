#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTcpSocket;

namespace nolk::test {

namespace detail {
class FakeGatewayConnection;
}

using FakeHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the gateway received it (a WebSocket upgrade included).
struct RecordedRequest {
    int connectionId = 0; // equal ids: the same TCP connection
    QByteArray method;
    QByteArray target; // the request target as sent
    QString path; // decoded, without the query
    QUrlQuery query;
    FakeHeaders headers; // as sent, in order
    QByteArray body; // de-chunked
    bool webSocketUpgrade = false;

    // Case-insensitive; the first value, empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The body as JSON; a null document when it is not JSON.
    QJsonDocument json() const;
};

// One step of a streamed (chunked) response.
struct StreamStep {
    enum class Kind { Write, Pause, Hold, End, Drop };

    Kind kind = Kind::Write;
    QByteArray bytes;
    std::chrono::milliseconds duration {0};
    QString key;

    // Exactly these bytes as one chunk, flushed at once.
    static StreamStep write(QByteArray bytes);
    // Real time: this is the server side.
    static StreamStep pause(std::chrono::milliseconds duration);
    // Waits until FakeGateway::release(key).
    static StreamStep hold(QString key);
    // The last chunk; the connection stays open for the next request.
    static StreamStep end();
    // Closes the connection without the last chunk.
    static StreamStep drop();
};

enum class FakeDrop {
    None,
    BeforeResponse, // close without answering
    AfterPartialBody, // status, headers and half the body, then close
};

struct FakeResponse {
    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    bool streamed = false; // chunked, written by `steps`
    std::vector<StreamStep> steps; // a stream without End or Drop ends after its last step
    std::chrono::milliseconds delay {0};
    FakeDrop drop = FakeDrop::None;

    // {"resCode": ..., "resMessage": ..., "resContent": ...} with status 200.
    static FakeResponse envelope(const QJsonValue &resContent,
                                 const QJsonValue &resCode = QJsonValue(QStringLiteral("OK")),
                                 const QString &resMessage = QStringLiteral("success"));
    // An object or array as the body.
    static FakeResponse json(const QJsonValue &value, int status = 200);
    static FakeResponse raw(QByteArray body, QByteArray contentType, int status = 200);
    // Announced as JSON, cut off in the middle of an object.
    static FakeResponse malformedJson(int status = 200);
    // An envelope whose resCode is the status, with that status.
    static FakeResponse error(int status, const QString &message = {});
    // The gateway's own error object {"error": {"code": ..., "message": ...}}.
    static FakeResponse gatewayError(int status, const QString &code, const QString &message = {});
    // text/event-stream written step by step.
    static FakeResponse eventStream(std::vector<StreamStep> steps);

    FakeResponse withStatus(int status) const;
    FakeResponse withHeader(QByteArray name, QByteArray value) const;
    FakeResponse withDelay(std::chrono::milliseconds delay) const;
    FakeResponse withDrop(FakeDrop drop) const;
};

struct WebSocketMessage {
    bool binary = false;
    QByteArray data; // UTF-8 for a text message

    static WebSocketMessage fromText(const QString &text);
    static WebSocketMessage fromBinary(QByteArray data);
    QString text() const;
};

// The server end of one WebSocket session, handed to the script.
class FakeWebSocketPeer {
public:
    virtual ~FakeWebSocketPeer() = default;
    virtual int sessionId() const = 0;
    virtual const RecordedRequest &upgrade() const = 0;
    virtual bool isOpen() const = 0;
    virtual void send(const WebSocketMessage &message) = 0;
    virtual void close(int code = 1000, const QString &reason = {}) = 0;
    // Drops the TCP connection without a close frame.
    virtual void abort() = 0;

    void sendText(const QString &text) { send(WebSocketMessage::fromText(text)); }
    void sendBinary(const QByteArray &data) { send(WebSocketMessage::fromBinary(data)); }
};

struct WebSocketScript {
    std::vector<WebSocketMessage> onConnect; // sent as soon as the session opens
    // Called after each client message is recorded; may reply or close.
    std::function<void(FakeWebSocketPeer &peer, const WebSocketMessage &message)> onMessage;
    // Called once the session is open, after `onConnect` went out.
    std::function<void(FakeWebSocketPeer &peer)> onOpen;
    // An HTTP status to refuse the upgrade with instead of opening a session; 0 opens it.
    std::function<int(const RecordedRequest &upgrade)> refuse;
    // Off for long soaks, whose memory the kept messages would swamp.
    bool recordMessages = true;
};

struct WebSocketSessionRecord {
    int id = 0;
    RecordedRequest upgrade;
    std::vector<WebSocketMessage> received; // client messages, in order
    bool open = true;
    int closeCode = -1; // the code the session closed with; -1 while open
};

// A real HTTP/1.1 and WebSocket server on 127.0.0.1 that answers what the test
// scripted. Everything runs on the thread that owns it; handlers are called there.
class FakeGateway final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<FakeResponse(const RecordedRequest &request)>;

    explicit FakeGateway(QObject *parent = nullptr);
    ~FakeGateway() override;

    // Port 0 picks a free one. False (and a log line) when the port is taken.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:PORT
    QUrl url(const QString &pathAndQuery) const; // baseUrl() plus "/path?query"
    QUrl webSocketUrl(const QString &pathAndQuery) const; // ws://127.0.0.1:PORT/path

    // Routes match method and exact path (the query is ignored); a later route
    // for the same method and path replaces the earlier one.
    void route(QByteArrayView method, const QString &path, Handler handler);
    void route(QByteArrayView method, const QString &path, FakeResponse response);
    void routeEnvelope(QByteArrayView method, const QString &path, const QJsonValue &resContent,
                       const QJsonValue &resCode = QJsonValue(QStringLiteral("OK")),
                       const QString &resMessage = QStringLiteral("success"));
    // The first call gets the first response, and so on; the last one repeats.
    void routeSequence(QByteArrayView method, const QString &path, std::vector<FakeResponse> responses);
    void routeWebSocket(const QString &path, WebSocketScript script);
    // Every path under `prefix` ("/oss/" takes "/oss/a/b") that has no exact route.
    void routePrefix(QByteArrayView method, const QString &prefix, Handler handler);

    // Slow accept: new connections wait in the kernel's queue, which is kept
    // full, so a client's connect does not complete (its SYN is dropped).
    // Set before listen(); switching it off accepts what waited.
    void setSlowAccept(bool on);
    // Slow read: a request is read up to the end of its head and no further,
    // so an upload stalls once the socket buffers are full. It is never answered.
    void setSlowRead(bool on);
    bool isSlowRead() const;
    // Requests whose head arrived in slow read.
    int stalledRequestCount() const;
    // Client sockets on this machine still connecting to the gateway (SYN sent).
    int connectingClientCount() const;

    // Opens the gate `key`: streams held there go on, later ones pass straight through.
    void release(const QString &key);
    // Streams waiting at `key` right now.
    int heldCount(const QString &key) const;

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString &path) const;
    int requestCount() const;
    int connectionCount() const; // TCP connections accepted so far

    QList<WebSocketSessionRecord> webSocketSessions() const;
    // Client messages of every session on `path` (all paths when empty).
    std::vector<WebSocketMessage> webSocketMessages(const QString &path = {}) const;

private:
    friend class detail::FakeGatewayConnection;
    struct State;

    void acceptConnections();
    void acceptWebSocket();
    // Used by the connections.
    FakeResponse respond(const RecordedRequest &request);
    void record(const RecordedRequest &request);
    bool isWebSocketPath(const QString &path) const;
    int webSocketRefusal(const RecordedRequest &upgrade) const;
    void upgradeToWebSocket(QTcpSocket *socket, const RecordedRequest &request);
    bool isReleased(const QString &key) const;
    void noteStalledRequest();

    std::unique_ptr<State> m_state;
};

} // namespace nolk::test
