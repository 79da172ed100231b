/*
 * Runs one live session as a small state machine: connect() opens the socket, the socket's signals
 * and three timers drive it, and a lost connection ends in _handleDisconnect(), which tears down,
 * announces the error state and plans another try. Requests leave through _send(); inbound text
 * passes _onMessage() and _dispatch() and comes out as at most one typed signal. A listener may
 * close or delete the client inside a signal, so code that continues after one checks a Guard or
 * QPointer first. m_userInitiatedClose and m_closeGeneration let a deliberate close call off
 * timers, late socket events and a waiting connect().
 */
#include "app/services/meeting/meeting_ws_client.h"

#include "app/common/environment/app_constant.h"
#include "app/common/text/text_values.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWebSockets/QWebSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace meeting_ws_client_internal {

constexpr auto kMeetingWsTag = u"WS_MEETING";

void appendQueryItem(QStringList &items, QStringView key, const QString &value)
{
    // Percent-encoding escapes the separators too, so a title "a&b" becomes "a%26b" and cannot
    // split the query. The encoded bytes are plain ASCII, which makes fromLatin1 lossless.
    items.append(QString::fromLatin1(QUrl::toPercentEncoding(key.toString())) + u'='
                 + QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    // Blanks are not trimmed here: " " counts as text. Callers that want it to count as none trim
    // first.
    return text && !text->isEmpty() ? text : std::nullopt;
}

WebSocketConnectError meetingWsTransportError(QAbstractSocket::SocketError code)
{
    WebSocketConnectError error;
    error.reason = WebSocketConnectError::Reason::socketError;
    error.socketError = code;
    return error;
}

} // namespace meeting_ws_client_internal

bool meetingWsInboundWatchdogTriggered(std::chrono::milliseconds lastInboundAt, std::chrono::milliseconds now)
{
    // The bound is inclusive: a message at 10000 ms trips at 25000 ms, not at 24999 ms. As the
    // watchdog looks only every 5 s, a silence is noticed somewhere between 15 s and about 20 s.
    return now - lastInboundAt >= MeetingWsClient::kInboundSilenceLimit;
}

MeetingWsClient::MeetingWsClient(MeetingWsUserIdSource userId, std::optional<QString> scheduleId,
                                 std::optional<QString> scheduleTitle, QObject *parent)
    : QObject(parent)
    , m_userIdSource(std::move(userId))
    , m_scheduleId(std::move(scheduleId))
    , m_scheduleTitle(std::move(scheduleTitle))
{
    m_heartbeatTimer.setSingleShot(false);
    m_watchdogTimer.setSingleShot(false);
    m_reconnectTimer.setSingleShot(true);
    QObject::connect(&m_heartbeatTimer, &Timer::timeout, this, &MeetingWsClient::_onHeartbeatTick);
    QObject::connect(&m_watchdogTimer, &Timer::timeout, this, &MeetingWsClient::_onWatchdogTick);
    // Both flags are tested again when the timer fires. The connect() below is the member
    // coroutine, called with default options, so a failed retry may plan the next one.
    QObject::connect(&m_reconnectTimer, &Timer::timeout, this, [this] {
        if (m_userInitiatedClose || !m_autoReconnectEnabled)
            return;
        spawn(kMeetingWsTag, u"reconnect"_s, connect());
    });
}

MeetingWsClient::~MeetingWsClient()
{
    // Quietly: nobody is told of a state change while the client goes.
    m_userInitiatedClose = true;
    // Makes the guard of a connect() that is still waiting turn false, so that it returns without
    // touching the client.
    m_closeGeneration.bump();
    m_reconnectTimer.stop();
    _stopHeartbeat();
    // Hands a live socket to this object as a child, so the QObject base destructor deletes it if
    // its close has not finished by then.
    _tearDownTransport();
}

