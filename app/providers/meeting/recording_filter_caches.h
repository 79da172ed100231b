#pragma once

#include "app/models/meeting/meeting_list_item.h"
#include "app/services/meeting/recordings/recording_list_filter.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace nolk {

// A transcribed list as a filter last showed it.
struct RecordingTranscribedList {
    QList<MeetingListItem> items;
    int page = 0;
    bool hasMore = false;
};

// The processing list as the page last showed it; the snapshot is the last
// poll's first page.
struct RecordingProcessingCache {
    QList<MeetingListItem> items;
    int page = 0;
    bool hasMore = false;
    qint64 total = 0;
    QList<MeetingListItem> snapshot;
};

// What the recordings page shows at once when a filter comes back: each
// transcribed filter's list (all recordings and completed ones are one), and
// the processing list, which a page built again for the same user shows too.
class RecordingFilterCaches final {
public:
    void writeTranscribed(RecordingListFilter filter, const RecordingTranscribedList &list);
    std::optional<RecordingTranscribedList> transcribed(RecordingListFilter filter) const;
    bool holdsTranscribed(RecordingListFilter filter) const { return m_transcribed.contains(filter); }
    bool hasTranscribed() const { return !m_transcribed.empty(); }
    void clearTranscribed() { m_transcribed.clear(); }
    void removeMeeting(const QString &meetingId);
    void patchMeeting(const QString &meetingId, const std::function<MeetingListItem(const MeetingListItem &)> &patch);

    // Kept for this page, and for the next page of `userId` when there is one.
    void stashProcessing(const QString &userId, std::shared_ptr<const RecordingProcessingCache> cache);
    // The list was applied: this page keeps it.
    void keepProcessing(const RecordingProcessingCache &cache);
    // This page's, and the session's when it is this user's or nobody's.
    void clearProcessing(const QString &userId);
    // This page's, else the one a page of the same user left.
    std::shared_ptr<const RecordingProcessingCache> restorableProcessing(const QString &userId) const;
    // Only the one a page of the same user left.
    static std::shared_ptr<const RecordingProcessingCache> sessionProcessing(const QString &userId);

private:
    std::map<RecordingListFilter, RecordingTranscribedList> m_transcribed;
    std::shared_ptr<const RecordingProcessingCache> m_processing;
};

} // namespace nolk
