/*
 * Runs one voice-recognition session over a web socket. connect() opens the socket, sends the
 * configuration and suspends until _onMessage() sees the acknowledgement; sendAudio() then streams
 * frames, and finishAndAwaitFinalText() sends the end mark and suspends until the last result. Two
 * one-shot waits carry those outcomes from the socket handlers to the suspended coroutines, and
 * socket errors, errors from the server and disconnect() settle the configuration wait too.
 * Listener calls may close or destroy the client, so code that continues after one checks a guard
 * or a QPointer before it touches members.
 */
#include "app/services/chat/asr_ws_client.h"

#include "app/common/environment/app_constant.h"
#include "app/common/text/ordered_json.h"
#include "app/network/streams/nolk_web_socket.h"
#include "app/services/audio/playback/voice_ws_frames.h"
#include "app/services/auth/auth_service.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWebSockets/QWebSocket>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {

// Client and coroutine hold this through a shared_ptr, so a suspended waiter can still read the
// value after the client has gone.
template<typename T>
class AsrWsWait final {
public:
    bool isDone() const { return m_latch.isFired(); }
    // The first end wins; later ones do nothing.
    void end(T value)
    {
        if (m_latch.isFired())
            return;
        // Stored before the latch fires, so that a waiter resumed by the signal finds the final
        // value and not the default one.
        m_value = std::move(value);
        m_latch.fire();
    }
    const T &value() const { return m_value; }
    SignalLatch &latch() { return m_latch; }

private:
    SignalLatch m_latch;
    T m_value {};
};

inline namespace asr_ws_client_internal {

constexpr auto kAsrTag = u"ASR";

// Takes the pointer by value: the coroutine frame then owns a share and keeps the latch alive
// while it is suspended.
template<typename T>
QCoro::Task<T> asrAwaitWait(std::shared_ptr<AsrWsWait<T>> wait)
{
    // A wait may end before anyone awaits it, for instance through an early acknowledgement;
    // waiting for a signal that has already been emitted would not resume.
    if (!wait->isDone())
        co_await qCoro(&wait->latch(), &SignalLatch::fired);
    co_return wait->value();
}

// An absent or null field reads as empty; another type than text is an error.
bool asrReadText(const QJsonObject &json, QLatin1StringView key, QString &out, QString &error)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        error = QString(key) + u" is not text"_s;
        return false;
    }
    out = value.toString();
    return true;
}

QString asrQuoted(const QString &text)
{
    return u'"' + text + u'"';
}

} // namespace asr_ws_client_internal

Result<AsrResultData, QString> AsrResultData::fromJson(const QJsonObject &json)
{
    AsrResultData data;
    QString error;
    QString custom;
    // The chain stops at the first field of the wrong type, and the error names it. "custom" has
    // its type checked but its value is not kept.
    if (!asrReadText(json, "fixedText"_L1, data.fixedText, error)
        || !asrReadText(json, "tmpText"_L1, data.tmpText, error) || !asrReadText(json, "text"_L1, data.text, error)
        || !asrReadText(json, "custom"_L1, custom, error))
        return error;
    // A string "true" or the number 2 reads as false, so such a result does not finish the
    // final-text wait.
    const QJsonValue isEnd = json.value("isEnd"_L1);
    data.isEnd = (isEnd.isBool() && isEnd.toBool()) || (isEnd.isDouble() && isEnd.toDouble() == 1);
    return data;
}

// Missing or non-text fields read as empty, and an empty status is not "success", so an incomplete
// acknowledgement counts as a refusal.
AsrConfigAckData AsrConfigAckData::fromJson(const QJsonObject &json)
{
    return {json.value("status"_L1).toString(), json.value("message"_L1).toString()};
}

AsrWsClient::AsrWsClient(std::shared_ptr<AuthService> authService, AsrWsListener *listener, QObject *parent)
    : QObject(parent)
    , m_authService(std::move(authService))
    , m_listener(listener)
{
    m_heartbeatTimer.setSingleShot(false);
    QObject::connect(&m_heartbeatTimer, &Timer::timeout, this, [this] {
        // The timer is started in connect() and stopped only in disconnect(), so ticks can still
        // come after an error or a remote close; this check keeps them from sending.
        if (m_state == AsrWsState::connected || m_state == AsrWsState::configured)
            _send(u"REQ_HEARTBEAT", OrderedJsonObject().insert(u"timestamp"_s, Clock::current().nowMs()));
    });
}

