/*
 * Turns requests into JSON text and inbound text into typed payloads, keeping no state between
 * calls. An inbound frame is read in two steps: decodeMeetingWsFrame() settles the event name and
 * body, then the fromJson() of the matching payload type reads the body through a
 * MeetingWsFieldReader. The reader carries on after a field of the wrong type and gives the first
 * such error out in finish(), so a payload is either complete or rejected with a reason. Some
 * fields are read leniently and fall back to a default instead. The predicates compare decoded
 * text with fixed codes.
 */
#include "app/services/meeting/meeting_ws_messages.h"

#include "app/common/text/json_text_form.h"
#include "app/utils/format_segment_start_time.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QVariant>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// isDouble() is true for every JSON number, so the variant's type has to tell integers apart: 3
// passes, 3.5 does not.
bool meetingWsIsInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

// Reads one body by the session's field rules and keeps the first type error.
class MeetingWsFieldReader final {
public:
    // Keeps a reference, not a copy, so the object must outlive the reader. That holds in the
    // fromJson() functions, where the reader is a local.
    explicit MeetingWsFieldReader(const QJsonObject &json)
        : m_json(json)
    {
    }

    // Text, null or absent; any other type makes the frame malformed.
    std::optional<QString> text(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (value.isNull() || value.isUndefined())
            return std::nullopt;
        if (!value.isString()) {
            // Noted, not thrown: the caller goes on reading with an empty value, and finish()
            // later discards the half-read payload.
            fail(key, u"text"_s);
            return std::nullopt;
        }
        return value.toString();
    }
    // The fallback stands in for null and absent. A wrong type also yields it, but the error is
    // already recorded.
    QString text(QLatin1StringView key, const QString &fallback) { return text(key).value_or(fallback); }

    // Only the boolean true and the integer 1 count.
    bool flag(QLatin1StringView key) const
    {
        // Records no error: the text "true" or the number 2 simply reads as false.
        const QJsonValue value = m_json.value(key);
        if (value.isBool())
            return value.toBool();
        return meetingWsIsInteger(value) && value.toInteger() == 1;
    }

    // Integer, null or absent; read for its type only.
    void checkInteger(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (!value.isNull() && !value.isUndefined() && !meetingWsIsInteger(value))
            fail(key, u"an integer"_s);
    }

    // Never makes the frame malformed; what cannot be read becomes 0.
    qint64 lenientInt(QLatin1StringView key) const { return meetingWsParseInt(m_json.value(key)); }

    // The value's text form; nothing when it is null or absent.
    std::optional<QString> textForm(QLatin1StringView key) const { return jsonTextForm(m_json.value(key)); }

    // The first of two keys that is neither null nor absent, as text.
    std::optional<QString> textEither(QLatin1StringView key, QLatin1StringView otherKey)
    {
        // Empty text counts as present, so "" under the first key hides the second. A wrong type
        // under the first key still makes the frame malformed, whatever the second holds.
        if (std::optional<QString> first = text(key))
            return first;
        return text(otherKey);
    }

    const QJsonObject &json() const { return m_json; }

    // Must be the last call, after all fields are read, since an error recorded later would be
    // lost.
    template<typename T>
    Result<T, QString> finish(T value) const
    {
        if (m_error)
            return *m_error;
        return value;
    }

private:
    void fail(QLatin1StringView key, const QString &expected)
    {
        // Only the first error is kept, so the order of reads in a fromJson() decides which field
        // is named, for example: field "status" is not text.
        if (!m_error)
            m_error = u"field \""_s + key + u"\" is not "_s + expected;
    }

    const QJsonObject &m_json;
    std::optional<QString> m_error;
};

QString meetingWsStartTime(MeetingWsFieldReader &reader)
{
    // A null or absent time is formatted as "00:00"; an empty text is handed to the formatter as
    // it is.
    return formatSegmentStartTime(reader.text("segmentStartTime"_L1, u"00:00"_s));
}

} // namespace

