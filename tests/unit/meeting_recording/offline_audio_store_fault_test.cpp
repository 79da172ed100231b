/*
 * Damages the offline audio store's files on purpose and checks what it keeps, refuses, repairs or
 * removes. The tests write indexes, gap files and pieces straight into a meeting's folder, then
 * call load or recoverInterruptedGaps as a fresh start would, and read the result back from the
 * index, the disk and the captured log. The fixture gives each test an empty root. File work runs
 * on the store's queue, so tests wait for it before they inspect results or change the root.
 */
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "app/services/meeting/offline/offline_audio_capture_buffer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Store = OfflineAudioBackfillStore;
// Sizes below are built as multiples of this, because the store keeps only whole frames.
constexpr qint64 kFaultFrame = Store::kFrameBytes;

QByteArray frame(char fill)
{
    return QByteArray(kFaultFrame, fill);
}

// Replaces any existing content but creates no folders, so the parent must exist. A short write
// counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both come back as empty bytes, so callers compare against a size
// or content they expect.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store's faults: hostile indexes, files that cannot be cut, failed
// writes and what killed writers leave.
class OfflineAudioStoreFaultTest : public ::testing::Test {
protected:
    // The path is the same in each run. Without the removal, files from an aborted run would be
    // loaded or recovered as part of this test.
    void SetUp() override
    {
        base = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/offline-store-faults"_s;
        QDir(base).removeRecursively();
        Store::setRootForTesting(base);
    }
    // Queued jobs must end before the root is reset, or they would still be working while the
    // store's location changes under them.
    void TearDown() override
    {
        Store::waitForFileWork();
        Store::setRootForTesting({});
    }
    bool writeIndex(const QString &meetingId, const QByteArray &text)
    {
        return writeFile(Store::meetingFolder(meetingId) + u"/index.json"_s, text);
    }

    QString base;
};

TEST_F(OfflineAudioStoreFaultTest, ABadIndexEntryIsSkippedAndTheOthersKept)
{
    struct Case {
        const char *entry;
        bool kept;
    };
    // Valid entries have numeric times, a start of at least zero and an end after it. Paths and
    // URLs must be text when present. The huge values fail because they do not fit a time in
    // milliseconds, and 70000 to 70000 fails because it spans nothing.
    const Case cases[] = {
        {R"({"startTime":120000,"endTime":190000})", true},
        {R"({"startTime":10,"endTime":80})", true}, // seconds, as an earlier version wrote
        {R"({"startTime":"10","endTime":70000})", false},
        {R"({"startTime":0,"endTime":70000,"localPcmPath":5})", false},
        {R"({"startTime":0,"endTime":70000,"fileOSSURL":[]})", false},
        {R"({"startTime":1e300,"endTime":2e300})", false},
        {R"({"startTime":-60000,"endTime":10000})", false},
        {R"({"startTime":-5,"endTime":30})", false},
        {R"({"startTime":190000,"endTime":120000})", false},
        {R"({"startTime":70000,"endTime":70000})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // The entry under test stands between two good ones, so its index in the log is 1, and the
        // entry after it shows that reading went on past the bad one.
        const QByteArray text = R"({"meetingId":"m-h","segments":[{"startTime":0,"endTime":60000},)"
            + QByteArray(c.entry) + R"(,{"startTime":300000,"endTime":360000}]})";
        ASSERT_TRUE(writeIndex(u"m-h"_s, text));
        ScopedLogCapture logs;
        const std::optional<OfflineAudioMeetingCache> cache = Store::load(u"m-h"_s);
        ASSERT_TRUE(cache) << "the good entries are not stranded";
        // Three segments if the entry is kept, two if it is skipped. The first and last are the
        // same either way.
        ASSERT_EQ(cache->segments.size(), c.kept ? 3 : 2);
        EXPECT_EQ(cache->segments.front().endTime, 60000);
        EXPECT_EQ(cache->segments.back().startTime, 300000);
        EXPECT_EQ(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, u"skip bad index entry 1 meetingId=m-h"),
                  !c.kept);
        ASSERT_EQ(Store::loadAll().size(), 1);
    }
}

