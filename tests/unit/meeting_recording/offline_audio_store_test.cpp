/*
 * Covers the normal life of offline audio: a capture buffer records a gap frame by frame, finish
 * turns it into a piece with an index entry, and pieces are later listed, given a URL or removed.
 * The buffer hands its file work to the store's queue, so a call can return before the disk has
 * changed, and tests wait for the queue or for finish. Other tests pin the limits: the 60 s
 * minimum, paths that must stay inside the root, the index lock, and recovery after an interrupted
 * or failed recording.
 */
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "app/services/meeting/offline/offline_audio_capture_buffer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLockFile>
#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Store = OfflineAudioBackfillStore;
constexpr qint64 kFrame = Store::kFrameBytes;

// Whole frames with one fill byte. Tests vary the fill from frame to frame to check order as well
// as size.
QByteArray frames(qint64 count, char fill = '\x11')
{
    return QByteArray(count * kFrame, fill);
}

// Empty for a missing file as well as for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so a test can plant a file in a folder nobody has made yet.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file below `folder`, relative to it.
QStringList filesBelow(const QString &folder)
{
    // Hidden and system files are included so that leftover work files are counted too. The
    // iterator promises no order, hence the sort before lists are compared.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Gives each test an empty store root and, beside it, a folder with a file the store has no
// business touching. Tests on paths check that this file survives.
class OfflineAudioStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/offline-store"_s;
        // Clears what an earlier run left, since the path does not change between runs.
        QDir(base).removeRecursively();
        root = base + u"/root"_s;
        Store::setRootForTesting(root);
        // Read back from the store, so that later comparisons use the path in the form the store
        // itself uses.
        root = Store::rootPath();
        outside = base + u"/outside"_s;
        ASSERT_TRUE(writeText(outside + u"/victim.pcm"_s, "keep me"));
    }
    void TearDown() override
    {
        // Jobs still queued would otherwise run on while the root is being reset.
        Store::waitForFileWork();
        Store::setRootForTesting({});
    }

    // The gap as a recording leaves it: begun, fed `count` frames, finished.
    OfflineAudioGapResult record(qint64 startMs, qint64 count, qint64 endMs, bool trim, const QString &id = u"m-1"_s)
    {
        OfflineAudioCaptureBuffer buffer;
        buffer.begin(startMs, id);
        for (qint64 i = 0; i < count; ++i)
            buffer.addPcm(frames(1, char(i % 100)));
        // If the wait gives no result, an empty one is returned, which looks like a gap that was
        // not stored. Tests that expect no piece therefore check the log as well.
        return test::waitFor(buffer.finish(endMs, id, trim)).value_or(OfflineAudioGapResult {});
    }

    QString base;
    QString root;
    QString outside;
};

