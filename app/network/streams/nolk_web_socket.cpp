/*
 * Opens one WebSocket and sorts its failures into a few kinds that callers can act on. The
 * connector gathers headers, checks the session rule, refreshes and picks the proxy, then opens
 * the socket and sleeps on a latch that the socket's connected and error signals and a timer all
 * fire. After waking, it reads the flags those handlers left to decide the outcome. Text messages
 * that arrive meanwhile are kept as a property of the socket, so they travel with it to the
 * caller, who takes them from there. A failure is logged through the same classification that
 * callers can use.
 */
#include "app/network/streams/nolk_web_socket.h"

#include "app/network/chain/common_request_headers.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/proxy/system_proxy_http_overrides.h"
#include "app/network/session/auth_session_guard.h"
#include "app/network/session/auth_session_requirement.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QRegularExpression>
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
constexpr char kNolkWebSocketEarlyMessages[] = "nolkEarlyTextMessages";

// Codes outside this list, TLS handshake failures among them, end up as "unknown" in
// describeWebSocketConnectFailure.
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

// Of the URL only the path is written, so query parameters do not reach the log through it.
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

QCoro::Task<WebSocketConnectResult> connectNolkWebSocket(QUrl url, ApiHttpHeaders headers, QString label,
                                                         std::optional<qint64> maxIncomingMessageBytes)
{
    ApiHttpHeaders common = ApiHttpManager::syncHeaders();
    if (common.isEmpty()) {
        // A window that has not built its cache yet: these are for this socket only.
        QCoro::Task<ApiHttpHeaders> building = CommonRequestHeaders::build();
        common = co_await std::move(building);
    }
    const ApiHttpHeaders toSend = CommonRequestHeaders::mergeExtra(common, headers);
    const QString path = url.isValid() ? url.path() : url.toString();
    // The check runs on the merged headers, the same ones that are sent, so credentials supplied
    // by the caller count as well as those among the common headers.
    if (AuthSessionRequirement::requiresUserSession(path) && !AuthSessionRequirement::hasUserCredentials(toSend)) {
        // The reaction is spawned rather than awaited: this coroutine goes on to return its error
        // without waiting for the outcome.
        spawn(kNolkWebSocketTag, u"missing-session reaction"_s, AuthSessionGuard::handleMissingUserSession(path));
        WebSocketConnectError error;
        error.reason = WebSocketConnectError::Reason::missingUserSession;
        error.message = u"Missing user session"_s;
        logFailure(label, url, error);
        co_return error;
    }

    QCoro::Task<> refreshing = refreshSystemProxyHttpOverrides();
    // The refresh must complete before nolkWebSocketProxy is asked below, so that the choice is
    // made after the update.
    co_await std::move(refreshing);

    auto socket = std::make_unique<QWebSocket>();
    socket->setProxy(nolkWebSocketProxy(url));
    if (maxIncomingMessageBytes) {
        // The frame bound refuses a frame at its header, before its payload is read.
        socket->setMaxAllowedIncomingFrameSize(quint64(*maxIncomingMessageBytes));
        socket->setMaxAllowedIncomingMessageSize(quint64(*maxIncomingMessageBytes));
    }
    QNetworkRequest request(url);
    for (const auto &[name, value] : toSend.entries())
        request.setRawHeader(name.toUtf8(), value.toUtf8());

    // The latch is the wake-up call and also the context object of the handlers below. They
    // capture locals of this coroutine by reference, and tying them to the latch lets one
    // disconnect remove all those of the socket.
    SignalLatch latch;
    std::optional<QAbstractSocket::SocketError> socketError;
    QString errorText; // of the first error, before a later one replaces it
    bool opened = false;
    bool timedOut = false;
    QObject::connect(socket.get(), &QWebSocket::connected, &latch, [&] {
        opened = true;
        latch.fire();
    });
    QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &latch,
                     [&](QAbstractSocket::SocketError code) {
                         if (!socketError) {
                             socketError = code;
                             errorText = socket->errorString();
                         }
                         latch.fire();
                     });
    Timer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &Timer::timeout, &latch, [&] {
        timedOut = true;
        latch.fire();
    });

    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, &latch, [&socket](const QString &message) {
        QStringList early = socket->property(kNolkWebSocketEarlyMessages).toStringList();
        early.append(message);
        socket->setProperty(kNolkWebSocketEarlyMessages, early);
    });
    // Handlers are connected before this call because open() can report an error before it
    // returns.
    socket->open(request);
    // A refusal after the TCP connection opened is the upgrade turned down,
    // not an unreachable host: QWebSocket reports both as "refused".
    bool tcpConnected = false;
    // QWebSocket creates its TCP socket inside open(), so the lookup has to follow it. The state
    // is read as well as the signal connected, since the connection could already be up by now.
    if (auto *tcp = socket->findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly)) {
        tcpConnected = tcp->state() == QAbstractSocket::ConnectedState;
        QObject::connect(tcp, &QAbstractSocket::connected, &latch, [&tcpConnected] { tcpConnected = true; });
    }
    // If a handler already fired the latch during open(), waiting for its signal now would miss it
    // and never resume.
    if (!latch.isFired()) {
        timer.start(kWebSocketConnectTimeout);
        co_await qCoro(&latch, &SignalLatch::fired);
    }
    timer.stop();

    // An error may still arrive between the connected signal and the moment this coroutine
    // resumes; such a socket is treated as failed.
    if (opened && !socketError) {
        // Must happen before the socket leaves this frame: the handlers refer to local variables,
        // including the socket pointer itself, that are gone once the coroutine ends.
        QObject::disconnect(socket.get(), nullptr, &latch, nullptr);
        co_return std::move(socket);
    }

    WebSocketConnectError error;
    error.tcpConnected = tcpConnected;
    error.httpStatus = webSocketHandshakeStatusOf(errorText);
    error.message = errorText.isEmpty() ? socket->errorString() : errorText;
    // The time-out is tested first, so it decides the reason even when an error was recorded too,
    // and its message replaces the error text. Next comes a status other than 101, the code of an
    // accepted upgrade; the remaining cases are plain socket errors.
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

