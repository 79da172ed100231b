#pragma once

#include "app/services/translation/translation_ws_messages.h"
#include "runtime/async/guard.h"
#include "runtime/clock/timer.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QUrl>
#include <QtNetwork/QAbstractSocket>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QWebSocket;

namespace nolk {
class SignalLatch;
}

namespace nolk {

class AuthService;
class OrderedJsonObject;

enum class WsConnectionState { disconnected, connecting, connected, error, closed };

enum class TranslationConversationType { faceToFace };

// What the translation screen hears of its socket, always on the UI loop.
class TranslationWsListener {
public:
    virtual ~TranslationWsListener() = default;
    virtual void onConnectionStateChanged(WsConnectionState state) = 0;
    virtual void onChatId(const ChatIdData &data) = 0;
    virtual void onAsrText(const AsrTextData &data) = 0;
    virtual void onTranslateStopAck() = 0;
    virtual void onBackError(const ErrorData &data) = 0;
    // A connection, transport, send or decoding failure, as text.
    virtual void onError(const QString &error) = 0;
};

// The translation socket of one face-to-face screen: sends the
// conversation's configuration, its stop and a heartbeat every 30 s, decodes
// the server's events strictly and hands each to the listener. A failed or
// lost connection is retried every 16 s until the owner disconnects.
class TranslationWsClient final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kPath = u"/pellax-translate/translate";
    static constexpr std::chrono::milliseconds kHeartbeatInterval {30000};
    static constexpr std::chrono::milliseconds kRetryDelay {16000};

    explicit TranslationWsClient(std::shared_ptr<AuthService> authService, QObject *parent = nullptr);
    ~TranslationWsClient() override;

    void setListener(TranslationWsListener *listener) { m_listener = listener; }
    WsConnectionState state() const { return m_state; }
    bool isRetryArmed() const;

    // True when the socket is open; false at once while an opening is under
    // way. Hides QObject::connect inside this class on purpose.
    [[nodiscard]] QCoro::Task<bool> connect();
    // Closes for good (until the next connect): no retry, no listener.
    void disconnect();
    // Waits for an opening under way (at once when there is none): true when
    // the socket is then open.
    [[nodiscard]] QCoro::Task<bool> waitForConnection();

    void sendAsrTranslateConfig(const QString &sourceLanguage, const QString &targetLanguage);
    void sendTranslateStop(const QString &chatId);

    // The socket address on the gateway `baseUrl`, with the user's query.
    static QUrl buildUrl(const QString &baseUrl, const std::optional<QString> &userId);

private:
    std::optional<QString> _userId() const;
    void _send(QStringView event, const OrderedJsonObject &data);
    void _setState(WsConnectionState state);
    void _startHeartbeat();
    void _scheduleReconnect();
    void _cancelReconnect();
    void _tearDownTransport();
    void _handleDisconnect();
    void _onMessage(const QString &text);
    void _onStreamError(QAbstractSocket::SocketError code);
    void _onDone();
    void _reportError(const QString &error);

    std::shared_ptr<AuthService> m_authService;
    std::unique_ptr<QWebSocket> m_socket;
    Timer m_heartbeatTimer;
    Timer m_retryTimer;
    TranslationWsListener *m_listener = nullptr;
    WsConnectionState m_state = WsConnectionState::disconnected;
    bool m_closedByOwner = false;
    // Fired when the opening under way ends, whichever way.
    std::shared_ptr<SignalLatch> m_opening;
    // Moves on at every disconnect, so that an opening under way lets its socket go.
    Generation m_generation;
};

} // namespace nolk
