#pragma once

#include "app/services/meeting/offline/offline_audio_backfill_store.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class UploadService;

// Uploads a meeting's stored gaps to the object store and tells the meeting
// backend where each lies on the audio timeline; the pieces go once the
// server accepted them. One flush of a meeting runs at a time in a process
// and holds the meeting folder's lock file against other processes, so no
// gap is posted twice. Cheap to make: one per record window or per pass.
class OfflineAudioBackfillService final {
public:
    static constexpr QStringView kBackfillPath = u"/pellax-meeting/v2/meeting/realtime-recording/backfill-audio";
    // How long a flush waits for another process's flush of the same meeting.
    static constexpr std::chrono::milliseconds kFolderLockWait {120000};
    static constexpr std::chrono::milliseconds kFolderLockPoll {250};
    // Gaps per post; a recording's gaps fit in one.
    static constexpr qsizetype kBatchSize = 10000;
    // Uploads before a post: what was uploaded is posted as the flush goes,
    // so that a flush cut short has sent what it could.
    static constexpr qsizetype kUploadsPerPost = 50;
    // A recording's gaps last a minute or more: an index that lists more is
    // no recording's, and is refused rather than flushed.
    static constexpr qsizetype kMaxIndexEntries = 50000;

    explicit OfflineAudioBackfillService(std::shared_ptr<AuthService> auth);

    // True when nothing is pending or the server accepted the backfill; false
    // when an upload or the post failed (a retry is then scheduled).
    [[nodiscard]] QCoro::Task<bool> flushMeeting(QString meetingId);
    // Stores the gaps of recordings that died, then, when signed in, flushes
    // every meeting of the store, one after another. One pass at a time per
    // process: a call while one runs waits for it.
    [[nodiscard]] QCoro::Task<> flushAllPending();
    // flushAllPending on a new service bound to `auth`, not awaited.
    static void startFlushAllPending(std::shared_ptr<AuthService> auth);

private:
    struct Deps {
        std::shared_ptr<AuthService> auth;
        std::shared_ptr<UploadService> upload;
    };
    [[nodiscard]] static QCoro::Task<bool> flushMeetingLocked(Deps deps, QString meetingId);
    [[nodiscard]] static QCoro::Task<bool> flushMeetingBody(Deps deps, QString meetingId);
    [[nodiscard]] static QCoro::Task<bool> flushAllPendingBody(Deps deps);
    [[nodiscard]] static QCoro::Task<std::optional<QString>> _uploadPcmSegment(Deps deps, QString meetingId,
                                                                               OfflineAudioSegmentMeta meta);
    // Each gap of `audioList` in compact JSON text, its keys in the backend's order.
    [[nodiscard]] static QCoro::Task<bool> _postBackfill(QByteArrayList audioList, QString meetingId);
    static void _scheduleRetryIfNeeded(Deps deps, const QString &meetingId);

    Deps m_deps;
};

// At most three retries of a failed flush per meeting and program run, five
// minutes apart, on the runtime clock.
class OfflineAudioBackfillRetryScheduler final {
public:
    static constexpr std::chrono::milliseconds retryInterval {300000};
    static constexpr int kMaxRetries = 3;
    using Flush = std::function<QCoro::Task<bool>()>;

    static void onFlushFailed(const QString &meetingId, Flush flush);
    static void onFlushSuccess(const QString &meetingId);
    static int scheduledRetryCount(const QString &meetingId);
    static bool hasPendingTimer(const QString &meetingId);
};

} // namespace nolk