TEST_F(OfflineAudioStoreFaultTest, AnIndexOverTheBoundIsRefusedWithALogLine)
{
    const QString path = Store::meetingFolder(u"m-big"_s) + u"/index.json"_s;
    // This text is also broken JSON, so a failed load alone would not show that the size was the
    // reason. The log line below does: the bound is 64 * 1024 * 1024 = 67,108,864 bytes, and the
    // file has one more.
    ASSERT_TRUE(writeFile(path, R"({"meetingId":"m-big","segments":[)"));
    // Sparse: the size is what is judged, before any byte is read.
    ASSERT_TRUE(QFile::resize(path, Store::kMaxIndexBytes + 1));
    ScopedLogCapture logs;
    EXPECT_FALSE(Store::load(u"m-big"_s));
    EXPECT_TRUE(Store::loadAll().isEmpty());
    EXPECT_TRUE(logs.contains(LogLevel::Warning, u"MEETING", u"refusing an index of 67108865 bytes"));
}

TEST_F(OfflineAudioStoreFaultTest, ACrashedGapThatCannotBeCutStaysForTheNextStart)
{
    const QString folder = Store::meetingFolder(u"m-stuck"_s);
    const QString pcm = Store::openGapFile(folder, 0, u".pcm");
    const QString sidecar = Store::openGapFile(folder, 0, u".json");
    // 190 frames of 320 ms make 60,800 ms, just over the 60 s a gap needs. The extra 100 bytes are
    // an unfinished frame that recovery has to cut off, and that is the step made to fail here.
    ASSERT_TRUE(writeFile(pcm, QByteArray(190 * kFaultFrame + 100, '\x05')));
    ASSERT_TRUE(writeFile(sidecar, R"({"meetingId":"m-stuck","startTime":0})"));
    // An append-only file can be neither cut nor removed.
    const int fd = ::open(QFile::encodeName(pcm).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    int flags = 0;
    ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    const int appendOnly = flags | FS_APPEND_FL;
    // Setting the flag depends on the file system and on privileges, so the test is skipped where
    // it is refused.
    if (::ioctl(fd, FS_IOC_SETFLAGS, &appendOnly) != 0)
        GTEST_SKIP() << "no file can be made append-only here";
    // Declared after the guard that closes the descriptor, and so run before it: the flags can
    // only be reset while the descriptor is open. Without the reset the next run could not remove
    // the file.
    auto clearing = qScopeGuard([fd, flags] { ::ioctl(fd, FS_IOC_SETFLAGS, &flags); });

    ScopedLogCapture logs;
    EXPECT_EQ(Store::recoverInterruptedGaps(), 0);
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, u"kept for the next start"));
    EXPECT_TRUE(QFileInfo::exists(sidecar)) << "the gap is still known as one";
    EXPECT_EQ(QFileInfo(pcm).size(), 190 * kFaultFrame + 100);

    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    // The flags were just restored by hand, so the guard has nothing left to do.
    clearing.dismiss();
    // With the obstacle gone the same files give one piece, 190 * 320 ms long and without the 100
    // stray bytes.
    EXPECT_EQ(Store::recoverInterruptedGaps(), 1);
    const std::optional<OfflineAudioMeetingCache> cache = Store::load(u"m-stuck"_s);
    ASSERT_TRUE(cache && cache->segments.size() == 1);
    EXPECT_EQ(cache->segments[0].endTime, 190 * Store::kFrameMs);
    EXPECT_EQ(QFileInfo(cache->segments[0].localPcmPath).size(), 190 * kFaultFrame);
}

