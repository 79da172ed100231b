#pragma once

#include "app/network/http/api_http_types.h"
#include "app/network/streams/sse_frame_parser.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {

// Why a streamed meeting request gave up; each becomes the client's own error event.
enum class MeetingSseFailureKind {
    emptyBody, // the answer carried no bytes
    transport, // the HTTP client failed (connection, time-out, status)
    unknown, // any other failure of the body
};

struct MeetingSseFailure {
    MeetingSseFailureKind kind = MeetingSseFailureKind::unknown;
    QString detail; // for the log, never shown
};

// Sends one streamed POST of a JSON text (through the engine's HTTP client
// unless a test brings its own). The body goes as bytes, so the HTTP log
// shows its size, never the meeting text in it.
using MeetingSseOpener = std::function<QCoro::Task<ApiHttpResult>(
    QString path, std::shared_ptr<ApiHttpCancelToken> cancelToken, QByteArray body, ApiHttpHeaders headers)>;
MeetingSseOpener defaultMeetingSseOpener();

// A compact JSON object with its keys in the order given (the backend's
// documented order; QJsonObject would sort them).
QByteArray meetingOrderedJson(const QList<std::pair<QString, QJsonValue>> &fields);
// The same over values already in compact JSON text, so that ordered objects nest.
QByteArray meetingOrderedJsonOfTexts(const QList<std::pair<QString, QByteArray>> &fields);

// A frame's event name, trimmed and lower-cased; "message" when it names none.
QString meetingSseEventName(const SseFrame &frame);
// The JSON object a frame's data carries; none for empty data or data that
// is not a JSON object.
std::optional<QJsonObject> meetingSseDataObject(const SseFrame &frame);

// One read of a frame source: a frame, a failure, or (neither) the end.
struct MeetingSseStep {
    std::optional<SseFrame> frame;
    std::optional<MeetingSseFailure> failure;
};

// The frames of one streamed POST. The request leaves on the first read;
// keep-alive frames are skipped; a cancellation (of the caller's token, or of
// the reader through cancel()) ends it quietly and releases the body.
class MeetingSseFrameSource final {
public:
    MeetingSseFrameSource(MeetingSseOpener opener, QString path, std::shared_ptr<ApiHttpCancelToken> cancelToken,
                          QByteArray body, ApiHttpHeaders headers);
    ~MeetingSseFrameSource();
    MeetingSseFrameSource(const MeetingSseFrameSource &) = delete;
    MeetingSseFrameSource &operator=(const MeetingSseFrameSource &) = delete;

    // One reader at a time.
    [[nodiscard]] static QCoro::Task<MeetingSseStep> next(std::shared_ptr<MeetingSseFrameSource> source);
    void cancel();
    bool isStarted() const { return m_started; }

private:
    bool isCancelled() const;
    void stop();

    MeetingSseOpener m_opener;
    QString m_path;
    std::shared_ptr<ApiHttpCancelToken> m_cancelToken;
    QByteArray m_body;
    ApiHttpHeaders m_headers;
    bool m_started = false;
    bool m_done = false;
    std::shared_ptr<ApiHttpByteStream> m_bytes;
    std::shared_ptr<SseFrameStream> m_frames;
};

// Typed events of a streamed meeting request, made lazily when read: either
// one event the client made itself (no request leaves) or the frames of a
// request, each parsed into an event (frames that give none are skipped) and
// a failure turned into one last event. It never fails; its end is an empty read.
template<typename Event>
class MeetingSseEventStream final {
public:
    using Parse = std::function<std::optional<Event>(const SseFrame &)>;
    using FailureEvent = std::function<Event(const MeetingSseFailure &)>;

    static std::shared_ptr<MeetingSseEventStream> ofEvent(Event event)
    {
        auto stream = std::shared_ptr<MeetingSseEventStream>(new MeetingSseEventStream);
        stream->m_single = std::move(event);
        return stream;
    }
    static std::shared_ptr<MeetingSseEventStream> ofRequest(std::shared_ptr<MeetingSseFrameSource> source, Parse parse,
                                                            FailureEvent failure)
    {
        auto stream = std::shared_ptr<MeetingSseEventStream>(new MeetingSseEventStream);
        stream->m_source = std::move(source);
        stream->m_parse = std::move(parse);
        stream->m_failure = std::move(failure);
        return stream;
    }

    // The next event; none once the stream has ended or was cancelled.
    [[nodiscard]] static QCoro::Task<std::optional<Event>> next(std::shared_ptr<MeetingSseEventStream> stream)
    {
        if (stream->m_single) {
            std::optional<Event> event = std::exchange(stream->m_single, std::nullopt);
            stream->m_done = true;
            co_return event;
        }
        while (stream->m_source && !stream->m_done) {
            QCoro::Task<MeetingSseStep> reading = MeetingSseFrameSource::next(stream->m_source);
            MeetingSseStep step = co_await std::move(reading);
            if (stream->m_done)
                break;
            if (step.failure) {
                stream->m_done = true;
                co_return stream->m_failure(*step.failure);
            }
            if (!step.frame) {
                stream->m_done = true;
                break;
            }
            if (std::optional<Event> event = stream->m_parse(*step.frame))
                co_return event;
        }
        co_return std::nullopt;
    }

    // Stops reading and releases the body; a read in progress ends empty.
    void cancel()
    {
        m_done = true;
        m_single.reset();
        if (m_source)
            m_source->cancel();
    }
    bool isDone() const { return m_done; }
    // False while nothing was read from a request (it has not left yet).
    bool isRequestStarted() const { return m_source && m_source->isStarted(); }

private:
    MeetingSseEventStream() = default;

    std::optional<Event> m_single;
    std::shared_ptr<MeetingSseFrameSource> m_source;
    Parse m_parse;
    FailureEvent m_failure;
    bool m_done = false;
};

} // namespace nolk