// The parameters sit two levels down, and an empty set is still written: a pause request ends in
// "payload":{"pdata":{}}.
QString encodeMeetingWsFrame(QStringView event, const QJsonObject &pdata)
{
    // QJsonObject keeps its keys sorted, which puts "event" before "payload".
    const QJsonObject frame {
        {u"event"_s, event.toString()},
        {u"payload"_s, QJsonObject {{u"pdata"_s, pdata}}},
    };
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// Has three outcomes: an error text, success with nothing for a bare null, and success with a
// frame. Callers must test the inner optional before using it.
Result<std::optional<MeetingWsInboundFrame>, QString> decodeMeetingWsFrame(const QString &text)
{
    // QJsonDocument reads only objects and arrays at the top: a one-element
    // array lets a bare value (null, a number) be read and told apart.
    const QByteArray wrapped = "[" + text.toUtf8() + "]";
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &parseError);
    // The size check catches what the wrapping would let through: empty text becomes "[]" with no
    // element, and "1,2" becomes a valid list of two.
    if (parseError.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return u"not JSON"_s;
    const QJsonValue top = document.array().first();
    if (top.isNull())
        return std::optional<MeetingWsInboundFrame>();
    if (!top.isObject())
        return u"the frame is not a JSON object"_s;
    const QJsonObject object = top.toObject();

    MeetingWsInboundFrame frame;
    QJsonValue event = object.value("event"_L1);
    // The second key is tried only when the first is null or absent. With neither, the frame still
    // decodes, and its name is left at its default.
    if (event.isNull() || event.isUndefined())
        event = object.value("eventType"_L1);
    if (!event.isNull() && !event.isUndefined()) {
        if (!event.isString())
            return u"the event name is not text"_s;
        frame.event = event.toString();
    }
    // A list is rejected here, but a payload that is text, a number, null or absent just leaves
    // the body unset.
    const QJsonValue payload = object.value("payload"_L1);
    if (payload.isArray())
        return QString(frame.event + u": the payload is a list"_s);
    if (payload.isObject()) {
        const QJsonValue pdata = payload.toObject().value("pdata"_L1);
        if (pdata.isArray())
            return QString(frame.event + u": the payload is a list"_s);
        // Both shapes are accepted: {"pdata":{"meetingId":"a"}} and {"meetingId":"a"} give the
        // same body. A pdata that is null, absent or a plain value also falls back to the payload
        // object.
        frame.body = pdata.isObject() ? pdata.toObject() : payload.toObject();
    }
    return std::optional<MeetingWsInboundFrame>(std::move(frame));
}

qint64 meetingWsParseInt(const QJsonValue &value)
{
    // Taken first to keep all 64 bits; a detour through double would round integers beyond 2^53.
    if (meetingWsIsInteger(value))
        return value.toInteger();
    if (value.isDouble()) {
        // Drops the fraction towards zero: 12.9 gives 12 and -12.9 gives -12.
        const double real = std::trunc(value.toDouble());
        // As a double, the largest qint64 rounds up to 2^63, which no longer fits; hence >= and
        // not >. Converting a value out of range would be undefined behaviour.
        if (!std::isfinite(real) || std::abs(real) >= double(std::numeric_limits<qint64>::max()))
            return 0;
        return qint64(real);
    }
    if (value.isString()) {
        bool ok = false;
        // Decimal integers only: " 42 " gives 42, while "4.2" and text too large for 64 bits give
        // 0.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    // Booleans, null, absent values, lists and objects. The result does not tell these from a real
    // 0.
    return 0;
}

Result<BackMeetingIdData, QString> BackMeetingIdData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingIdData data;
    data.meetingId = reader.text("meetingId"_L1, {});
    Result<BackMeetingIdData, QString> read = reader.finish(std::move(data));
    // An id that names no meeting would replace the real one.
    if (read.isSuccess() && read.value().meetingId.trimmed().isEmpty())
        return u"no meeting id"_s;
    return read;
}

Result<BackMeetingAsrTextData, QString> BackMeetingAsrTextData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingAsrTextData data;
    // Read without a fallback, so that a missing id stays distinct from an empty one; the two
    // texts below become empty instead.
    data.segmentId = reader.text("segmentId"_L1);
    data.isEnd = reader.flag("isEnd"_L1);
    data.segmentStartTime = meetingWsStartTime(reader);
    data.isMark = reader.flag("isMark"_L1);
    data.fixedText = reader.text("fixedText"_L1, {});
    data.tmpText = reader.text("tmpText"_L1, {});
    data.speakerId = reader.text("speakerId"_L1);
    data.speakerName = reader.text("speakerName"_L1);
    return reader.finish(std::move(data));
}

