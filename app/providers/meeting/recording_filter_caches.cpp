/*
 * Keeps lists for the recordings page in two places. Transcribed lists live in a map by filter
 * inside the object, and edits by meeting id run through every list in it. The processing list is
 * held by the object and also in one process-wide slot tagged with a user id, which outlives the
 * object. Restoring tries the object's own list first and then the slot, which answers only for
 * the same user.
 */
#include "app/providers/meeting/recording_filter_caches.h"

#include "runtime/testing/test_hooks.h"

#include <algorithm>

namespace nolk {

inline namespace recording_filter_caches_internal {

// There is a single slot, so stashing for a second user replaces the first user's list.
struct RecordingSessionProcessingCache {
    QString userId;
    std::shared_ptr<const RecordingProcessingCache> cache;
};

// Outlives the page, so a page built again for the same user shows the
// processing list at once.
RecordingSessionProcessingCache *recordingSessionProcessingCache = nullptr;

// Creates the slot on first use, and again on the next call after a test reset has deleted it.
RecordingSessionProcessingCache &recordingSessionCache()
{
    if (!recordingSessionProcessingCache)
        recordingSessionProcessingCache = new RecordingSessionProcessingCache;
    // A test case's lists are not the next case's, even for the same user.
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] {
        delete recordingSessionProcessingCache;
        recordingSessionProcessingCache = nullptr;
    });
    return *recordingSessionProcessingCache;
}

bool sharesTheTranscribedList(RecordingListFilter filter)
{
    return filter == RecordingListFilter::allRecordings || filter == RecordingListFilter::statusComplete;
}

} // namespace recording_filter_caches_internal

void RecordingFilterCaches::writeTranscribed(RecordingListFilter filter, const RecordingTranscribedList &list)
{
    // All recordings and completed ones are one list.
    if (sharesTheTranscribedList(filter)) {
        // Stored under both keys, so a lookup by either filter finds it directly and later edits
        // must reach both copies.
        m_transcribed[RecordingListFilter::allRecordings] = list;
        m_transcribed[RecordingListFilter::statusComplete] = list;
        return;
    }
    m_transcribed[filter] = list;
}

std::optional<RecordingTranscribedList> RecordingFilterCaches::transcribed(RecordingListFilter filter) const
{
    if (const auto it = m_transcribed.find(filter); it != m_transcribed.end())
        return it->second;
    if (sharesTheTranscribedList(filter)) {
        for (const RecordingListFilter shared :
             {RecordingListFilter::statusComplete, RecordingListFilter::allRecordings})
            if (const auto it = m_transcribed.find(shared); it != m_transcribed.end())
                return it->second;
    }
    return std::nullopt;
}

void RecordingFilterCaches::removeMeeting(const QString &meetingId)
{
    // Only the rows go; page and hasMore stay as they were, and the processing list is not
    // touched.
    for (auto &[filter, list] : m_transcribed)
        list.items.removeIf([&meetingId](const MeetingListItem &item) { return item.meetingId == meetingId; });
}

// The patch runs on the first match in each list, so a meeting held under several filters is
// patched once per list. It should give the same result for the same item, or the copies drift
// apart.
void RecordingFilterCaches::patchMeeting(const QString &meetingId,
                                         const std::function<MeetingListItem(const MeetingListItem &)> &patch)
{
    for (auto &[filter, list] : m_transcribed) {
        for (MeetingListItem &item : list.items) {
            if (item.meetingId == meetingId) {
                item = patch(item);
                break;
            }
        }
    }
}

void RecordingFilterCaches::stashProcessing(const QString &userId,
                                            std::shared_ptr<const RecordingProcessingCache> cache)
{
    // Copied here because the pointer is moved into the session slot below.
    m_processing = cache;
    if (!userId.isEmpty())
        recordingSessionCache() = RecordingSessionProcessingCache {userId, std::move(cache)};
}

void RecordingFilterCaches::keepProcessing(const RecordingProcessingCache &cache)
{
    // A new object is made instead of changing the old one, so holders of the earlier pointer keep
    // the list they were given. The session slot is left alone.
    m_processing = std::make_shared<RecordingProcessingCache>(cache);
}

void RecordingFilterCaches::clearProcessing(const QString &userId)
{
    m_processing.reset();
    RecordingSessionProcessingCache &session = recordingSessionCache();
    // If the slot holds user A's list, clearing for B leaves it, while clearing with an empty id
    // drops it.
    if (userId.isEmpty() || session.userId == userId)
        session = RecordingSessionProcessingCache {};
}

std::shared_ptr<const RecordingProcessingCache> RecordingFilterCaches::restorableProcessing(const QString &userId) const
{
    // The page's own list is returned without comparing user ids; only the session slot is checked
    // against one.
    if (m_processing)
        return m_processing;
    return sessionProcessing(userId);
}

std::shared_ptr<const RecordingProcessingCache> RecordingFilterCaches::sessionProcessing(const QString &userId)
{
    const RecordingSessionProcessingCache &session = recordingSessionCache();
    // An empty id never matches, so a page without a user gets nothing from the slot.
    if (session.cache && !userId.isEmpty() && session.userId == userId)
        return session.cache;
    return nullptr;
}

} // namespace nolk
