/*
 * Carries variant maps over a local socket as length-prefixed frames and pairs requests with their
 * replies by id. readFrames() collects bytes, cuts out whole frames and hands them to dispatch().
 * Until the exchange starts, dispatch() emits frames through frameReceived(); afterwards requests
 * go to answer() and replies wake the matching request(). finish() ends the connection once: it
 * fails the pending requests and emits closed().
 */
#include "runtime/windows/multi_window_connection.h"

#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/windows/multi_window_log_tag.h"
#include "runtime/windows/window_types.h"

#include <QtCore/QPointer>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalSocket>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qsizetype kHeaderBytes = 4;

const QString kKind = u"kind"_s;
const QString kRequest = u"request"_s;
const QString kReply = u"reply"_s;
const QString kEvent = u"event"_s;

MethodResult connectionLost()
{
    return MethodResult::error(window_errors::kConnectionLost.toString(), u"the window connection closed"_s);
}

} // namespace

// Shared by m_pending and the waiting coroutine. The result has to be written before the latch
// fires, because the waiter reads it on waking.
struct MultiWindowConnection::PendingReply {
    SignalLatch latch;
    MethodResult result;
};

MultiWindowConnection::MultiWindowConnection(QLocalSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &MultiWindowConnection::readFrames);
    connect(m_socket, &QLocalSocket::disconnected, this, &MultiWindowConnection::finish);
    // A connect that fails never was connected, so it ends without disconnected().
    connect(m_socket, &QLocalSocket::stateChanged, this, [this](QLocalSocket::LocalSocketState state) {
        // An ordinary disconnect reaches finish() by both signals; m_closed makes the second call
        // do nothing.
        if (state == QLocalSocket::UnconnectedState)
            finish();
    });
}

MultiWindowConnection::~MultiWindowConnection()
{
    // Cut first, so that the socket's own teardown cannot call into this half-destroyed object.
    m_socket->disconnect(this);
    m_closed = true;
    const auto pending = std::exchange(m_pending, {});
    for (const auto &reply : pending) {
        reply->result = connectionLost();
        reply->latch.fire();
    }
}

qintptr MultiWindowConnection::socketDescriptor() const
{
    return m_socket->socketDescriptor();
}

// The header holds the payload size without itself, high byte first: 300 bytes give 00 00 01 2c.
QByteArray MultiWindowConnection::encodeFrame(const QVariantMap &frame)
{
    const QByteArray payload = StandardMessageCodec::encode(frame);
    QByteArray bytes(kHeaderBytes, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

void MultiWindowConnection::sendFrame(const QVariantMap &frame)
{
    if (m_closed)
        return;
    m_socket->write(encodeFrame(frame));
}

void MultiWindowConnection::sendEvent(const QString &op, const QVariantMap &body)
{
    sendFrame({{kKind, kEvent}, {u"op"_s, op}, {u"body"_s, body}});
}

QCoro::Task<MethodResult> MultiWindowConnection::request(QString op, QVariantMap body)
{
    if (m_closed)
        co_return connectionLost();
    // The pending reply is shared, so nothing of this object is touched after the wait.
    auto pending = std::make_shared<PendingReply>();
    const qint64 id = m_nextId++;
    // Entered before sending, so that a reply or a loss finds it.
    m_pending.insert(id, pending);
    sendFrame({{kKind, kRequest}, {u"id"_s, id}, {u"op"_s, op}, {u"body"_s, body}});
    // The connection can end inside sendFrame(), which fires the latch before anyone listens;
    // waiting then would never end.
    if (!pending->latch.isFired())
        co_await qCoro(&pending->latch, &SignalLatch::fired);
    co_return pending->result;
}

void MultiWindowConnection::close()
{
    if (m_closed)
        return;
    m_socket->abort();
    finish();
}

void MultiWindowConnection::closeWith(const QVariantMap &frame)
{
    if (m_closed)
        return;
    sendFrame(frame);
    // A small frame fits the socket's buffer at once; abort() would drop what is still queued.
    m_socket->flush();
    close();
}

void MultiWindowConnection::finish()
{
    if (m_closed)
        return;
    m_closed = true;
    // Emptied before the latches fire, because a resumed waiter may call back into this object
    // while the loop runs.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &reply : pending) {
        reply->result = connectionLost();
        reply->latch.fire();
    }
    Q_EMIT closed();
}

void MultiWindowConnection::readFrames()
{
    // A handler reached through dispatch() may delete this object, so the loop tests the pointer
    // before it reads a member.
    const QPointer<MultiWindowConnection> alive(this);
    m_buffer.append(m_socket->readAll());
    while (alive && !m_closed && m_buffer.size() >= kHeaderBytes) {
        const qint64 length = qFromBigEndian<quint32>(m_buffer.constData());
        // Checked on the header alone, so an oversized frame is refused before its payload is
        // collected.
        if (length > m_frameLimit) {
            Log::warning(kMultiWindowLogTag, u"frame of %1 bytes over the limit; closing"_s.arg(length));
            close();
            return;
        }
        // A frame of 10 bytes needs 14 in the buffer; with 9 the bytes stay there until the next
        // readyRead().
        if (m_buffer.size() < kHeaderBytes + length)
            return;
        const QByteArray payload = m_buffer.mid(kHeaderBytes, length);
        m_buffer.remove(0, kHeaderBytes + length);
        const std::optional<QVariant> frame = StandardMessageCodec::decode(payload);
        if (!frame || frame->typeId() != QMetaType::QVariantMap) {
            Log::warning(kMultiWindowLogTag, u"unreadable frame; closing"_s);
            close();
            return;
        }
        dispatch(frame->toMap());
    }
}

void MultiWindowConnection::dispatch(const QVariantMap &frame)
{
    const QString kind = frame.value(kKind).toString();
    if (!m_exchanging) {
        Q_EMIT frameReceived(frame);
        return;
    }
    if (kind == kRequest) {
        const QVariant id = frame.value(u"id"_s);
        if (id.typeId() != QMetaType::LongLong) {
            Log::warning(kMultiWindowLogTag, u"request without id; closing"_s);
            close();
            return;
        }
        // Runs on its own, so a slow handler does not hold up later frames. Replies may therefore
        // leave in another order than their requests came.
        spawn(kMultiWindowLogTag, u"answer"_s,
              answer(id.toLongLong(), frame.value(u"op"_s).toString(), frame.value(u"body"_s).toMap()));
        return;
    }
    if (kind == kReply) {
        // Taken out of the map, so a second reply with the same id finds nothing and is ignored.
        const std::shared_ptr<PendingReply> pending = m_pending.take(frame.value(u"id"_s).toLongLong());
        if (!pending)
            return;
        pending->result = StandardMethodCodec::decodeEnvelope(frame.value(u"result"_s).toByteArray());
        pending->latch.fire();
        return;
    }
    Q_EMIT frameReceived(frame);
}

QCoro::Task<> MultiWindowConnection::answer(qint64 id, QString op, QVariantMap body)
{
    const Guard guard(this);
    MethodResult result;
    // The local copy keeps the handler alive while its coroutine is suspended, even if m_handler
    // is replaced. Without a handler the default result is still sent, so the other side does not
    // wait for nothing.
    if (const RequestHandler handler = m_handler)
        result = co_await handler(std::move(op), std::move(body));
    if (!guard || m_closed)
        co_return;
    sendFrame({{kKind, kReply}, {u"id"_s, id}, {u"result"_s, StandardMethodCodec::encodeResult(result)}});
}

} // namespace nolk