Result<BackMeetingSegmentCompleteData, QString> BackMeetingSegmentCompleteData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingSegmentCompleteData data;
    data.segmentId = reader.text("segmentId"_L1);
    data.text = reader.text("text"_L1, {});
    data.speakerId = reader.text("speakerId"_L1);
    data.speakerName = reader.text("speakerName"_L1);
    data.speakerAvatar = reader.text("speakerAvatar"_L1);
    data.speakerAvatarInitial = reader.text("speakerAvatarInitial"_L1);
    // Goes through the same helper as the running text, so both events give a segment's start in
    // the same form.
    data.segmentStartTime = meetingWsStartTime(reader);
    data.isMark = reader.flag("isMark"_L1);
    return reader.finish(std::move(data));
}

bool BackMeetingStopAckData::isSuccess() const
{
    // An exact, case-sensitive match; a missing status was read as empty text and therefore counts
    // as failure.
    return status == u"success"_s;
}

Result<BackMeetingStopAckData, QString> BackMeetingStopAckData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingStopAckData data;
    data.status = reader.text("status"_L1, {});
    data.message = reader.text("message"_L1);
    // The value is dropped, but the read still matters: an id that is not text marks the frame
    // malformed. The same goes for the count below.
    reader.text("meetingId"_L1);
    reader.checkInteger("segmentCount"_L1);
    return reader.finish(std::move(data));
}

bool BackMeetingMarkAckData::isSuccess() const
{
    return status == u"success"_s;
}

Result<BackMeetingMarkAckData, QString> BackMeetingMarkAckData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingMarkAckData data;
    data.status = reader.text("status"_L1, {});
    data.message = reader.text("message"_L1);
    // These two reads only check types; their values are not passed on.
    reader.text("markId"_L1);
    reader.text("code"_L1);
    return reader.finish(std::move(data));
}

bool BackMeetingRealtimeInterpretAckData::isSuccess() const
{
    return status == u"success"_s;
}

bool BackMeetingRealtimeInterpretAckData::isQuotaExhausted() const
{
    // Looks at the code alone, whatever the status says; a missing code never matches.
    return code == u"INTERPRETATIONS_TIMES_FINISH"_s;
}

Result<BackMeetingRealtimeInterpretAckData, QString>
BackMeetingRealtimeInterpretAckData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingRealtimeInterpretAckData data;
    data.enabled = reader.flag("enabled"_L1);
    data.status = reader.text("status"_L1, {});
    data.message = reader.text("message"_L1);
    data.code = reader.text("code"_L1);
    return reader.finish(std::move(data));
}

Result<BackMeetingRealtimeInterpretData, QString> BackMeetingRealtimeInterpretData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingRealtimeInterpretData data;
    data.blockId = reader.text("blockId"_L1);
    // Lenient on purpose of form: "1500" and 1500.7 both give 1500, and an unreadable offset gives
    // 0 without rejecting the packet.
    data.offsetMs = reader.lenientInt("offsetMs"_L1);
    // Unlike the transcript events, a missing or blank time gets no "00:00" here; the field is
    // left untouched.
    if (const std::optional<QString> start = reader.text("segmentStartTime"_L1); start && !start->trimmed().isEmpty())
        data.segmentStartTime = formatSegmentStartTime(*start);
    data.content = reader.text("content"_L1);
    data.streaming = reader.flag("streaming"_L1);
    data.isEnd = reader.flag("isEnd"_L1);
    // Anything but a list is ignored without an error.
    const QJsonValue ids = json.value("segmentIds"_L1);
    if (ids.isArray()) {
        // A null entry becomes the text "null" rather than being skipped, so the result has as
        // many entries as the list received.
        for (const QJsonValue &id : ids.toArray())
            data.segmentIds.append(jsonTextForm(id).value_or(u"null"_s));
    }
    return reader.finish(std::move(data));
}

