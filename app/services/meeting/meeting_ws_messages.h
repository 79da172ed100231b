#pragma once

#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <optional>

class QJsonValue;

namespace nolk {

// The wire vocabulary of the meeting WebSocket session.
namespace meeting_ws_event {
// client to server
inline constexpr QStringView kReqMeetingAudioData = u"REQ_MEETING_AUDIO_DATA";
inline constexpr QStringView kReqHeartbeat = u"REQ_HEARTBEAT";
inline constexpr QStringView kReqMeetingPause = u"REQ_MEETING_PAUSE";
inline constexpr QStringView kReqMeetingResume = u"REQ_MEETING_RESUME";
inline constexpr QStringView kReqMeetingStop = u"REQ_MEETING_STOP";
inline constexpr QStringView kReqMeetingMark = u"REQ_MEETING_MARK";
inline constexpr QStringView kReqMeetingSpeakerRename = u"REQ_MEETING_SPEAKER_RENAME";
inline constexpr QStringView kReqMeetingTranslate = u"REQ_MEETING_TRANSLATE";
inline constexpr QStringView kReqMeetingRealtimeInterpret = u"REQ_MEETING_REALTIME_INTERPRET";
// server to client
inline constexpr QStringView kBackMeetingId = u"BACK_MEETING_ID";
inline constexpr QStringView kBackMeetingAsrText = u"BACK_MEETING_ASR_TEXT";
inline constexpr QStringView kBackMeetingSegmentComplete = u"BACK_MEETING_SEGMENT_COMPLETE";
inline constexpr QStringView kBackMeetingStopAck = u"BACK_MEETING_STOP_ACK";
inline constexpr QStringView kBackMeetingPauseAck = u"BACK_MEETING_PAUSE_ACK";
inline constexpr QStringView kBackMeetingResumeAck = u"BACK_MEETING_RESUME_ACK";
inline constexpr QStringView kBackMeetingMarkAck = u"BACK_MEETING_MARK_ACK";
inline constexpr QStringView kBackMeetingRealtimeInterpretAck = u"BACK_MEETING_REALTIME_INTERPRET_ACK";
inline constexpr QStringView kBackMeetingRealtimeInterpret = u"BACK_MEETING_REALTIME_INTERPRET";
inline constexpr QStringView kBackMeetingTranslateAck = u"BACK_MEETING_TRANSLATE_ACK";
inline constexpr QStringView kBackMeetingSegmentTranslate = u"BACK_MEETING_SEGMENT_TRANSLATE";
inline constexpr QStringView kBackMeetingSpeakerRenameAck = u"BACK_MEETING_SPEAKER_RENAME_ACK";
inline constexpr QStringView kBackMeetingCloudSyncStatus = u"BACK_MEETING_CLOUD_SYNC_STATUS";
inline constexpr QStringView kBackError = u"BACK_ERROR";
inline constexpr QStringView kBackHeartbeat = u"BACK_HEARTBEAT";
} // namespace meeting_ws_event

// {"event": event, "payload": {"pdata": pdata}} as compact JSON text.
QString encodeMeetingWsFrame(QStringView event, const QJsonObject &pdata);

// One inbound text frame: the event name and the body the payload classes read.
struct MeetingWsInboundFrame {
    QString event; // empty when the frame names none
    std::optional<QJsonObject> body; // "payload"."pdata", else "payload", when an object
};

// Nothing for a frame that is JSON null; an error text for one that cannot be read.
Result<std::optional<MeetingWsInboundFrame>, QString> decodeMeetingWsFrame(const QString &text);

// The payload classes: immutable values, each read from the body of one
// inbound frame. A field of the wrong type makes the whole frame malformed.
struct BackMeetingIdData {
    QString meetingId;
    static Result<BackMeetingIdData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingAsrTextData {
    std::optional<QString> segmentId;
    bool isEnd = false;
    QString segmentStartTime;
    bool isMark = false;
    QString fixedText;
    QString tmpText;
    std::optional<QString> speakerId;
    std::optional<QString> speakerName;
    static Result<BackMeetingAsrTextData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingSegmentCompleteData {
    std::optional<QString> segmentId;
    QString text;
    std::optional<QString> speakerId;
    std::optional<QString> speakerName;
    std::optional<QString> speakerAvatar;
    std::optional<QString> speakerAvatarInitial;
    QString segmentStartTime;
    bool isMark = false;
    static Result<BackMeetingSegmentCompleteData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingStopAckData {
    QString status;
    std::optional<QString> message;
    bool isSuccess() const;
    static Result<BackMeetingStopAckData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingMarkAckData {
    QString status;
    std::optional<QString> message;
    bool isSuccess() const;
    static Result<BackMeetingMarkAckData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingRealtimeInterpretAckData {
    bool enabled = false;
    QString status;
    std::optional<QString> message;
    std::optional<QString> code;
    bool isSuccess() const;
    bool isQuotaExhausted() const; // the free real-time interpretations are used up
    static Result<BackMeetingRealtimeInterpretAckData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingRealtimeInterpretData {
    std::optional<QString> blockId;
    qint64 offsetMs = 0;
    std::optional<QString> segmentStartTime;
    std::optional<QString> content;
    bool streaming = false;
    bool isEnd = false;
    QStringList segmentIds;
    static Result<BackMeetingRealtimeInterpretData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingTranslateAckData {
    bool enabled = false;
    std::optional<QString> targetLanguage;
    QString status;
    std::optional<QString> message;
    std::optional<QString> errorCode;
    bool isSuccess() const;
    static Result<BackMeetingTranslateAckData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingSegmentTranslateData {
    std::optional<QString> segmentId;
    std::optional<QString> targetLanguage;
    std::optional<QString> translatedText;
    bool isEnd = false;
    std::optional<QString> errorCode;
    std::optional<QString> errorMessage;
    bool isError() const;
    static Result<BackMeetingSegmentTranslateData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingSpeakerRenameAckData {
    QString status;
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QString> speakerId;
    std::optional<QString> speakerName;
    bool isSuccess() const;
    bool isSegmentNotPersisted() const; // the segment is not stored on the server yet
    static Result<BackMeetingSpeakerRenameAckData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingCloudSyncStatusData {
    std::optional<QString> cloudSyncPaused;
    std::optional<QString> storageMode;
    std::optional<QString> reason;
    std::optional<QString> message;
    static Result<BackMeetingCloudSyncStatusData, QString> fromJson(const QJsonObject &json);
};

struct BackMeetingErrorData {
    QString code;
    QString message;
    bool isPointsNotEnough() const;
    bool isResumeClientBehindServer() const;
    bool isAsrError() const;
    bool isInterpretError() const;
    static Result<BackMeetingErrorData, QString> fromJson(const QJsonObject &json);
};

// The lenient integer of the session's payloads: an integer as it is, a real
// truncated toward zero, decimal text parsed (0 when it does not parse), 0
// for anything else.
qint64 meetingWsParseInt(const QJsonValue &value);

} // namespace nolk