TEST_F(OfflineAudioStoreTest, TheStoreIsTheUsersAloneInTheApplicationsDataFolder)
{
    // Drops the test root so that the default location is used.
    Store::setRootForTesting({});
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString made = Store::rootPath();
    EXPECT_EQ(made, support + u"/meeting_offline_audio"_s);
    // Qt reports the rights of the current user next to those of the owner. The user bits are
    // masked out, so only owner, group and others are compared.
    EXPECT_EQ(QFileInfo(made).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // One an earlier version made open to others is closed.
    ASSERT_TRUE(QFile::setPermissions(made,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // Asking for the path is what tightens the rights of an existing folder, so this call has to
    // come before the check below.
    EXPECT_EQ(Store::rootPath(), made);
    EXPECT_EQ(QFileInfo(made).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(OfflineAudioStoreTest, AGapCutAtItsEndKeepsWholeFramesAndHandsBackTheRest)
{
    ScopedLogCapture logs;
    // The cut falls on whole frames: 215,000 - 120,000 = 95,000 ms hold 296 frames of 320 ms, or
    // 94,720 ms, so the piece ends at 214,720. At 10,240 bytes a frame that is 3,031,040 bytes,
    // and the 297th frame goes back to the caller.
    const OfflineAudioGapResult result = record(120000, 297, 215000, true);
    ASSERT_TRUE(result.stored);
    EXPECT_EQ(result.stored->startTime, 120000);
    EXPECT_EQ(result.stored->endTime, 214720);
    EXPECT_EQ(QFileInfo(result.stored->localPcmPath).size(), 3031040);
    EXPECT_EQ(result.tail, frames(1, char(296 % 100))) << "the frame after the cut, for the live channel";
    EXPECT_TRUE(QFileInfo(result.stored->localPcmPath).fileName().startsWith(u"120000_214720_"_s));
    EXPECT_TRUE(logs.contains(LogLevel::Info, kOfflineAudioLogTag, u"persisted offline gap 120000-214720ms"));

    const std::optional<OfflineAudioMeetingCache> index = Store::load(u"m-1"_s);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->segments.size(), 1);
    EXPECT_EQ(index->segments[0], *result.stored);
    // Compares the raw text, because the layout and the order of the keys in the index are part of
    // what is kept stable.
    const QByteArray text = readAll(Store::meetingFolder(u"m-1"_s) + u"/index.json"_s);
    EXPECT_TRUE(text.startsWith("{\n  \"meetingId\": \"m-1\",\n  \"segments\": [\n    {\n")) << text.constData();
    EXPECT_FALSE(text.contains("fileOSSURL")) << "written only once there is a URL";
    // The two files are the index and the piece.
    EXPECT_EQ(filesBelow(Store::meetingFolder(u"m-1"_s)).size(), 2) << "the gap's own files are gone";

    // 1000 ms hold three whole frames, so the end becomes 3 * 320 = 960 although there is audio
    // for just one. The bytes are not padded to match.
    const auto [end, pcm] = trimOfflinePcmToEndTime(1000, frames(1), 0);
    EXPECT_EQ(end, 960) << "the end reaches whole frames even past the bytes";
    EXPECT_EQ(pcm.size(), kFrame);
}

TEST_F(OfflineAudioStoreTest, TheGapsFileWorkRunsOnTheStoresQueueInTheOrderOfTheCalls)
{
    // The queue is held: whatever the calls below write must wait behind it.
    QSemaphore held;
    // Written on the queue's thread and read on this one, hence atomic.
    std::atomic<QThread *> queueThread = nullptr;
    // This job blocks the queue until it is released and uses local variables by reference. Up to
    // the release the test uses only EXPECT checks, because an ASSERT that returned early would
    // leave the queue blocked with references to variables that are gone.
    Store::post([&] {
        queueThread = QThread::currentThread();
        held.acquire();
    });
    OfflineAudioCaptureBuffer buffer;
    buffer.begin(120000, u"m-queue"_s);
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(buffer.addPcm(frames(1, char(i))));
    EXPECT_EQ(buffer.byteCount(), 200 * kFrame);
    // The cut lies at 190 of the 200 captured frames, so both the stored piece and the returned
    // tail have an order to check.
    auto closed = startTask(buffer.finish(120000 + 190 * 320, u"m-queue"_s, true));
    EXPECT_FALSE(buffer.isOpen()) << "closed at once; its file work follows";
    // Gives the pending finish a chance to complete. It must not, since its file work is behind
    // the held job.
    QCoreApplication::processEvents();
    EXPECT_FALSE(closed->has_value());
    EXPECT_TRUE(filesBelow(root).isEmpty())
        << "the calling thread wrote nothing: " << filesBelow(root).join(u", "_s).toStdString();

    held.release();
    // Waiting this way keeps the event loop running, which lets the finish resume on this thread
    // after the queue has done its part.
    ASSERT_TRUE(waitUntil([&] { return closed->has_value(); }));
    EXPECT_NE(queueThread.load(), QThread::currentThread());
    const OfflineAudioGapResult &result = **closed;
    ASSERT_TRUE(result.stored);
    EXPECT_EQ(result.stored->endTime, 120000 + 190 * 320);
    const QByteArray piece = readAll(result.stored->localPcmPath);
    ASSERT_EQ(piece.size(), 190 * kFrame);
    // One byte identifies a frame because each is filled with its own number. Values above 127 may
    // wrap to negative, but both sides use the same conversion.
    for (int i = 0; i < 190; ++i)
        ASSERT_EQ(piece.at(i * kFrame), char(i)) << "appended in order, frame " << i;
    ASSERT_EQ(result.tail.size(), 10 * kFrame);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(result.tail.at(i * kFrame), char(190 + i)) << "the tail in order, frame " << i;
    ASSERT_TRUE(Store::load(u"m-queue"_s));
    EXPECT_EQ(Store::load(u"m-queue"_s)->segments, QList<OfflineAudioSegmentMeta> {*result.stored});
    EXPECT_TRUE(filesBelow(Store::meetingFolder(u"m-queue"_s)).filter(u"open_gap_"_s).isEmpty())
        << "the gap's files go once its piece is stored";
}

TEST_F(OfflineAudioStoreTest, OnlyGapsOfSixtySecondsWithAudioAreKept)
{
    const struct {
        qint64 frames;
        qint64 endMs;
        bool trim;
        bool stored;
    } cases[] = {
        {187, 59840, false, false}, // 59,840 ms
        {188, 0, false, true}, // 60,160 ms by its bytes
        {200, 59999, true, false}, // cut below 60 s
        {200, 60160, true, true},   {0, 60000, false, false}, // 60 s by time, no bytes
    };
    // Without a trim the length follows from the audio: 187 * 320 = 59,840 is too short and 188 *
    // 320 = 60,160 is enough, even with an end time of 0. With a trim at 59,999 only 187 whole
    // frames fit, so that gap falls below the limit although 200 were captured. A gap without
    // bytes is refused however long it lasted.
    for (const auto &c : cases) {
        ScopedLogCapture logs;
        const OfflineAudioGapResult result = record(0, c.frames, c.endMs, c.trim, u"m-threshold"_s);
        EXPECT_EQ(result.stored.has_value(), c.stored) << c.frames << " frames, end " << c.endMs;
        if (!c.stored) {
            EXPECT_TRUE(logs.contains(LogLevel::Info, kOfflineAudioLogTag, u"(threshold=60000ms)")) << c.frames;
        }
    }
    ASSERT_TRUE(Store::load(u"m-threshold"_s));
    // Two of the five cases were long enough, and they share one meeting, so both are listed in
    // its index.
    EXPECT_EQ(Store::load(u"m-threshold"_s)->segments.size(), 2);

    ScopedLogCapture logs;
    // This buffer was never begun. Finishing it still completes with a result, so callers need not
    // ask first whether a gap is open.
    OfflineAudioCaptureBuffer closed;
    const std::optional<OfflineAudioGapResult> none = test::waitFor(closed.finish(90000, u"m-1"_s));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->stored);
    EXPECT_TRUE(logs.lines().isEmpty()) << "a closed buffer finishes silently";
}

TEST_F(OfflineAudioStoreTest, MeetingFolderNamesStayInsideTheRoot)
{
    const struct {
        const char *id;
        const char *folder; // empty: a hashed name
    } cases[] = {
        {"a/b c", "a_b_c"}, {"m.1-x_2", "m.1-x_2"}, {"..", nullptr}, {".", nullptr}, {"../../outside", ".._.._outside"},
        {"会议", "__"},
    };
    // Characters such as slashes, blanks and non-Latin letters each become an underscore, so
    // "../../outside" turns into one harmless name. The names "." and ".." would still point at a
    // folder, so they are replaced by "id-" and 32 more characters, 35 in total.
    for (const auto &c : cases) {
        const QString id = QString::fromUtf8(c.id);
        const QString name = Store::meetingFolderName(id);
        if (c.folder)
            EXPECT_EQ(name, QString::fromUtf8(c.folder)) << c.id;
        else
            EXPECT_TRUE(name.startsWith(u"id-"_s) && name.size() == 35) << c.id;
        ASSERT_TRUE(Store::appendSegment(60000, id, frames(188), 0)) << c.id;
        // Checks the parent of the folder and not only its name: whatever the id, the folder lies
        // directly in the root.
        EXPECT_EQ(QFileInfo(Store::meetingFolder(id)).absolutePath(), QFileInfo(root).canonicalFilePath()) << c.id;
        EXPECT_EQ(Store::load(id)->meetingId, id) << "the index keeps the id as it was";
    }
    // Both are hashed, but they must not share a folder, or two meetings would mix their audio.
    EXPECT_NE(Store::meetingFolderName(u".."_s), Store::meetingFolderName(u"."_s));
    EXPECT_EQ(filesBelow(outside), QStringList {u"victim.pcm"_s});
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList {u"outside"_s, u"root"_s}));
    // Every id in the table got an index of its own, so none overwrote another's.
    EXPECT_EQ(Store::loadAll().size(), qsizetype(std::size(cases)));

    Store::deleteMeeting(u".."_s);
    Store::deleteMeeting(u"../../outside"_s);
    EXPECT_EQ(filesBelow(outside), QStringList {u"victim.pcm"_s});
    EXPECT_TRUE(QFileInfo::exists(root)) << "deleting a \"..\" meeting never reaches the root";

    // A meeting folder that is a link to elsewhere is never written or deleted.
    ASSERT_TRUE(QFile::link(outside, root + u"/linked"_s));
    // An empty path is how the store refuses a folder. The append below fails for the same reason,
    // and the delete leaves the link's target alone.
    EXPECT_TRUE(Store::meetingFolder(u"linked"_s).isEmpty());
    EXPECT_FALSE(Store::appendSegment(60000, u"linked"_s, frames(188), 0));
    Store::deleteMeeting(u"linked"_s);
    EXPECT_EQ(filesBelow(outside), QStringList {u"victim.pcm"_s});
}

TEST_F(OfflineAudioStoreTest, TheIndexIsReadLenientlyAndHostileOnesChangeNothingOutside)
{
    const QString folder = Store::meetingFolder(u"m-read"_s);
    const auto index = [&](const QByteArray &text) { return writeText(folder + u"/index.json"_s, text); };

    // Text is trimmed and fractions are cut, so 1.9 becomes 1. Small times are read as seconds and
    // multiplied by 1000: 10 to 80 becomes 10,000 to 80,000, and an end of 59,000 becomes
    // 59,000,000, whereas 90,000.7 stays in milliseconds as 90,000.
    ASSERT_TRUE(index(R"({"meetingId":" m-read ","segments":[
        {"startTime":10,"endTime":80,"localPcmPath":" /a.pcm "},
        {"startTime":0,"endTime":59000},
        7, "x",
        {"startTime":1.9,"endTime":90000.7,"fileOSSURL":" https://o/1 "}]})"));
    std::optional<OfflineAudioMeetingCache> cache = Store::load(u"m-read"_s);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->meetingId, u"m-read"_s);
    ASSERT_EQ(cache->segments.size(), 3) << "elements that are not objects are skipped";
    EXPECT_EQ(cache->segments[0].startTime, 10000);
    EXPECT_EQ(cache->segments[0].endTime, 80000);
    EXPECT_EQ(cache->segments[0].localPcmPath, u"/a.pcm"_s);
    EXPECT_FALSE(cache->segments[0].fileOSSURL);
    EXPECT_EQ(cache->segments[1].endTime, 59000000);
    EXPECT_EQ(cache->segments[1].localPcmPath, QString());
    EXPECT_EQ(cache->segments[2].startTime, 1);
    EXPECT_EQ(cache->segments[2].endTime, 90000);
    EXPECT_EQ(cache->segments[2].fileOSSURL, u"https://o/1"_s);

    // Segments of the wrong kind give a meeting without pieces, not an unreadable index.
    ASSERT_TRUE(index(R"({"meetingId":"m-read","segments":{}})"));
    ASSERT_TRUE(Store::load(u"m-read"_s));
    EXPECT_TRUE(Store::load(u"m-read"_s)->segments.isEmpty());

    // An id that is not text, JSON cut off in the middle, and a top level that is no object make
    // the whole index unreadable. The file must stay as it is, because its text may be the only
    // record of the pieces.
    const QByteArray unreadable[] = {
        R"({"meetingId":7,"segments":[]})",
        R"({"meetingId":"m-read","segments":[{"startTime":0,"endTime":70000,"localPcmPath":)",
        R"([1,2])",
    };
    for (const QByteArray &text : unreadable) {
        ASSERT_TRUE(index(text));
        EXPECT_FALSE(Store::load(u"m-read"_s)) << text.constData();
        EXPECT_TRUE(Store::loadAll().isEmpty()) << text.constData();
        EXPECT_EQ(readAll(folder + u"/index.json"_s), text) << "an unreadable index stays on disk";
    }

    // Paths outside the meeting's pcm folder are never deleted.
    const QString victim = outside + u"/victim.pcm"_s;
    // Four ways out of the pcm folder: an absolute path elsewhere, a climb through "..", a
    // relative name, and a file in the meeting's folder but not below pcm. The climb of three
    // steps leaves pcm, the meeting and the root, and so really reaches the outside file.
    const QString pieces[]
        = {victim, folder + u"/pcm/../../../outside/victim.pcm"_s, u"victim.pcm"_s, folder + u"/index.json"_s};
    QJsonArray segments;
    QStringList paths;
    for (const QString &path : pieces) {
        segments.append(QJsonObject {{u"startTime"_s, 0}, {u"endTime"_s, 60000}, {u"localPcmPath"_s, path}});
        paths.append(path);
    }
    // The index lists these paths as pieces, so the removal below finds matching entries and only
    // the check on the path protects the files.
    ASSERT_TRUE(index(QJsonDocument(QJsonObject {{u"meetingId"_s, u"m-read"_s}, {u"segments"_s, segments}}).toJson()));
    for (const QString &path : pieces)
        EXPECT_FALSE(Store::isPieceOfMeeting(path, u"m-read"_s)) << path.toStdString();
    ScopedLogCapture logs;
    Store::debugDumpPendingForMeeting(u"m-read"_s);
    // The file exists and has seven bytes, yet the dump shows -1, because the store does not even
    // look at the size of a path outside the meeting.
    EXPECT_TRUE(logs.contains(LogLevel::Info, kOfflineAudioLogTag, u"dump[0] start=0ms end=60000ms pcmBytes=-1"));
    Store::removeSegments(paths, u"m-read"_s);
    EXPECT_EQ(filesBelow(outside), QStringList {u"victim.pcm"_s});
    EXPECT_EQ(readAll(victim), "keep me");
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, u"skip piece outside its meeting folder"));

    // An index in one meeting's folder that names another meeting is not that meeting's.
    ASSERT_TRUE(writeText(Store::meetingFolder(u"m-a"_s) + u"/index.json"_s,
                          R"({"meetingId":"m-b","segments":[{"startTime":0,"endTime":60000}]})"));
    // An index counts only in the folder that belongs to its meeting id. The empty list also shows
    // that m-read has no entries left after the removal above.
    EXPECT_TRUE(Store::loadAll().isEmpty());
}