QStringList takeNolkWebSocketEarlyTextMessages(QWebSocket &socket)
{
    const QStringList early = socket.property(kNolkWebSocketEarlyMessages).toStringList();
    // Setting an invalid QVariant removes a dynamic property, so a second call returns an empty
    // list.
    socket.setProperty(kNolkWebSocketEarlyMessages, QVariant());
    return early;
}

QString WebSocketConnectFailureInfo::toLogLine() const
{
    QString line = u"kind="_s + kind;
    if (statusCode)
        line += u" httpStatus="_s + QString::number(*statusCode);
    return line;
}

QString nolkWebSocketDeviceId(const std::optional<QString> &userId)
{
    return kNolkWebSocketDeviceIdPrefix + (userId && !userId->isEmpty() ? *userId : u"unknown"_s);
}

std::optional<int> webSocketHandshakeStatusOf(const QString &errorText)
{
    // "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized)."
    const QRegularExpression statusPattern(u"http status code: (\\d{3})\\b"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    // The word boundary demands exactly three digits: "http status code: 401 (Unauthorized)" gives
    // 401, while "http status code: 4011" gives nothing.
    const QRegularExpressionMatch match = statusPattern.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

WebSocketConnectFailureInfo describeWebSocketConnectFailure(const WebSocketConnectError &error)
{
    switch (error.reason) {
    case WebSocketConnectError::Reason::missingUserSession: return {u"auth"_s, std::nullopt};
    case WebSocketConnectError::Reason::handshakeRefused: {
        // A missing status becomes 0 for the comparisons and falls through to "handshake", which
        // therefore returns the original optional instead of 0. With a status, 401 and 403 give
        // "auth", 503 gives "service" and 404 gives "handshake".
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
    // ConnectionRefusedError is also in the network list, so the test above has to come first;
    // here it stands for a host whose TCP connection never opened.
    if (isNetworkError(error.socketError))
        return {u"network"_s, std::nullopt};
    return {u"unknown"_s, std::nullopt};
}

} // namespace nolk
