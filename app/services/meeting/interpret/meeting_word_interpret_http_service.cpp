/*
 * Requests an explanation of selected transcript text and decodes the streamed answer into typed
 * events. interpret() answers an empty meeting id with a ready-made error; otherwise it packs
 * headers and body into a frame source that is read lazily. Each frame then passes through
 * parseSseFrame, while a failed request passes through the lambda given to ofRequest and becomes
 * the last event. Sequence numbers are decoded here but not compared, which leaves duplicates and
 * ordering to the reader.
 */
#include "app/services/meeting/interpret/meeting_word_interpret_http_service.h"

#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/streams/nolk_web_socket.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Reads a sequence number from a JSON number or from decimal text. 7, 7.9 and "7" all give 7,
// while "7.9", a boolean or a missing field gives none.
std::optional<qint64> seqOf(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // NaN and infinity have no integer value, and converting them below would be undefined.
        if (!std::isfinite(number))
            return std::nullopt;
        // An integer as it is (also beyond a double's exact range), a real truncated.
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        // The minimum doubles as the mark for "not an integer". A genuine minimum is not lost: it
        // takes the path below, where truncation gives the same value back.
        if (whole != std::numeric_limits<qint64>::min())
            return whole;
        return qint64(std::trunc(number));
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok, 10);
        // The flag tells a real 0 from text that is not a number or does not fit 64 bits.
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// Errors made here are marked retryable, whereas one sent by the server carries its own flag
// through parseSseFrame.
MeetingWordInterpretSseEvent clientError(QStringView code, QString message, std::optional<QString> taskId)
{
    return MeetingWordInterpretSseEvent {.type = MeetingWordInterpretEventType::error,
                                         .taskId = std::move(taskId),
                                         .message = std::move(message),
                                         .code = code.toString(),
                                         .retryable = true};
}

} // namespace

MeetingWordInterpretHttpService::MeetingWordInterpretHttpService(MeetingSseOpener opener)
    : m_opener(std::move(opener))
{
}

// An empty user id is treated like a missing one, and interpret() then leaves the device header
// out altogether.
std::optional<QString> MeetingWordInterpretHttpService::_deviceId()
{
    const std::optional<QString> userId = ApiHttpManager::syncHeaders().value(u"x-user-id"_s);
    if (!userId || userId->isEmpty())
        return std::nullopt;
    return nolkWebSocketDeviceId(userId);
}

std::shared_ptr<MeetingWordInterpretEventStream>
MeetingWordInterpretHttpService::interpret(const MeetingWordInterpretRequest &request,
                                           std::shared_ptr<ApiHttpCancelToken> cancelToken) const
{
    const QString meetingId = request.meetingId.trimmed();
    // The ready-made error carries the caller's task id, so it passes a reader that filters events
    // by task.
    if (meetingId.isEmpty()) {
        return MeetingWordInterpretEventStream::ofEvent(
            clientError(kMeetingIdEmptyCode, S::current().meetingWordInterpretMeetingNotReady(), request.taskId));
    }
    ApiHttpHeaders headers {{u"accept"_s, u"text/event-stream"_s}, {u"Content-Type"_s, u"application/json"_s}};
    if (const std::optional<QString> deviceId = _deviceId())
        headers.set(u"X-Device-Id"_s, *deviceId);
    // Only the meeting id was trimmed; the selection, context and schedule id go out as the caller
    // gave them.
    QByteArray body = meetingOrderedJson({{u"taskId"_s, request.taskId},
                                          {u"meetingId"_s, meetingId},
                                          {u"selectedText"_s, request.selectedText},
                                          {u"meetingContext"_s, request.meetingContext},
                                          {u"offsetMs"_s, request.offsetMs},
                                          {u"scheduleId"_s, request.scheduleId}});
    auto source = std::make_shared<MeetingSseFrameSource>(m_opener, kPath.toString(), std::move(cancelToken),
                                                          std::move(body), std::move(headers));
    // Copied on its own because the request is a reference, which may be gone by the time the
    // stream fails.
    const QString taskId = request.taskId;
    return MeetingWordInterpretEventStream::ofRequest(
        std::move(source), &MeetingWordInterpretHttpService::parseSseFrame, [taskId](const MeetingSseFailure &failure) {
            // The texts are fetched when the failure happens, possibly long after interpret()
            // returned.
            const S texts = S::current();
            switch (failure.kind) {
            case MeetingSseFailureKind::emptyBody:
                return clientError(kEmptyBodyCode, texts.meetingWordInterpretFailed(), taskId);
            case MeetingSseFailureKind::transport:
                return clientError(kTransportFailureCode, texts.meetingWordInterpretFailed(), taskId);
            case MeetingSseFailureKind::unknown: break;
            }
            return clientError(kUnknownCode, texts.meetingWordInterpretFailed(), taskId);
        });
}

// A frame needs a JSON object to count, so even one named "error" is skipped when its data is
// empty or malformed.
std::optional<MeetingWordInterpretSseEvent> MeetingWordInterpretHttpService::parseSseFrame(const SseFrame &fields)
{
    const QString name = meetingSseEventName(fields);
    const std::optional<QJsonObject> data = meetingSseDataObject(fields);
    if (!data)
        return std::nullopt;
    const QJsonObject &json = *data;
    const std::optional<QString> taskId = jsonTextForm(json.value(u"taskId"_s));
    // The event name is checked before the type field, so a frame named "error" is an error
    // whatever type its data states. It is retryable only on a JSON true; 1 or "true" does not
    // count.
    if (name == u"error") {
        return MeetingWordInterpretSseEvent {
            .type = MeetingWordInterpretEventType::error,
            .taskId = taskId,
            .message = jsonTextForm(json.value(u"message"_s)).value_or(S::current().meetingWordInterpretFailed()),
            .code = jsonTextForm(json.value(u"code"_s)),
            .retryable = json.value(u"retryable"_s).isBool() && json.value(u"retryable"_s).toBool()};
    }
    // Blanks and letter case are ignored, so " Chunk " is read as a chunk.
    const QString type = jsonTextOrEmpty(json.value(u"type"_s)).trimmed().toLower();
    const std::optional<QString> content = jsonTextForm(json.value(u"content"_s));
    const std::optional<QString> message = jsonTextForm(json.value(u"message"_s));
    const std::optional<qint64> seq = seqOf(json.value(u"seq"_s));
    // A start passes on no sequence number even if the frame has one, so it cannot affect a
    // reader's ordering check.
    if (type == u"start")
        return MeetingWordInterpretSseEvent {
            .type = MeetingWordInterpretEventType::start, .taskId = taskId, .message = message};
    if (type == u"chunk")
        return MeetingWordInterpretSseEvent {
            .type = MeetingWordInterpretEventType::chunk, .taskId = taskId, .content = content, .seq = seq};
    if (type == u"end")
        return MeetingWordInterpretSseEvent {.type = MeetingWordInterpretEventType::end,
                                             .taskId = taskId,
                                             .content = content,
                                             .seq = seq,
                                             .message = message};
    // An unknown type yields no event, and the stream simply reads on to the next frame.
    return std::nullopt;
}

} // namespace nolk
