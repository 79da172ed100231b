/*
 * Runs a speech WebSocket whose owner connects, sends a text and gets PCM and flags back through
 * the listener. connect() opens the socket, wires its signals to the private handlers and starts
 * the heartbeat; sendTtsText() needs the connected state. Binary messages gather in
 * m_coalesceBuffer until _flush() hands them over, and flags, errors and closing flush first so
 * that audio keeps its place ahead of them. m_connectionGeneration tells a suspended connect()
 * that a later connect or disconnect has overtaken it. A listener callback may delete this client
 * or end the connection, so code that goes on afterwards checks a QPointer or the guard first.
 */
#include "app/services/audio/playback/common_tts_ws_client.h"

#include "app/common/environment/app_constant.h"
#include "app/common/text/ordered_json.h"
#include "app/network/streams/nolk_web_socket.h"
#include "app/services/audio/playback/voice_ws_frames.h"
#include "app/services/auth/auth_service.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUrlQuery>
#include <QtWebSockets/QWebSocket>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace common_tts_ws_client_internal {

constexpr auto kTtsTag = u"TTS";

} // namespace common_tts_ws_client_internal

bool CommonTtsFlagData::is(QStringView flag) const
{
    // Only the stored value is normalised, so `flag` must be passed in upper case: " finish "
    // matches u"FINISH", and an absent flag matches nothing.
    return finishFlag && finishFlag->trimmed().toUpper() == flag;
}

CommonTtsFlagData CommonTtsFlagData::fromJson(const QJsonObject &json)
{
    CommonTtsFlagData data;
    // A missing or non-text value leaves finishFlag unset, so is() is false for it.
    if (const QJsonValue flag = json.value("finishFlag"_L1); flag.isString())
        data.finishFlag = flag.toString();
    return data;
}

CommonTtsWsClient::CommonTtsWsClient(std::shared_ptr<AuthService> authService, QObject *parent)
    : QObject(parent)
    , m_authService(std::move(authService))
{
    m_heartbeatTimer.setSingleShot(false);
    // One shot per piece: _onBinary() starts it again with the first message of the next piece.
    m_coalesceTimer.setSingleShot(true);
    QObject::connect(&m_heartbeatTimer, &Timer::timeout, this, [this] {
        _send(u"REQ_HEARTBEAT", OrderedJsonObject().insert(u"clientTime"_s, Clock::current().nowMs()));
    });
    QObject::connect(&m_coalesceTimer, &Timer::timeout, this, &CommonTtsWsClient::_flush);
}

CommonTtsWsClient::~CommonTtsWsClient()
{
    // With the listener cleared first, nothing that closing the socket triggers can reach an owner
    // that may itself be going away.
    m_listener = nullptr;
    m_connectionGeneration.bump();
    _tearDownSocket();
}

QUrl CommonTtsWsClient::buildUrl(const QString &baseUrl, const std::optional<QString> &userId)
{
    QUrl url = voiceWsAddress(baseUrl, kPath);
    // An empty id is treated like none: the address then carries deviceId alone.
    const bool hasUser = userId && !userId->isEmpty();
    QUrlQuery query;
    query.addQueryItem(u"deviceId"_s, nolkWebSocketDeviceId(userId));
    if (hasUser)
        query.addQueryItem(u"userId"_s, *userId);
    url.setQuery(query);
    return url;
}

std::optional<QString> CommonTtsWsClient::_userId() const
{
    if (!m_authService || !m_authService->session())
        return std::nullopt;
    return m_authService->session()->userId;
}

