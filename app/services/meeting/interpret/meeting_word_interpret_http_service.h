#pragma once

#include "app/services/meeting/interpret/meeting_sse_event_stream.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace nolk {

// What the client asks to have explained: the selection and the transcript lines around it.
struct MeetingWordInterpretRequest {
    QString taskId; // echoed by the server in every frame
    QString selectedText;
    QString meetingContext;
    qint64 offsetMs = 0; // the selection's segment start in the recording
    QString meetingId;
    QString scheduleId;
};

enum class MeetingWordInterpretEventType { start, chunk, end, error };

struct MeetingWordInterpretSseEvent {
    MeetingWordInterpretEventType type = MeetingWordInterpretEventType::start;
    std::optional<QString> taskId; // none on some client-made errors
    std::optional<QString> content; // a chunk's text, or an end's final text
    std::optional<qint64> seq;
    std::optional<QString> message; // status text (start, end) or error text (error)
    std::optional<QString> code; // error only
    bool retryable = false; // error only

    friend bool operator==(const MeetingWordInterpretSseEvent &, const MeetingWordInterpretSseEvent &) = default;
};

using MeetingWordInterpretEventStream = MeetingSseEventStream<MeetingWordInterpretSseEvent>;

// The client of the selection interpretation stream: one streamed POST whose
// server-sent events become typed events. Stateless. Its streams never fail:
// every problem is one retryable error event with a localised message.
class MeetingWordInterpretHttpService final {
public:
    static constexpr QStringView kPath = u"/pellax-meeting/v1/meeting/selection-interpret";
    static constexpr QStringView kMeetingIdEmptyCode = u"MEETING_ID_EMPTY";
    static constexpr QStringView kEmptyBodyCode = u"EMPTY_BODY";
    // The HTTP client failed (connection, time-out, refused status).
    static constexpr QStringView kTransportFailureCode = u"NETWORK_ERROR";
    static constexpr QStringView kUnknownCode = u"UNKNOWN";

    explicit MeetingWordInterpretHttpService(MeetingSseOpener opener = {});

    // The request leaves when the stream is first read; the token is the caller's.
    std::shared_ptr<MeetingWordInterpretEventStream> interpret(const MeetingWordInterpretRequest &request,
                                                               std::shared_ptr<ApiHttpCancelToken> cancelToken) const;

    // One frame as SseFrameParser gives it; none for frames that mean nothing here.
    static std::optional<MeetingWordInterpretSseEvent> parseSseFrame(const SseFrame &fields);
    // The device id header: the WebSocket's client-kind prefix and the cached
    // user id; none without a user id.
    static std::optional<QString> _deviceId();

private:
    MeetingSseOpener m_opener;
};

} // namespace nolk
