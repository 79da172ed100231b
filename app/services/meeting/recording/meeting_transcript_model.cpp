/*
 * Presents transcript segments, timeline notices and a footer as one flat list of rows. Speech
 * updates are merged into m_segments, which calls back here as observer around each structural
 * change so that the matching row signals are sent. Notices and the footer sit in m_extras, a
 * sorted list that syncExtras reconciles with what m_store and m_footer ask for; rowOfSegment and
 * locate use its anchors to translate between segment positions and rows. Content changes are
 * gathered by segment id and reach views only through flushPendingChanges.
 */
#include "app/services/meeting/recording/meeting_transcript_model.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kMeetingTranscriptLogTag = u"MEETING";

QString meetingTranscriptBoolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString meetingTranscriptClockText(const QDateTime &time)
{
    return time.toLocalTime().time().toString(u"HH:mm:ss"_s);
}

// A missing value becomes an invalid QVariant, so a view can tell it from an empty string.
QVariant meetingTranscriptOptionalText(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

// The order sets the priority: a transient notice hides the offline one, which hides the service
// one. Nothing is returned when no condition holds.
std::optional<TranscriptFooterNotice> resolveTranscriptFooter(const std::optional<TranscriptFooterNotice> &transient,
                                                              bool realtimeOffline, bool realtimeServiceUnavailable,
                                                              bool asrDegraded, const S &texts)
{
    if (transient)
        return transient;
    if (realtimeOffline)
        return TranscriptFooterNotice {texts.meetingRealtimeTranscriptPaused(),
                                       meeting_transcript_icon::kInfo.toString(), false};
    if (realtimeServiceUnavailable || asrDegraded)
        return TranscriptFooterNotice {texts.meetingRealtimeTranscriptPausedService(),
                                       meeting_transcript_icon::kInfo.toString(), false};
    return std::nullopt;
}

MeetingTranscriptModel::MeetingTranscriptModel(QObject *parent)
    : QAbstractListModel(parent)
{
    m_segments.setObserver(this);
    m_transientFooterTimer.setSingleShot(true);
    // When the transient notice runs out, the footer falls back to whatever the realtime flags
    // call for by then.
    connect(&m_transientFooterTimer, &Timer::timeout, this, [this] {
        m_transientFooter.reset();
        updateFooter();
    });
}

MeetingTranscriptModel::~MeetingTranscriptModel()
{
    // Detached first, so that the list cannot call back into a model that is being destroyed.
    m_segments.setObserver(nullptr);
}

int MeetingTranscriptModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : m_segments.size() + int(m_extras.size());
}

QVariant MeetingTranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The variant tells the two kinds of row apart: an int is a position in m_segments, a
    // qsizetype an index into m_extras.
    const std::variant<int, qsizetype> located = locate(index.row());
    if (const qsizetype *extra = std::get_if<qsizetype>(&located)) {
        const TranscriptFooterNotice &notice = m_extras.at(*extra).notice;
        switch (role) {
        case Qt::DisplayRole: return notice.text;
        case RowKindRole: return int(RowKind::Notice);
        case IconAssetRole: return notice.iconAsset;
        case PositiveRole: return notice.positive;
        default: return {};
        }
    }
    const MeetingSegment &segment = *m_segments.at(std::get<int>(located));
    switch (role) {
    case Qt::DisplayRole: return segment.displayText();
    case RowKindRole: return int(RowKind::Segment);
    case SegmentIdRole: return segment.segmentId;
    case SpeakerIdRole: return meetingTranscriptOptionalText(segment.speakerId);
    case SpeakerNameRole: return meetingTranscriptOptionalText(segment.speakerName);
    case SpeakerUnresolvedRole: return segment.speakerUnresolved;
    case SpeakerRecognizingRole: return segment.isSpeakerRecognizing();
    case SpeakerAvatarRole: return meetingTranscriptOptionalText(segment.speakerAvatar);
    case SpeakerAvatarInitialRole: return meetingTranscriptOptionalText(segment.speakerAvatarInitial);
    case SegmentStartTimeRole: return segment.segmentStartTime;
    case FixedTextRole: return segment.fixedText;
    case TmpTextRole: return segment.tmpText;
    case CompletedRole: return segment.completed;
    case MarkRole: return segment.isMark;
    default: return {};
    }
}

