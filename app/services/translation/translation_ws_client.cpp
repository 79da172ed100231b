/*
 * Keeps one WebSocket to the translation endpoint and turns its frames into listener calls.
 * connect() takes the state from connecting to connected or error; a failed opening or a lost
 * socket arms the retry timer, which calls connect() again. disconnect() and the destructor bump
 * the generation, which makes an opening under way give up its socket. A listener may disconnect
 * or destroy the client from inside a callback, so connect() and the loss handlers check a guard
 * or QPointer before they go on.
 */
#include "app/services/translation/translation_ws_client.h"

#include "app/common/environment/app_constant.h"
#include "app/common/text/ordered_json.h"
#include "app/network/streams/nolk_web_socket.h"
#include "app/services/audio/playback/voice_ws_frames.h"
#include "app/services/auth/auth_service.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>
#include <QtWebSockets/QWebSocket>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kTranslationWsTag = u"TranslationWs";

QString connectFailureText(const WebSocketConnectError &error)
{
    return u"WebSocket connect failed ("_s + describeWebSocketConnectFailure(error).toLogLine() + u')';
}

} // namespace

TranslationWsClient::TranslationWsClient(std::shared_ptr<AuthService> authService, QObject *parent)
    : QObject(parent)
    , m_authService(std::move(authService))
{
    m_heartbeatTimer.setSingleShot(false);
    QObject::connect(&m_heartbeatTimer, &Timer::timeout, this, [this] {
        if (m_state == WsConnectionState::connected)
            _send(u"REQ_HEARTBEAT", OrderedJsonObject().insert(u"clientTs"_s, Clock::current().nowMs()));
    });
    // Single shot, because each failed attempt arms the next one itself. The delay counts from the
    // failure: an attempt that fails after 5 s is followed by the next 21 s after it began.
    m_retryTimer.setSingleShot(true);
    QObject::connect(&m_retryTimer, &Timer::timeout, this, [this] {
        if (!m_closedByOwner)
            spawn(kTranslationWsTag, u"reconnect"_s, connect());
    });
}

TranslationWsClient::~TranslationWsClient()
{
    // The listener goes first, so it hears nothing from a client being destroyed. The bump tells a
    // connect() still suspended to release its socket instead of storing it.
    m_listener = nullptr;
    m_closedByOwner = true;
    m_generation.bump();
    _tearDownTransport();
}

bool TranslationWsClient::isRetryArmed() const
{
    return m_retryTimer.isActive();
}

QUrl TranslationWsClient::buildUrl(const QString &baseUrl, const std::optional<QString> &userId)
{
    QUrl url = voiceWsAddress(baseUrl, kPath);
    const bool known = userId && !userId->isEmpty();
    // Written out: QUrlQuery drops the "=" of an empty value.
    const auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // Values are percent-encoded so that they cannot split the query: user "a&b" becomes
    // userId=a%26b. Without a user the key stays, as "&userId=&localLang=zh-CN".
    url.setQuery(u"deviceId="_s + encoded(nolkWebSocketDeviceId(userId)) + u"&userId="_s
                 + encoded(known ? *userId : QString()) + u"&localLang=zh-CN"_s);
    return url;
}

std::optional<QString> TranslationWsClient::_userId() const
{
    if (!m_authService || !m_authService->session())
        return std::nullopt;
    return m_authService->session()->userId;
}

