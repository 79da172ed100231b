/*
 * Checks that gaps survive processes that race or are killed, using real child processes that
 * share one store on disk with the test. The test starts children in a given mode, lines them up
 * through marker files, printed lines or a held server answer, and then kills them or lets them
 * finish. Afterwards it reads the store and the fake gateway from its own process. Two things are
 * compared throughout: the index with the piece files, and the posted gaps with the stored ones.
 */
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "tests/integration/meeting_recording/offline_audio_test_support.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <signal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Store = OfflineAudioBackfillStore;

// Every file below the store's root, relative to it.
QStringList filesOfStore()
{
    const QString root = Store::rootPath();
    QStringList files;
    // Hidden and system files are included so that a leftover lock or temporary file cannot escape
    // the checks.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // QDirIterator promises no order, and one test compares this list with a fixed one.
    files.sort();
    return files;
}

// Succeeds only if every byte was taken. Empty bytes are valid and leave an empty file, which is
// how the go markers are made.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A gap of a recording that died: its audio and sidecar, its lock free.
bool plantCrashedGap(const QString &meetingId, qint64 startMs, qint64 frames)
{
    const QString folder = Store::meetingFolder(meetingId);
    const QByteArray sidecar
        = QJsonDocument(QJsonObject {{u"meetingId"_s, meetingId}, {u"startTime"_s, startMs}}).toJson();
    // The folder is checked first, because an empty path would put the files somewhere else. Both
    // files are named by the gap's start, which ties the audio to its sidecar.
    return !folder.isEmpty() && writeFile(Store::openGapFile(folder, startMs, u".pcm"), pcmFrames(frames, 3))
        && writeFile(Store::openGapFile(folder, startMs, u".json"), sidecar);
}

TEST_F(OfflineAudioProcessTest, AProcessStoringGapsWhileAnotherFlushesThemGetsEveryFramePostedOnce)
{
    constexpr int kGaps = 100;
    const QString done = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/stored-all"_s;
    // A marker left by an earlier run would end the flushing process after a single pass, with no
    // race.
    QFile::remove(done);
    QProcess storing;
    QProcess flushing;
    // The flushing process looks for the marker before each pass, so its last pass starts after
    // the final gap was stored. A gap stored during one pass is therefore caught by a later one.
    start(flushing, {u"flush-until"_s, gateway.baseUrl().toString(), store->origin().toString(), u"m-race"_s, done});
    start(storing, {u"store"_s, u"m-race"_s, QString::number(kGaps), done});
    QString stored;
    QString flushed;
    ASSERT_TRUE(finishes(storing, stored)) << stored.toStdString();
    ASSERT_TRUE(finishes(flushing, flushed)) << flushed.toStdString();

    const QJsonArray gaps = backfill->acceptedGaps(u"m-race"_s);
    QSet<qint64> starts;
    for (const QJsonValue &gap : gaps) {
        const qint64 startMs = gap[u"startTime"].toInteger();
        // Turns the start back into the gap's number, which also gives its fill value: a start of
        // 300000 is gap 3, filled with 3. Audio posted under another gap's times would not match.
        const int round = int(startMs / 100000);
        EXPECT_TRUE(!starts.contains(startMs)) << "posted twice: " << startMs;
        starts.insert(startMs);
        EXPECT_EQ(uploadedObject(gap[u"fileOSSURL"].toString()), pcmFrames(2, char(round % 128))) << round;
    }
    EXPECT_EQ(starts.size(), kGaps) << "every stored gap is posted";
    // Once all gaps are accepted the folder itself must be gone, including anything the two
    // processes used for locking.
    EXPECT_TRUE(Store::meetingFolder(u"m-race"_s, false).isEmpty()) << filesOfStore().join(u", "_s).toStdString();
}