AsrWsClient::~AsrWsClient()
{
    // Cleared first, so that nothing in the teardown below can call back into the listener. Ending
    // both waits then releases suspended callers at once instead of leaving them to their
    // timeouts.
    m_listener = nullptr;
    m_generation.bump();
    _endFinalWait(m_lastText);
    _endConfigWait(false);
    _tearDownSocket();
}

QUrl AsrWsClient::buildUrl(const QString &baseUrl)
{
    return voiceWsAddress(baseUrl, kPath);
}

std::optional<QString> AsrWsClient::_userId() const
{
    if (!m_authService || !m_authService->session())
        return std::nullopt;
    return m_authService->session()->userId;
}

QCoro::Task<bool> AsrWsClient::connect()
{
    if (m_state == AsrWsState::configured)
        co_return true;
    // A second call during an opening, or before the acknowledgement, returns false rather than
    // opening another socket.
    if (m_state == AsrWsState::connected || m_state == AsrWsState::connecting)
        co_return false;

    // Remembers the current generation; disconnect() and the destructor move it on, which makes
    // the guard false after the next suspension.
    const Guard guard(this, m_generation);
    _setState(AsrWsState::connecting);
    m_configAccepted = false;
    m_lastText.clear();
    // Releases callers left over from an earlier session. The last text was just cleared, so they
    // get an empty one.
    _endFinalWait(m_lastText);
    _endConfigWait(false);

    ApiHttpHeaders headers {{u"X-Device-Id"_s, nolkWebSocketDeviceId(_userId())}};
    QCoro::Task<WebSocketConnectResult> opening
        = connectNolkWebSocket(buildUrl(AppConstant::getBaseUrl()), std::move(headers), u"WS_ASR"_s);
    WebSocketConnectResult result = co_await std::move(opening);
    if (!guard)
        co_return false; // disconnected meanwhile: the late socket closes with the result
    if (!result.isSuccess()) {
        _endConfigWait(false);
        _setState(AsrWsState::error);
        if (m_listener)
            m_listener->onError(u"Connect failed: "_s + result.error().message);
        co_return false;
    }

    auto configWait = std::make_shared<AsrWsWait<bool>>();
    // Installed before the configuration is sent, so that a quick answer or an error finds a wait
    // to settle.
    m_configWait = configWait;
    m_socket = std::move(result.value());
    QWebSocket *socket = m_socket.get();
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &AsrWsClient::_onMessage);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &AsrWsClient::_onSocketError);
    QObject::connect(socket, &QWebSocket::disconnected, this, &AsrWsClient::_onDone);
    // Texts that arrived before the handlers were connected; they are replayed below, once the
    // state is connected and the configuration is sent.
    const QStringList early = takeNolkWebSocketEarlyTextMessages(*socket);
    _setState(AsrWsState::connected);
    m_heartbeatTimer.start(kHeartbeatInterval);
    _send(u"REQ_ASR_CONFIG",
          OrderedJsonObject()
              .insert(u"platform"_s, 0)
              .insert(u"language"_s, u"chinese"_s)
              .insert(u"type"_s, u"pcm"_s)
              .insert(u"vadTimeoutEnabled"_s, true));
    Log::info(kAsrTag, u"config sent, language=chinese"_s);
    for (const QString &text : early) {
        // Handling a text can call the listener, which may disconnect, so each further text is
        // delivered only while this attempt still owns the socket.
        if (!guard || m_socket.get() != socket)
            break;
        _onMessage(text);
    }

    QCoro::Task<std::optional<bool>> waiting = withTimeout(asrAwaitWait(configWait), kConfigAckTimeout);
    const std::optional<bool> acknowledged = co_await std::move(waiting);
    if (!acknowledged) {
        Log::info(kAsrTag, u"config ack timeout"_s);
        // Settles the abandoned wait. As the first end wins, a late acknowledgement can no longer
        // change its value.
        configWait->end(false);
    }
    // disconnect() ends the wait with false as well; this return keeps a deliberate close from
    // being reported as a failed acknowledgement.
    if (!guard)
        co_return false;
    if (acknowledged.value_or(false))
        co_return true;
    if (m_listener)
        m_listener->onError(u"ASR config ack failed or timed out"_s);
    // The listener may have disconnected or destroyed the client inside onError, so the guard is
    // asked again.
    if (guard)
        disconnect();
    co_return false;
}