// Opens the session and wires the socket to the slots. Signals are emitted at several points, and
// after each the guard tells whether the client was closed or destroyed by a listener; members may
// be read only once it has passed.
QCoro::Task<bool> MeetingWsClient::connect(ConnectOptions options)
{
    // A new connect lifts an earlier deliberate close; otherwise _handleDisconnect() and
    // _scheduleReconnect() would go on ignoring losses.
    m_userInitiatedClose = false;
    m_reconnectTimer.stop();
    m_reconnectAttempt = 0;
    // True switches automatic reconnection back on even after cancelAutoReconnect(); false leaves
    // the setting as it is and does not switch it off.
    if (options.scheduleReconnectOnFailure)
        m_autoReconnectEnabled = true;
    if (m_state == MeetingWsConnectionState::connected)
        co_return true;
    // Another call is already opening the socket. False here means only that this call did not
    // open it; the outcome arrives through connectionStateChanged.
    if (m_state == MeetingWsConnectionState::connecting)
        co_return false;

    m_sessionReady = false;
    // Taken before the first signal, so that a disconnect() made by a listener hearing of
    // "connecting" is already noticed.
    const Guard guard(this, m_closeGeneration);
    _setState(MeetingWsConnectionState::connecting);
    if (!guard)
        co_return false;

    // Built afresh for each connect, so a reconnect carries the latest resume context, device name
    // and user id.
    QUrl url = _getWsUrl();
    ApiHttpHeaders headers {{u"X-Device-Id"_s, nolkWebSocketDeviceId(_userId())}};
    QCoro::Task<WebSocketConnectResult> opening
        = connectNolkWebSocket(std::move(url), std::move(headers), u"WS_MEETING"_s, kMaxIncomingMessageBytes);
    // The client may be closed or destroyed during this wait, hence the guard check before any
    // member is used.
    WebSocketConnectResult result = co_await std::move(opening);
    if (!guard) {
        // Disconnected (or gone) meanwhile: a socket that opened late is closed with the result.
        co_return false;
    }

    if (!result.isSuccess()) {
        MeetingWsError error;
        error.kind = MeetingWsError::Kind::connectFailed;
        error.message = result.error().message;
        error.transport = result.error();
        // The error goes out before the state change, so a listener that reacts to the error state
        // already knows the cause.
        _reportError(std::move(error));
        if (!guard)
            co_return false;
        _setState(MeetingWsConnectionState::error);
        if (!guard)
            co_return false;
        _tearDownTransport();
        // A listener that called cancelAutoReconnect() during the two signals still wins, because
        // _scheduleReconnect() tests the flag itself.
        if (options.scheduleReconnectOnFailure)
            _scheduleReconnect();
        co_return false;
    }

    m_socket = std::move(result.value());
    // Kept to recognise the socket later: when m_socket no longer holds this pointer, a slot has
    // torn the connection down or replaced it.
    QWebSocket *socket = m_socket.get();
    // Each of these connections, the lambdas included, has this client as its receiver. That lets
    // _tearDownTransport() cut them all with a single disconnect call.
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &MeetingWsClient::_onMessage);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &MeetingWsClient::_onStreamError);
    QObject::connect(socket, &QWebSocket::disconnected, this, &MeetingWsClient::_onDone);
    QObject::connect(socket, &QWebSocket::aboutToClose, this, [this, socket] { _onClosing(socket); });
    // The session speaks text only: a binary message is let go as it ends.
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [](const QByteArray &data) {
        Log::warning(kMeetingWsTag, u"binary message dropped bytes="_s + QString::number(data.size()));
    });
    // The server speaks first (the meeting id): what came with the handshake's answer.
    const QStringList early = takeNolkWebSocketEarlyTextMessages(*socket);
    m_reconnectAttempt = 0;
    // Opening counts as hearing from the server. Without a start value the watchdog returns early,
    // and a server that never sends anything would go unnoticed.
    m_lastInboundAt = Clock::current().monotonic();
    // Must precede the signal below: a listener that disposes the client there stops the timers,
    // and starting them afterwards would leave them running on a closed session.
    _startHeartbeat();
    _setState(MeetingWsConnectionState::connected);
    // Delivered after the connected state, so listeners learn of the connection before the meeting
    // id. The check runs before each message because handling the previous one may have ended the
    // session.
    for (const QString &text : early) {
        if (!guard || m_socket.get() != socket)
            break;
        _onMessage(text);
    }
    // Closed while it opened (a message over the bound came with the answer,
    // or the peer went): lost as any connection is.
    if (guard && m_socket.get() == socket && socket->state() != QAbstractSocket::ConnectedState) {
        // Handles the 1009 case and releases m_socket, so the check below then skips _onDone() and
        // the loss is handled once. For other causes it does nothing and _onDone() takes over. The
        // socket's own disconnected signal may have fired before the slots were attached.
        _onClosing(socket);
        if (guard && m_socket.get() == socket)
            _onDone();
    }
    // isAlive() has to come first, as m_state must not be read once the client is gone. A session
    // lost or closed during the early messages gives false.
    co_return guard.isAlive() && m_state == MeetingWsConnectionState::connected;
}

