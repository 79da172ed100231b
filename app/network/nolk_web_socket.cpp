#include "app/network/nolk_web_socket.h"

#include "app/network/api_http_manager.h"
#include "app/network/auth_session_guard.h"
#include "app/network/auth_session_requirement.h"
#include "app/network/common_request_headers.h"
#include "app/network/system_proxy_http_overrides.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkRequest>
#include <QtWebSockets/QWebSocket>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace nolk_web_socket_internal {

constexpr auto kNolkWebSocketTag = u"NolkWebSocket";

// "HTTP/1.1 401 Unauthorized": the status, once the whole line is there.
std::optional<int> statusOfLine(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\r\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> parts = bytes.left(end).split(' ');
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/"))
        return std::nullopt;
    bool ok = false;
    const int status = parts[1].toInt(&ok);
    return ok ? std::optional<int>(status) : std::nullopt;
}

// Reads the status of the handshake's answer off the WebSocket's own TCP
// socket, without consuming anything. The WebSocket reads the answer in its
// own readyRead slot, connected as soon as it makes the socket inside open();
// the tap sees the socket being made (ChildAdded) and connects first. At that
// moment only the socket's QObject part exists, so the signal is connected by
// its static address and the socket is touched only once it emits.
class HandshakeTap final : public QObject {
public:
    explicit HandshakeTap(QWebSocket &socket)
        : m_webSocket(&socket)
    {
        socket.installEventFilter(this);
    }
    ~HandshakeTap() override
    {
        if (m_webSocket)
            m_webSocket->removeEventFilter(this);
    }

    // After open(): the socket is complete now.
    void watchConnection()
    {
        if (m_webSocket)
            m_webSocket->removeEventFilter(this);
        if (auto *tcp = qobject_cast<QAbstractSocket *>(m_device.data())) {
            if (tcp->state() == QAbstractSocket::ConnectedState)
                m_tcpConnected = true;
            connect(tcp, &QAbstractSocket::connected, this, [this] { m_tcpConnected = true; });
        }
    }

    std::optional<int> status() const { return m_status && *m_status >= 0 ? m_status : std::nullopt; }
    bool tcpConnected() const { return m_tcpConnected; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_webSocket && event->type() == QEvent::ChildAdded && !m_device) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            m_device = child;
            // Not a checked cast: the object is no QIODevice yet, and only its
            // address is used, to register the connection on its QObject part.
            connect(reinterpret_cast<QIODevice *>(child), &QIODevice::readyRead, this, &HandshakeTap::onReadyRead);
        }
        return false;
    }

private:
    void onReadyRead()
    {
        auto *device = qobject_cast<QIODevice *>(m_device.data());
        if (m_status || !device)
            return;
        const QByteArray head = device->peek(256);
        m_status = statusOfLine(head);
        if (!m_status && head.size() >= 256)
            m_status = -1; // not an HTTP status line; nothing to learn here
    }

    QPointer<QWebSocket> m_webSocket;
    QPointer<QObject> m_device;
    std::optional<int> m_status;
    bool m_tcpConnected = false;
};

bool isNetworkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError: return true;
    default: return false;
    }
}

void logFailure(const QString &label, const QUrl &url, const WebSocketConnectError &error)
{
    const WebSocketConnectFailureInfo info = describeWebSocketConnectFailure(error);
    QString line = label + u" connect to "_s + url.path() + u" failed: "_s + info.kind;
    if (info.statusCode)
        line += u" (HTTP "_s + QString::number(*info.statusCode) + u')';
    if (!error.message.isEmpty())
        line += u", "_s + error.message;
    Log::warning(kNolkWebSocketTag, line);
}

} // namespace nolk_web_socket_internal

