/*
 * Pairs a meeting's transcript segments with their translations into one target and signals the
 * page as they change. hydrateFromDetail supplies the segments and languages first. Opening the
 * tab, choosing a target and retrying then lead to loadForTarget, which asks for the stored status
 * and either takes the finished result or hands over to consumeStream. Both outcomes write the
 * same item list, whose id index and first-blank position must stay in step with it. Loads and
 * probes suspend while this state can change, so they remember generation numbers before a wait
 * and compare them after it.
 */
#include "app/services/meeting/detail/meeting_detail_translation_controller.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_types.h"
#include "app/services/meeting/detail/meeting_detail_transcript.h"
#include "runtime/async/guard.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace meeting_detail_translation_internal {

constexpr QStringView kMeetingDetailTranslationTag = u"MeetingDetailTranslation";

} // namespace meeting_detail_translation_internal

MeetingDetailTranslationController::MeetingDetailTranslationController(
    std::shared_ptr<const MeetingTranslateHttpService> service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

MeetingDetailTranslationController::~MeetingDetailTranslationController()
{
    // Cancels a stream still being read. The disposed flag this sets also keeps notify() from
    // emitting during destruction.
    dispose();
}

std::optional<MeetingTranslationTarget> MeetingDetailTranslationController::effectiveTarget() const
{
    // A choice made on the page wins over the stored target. hydrateFromDetail leaves
    // m_selectedTarget alone, so the choice also outlives a newly applied detail.
    return m_selectedTarget ? m_selectedTarget : m_detailTarget;
}

std::optional<int> MeetingDetailTranslationController::waitingSegmentIndex() const
{
    // m_firstBlank equals the list size when no item is blank, so this bound covers both a fully
    // translated list and an empty one. With three items of which the first is translated, the
    // result is 1 while loading or streaming.
    if ((!m_loading && !m_streaming) || m_firstBlank >= m_items.size())
        return std::nullopt;
    return m_firstBlank;
}

QString MeetingDetailTranslationController::translationDisplayText(int index, const S &texts) const
{
    if (index < 0 || index >= m_items.size())
        return u"—"_s;
    const QString translation = m_items.at(index).translation.trimmed();
    if (!translation.isEmpty())
        return translation;
    // Only the waiting item can be waited for: every item before it has its translation.
    if (waitingSegmentIndex() == index)
        return texts.meetingTranslationWaiting();
    return u"—"_s;
}

bool MeetingDetailTranslationController::hasCachedTranslationContent() const
{
    // Completion counts by itself: a finished result without one usable text is still a result,
    // and the next tab visit asks again quietly instead of showing the loading state.
    if (m_complete)
        return true;
    for (const MeetingTranslationTurnItem &item : m_items)
        if (!isBlankMeetingTranslation(item.translation))
            return true;
    return false;
}

void MeetingDetailTranslationController::rebuildShell(std::optional<MeetingTranslationTarget> target,
                                                      const QHash<QString, QString> &translations)
{
    const QString code = target ? meeting_translation_target::apiCode(*target) : QString();
    QList<MeetingTranslationTurnItem> items;
    items.reserve(m_segments.size());
    for (const MeetingTranscriptSegment &segment : std::as_const(m_segments)) {
        MeetingTranslationTurnItem item;
        item.segmentId = segment.segmentId;
        item.speakerName = meetingSegmentSpeakerLabel(segment);
        item.sourceText = segment.text;
        // A segment missing from the map gets an empty string. Both map builders leave out empty
        // ids, so a segment without an id starts blank rather than taking another one's text.
        item.translation = translations.value(segment.segmentId);
        item.targetLanguage = code;
        items.append(std::move(item));
    }
    // Equal lists end here without itemsReset, so views keep their rows. The index and
    // m_firstBlank still fit, since they were derived from an identical list.
    if (items == m_items)
        return;
    m_items = std::move(items);
    m_itemIndex.clear();
    // The first item of a repeated id keeps the entry: ids a, b, a give a=0 and b=1. The index
    // must be rebuilt whenever m_items is replaced, or upsertTranslation would write to the wrong
    // row.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (!m_itemIndex.contains(m_items.at(i).segmentId))
            m_itemIndex.insert(m_items.at(i).segmentId, int(i));
    // advanceFirstBlank moves forward only, so a new list has to start again from 0.
    m_firstBlank = 0;
    advanceFirstBlank();
    Q_EMIT itemsReset();
}

// Carries the shown texts over a rebuild, keyed by segment id because positions may shift with a
// new transcript. Blank ones are left out and become blank again through the map's default.
QHash<QString, QString> MeetingDetailTranslationController::translationMapFromItems() const
{
    QHash<QString, QString> map;
    for (const MeetingTranslationTurnItem &item : m_items)
        if (!item.segmentId.isEmpty() && !isBlankMeetingTranslation(item.translation))
            map.insert(item.segmentId, item.translation);
    return map;
}

QHash<QString, QString>
MeetingDetailTranslationController::segmentsToTranslationMap(const QList<MeetingTranslatedSegment> &segments)
{
    QHash<QString, QString> map;
    for (const MeetingTranslatedSegment &segment : segments)
        if (!segment.segmentId.isEmpty() && !segment.translatedText.isEmpty())
            map.insert(segment.segmentId, segment.translatedText);
    return map;
}

// Returns true only when the item really changed, so the caller skips notify() for a repeated
// frame. An equal text with a different language code still counts as a change.
bool MeetingDetailTranslationController::upsertTranslation(const QString &segmentId, const QString &translation,
                                                           const QString &targetLanguage)
{
    const auto found = m_itemIndex.constFind(segmentId);
    // A frame for a segment the transcript does not have is dropped.
    if (found == m_itemIndex.constEnd())
        return false;
    MeetingTranslationTurnItem &item = m_items[*found];
    if (item.translation == translation && item.targetLanguage == targetLanguage)
        return false;
    item.translation = translation;
    item.targetLanguage = targetLanguage;
    // The translations come in order: the first untranslated item moves on at the cost of what arrived.
    if (*found == m_firstBlank)
        advanceFirstBlank();
    // Emitted after the item and m_firstBlank are updated, so a slot that asks for
    // waitingSegmentIndex() already gets the new position.
    Q_EMIT itemChanged(*found);
    return true;
}

void MeetingDetailTranslationController::advanceFirstBlank()
{
    // Steps over items that were filled ahead of their turn. With items 0, 1 and 3 translated the
    // position is 2; once item 2 arrives it goes to 4, which for four items means nothing is left
    // to wait for.
    while (m_firstBlank < m_items.size() && !isBlankMeetingTranslation(m_items.at(m_firstBlank).translation))
        ++m_firstBlank;
}

bool MeetingDetailTranslationController::setError(const QString &message)
{
    if (m_hasError && m_errorMessage == message)
        return false;
    m_errorMessage = message;
    m_hasError = true;
    return true;
}

void MeetingDetailTranslationController::cancelSse()
{
    // Both members are emptied before either cancel runs, so code reached from a cancel finds
    // nothing here to cancel a second time.
    const std::shared_ptr<ApiHttpCancelToken> token = std::exchange(m_sseCancelToken, nullptr);
    if (const std::shared_ptr<MeetingTranslateEventStream> stream = std::exchange(m_stream, nullptr))
        stream->cancel();
    if (token && !token->isCancelled())
        token->cancel(kCancelReason.toString());
}

void MeetingDetailTranslationController::releaseStream(const std::shared_ptr<ApiHttpCancelToken> &token)
{
    // A newer load may already have stored its own token and stream. Comparing tokens keeps an
    // ending reader from dropping those of its successor.
    if (m_sseCancelToken != token)
        return;
    m_sseCancelToken.reset();
    m_stream.reset();
}

void MeetingDetailTranslationController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void MeetingDetailTranslationController::hydrateFromDetail(const QString &meetingId,
                                                           const QList<MeetingTranscriptSegment> &segments,
                                                           const std::optional<QString> &transcriptLanguage,
                                                           const std::optional<QString> &translateLanguage)
{
    if (m_disposed)
        return;
    m_meetingId = meetingId.trimmed();
    m_detailTarget = meeting_translation_target::tryParse(translateLanguage);
    m_sourceLanguage = meeting_translation_target::tryParse(transcriptLanguage);
    // A stored target equal to the spoken language leaves nothing to translate, so it counts as no
    // target. An unset target is excluded first, because two empty optionals would also compare
    // equal.
    if (m_detailTarget && m_detailTarget == m_sourceLanguage)
        m_detailTarget.reset();
    m_segments.clear();
    // Segments with blank text get no row, so item indexes count the kept segments and can differ
    // from positions in the caller's list.
    for (const MeetingTranscriptSegment &segment : segments)
        if (!segment.text.trimmed().isEmpty())
            m_segments.append(segment);
    rebuildShell(effectiveTarget(), translationMapFromItems());
    notify();
}

QCoro::Task<> MeetingDetailTranslationController::onTabSelected()
{
    if (m_disposed)
        co_return;
    const std::optional<MeetingTranslationTarget> target = effectiveTarget();
    // With no target the source rows stay but lose their translations, because rebuildShell gets
    // an empty map here.
    if (!target) {
        cancelSse();
        m_loading = m_streaming = m_complete = m_hasError = false;
        m_errorMessage.reset();
        rebuildShell(std::nullopt);
        notify();
        co_return;
    }
    // Silent is asked for when something can stay on screen, so coming back to the tab does not
    // blank the rows while the status is checked.
    QCoro::Task<> loading = loadForTarget(*target, hasCachedTranslationContent());
    co_await std::move(loading);
}

void MeetingDetailTranslationController::onTabLeft()
{
    if (m_disposed)
        return;
    // A stream of a tab nobody sees is not read on; what it gave stays.
    cancelSse();
    m_loading = m_streaming = false;
    notify();
}

QCoro::Task<> MeetingDetailTranslationController::probeCompletionStatus()
{
    if (m_disposed)
        co_return;
    const std::optional<MeetingTranslationTarget> target = effectiveTarget();
    if (!target || m_meetingId.isEmpty()) {
        m_complete = false;
        notify();
        co_return;
    }
    // A running load or stream settles m_complete itself, so a probe beside it could only
    // interfere.
    if (m_loading || m_streaming)
        co_return;
    // The probe raises its own counter but merely remembers the load counter. A newer probe or
    // load therefore voids this one, while a probe does not void a load.
    const quint64 probe = ++m_probeGeneration;
    const quint64 load = m_loadGeneration;
    const Guard guard(this);
    QCoro::Task<MeetingTranslateStatusResult> asking = fetchTranslateStatusOnce(m_meetingId, *target);
    const MeetingTranslateStatusResult result = co_await std::move(asking);
    // The guard is tested first because the other conditions read members, which is not allowed
    // once the controller is gone.
    if (!guard || m_disposed || probe != m_probeGeneration || load != m_loadGeneration || m_loading || m_streaming)
        co_return;
    if (result.resMessage) {
        // A probe shows no error of its own.
        m_complete = false;
    } else if (result.complete) {
        // The stored texts go into the rows at once, so a later onTabSelected finds cached content
        // and loads quietly.
        rebuildShell(target, segmentsToTranslationMap(result.segments));
        m_complete = true;
        m_errorMessage.reset();
        m_hasError = false;
    } else {
        m_complete = false;
    }
    notify();
}

QCoro::Task<> MeetingDetailTranslationController::confirmTarget(MeetingTranslationTarget target)
{
    // An unknown source language is an empty optional and equals no target, so then the choice
    // goes through. Choosing the current target again runs a full, visible load.
    if (m_disposed || m_sourceLanguage == target)
        co_return;
    m_selectedTarget = target;
    QCoro::Task<> loading = loadForTarget(target);
    co_await std::move(loading);
}

QCoro::Task<> MeetingDetailTranslationController::retry()
{
    const std::optional<MeetingTranslationTarget> target = effectiveTarget();
    if (!target || m_disposed)
        co_return;
    QCoro::Task<> loading = loadForTarget(*target);
    co_await std::move(loading);
}

QCoro::Task<> MeetingDetailTranslationController::loadForTarget(MeetingTranslationTarget target, bool silent)
{
    if (m_disposed)
        co_return;
    if (m_meetingId.isEmpty()) {
        setError(S::current().meetingTranslationUnavailable());
        m_loading = m_streaming = false;
        notify();
        co_return;
    }
    // Raised before the old stream is cancelled, so an older load fails isCurrent() when it
    // resumes and leaves the fields to this one.
    const quint64 generation = ++m_loadGeneration;
    cancelSse();
    const bool quiet = silent && hasCachedTranslationContent();
    // A cheap shared copy. rebuildShell replaces m_items instead of editing it, so the old list
    // stays here for comparison.
    const QList<MeetingTranslationTurnItem> before = m_items;
    if (quiet) {
        rebuildShell(target, translationMapFromItems());
        if (m_items != before)
            notify();
    } else {
        m_loading = true;
        m_streaming = m_complete = m_hasError = false;
        m_errorMessage.reset();
        rebuildShell(target);
        notify();
    }
    const Guard guard(this);
    QCoro::Task<MeetingTranslateStatusResult> asking = fetchTranslateStatusOnce(m_meetingId, target);
    const MeetingTranslateStatusResult result = co_await std::move(asking);
    if (!guard || !isCurrent(generation))
        co_return;
    if (result.resMessage) {
        // Read before the flags are cleared. setError stands first in the condition below because
        // a short circuit on flags would skip storing the message.
        const bool flags = m_loading || m_streaming;
        m_loading = m_streaming = false;
        if (setError(*result.resMessage) || flags)
            notify();
        co_return;
    }
    if (result.complete) {
        const QList<MeetingTranslationTurnItem> shown = m_items;
        const bool flags = m_loading || m_streaming || !m_complete || m_hasError;
        rebuildShell(target, segmentsToTranslationMap(result.segments));
        m_loading = m_streaming = false;
        m_complete = true;
        m_errorMessage.reset();
        m_hasError = false;
        if (!quiet || flags || m_items != shown)
            notify();
        co_return;
    }
    m_loading = false;
    m_streaming = true;
    // In the quiet case nothing is told yet; the page hears of the stream with the first changed
    // text, an error or the end.
    if (!quiet)
        notify();
    QCoro::Task<> consuming = consumeStream(target, generation);
    co_await std::move(consuming);
}

QCoro::Task<> MeetingDetailTranslationController::consumeStream(MeetingTranslationTarget target, quint64 generation)
{
    // The local token identifies this reader. m_sseCancelToken may belong to a later load by the
    // time a read returns, so the checks below use the local one.
    const std::shared_ptr<ApiHttpCancelToken> token = ApiHttpCancelToken::create();
    m_sseCancelToken = token;
    const QString code = meeting_translation_target::apiCode(target);
    const std::shared_ptr<MeetingTranslateEventStream> stream = m_service->translateStream(token, m_meetingId, code);
    m_stream = stream;
    const Guard guard(this);
    while (true) {
        QCoro::Task<std::optional<MeetingTranslateSseEvent>> reading = MeetingTranslateEventStream::next(stream);
        const std::optional<MeetingTranslateSseEvent> event = co_await std::move(reading);
        // Cancelled, disposed or overtaken by a newer load: quietly, nothing more is taken.
        if (!guard || !isCurrent(generation) || token->isCancelled())
            co_return;
        if (!event)
            break; // closed without an end frame: the server said all it had
        const QString errorCode = event->errorCode.value_or(QString());
        const QString errorMessage = event->errorMessage.value_or(QString());
        // Either field alone marks an error frame. The message is shown if it has visible text,
        // otherwise a general one; the code goes to the log only. Translations received so far
        // stay in the items.
        if (!errorCode.isEmpty() || !errorMessage.isEmpty()) {
            Log::warning(kMeetingDetailTranslationTag,
                         u"[MEETING][TRANSLATE][DETAIL] sse error: "_s + (errorCode.isEmpty() ? u"-"_s : errorCode));
            m_loading = m_streaming = m_complete = false;
            const QString trimmed = errorMessage.trimmed();
            setError(trimmed.isEmpty() ? S::current().meetingTranslationFailed() : trimmed);
            notify();
            releaseStream(token);
            co_return;
        }
        const QString segmentId = event->segmentId.trimmed();
        const QString text = event->translatedText.value_or(QString()).trimmed();
        // The text is stored before the end flag is looked at, so a closing frame that carries a
        // translation still counts. A frame without a language is taken to be in the requested
        // one.
        if (!segmentId.isEmpty() && !text.isEmpty()
            && upsertTranslation(segmentId, text, event->targetLanguage.isEmpty() ? code : event->targetLanguage))
            notify();
        if (event->end)
            break;
    }
    releaseStream(token);
    m_loading = m_streaming = false;
    m_complete = true;
    notify();
}

QCoro::Task<MeetingTranslateStatusResult>
MeetingDetailTranslationController::fetchTranslateStatusOnce(QString meetingId, MeetingTranslationTarget target)
{
    const QString code = meeting_translation_target::apiCode(target);
    // The meeting and the target together form the key: meeting 42 with code en gives 42|en. The
    // id is a by-value parameter, so it stays valid in the coroutine even if m_meetingId changes
    // meanwhile.
    const QString key = meetingId.trimmed() + u'|' + code;
    // Another key takes a flight of its own; the old one still ends for its own callers.
    if (!m_statusRequest || m_statusRequestKey != key) {
        m_statusRequest = std::make_unique<SingleFlight<MeetingTranslateStatusResult>>();
        m_statusRequestKey = key;
    }
    // The request captures its own share of the service and copies of its arguments, so it does
    // not reach back into the controller.
    const std::shared_ptr<const MeetingTranslateHttpService> service = m_service;
    QCoro::Task<MeetingTranslateStatusResult> asking
        = m_statusRequest->run([service, meetingId, code] { return service->fetchTranslateStatus(meetingId, code); });
    MeetingTranslateStatusResult result = co_await std::move(asking);
    co_return result;
}

void MeetingDetailTranslationController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_loadGeneration;
    cancelSse();
}

bool isBlankMeetingTranslation(const QString &text)
{
    // True for an empty string too, as all_of holds on an empty range.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QString meetingDetailTranslationHydrateSignature(const MeetingDetail &detail, const QString &pageMeetingId)
{
    const QString id = (detail.meetingId.isEmpty() ? pageMeetingId : detail.meetingId).trimmed();
    // Meeting m1, target en, source zh and one segment s1 with text Hello give m1|en|zh|s1:Hello.
    // Blank segments are skipped just as hydrateFromDetail skips them, so a change in them alone
    // causes no new hydration. A segment without an id still adds its colon and text.
    QString signature = id + u'|' + detail.translateLanguage.value_or(QString()).trimmed() + u'|'
        + detail.transcriptLanguage.value_or(QString()).trimmed();
    for (const MeetingTranscriptSegment &segment : detail.segments) {
        const QString text = segment.text.trimmed();
        if (text.isEmpty())
            continue;
        signature += u'|';
        if (!segment.segmentId.isEmpty())
            signature += segment.segmentId;
        signature += u':' + text;
    }
    return signature;
}

} // namespace nolk