QCoro::Task<> MeetingWsClient::disconnect()
{
    // All the work is done here, synchronously; the coroutine never suspends.
    dispose();
    co_return;
}

// Can be called repeatedly. A client that is already closed, with no socket and no heartbeat,
// emits nothing, while one that never connected still moves from disconnected to closed.
void MeetingWsClient::dispose()
{
    // The close handshake finishes on its own; nothing here waits for it.
    const bool active = m_state != MeetingWsConnectionState::closed || m_socket || m_heartbeatTimer.isActive();
    m_userInitiatedClose = true;
    // Done even when nothing is active, so that a pending connect() is called off in every case.
    m_closeGeneration.bump();
    m_reconnectTimer.stop();
    _stopHeartbeat();
    if (!active)
        return;
    _tearDownTransport();
    // Comes last because the listener may delete the client in this signal; by then the socket and
    // timers are already dealt with.
    _setState(MeetingWsConnectionState::closed);
}

// The wildcard also removes connections to destroyed(), so a receiver that relies on that signal
// loses it too.
void MeetingWsClient::clearListener()
{
    // Every receiver of this client's signals; the client's own connections
    // run from its timers and socket, not from it.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
}

// Takes effect with the next connect and stays until it is set again; an open session is not
// touched. The client does not fill it in from an inbound meeting id, so the owner has to pass
// that id back.
void MeetingWsClient::setResumeContext(std::optional<QString> meetingId, std::optional<qint64> clientRecordElapsedMs)
{
    m_resumeMeetingId = nonEmpty(meetingId);
    m_resumeClientRecordElapsedMs = clientRecordElapsedMs;
}

void MeetingWsClient::enableAutoReconnect()
{
    // Only sets the flag. A connection lost while it was off is not retried until connect() is
    // called.
    m_autoReconnectEnabled = true;
}

void MeetingWsClient::cancelAutoReconnect()
{
    // Stops a planned retry but not a connect() already under way; if that one fails, the cleared
    // flag keeps it from planning another.
    m_reconnectTimer.stop();
    m_autoReconnectEnabled = false;
}

void MeetingWsClient::setRecordingDeviceName(const QString &name)
{
    // A blank name clears the stored one. The next session URL picks the change up.
    m_recordingDeviceName = nonEmpty(name.trimmed());
}

bool MeetingWsClient::canSendAudio() const
{
    // Connected alone is not enough: m_sessionReady turns true only when a valid meeting id
    // arrives, and each teardown clears it.
    return m_state == MeetingWsConnectionState::connected && m_sessionReady;
}

void MeetingWsClient::sendAudioBase64(const QString &audioData)
{
    // Here only the connected check in _send() applies, so a caller that must wait for the meeting
    // id asks canSendAudio() first.
    _send(meeting_ws_event::kReqMeetingAudioData, {{u"audioData"_s, audioData}});
}

void MeetingWsClient::sendPause()
{
    _send(meeting_ws_event::kReqMeetingPause, {});
}

void MeetingWsClient::sendResume()
{
    _send(meeting_ws_event::kReqMeetingResume, {});
}

void MeetingWsClient::sendStop(bool needSave)
{
    // The choice travels as the integer 1 or 0, not as a JSON boolean. The socket stays open, and
    // the answer arrives as stopAckReceived.
    _send(meeting_ws_event::kReqMeetingStop, {{u"needSave"_s, needSave ? 1 : 0}});
}

void MeetingWsClient::sendMark(qint64 offsetMs)
{
    _send(meeting_ws_event::kReqMeetingMark, {{u"offsetMs"_s, offsetMs}});
}

void MeetingWsClient::sendSpeakerRename(const QString &segmentId, const QString &speakerId, const QString &speakerName)
{
    if (m_state != MeetingWsConnectionState::connected)
        return;
    QJsonObject pdata {{u"segmentId"_s, segmentId}, {u"speakerName"_s, speakerName}};
    // A blank speaker id is left out rather than sent as empty text; the name goes as given.
    if (const QString id = speakerId.trimmed(); !id.isEmpty())
        pdata.insert(u"speakerId"_s, id);
    _send(meeting_ws_event::kReqMeetingSpeakerRename, pdata);
}