TEST_F(OfflineAudioStoreTest, RemovingTheLastPieceRemovesTheFolderUnlessAGapIsBeingRecorded)
{
    // 188 frames are 60,160 ms, just over the minimum. The second piece has the same length and
    // runs from 139,840 to 200,000.
    const std::optional<OfflineAudioSegmentMeta> first = Store::appendSegment(60160, u"m-rm"_s, frames(188), 0);
    const std::optional<OfflineAudioSegmentMeta> second = Store::appendSegment(200000, u"m-rm"_s, frames(188), 139840);
    ASSERT_TRUE(first && second);
    // The path of the piece identifies the entry that receives the URL.
    ASSERT_TRUE(Store::updateSegmentOssUrl(u"https://o/1"_s, first->localPcmPath, u"m-rm"_s));
    EXPECT_EQ(Store::load(u"m-rm"_s)->segments[0].fileOSSURL, u"https://o/1"_s);

    Store::removeSegments({first->localPcmPath}, u"m-rm"_s);
    EXPECT_FALSE(QFileInfo::exists(first->localPcmPath));
    ASSERT_EQ(Store::load(u"m-rm"_s)->segments.size(), 1);
    EXPECT_EQ(Store::load(u"m-rm"_s)->segments[0], *second);

    OfflineAudioCaptureBuffer recording;
    recording.begin(300000, u"m-rm"_s);
    recording.addPcm(frames(3));
    // The open gap must have its files on disk before the last piece goes, or the folder would
    // look empty and the test would prove nothing.
    Store::waitForFileWork();
    Store::removeSegments({second->localPcmPath}, u"m-rm"_s);
    EXPECT_FALSE(Store::load(u"m-rm"_s));
    // Recovery sees the files of the open gap but must tell a running recording from a dead one,
    // or it would take the file away while frames are still being added.
    EXPECT_EQ(Store::recoverInterruptedGaps(), 0) << "a gap whose recording runs is left alone";
    ASSERT_FALSE(Store::meetingFolder(u"m-rm"_s, false).isEmpty()) << "the open gap keeps its folder";
    EXPECT_EQ(recording.byteCount(), 3 * kFrame);

    // Discarding gives up the gap and its files. After the wait nothing but a stored piece can
    // hold the folder.
    recording.discard();
    Store::waitForFileWork();
    ASSERT_TRUE(Store::appendSegment(60160, u"m-rm"_s, frames(188), 0));
    Store::removeSegments({Store::load(u"m-rm"_s)->segments[0].localPcmPath}, u"m-rm"_s);
    EXPECT_TRUE(Store::meetingFolder(u"m-rm"_s, false).isEmpty()) << "the last piece takes its folder";
}

