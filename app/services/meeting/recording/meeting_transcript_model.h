#pragma once

#include "app/models/meeting/meeting_segment.h"
#include "app/services/meeting/recording/meeting_transcript_timeline_store.h"
#include "app/services/meeting/recording/meeting_transcript_ws_update.h"
#include "runtime/clock/timer.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QSet>

#include <chrono>
#include <optional>
#include <vector>

namespace nolk {

class S;
struct BackMeetingAsrTextData;
struct BackMeetingSegmentCompleteData;

namespace meeting_transcript_icon {
inline constexpr QStringView kCheck = u"assets/icons/nolk/check.svg";
inline constexpr QStringView kWifiOff = u"assets/icons/nolk/wifi-off.svg";
inline constexpr QStringView kInfo = u"assets/icons/nolk/info.svg";
} // namespace meeting_transcript_icon

// The footer under the live transcript, first match wins: a transient one,
// the offline pause, the service pause.
std::optional<TranscriptFooterNotice> resolveTranscriptFooter(const std::optional<TranscriptFooterNotice> &transient,
                                                              bool realtimeOffline, bool realtimeServiceUnavailable,
                                                              bool asrDegraded, const S &texts);

// The live transcript of a recording as the record window draws it: the
// segments, the timeline notices among them and the footer, one row each.
// It owns the segments and the timeline store and changes them itself, so
// every change reaches views as row insertions, removals and moves at once;
// changed rows are announced together at flushPendingChanges(), which the
// session calls once per coalesced repaint. The rows are always those of the
// store's buildListModel().
class MeetingTranscriptModel final : public QAbstractListModel, private MeetingTranscriptSegments::Observer {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTransientFooterDuration {6000};

    enum class RowKind { Segment, Notice };
    enum Role {
        RowKindRole = Qt::UserRole + 1,
        SegmentIdRole,
        SpeakerIdRole,
        SpeakerNameRole,
        SpeakerUnresolvedRole,
        SpeakerRecognizingRole,
        SpeakerAvatarRole,
        SpeakerAvatarInitialRole,
        SegmentStartTimeRole,
        FixedTextRole,
        TmpTextRole,
        CompletedRole,
        MarkRole,
        IconAssetRole, // notices
        PositiveRole, // notices
    };

    explicit MeetingTranscriptModel(QObject *parent = nullptr);
    ~MeetingTranscriptModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // --- what the session calls ---

    // Called once for every segment that an event creates.
    void setMarkExcluded(MeetingSegmentExcluder markExcluded) { m_markExcluded = std::move(markExcluded); }
    // An inbound recognition result or completion: logged, merged, and a
    // continued pre-offline segment moved below the notices. Packets without a
    // segment id are ignored. Whether the transcript changed.
    bool applyAsrText(const BackMeetingAsrTextData &data);
    bool applySegmentComplete(const BackMeetingSegmentCompleteData &data);
    // Realtime transcription went away: streaming tails become settled text
    // and speakers still being recognised stay unresolved.
    void finalizeIncompleteSegmentsLocally();
    // Stopping with a save keeps the streaming tails.
    void mergeStreamingTailIntoFixed();
    // A segment changed from outside (a confirmed speaker rename).
    void notifySegmentChanged(const QString &segmentId);

    // A network loss: the segments that exist now are pre-offline; the cycle
    // begins with the repaint that shows the offline state.
    void markSegmentsAtOfflineStart();
    void beginOfflineCycle();
    // After a recovery from a network loss: the loss and recovery notices with
    // their local times. False when no cycle was open.
    bool commitNetworkRecoveryTimelineNotices();

    // The session's realtime flags, which choose the live footer.
    void setRealtimeState(bool realtimeOffline, bool realtimeServiceUnavailable, bool asrDegraded);
    // Shown for 6 s on the runtime clock in place of any other footer.
    void showTransientFooter(const TranscriptFooterNotice &notice);
    // The window is closing: a transient footer stays until the end.
    void cancelTransientFooter() { m_transientFooterTimer.stop(); }
    // Reads the footer's texts again (after a change of locale).
    void retranslate();
    const std::optional<TranscriptFooterNotice> &footer() const { return m_footer; }

    // Announces the rows whose content changed since the last flush.
    void flushPendingChanges();
    bool hasPendingChanges() const { return !m_changedSegmentIds.isEmpty(); }

    // --- reads ---
    const MeetingTranscriptSegments &segments() const { return m_segments; }
    const MeetingTranscriptTimelineStore &timelineStore() const { return m_store; }
    MeetingTranscriptListItem itemAt(int row) const;
    // The row that shows a segment; none for an unknown id.
    std::optional<int> rowOfSegmentId(const QString &segmentId) const;
    // The rows as the store lists them.
    QList<MeetingTranscriptListItem> buildListModel() const;

private:
    // A drawn row that is not a segment. Notices are keyed by their index in
    // the store; the footer has its own key and may follow the last segment
    // whatever the count.
    struct Extra {
        int key = 0;
        int anchor = 0;
        bool atEnd = false;
        TranscriptFooterNotice notice;

        bool isFooter() const { return key == kFooterKey; }
    };
    static constexpr int kFooterKey = -1;

    void segmentAboutToBeAppended() override;
    void segmentAppended() override;
    void segmentAboutToBeRemoved(int position) override;
    void segmentRemoved(int position) override;
    void segmentAboutToMoveToEnd(int position) override;
    void segmentMovedToEnd(int from) override;
    void segmentChanged(int position) override;

    int effectiveAnchor(const Extra &extra) const { return extra.atEnd ? m_segments.size() : extra.anchor; }
    bool extraBefore(const Extra &left, const Extra &right) const;
    int rowOfSegment(int position) const;
    int rowOfExtra(qsizetype index) const { return effectiveAnchor(m_extras.at(index)) + int(index); }
    // The segment position or the extra's index that a row shows.
    std::variant<int, qsizetype> locate(int row) const;
    void shiftAnchorsAfter(int position);
    std::vector<Extra> targetExtras() const;
    // Turns the drawn notices and footer into the store's, row by row.
    void syncExtras();
    void updateFooter();
    void relocateContinued(const QString &segmentId);

    MeetingTranscriptSegments m_segments;
    MeetingTranscriptTimelineStore m_store;
    MeetingSegmentExcluder m_markExcluded;
    // The notices and footer as views know them, in drawing order.
    std::vector<Extra> m_extras;
    QSet<QString> m_changedSegmentIds;
    bool m_moveAnnounced = false;
    std::optional<TranscriptFooterNotice> m_transientFooter;
    std::optional<TranscriptFooterNotice> m_footer;
    bool m_realtimeOffline = false;
    bool m_realtimeServiceUnavailable = false;
    bool m_asrDegraded = false;
    Timer m_transientFooterTimer;
};

} // namespace nolk