QCoro::Task<bool> TranslationWsClient::connect()
{
    // Connecting again lifts an earlier disconnect() and replaces a pending retry, so the timer
    // cannot start a second attempt beside this one.
    m_closedByOwner = false;
    _cancelReconnect();
    if (m_state == WsConnectionState::connected)
        co_return true;
    // False here means "not yet", not failure; waitForConnection() gives the outcome of the
    // opening under way.
    if (m_state == WsConnectionState::connecting)
        co_return false;

    const Guard guard(this, m_generation);
    const QPointer<TranslationWsClient> self(this);
    // The local pointer keeps this latch alive even if a later connect() replaces m_opening. The
    // deleter of fireAtEnd only fires the latch and frees nothing.
    const std::shared_ptr<SignalLatch> openingDone = std::make_shared<SignalLatch>();
    m_opening = openingDone;
    // Whoever waits for this opening hears how it ended, also when it was abandoned.
    const std::unique_ptr<SignalLatch, void (*)(SignalLatch *)> fireAtEnd(openingDone.get(),
                                                                          [](SignalLatch *latch) { latch->fire(); });
    _setState(WsConnectionState::connecting);
    if (!guard)
        co_return false;
    const std::optional<QString> userId = _userId();
    ApiHttpHeaders headers {{u"X-Device-Id"_s, nolkWebSocketDeviceId(userId)}};
    QCoro::Task<WebSocketConnectResult> opening
        = connectNolkWebSocket(buildUrl(AppConstant::getBaseUrl(), userId), std::move(headers), u"WS_TRANSLATE"_s);
    // The client can be closed or destroyed during this wait, so no member may be touched before
    // the guard is checked.
    WebSocketConnectResult result = co_await std::move(opening);
    if (!guard) {
        // Closed (or gone) while opening: the new socket must not outlive that.
        if (result.isSuccess())
            releaseVoiceWebSocket(std::move(result.value()), self.data());
        co_return false;
    }
    if (!result.isSuccess()) {
        const QString failure = connectFailureText(result.error());
        Log::warning(kTranslationWsTag, failure);
        // State first, then the error text, then the retry. A listener that disconnects in either
        // callback fails the guard, and no retry is armed.
        _setState(WsConnectionState::error);
        if (!guard)
            co_return false;
        _reportError(failure);
        if (!guard)
            co_return false;
        _tearDownTransport();
        _scheduleReconnect();
        co_return false;
    }

    m_socket = std::move(result.value());
    QWebSocket *socket = m_socket.get();
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &TranslationWsClient::_onMessage);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &TranslationWsClient::_onStreamError);
    QObject::connect(socket, &QWebSocket::disconnected, this, &TranslationWsClient::_onDone);
    // Taken after the signals are connected, but replayed only once the connected state has been
    // announced, so the listener never gets a message before that state.
    const QStringList early = takeNolkWebSocketEarlyTextMessages(*socket);
    Log::info(kTranslationWsTag, u"connected"_s);
    _setState(WsConnectionState::connected);
    if (!guard)
        co_return false;
    _startHeartbeat();
    for (const QString &text : early) {
        // A listener may close or lose the connection while handling a message; the remaining ones
        // belong to the old socket and are dropped.
        if (!guard || m_socket.get() != socket)
            break;
        _onMessage(text);
    }
    // Read afresh, since handling the early messages may have ended the connection.
    co_return guard &&m_state == WsConnectionState::connected;
}

QCoro::Task<bool> TranslationWsClient::waitForConnection()
{
    const QPointer<TranslationWsClient> self(this);
    // The state is settled before the latch fires, so the check below sees the result. The
    // QPointer covers a client destroyed during the wait.
    if (m_state == WsConnectionState::connecting && m_opening)
        co_await waitForLatch(m_opening, std::nullopt);
    co_return self &&m_state == WsConnectionState::connected;
}

void TranslationWsClient::disconnect()
{
    // Set before the teardown, so that a disconnected signal from the closing socket does not arm
    // a retry. The listener is dropped last and still hears the closed state.
    m_closedByOwner = true;
    m_generation.bump();
    _cancelReconnect();
    _tearDownTransport();
    _setState(WsConnectionState::closed);
    m_listener = nullptr;
}

void TranslationWsClient::sendAsrTranslateConfig(const QString &sourceLanguage, const QString &targetLanguage)
{
    _send(u"REQ_ASR_TRANSLATE_CONFIG",
          OrderedJsonObject()
              .insert(u"sourceLanguage"_s, sourceLanguage)
              .insert(u"targetLanguage"_s, targetLanguage)
              .insert(u"conversationType"_s, u"FACE_TO_FACE"_s)
              .insert(u"extendAttr"_s, OrderedJsonObject().insert(u"requestTs"_s, Clock::current().nowMs())));
}

