#pragma once

#include "runtime/channels/cbor_codec.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QLocalSocket;

namespace nolk {

// One end of a window connection. Frames are a 4-byte big-endian length and
// one CBOR map. Requests carry an id and come back as one reply each; events
// and the greeting frames carry none. Either end may ask, both may answer.
class MultiWindowConnection final : public QObject {
    Q_OBJECT
public:
    using RequestHandler = std::function<QCoro::Task<MethodResult>(QString op, QVariantMap body)>;

    // Before the peer has shown the token it may send only a small greeting;
    // after it, a frame is one message and is held to the codec's bound.
    static constexpr qint64 kGreetingFrameLimit = 4 * 1024;
    static constexpr qint64 kFrameLimit = StandardMessageCodec::kMaxMessageBytes;

    // Takes `socket` over; it should be connected or connecting.
    explicit MultiWindowConnection(QLocalSocket *socket, QObject *parent = nullptr);
    ~MultiWindowConnection() override;

    void setRequestHandler(RequestHandler handler) { m_handler = std::move(handler); }
    // Until then every frame, requests and replies too, goes to frameReceived():
    // a peer that has not greeted gets nothing answered.
    void startExchange() { m_exchanging = true; }
    void setFrameLimit(qint64 bytes) { m_frameLimit = bytes; }
    bool isOpen() const { return !m_closed; }
    qintptr socketDescriptor() const;

    // A frame outside the request/reply exchange (greeting, event).
    void sendFrame(const QVariantMap &frame);
    void sendEvent(const QString &op, const QVariantMap &body);
    // The peer's answer; a "connection_lost" error when the connection goes first.
    [[nodiscard]] QCoro::Task<MethodResult> request(QString op, QVariantMap body);

    // Drops the connection; pending requests fail. Emits closed() once.
    void close();
    // Sends a last frame (why the peer is turned away), then closes.
    void closeWith(const QVariantMap &frame);

    static QByteArray encodeFrame(const QVariantMap &frame);

Q_SIGNALS:
    // Every frame that is neither a request nor a reply.
    void frameReceived(const QVariantMap &frame);
    void closed();

private:
    struct PendingReply;

    void readFrames();
    void dispatch(const QVariantMap &frame);
    [[nodiscard]] QCoro::Task<> answer(qint64 id, QString op, QVariantMap body);
    void finish();

    QLocalSocket *m_socket = nullptr;
    QByteArray m_buffer;
    qint64 m_frameLimit = kGreetingFrameLimit;
    qint64 m_nextId = 1;
    QHash<qint64, std::shared_ptr<PendingReply>> m_pending;
    RequestHandler m_handler;
    bool m_exchanging = false;
    bool m_closed = false;
};

} // namespace nolk