QHash<int, QByteArray> MeetingTranscriptModel::roleNames() const
{
    return {
        {Qt::DisplayRole, "display"},
        {RowKindRole, "rowKind"},
        {SegmentIdRole, "segmentId"},
        {SpeakerIdRole, "speakerId"},
        {SpeakerNameRole, "speakerName"},
        {SpeakerUnresolvedRole, "speakerUnresolved"},
        {SpeakerRecognizingRole, "isSpeakerRecognizing"},
        {SpeakerAvatarRole, "speakerAvatar"},
        {SpeakerAvatarInitialRole, "speakerAvatarInitial"},
        {SegmentStartTimeRole, "segmentStartTime"},
        {FixedTextRole, "fixedText"},
        {TmpTextRole, "tmpText"},
        {CompletedRole, "completed"},
        {MarkRole, "isMark"},
        {IconAssetRole, "iconAsset"},
        {PositiveRole, "positive"},
    };
}

// Returns whether the update changed the segments; data without a segment id is ignored.
bool MeetingTranscriptModel::applyAsrText(const BackMeetingAsrTextData &data)
{
    if (!data.segmentId || data.segmentId->isEmpty())
        return false;
    const QString segmentId = *data.segmentId;
    Log::info(kMeetingTranscriptLogTag,
              u"ASR seg="_s + segmentId + u" time="_s + data.segmentStartTime + u" end="_s
                  + meetingTranscriptBoolText(data.isEnd) + u" mark="_s + meetingTranscriptBoolText(data.isMark)
                  + u" text=\""_s + data.fixedText + data.tmpText + u'"');
    const bool changed = MeetingTranscriptWsUpdate::applyAsr(data, m_markExcluded, m_segments);
    // Relocation may reorder segments and shift anchors, so it comes before syncExtras, which
    // compares the extras with the final order.
    if (changed)
        relocateContinued(segmentId);
    syncExtras();
    return changed;
}

bool MeetingTranscriptModel::applySegmentComplete(const BackMeetingSegmentCompleteData &data)
{
    if (!data.segmentId || data.segmentId->isEmpty())
        return false;
    const QString segmentId = *data.segmentId;
    const bool hasAvatar = data.speakerAvatar && !data.speakerAvatar->isEmpty();
    Log::info(kMeetingTranscriptLogTag,
              u"SEGMENT_COMPLETE seg="_s + segmentId + u" time="_s + data.segmentStartTime + u" speaker="_s
                  + data.speakerName.value_or(u"?"_s) + u" avatar="_s + (hasAvatar ? u"✓"_s : u"✗"_s) + u" initial="_s
                  + data.speakerAvatarInitial.value_or(u"-"_s) + u" mark="_s + meetingTranscriptBoolText(data.isMark)
                  + u" text=\""_s + data.text + u'"');
    // The merge reports false when it has nothing to apply; rows and notices are then left alone.
    if (!MeetingTranscriptWsUpdate::applySegmentComplete(data, m_markExcluded, m_segments)) {
        Log::info(kMeetingTranscriptLogTag, u"SEGMENT_COMPLETE skipped duplicate seg="_s + segmentId);
        return false;
    }
    relocateContinued(segmentId);
    syncExtras();
    return true;
}

void MeetingTranscriptModel::finalizeIncompleteSegmentsLocally()
{
    // The qualifier is needed: the member function of the same name hides the free one inside this
    // class.
    nolk::mergeStreamingTailIntoFixed(m_segments);
    markRecognizingSpeakersUnresolved(m_segments);
}

void MeetingTranscriptModel::mergeStreamingTailIntoFixed()
{
    nolk::mergeStreamingTailIntoFixed(m_segments);
}

void MeetingTranscriptModel::notifySegmentChanged(const QString &segmentId)
{
    // Through the list, which keeps what changed for its next pass.
    if (const std::optional<int> position = m_segments.indexOf(segmentId))
        m_segments.noteChanged(*position);
}

void MeetingTranscriptModel::markSegmentsAtOfflineStart()
{
    m_store.markSegmentsAtOfflineStart(m_segments);
}

void MeetingTranscriptModel::beginOfflineCycle()
{
    m_store.beginOfflineCycle(m_segments);
    syncExtras();
}