TEST_F(OfflineAudioStoreFaultTest, AfterAFailedWriteNoLaterFrameLandsAndThePieceClaimsWhatWasWritten)
{
    // 190 frames are 60,800 ms, so what was written before the failure is still long enough to be
    // stored.
    constexpr int kWritten = 190;
    constexpr int kFrames = 200;
    // The file queue runs in order: the limit covers the one frame after kWritten.
    rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    // A write over the file size limit raises this signal, which ends the process by default.
    // Ignored, it leaves the write to fail with an error the store can handle.
    const auto ignoring = ::signal(SIGXFSZ, SIG_IGN);
    // Limit and signal handling belong to the whole process, so they are restored even when an
    // assertion leaves the test early.
    const auto restoring = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &original);
        ::signal(SIGXFSZ, ignoring);
    });
    // Before the first frame: the store's worker may fail the write and log it
    // before the loop below has ended.
    ScopedLogCapture logs;
    OfflineAudioCaptureBuffer buffer;
    buffer.begin(0, u"m-hole"_s);
    for (int i = 0; i < kFrames; ++i) {
        if (i == kWritten) {
            Store::post([original] {
                rlimit limit = original;
                // Leaves room for half of the next frame, so that write can land partly. The final
                // size check shows that the half frame is not kept either.
                limit.rlim_cur = kWritten * kFaultFrame + kFaultFrame / 2;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        // The fill differs between neighbouring frames, which lets the last stored frame be
        // recognised by content.
        buffer.addPcm(frame(char(i % 100)));
        if (i == kWritten)
            Store::post([original] { ::setrlimit(RLIMIT_FSIZE, &original); });
    }
    // The recording ends at 200 * 320 = 64,000 ms, yet the piece must end at 60,800 ms, where its
    // audio stops.
    const std::optional<OfflineAudioGapResult> result
        = test::waitFor(buffer.finish(kFrames * Store::kFrameMs, u"m-hole"_s, true));
    ASSERT_TRUE(result && result->stored);
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, u"persist failed"));
    EXPECT_EQ(result->stored->endTime, kWritten * Store::kFrameMs);
    const QByteArray pcm = readFile(result->stored->localPcmPath);
    ASSERT_EQ(pcm.size(), kWritten * kFaultFrame) << "nothing after the hole";
    EXPECT_EQ(pcm.right(kFaultFrame), frame(char((kWritten - 1) % 100)));
}

TEST_F(OfflineAudioStoreFaultTest, RecoveryListsAgainPiecesNoEntryNamesAndRemovesWhatKilledWritersLeft)
{
    // A regular, indexed piece comes first, so recovery has to extend an existing index and not
    // write a new one.
    ASSERT_TRUE(Store::appendSegment(60000, u"m-orphan"_s, frame(1), 0));
    const QString folder = Store::meetingFolder(u"m-orphan"_s);
    // The name itself carries start and end, which is all recovery has to rebuild the entry:
    // 100000 to 170000 is 70 s. The files below fail on length, on their name or on having no
    // bytes.
    const QString orphan = folder + u"/pcm/100000_170000_1700000000000.pcm"_s;
    ASSERT_TRUE(writeFile(orphan, frame(2)));
    ASSERT_TRUE(writeFile(folder + u"/pcm/100000_130000_1700000000000.pcm"_s, frame(3))) << "too short for a gap";
    ASSERT_TRUE(writeFile(folder + u"/pcm/notes.pcm"_s, frame(4)));
    ASSERT_TRUE(writeFile(folder + u"/pcm/200000_270000_1700000000000-1.pcm"_s, {})) << "empty";
    // A killed writer's temporary index, and a gap killed while it was opened.
    ASSERT_TRUE(writeFile(folder + u"/index.json.tmp-2147483646-1"_s, "{"));
    ASSERT_TRUE(writeFile(Store::openGapFile(folder, 400000, u".pcm"), {}));

    ScopedLogCapture logs;
    // Only the re-listed piece counts. Clearing away leftovers adds nothing to the number.
    EXPECT_EQ(Store::recoverInterruptedGaps(), 1);
    const std::optional<OfflineAudioMeetingCache> cache = Store::load(u"m-orphan"_s);
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->segments.size(), 2);
    EXPECT_EQ(cache->segments[1].startTime, 100000);
    EXPECT_EQ(cache->segments[1].endTime, 170000);
    EXPECT_EQ(cache->segments[1].localPcmPath, orphan);
    EXPECT_TRUE(logs.contains(LogLevel::Info, kOfflineAudioLogTag, u"listed again a piece no index entry named"));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/index.json.tmp-2147483646-1"_s));
    EXPECT_FALSE(QFileInfo::exists(Store::openGapFile(folder, 400000, u".pcm")));
    EXPECT_TRUE(QDir(folder).entryList({u"open_gap_*"_s}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(Store::recoverInterruptedGaps(), 0) << "listed once";
    EXPECT_EQ(Store::load(u"m-orphan"_s)->segments.size(), 2);
}

} // namespace
} // namespace nolk::test