// Two processes may store and flush one meeting at once: each step that
// changes its pieces and index holds the meeting's index lock.
TEST_F(OfflineAudioStoreTest, StoringAGapAndRemovingPiecesHoldTheIndexLock)
{
    const QString meeting = u"m-lock"_s;
    // The lock file lies beside the meeting's folder and not in it, so removing the folder does
    // not take the lock away while it is held.
    const QString lockPath = root + u"/~"_s + Store::meetingFolderName(meeting) + u".lock"_s;
    QMutex mutex;
    QStringList seen;
    // The hook is called from within the store's own steps, on whichever thread runs them, so the
    // list is guarded by a mutex.
    Store::setStepHookForTesting([&](QStringView step) {
        if (step != u"piece moved" && step != u"pieces removed")
            return;
        QLockFile probe(lockPath);
        // Zero means that a lock is not considered stale because of its age, so the probe cannot
        // take over one that is in use. Trying with no wait answers at once whether somebody holds
        // it.
        probe.setStaleLockTime(0);
        const bool free = probe.tryLock(0);
        // A probe that got the lock must return it, or it would block the store itself.
        if (free)
            probe.unlock();
        const QMutexLocker locker(&mutex);
        seen.append(step.toString() + (free ? u" unlocked"_s : u" locked"_s));
    });
    // One piece comes from a recording and one from a direct append, so both ways of storing are
    // checked for the lock.
    const OfflineAudioGapResult recorded = record(0, 190, 190 * Store::kFrameMs, false, meeting);
    ASSERT_TRUE(recorded.stored);
    const std::optional<OfflineAudioSegmentMeta> appended
        = Store::appendSegment(200000 + 190 * Store::kFrameMs, meeting, frames(190), 200000);
    ASSERT_TRUE(appended);
    Store::removeSegments({recorded.stored->localPcmPath}, meeting);
    Store::removeSegments({appended->localPcmPath}, meeting);
    Store::waitForFileWork();
    EXPECT_TRUE(Store::meetingFolder(meeting, false).isEmpty());
    const QMutexLocker locker(&mutex);
    // Two moves and then two removals, in the order of the calls. The last removal also empties
    // the folder and still has to hold the lock.
    EXPECT_EQ(seen,
              (QStringList {u"piece moved locked"_s, u"piece moved locked"_s, u"pieces removed locked"_s,
                            u"pieces removed locked"_s}));
}