void MeetingWsClient::sendMeetingTranslate(bool enabled, const QString &targetLanguage)
{
    // Stricter than _send(): the request is dropped silently until the meeting id has arrived.
    if (!canSendAudio())
        return;
    QJsonObject pdata {{u"enabled"_s, enabled}};
    // The language matters only when switching on: (false, "en") sends just enabled = false.
    if (const QString language = targetLanguage.trimmed(); enabled && !language.isEmpty())
        pdata.insert(u"targetLanguage"_s, language);
    _send(meeting_ws_event::kReqMeetingTranslate, pdata);
}

void MeetingWsClient::sendRealtimeInterpret(bool enabled)
{
    if (!canSendAudio())
        return;
    _send(meeting_ws_event::kReqMeetingRealtimeInterpret, {{u"enabled"_s, enabled}});
}

QUrl MeetingWsClient::buildSessionUrl(const QString &baseUrl, const MeetingWsUrlParameters &parameters)
{
    const QUrl base(baseUrl);
    // QUrl gives an IPv6 host without its brackets, so they are put back: "::1" with port 8080
    // becomes "[::1]:8080". Without them the port could not be told from the address.
    QString host = base.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    // Any scheme other than https gives ws. A path in the base URL is not carried over.
    QString url = (base.scheme() == u"https"_s ? u"wss"_s : u"ws"_s) + u"://"_s + host;
    if (base.port() != -1)
        url += u':' + QString::number(base.port());
    url += kSessionPath;

    QStringList query;
    appendQueryItem(query, u"deviceId", nolkWebSocketDeviceId(parameters.userId));
    // Sent even when nobody is signed in, then with an empty value; the optional parts below are
    // left out instead.
    appendQueryItem(query, u"userId", parameters.userId.value_or(QString()));
    if (const std::optional<QString> meetingId = nonEmpty(parameters.meetingId))
        appendQueryItem(query, u"meetingId", *meetingId);
    // 0 is a valid position and is sent; a negative value is dropped.
    if (parameters.clientRecordElapsedMs && *parameters.clientRecordElapsedMs >= 0)
        appendQueryItem(query, u"clientRecordElapsedMs", QString::number(*parameters.clientRecordElapsedMs));
    if (const std::optional<QString> scheduleId = nonEmpty(parameters.scheduleId))
        appendQueryItem(query, u"scheduleId", *scheduleId);
    if (const std::optional<QString> scheduleTitle = nonEmpty(parameters.scheduleTitle))
        appendQueryItem(query, u"scheduleTitle", *scheduleTitle);
    appendQueryItem(query, u"recordingDeviceType", kRecordingDeviceType.toString());
    appendQueryItem(query, u"recordingScene", kRecordingScene.toString());
    // Trimmed here as well, since this static function can be called with a name that did not pass
    // through setRecordingDeviceName().
    if (const std::optional<QString> deviceName
        = nonEmpty(parameters.recordingDeviceName.value_or(QString()).trimmed()))
        appendQueryItem(query, u"recordingDeviceName", *deviceName);
    // The parts are already percent-encoded, so the text is parsed as encoded; encoding it again
    // would turn "%26" into "%2526".
    return QUrl::fromEncoded((url + u'?' + query.join(u'&')).toUtf8(), QUrl::StrictMode);
}

std::optional<QString> MeetingWsClient::_userId() const
{
    // Calling an empty std::function throws, so a missing source counts as signed out.
    return m_userIdSource ? m_userIdSource() : std::nullopt;
}

QUrl MeetingWsClient::_getWsUrl() const
{
    MeetingWsUrlParameters parameters;
    parameters.userId = _userId();
    parameters.meetingId = m_resumeMeetingId;
    parameters.clientRecordElapsedMs = m_resumeClientRecordElapsedMs;
    parameters.scheduleId = m_scheduleId;
    parameters.scheduleTitle = m_scheduleTitle;
    parameters.recordingDeviceName = m_recordingDeviceName;
    return buildSessionUrl(AppConstant::getBaseUrl(), parameters);
}