// Does nothing and returns false unless both an offline start and its anchor are recorded; both
// are dereferenced or relied on below.
bool MeetingTranscriptModel::commitNetworkRecoveryTimelineNotices()
{
    if (!m_store.offlineStartedAt() || !m_store.offlineAnchorIndex())
        return false;
    const S texts = S::current();
    // The first notice shows the time the connection was lost, the second the time of this call.
    const TranscriptFooterNotice lost {
        texts.meetingNetworkDisconnectedTimeline(meetingTranscriptClockText(*m_store.offlineStartedAt())),
        meeting_transcript_icon::kWifiOff.toString(), false};
    const TranscriptFooterNotice restored {
        texts.meetingNetworkRestoredTimeline(meetingTranscriptClockText(Clock::current().now())),
        meeting_transcript_icon::kCheck.toString(), true};
    m_store.commitRecoveryNotices(lost, restored, m_segments);
    // The store only records the notices; this call turns them into rows.
    syncExtras();
    return true;
}

// The three flags are stored before the single footer update, so no intermediate combination is
// shown. The offline flag also affects where the footer sits.
void MeetingTranscriptModel::setRealtimeState(bool realtimeOffline, bool realtimeServiceUnavailable, bool asrDegraded)
{
    m_realtimeOffline = realtimeOffline;
    m_realtimeServiceUnavailable = realtimeServiceUnavailable;
    m_asrDegraded = asrDegraded;
    updateFooter();
}

void MeetingTranscriptModel::showTransientFooter(const TranscriptFooterNotice &notice)
{
    // The timer is restarted, so a notice that replaces another gets the full duration instead of
    // the remainder.
    m_transientFooterTimer.stop();
    m_transientFooter = notice;
    updateFooter();
    m_transientFooterTimer.start(kTransientFooterDuration);
}

// Only a footer derived from the flags gets new text. A transient footer and the timeline notices
// keep the text they were created with.
void MeetingTranscriptModel::retranslate()
{
    updateFooter();
}

// Rows are worked out now and not when the change was noted, because insertions, removals and
// moves may have shifted them since.
void MeetingTranscriptModel::flushPendingChanges()
{
    if (m_changedSegmentIds.isEmpty())
        return;
    QList<int> rows;
    rows.reserve(m_changedSegmentIds.size());
    for (const QString &segmentId : std::as_const(m_changedSegmentIds)) {
        // A segment removed since its change has no row left.
        if (const std::optional<int> position = m_segments.indexOf(segmentId))
            rows.append(rowOfSegment(*position));
    }
    // Cleared before signalling, so a change noted by a connected slot is kept for the next flush.
    m_changedSegmentIds.clear();
    std::sort(rows.begin(), rows.end());
    // Adjacent rows share one signal: rows 2, 3, 4 and 7 give the ranges 2 to 4 and 7 to 7. This
    // depends on the sort above.
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype last = first;
        while (last + 1 < rows.size() && rows.at(last + 1) == rows.at(last) + 1)
            ++last;
        Q_EMIT dataChanged(index(rows.at(first)), index(rows.at(last)));
        first = last + 1;
    }
}

// The row must lie within rowCount(); unlike data(), this does not check it.
MeetingTranscriptListItem MeetingTranscriptModel::itemAt(int row) const
{
    const std::variant<int, qsizetype> located = locate(row);
    if (const qsizetype *extra = std::get_if<qsizetype>(&located))
        return m_extras.at(*extra).notice;
    return m_segments.at(std::get<int>(located));
}

// Built from the store, the footer and the segments, without consulting m_extras.
QList<MeetingTranscriptListItem> MeetingTranscriptModel::buildListModel() const
{
    return m_store.buildListModel(m_footer, m_realtimeOffline, m_segments);
}

void MeetingTranscriptModel::segmentAboutToBeAppended()
{
    // The current size is the position the new segment will take. With 3 segments, a notice
    // anchored at 3 and a footer at the end, the row is 3 + 1 = 4, which pushes the footer to 5.
    const int row = rowOfSegment(m_segments.size());
    beginInsertRows(QModelIndex(), row, row);
}

void MeetingTranscriptModel::segmentAppended()
{
    endInsertRows();
}

void MeetingTranscriptModel::segmentAboutToBeRemoved(int position)
{
    const int row = rowOfSegment(position);
    beginRemoveRows(QModelIndex(), row, row);
}