QCoro::Task<bool> CommonTtsWsClient::connect()
{
    if (m_state == CommonTtsWsState::connected && m_socket)
        co_return true;
    // Bumping before the guard is made ends an earlier connect() that is still waiting: its guard
    // fails and it returns false, leaving the state to this call.
    m_connectionGeneration.bump();
    const Guard guard(this, m_connectionGeneration);
    // PCM left from an earlier connection is dropped here, not delivered, so it cannot run into
    // the new utterance.
    m_coalesceTimer.stop();
    m_coalesceBuffer.clear();
    _zeroStatistics();
    _setState(CommonTtsWsState::connecting);
    // The listener has just heard of the new state and may have disconnected in its callback.
    if (!guard)
        co_return false;

    const std::optional<QString> userId = _userId();
    QUrl url = buildUrl(AppConstant::getBaseUrl(), userId);
    Log::info(kTtsTag, u"connect → "_s + url.toString());
    ApiHttpHeaders headers {{u"X-Device-Id"_s, nolkWebSocketDeviceId(userId)}};
    QCoro::Task<WebSocketConnectResult> opening = connectNolkWebSocket(std::move(url), std::move(headers), u"WS_TTS"_s);
    WebSocketConnectResult result = co_await std::move(opening);
    if (!guard)
        co_return false; // an overtaken socket closes with the result
    if (!result.isSuccess()) {
        _setState(CommonTtsWsState::error);
        if (guard && m_listener)
            m_listener->onError(u"Connect failed: "_s + result.error().message);
        co_return false;
    }

    m_socket = std::move(result.value());
    QWebSocket *socket = m_socket.get();
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &CommonTtsWsClient::_onMessage);
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, &CommonTtsWsClient::_onBinary);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &CommonTtsWsClient::_onSocketError);
    QObject::connect(socket, &QWebSocket::disconnected, this, &CommonTtsWsClient::_onDone);
    // Taken before the listener hears of the connection, since its callback may drop the socket
    // and leave this pointer dangling.
    const QStringList early = takeNolkWebSocketEarlyTextMessages(*socket);
    _setState(CommonTtsWsState::connected);
    if (!guard)
        co_return false;
    m_heartbeatTimer.start(kHeartbeatInterval);
    // These messages are replayed only after the connected state was announced, and the loop stops
    // once a callback ends or replaces this connection.
    for (const QString &text : early) {
        if (!guard || m_socket.get() != socket)
            break;
        _onMessage(text);
    }
    // A replayed message may have led to a disconnect, so the state is read again, and only if the
    // client still exists.
    co_return guard.isAlive() && m_state == CommonTtsWsState::connected;
}

void CommonTtsWsClient::sendTtsText(int platform, const QString &text, const std::optional<QString> &voiceId)
{
    if (m_state != CommonTtsWsState::connected || !m_socket) {
        Log::info(kTtsTag, u"sendTtsText skipped: not connected"_s);
        return;
    }
    OrderedJsonObject pdata;
    // isEnd is 1 straight away because the whole text goes out in this one frame.
    pdata.insert(u"text"_s, text).insert(u"isEnd"_s, 1);
    if (voiceId && !voiceId->isEmpty())
        pdata.insert(u"voiceId"_s, *voiceId);
    pdata.insert(u"platform"_s, platform);
    _send(u"REQ_TTS_TEXT", pdata);
}

void CommonTtsWsClient::disconnect()
{
    // The order matters: the bump cancels a waiting connect(), the flush delivers the last audio,
    // and only then is the socket released and the closed state announced.
    m_connectionGeneration.bump();
    m_heartbeatTimer.stop();
    const QPointer<CommonTtsWsClient> self(this);
    _flush();
    if (!self)
        return;
    _tearDownSocket();
    _setState(CommonTtsWsState::closed);
}

void CommonTtsWsClient::_setState(CommonTtsWsState state)
{
    if (m_state == state)
        return;
    // Stored before the callback, so a listener that asks state() sees the new value.
    m_state = state;
    if (m_listener)
        m_listener->onTtsConnectionState(state);
}

void CommonTtsWsClient::_send(QStringView event, const OrderedJsonObject &pdata)
{
    if (!m_socket)
        return;
    const QString frame = encodeVoiceWsFrame(event, pdata);
    Log::info(kTtsTag, u"↑ input "_s + frame);
    // sendTextMessage() reports bytes, not characters, so the frame is measured in UTF-8, where
    // "é" counts as 2.
    const qint64 expected = frame.toUtf8().size();
    if (m_socket->sendTextMessage(frame) != expected && m_listener)
        m_listener->onError(u"Send failed: "_s + m_socket->errorString());
}