TEST_F(OfflineAudioStoreTest, AGapLeftByADeadRecordingBecomesAPieceWhenLongEnough)
{
    {
        // Destroyed while open, as a killed recording leaves it.
        OfflineAudioCaptureBuffer dying;
        // The id contains a slash, so its folder name differs from it, and recovery must get the
        // real id from what the gap wrote, not from the folder.
        dying.begin(30000, u"m/dead"_s);
        for (int i = 0; i < 282; ++i)
            ASSERT_TRUE(dying.addPcm(frames(1, char(i))));
        // Ten frames are 3,200 ms. Recovery drops a gap this short and does not count it.
        OfflineAudioCaptureBuffer shortOne;
        shortOne.begin(5000, u"m-short"_s);
        shortOne.addPcm(frames(10));
    }
    // The queued frames have to be on disk before the stray bytes are appended, or whole frames
    // could land behind them.
    Store::waitForFileWork();
    // A half-written last frame is cut off.
    const QString folder = Store::meetingFolder(u"m/dead"_s);
    QFile gap(Store::openGapFile(folder, 30000, u".pcm"));
    ASSERT_TRUE(gap.open(QIODevice::Append));
    gap.write(QByteArray(100, '\x7f'));
    gap.close();

    ScopedLogCapture logs;
    // 282 * 320 = 90,240 ms of whole frames, so the piece runs from 30,000 to 120,240. The 100
    // stray bytes add no time.
    EXPECT_EQ(Store::recoverInterruptedGaps(), 1);
    const std::optional<OfflineAudioMeetingCache> cache = Store::load(u"m/dead"_s);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->meetingId, u"m/dead"_s);
    ASSERT_EQ(cache->segments.size(), 1);
    EXPECT_EQ(cache->segments[0].startTime, 30000);
    EXPECT_EQ(cache->segments[0].endTime, 30000 + 282 * 320);
    const QByteArray pcm = readAll(cache->segments[0].localPcmPath);
    ASSERT_EQ(pcm.size(), 282 * kFrame);
    // The last whole frame is intact, which shows that the cut took the stray bytes and nothing
    // before them.
    EXPECT_EQ(pcm.mid(281 * kFrame, kFrame), frames(1, char(281)));
    // The index and the piece remain. The gap's own files are gone, which is why a second recovery
    // finds nothing.
    EXPECT_EQ(filesBelow(folder).size(), 2) << filesBelow(folder).join(u", "_s).toStdString();
    EXPECT_TRUE(filesBelow(Store::meetingFolder(u"m-short"_s)).filter(u"open_gap_"_s).isEmpty());
    EXPECT_TRUE(logs.contains(LogLevel::Info, kOfflineAudioLogTag, u"discard interrupted offline gap elapsed=3200ms"));
    EXPECT_EQ(Store::recoverInterruptedGaps(), 0) << "once only";
}

