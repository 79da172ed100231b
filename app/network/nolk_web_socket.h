#pragma once

#include "app/network/api_http_types.h"
#include "runtime/async/result.h"

#include <QtCore/QString>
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
    std::optional<int> httpStatus; // of the handshake's answer, when one came
    bool tcpConnected = false; // the TCP connection had opened
    QString message; // for the log only
};

// What callers show or act on: "auth", "service", "handshake", "network" or "unknown".
struct WebSocketConnectFailureInfo {
    QString kind;
    std::optional<int> statusCode;

    friend bool operator==(const WebSocketConnectFailureInfo &, const WebSocketConnectFailureInfo &) = default;
};

using WebSocketConnectResult = Result<std::unique_ptr<QWebSocket>, WebSocketConnectError>;

inline constexpr std::chrono::milliseconds kWebSocketConnectTimeout {30000};

// Opens a WebSocket with the common headers (the caller's own headers
// follow, never replacing a common one), the session rule of its path and
// the proxy chosen for its handshake; gives up after 30 s. It opens once:
// reconnecting is the caller's business. `label` names it in the log.
[[nodiscard]] QCoro::Task<WebSocketConnectResult> connectNolkWebSocket(QUrl url, ApiHttpHeaders headers, QString label);

WebSocketConnectFailureInfo describeWebSocketConnectFailure(const WebSocketConnectError &error);

} // namespace nolk
