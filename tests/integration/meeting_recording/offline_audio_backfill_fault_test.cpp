/*
 * Integration tests that push an offline audio flush through missing, numerous or excessive index
 * entries. A test first seeds a meeting's index and pieces on disk through the store, then runs
 * one flush against the fixture's gateway, and finally compares the posts, uploads, log lines and
 * what the store still holds. Log capture and the index watch have to start after the seeding and
 * before the flush, so that they record the flush alone.
 */
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "tests/integration/meeting_recording/offline_audio_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Store = OfflineAudioBackfillStore;

class OfflineAudioBackfillFaultTest : public OfflineAudioGatewayTest {
protected:
    // An index of `count` gaps of a minute, 70 s apart, whose pieces are not
    // on disk; each with an access URL when `uploaded`.
    static void saveIndexOfGaps(const QString &meetingId, qsizetype count, bool uploaded)
    {
        // Builds the whole index in memory and saves it once, so tens of thousands of entries cost
        // one write. The pieces are named but not created.
        const QString folder = Store::meetingFolder(meetingId);
        OfflineAudioMeetingCache cache {meetingId, {}};
        cache.segments.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            // Gap 2, for example, runs from 140000 to 200000 ms, and the next starts at 210000.
            // Start times are therefore unique, and tests can use them to identify gaps.
            const qint64 start = qint64(i) * 70000;
            cache.segments.append(
                {.startTime = start,
                 .endTime = start + 60000,
                 .localPcmPath = folder + u"/pcm/"_s + QString::number(i) + u".pcm"_s,
                 .fileOSSURL = uploaded ? std::optional<QString>(u"https://o/"_s + QString::number(i)) : std::nullopt});
        }
        ASSERT_TRUE(Store::save(cache));
    }

    bool flush(const QString &meetingId, std::chrono::milliseconds bound = 10s)
    {
        // A new service for each call, so it has to find its work in what the store holds. A wait
        // that ends without a result counts as failure, just like a flush that returns false.
        OfflineAudioBackfillService service(auth);
        const std::optional<bool> ok = test::waitFor(service.flushMeeting(meetingId), bound);
        return ok && *ok;
    }
};

TEST_F(OfflineAudioBackfillFaultTest, AnEntryWhosePieceIsGoneIsDroppedAndTheRestPosted)
{
    const OfflineAudioSegmentMeta first = *Store::appendSegment(60160, u"m-gone"_s, pcmFrames(2, 1), 0);
    const OfflineAudioSegmentMeta lost = *Store::appendSegment(260160, u"m-gone"_s, pcmFrames(2, 2), 200000);
    const OfflineAudioSegmentMeta last = *Store::appendSegment(460160, u"m-gone"_s, pcmFrames(2, 3), 400000);
    // Removes only the PCM file; the index entry stays and now points at nothing.
    ASSERT_TRUE(QFile::remove(lost.localPcmPath));

    ScopedLogCapture logs;
    EXPECT_TRUE(flush(u"m-gone"_s));
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag,
                              QString(u"drop entry whose piece is gone start=200000ms path=" + lost.localPcmPath)));
    const QJsonArray gaps = backfill->acceptedGaps(u"m-gone"_s);
    // Fatal on a mismatch, because the lines below index into the array.
    ASSERT_EQ(gaps.size(), 2);
    EXPECT_EQ(gaps[0][u"startTime"].toInteger(), first.startTime);
    // The second gap posted must carry the third piece's audio, which shows that dropping the
    // middle entry did not pair a URL with the wrong gap.
    EXPECT_EQ(uploadedObject(gaps[1][u"fileOSSURL"].toString()), pcmFrames(2, 3));
    EXPECT_EQ(gaps[1][u"startTime"].toInteger(), last.startTime);
    EXPECT_TRUE(Store::meetingFolder(u"m-gone"_s, false).isEmpty());
}

// Counts the reads and replacements of one folder's index.json.
class IndexWatch {
public:
    explicit IndexWatch(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Watches the folder rather than index.json itself: a file replaced by rename is a new
        // inode, which a watch on the old file would not follow. The rename shows up as
        // IN_MOVED_TO.
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_MOVED_TO);
    }
    ~IndexWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_fd >= 0; }
    void drain()
    {
        // Aligned because the event records are read in place through a cast pointer.
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an empty queue makes read() fail at once and ends
            // the loop instead of hanging the test.
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && qstrcmp(event->name, "index.json") == 0) {
                    if (event->mask & IN_OPEN)
                        ++reads;
                    if (event->mask & IN_MOVED_TO)
                        ++writes;
                }
                // Checked outside the name test, since an overflow event carries no name.
                overflowed = overflowed || (event->mask & IN_Q_OVERFLOW);
                // Records vary in length: len covers the name with its padding and is 0 when there
                // is none. "index.json" takes 11 bytes with its terminator, padded to 16, so the
                // step is 16 + 16 = 32 bytes.
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

    int reads = 0;
    int writes = 0;
    // Set when the kernel has discarded events. The counts are then too low, and an upper bound on
    // them would prove nothing.
    bool overflowed = false;

private:
    int m_fd = -1;
};