TEST_F(OfflineAudioStoreTest, AFailedWriteIsNotStoredAndKeepsTheAudioForTheNextStart)
{
    // An index that cannot be replaced (a folder in its place) fails every save.
    const QString folder = Store::meetingFolder(u"m-full"_s);
    // The inner folder keeps index.json from being empty, so it cannot simply be replaced by a
    // file.
    ASSERT_TRUE(QDir().mkpath(folder + u"/index.json/x"_s));
    ScopedLogCapture logs;
    // 200 * 320 = 64,000 ms, long enough and with nothing to cut, so the index alone is the reason
    // for the failure.
    const OfflineAudioGapResult result = record(0, 200, 64000, true, u"m-full"_s);
    EXPECT_FALSE(result.stored);
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, u"persist failed"));
    // A direct append fails as well. In both cases a piece already moved into place has to be
    // taken back, since without an entry nobody would find it.
    EXPECT_FALSE(Store::appendSegment(60160, u"m-full"_s, frames(188), 0));
    EXPECT_TRUE(QDir(folder + u"/pcm"_s).isEmpty()) << "no piece without its index entry";

    // Once the obstacle is removed, recovery rebuilds the piece from the gap file, with the full
    // 64,000 ms. That works only because the failed finish left that file in place.
    QDir(folder + u"/index.json"_s).removeRecursively();
    EXPECT_EQ(Store::recoverInterruptedGaps(), 1) << "the gap file stayed";
    ASSERT_TRUE(Store::load(u"m-full"_s));
    EXPECT_EQ(Store::load(u"m-full"_s)->segments[0].endTime, 64000);
}

} // namespace
} // namespace nolk::test