TEST_F(OfflineAudioProcessTest, TwoProcessesRecoveringOneMeetingListEveryGap)
{
    constexpr int kRounds = 15;
    constexpr int kGaps = 8;
    // Both processes stay up and are released together each round, so that
    // every round is a race and costs no process start.
    const QString rounds = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/rounds"_s;
    ASSERT_TRUE(QDir().mkpath(rounds));
    QProcess first;
    QProcess second;
    start(first, {u"recover-rounds"_s, QString::number(kRounds), rounds});
    start(second, {u"recover-rounds"_s, QString::number(kRounds), rounds});
    QString firstOutput;
    QString secondOutput;
    for (int round = 0; round < kRounds; ++round) {
        // The gaps are numbered on through the rounds so that starts never repeat: gap 3 of round
        // 2 is number 19 and starts at 1900000 ms.
        for (int gap = 0; gap < kGaps; ++gap)
            ASSERT_TRUE(plantCrashedGap(u"m-two"_s, (round * kGaps + gap) * 100000, 188));
        // Written only after all eight gaps are complete, because both processes begin recovery as
        // soon as they see it.
        ASSERT_TRUE(writeFile(rounds + u"/go-"_s + QString::number(round), {}));
        const QString done = u"done-"_s + QString::number(round) + u"-*"_s;
        // Each process puts its pid in the marker's name, so two matches mean that both have
        // finished this round.
        ASSERT_TRUE(waitUntil([&] { return QDir(rounds).entryList({done}, QDir::Files).size() == 2; }, 60s))
            << "round " << round << ": " << first.readAll().toStdString() << second.readAll().toStdString();
        const std::optional<OfflineAudioMeetingCache> cache = Store::load(u"m-two"_s);
        ASSERT_TRUE(cache);
        // Nothing is flushed here, so the pieces add up: 8 after the first round and 120 after the
        // last. A lost index update by either process would make the number too small.
        ASSERT_EQ(cache->segments.size(), (round + 1) * kGaps) << "round " << round;
        for (const OfflineAudioSegmentMeta &segment : cache->segments)
            EXPECT_EQ(QFileInfo(segment.localPcmPath).size(), 188 * Store::kFrameBytes);
        // The files are counted as well as the entries, since a piece that was moved in but
        // overwritten in the index would show up only here.
        EXPECT_EQ(QDir(Store::meetingFolder(u"m-two"_s) + u"/pcm"_s).entryList(QDir::Files).size(), (round + 1) * kGaps)
            << "no piece left unlisted";
    }
    ASSERT_TRUE(finishes(first, firstOutput)) << firstOutput.toStdString();
    ASSERT_TRUE(finishes(second, secondOutput)) << secondOutput.toStdString();
}

