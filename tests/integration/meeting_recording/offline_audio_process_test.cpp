/*
 * Follows gaps across whole process lives: one process records and is killed, later ones store and
 * post what it left. A second test lets two processes flush the same meeting at once. In both, the
 * gateway must see each gap once and the meeting's folder must be gone at the end.
 */
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "tests/integration/meeting_recording/offline_audio_test_support.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Store = OfflineAudioBackfillStore;

TEST_F(OfflineAudioProcessTest, ARecordingKilledDuringAnOutageLeavesAGapThatTheNextStartStoresAndPostsOnce)
{
    QProcess recording;
    start(recording, {u"record"_s, u"m-killed"_s, u"30000"_s, u"90"_s});
    QString output;
    ASSERT_TRUE(waitUntil(
        [&] {
            // readAll empties the pipe, so the pieces are collected across polls in case the line
            // arrives split.
            output += QString::fromUtf8(recording.readAll());
            return output.contains(u"gap open frames="_s);
        },
        30s))
        << output.toStdString();
    // 90 s hold 281 full intervals of 320 ms, and the remaining 80 ms give no frame.
    EXPECT_TRUE(output.contains(u"gap open frames=281"_s)) << output.toStdString();
    ::kill(pid_t(recording.processId()), SIGKILL);
    ASSERT_TRUE(recording.waitForFinished(10000));
    EXPECT_EQ(recording.exitStatus(), QProcess::CrashExit);
    const QString folder = Store::meetingFolder(u"m-killed"_s, false);
    ASSERT_FALSE(folder.isEmpty());
    // The frames were already on disk before the kill, in the open gap's file named by its start.
    EXPECT_EQ(QFileInfo(Store::openGapFile(folder, 30000, u".pcm")).size(), 281 * Store::kFrameBytes);

    QProcess next;
    start(next, flushArguments());
    QString flushed;
    ASSERT_TRUE(finishes(next, flushed)) << flushed.toStdString();
    ASSERT_EQ(backfill->posts().size(), 1);
    const QJsonArray gaps = backfill->acceptedGaps(u"m-killed"_s);
    ASSERT_EQ(gaps.size(), 1);
    EXPECT_EQ(gaps[0][u"startTime"].toInteger(), 30000);
    // The end comes from the frames present, not the 90 s recorded: 30000 + 89920 = 119920.
    EXPECT_EQ(gaps[0][u"endTime"].toInteger(), 30000 + 281 * 320);
    const QByteArray uploaded = uploadedObject(gaps[0][u"fileOSSURL"].toString());
    ASSERT_EQ(uploaded.size(), 281 * Store::kFrameBytes);
    // The last frame's fill value is 280 % 128 = 24.
    EXPECT_EQ(uploaded.at(280 * Store::kFrameBytes), char(280 % 128)) << "the frames in their order";
    EXPECT_TRUE(Store::meetingFolder(u"m-killed"_s, false).isEmpty()) << "nothing left once accepted";

    QProcess again;
    start(again, flushArguments());
    ASSERT_TRUE(finishes(again, flushed)) << flushed.toStdString();
    EXPECT_EQ(backfill->posts().size(), 1) << "posted once";
}

TEST_F(OfflineAudioProcessTest, TwoProcessesFlushingOneMeetingPostEachGapOnce)
{
    ASSERT_TRUE(Store::appendSegment(60160, u"m-shared"_s, pcmFrames(188, 1), 0));
    ASSERT_TRUE(Store::appendSegment(260160, u"m-shared"_s, pcmFrames(188, 2), 200000));
    QProcess first;
    QProcess second;
    start(first, flushArguments());
    start(second, flushArguments());
    QString firstOutput;
    QString secondOutput;
    ASSERT_TRUE(finishes(first, firstOutput)) << firstOutput.toStdString();
    ASSERT_TRUE(finishes(second, secondOutput)) << secondOutput.toStdString();
    // One post carries both gaps. The process that comes second finds nothing left and still
    // finishes normally.
    EXPECT_EQ(backfill->posts().size(), 1);
    EXPECT_EQ(backfill->acceptedGaps(u"m-shared"_s).size(), 2);
    EXPECT_TRUE(Store::meetingFolder(u"m-shared"_s, false).isEmpty());
}

} // namespace
} // namespace nolk::test
