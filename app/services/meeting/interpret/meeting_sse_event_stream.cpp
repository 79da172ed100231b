/*
 * Reads a meeting's server-sent events from a streaming POST, one frame per call to next(). The
 * request goes out on the first call; later calls continue the same parsed stream. Each step
 * carries a frame, a failure, or neither, which means the stream ended or was cancelled. Once
 * m_done is set, further steps are empty, so a failure is reported once. The helpers build request
 * bodies with a fixed key order and read a frame's event name and data.
 */
#include "app/services/meeting/interpret/meeting_sse_event_stream.h"

#include "app/common/text/ordered_json.h"
#include "app/network/http/api_http_manager.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <variant>

namespace nolk {

namespace {

QCoro::Task<ApiHttpResult> postMeetingStream(QString path, std::shared_ptr<ApiHttpCancelToken> cancelToken,
                                             QByteArray body, ApiHttpHeaders headers)
{
    ApiHttpOptions options;
    options.headers = std::move(headers);
    options.responseType = ApiHttpResponseType::stream;
    options.receiveTimeout = ApiHttpManager::kPostStreamReceiveTimeout;
    return ApiHttpManager::instance().post(std::move(path),
                                           ApiHttpPostArgs {.data = std::move(body),
                                                            .options = std::move(options),
                                                            .cancelToken = std::move(cancelToken)});
}

// Leaves the frame unset, so the caller can tell a failure from both a frame and a plain end.
MeetingSseStep failed(MeetingSseFailureKind kind, QString detail = {})
{
    return MeetingSseStep {.failure = MeetingSseFailure {.kind = kind, .detail = std::move(detail)}};
}

} // namespace

MeetingSseOpener defaultMeetingSseOpener()
{
    return &postMeetingStream;
}

// Writes the object by hand because QJsonObject does not keep insertion order: b=1, a=2 gives
// {"b":1,"a":2}. The keys are escaped here, but each value is copied in verbatim and must already
// be valid JSON text.
QByteArray meetingOrderedJsonOfTexts(const QList<std::pair<QString, QByteArray>> &fields)
{
    QByteArray json = "{";
    for (const auto &[key, text] : fields) {
        // A size above 1 means something follows the opening brace, so the first field gets no
        // comma and an empty list gives {}.
        if (json.size() > 1)
            json += ',';
        json += jsonValueText(key) + ':' + text;
    }
    return json + '}';
}

QByteArray meetingOrderedJson(const QList<std::pair<QString, QJsonValue>> &fields)
{
    QList<std::pair<QString, QByteArray>> texts;
    texts.reserve(fields.size());
    for (const auto &[key, value] : fields)
        texts.append({key, jsonValueText(value)});
    return meetingOrderedJsonOfTexts(texts);
}

// A frame without an event field counts as "message", the default of the event stream standard.
// Trimming and lower case let callers compare with plain lower-case names.
QString meetingSseEventName(const SseFrame &frame)
{
    return frame.value(QStringLiteral("event"), QStringLiteral("message")).trimmed().toLower();
}

// Nothing for data that is missing, malformed or not an object, so a text marker such as [DONE]
// gives nothing instead of an error.
std::optional<QJsonObject> meetingSseDataObject(const SseFrame &frame)
{
    const QString data = frame.value(QStringLiteral("data"));
    if (data.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// An empty opener is replaced by the default one. Nothing is sent yet.
MeetingSseFrameSource::MeetingSseFrameSource(MeetingSseOpener opener, QString path,
                                             std::shared_ptr<ApiHttpCancelToken> cancelToken, QByteArray body,
                                             ApiHttpHeaders headers)
    : m_opener(opener ? std::move(opener) : defaultMeetingSseOpener())
    , m_path(std::move(path))
    , m_cancelToken(std::move(cancelToken))
    , m_body(std::move(body))
    , m_headers(std::move(headers))
{
}

MeetingSseFrameSource::~MeetingSseFrameSource()
{
    stop();
}

bool MeetingSseFrameSource::isCancelled() const
{
    // A finished source counts as cancelled too, which is what makes next() return an empty step
    // after the end.
    return m_done || (m_cancelToken && m_cancelToken->isCancelled());
}

// May run at any time and more than once. Before the answer has arrived there is no m_frames to
// cancel, so only the flag is set and next() acts on it when it resumes. The shared cancel token
// is left untouched.
void MeetingSseFrameSource::stop()
{
    m_done = true;
    if (m_frames)
        m_frames->cancel();
}

void MeetingSseFrameSource::cancel()
{
    stop();
}

// Takes the shared pointer by value so the source outlives each suspension even if its owner lets
// go. Calls should follow one another: a second call made while the request is still opening finds
// no m_frames and returns an empty step, which looks like the end.
QCoro::Task<MeetingSseStep> MeetingSseFrameSource::next(std::shared_ptr<MeetingSseFrameSource> source)
{
    if (source->isCancelled()) {
        source->stop();
        co_return MeetingSseStep {};
    }
    if (!source->m_started) {
        // Set before the wait, so that an overlapping call cannot send the request a second time.
        source->m_started = true;
        QCoro::Task<ApiHttpResult> opening
            = source->m_opener(source->m_path, source->m_cancelToken, source->m_body, source->m_headers);
        const ApiHttpResult result = co_await std::move(opening);
        if (source->isCancelled()) {
            // The new stream is not in m_frames yet, so stop() cannot reach it. It has to be
            // cancelled here or it would stay open with no reader.
            if (result.isSuccess() && result.value().stream)
                result.value().stream->cancel();
            source->stop();
            co_return MeetingSseStep {};
        }
        if (!result.isSuccess()) {
            source->m_done = true;
            // A cancelled request is a quiet end, not a failure to show.
            if (result.error().kind == ApiHttpErrorKind::cancel)
                co_return MeetingSseStep {};
            co_return failed(MeetingSseFailureKind::transport, result.error().describe());
        }
        if (!result.value().stream) {
            source->m_done = true;
            co_return failed(MeetingSseFailureKind::emptyBody);
        }
        // The byte stream is kept beside the parser because its byte count is needed at the end to
        // recognise an empty body.
        source->m_bytes = result.value().stream;
        source->m_frames = SseFrameParser::parseByteStream(source->m_bytes);
    }
    while (source->m_frames) {
        QCoro::Task<std::optional<SseFrame>> reading = SseFrameStream::next(source->m_frames);
        std::optional<SseFrame> frame = co_await std::move(reading);
        // Frames that arrived with the cancellation are not handed out.
        if (source->isCancelled()) {
            source->stop();
            co_return MeetingSseStep {};
        }
        if (!frame) {
            source->m_done = true;
            const std::optional<ApiHttpStreamError> &error = source->m_frames->error();
            // A clean end after zero bytes is a failure, while one after any bytes is a normal
            // end, even if they held nothing but keepalives.
            if (!error)
                co_return source->m_bytes->bytesReceived() == 0 ? failed(MeetingSseFailureKind::emptyBody)
                                                                : MeetingSseStep {};
            if (const auto *http = std::get_if<ApiHttpError>(&*error)) {
                if (http->kind == ApiHttpErrorKind::cancel)
                    co_return MeetingSseStep {};
                co_return failed(MeetingSseFailureKind::transport, http->describe());
            }
            // Stream errors that are not HTTP errors are reported as unknown, with their
            // description as the detail.
            co_return failed(MeetingSseFailureKind::unknown, describeStreamError(*error));
        }
        // Keepalives are swallowed here, so one call may read several frames before it returns.
        if (SseFrameParser::isKeepalive(*frame))
            continue;
        co_return MeetingSseStep {.frame = std::move(*frame)};
    }
    co_return MeetingSseStep {};
}

} // namespace nolk