void CommonTtsWsClient::_onMessage(const QString &text)
{
    Log::info(kTtsTag, u"↓ output "_s + text);
    const Result<std::optional<VoiceWsFrame>, QString> decoded = decodeVoiceWsFrame(text);
    if (!decoded.isSuccess() || !decoded.value()) {
        if (m_listener)
            m_listener->onError(u"Parse failed: "_s + (decoded.isSuccess() ? u"null frame"_s : decoded.error()));
        return;
    }
    const VoiceWsFrame &frame = *decoded.value();
    const QPointer<CommonTtsWsClient> self(this);
    if (frame.event == u"BACK_COMMON_TTS_FLAG") {
        // All PCM of an utterance reaches the listener before its flag.
        _flush();
        if (!self || !frame.pdata)
            return;
        const CommonTtsFlagData flag = CommonTtsFlagData::fromJson(*frame.pdata);
        if (flag.is(u"FINISH")) {
            Log::info(kTtsTag,
                      u"PCM session summary frames="_s + QString::number(m_framesReceived) + u" bytes="_s
                          + QString::number(m_bytesReceived) + u" flushes="_s + QString::number(m_flushesDelivered));
            // Zeroed before the listener hears the flag, so whatever it starts from the callback
            // counts from 0.
            _zeroStatistics();
        }
        if (m_listener)
            m_listener->onTtsFlag(flag);
    } else if (frame.event == u"BACK_ERROR") {
        _flush();
        if (!self)
            return;
        QString message = u"TTS error"_s;
        if (frame.pdata) {
            const QJsonValue error = frame.pdata->value("errorMessage"_L1);
            // A missing or null errorMessage keeps the default text; a number or an object is
            // reported as a parse failure instead.
            if (!error.isUndefined() && !error.isNull() && !error.isString()) {
                if (m_listener)
                    m_listener->onError(u"Parse failed: errorMessage is not text"_s);
                return;
            }
            if (error.isString())
                message = error.toString();
        }
        if (m_listener)
            m_listener->onError(message);
    }
    // BACK_HEARTBEAT and any other event: nothing.
}

void CommonTtsWsClient::_onBinary(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    ++m_framesReceived;
    m_bytesReceived += data.size();
    m_coalesceBuffer.append(data);
    // Three quick messages of 3000 bytes make 9000 and go out with the third; a lone one waits for
    // the timer. A running timer is not restarted, so a steady trickle cannot keep holding audio
    // back.
    if (m_coalesceBuffer.size() >= kCoalesceBytes)
        _flush();
    else if (!m_coalesceTimer.isActive())
        m_coalesceTimer.start(kCoalesceWindow);
}

void CommonTtsWsClient::_flush()
{
    m_coalesceTimer.stop();
    if (m_coalesceBuffer.isEmpty())
        return;
    // The buffer is emptied before the callback, so a nested flush cannot deliver the same bytes
    // twice. No member is used after the callback, because the listener may delete the client.
    const QByteArray piece = std::exchange(m_coalesceBuffer, QByteArray());
    ++m_flushesDelivered;
    if (m_listener)
        m_listener->onBinaryPcm(piece);
}

void CommonTtsWsClient::_onSocketError(QAbstractSocket::SocketError)
{
    // Read first, because a listener called by the flush may drop the socket and its error text
    // with it.
    const QString reason = m_socket ? m_socket->errorString() : QString();
    const QPointer<CommonTtsWsClient> self(this);
    _flush();
    if (!self)
        return;
    _setState(CommonTtsWsState::error);
    if (self && m_listener)
        m_listener->onError(u"WS error: "_s + reason);
}

void CommonTtsWsClient::_onDone()
{
    const QPointer<CommonTtsWsClient> self(this);
    _flush();
    // A deliberate disconnect keeps its closed state, while an error state moves on to
    // disconnected.
    if (self && m_state != CommonTtsWsState::closed)
        _setState(CommonTtsWsState::disconnected);
}

void CommonTtsWsClient::_zeroStatistics()
{
    m_framesReceived = 0;
    m_bytesReceived = 0;
    m_flushesDelivered = 0;
}

void CommonTtsWsClient::_tearDownSocket()
{
    releaseVoiceWebSocket(std::move(m_socket), this);
}

} // namespace nolk
