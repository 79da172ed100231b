/*
 * Places the notices of network losses and the footer among the transcript segments, using
 * positions in the segment list as anchors. A loss goes through three calls in order: the present
 * segment ids are recorded, a cycle opens with its time and anchor, and the commit turns that
 * anchor into a pair of notices. Segments continued meanwhile can wait in a queue that the commit
 * works off. The drawn rows are computed from the anchors on demand.
 */
#include "app/services/meeting/recording/meeting_transcript_timeline_store.h"

#include "app/services/meeting/recording/meeting_transcript_ws_update.h"
#include "runtime/clock/clock.h"

#include <algorithm>
#include <numeric>

namespace nolk {

void MeetingTranscriptTimelineStore::markSegmentsAtOfflineStart(const MeetingTranscriptSegments &segments)
{
    // Replaces the ids of the previous loss, so only segments present at the latest one can be
    // moved later.
    m_preOfflineSegmentIds.clear();
    m_preOfflineSegmentIds.reserve(segments.size());
    for (const MeetingSegmentPtr &segment : segments.list())
        m_preOfflineSegmentIds.insert(segment->segmentId);
    m_pendingRelocateSegmentIds.clear();
}

void MeetingTranscriptTimelineStore::beginOfflineCycle(const MeetingTranscriptSegments &segments)
{
    m_offlineStartedAt = Clock::current().now();
    // The size is the position after the last segment: with three segments the anchor is 3.
    m_offlineAnchorIndex = segments.size();
}

void MeetingTranscriptTimelineStore::commitRecoveryNotices(const TranscriptFooterNotice &lost,
                                                           const TranscriptFooterNotice &restored,
                                                           MeetingTranscriptSegments &segments)
{
    // Without an open cycle nothing is added, so a second commit for the same loss has no effect.
    if (!m_offlineStartedAt || !m_offlineAnchorIndex)
        return;
    const int anchor = *m_offlineAnchorIndex;
    m_notices.append(AnchoredTranscriptTimelineNotice {anchor, 0, lost});
    m_notices.append(AnchoredTranscriptTimelineNotice {anchor, 1, restored});
    m_offlineStartedAt.reset();
    m_offlineAnchorIndex.reset();
    // The new notices are already stored here, which the moves need: relocatePreOfflineSegment
    // refuses while there are none.
    if (m_pendingRelocateSegmentIds.isEmpty())
        return;
    const QStringList pending = m_pendingRelocateSegmentIds;
    m_pendingRelocateSegmentIds.clear();
    for (const QString &segmentId : pending)
        relocatePreOfflineSegment(segmentId, segments);
}

void MeetingTranscriptTimelineStore::onPreOfflineSegmentContinued(const QString &segmentId,
                                                                  MeetingTranscriptSegments &segments)
{
    if (!m_preOfflineSegmentIds.contains(segmentId))
        return;
    if (relocatePreOfflineSegment(segmentId, segments)) {
        m_pendingRelocateSegmentIds.removeAll(segmentId);
        return;
    }
    // No notice stands below the segment yet, so its id waits, once, for the commit to try again.
    if (isOfflineCycleOpen() && !m_pendingRelocateSegmentIds.contains(segmentId))
        m_pendingRelocateSegmentIds.append(segmentId);
}

bool MeetingTranscriptTimelineStore::relocatePreOfflineSegment(const QString &segmentId,
                                                               MeetingTranscriptSegments &segments)
{
    if (!m_preOfflineSegmentIds.contains(segmentId) || m_notices.isEmpty())
        return false;
    QList<int> anchors;
    anchors.reserve(m_notices.size());
    for (const AnchoredTranscriptTimelineNotice &notice : std::as_const(m_notices))
        anchors.append(notice.anchorIndex);
    // Works on a copy of the anchors, written back only after a move. With A, B, C and both
    // notices at 3, moving A gives B, C, notices, A, and both anchors become 2.
    if (!MeetingTranscriptWsUpdate::relocateSegmentBelowInsertAnchors(anchors, segmentId, segments))
        return false;
    for (qsizetype i = 0; i < m_notices.size(); ++i)
        m_notices[i].anchorIndex = anchors.at(i);
    return true;
}

void MeetingTranscriptTimelineStore::onSegmentRemoved(int position)
{
    for (AnchoredTranscriptTimelineNotice &notice : m_notices) {
        // An anchor equal to the removed position stays and now precedes the next segment:
        // removing position 2 turns 3 into 2 and leaves 2 alone.
        if (notice.anchorIndex > position)
            --notice.anchorIndex;
    }
    if (m_offlineAnchorIndex && *m_offlineAnchorIndex > position)
        --*m_offlineAnchorIndex;
}

std::optional<int>
MeetingTranscriptTimelineStore::liveFooterAnchorIndex(const std::optional<TranscriptFooterNotice> &footer,
                                                      bool anchorAtOffline, int segmentCount) const
{
    if (!footer)
        return std::nullopt;
    if (anchorAtOffline && m_offlineAnchorIndex)
        return m_offlineAnchorIndex;
    return segmentCount;
}

QList<int> MeetingTranscriptTimelineStore::sortedNoticeIndexes() const
{
    // Sorts indexes instead of the notices, so an index keeps naming the same notice.
    QList<int> indexes(m_notices.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    // Creation order breaks ties of the anchor: it keeps each loss right above
    // its own recovery (order 0, then 1) and the pairs in the order they happened.
    std::stable_sort(indexes.begin(), indexes.end(), [this](int left, int right) {
        return m_notices.at(left).anchorIndex < m_notices.at(right).anchorIndex;
    });
    return indexes;
}

QList<MeetingTranscriptListItem>
MeetingTranscriptTimelineStore::buildListModel(const std::optional<TranscriptFooterNotice> &footer,
                                               bool anchorAtOffline, const MeetingTranscriptSegments &segments) const
{
    const int count = segments.size();
    const std::optional<int> footerAnchor = liveFooterAnchorIndex(footer, anchorAtOffline, count);
    const QList<int> sorted = sortedNoticeIndexes();
    QList<MeetingTranscriptListItem> items;
    items.reserve(count + sorted.size() + 1);
    qsizetype next = 0;
    // Runs one step past the last segment to reach anchors equal to the count. With A, B, notices
    // at 1 and a footer at 2, the rows are A, loss, recovery, B, footer.
    for (int i = 0; i <= count; ++i) {
        // Notices anchored further than the list reaches wait until it grows.
        while (next < sorted.size() && m_notices.at(sorted.at(next)).anchorIndex < i)
            ++next;
        while (next < sorted.size() && m_notices.at(sorted.at(next)).anchorIndex == i)
            items.append(m_notices.at(sorted.at(next++)).notice);
        // An empty anchor equals no position, so the footer is read only when there is one.
        if (footerAnchor == i)
            items.append(*footer);
        if (i < count)
            items.append(segments.at(i));
    }
    return items;
}

} // namespace nolk