// Emits only on a real change. Nothing may follow the signal here, as the listener may delete the
// client; callers that continue do their own check.
void MeetingWsClient::_setState(MeetingWsConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT connectionStateChanged(state);
}

void MeetingWsClient::_send(QStringView event, const QJsonObject &pdata)
{
    // Requests made without an open connection are dropped without an error and are not queued for
    // later.
    if (m_state != MeetingWsConnectionState::connected || !m_socket)
        return;
    const QString frame = encodeMeetingWsFrame(event, pdata);
    // sendTextMessage() counts UTF-8 bytes, not characters: "é" is one QChar but two bytes.
    // Comparing with frame.size() would report a failure for every non-ASCII text.
    const qint64 expected = frame.toUtf8().size();
    const qint64 sent = m_socket->sendTextMessage(frame);
    if (sent != expected) {
        MeetingWsError error;
        error.kind = MeetingWsError::Kind::sendFailed;
        // m_socket is tested again because slots run during the send may have released it. A
        // failed send is only reported; the state stays as it is.
        error.message = u"Send failed: "_s + event + u" ("_s + (m_socket ? m_socket->errorString() : QString()) + u')';
        error.transport = meetingWsTransportError(QAbstractSocket::UnknownSocketError);
        _reportError(std::move(error));
    }
}

void MeetingWsClient::_onMessage(const QString &text)
{
    // Noted before decoding, so even a malformed frame or an ignored event proves that the server
    // is alive.
    m_lastInboundAt = Clock::current().monotonic();
    const Result<std::optional<MeetingWsInboundFrame>, QString> decoded = decodeMeetingWsFrame(text);
    if (!decoded.isSuccess()) {
        _reportMalformed(decoded.error());
        return;
    }
    if (decoded.value())
        _dispatch(*decoded.value());
}

template<typename T>
std::optional<T> MeetingWsClient::_payload(const MeetingWsInboundFrame &frame)
{
    // Silent, unlike a body that fails to parse. The meeting id event reports a missing body
    // itself in _dispatch(), since the session cannot become ready without it.
    if (!frame.body)
        return std::nullopt;
    Result<T, QString> data = T::fromJson(*frame.body);
    if (!data.isSuccess()) {
        _reportMalformed(frame.event + u": "_s + data.error());
        return std::nullopt;
    }
    return std::move(data.value());
}

// Maps an event name to its payload type and signal. Each branch ends with its signal because the
// listener may delete the client; a new branch must not use members after emitting.
void MeetingWsClient::_dispatch(const MeetingWsInboundFrame &frame)
{
    namespace wire = meeting_ws_event;
    const QString &name = frame.event;
    if (name == wire::kBackMeetingId) {
        if (!frame.body) {
            _reportMalformed(name + u": no meeting id"_s);
            return;
        }
        if (std::optional<BackMeetingIdData> data = _payload<BackMeetingIdData>(frame)) {
            // Set before the signal, so that a listener can already send translate or interpret
            // requests from its slot.
            m_sessionReady = true;
            Q_EMIT meetingIdReceived(*data);
        }
    } else if (name == wire::kBackMeetingAsrText) {
        if (std::optional<BackMeetingAsrTextData> data = _payload<BackMeetingAsrTextData>(frame))
            Q_EMIT asrTextReceived(*data);
    } else if (name == wire::kBackMeetingSegmentComplete) {
        if (std::optional<BackMeetingSegmentCompleteData> data = _payload<BackMeetingSegmentCompleteData>(frame))
            Q_EMIT segmentCompleteReceived(*data);
    } else if (name == wire::kBackMeetingStopAck) {
        if (std::optional<BackMeetingStopAckData> data = _payload<BackMeetingStopAckData>(frame))
            Q_EMIT stopAckReceived(*data);
    } else if (name == wire::kBackMeetingPauseAck) {
        // The acknowledgement carries nothing that is read, so a body, if there is one, is
        // ignored.
        Q_EMIT pauseAckReceived();
    } else if (name == wire::kBackMeetingResumeAck) {
        Q_EMIT resumeAckReceived();
    } else if (name == wire::kBackMeetingMarkAck) {
        if (std::optional<BackMeetingMarkAckData> data = _payload<BackMeetingMarkAckData>(frame))
            Q_EMIT markAckReceived(*data);
    } else if (name == wire::kBackMeetingRealtimeInterpretAck) {
        if (std::optional<BackMeetingRealtimeInterpretAckData> data
            = _payload<BackMeetingRealtimeInterpretAckData>(frame))
            Q_EMIT interpretAckReceived(*data);
    } else if (name == wire::kBackMeetingRealtimeInterpret) {
        if (std::optional<BackMeetingRealtimeInterpretData> data = _payload<BackMeetingRealtimeInterpretData>(frame))
            Q_EMIT interpretPacketReceived(*data);
    } else if (name == wire::kBackMeetingTranslateAck) {
        if (std::optional<BackMeetingTranslateAckData> data = _payload<BackMeetingTranslateAckData>(frame))
            Q_EMIT translateAckReceived(*data);
    } else if (name == wire::kBackMeetingSegmentTranslate) {
        if (std::optional<BackMeetingSegmentTranslateData> data = _payload<BackMeetingSegmentTranslateData>(frame))
            Q_EMIT segmentTranslateReceived(*data);
    } else if (name == wire::kBackMeetingSpeakerRenameAck) {
        if (std::optional<BackMeetingSpeakerRenameAckData> data = _payload<BackMeetingSpeakerRenameAckData>(frame))
            Q_EMIT speakerRenameAckReceived(*data);
    } else if (name == wire::kBackMeetingCloudSyncStatus) {
        // Read for its form; nothing acts on it.
        [[maybe_unused]] const std::optional<BackMeetingCloudSyncStatusData> data
            = _payload<BackMeetingCloudSyncStatusData>(frame);
    } else if (name == wire::kBackError) {
        if (std::optional<BackMeetingErrorData> data = _payload<BackMeetingErrorData>(frame))
            Q_EMIT backErrorReceived(*data);
    }
    // BACK_HEARTBEAT and names this client does not know: nothing to do.
}