void AsrWsClient::sendAudio(const QString &audioData, bool isEnd)
{
    if ((m_state != AsrWsState::connected && m_state != AsrWsState::configured) || !m_configAccepted)
        return;
    _send(u"REQ_ASR_AUDIO_DATA", OrderedJsonObject().insert(u"audioData"_s, audioData).insert(u"isEnd"_s, isEnd));
}

QCoro::Task<AsrFinalTextResult> AsrWsClient::finishAndAwaitFinalText()
{
    // Without an accepted session no final result can be expected, so the text so far is returned
    // at once and is not marked as timed out.
    if ((m_state != AsrWsState::connected && m_state != AsrWsState::configured) || !m_configAccepted)
        co_return AsrFinalTextResult {m_lastText, false};
    const QPointer<AsrWsClient> self(this);
    std::shared_ptr<AsrWsWait<QString>> wait = m_finalWait;
    // Callers that overlap share one pending wait, and only the first sends the empty end frame:
    // two calls in a row put one end mark on the wire.
    if (!wait || wait->isDone()) {
        wait = std::make_shared<AsrWsWait<QString>>();
        m_finalWait = wait;
        _send(u"REQ_ASR_AUDIO_DATA", OrderedJsonObject().insert(u"audioData"_s, QString()).insert(u"isEnd"_s, true));
    }
    QCoro::Task<std::optional<QString>> waiting = withTimeout(asrAwaitWait(wait), kFinalTextTimeout);
    const std::optional<QString> text = co_await std::move(waiting);
    // The client is gone, so only locals may be used; its destructor ended the wait with the last
    // text.
    if (!self) {
        co_return AsrFinalTextResult {text.value_or(wait->value()), !text};
    }
    // Another call may have installed a newer wait meanwhile; that one must stay.
    if (m_finalWait == wait)
        m_finalWait.reset();
    if (text)
        co_return AsrFinalTextResult {*text, false};
    // Gives others sharing this wait the same fallback. If the last partial text was "ni hao",
    // this caller gets "ni hao" with timedOut set.
    wait->end(m_lastText);
    co_return AsrFinalTextResult {m_lastText, true};
}

// The waiting caller gets its result with timedOut false, and the socket stays open.
void AsrWsClient::cancelFinalWait()
{
    _endFinalWait(m_lastText);
}

void AsrWsClient::disconnect()
{
    // Moved on before the waits end, so that a connect() they release sees a false guard and
    // leaves the state alone.
    m_generation.bump();
    _endFinalWait(m_lastText);
    _endConfigWait(false);
    m_heartbeatTimer.stop();
    _tearDownSocket();
    m_configAccepted = false;
    _setState(AsrWsState::closed);
}

void AsrWsClient::_setState(AsrWsState state)
{
    m_state = state;
}

void AsrWsClient::_send(QStringView event, const OrderedJsonObject &pdata)
{
    if (!m_socket)
        return;
    const QString frame = encodeVoiceWsFrame(event, pdata);
    // sendTextMessage() reports UTF-8 bytes, not QString units: a Chinese character can be one
    // unit but three bytes, so comparing with frame.size() would report false failures.
    const qint64 expected = frame.toUtf8().size();
    if (m_socket->sendTextMessage(frame) != expected && m_listener)
        m_listener->onError(u"Send failed: "_s + m_socket->errorString());
}

