/*
 * Runs one explanation request at a time and keeps the state a panel shows for it. startInterpret
 * validates the selection, resets the state through _beginRequest, then passes each event through
 * _shouldAcceptEvent and _applyEvent; _settleAfterStream decides the outcome if the stream stops
 * without one. A new start, a close and a disposal all go through _abortInFlight, which cancels
 * the token and bumps the generation, so a coroutine still waiting notices on resuming that it was
 * abandoned. m_finished marks that an outcome is reached and blocks later events. The inputs are
 * kept so that retry() can repeat the request.
 */
#include "app/services/meeting/interpret/word_interpret_controller.h"

#include "app/generated/l10n/l10n.h"
#include "app/utils/format_segment_start_time.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr QStringView kLogTag = u"MEETING";

void logLine(const QString &line)
{
    Log::debug(kLogTag, u"WORD_INTERPRET "_s + line);
}

// The dash stands for an absent value; a present but empty text stays empty, so the log tells the
// two apart.
QString orDash(const std::optional<QString> &text)
{
    return text ? *text : u"-"_s;
}

QString orDash(const std::optional<qint64> &number)
{
    return number ? QString::number(*number) : u"-"_s;
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

} // namespace

// There is no default case; a value outside the enumeration falls through to an empty name.
QString meetingWordInterpretStatusName(MeetingWordInterpretStatus status)
{
    switch (status) {
    case MeetingWordInterpretStatus::idle: return u"MeetingWordInterpretStatus.idle"_s;
    case MeetingWordInterpretStatus::streaming: return u"MeetingWordInterpretStatus.streaming"_s;
    case MeetingWordInterpretStatus::success: return u"MeetingWordInterpretStatus.success"_s;
    case MeetingWordInterpretStatus::failed: return u"MeetingWordInterpretStatus.failed"_s;
    }
    return {};
}

QString meetingWordInterpretErrorKindName(MeetingWordInterpretErrorKind kind)
{
    switch (kind) {
    case MeetingWordInterpretErrorKind::invalidSelection: return u"MeetingWordInterpretErrorKind.invalidSelection"_s;
    case MeetingWordInterpretErrorKind::selectionTooLong: return u"MeetingWordInterpretErrorKind.selectionTooLong"_s;
    case MeetingWordInterpretErrorKind::meetingNotReady: return u"MeetingWordInterpretErrorKind.meetingNotReady"_s;
    case MeetingWordInterpretErrorKind::failed: return u"MeetingWordInterpretErrorKind.failed"_s;
    }
    return {};
}

// A null service is replaced with a default-made one, so startInterpret can use m_service without
// a check.
WordInterpretController::WordInterpretController(std::shared_ptr<const MeetingWordInterpretHttpService> service,
                                                 QObject *parent)
    : QObject(parent)
    , m_service(service ? std::move(service) : std::make_shared<const MeetingWordInterpretHttpService>())
{
}

// Cancels the token that a suspended startInterpret also holds, so that the coroutine stops and
// does not go on with a destroyed object.
WordInterpretController::~WordInterpretController()
{
    dispose();
}

// Can be called repeatedly, as the destructor does after an explicit call. Afterwards
// startInterpret returns at once and notify() stays silent, while the last state remains readable.
void WordInterpretController::dispose()
{
    if (m_disposed)
        return;
    _abortInFlight();
    m_disposed = true;
}

void WordInterpretController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

// The text needs at least one letter or digit of any script: "42" passes, "?!" does not. That test
// comes first, so an overlong run of punctuation is invalid and not too long. Length is counted in
// UTF-16 units after trimming, so an emoji outside the basic plane counts as two, and a text of
// exactly kMaxSelectionLength passes.
std::optional<MeetingWordInterpretErrorKind> WordInterpretController::validateSelection(const QString &text)
{
    static const QRegularExpression letterOrNumber(u"[\\p{L}\\p{N}]"_s, QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !letterOrNumber.match(trimmed).hasMatch())
        return MeetingWordInterpretErrorKind::invalidSelection;
    if (trimmed.size() > kMaxSelectionLength)
        return MeetingWordInterpretErrorKind::selectionTooLong;
    return std::nullopt;
}

// No kind at all and the kind failed both give the general text. A message from the server is kept
// apart in m_serverErrorMessage and is not considered here.
QString WordInterpretController::errorMessage(const S &texts, std::optional<MeetingWordInterpretErrorKind> kind)
{
    if (!kind)
        return texts.meetingWordInterpretFailed();
    switch (*kind) {
    case MeetingWordInterpretErrorKind::invalidSelection: return texts.meetingWordInterpretInvalidSelection();
    case MeetingWordInterpretErrorKind::selectionTooLong: return texts.meetingWordInterpretSelectionTooLong();
    case MeetingWordInterpretErrorKind::meetingNotReady: return texts.meetingWordInterpretMeetingNotReady();
    case MeetingWordInterpretErrorKind::failed: break;
    }
    return texts.meetingWordInterpretFailed();
}