bool BackMeetingTranslateAckData::isSuccess() const
{
    return status == u"success"_s;
}

Result<BackMeetingTranslateAckData, QString> BackMeetingTranslateAckData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingTranslateAckData data;
    data.enabled = reader.flag("enabled"_L1);
    data.targetLanguage = reader.text("targetLanguage"_L1);
    data.status = reader.text("status"_L1, {});
    data.message = reader.text("message"_L1);
    // The specific key goes first, with the general "code" as a substitute when it is null or
    // absent.
    data.errorCode = reader.textEither("errorCode"_L1, "code"_L1);
    return reader.finish(std::move(data));
}

bool BackMeetingSegmentTranslateData::isError() const
{
    // Either part is enough, but empty text does not count, so a frame with "" in both fields is
    // an ordinary translation.
    return (errorCode && !errorCode->isEmpty()) || (errorMessage && !errorMessage->isEmpty());
}

Result<BackMeetingSegmentTranslateData, QString> BackMeetingSegmentTranslateData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingSegmentTranslateData data;
    data.segmentId = reader.text("segmentId"_L1);
    data.targetLanguage = reader.text("targetLanguage"_L1);
    data.translatedText = reader.text("translatedText"_L1);
    data.isEnd = reader.flag("isEnd"_L1);
    data.errorCode = reader.textEither("errorCode"_L1, "code"_L1);
    data.errorMessage = reader.textEither("errorMessage"_L1, "message"_L1);
    return reader.finish(std::move(data));
}

bool BackMeetingSpeakerRenameAckData::isSuccess() const
{
    return status == u"success"_s;
}

bool BackMeetingSpeakerRenameAckData::isSegmentNotPersisted() const
{
    return code == u"SEGMENT_NOT_PERSISTED"_s;
}

Result<BackMeetingSpeakerRenameAckData, QString> BackMeetingSpeakerRenameAckData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingSpeakerRenameAckData data;
    data.status = reader.text("status"_L1, {});
    data.code = reader.text("code"_L1);
    data.message = reader.text("message"_L1);
    data.speakerId = reader.text("speakerId"_L1);
    data.speakerName = reader.text("speakerName"_L1);
    // Checked for type only; neither id reaches the listener.
    reader.text("meetingId"_L1);
    reader.text("segmentId"_L1);
    return reader.finish(std::move(data));
}

Result<BackMeetingCloudSyncStatusData, QString> BackMeetingCloudSyncStatusData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    BackMeetingCloudSyncStatusData data;
    // textForm() accepts any type and records no error, so finish() cannot fail for this payload.
    data.cloudSyncPaused = reader.textForm("cloudSyncPaused"_L1);
    data.storageMode = reader.textForm("storageMode"_L1);
    data.reason = reader.textForm("reason"_L1);
    data.message = reader.textForm("message"_L1);
    return reader.finish(std::move(data));
}

bool BackMeetingErrorData::isPointsNotEnough() const
{
    // This and the tests below match the code exactly, so an unknown code answers false to all of
    // them and leaves only the message to go by.
    return code == u"POINTS_NOT_ENOUGH"_s;
}

bool BackMeetingErrorData::isResumeClientBehindServer() const
{
    return code == u"RESUME_CLIENT_BEHIND_SERVER"_s;
}

bool BackMeetingErrorData::isAsrError() const
{
    return code == u"ASR_ERROR"_s;
}

bool BackMeetingErrorData::isInterpretError() const
{
    return code == u"INTERPRET_ERROR"_s;
}

Result<BackMeetingErrorData, QString> BackMeetingErrorData::fromJson(const QJsonObject &json)
{
    MeetingWsFieldReader reader(json);
    const auto either = [&reader](QLatin1StringView key, QLatin1StringView otherKey) {
        // Reads by text form, so a numeric code does not make an error frame malformed and the
        // listener still hears of it. When both keys are missing the result is empty text.
        return reader.textForm(key).value_or(reader.textForm(otherKey).value_or(QString()));
    };
    BackMeetingErrorData data;
    data.code = either("code"_L1, "errorCode"_L1);
    data.message = either("message"_L1, "errorMessage"_L1);
    return reader.finish(std::move(data));
}

} // namespace nolk