TEST_F(OfflineAudioBackfillFaultTest, ALargeIndexFlushesInBatchesWithOneReadAndWriteEach)
{
    constexpr int kUploaded = 30000;
    // Uploaded by an earlier run: their pieces were posted as URLs only.
    saveIndexOfGaps(u"m-many"_s, kUploaded, true);
    const QString folder = Store::meetingFolder(u"m-many"_s);
    // The last gap is the only one without a URL, so the flush has exactly one piece to upload.
    ASSERT_TRUE(Store::appendSegment(qint64(kUploaded) * 70000 + 60000, u"m-many"_s, pcmFrames(2, 9),
                                     qint64(kUploaded) * 70000));

    IndexWatch watch(folder);
    ASSERT_TRUE(watch.isWatching());
    EXPECT_TRUE(flush(u"m-many"_s, 120s));
    // Events queue in the kernel during the flush and are counted here in one go.
    watch.drain();
    ASSERT_FALSE(watch.overflowed);

    const QJsonArray gaps = backfill->acceptedGaps(u"m-many"_s);
    ASSERT_EQ(gaps.size(), kUploaded + 1);
    QSet<qint64> starts;
    for (const QJsonValue &gap : gaps)
        starts.insert(gap[u"startTime"].toInteger());
    // The list and the set of start times have the same size, so no gap appears twice.
    EXPECT_EQ(starts.size(), kUploaded + 1) << "each posted once";
    EXPECT_EQ(uploadedObject(gaps[kUploaded][u"fileOSSURL"].toString()), pcmFrames(2, 9));
    const int batches = int(backfill->acceptedPosts().size());
    // Division rounded up: if a batch held 100, 30001 gaps would need (30001 + 99) / 100 = 301
    // posts.
    EXPECT_EQ(batches,
              (kUploaded + 1 + OfflineAudioBackfillService::kBatchSize - 1) / OfflineAudioBackfillService::kBatchSize);
    // Two reads before the first batch; a batch reads and writes once, and
    // once more for the URL of the one piece it uploaded.
    EXPECT_LE(watch.reads, 2 + batches + 1);
    // The bound grows with the batches, not the gaps, so rewriting the index after each gap would
    // exceed it.
    EXPECT_LE(watch.writes, batches + 1);
    EXPECT_TRUE(Store::meetingFolder(u"m-many"_s, false).isEmpty());
}

// Many pieces that all need uploading: the flush posts what it uploaded as it
// goes, never more than a batch of uploads ahead of the server.
TEST_F(OfflineAudioBackfillFaultTest, AFlushOfManyPiecesToUploadPostsAsItGoes)
{
    // Two full rounds of uploads and a remainder of 20, so the final, partial post is covered too.
    constexpr int kPieces = 2 * int(OfflineAudioBackfillService::kUploadsPerPost) + 20;
    for (int i = 0; i < kPieces; ++i)
        ASSERT_TRUE(
            Store::appendSegment(qint64(i) * 70000 + 60160, u"m-pieces"_s, pcmFrames(2, char(i)), qint64(i) * 70000));

    EXPECT_TRUE(flush(u"m-pieces"_s, 120s));
    const QList<RecordedRequest> requests = gateway.requests();
    // The gateway lists uploads and posts together in order, so counting PUTs and resetting at
    // each post gives the uploads that preceded it.
    QList<int> uploadsBeforeEachPost;
    int uploads = 0;
    for (const RecordedRequest &request : requests) {
        if (request.method == "PUT" && request.path.startsWith(u"/oss/"_s)) {
            ++uploads;
        } else if (request.path == FakeBackfillService::kPath) {
            uploadsBeforeEachPost.append(uploads);
            uploads = 0;
        }
    }
    const int batch = int(OfflineAudioBackfillService::kUploadsPerPost);
    // With 50 uploads per post, say, there would be 120 pieces and the expected counts would be
    // 50, 50 and 20.
    EXPECT_EQ(uploadsBeforeEachPost, (QList<int> {batch, batch, 20}));
    EXPECT_EQ(uploads, 0) << "no upload after the last post";
    const QJsonArray gaps = backfill->acceptedGaps(u"m-pieces"_s);
    ASSERT_EQ(gaps.size(), kPieces);
    EXPECT_EQ(uploadedObject(gaps[kPieces - 1][u"fileOSSURL"].toString()), pcmFrames(2, char(kPieces - 1)));
    EXPECT_TRUE(Store::meetingFolder(u"m-pieces"_s, false).isEmpty());
}

// An index that lists more gaps than any recording has is refused as it is:
// nothing uploaded or posted, the index and its pieces kept, no retry.
TEST_F(OfflineAudioBackfillFaultTest, AnIndexOfMoreGapsThanAnyRecordingHasIsRefusedWithALogLine)
{
    const qsizetype entries = OfflineAudioBackfillService::kMaxIndexEntries + 1;
    saveIndexOfGaps(u"m-huge"_s, entries, false);
    // A real piece on disk gives the flush something it could upload or delete. It also brings the
    // index to entries + 1 gaps, two over the limit, which is the number the log line must show.
    const OfflineAudioSegmentMeta piece
        = *Store::appendSegment(qint64(entries) * 70000 + 60160, u"m-huge"_s, pcmFrames(2, 7), qint64(entries) * 70000);

    ScopedLogCapture logs;
    EXPECT_FALSE(flush(u"m-huge"_s, 120s));
    const QString refused = u"flush refused: the index lists "_s + QString::number(entries + 1) + u" gaps, more than "_s
        + QString::number(OfflineAudioBackfillService::kMaxIndexEntries) + u" meetingId=m-huge"_s;
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, refused))
        << logs.lines().join(u'\n').toStdString();
    EXPECT_EQ(store->singlePutCount(), 0);
    EXPECT_TRUE(backfill->posts().isEmpty());
    // Asked by meeting id, as the service that ran the flush is already destroyed.
    EXPECT_FALSE(OfflineAudioBackfillRetryScheduler::hasPendingTimer(u"m-huge"_s));
    const std::optional<OfflineAudioMeetingCache> kept = Store::load(u"m-huge"_s);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->segments.size(), entries + 1);
    EXPECT_TRUE(QFile::exists(piece.localPcmPath));
}

} // namespace
} // namespace nolk::test