// A recording killed at each step of storing a gap loses nothing and leaves
// nothing stale once the next start recovered.
TEST_F(OfflineAudioProcessTest, ARecordingKilledAtAnyStepOfStoringAGapLosesNothing)
{
    struct Case {
        const char *step;
        int pieces; // what the next start stores
    };
    // The names must equal those the store passes to its step hook, or the child runs to its end
    // and reports that it never stopped. The first two stops leave nothing for recovery to store,
    // the last two exactly one piece.
    const Case cases[] = {
        {"gap locked", 0},
        {"gap file made", 0},
        {"piece moved", 1},
        {"index saved", 1},
    };
    constexpr int kFrames = 190;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        // Each case has its own meeting, for example m-kill-gap-file-made, so that filtering the
        // file list by meeting does not pick up another case.
        const QString meeting = u"m-kill-"_s + QString::fromLatin1(c.step).replace(u' ', u'-');
        QProcess recording;
        start(recording, {u"stop-at"_s, QString::fromLatin1(c.step), meeting, QString::number(kFrames)});
        QString output;
        // The child prints this line from inside the hook and then pauses for good, so the kill
        // lands exactly at that step.
        ASSERT_TRUE(prints(recording, u"at "_s + QString::fromLatin1(c.step), output)) << output.toStdString();
        ::kill(pid_t(recording.processId()), SIGKILL);
        ASSERT_TRUE(recording.waitForFinished(10000));

        Store::recoverInterruptedGaps();
        const std::optional<OfflineAudioMeetingCache> cache = Store::load(meeting);
        if (c.pieces == 0) {
            // A missing index and an index without segments are both accepted.
            EXPECT_FALSE(cache && !cache->segments.isEmpty());
            EXPECT_TRUE(filesOfStore().filter(meeting).isEmpty()) << filesOfStore().join(u", "_s).toStdString();
            continue;
        }
        ASSERT_TRUE(cache);
        ASSERT_EQ(cache->segments.size(), c.pieces);
        EXPECT_EQ(cache->segments[0].startTime, 0);
        // 190 frames of 320 ms end at 60800 ms.
        EXPECT_EQ(cache->segments[0].endTime, kFrames * Store::kFrameMs);
        QFile piece(cache->segments[0].localPcmPath);
        ASSERT_TRUE(piece.open(QIODevice::ReadOnly));
        const QByteArray pcm = piece.readAll();
        ASSERT_EQ(pcm.size(), kFrames * Store::kFrameBytes);
        // The first byte of the last frame is 189 % 128 = 61, which shows that the end of the
        // recording is there and in its place.
        EXPECT_EQ(pcm.at((kFrames - 1) * Store::kFrameBytes), char((kFrames - 1) % 128));
        const QString folder = Store::meetingFolderName(meeting);
        // Listed in sorted order, as filesOfStore returns it. The comparison is exact, so a
        // remaining lock, sidecar or open gap file fails it.
        const QStringList expected {folder + u"/index.json"_s,
                                    folder + u"/pcm/"_s + QFileInfo(cache->segments[0].localPcmPath).fileName()};
        EXPECT_EQ(filesOfStore().filter(meeting), expected) << "nothing stale is left";
        // A second recovery must find nothing, even where the kill came after the index was saved.
        EXPECT_EQ(Store::recoverInterruptedGaps(), 0) << "stored once";
    }
}

// A flush killed after the server took its post, before the answer came back:
// the next start posts the same gaps again with the same piece URLs (the
// objects of the stable upload keys, not uploaded again), so the backend can
// tell the repeat, and once answered the gaps go.
TEST_F(OfflineAudioProcessTest, AFlushKilledAfterTheServerTookItsPostRepeatsItWithTheSameUrls)
{
    ASSERT_TRUE(Store::appendSegment(60160, u"m-repeat"_s, pcmFrames(188, 1), 0));
    ASSERT_TRUE(Store::appendSegment(260160, u"m-repeat"_s, pcmFrames(188, 2), 200000));
    // Holds back the answer to the first post only, so the second process gets a normal one.
    backfill->takeWithoutAnswering(1);
    QProcess first;
    start(first, flushArguments());
    // Waiting for the held answer makes sure the server has the post before the kill. Killing
    // earlier would test an ordinary failed flush.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(FakeBackfillService::kHeldAnswer.toString()) == 1; }, 60s))
        << QString::fromUtf8(first.readAll()).toStdString();
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    // Single PUTs and completed multipart uploads are added, so the check holds whichever way a
    // piece was sent.
    const int uploads = store->singlePutCount() + store->completeCount();
    ASSERT_EQ(uploads, 2);
    // Without an answer the pieces must stay listed, or the next start would have nothing to
    // repeat.
    ASSERT_EQ(Store::load(u"m-repeat"_s).value_or(OfflineAudioMeetingCache {}).segments.size(), 2);

    QProcess next;
    start(next, flushArguments());
    QString output;
    ASSERT_TRUE(finishes(next, output)) << output.toStdString();
    const QList<FakeBackfillService::Post> posts = backfill->acceptedPosts();
    // The held post counts as accepted too, which makes it possible to compare the two.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].audioList, posts[0].audioList) << "the repeat names the same gaps and pieces";
    EXPECT_EQ(store->singlePutCount() + store->completeCount(), uploads) << "no piece uploaded again";
    EXPECT_EQ(uploadedObject(posts[1].audioList[1][u"fileOSSURL"].toString()), pcmFrames(188, 2));
    EXPECT_TRUE(Store::meetingFolder(u"m-repeat"_s, false).isEmpty()) << filesOfStore().join(u", "_s).toStdString();
}

} // namespace
} // namespace nolk::test