void TranslationWsClient::sendTranslateStop(const QString &chatId)
{
    _send(u"REQ_TRANSLATE_STOP", OrderedJsonObject().insert(u"chatId"_s, chatId));
}

void TranslationWsClient::_send(QStringView event, const OrderedJsonObject &data)
{
    // Nothing is queued: a configuration, stop or heartbeat sent outside the connected state is
    // silently lost.
    if (m_state != WsConnectionState::connected || !m_socket)
        return;
    const QString frame = encodeVoiceWsFrame(event, data);
    // The socket counts UTF-8 bytes, not QString characters: a frame of 10 ASCII and 2 Chinese
    // characters must report 16, not 12.
    if (m_socket->sendTextMessage(frame) != frame.toUtf8().size())
        _reportError(u"Send failed: "_s + m_socket->errorString());
}

void TranslationWsClient::_setState(WsConnectionState state)
{
    if (m_state == state)
        return;
    // Stored before the call, so a listener that asks state() gets the new value. Repeated states
    // are not announced.
    m_state = state;
    if (m_listener)
        m_listener->onConnectionStateChanged(state);
}

void TranslationWsClient::_startHeartbeat()
{
    m_heartbeatTimer.stop();
    m_heartbeatTimer.start(kHeartbeatInterval);
}

void TranslationWsClient::_scheduleReconnect()
{
    if (m_closedByOwner)
        return;
    _cancelReconnect();
    m_retryTimer.start(kRetryDelay);
}

void TranslationWsClient::_cancelReconnect()
{
    m_retryTimer.stop();
}

void TranslationWsClient::_tearDownTransport()
{
    m_heartbeatTimer.stop();
    releaseVoiceWebSocket(std::move(m_socket), this);
}

void TranslationWsClient::_handleDisconnect()
{
    // If a socket error and a disconnect both arrive, the second finds the state already at error:
    // the listener is not told again, and the retry delay just starts over.
    if (m_closedByOwner)
        return;
    _tearDownTransport();
    const QPointer<TranslationWsClient> self(this);
    _setState(WsConnectionState::error);
    if (self)
        _scheduleReconnect();
}

void TranslationWsClient::_onMessage(const QString &text)
{
    const Result<std::optional<TranslationWsMessage>, QString> decoded = decodeTranslationWsMessage(text);
    if (!decoded.isSuccess()) {
        _reportError(u"Parse error: "_s + decoded.error());
        return;
    }
    // A frame can decode successfully to no message; it is ignored without an error.
    if (!decoded.value() || !m_listener)
        return;
    TranslationWsListener *listener = m_listener;
    std::visit(
        [listener](const auto &message) {
            using Message = std::decay_t<decltype(message)>;
            // The last branch takes whatever type is left, so a new message type needs a branch of
            // its own above it.
            if constexpr (std::is_same_v<Message, ChatIdData>)
                listener->onChatId(message);
            else if constexpr (std::is_same_v<Message, AsrTextData>)
                listener->onAsrText(message);
            else if constexpr (std::is_same_v<Message, StopAckData>)
                listener->onTranslateStopAck();
            else
                listener->onBackError(message);
        },
        *decoded.value());
}

void TranslationWsClient::_onStreamError(QAbstractSocket::SocketError)
{
    // Copied now, because _handleDisconnect() gives the socket away and its error text with it.
    const QString reason = m_socket ? m_socket->errorString() : QString();
    const QPointer<TranslationWsClient> self(this);
    _reportError(u"WebSocket error: "_s + reason);
    if (self)
        _handleDisconnect();
}

void TranslationWsClient::_onDone()
{
    _handleDisconnect();
}

void TranslationWsClient::_reportError(const QString &error)
{
    if (m_listener)
        m_listener->onError(error);
}

} // namespace nolk