// Picks segments by their start time alone, with both window edges included: a start exactly
// kContextAfterMs past the offset is kept, one millisecond later is not. A segment that begins
// before the window and runs into it is left out. Lines keep the order of the list.
QString WordInterpretController::buildContextAroundOffsetMs(qint64 offsetMs, const QList<MeetingSegment> &segments)
{
    QStringList lines;
    for (const MeetingSegment &segment : segments) {
        const qint64 start = parseSegmentStartMs(segment.segmentStartTime);
        if (start < offsetMs - kContextBeforeMs || start > offsetMs + kContextAfterMs)
            continue;
        // Both parts are joined before the emptiness check, so a segment with text in just one of
        // them still counts.
        const QString text = QString(segment.fixedText + segment.tmpText).trimmed();
        if (text.isEmpty())
            continue;
        const QString speaker = segment.speakerName.value_or(QString()).trimmed();
        lines.append(speaker.isEmpty() ? text : speaker + u"："_s + text);
    }
    return lines.join(u'\n');
}

// Copies the segments behind the pointers, so the context stays as it was when taken even if the
// shared ones change later. Null entries are dropped, so the result can be shorter than the input.
QList<MeetingSegment> WordInterpretController::snapshotOf(const QList<MeetingSegmentPtr> &segments)
{
    QList<MeetingSegment> copy;
    copy.reserve(segments.size());
    for (const MeetingSegmentPtr &segment : segments) {
        if (segment)
            copy.append(*segment);
    }
    return copy;
}