QCoro::Task<WebSocketConnectResult> connectNolkWebSocket(QUrl url, ApiHttpHeaders headers, QString label)
{
    ApiHttpHeaders common = ApiHttpManager::syncHeaders();
    if (common.isEmpty()) {
        // A window that has not built its cache yet: these are for this socket only.
        QCoro::Task<ApiHttpHeaders> building = CommonRequestHeaders::build();
        common = co_await std::move(building);
    }
    const ApiHttpHeaders toSend = CommonRequestHeaders::mergeExtra(common, headers);
    const QString path = url.isValid() ? url.path() : url.toString();
    if (AuthSessionRequirement::requiresUserSession(path) && !AuthSessionRequirement::hasUserCredentials(toSend)) {
        spawn(kNolkWebSocketTag, u"missing-session reaction"_s, AuthSessionGuard::handleMissingUserSession(path));
        WebSocketConnectError error;
        error.reason = WebSocketConnectError::Reason::missingUserSession;
        error.message = u"Missing user session"_s;
        logFailure(label, url, error);
        co_return error;
    }

    QCoro::Task<> refreshing = refreshSystemProxyHttpOverrides();
    co_await std::move(refreshing);

    auto socket = std::make_unique<QWebSocket>();
    socket->setProxy(nolkWebSocketProxy(url));
    QNetworkRequest request(url);
    for (const auto &[name, value] : toSend.entries())
        request.setRawHeader(name.toUtf8(), value.toUtf8());

    SignalLatch latch;
    std::optional<QAbstractSocket::SocketError> socketError;
    bool opened = false;
    bool timedOut = false;
    QObject::connect(socket.get(), &QWebSocket::connected, &latch, [&] {
        opened = true;
        latch.fire();
    });
    QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &latch,
                     [&](QAbstractSocket::SocketError code) {
                         if (!socketError)
                             socketError = code;
                         latch.fire();
                     });
    Timer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &Timer::timeout, &latch, [&] {
        timedOut = true;
        latch.fire();
    });

    HandshakeTap tap(*socket);
    socket->open(request);
    tap.watchConnection();
    if (!latch.isFired()) {
        timer.start(kWebSocketConnectTimeout);
        co_await qCoro(&latch, &SignalLatch::fired);
    }
    timer.stop();

    if (opened && !socketError) {
        QObject::disconnect(socket.get(), nullptr, &latch, nullptr);
        co_return std::move(socket);
    }

    WebSocketConnectError error;
    error.tcpConnected = tap.tcpConnected();
    error.httpStatus = tap.status();
    error.message = socket->errorString();
    if (timedOut) {
        error.reason = WebSocketConnectError::Reason::timedOut;
        error.message = u"no handshake within %1 ms"_s.arg(kWebSocketConnectTimeout.count());
    } else if (error.httpStatus && *error.httpStatus != 101) {
        error.reason = WebSocketConnectError::Reason::handshakeRefused;
    } else {
        error.reason = WebSocketConnectError::Reason::socketError;
        error.socketError = socketError.value_or(QAbstractSocket::UnknownSocketError);
    }
    // Nothing of a failed opening stays open.
    socket->abort();
    logFailure(label, url, error);
    co_return error;
}

WebSocketConnectFailureInfo describeWebSocketConnectFailure(const WebSocketConnectError &error)
{
    switch (error.reason) {
    case WebSocketConnectError::Reason::missingUserSession: return {u"auth"_s, std::nullopt};
    case WebSocketConnectError::Reason::handshakeRefused: {
        const int status = error.httpStatus.value_or(0);
        if (status == 401 || status == 403)
            return {u"auth"_s, status};
        if (status >= 500)
            return {u"service"_s, status};
        return {u"handshake"_s, error.httpStatus};
    }
    case WebSocketConnectError::Reason::timedOut: return {u"network"_s, std::nullopt};
    case WebSocketConnectError::Reason::socketError: break;
    }
    // Refused after the TCP connection opened: the upgrade itself was turned down.
    if (error.socketError == QAbstractSocket::ConnectionRefusedError && error.tcpConnected)
        return {u"handshake"_s, std::nullopt};
    if (isNetworkError(error.socketError))
        return {u"network"_s, std::nullopt};
    return {u"unknown"_s, std::nullopt};
}

} // namespace nolk
