#pragma once

#include "app/models/meeting/meeting_segment.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <variant>

namespace nolk {

// A row of the transcript that is not a segment: a timeline notice or the footer.
struct TranscriptFooterNotice {
    QString text;
    QString iconAsset;
    bool positive = false; // drawn in the success colour (recovered, restored)

    friend bool operator==(const TranscriptFooterNotice &, const TranscriptFooterNotice &) = default;
};

struct AnchoredTranscriptTimelineNotice {
    int anchorIndex = 0; // drawn before the segment at this position (after the last at the count)
    int order = 0; // 0 for the loss notice, 1 for its recovery
    TranscriptFooterNotice notice;
};

using MeetingTranscriptListItem = std::variant<MeetingSegmentPtr, TranscriptFooterNotice>;

// The notices of network losses anchored among the segments, and the
// segments that existed before the last loss: one the server continues
// after the recovery moves below the notices, so its continuation reads
// after them.
class MeetingTranscriptTimelineStore final {
public:
    void markSegmentsAtOfflineStart(const MeetingTranscriptSegments &segments);
    void beginOfflineCycle(const MeetingTranscriptSegments &segments);
    // Closes an open cycle with its loss and recovery notices, then moves the
    // segments that were continued while it was open.
    void commitRecoveryNotices(const TranscriptFooterNotice &lost, const TranscriptFooterNotice &restored,
                               MeetingTranscriptSegments &segments);
    void onPreOfflineSegmentContinued(const QString &segmentId, MeetingTranscriptSegments &segments);
    bool relocatePreOfflineSegment(const QString &segmentId, MeetingTranscriptSegments &segments);
    // A removed segment takes the anchors after it along, so every notice
    // stays between the same two segments.
    void onSegmentRemoved(int position);

    std::optional<int> liveFooterAnchorIndex(const std::optional<TranscriptFooterNotice> &footer, bool anchorAtOffline,
                                             int segmentCount) const;
    // The rows of the transcript in drawing order.
    QList<MeetingTranscriptListItem> buildListModel(const std::optional<TranscriptFooterNotice> &footer,
                                                    bool anchorAtOffline,
                                                    const MeetingTranscriptSegments &segments) const;
    // Indexes into notices() in drawing order.
    QList<int> sortedNoticeIndexes() const;

    bool isOfflineCycleOpen() const { return m_offlineStartedAt.has_value() || m_offlineAnchorIndex.has_value(); }
    const std::optional<QDateTime> &offlineStartedAt() const { return m_offlineStartedAt; }
    const std::optional<int> &offlineAnchorIndex() const { return m_offlineAnchorIndex; }
    const QSet<QString> &preOfflineSegmentIds() const { return m_preOfflineSegmentIds; }
    // In the order they were continued.
    const QStringList &pendingRelocateSegmentIds() const { return m_pendingRelocateSegmentIds; }
    // In the order of creation; never shortened.
    const QList<AnchoredTranscriptTimelineNotice> &notices() const { return m_notices; }

private:
    std::optional<QDateTime> m_offlineStartedAt;
    std::optional<int> m_offlineAnchorIndex;
    QSet<QString> m_preOfflineSegmentIds;
    QStringList m_pendingRelocateSegmentIds;
    QList<AnchoredTranscriptTimelineNotice> m_notices;
};

} // namespace nolk