void MeetingTranscriptModel::segmentRemoved(int position)
{
    // The anchors must be right before endRemoveRows, since views may read rows as soon as it
    // signals.
    shiftAnchorsAfter(position);
    m_store.onSegmentRemoved(position);
    endRemoveRows();
}

void MeetingTranscriptModel::segmentAboutToMoveToEnd(int position)
{
    // The destination is counted as Qt expects, in rows before the move. With 3 segments, a notice
    // anchored at 3 and a footer at the end, moving segment 0 gives source 0 and destination 3 + 1
    // = 4, just above the footer; it ends up in row 3.
    const int source = rowOfSegment(position);
    // Below every notice and above a footer that follows the last segment.
    const auto notAtEnd = std::count_if(m_extras.cbegin(), m_extras.cend(), [](const Extra &e) { return !e.atEnd; });
    const int destination = m_segments.size() + int(notAtEnd);
    // Already there: no row changes place.
    m_moveAnnounced = destination != source + 1;
    // Qt refuses a move to source + 1, and endMoveRows may only follow an accepted begin, so the
    // flag carries the decision to segmentMovedToEnd. The last segment still moves when a notice
    // lies below it.
    if (m_moveAnnounced)
        beginMoveRows(QModelIndex(), source, source, QModelIndex(), destination);
}

void MeetingTranscriptModel::segmentMovedToEnd(int from)
{
    // Taking the segment out of its old place lowers later anchors just as a removal does; this
    // must be done before endMoveRows lets views read again.
    shiftAnchorsAfter(from);
    if (m_moveAnnounced) {
        m_moveAnnounced = false;
        endMoveRows();
    }
}

void MeetingTranscriptModel::segmentChanged(int position)
{
    // Kept by id because the position may be different by the time of the flush. A segment that
    // changes repeatedly still yields one row there.
    m_changedSegmentIds.insert(m_segments.at(position)->segmentId);
}

// Used both to sort the target and to find insertion points in syncExtras; the two must agree or
// the final check there resets the rows.
bool MeetingTranscriptModel::extraBefore(const Extra &left, const Extra &right) const
{
    const int leftAnchor = effectiveAnchor(left);
    const int rightAnchor = effectiveAnchor(right);
    if (leftAnchor != rightAnchor)
        return leftAnchor < rightAnchor;
    // At one anchor the notices come in the order they were made, the footer last.
    if (left.isFooter() != right.isFooter())
        return right.isFooter();
    return left.key < right.key;
}

std::optional<int> MeetingTranscriptModel::rowOfSegmentId(const QString &segmentId) const
{
    if (const std::optional<int> position = m_segments.indexOf(segmentId))
        return rowOfSegment(*position);
    return std::nullopt;
}

// Adds the extras that stand above the segment. With notices anchored at 0 and 2, position 1 is in
// row 2 and position 2 in row 4. Stopping at the first later anchor is correct only because
// m_extras is sorted, with a footer at the end last.
int MeetingTranscriptModel::rowOfSegment(int position) const
{
    int before = 0;
    for (const Extra &extra : m_extras) {
        if (extra.atEnd || extra.anchor > position)
            break;
        ++before;
    }
    return position + before;
}

// The inverse of rowOfSegment. With extras in rows 0 and 3, row 2 lies above the second one and
// has one extra before it, so it is segment 2 - 1 = 1.
std::variant<int, qsizetype> MeetingTranscriptModel::locate(int row) const
{
    for (qsizetype i = 0; i < qsizetype(m_extras.size()); ++i) {
        const int extraRow = rowOfExtra(i);
        if (row == extraRow)
            return i;
        if (row < extraRow)
            return row - int(i);
    }
    return row - int(m_extras.size());
}

// An anchor is the number of segments above the extra. When position 1 goes, an anchor of 3
// becomes 2 and an anchor of 1 stays. Extras at the end follow the segment count and need no
// shift.
void MeetingTranscriptModel::shiftAnchorsAfter(int position)
{
    for (Extra &extra : m_extras) {
        if (!extra.atEnd && extra.anchor > position)
            --extra.anchor;
    }
}

