/*
 * Checks the log files that let meeting windows and meeting processes show their lines in the main
 * program's console. A writer appends log lines to a file, and a forwarder polls that file on the
 * fake clock and hands each new line, with a prefix, to a printer that the fixture replaces. Log
 * sinks run on their own thread, so the tests wait for text to appear in the file instead of
 * reading it straight after logging. Rotation, leftovers of earlier runs and file permissions are
 * covered as well.
 */
#include "app/services/meeting/window/meeting_log_bridges.h"
#include "runtime/log/log.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/unit/meeting_windows/meeting_windows_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Writes bytes as they are, so a test can stop in the middle of a line or a character. False means
// that the file did not open or took fewer bytes; the file is closed on return, which flushes the
// data before the forwarder looks.
bool appendRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

class MeetingLogBridgesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Collects the forwarded lines in a list instead of printing them. The callback holds this
        // fixture's pointer.
        setMeetingForwardedLinePrinterForTesting([this](const QString &line) { printed.append(line); });
        // QFile creates a missing file but not a missing folder, so the folder has to exist before
        // the first appendRaw.
        QDir().mkpath(QFileInfo(MeetingSubWindowLogBridge::filePath()).absolutePath());
    }

    // Ticks the forwarder until `count` lines were printed.
    bool printedCount(qsizetype count)
    {
        // The forwarder polls by the fake clock, so time has to be pushed on between checks. The
        // test is for at least count lines: surplus ones end the wait and then show up in the
        // comparison that follows.
        return test::waitUntil([&] {
            clock->advance(200ms);
            return printed.size() >= count;
        });
    }

    ScopedFakeClock clock;
    // Lets info lines through to the sinks, as outside tests.
    ScopedLogCapture log;
    QStringList printed;
};

TEST_F(MeetingLogBridgesTest, ARecordWindowWritesItsLinesStampedAndSkipsEmptyOnes)
{
    const QString path = MeetingSubWindowLogBridge::filePath();
    ASSERT_TRUE(appendRaw(path, "an earlier window's line\n")) << "kept at install";
    // Installing the writer keeps what other windows wrote and adds a line of its own, so the log
    // line below comes third.
    MeetingSubWindowLogBridge::installWriter(u"7"_s);
    MeetingSubWindowLogBridge::appendSharedLine(QString());
    Log::info(u"MeetingRecordPage", u"phase idle"_s);
    // Sinks hear the log on its own thread.
    QStringList lines;
    ASSERT_TRUE(test::waitUntil([&] {
        lines = readMeetingTestFile(path).split(u'\n', Qt::SkipEmptyParts);
        return lines.size() >= 3;
    }));
    ASSERT_EQ(lines.size(), 3) << readMeetingTestFile(path).toStdString();
    EXPECT_EQ(lines[0], u"an earlier window's line"_s);
    EXPECT_TRUE(lines[1].contains(u" [MeetingSubWin] writer installed windowId=7 pid="_s)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u" [MeetingRecordPage] phase idle"_s));
    EXPECT_TRUE(lines[2].startsWith(QString::number(clock->now().date().year()))) << "time-stamped";
}

TEST_F(MeetingLogBridgesTest, TheMainWindowForwardsOnlyNewWholeLinesWithTheirPrefix)
{
    const QString path = MeetingSubWindowLogBridge::filePath();
    // Has to be written before forwarding starts, because the forwarder takes the file's end at
    // that moment as its starting point.
    ASSERT_TRUE(appendRaw(path, "old line\n"));
    // The file's folder is known at once: what is there now is not forwarded.
    MeetingSubWindowLogBridge::startForwardingToConsole();

    // A line in two writes, and a character cut between them.
    const QByteArray umlaut = u"für"_s.toUtf8();
    // In UTF-8 the word is four bytes: one for f, two for ü, one for r. The first two bytes
    // therefore end halfway through the ü.
    ASSERT_TRUE(appendRaw(path, "first half " + umlaut.left(2)));
    // Gives the forwarder time to meet the half line. It must hold the bytes back, since decoding
    // them now would spoil the ü.
    clock->advance(200ms);
    ASSERT_TRUE(appendRaw(path, umlaut.mid(2) + " second half\n\nnext\n"));
    ASSERT_TRUE(printedCount(2));
    // Three line ends arrived but two lines are printed: the empty one between them is dropped.
    EXPECT_EQ(printed, (QStringList {u"[MeetingSubWin] first half für second half"_s, u"[MeetingSubWin] next"_s}));

    // Emptied (a new process, or rotated): read again from the start.
    ASSERT_TRUE(writeMeetingTestFile(path, "fresh\n"));
    // The list still holds the two earlier lines, so the new one is the third. The file is now
    // shorter than what was already read, so going on from the old position would miss it.
    ASSERT_TRUE(printedCount(3));
    EXPECT_EQ(printed.last(), u"[MeetingSubWin] fresh"_s);
}