// Cuts long text and states how many UTF-16 units were left out. A text five units over the limit
// ends in "…(+5)", or "…(+6)" if the cut had to move back by one.
QString WordInterpretController::logPreview(const QString &text)
{
    if (text.size() <= kLogPreviewLength)
        return text;
    // Never half a surrogate pair.
    qsizetype kept = kLogPreviewLength;
    // A high surrogate in the last kept place has its partner just beyond the cut, so it is
    // dropped too.
    if (text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + u"…(+"_s + QString::number(text.size() - kept) + u')';
}

// The arguments are taken by value because they are used after the state is reset and must not
// alias it: retry() passes the very members that _beginRequest overwrites.
QCoro::Task<> WordInterpretController::startInterpret(qint64 offsetMs, QString meetingId,
                                                      QList<MeetingSegment> segments, QString selectedText)
{
    if (m_disposed)
        co_return;
    const QString selection = selectedText.trimmed();
    if (const std::optional<MeetingWordInterpretErrorKind> kind = validateSelection(selection)) {
        logLine(u"reject kind="_s + meetingWordInterpretErrorKindName(*kind) + u" selected="_s
                + quoted(logPreview(selection)));
        // The earlier request is stopped first, since _abortInFlight clears m_finished and
        // _setFailed has to set it again. The panel stays open or closed as it was, and the same
        // selection is not offered for a retry.
        _abortInFlight();
        _setFailed(true, m_isOpen, *kind, false, true, selection);
        co_return;
    }
    _beginRequest(selection, offsetMs, meetingId, segments);
    // Taken after _beginRequest, which bumps the generation and creates the token; earlier copies
    // would belong to the request just aborted.
    const Guard guard(this, m_requestGeneration);
    const std::shared_ptr<ApiHttpCancelToken> token = m_cancelToken;
    const QString trimmedMeetingId = meetingId.trimmed();
    // Checked only after _beginRequest, so the panel opens with the selection in it and shows this
    // failure.
    if (trimmedMeetingId.isEmpty()) {
        logLine(u"reject meetingId empty"_s);
        _setFailed(true, true, MeetingWordInterpretErrorKind::meetingNotReady, true, true, selection);
        co_return;
    }
    const QString context = buildContextAroundOffsetMs(offsetMs, segments);
    // Milliseconds times 1000, so a clock at 5000 ms gives "sel-5000000". _shouldAcceptEvent
    // compares the ids in the events with this text.
    const QString taskId = u"sel-"_s + QString::number(Clock::current().nowMs() * 1000);
    logLine(u"start task="_s + taskId + u" meetingId="_s + trimmedMeetingId + u" offsetMs="_s
            + QString::number(offsetMs) + u" selected="_s + quoted(logPreview(selection)) + u" contextLen="_s
            + QString::number(context.size()));
    const MeetingWordInterpretRequest request {.taskId = taskId,
                                               .selectedText = selection,
                                               .meetingContext = context,
                                               .offsetMs = offsetMs,
                                               .meetingId = trimmedMeetingId,
                                               .scheduleId = QString()};
    // Nothing is sent yet; the request leaves with the first next() in the loop.
    const std::shared_ptr<MeetingWordInterpretEventStream> stream = m_service->interpret(request, token);
    while (true) {
        QCoro::Task<std::optional<MeetingWordInterpretSseEvent>> reading
            = MeetingWordInterpretEventStream::next(stream);
        const std::optional<MeetingWordInterpretSseEvent> event = co_await std::move(reading);
        // A request that was abandoned (or whose owner is gone) stops listening.
        if (!guard || token->isCancelled()) {
            stream->cancel();
            co_return;
        }
        if (!event)
            break;
        if (_shouldAcceptEvent(*event, taskId)) {
            // Logged before it is applied, because logEvent adds the event's text to the stored
            // length itself; the other way round the text would count twice.
            logEvent(*event);
            _applyEvent(*event);
            notify();
        }
    }
    logLine(u"stream_done task="_s + taskId + u" status="_s + meetingWordInterpretStatusName(m_status)
            + u" contentLen="_s + QString::number(m_content.size()));
    _settleAfterStream();
    // When a partial answer is accepted, _settleAfterStream leaves the loading flag set, so it is
    // cleared here, before the one notification for the final state.
    m_isLoading = false;
    notify();
}

// Does nothing without a stored selection, offset and segments, as after closePanel(). A missing
// meeting id is passed on as empty and ends as meetingNotReady.
QCoro::Task<> WordInterpretController::retry()
{
    if (m_selectedText.isEmpty() || !m_offsetMs || !m_contextSegments)
        co_return;
    QCoro::Task<> again
        = startInterpret(*m_offsetMs, m_meetingId.value_or(QString()), *m_contextSegments, m_selectedText);
    co_await std::move(again);
}

// The abort comes first so that a waiting coroutine cannot write into the cleared state.
// Forgetting the inputs also turns a later retry() into a no-op.
void WordInterpretController::closePanel()
{
    _abortInFlight();
    m_isOpen = false;
    m_isLoading = false;
    m_selectedText.clear();
    m_content.clear();
    m_status = MeetingWordInterpretStatus::idle;
    m_errorKind.reset();
    m_serverErrorMessage.reset();
    m_retryable = false;
    m_offsetMs.reset();
    m_meetingId.reset();
    m_contextSegments.reset();
    notify();
}

// The status stays idle, with only the loading flag set, until the first start or chunk arrives;
// _settleAfterStream relies on this to recognise a stream that brought nothing. The meeting id is
// stored untrimmed, and a retry trims it again.
void WordInterpretController::_beginRequest(const QString &selectedText, qint64 offsetMs, const QString &meetingId,
                                            const QList<MeetingSegment> &segments)
{
    _abortInFlight();
    m_cancelToken = ApiHttpCancelToken::create();
    m_selectedText = selectedText;
    m_isOpen = true;
    m_isLoading = true;
    m_content.clear();
    m_status = MeetingWordInterpretStatus::idle;
    m_errorKind.reset();
    m_serverErrorMessage.reset();
    m_retryable = false;
    m_offsetMs = offsetMs;
    m_meetingId = meetingId;
    m_contextSegments = segments;
    notify();
}

// Has a side effect: an accepted number becomes the new m_lastSeq, so it must be called once per
// event. Numbers have to rise but may skip: after 3, a second 3 or a 2 is dropped and 5 passes.
bool WordInterpretController::_shouldAcceptEvent(const MeetingWordInterpretSseEvent &event, const QString &taskId)
{
    if (m_finished)
        return false;
    // An event without a task id is accepted; only an id that names another task is refused.
    const QString eventTask = event.taskId.value_or(QString()).trimmed();
    if (!eventTask.isEmpty() && eventTask != taskId)
        return false;
    // Unnumbered events pass and leave m_lastSeq as it was.
    if (!event.seq)
        return true;
    if (m_lastSeq && *event.seq <= *m_lastSeq)
        return false;
    m_lastSeq = event.seq;
    return true;
}

// Expects to run before _applyEvent. For an end, totalLen is the stored length plus the event's
// own, so 120 stored and 30 new units are logged as 150.
void WordInterpretController::logEvent(const MeetingWordInterpretSseEvent &event)
{
    const QString task = orDash(event.taskId);
    const QString seq = orDash(event.seq);
    const QString text = event.content.value_or(QString());
    switch (event.type) {
    case MeetingWordInterpretEventType::start: logLine(u"start_event task="_s + task + u" seq="_s + seq); break;
    case MeetingWordInterpretEventType::chunk:
        logLine(u"chunk task="_s + task + u" seq="_s + seq + u" text="_s + quoted(logPreview(text)));
        break;
    case MeetingWordInterpretEventType::end:
        logLine(u"end task="_s + task + u" seq="_s + seq + u" text="_s + quoted(logPreview(text)) + u" totalLen="_s
                + QString::number(m_content.size() + text.size()));
        break;
    case MeetingWordInterpretEventType::error:
        logLine(u"fail_event task="_s + task + u" code="_s + orDash(event.code) + u" msg="_s
                + quoted(event.message.value_or(QString())) + u" retryable="_s
                + (event.retryable ? u"true"_s : u"false"_s));
        break;
    }
}

// An end or an error sets m_finished, after which _shouldAcceptEvent refuses whatever the stream
// still delivers.
void WordInterpretController::_applyEvent(const MeetingWordInterpretSseEvent &event)
{
    switch (event.type) {
    case MeetingWordInterpretEventType::start:
        m_status = MeetingWordInterpretStatus::streaming;
        m_isLoading = true;
        break;
    case MeetingWordInterpretEventType::chunk:
        m_status = MeetingWordInterpretStatus::streaming;
        if (event.content && !event.content->isEmpty())
            m_content += *event.content;
        m_isLoading = true;
        break;
    // The final text is appended to the chunks and does not replace them; an end without text
    // leaves the answer as it stands.
    case MeetingWordInterpretEventType::end:
        if (event.content && !event.content->isEmpty())
            m_content += *event.content;
        m_status = MeetingWordInterpretStatus::success;
        m_finished = true;
        m_isLoading = false;
        m_errorKind.reset();
        m_serverErrorMessage.reset();
        m_retryable = false;
        break;
    case MeetingWordInterpretEventType::error: {
        // An error that arrives before any text can be retried even if the server says otherwise.
        // Text already received is kept beside the error.
        const bool noContentYet = m_content.isEmpty();
        m_status = MeetingWordInterpretStatus::failed;
        m_finished = true;
        m_isLoading = false;
        m_errorKind = MeetingWordInterpretErrorKind::failed;
        const QString message = event.message.value_or(QString());
        // A blank message is stored as none, so a reader need not tell blank from missing.
        m_serverErrorMessage = message.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(message);
        m_retryable = event.retryable || noContentYet;
        break;
    }
    }
}

// Handles a stream that stopped without an end or error event. Chunks with visible text make it a
// success; a start alone, blank chunks or no event at all make it a failure that can be retried.
void WordInterpretController::_settleAfterStream()
{
    if (m_finished)
        return;
    const bool streaming = m_status == MeetingWordInterpretStatus::streaming;
    if (streaming && !m_content.trimmed().isEmpty()) {
        // The partial answer counts as the answer.
        m_status = MeetingWordInterpretStatus::success;
        m_retryable = false;
        m_errorKind.reset();
        m_serverErrorMessage.reset();
        m_finished = true;
        return;
    }
    // Does not notify, because startInterpret does so right after this returns.
    if (streaming || m_status == MeetingWordInterpretStatus::idle)
        _setFailed(false, true, MeetingWordInterpretErrorKind::failed, true, false);
}

// Without a selectedText the stored selection is kept. Any earlier server message is dropped, so
// the error kind alone describes this failure.
void WordInterpretController::_setFailed(bool clearContent, bool isOpen, MeetingWordInterpretErrorKind kind,
                                         bool retryable, bool notifyNow, std::optional<QString> selectedText)
{
    m_isOpen = isOpen;
    m_isLoading = false;
    if (selectedText)
        m_selectedText = *selectedText;
    if (clearContent)
        m_content.clear();
    m_status = MeetingWordInterpretStatus::failed;
    m_errorKind = kind;
    m_serverErrorMessage.reset();
    m_retryable = retryable;
    m_finished = true;
    if (notifyNow)
        notify();
}

// Leaves the visible state alone and sends no notification; callers set what should be shown next.
// The generation is bumped even when no token exists, which outdates every earlier guard.
void WordInterpretController::_abortInFlight()
{
    if (m_cancelToken && !m_cancelToken->isCancelled())
        m_cancelToken->cancel(u"WordInterpretController cancel"_s);
    m_cancelToken.reset();
    m_requestGeneration.bump();
    // Cleared so that the next request can number its events from the beginning again.
    m_lastSeq.reset();
    m_finished = false;
}

} // namespace nolk