std::vector<MeetingTranscriptModel::Extra> MeetingTranscriptModel::targetExtras() const
{
    const int count = m_segments.size();
    std::vector<Extra> target;
    const QList<AnchoredTranscriptTimelineNotice> &notices = m_store.notices();
    for (const int index : m_store.sortedNoticeIndexes()) {
        const AnchoredTranscriptTimelineNotice &notice = notices.at(index);
        // A notice anchored beyond the current segments has no place yet and is left out until the
        // list is long enough.
        if (notice.anchorIndex <= count)
            target.push_back(Extra {index, notice.anchorIndex, false, notice.notice});
    }
    if (m_footer) {
        // While offline with a recorded anchor the footer stays at that point; otherwise it
        // follows the last segment.
        const bool atOffline = m_realtimeOffline && m_store.offlineAnchorIndex();
        const int anchor = *m_store.liveFooterAnchorIndex(m_footer, m_realtimeOffline, count);
        if (anchor <= count)
            target.push_back(Extra {kFooterKey, anchor, !atOffline, *m_footer});
    }
    std::stable_sort(target.begin(), target.end(),
                     [this](const Extra &left, const Extra &right) { return extraBefore(left, right); });
    return target;
}

// Changes m_extras step by step, each step inside its own row signals, so views keep their state.
// An extra whose anchor changed is removed and inserted again, while one in the same place is
// updated where it is.
void MeetingTranscriptModel::syncExtras()
{
    const std::vector<Extra> target = targetExtras();
    const auto findIn = [](const std::vector<Extra> &extras, int key) {
        return std::find_if(extras.cbegin(), extras.cend(), [key](const Extra &e) { return e.key == key; });
    };
    // What is gone or drawn elsewhere leaves first, from the bottom up.
    for (qsizetype i = qsizetype(m_extras.size()) - 1; i >= 0; --i) {
        // Working backwards keeps the indexes and rows of the entries still to be checked valid
        // after an erase.
        const auto wanted = findIn(target, m_extras.at(i).key);
        if (wanted != target.cend() && effectiveAnchor(*wanted) == effectiveAnchor(m_extras.at(i)))
            continue;
        const int row = rowOfExtra(i);
        beginRemoveRows(QModelIndex(), row, row);
        m_extras.erase(m_extras.begin() + i);
        endRemoveRows();
    }
    for (const Extra &wanted : target) {
        const auto present
            = std::find_if(m_extras.begin(), m_extras.end(), [&wanted](const Extra &e) { return e.key == wanted.key; });
        if (present != m_extras.end()) {
            // Same row: it may now follow the count or hold another text.
            const bool textChanged = !(present->notice == wanted.notice);
            *present = wanted;
            if (textChanged) {
                const QModelIndex changed = index(rowOfExtra(present - m_extras.begin()));
                Q_EMIT dataChanged(changed, changed);
            }
            continue;
        }
        // The new entry goes before the first extra that sorts after it. Its row is its anchor
        // plus the extras above: anchor 3 with one extra above gives row 4.
        const auto at
            = std::find_if(m_extras.begin(), m_extras.end(), [&](const Extra &e) { return extraBefore(wanted, e); });
        const int row = effectiveAnchor(wanted) + int(at - m_extras.begin());
        beginInsertRows(QModelIndex(), row, row);
        m_extras.insert(at, wanted);
        endInsertRows();
    }
    // Compares keys and anchors only; the texts were already brought up to date in the loop above.
    const bool matches = std::equal(m_extras.cbegin(), m_extras.cend(), target.cbegin(), target.cend(),
                                    [this](const Extra &left, const Extra &right) {
                                        return left.key == right.key && effectiveAnchor(left) == effectiveAnchor(right);
                                    });
    if (!matches) {
        // Only an order the anchors never take could get here; views start over.
        Log::warning(kMeetingTranscriptLogTag, u"transcript notices out of order; rows reset"_s);
        beginResetModel();
        m_extras = target;
        endResetModel();
    }
}

void MeetingTranscriptModel::updateFooter()
{
    m_footer = resolveTranscriptFooter(m_transientFooter, m_realtimeOffline, m_realtimeServiceUnavailable,
                                       m_asrDegraded, S::current());
    // Needed even when the text is the same, because the realtime flags can move the footer to
    // another anchor.
    syncExtras();
}

void MeetingTranscriptModel::relocateContinued(const QString &segmentId)
{
    // If the store moves the segment, the observer callbacks above announce it to views.
    m_store.onPreOfflineSegmentContinued(segmentId, m_segments);
}

} // namespace nolk