void MeetingWsClient::_onStreamError(QAbstractSocket::SocketError code)
{
    MeetingWsError error;
    error.kind = MeetingWsError::Kind::streamError;
    // Read now, because _handleDisconnect() gives the socket away.
    error.message = m_socket ? m_socket->errorString() : QString();
    error.transport = meetingWsTransportError(code);
    const QPointer<MeetingWsClient> self(this);
    _reportError(std::move(error));
    // If the listener closed the session instead of deleting the client, _handleDisconnect()
    // returns at once. Otherwise its teardown cuts the socket's signals, so the disconnected
    // signal that may follow does not count the same loss twice.
    if (self)
        _handleDisconnect();
}

void MeetingWsClient::_onDone()
{
    // An end without a socket error raises no errorOccurred; listeners see only the error state.
    // The code is -1 when no socket is held.
    const int code = m_socket ? int(m_socket->closeCode()) : -1;
    const QString reason = m_socket ? m_socket->closeReason() : QString();
    Log::info(kMeetingWsTag,
              u"transport closed code="_s + QString::number(code) + u" reason="_s + reason + u" userInitiated="_s
                  + boolText(m_userInitiatedClose));
    _handleDisconnect();
}

void MeetingWsClient::_onClosing(QWebSocket *socket)
{
    // Qt closes with 1009 on a message over the bound, then waits for the peer
    // to end the connection, which a hostile one never does.
    if (m_userInitiatedClose || m_socket.get() != socket
        || socket->closeCode() != QWebSocketProtocol::CloseCodeTooMuchData)
        return;
    Log::warning(kMeetingWsTag,
                 u"message over "_s + QString::number(kMaxIncomingMessageBytes) + u" bytes: closed with 1009"_s);
    // Cut off first, since abort() makes the socket emit disconnected, which would run _onDone()
    // in addition to the call below.
    QObject::disconnect(socket, nullptr, this, nullptr);
    // Pushes out the close frame still in the buffer, which abort() would throw away.
    socket->flush();
    socket->abort();
    _handleDisconnect();
}

// The common end of stream errors, closes and watchdog timeouts. The socket is gone before the
// state signal, so a listener cannot send on the dead connection.
void MeetingWsClient::_handleDisconnect()
{
    if (m_userInitiatedClose)
        return;
    _stopHeartbeat();
    _tearDownTransport();
    const QPointer<MeetingWsClient> self(this);
    // The listener hears of the loss first and may turn reconnection off.
    _setState(MeetingWsConnectionState::error);
    if (self)
        _scheduleReconnect();
}