TEST_F(MeetingLogBridgesTest, TheSharedRecordWindowLogIsRotatedOnceItPassesItsBound)
{
    const QString path = MeetingSubWindowLogBridge::filePath();
    // With the line end, the file is one byte longer than kRotateBytes, just past the bound.
    ASSERT_TRUE(appendRaw(path, QByteArray(MeetingSubWindowLogBridge::kRotateBytes, 'x') + '\n'));
    MeetingSubWindowLogBridge::installWriter(u"8"_s);
    Log::info(u"MeetingRecordPage", u"after the bound"_s);
    ASSERT_TRUE(test::waitUntil([&] { return readMeetingTestFile(path).contains(u"after the bound"_s); }));
    // 4096 is merely a roomy limit for a few log lines; the point is that the large block is no
    // longer in this file.
    EXPECT_LT(QFileInfo(path).size(), 4096) << "a fresh file took the new lines";
    EXPECT_TRUE(readMeetingTestFile(path).contains(u"after the bound"_s));
    // The size matches to the byte, so the old content was moved as a whole and not cut.
    EXPECT_EQ(QFileInfo(path + u".1"_s).size(), MeetingSubWindowLogBridge::kRotateBytes + 1) << "one older file kept";
}

TEST_F(MeetingLogBridgesTest, AMeetingProcessEmptiesItsFileAndWritesEmptyLinesToo)
{
    // The process log lies in the host's folder, unlike the window log, whose path is known
    // without asking.
    MeetingAppGroupHost host;
    const QString path = host.folder + u"/meeting_subprocess.log"_s;
    ASSERT_TRUE(appendRaw(path, "a previous process\n"));
    // Waited for, because the file must be emptied and the writer in place before the next line is
    // added.
    ASSERT_TRUE(test::waitFor(MeetingSubprocessLogBridge::installWriter()));
    MeetingSubprocessLogBridge::appendLine(QString());
    Log::info(u"MeetingProcess", u"up"_s);
    ASSERT_TRUE(test::waitUntil([&] { return readMeetingTestFile(path).contains(u"[MeetingProcess] up"_s); }));
    const QString text = readMeetingTestFile(path);
    EXPECT_FALSE(text.contains(u"a previous process"_s));
    EXPECT_TRUE(text.contains(u"[MeetingSub] writer installed pid="_s));
    EXPECT_TRUE(text.split(u'\n').contains(QString())) << "an empty line stays empty";

    MeetingSubprocessLogBridge::startForwardingToConsole();
    // The folder is only learned some time after the start, and what is in the file by then is not
    // forwarded. One early line could thus be passed over, so the loop adds another on each round
    // until one comes through; only the first printed line is compared.
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(200ms);
        return appendRaw(path, "later\n") && !printed.isEmpty();
    }));
    EXPECT_EQ(printed.first(), u"[MeetingSub] later"_s);
}

// The lines carry what was said in a meeting: whatever left the files, and
// however they rotate, only their user reads them.
TEST_F(MeetingLogBridgesTest, TheSharedLogFilesAreTheUsersAlone)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // True when the file exists, neither group nor others can read it, and its owner can both read
    // and write.
    const auto privateFile = [&](const QString &file) {
        return QFileInfo(file).exists() && (QFile::permissions(file) & others) == 0
            && (QFile::permissions(file) & ownerOnly) == ownerOnly;
    };
    const QString window = MeetingSubWindowLogBridge::filePath();
    ASSERT_TRUE(appendRaw(window, "an older run's line\n"));
    // Opens the old file to everyone first, so that the check after installWriter proves a change.
    ASSERT_TRUE(QFile::setPermissions(window, ownerOnly | others));
    MeetingSubWindowLogBridge::installWriter(u"9"_s);
    EXPECT_TRUE(privateFile(window)) << "an older file is made private";
    // Removed while the writer is installed: the next line has to create the file anew, and with
    // the narrow permissions from the start.
    ASSERT_TRUE(QFile::remove(window));
    Log::info(u"MeetingRecordPage", u"a new file"_s);
    ASSERT_TRUE(test::waitUntil([&] { return readMeetingTestFile(window).contains(u"a new file"_s); }));
    EXPECT_TRUE(privateFile(window)) << "a new file is private";

    MeetingAppGroupHost host;
    const QString process = host.folder + u"/meeting_subprocess.log"_s;
    ASSERT_TRUE(appendRaw(process, "a previous process\n"));
    ASSERT_TRUE(QFile::setPermissions(process, ownerOnly | others));
    ASSERT_TRUE(test::waitFor(MeetingSubprocessLogBridge::installWriter()));
    EXPECT_TRUE(privateFile(process));
}

} // namespace
} // namespace nolk::test
