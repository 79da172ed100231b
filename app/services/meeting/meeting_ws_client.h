#pragma once

#include "app/network/streams/nolk_web_socket.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "runtime/async/guard.h"
#include "runtime/clock/timer.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QAbstractSocket>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace nolk {

// The signed-in user's id, read whenever a URL or header is built (the auth
// service's session; nothing when signed out). A function, so that this
// folder need not include the auth service's, which includes this one's.
using MeetingWsUserIdSource = std::function<std::optional<QString>()>;

enum class MeetingWsConnectionState {
    disconnected,
    connecting,
    connected,
    error,
    closed,
};

// What the client reports through errorOccurred. `transport` carries what
// classifies it (describeWebSocketConnectFailure): the connector's error for a
// failed connect, the socket's error code for a lost stream.
struct MeetingWsError {
    enum class Kind {
        connectFailed,
        streamError,
        sendFailed,
        malformedFrame,
        watchdogTimeout,
    };

    Kind kind = Kind::connectFailed;
    QString message;
    WebSocketConnectError transport;

    WebSocketConnectFailureInfo failure() const { return describeWebSocketConnectFailure(transport); }
};

// The URL parts that vary per recording.
struct MeetingWsUrlParameters {
    std::optional<QString> userId;
    std::optional<QString> meetingId;
    std::optional<qint64> clientRecordElapsedMs;
    std::optional<QString> scheduleId;
    std::optional<QString> scheduleTitle;
    std::optional<QString> recordingDeviceName;
};

struct MeetingWsConnectOptions {
    bool scheduleReconnectOnFailure = true;
};

// True when the server has been silent for 15 s or more.
bool meetingWsInboundWatchdogTriggered(std::chrono::milliseconds lastInboundAt, std::chrono::milliseconds now);

// The one WebSocket session of a live meeting recording: sends the session's
// requests, decodes every inbound frame into its typed payload and reports it
// by signal, keeps the connection alive with a heartbeat, counts 15 s of
// silence as a lost connection and reconnects on its own while automatic
// reconnection is allowed. Timers run on the runtime clock. All access on the
// owner's event loop.
class MeetingWsClient final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHeartbeatInterval {5000};
    static constexpr std::chrono::milliseconds kWatchdogInterval {5000};
    static constexpr std::chrono::milliseconds kInboundSilenceLimit {15000};
    static constexpr std::chrono::milliseconds kFirstReconnectDelay {3000};
    static constexpr std::chrono::milliseconds kLongestReconnectDelay {120000};
    // No event of the session comes near this: a larger message closes the
    // socket with 1009 before it is held, and the client reconnects.
    static constexpr qint64 kMaxIncomingMessageBytes = 4 * 1024 * 1024;
    static constexpr QStringView kSessionPath = u"/pellax-meeting/meeting";
    static constexpr QStringView kRecordingDeviceType = u"COMPUTER";
    static constexpr QStringView kRecordingScene = u"MEETING";

    MeetingWsClient(MeetingWsUserIdSource userId, std::optional<QString> scheduleId,
                    std::optional<QString> scheduleTitle, QObject *parent = nullptr);
    ~MeetingWsClient() override;

    using ConnectOptions = MeetingWsConnectOptions;
    // True when the socket is open. Never fails otherwise than by false (and
    // errorOccurred). Hides QObject::connect inside this class on purpose.
    [[nodiscard]] QCoro::Task<bool> connect(ConnectOptions options = {});
    // Closes the session for good, until the next connect.
    [[nodiscard]] QCoro::Task<> disconnect();
    // Like disconnect, without waiting; for the owner's teardown.
    void dispose();
    // Nothing is reported from now on (before the owner goes).
    void clearListener();

    // An empty meeting id counts as none; a missing argument clears that part.
    void setResumeContext(std::optional<QString> meetingId, std::optional<qint64> clientRecordElapsedMs);
    void enableAutoReconnect();
    void cancelAutoReconnect();
    void setRecordingDeviceName(const QString &name);

    bool canSendAudio() const;
    MeetingWsConnectionState state() const { return m_state; }
    bool sessionReady() const { return m_sessionReady; }
    bool autoReconnectEnabled() const { return m_autoReconnectEnabled; }
    bool isReconnectPending() const { return m_reconnectTimer.isActive(); }
    // When the server was last heard on the open transport (runtime clock, monotonic).
    std::optional<std::chrono::milliseconds> lastInboundAt() const { return m_lastInboundAt; }

    void sendAudioBase64(const QString &audioData);
    void sendPause();
    void sendResume();
    void sendStop(bool needSave);
    void sendMark(qint64 offsetMs);
    void sendSpeakerRename(const QString &segmentId, const QString &speakerId, const QString &speakerName);
    void sendMeetingTranslate(bool enabled, const QString &targetLanguage);
    void sendRealtimeInterpret(bool enabled);

    // The session URL on the gateway `baseUrl`: its scheme (https gives wss),
    // host and explicit port, the session path and the query in fixed order.
    static QUrl buildSessionUrl(const QString &baseUrl, const MeetingWsUrlParameters &parameters);

