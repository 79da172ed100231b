#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace nolk {

// The log tag of the offline audio and its backfill: "[MEETING][BACKFILL]".
inline constexpr QStringView kOfflineAudioLogTag = u"MEETING][BACKFILL";

// One stored gap of a recording: where it lies on the meeting's audio
// timeline (ms) and its raw PCM piece.
struct OfflineAudioSegmentMeta {
    qint64 startTime = 0;
    qint64 endTime = 0;
    QString localPcmPath;
    std::optional<QString> fileOSSURL;

    QJsonObject toJson() const;
    // Lenient: missing numbers are 0, a span under 60 s is read as seconds.
    // None when a value has the wrong JSON type.
    static std::optional<OfflineAudioSegmentMeta> fromJson(const QJsonObject &map);
    bool operator==(const OfflineAudioSegmentMeta &) const = default;
};

// The index of one meeting's stored gaps, in storing order.
struct OfflineAudioMeetingCache {
    QString meetingId;
    QList<OfflineAudioSegmentMeta> segments;

    QJsonObject toJson() const;
    static std::optional<OfflineAudioMeetingCache> fromJson(const QJsonObject &map);
};

// The gaps of recordings kept on disk until the backfill uploads them: one
// folder per meeting under "meeting_offline_audio" in the application-support
// folder, raw PCM pieces in its "pcm" folder and an "index.json". Every write
// or delete first checks that the meeting's folder is a direct child of the
// root (no folder of a hostile id or a planted link is touched), and pieces
// are only read or deleted inside their meeting's "pcm" folder. Write errors
// are logged ("persist failed") and answered as not stored.
//
// Every read-change-write of a meeting's index (store, recover, update,
// remove, delete the folder) holds the meeting's index lock, so that the
// record window and a flush in another process never write over each other.
//
// The functions below do the file work where they are called; the program
// hands them to the store's file queue (post, run): one worker thread that
// runs them in the order they were handed over, off the UI thread.
class OfflineAudioBackfillStore final {
public:
    static constexpr qint64 kMinGapMs = 60000;
    static constexpr qint64 kFrameBytes = 10240;
    static constexpr qint64 kFrameMs = 320;
    // How long a write waits for another holder of a meeting's index lock,
    // which holds it only for its file work.
    static constexpr int kIndexLockWaitMs = 30000;
    // An index larger than this is refused: no recording stores so many gaps.
    static constexpr qint64 kMaxIndexBytes = 64 * 1024 * 1024;

    // The root folder; created when missing. Empty when it cannot be made.
    static QString rootPath();
    // The folder name of a meeting id: "[^\w.\-]" becomes "_"; an id that
    // would name "", "." or ".." gets a name from a hash of the id.
    static QString meetingFolderName(const QString &meetingId);
    // The meeting's folder (with its "pcm" folder when `create`), or empty
    // when it does not exist, cannot be made or is not a direct child of the root.
    static QString meetingFolder(const QString &meetingId, bool create = true);
    // True when `path` is a file directly inside the meeting's "pcm" folder.
    static bool isPieceOfMeeting(const QString &path, const QString &meetingId);
    // The same for many paths at once.
    static QList<bool> piecesOfMeeting(const QStringList &paths, const QString &meetingId);

    // Stores the piece and its index entry; none when a write failed.
    static std::optional<OfflineAudioSegmentMeta> appendSegment(qint64 endMs, const QString &meetingId,
                                                                const QByteArray &pcm, qint64 startMs);
    // As appendSegment, for PCM that already lies in a file of the meeting's
    // folder: the file is moved into "pcm" as the piece.
    static std::optional<OfflineAudioSegmentMeta> adoptSegmentFile(const QString &file, qint64 endMs,
                                                                   const QString &meetingId, qint64 startMs);
    static std::optional<OfflineAudioMeetingCache> load(const QString &meetingId);
    static QList<OfflineAudioMeetingCache> loadAll();
    // False when the index could not be written (logged).
    static bool save(const OfflineAudioMeetingCache &cache);
    static bool updateSegmentOssUrl(const QString &url, const QString &localPcmPath, const QString &meetingId);
    // Records several uploads at once: local path to URL.
    static bool updateSegmentOssUrls(const QHash<QString, QString> &urls, const QString &meetingId);
    static void removeSegments(const QStringList &localPcmPaths, const QString &meetingId);
    static void deleteMeeting(const QString &meetingId);
    // Runs `work` with the meeting's index lock held; false (logged) when the
    // lock could not be had, and `work` did not run.
    static bool withMeetingLock(const QString &meetingId, const std::function<void()> &work);
    static void debugDumpPendingForMeeting(const QString &meetingId);

    // The files of an open gap in a meeting's folder: "open_gap_<start>" with
    // ".pcm" (the audio so far), ".json" (the meeting id and start) and
    // ".lock" (held by the recording that writes it).
    static QString openGapFile(const QString &folder, qint64 startMs, QStringView suffix);

    // Gap files a recording that died left behind (their writer's lock is
    // free): each becomes a stored piece when it is long enough, else it goes;
    // one that cannot be cut to whole frames stays for the next start. Pieces
    // in "pcm" that no entry names (a write killed between moving a piece
    // and saving the index) are listed again; empty gap files and temporary
    // files of writers that are gone are removed. Returns how many pieces
    // were stored.
    static int recoverInterruptedGaps();

    // Queues file work; it runs after all work queued before it.
    static void post(std::function<void()> work);
    // Queues file work and resumes the caller on its own thread with the result.
    template<typename F>
    [[nodiscard]] static QCoro::Task<std::invoke_result_t<F>> run(F work);
    // Blocks until the queued file work is done (quitting, tools, tests).
    static void waitForFileWork();

    // The root for tests; empty restores the default.
    static void setRootForTesting(const QString &root);
    // Called at named steps of the file work ("piece moved", "index saved",
    // "gap locked", "gap file made", "pieces removed"), so that a test process
    // can stop at one.
    // Set before any file work starts.
    static void setStepHookForTesting(std::function<void(QStringView step)> hook);
    static void reachedStep(QStringView step);

private:
    [[nodiscard]] static QCoro::Task<> runQueued(std::function<void()> work);
    template<typename Result>
    [[nodiscard]] static QCoro::Task<Result> runFunction(std::function<Result()> work);
};

template<typename F>
QCoro::Task<std::invoke_result_t<F>> OfflineAudioBackfillStore::run(F work)
{
    // Not a coroutine itself: its frame would hold the caller's lambda.
    return runFunction<std::invoke_result_t<F>>(std::function<std::invoke_result_t<F>()>(std::move(work)));
}

template<typename Result>
QCoro::Task<Result> OfflineAudioBackfillStore::runFunction(std::function<Result()> work)
{
    if constexpr (std::is_void_v<Result>) {
        QCoro::Task<> queued = runQueued(std::move(work));
        co_await std::move(queued);
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        std::function<void()> filling = [result, work = std::move(work)]() mutable { result->emplace(work()); };
        QCoro::Task<> queued = runQueued(std::move(filling));
        co_await std::move(queued);
        Result value = std::move(**result);
        co_return value;
    }
}

} // namespace nolk