void MeetingWsClient::_scheduleReconnect()
{
    // Checked here because listeners have just been told of the loss and may have closed the
    // session or turned reconnection off.
    if (m_userInitiatedClose || !m_autoReconnectEnabled)
        return;
    m_reconnectTimer.stop();
    const int attempt = m_reconnectAttempt;
    const std::chrono::milliseconds delay = attempt >= 6
        ? kLongestReconnectDelay
        : std::min(kFirstReconnectDelay * (1 << attempt), kLongestReconnectDelay);
    m_reconnectAttempt = attempt + 1;
    m_reconnectTimer.start(delay);
}

void MeetingWsClient::_startHeartbeat()
{
    m_heartbeatTimer.stop();
    m_watchdogTimer.stop();
    m_heartbeatTimer.start(kHeartbeatInterval);
    m_watchdogTimer.start(kWatchdogInterval);
}

void MeetingWsClient::_stopHeartbeat()
{
    m_heartbeatTimer.stop();
    m_watchdogTimer.stop();
    // With no time stored, lastInboundAt() reports nothing and a watchdog tick returns early.
    m_lastInboundAt.reset();
}

void MeetingWsClient::_onHeartbeatTick()
{
    // Besides telling the server that the client is there, this gives it something to answer on a
    // quiet meeting; a BACK_HEARTBEAT reply resets the silence through _onMessage().
    if (m_state == MeetingWsConnectionState::connected)
        _send(meeting_ws_event::kReqHeartbeat, {{u"timestamp"_s, Clock::current().nowMs()}});
}

void MeetingWsClient::_onWatchdogTick()
{
    if (m_state != MeetingWsConnectionState::connected || m_userInitiatedClose || !m_lastInboundAt)
        return;
    const std::chrono::milliseconds now = Clock::current().monotonic();
    if (!meetingWsInboundWatchdogTriggered(*m_lastInboundAt, now))
        return;
    // Whole seconds, rounded down: 17900 ms is reported as 17s.
    const qint64 silentSeconds = std::chrono::duration_cast<std::chrono::seconds>(now - *m_lastInboundAt).count();
    MeetingWsError error;
    error.kind = MeetingWsError::Kind::watchdogTimeout;
    error.message = u"WebSocket inbound watchdog timeout: "_s + QString::number(silentSeconds) + u's';
    error.transport.reason = WebSocketConnectError::Reason::timedOut;
    const QPointer<MeetingWsClient> self(this);
    _reportError(std::move(error));
    // The listener may have closed the session meanwhile.
    if (!self || m_state != MeetingWsConnectionState::connected || m_userInitiatedClose)
        return;
    // Cleared before the loss is handled, so no further tick can report the same silence.
    _stopHeartbeat();
    _handleDisconnect();
}

void MeetingWsClient::_tearDownTransport()
{
    // Comes before the socket check, so readiness is withdrawn even when no socket is held.
    m_sessionReady = false;
    if (!m_socket)
        return;
    // Ownership leaves m_socket before close() runs, so nothing can send on a closing socket, and
    // a new connect can store its own.
    QWebSocket *socket = m_socket.release();
    QObject::disconnect(socket, nullptr, this, nullptr);
    // Possibly inside one of the socket's own signals: it goes on a later turn,
    // once its close handshake is done (or with this client).
    socket->setParent(this);
    // An unconnected socket will not emit disconnected again, so waiting for that signal would
    // keep it until the client goes.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Connected before close(), which may end the connection at once. The receiver is the socket
    // itself, so the disconnect above does not affect it.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close();
}

void MeetingWsClient::_reportError(MeetingWsError error)
{
    // The signal refers to this function's own copy, which outlives a client deleted by a
    // listener.
    Q_EMIT errorOccurred(error);
}

// A malformed frame is reported but the connection stays open, and later frames are read as usual.
void MeetingWsClient::_reportMalformed(const QString &reason)
{
    MeetingWsError error;
    error.kind = MeetingWsError::Kind::malformedFrame;
    error.message = u"Malformed frame: "_s + reason;
    error.transport = meetingWsTransportError(QAbstractSocket::UnknownSocketError);
    _reportError(std::move(error));
}

} // namespace nolk