Q_SIGNALS:
    void connectionStateChanged(MeetingWsConnectionState state);
    void errorOccurred(const MeetingWsError &error);
    void meetingIdReceived(const BackMeetingIdData &data);
    void asrTextReceived(const BackMeetingAsrTextData &data);
    void segmentCompleteReceived(const BackMeetingSegmentCompleteData &data);
    void stopAckReceived(const BackMeetingStopAckData &data);
    void pauseAckReceived();
    void resumeAckReceived();
    void markAckReceived(const BackMeetingMarkAckData &data);
    void interpretAckReceived(const BackMeetingRealtimeInterpretAckData &data);
    void interpretPacketReceived(const BackMeetingRealtimeInterpretData &data);
    void translateAckReceived(const BackMeetingTranslateAckData &data);
    void segmentTranslateReceived(const BackMeetingSegmentTranslateData &data);
    void speakerRenameAckReceived(const BackMeetingSpeakerRenameAckData &data);
    void backErrorReceived(const BackMeetingErrorData &data);

private:
    std::optional<QString> _userId() const;
    QUrl _getWsUrl() const;
    void _setState(MeetingWsConnectionState state);
    void _send(QStringView event, const QJsonObject &pdata);
    void _onMessage(const QString &text);
    void _dispatch(const MeetingWsInboundFrame &frame);
    // The frame's typed payload; nothing without a body or when it is malformed (reported).
    template<typename T>
    std::optional<T> _payload(const MeetingWsInboundFrame &frame);
    void _onStreamError(QAbstractSocket::SocketError code);
    void _onDone();
    void _onClosing(QWebSocket *socket);
    void _handleDisconnect();
    void _scheduleReconnect();
    void _startHeartbeat();
    void _stopHeartbeat();
    void _onHeartbeatTick();
    void _onWatchdogTick();
    void _tearDownTransport();
    void _reportError(MeetingWsError error);
    void _reportMalformed(const QString &reason);

    MeetingWsUserIdSource m_userIdSource;
    std::optional<QString> m_scheduleId;
    std::optional<QString> m_scheduleTitle;
    std::optional<QString> m_recordingDeviceName;
    std::unique_ptr<QWebSocket> m_socket;
    Timer m_heartbeatTimer;
    Timer m_watchdogTimer;
    Timer m_reconnectTimer;
    // Monotonic time of the runtime clock, so that a change of the wall clock
    // neither fakes nor hides a silence.
    std::optional<std::chrono::milliseconds> m_lastInboundAt;
    MeetingWsConnectionState m_state = MeetingWsConnectionState::disconnected;
    bool m_userInitiatedClose = false;
    int m_reconnectAttempt = 0;
    bool m_sessionReady = false;
    std::optional<QString> m_resumeMeetingId;
    std::optional<qint64> m_resumeClientRecordElapsedMs;
    bool m_autoReconnectEnabled = true;
    // Moves on at every disconnect, so that a connect still waiting for its
    // socket learns that it was called off.
    Generation m_closeGeneration;
};

} // namespace nolk
