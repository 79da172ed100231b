#pragma once

#include "app/network/http/api_http_types.h"
#include "runtime/async/result.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <QtCore/QUrl>
#include <QtNetwork/QAbstractSocket>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QWebSocket;

namespace nolk {

// Why an opening failed, as Qt and the handshake reported it.
struct WebSocketConnectError {
    enum class Reason {
        missingUserSession, // no connection was attempted
        handshakeRefused, // the server answered the upgrade with another status
        socketError, // Qt's error code
        timedOut, // no open socket within the connect time-out
    };

    Reason reason = Reason::socketError;
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    std::optional<int> httpStatus; // of the handshake's answer, when one came (read once, off Qt's error text)
    bool tcpConnected = false; // the TCP connection had opened
    QString message; // for the log only
};

// What callers show or act on: "auth", "service", "handshake", "network" or "unknown".
struct WebSocketConnectFailureInfo {
    QString kind;
    std::optional<int> statusCode;

    // "kind=auth httpStatus=401"
    QString toLogLine() const;

    friend bool operator==(const WebSocketConnectFailureInfo &, const WebSocketConnectFailureInfo &) = default;
};

using WebSocketConnectResult = Result<std::unique_ptr<QWebSocket>, WebSocketConnectError>;

inline constexpr std::chrono::milliseconds kWebSocketConnectTimeout {30000};

// Every WebSocket of the app names the kind of client it is with this prefix
// before the user id in its device id ("X-Device-Id", and "deviceId" where a
// query carries it too).
inline constexpr QStringView kNolkWebSocketDeviceIdPrefix = u"desktop-";
// The prefix and the user id, or "unknown" when the id is absent or empty.
QString nolkWebSocketDeviceId(const std::optional<QString> &userId);

// Opens a WebSocket with the common headers (the caller's own headers
// follow, never replacing a common one), the session rule of its path and
// the proxy chosen for its handshake; gives up after 30 s. It opens once:
// reconnecting is the caller's business. `label` names it in the log. With
// `maxIncomingMessageBytes`, a larger incoming message or frame closes the
// socket with 1009 (too much data) from the handshake on, before it is held.
[[nodiscard]] QCoro::Task<WebSocketConnectResult> connectNolkWebSocket(QUrl url, ApiHttpHeaders headers, QString label,
                                                                       std::optional<qint64> maxIncomingMessageBytes
                                                                       = std::nullopt);

// Text messages that came before the caller held the socket: a server may
// speak first, in the same packet as the handshake's answer, and the opening
// resumes its caller only on a later turn of the loop. The connector keeps
// them until it hands the socket over; a caller connects its own handlers,
// then takes them (once) and handles them first.
QStringList takeNolkWebSocketEarlyTextMessages(QWebSocket &socket);

WebSocketConnectFailureInfo describeWebSocketConnectFailure(const WebSocketConnectError &error);

// The status of a refused upgrade out of QWebSocket's error text, the only
// place Qt 6.4 reports it; nothing when the text names none.
std::optional<int> webSocketHandshakeStatusOf(const QString &errorText);

} // namespace nolk