void AsrWsClient::_onMessage(const QString &text)
{
    const Result<std::optional<VoiceWsFrame>, QString> decoded = decodeVoiceWsFrame(text);
    if (!decoded.isSuccess()) {
        if (m_listener)
            m_listener->onError(u"Parse error: "_s + decoded.error());
        return;
    }
    if (!decoded.value())
        return; // JSON null
    const VoiceWsFrame &frame = *decoded.value();
    const QString &event = frame.event;
    if (event == u"BACK_ASR_CONFIG_ACK") {
        if (!frame.pdata) {
            _endConfigWait(false);
            return;
        }
        const AsrConfigAckData ack = AsrConfigAckData::fromJson(*frame.pdata);
        // Flag and state are set before the wait ends, so that the caller connect() returns to can
        // send audio at once.
        m_configAccepted = ack.isSuccess();
        if (ack.isSuccess())
            _setState(AsrWsState::configured);
        Log::info(kAsrTag, u"config ack: "_s + ack.status + u' ' + ack.message);
        _endConfigWait(ack.isSuccess());
    } else if (event == u"RESP_ASR_RESULT") {
        if (!frame.pdata)
            return;
        const Result<AsrResultData, QString> result = AsrResultData::fromJson(*frame.pdata);
        if (!result.isSuccess()) {
            if (m_listener)
                m_listener->onError(u"Parse error: "_s + result.error());
            return;
        }
        const AsrResultData &data = result.value();
        // An empty text keeps the previous one: after "ni hao", an end result without text still
        // finishes with "ni hao".
        if (!data.text.isEmpty())
            m_lastText = data.text;
        Log::info(kAsrTag,
                  u"result isEnd="_s + (data.isEnd ? u"true"_s : u"false"_s) + u" fixed="_s + asrQuoted(data.fixedText)
                      + u" tmp="_s + asrQuoted(data.tmpText));
        // The listener may delete the client in onAsrResult; the result itself is a local and
        // stays valid.
        const QPointer<AsrWsClient> self(this);
        if (m_listener)
            m_listener->onAsrResult(data);
        if (self && data.isEnd)
            _endFinalWait(data.text.isEmpty() ? m_lastText : data.text);
    } else if (event == u"RESP_VAD_TIMEOUT") {
        Log::info(kAsrTag, u"VAD timeout"_s);
        if (m_listener)
            m_listener->onVadTimeout();
    } else if (event == u"BACK_HEARTBEAT") {
        // nothing to do
    } else if (event == u"BACK_ERROR") {
        QString message = u"Unknown error"_s;
        if (frame.pdata) {
            // "errorMessage" is preferred, then "message"; a value that is not text is passed
            // over.
            if (const QJsonValue value = frame.pdata->value("errorMessage"_L1); value.isString())
                message = value.toString();
            else if (const QJsonValue other = frame.pdata->value("message"_L1); other.isString())
                message = other.toString();
        }
        Log::info(kAsrTag, u"error: "_s + message);
        // Makes a pending connect() fail; after an acknowledgement this changes nothing, since the
        // wait has already ended.
        _endConfigWait(false);
        if (m_listener)
            m_listener->onError(message);
    } else {
        Log::info(kAsrTag, u"unknown event: "_s + event);
    }
}

// A pending final-text wait is not ended here; unless something else ends it, it runs to its limit
// and falls back to the last text.
void AsrWsClient::_onSocketError(QAbstractSocket::SocketError)
{
    const QString reason = m_socket ? m_socket->errorString() : QString();
    _setState(AsrWsState::error);
    _endConfigWait(false);
    if (m_listener)
        m_listener->onError(u"WS error: "_s + reason);
}

void AsrWsClient::_onDone()
{
    _endConfigWait(false);
    // A deliberate close stays closed, while other states, error included, become disconnected,
    // from which connect() may start again.
    if (m_state != AsrWsState::closed)
        _setState(AsrWsState::disconnected);
}

void AsrWsClient::_endConfigWait(bool accepted)
{
    if (m_configWait)
        m_configWait->end(accepted);
}

void AsrWsClient::_endFinalWait(const QString &text)
{
    if (m_finalWait)
        m_finalWait->end(text);
}

void AsrWsClient::_tearDownSocket()
{
    // Also reached with no socket held, for example when disconnect() is called before any
    // connect().
    releaseVoiceWebSocket(std::move(m_socket), this);
}

} // namespace nolk
