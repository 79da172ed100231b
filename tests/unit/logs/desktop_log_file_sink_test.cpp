/*
 * Checks the log file sink through what it leaves on disk: lines go in directly or through the Log
 * bridge, and the tests read back content, names, sizes and modes. Lines wait in memory until
 * their number, their length, a timer, a flush or hiding the window causes a write; a full file is
 * followed by a new one, and old files are trimmed. A fake clock holds the timers still until a
 * test advances it. Later tests make writes fail with a file size limit, a full disk or a plain
 * file in place of the folder, and check that lines are not torn or repeated and that drops are
 * noted.
 */
#include "app/services/core/desktop_log_file_sink.h"

#include "app/services/core/format_desktop_log_time.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/log/log.h"
#include "runtime/ui/application_lifecycle_tracker.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_files.h"
#include "tests/unit/logs/desktop_log_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::modeOf;

using test::logFilesInFolder;
using test::logFolder;
using test::readAll;
using test::readLines;

// The blank after the stamp belongs to the match: 25 characters of stamp and one blank, as in
// kStampAndBlank. The file-name form with dashes in the time does not match.
const QRegularExpression kLineStamp(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{2}:\\d{2} "_s);
// Group 1 is the stamp with dashes in place of colons; the session header repeats exactly this
// text.
const QRegularExpression kFileName(u"^nolk_app_(\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}[+-]\\d{2}-\\d{2})\\.log$"_s);

// The stamped length of a message appended through appendLine: stamp, blank, text.
constexpr qsizetype kStampAndBlank = 26;

class DesktopLogFileSinkTest : public test::LogTest {
protected:
    // The wait for init also succeeds when no file could be opened, so isInitialized is checked
    // separately.
    std::shared_ptr<DesktopLogFileSink> startSink(const QString &prefix = {})
    {
        auto sink = DesktopLogFileSink::create();
        EXPECT_TRUE(test::waitFor(sink->init(prefix)));
        EXPECT_TRUE(sink->isInitialized());
        return sink;
    }
    static void flush(const std::shared_ptr<DesktopLogFileSink> &sink) { ASSERT_TRUE(test::waitFor(sink->flush())); }
    // Waits for work already under way but, unlike flush, leaves buffered lines where they are.
    // That is what lets a test show that lines are still waiting.
    static void settle(const std::shared_ptr<DesktopLogFileSink> &sink)
    {
        ASSERT_TRUE(test::waitFor(sink->settle()));
        // Timers armed from the writer land on the loop after the write.
        QCoreApplication::processEvents();
    }
    // The prefix nolk_app_ takes 9 characters and the stamp 25, so mid(9, 25) yields the stamp and
    // leaves out a counter such as _1. It works only for files with the default prefix.
    static QString header(const QString &path)
    {
        return u"--- Nolk Desktop log session "_s + QFileInfo(path).completeBaseName().mid(9, 25) + u" (release) ---"_s;
    }
};

TEST_F(DesktopLogFileSinkTest, WritesTheSessionHeaderAndStampedLines)
{
    auto sink = startSink();
    sink->installDebugPrintBridge();
    Log::warning(u"Tag", u"hello"_s);
    // A leading stamp is kept and no second one is added. The next message has the file-name form,
    // which does not count as a stamp, so it gets one.
    Log::info({}, u"2025-03-01T09:05:07+08:00 already stamped"_s);
    Log::info({}, u"2025-03-01T09-05-07+08-00 file-name form"_s);
    sink->appendLine(QString());
    flush(sink);

    const QStringList files = logFilesInFolder();
    ASSERT_EQ(files.size(), 1);
    const QRegularExpressionMatch name = kFileName.match(files.first());
    ASSERT_TRUE(name.hasMatch()) << files.first().toStdString();
    const QString path = logFolder() + u'/' + files.first();
    EXPECT_EQ(path, sink->currentFilePath());

    const QStringList lines = readLines(path);
    // The header and three messages: the null string appended last left no line.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], u"--- Nolk Desktop log session "_s + name.captured(1) + u" (release) ---"_s);
    EXPECT_TRUE(kLineStamp.match(lines[1]).hasMatch());
    EXPECT_TRUE(lines[1].endsWith(u" [Tag] hello"_s));
    EXPECT_EQ(lines[2], u"2025-03-01T09:05:07+08:00 already stamped"_s);
    EXPECT_TRUE(kLineStamp.match(lines[3]).hasMatch());
    EXPECT_TRUE(lines[3].endsWith(u" 2025-03-01T09-05-07+08-00 file-name form"_s));
    // The closing line feed makes the next write begin on a line of its own.
    EXPECT_TRUE(readAll(path).endsWith('\n'));
}

TEST_F(DesktopLogFileSinkTest, StampsEachLineWithTheClocksTime)
{
    // This is 2025-03-01 01:05:07.250 UTC. After 61 seconds the second line must carry 01:06:08 in
    // local form, while the first keeps the time at which it was logged.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1740791107250, QTimeZone::utc());
    test::ScopedFakeClock clock(start);
    auto sink = startSink();
    sink->installDebugPrintBridge();
    Log::info(u"Clock", u"through the facade"_s);
    clock->advance(std::chrono::seconds(61));
    sink->appendLine(u"appended"_s);
    flush(sink);

    const QStringList lines = readLines(sink->currentFilePath());
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[1], FormatDesktopLogTime::formatLocalIso8601(start) + u" [Clock] through the facade"_s);
    EXPECT_EQ(lines[2], FormatDesktopLogTime::formatLocalIso8601(start.addSecs(61)) + u" appended"_s);
}

TEST_F(DesktopLogFileSinkTest, InstallingTheBridgeTwiceWritesEachLineOnce)
{
    auto sink = startSink();
    sink->installDebugPrintBridge();
    // A repeated install must not add a second route into the file, or each logged line would
    // appear twice.
    sink->installDebugPrintBridge();
    Log::warning(u"Once", u"only once"_s);
    flush(sink);
    EXPECT_EQ(QString::fromUtf8(readAll(sink->currentFilePath())).count(u"only once"_s), 1);
}

TEST_F(DesktopLogFileSinkTest, KeepsTheNewest5000LinesBeforeTheFirstFile)
{
    auto sink = DesktopLogFileSink::create();
    for (int i = 1; i <= 5001; ++i)
        sink->appendLine(u"line "_s + QString::number(i));
    // Appending alone opens no file; only init or a flush does.
    EXPECT_TRUE(logFilesInFolder().isEmpty());
    flush(sink); // opens the file first

    const QStringList lines = readLines(sink->currentFilePath());
    ASSERT_EQ(lines.size(), 1 + 5000);
    EXPECT_TRUE(lines[1].endsWith(u" line 2"_s));
    EXPECT_TRUE(lines.last().endsWith(u" line 5001"_s));
    EXPECT_TRUE(kLineStamp.match(lines[1]).hasMatch());
}

TEST_F(DesktopLogFileSinkTest, AFailedInitKeepsTheLinesForTheNextFlush)
{
    // A plain file at the folder's path makes it impossible to create the folder, so init fails.
    test::writeFile(logFolder(), "a file where the folder should be");
    auto sink = DesktopLogFileSink::create();
    sink->installDebugPrintBridge();
    sink->appendLine(u"waiting for a file"_s);
    // The task still runs to its end; the failure shows in isInitialized and in the log.
    EXPECT_TRUE(test::waitFor(sink->init()));
    EXPECT_FALSE(sink->isInitialized());
    EXPECT_EQ(countLogged(u"DesktopLogFileSink.init failed: "_s), 1);

    ASSERT_TRUE(QFile::remove(logFolder()));
    flush(sink); // tries init again
    ASSERT_TRUE(sink->isInitialized());
    const QString text = QString::fromUtf8(readAll(sink->currentFilePath()));
    EXPECT_TRUE(text.contains(u" waiting for a file\n"_s));
    // The bridge was installed before init, so the failure message joined the waiting lines and
    // reaches the file with them.
    EXPECT_TRUE(text.contains(u" DesktopLogFileSink.init failed: "_s));
}

TEST_F(DesktopLogFileSinkTest, UsesThePrefixOfTheEngine)
{
    auto sink = startSink(u"nolk_meeting_process_"_s);
    EXPECT_TRUE(QFileInfo(sink->currentFilePath()).fileName().startsWith(u"nolk_meeting_process_"_s));
    EXPECT_EQ(sink->filePrefix(), u"nolk_meeting_process_"_s);
    // A later init with another prefix changes nothing: the file is open.
    EXPECT_TRUE(test::waitFor(sink->init(u"other_"_s)));
    EXPECT_EQ(sink->filePrefix(), u"nolk_meeting_process_"_s);
}

TEST(DesktopLogFileSinkPrefixTest, RecordWindowPrefixKeepsTwelveSafeCharacters)
{
    struct Case {
        const char16_t *windowId;
        const char16_t *prefix;
    };
    // Characters other than ASCII letters, digits, dash and underscore are removed first, and then
    // the rest is cut to twelve: win:zq/xy-KL_mnop... becomes winzqxy-KL_m. Dots and slashes go
    // too, so an id cannot lead out of the log folder, and an id with nothing left gives two
    // underscores in a row.
    const Case cases[] = {
        {u"win:zq/xy-KL_mnopqrstuv", u"nolk_meeting_winzqxy-KL_m_"},
        {u"7", u"nolk_meeting_7_"},
        {u"", u"nolk_meeting__"},
        {u"../../etc", u"nolk_meeting_etc_"},
        {u"会议αβ12", u"nolk_meeting_12_"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DesktopLogFileSink::meetingWindowFilePrefix(QString::fromUtf16(c.windowId)),
                  QString::fromUtf16(c.prefix));
    }
}

TEST_F(DesktopLogFileSinkTest, WritesAt32LinesOr24576Characters)
{
    test::ScopedFakeClock clock;
    auto sink = startSink();
    const QString path = sink->currentFilePath();

    for (int i = 0; i < 31; ++i)
        sink->appendLine(u"l"_s + QString::number(i));
    settle(sink);
    // Only the header is in the file so far: neither the count nor the length has reached its
    // limit, and the clock stands still.
    EXPECT_EQ(readLines(path).size(), 1) << "31 lines wait for the timer";
    // The 32nd line triggers the write without any clock movement, giving 32 lines and the header.
    sink->appendLine(u"l31"_s);
    EXPECT_TRUE(test::waitUntil([&] { return readLines(path).size() == 33; }));
    settle(sink); // a write still running would take the next line along

    // A line's length counts its stamp and line feed: 24,576 characters flush.
    const qsizetype belowLimit = DesktopLogFileSink::kFlushChars - 1 - kStampAndBlank - 1;
    sink->appendLine(QString(belowLimit, u'a'));
    settle(sink);
    EXPECT_EQ(readLines(path).size(), 33) << "24,575 characters wait";
    clock->advance(DesktopLogFileSink::kFlushDelay);
    EXPECT_TRUE(test::waitUntil([&] { return readLines(path).size() == 34; }));

    // One letter more reaches 24,576, so this line is written although the clock does not move.
    sink->appendLine(QString(belowLimit + 1, u'b'));
    EXPECT_TRUE(test::waitUntil([&] { return readLines(path).size() == 35; }));
}

TEST_F(DesktopLogFileSinkTest, WritesTwoHundredMillisecondsAfterTheFirstLine)
{
    test::ScopedFakeClock clock;
    auto sink = startSink();
    const QString path = sink->currentFilePath();

    sink->appendLine(u"first"_s);
    clock->advance(std::chrono::milliseconds(150));
    sink->appendLine(u"second"_s); // does not move the deadline
    // 150 + 49 = 199 ms after the first line, so nothing is written yet. One millisecond later
    // both lines go out together, which shows that the second line did not restart the delay.
    clock->advance(std::chrono::milliseconds(49));
    settle(sink);
    EXPECT_EQ(readLines(path).size(), 1);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(test::waitUntil([&] { return readLines(path).size() == 3; }));
}

TEST_F(DesktopLogFileSinkTest, FlushesWhenTheEngineIsHidden)
{
    test::ScopedFakeClock clock; // the 200 ms timer never fires here
    QWidget window;
    ApplicationLifecycle lifecycle;
    const ApplicationLifecycleTracker tracker(lifecycle, &window);
    auto sink = startSink();
    sink->installLifecycleFlush(lifecycle);
    sink->installLifecycleFlush(lifecycle);
    // Shown first, so that hiding it is a real change of state for the tracker to pass on.
    window.show();
    sink->appendLine(u"written on hide"_s);
    settle(sink);
    // With the timer held still only the header is there, so the line that appears next was
    // written because of the hiding.
    EXPECT_EQ(readLines(sink->currentFilePath()).size(), 1);
    window.hide();
    ASSERT_EQ(lifecycle.state(), AppLifecycleState::Hidden);
    EXPECT_TRUE(test::waitUntil([&] { return readLines(sink->currentFilePath()).size() == 2; }));
}

TEST_F(DesktopLogFileSinkTest, RotatesAtOneMebibyteWithCounterNames)
{
    test::ScopedFakeClock clock; // every file opens in the same second
    auto sink = startSink();
    const QString first = sink->currentFilePath();
    // The header's length is taken from the new file so that the sizes below can be exact.
    const qint64 headerBytes = QFileInfo(first).size();

    // 1,048,000 bytes written, then a 1,000-byte chunk: rotate first.
    sink->appendLine(QString(1048000 - headerBytes - kStampAndBlank - 1, u'x'));
    settle(sink);
    EXPECT_EQ(QFileInfo(first).size(), 1048000);
    // 973 letters make a chunk of 1,000 bytes. 1,048,000 + 1,000 is over 1,048,576, so the new
    // file is opened before the chunk is written and the first file keeps its size.
    sink->appendLine(QString(1000 - kStampAndBlank - 1, u'y'));
    flush(sink);
    const QString second = sink->currentFilePath();
    // The stamp in the name is the same within one second, so the counter alone keeps the two
    // names apart.
    EXPECT_EQ(second, QFileInfo(first).absolutePath() + u'/' + QFileInfo(first).completeBaseName() + u"_1.log"_s);
    EXPECT_EQ(QFileInfo(first).size(), 1048000);
    EXPECT_EQ(QFileInfo(second).size(), headerBytes + 1000);
    EXPECT_EQ(readLines(second).first(), header(second));

    // A 2 MiB chunk goes whole into the current file, which rotates afterwards.
    sink->appendLine(QString(2 * 1048576, u'z'));
    flush(sink);
    EXPECT_EQ(QFileInfo(second).size(), headerBytes + 1000 + 2 * 1048576 + kStampAndBlank + 1);
    const QString third = sink->currentFilePath();
    EXPECT_TRUE(third.endsWith(u"_2.log"_s));
    // The third file holds nothing but its header, as the whole long line went into the second.
    EXPECT_EQ(QFileInfo(third).size(), headerBytes);
}

// One folder to trim. The files are numbered from oldest to newest, so expectedDeleted also tells
// which ones go: those with a lower number.
struct TrimCase {
    const char *name;
    int otherFiles;
    qint64 fileSize; // each other file
    bool exactLimit; // the folder holds exactly the limit with the new file
    int expectedDeleted;
};

class DesktopLogFileSinkTrimTest : public DesktopLogFileSinkTest, public ::testing::WithParamInterface<TrimCase> { };

TEST_P(DesktopLogFileSinkTrimTest, TrimsOldestFirstSparingTheCurrentFile)
{
    const TrimCase c = GetParam();
    test::ScopedFakeClock clock;
    // Worked out in advance, because the files must fill the folder to the byte before the sink
    // opens its own and trims.
    const qint64 headerBytes = QByteArray("--- Nolk Desktop log session "
                                          + FormatDesktopLogTime::fileNameStamp().toUtf8() + " (release) ---\n")
                                   .size();
    // The other files are newer than the one the sink opens, so the current
    // file is the oldest of the folder.
    const QDateTime future = QDateTime::currentDateTime().addSecs(3600);
    for (int i = 0; i < c.otherFiles; ++i) {
        qint64 size = c.fileSize;
        // The first file takes what the header and the other files leave of the limit: with 30
        // files of 1 MiB that is 1 MiB less the header, so the total equals the limit.
        if (c.exactLimit && i == 0)
            size = DesktopLogFileSink::kFolderLimitBytes - headerBytes - c.fileSize * (c.otherFiles - 1);
        const QString path = logFolder() + u"/old_"_s + QString::number(i).rightJustified(2, u'0') + u".log"_s;
        test::writeFile(path, QByteArray(size, 'o'));
        // One second apart, which fixes the order of deletion.
        test::setModified(path, future.addSecs(i));
    }
    auto sink = startSink();

    const QStringList files = logFilesInFolder();
    EXPECT_EQ(files.size(), c.otherFiles + 1 - c.expectedDeleted) << c.name;
    EXPECT_TRUE(QFileInfo::exists(sink->currentFilePath()));
    for (int i = 0; i < c.otherFiles; ++i) {
        const QString name = u"old_"_s + QString::number(i).rightJustified(2, u'0') + u".log"_s;
        // Checks which files went and not just how many: the lowest numbers are gone and the rest
        // remain.
        EXPECT_EQ(files.contains(name), i >= c.expectedDeleted) << c.name << " " << name.toStdString();
    }
}

// 31 MiB and the header need two deletions, since after one there are still 30 MiB and a header.
// Exactly the limit is allowed and deletes nothing. The names become part of the test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Folder, DesktopLogFileSinkTrimTest,
                         ::testing::Values(TrimCase {"31MiB", 31, 1048576, false, 2},
                                           TrimCase {"exactly30MiB", 30, 1048576, true, 0},
                                           TrimCase {"under", 10, 1048576, false, 0}),
                         [](const auto &testParam) { return std::string(testParam.param.name); });

TEST_F(DesktopLogFileSinkTest, TrimSparesAFileAnotherEngineIsWriting)
{
    // Has to stay alive through the test: its file is spared because a sink still has it open.
    auto other = startSink(u"nolk_meeting_process_"_s);
    const QString otherFile = other->currentFilePath();
    // Being the oldest, this file would be the first to go if age alone decided.
    test::setModified(otherFile, QDateTime::currentDateTime().addDays(-2)); // the oldest file
    for (int i = 0; i < 31; ++i) {
        const QString path = logFolder() + u"/old_"_s + QString::number(i).rightJustified(2, u'0') + u".log"_s;
        test::writeFile(path, QByteArray(1048576, 'o'));
        test::setModified(path, QDateTime::currentDateTime().addDays(-1).addSecs(i));
    }
    auto sink = startSink();
    const QStringList files = logFilesInFolder();
    EXPECT_TRUE(files.contains(QFileInfo(otherFile).fileName()));
    // Its size still counts: two others go to get under the limit.
    EXPECT_FALSE(files.contains(u"old_00.log"_s));
    EXPECT_FALSE(files.contains(u"old_01.log"_s));
    EXPECT_TRUE(files.contains(u"old_02.log"_s));
}

TEST_F(DesktopLogFileSinkTest, ReopensAFileThatVanished)
{
    auto sink = startSink();
    const QString first = sink->currentFilePath();
    ASSERT_TRUE(QFile::remove(first));
    // The deletion is noticed when this line is written; the line must land in a new file and not
    // in the deleted one.
    sink->appendLine(u"after the deletion"_s);
    flush(sink);
    // Within the same second the new file may take the freed name again.
    const QString second = sink->currentFilePath();
    ASSERT_TRUE(QFileInfo::exists(second));
    const QStringList lines = readLines(second);
    // The header and the one line: a reopened file begins a complete session again, even under the
    // old name.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], header(second));
    EXPECT_TRUE(lines[1].endsWith(u" after the deletion"_s));
}

TEST_F(DesktopLogFileSinkTest, RetriesAFailedRotationWithABoundedBuffer)
{
    test::ScopedFakeClock clock; // no retry timer fires by itself
    auto sink = startSink();
    sink->installDebugPrintBridge();
    const QString folder = logFolder();
    // The folder turns into a plain file: no new log file can be opened.
    ASSERT_TRUE(QDir().rename(folder, folder + u".moved"_s));
    test::writeFile(folder, "not a folder");

    sink->appendLine(QString(DesktopLogFileSink::kRotateBytes, u'r')); // written, then the rotation fails
    settle(sink);
    // An empty path is how the sink shows that no file is open.
    EXPECT_TRUE(sink->currentFilePath().isEmpty());
    const QString big(1000, u'.');
    // Each line has 1,000 dots and some text, so together they exceed twice what the buffer may
    // hold.
    const int lineCount = int(2 * DesktopLogFileSink::kMaxBufferedBytes / 1000);
    for (int i = 0; i < lineCount; ++i)
        sink->appendLine(u"kept "_s + QString::number(i) + big);
    // Both flushes fail, yet the failure may be logged only once.
    flush(sink);
    flush(sink);
    EXPECT_EQ(countLogged(u"DesktopLogFileSink write failed: "_s), 1);

    ASSERT_TRUE(QFile::remove(folder));
    flush(sink);
    ASSERT_FALSE(sink->currentFilePath().isEmpty());
    // What was kept is larger than a file: it fills the reopened one, which then rotates.
    QString text;
    for (const QString &name : logFilesInFolder())
        text += QString::fromUtf8(readAll(folder + u'/' + name));
    // The text is ASCII, so characters equal bytes. The extra 4,096 leave room for headers and the
    // sink's own notes.
    EXPECT_LE(text.size(), DesktopLogFileSink::kMaxBufferedBytes + 4096);
    const QRegularExpressionMatch dropped
        = QRegularExpression(u"DesktopLogFileSink dropped (\\d+) lines while the log file could not be written"_s)
              .match(text);
    ASSERT_TRUE(dropped.hasMatch());
    // About half of the lines have to go; a third is a loose lower bound that does not depend on
    // the exact overhead per line.
    EXPECT_GT(dropped.captured(1).toInt(), lineCount / 3);
    // The dot ends the number, so the search cannot match a longer one. The oldest line is gone
    // and the newest is kept.
    EXPECT_FALSE(text.contains(u" kept 0."_s));
    EXPECT_TRUE(text.contains(u" kept "_s + QString::number(lineCount - 1) + u'.'));
}

// Files cannot grow past `bytes` while it lives; a write past it fails.
class ScopedFileSizeLimit final {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the sink can handle.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Only the soft limit is lowered; the hard one stays, so release can raise it again
        // without privileges. The limit holds for the whole process, not just for the log file.
        limit.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() { release(); }
    // Can be called by hand before the destructor calls it again; m_active keeps the limit from
    // being set back twice. The limit goes first and the handler second, so that no write meets
    // the limit once the signal can end the process again.
    void release()
    {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_previous);
        m_active = false;
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
    // False when the system refused the limit; tests assert it, since without the limit no write
    // would fail.
    bool m_active = false;
};

TEST_F(DesktopLogFileSinkTest, AFailingWriteBacksOffAndIsReportedOnce)
{
    test::ScopedFakeClock clock;
    auto sink = startSink();
    sink->installDebugPrintBridge();
    const QString path = sink->currentFilePath();
    // Leaves room for ten bytes after the header, less than one stamp.
    ScopedFileSizeLimit limit(rlim_t(QFileInfo(path).size() + 10));
    ASSERT_TRUE(limit.active());

    Log::warning(u"Test", u"line that does not fit at first"_s);
    flush(sink);
    // Ten minutes of failing retries. Each report would itself be a line for the sink through the
    // bridge, so only the first failure is logged.
    for (int i = 0; i < 20; ++i) {
        clock->advance(std::chrono::seconds(30)); // the retries fail too
        settle(sink);
    }
    EXPECT_EQ(countLogged(u"DesktopLogFileSink write failed: "_s), 1);

    limit.release();
    // The longest pause between two attempts, so a retry is due whatever the pause has grown to.
    clock->advance(DesktopLogFileSink::kMaxRetryDelay);
    EXPECT_TRUE(test::waitUntil([&] { return readAll(path).contains("does not fit at first"); }));
    settle(sink);
    // The retry above need not have covered the failure report, so a flush brings it into the file
    // too.
    flush(sink);
    // The partly written line is completed, not repeated, and the report is in the file once.
    const QString text = QString::fromUtf8(readAll(path));
    EXPECT_EQ(text.count(u"line that does not fit at first"_s), 1);
    EXPECT_EQ(text.count(u"DesktopLogFileSink write failed: "_s), 1);
    EXPECT_EQ(path, sink->currentFilePath());
}

// Every line after the session header begins with a stamp and holds no other.
void expectWholeLines(const QString &text)
{
    // Not tied to the line start, unlike kLineStamp, so it finds stamps in the middle as well: two
    // in one line mean that two lines ran together. It suits only texts whose messages hold no
    // stamp themselves.
    static const QRegularExpression anyStamp(u"\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{2}:\\d{2} "_s);
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"--- Nolk Desktop log session "_s))
            continue;
        EXPECT_TRUE(kLineStamp.match(line).hasMatch()) << line.left(80).toStdString();
        EXPECT_EQ(line.count(anyStamp), 1) << line.left(120).toStdString();
    }
}

// Joins the files with nothing in between, so a file that ended in half a line would run into the
// next header and show up in expectWholeLines.
QString allLogText()
{
    QString text;
    for (const QString &name : logFilesInFolder())
        text += QString::fromUtf8(readAll(logFolder() + u'/' + name));
    return text;
}

TEST_F(DesktopLogFileSinkTest, AWriteCutShortLeavesNoPartOfALineBehind)
{
    test::ScopedFakeClock clock;
    auto sink = startSink();
    sink->installDebugPrintBridge();
    const QString path = sink->currentFilePath();
    const qint64 headerBytes = QFileInfo(path).size();
    ScopedFileSizeLimit limit(rlim_t(headerBytes + 10));
    ASSERT_TRUE(limit.active());

    sink->appendLine(u"cut after ten bytes"_s);
    flush(sink);
    // Ten bytes did fit and were written; the size is back at the header because they were taken
    // off again.
    EXPECT_EQ(QFileInfo(path).size(), headerBytes) << "the cut line is rolled back";
    // More than the buffer keeps: the oldest lines go and a note says so.
    const QString big(1000, u'.');
    for (int i = 0; i < int(2 * DesktopLogFileSink::kMaxBufferedBytes / 1000); ++i)
        sink->appendLine(u"waiting "_s + QString::number(i) + big);
    flush(sink);
    EXPECT_EQ(QFileInfo(path).size(), headerBytes);

    limit.release();
    // A flush tries at once and does not wait for the retry delay, so the clock need not move
    // here.
    flush(sink);
    EXPECT_EQ(countLogged(u"DesktopLogFileSink write failed: "_s), 1);
    const QString text = allLogText();
    // Both flushes failed with lines waiting, but the drops are gathered into one note.
    EXPECT_EQ(text.count(u"DesktopLogFileSink dropped "_s), 1);
    expectWholeLines(text);
}

TEST_F(DesktopLogFileSinkTest, ANewFileWhoseHeaderCannotBeWrittenIsRemoved)
{
    test::ScopedFakeClock clock;
    auto sink = startSink();
    sink->installDebugPrintBridge();
    const QString first = sink->currentFilePath();
    const qint64 headerBytes = QFileInfo(first).size();
    // Fills the first file to 100 bytes below the rotation size. The next line takes 200 + 27 =
    // 227 bytes, so a new file has to be opened for it.
    sink->appendLine(QString(DesktopLogFileSink::kRotateBytes - headerBytes - kStampAndBlank - 1 - 100, u'x'));
    flush(sink);
    // The limit counts for each file, so the new one gets half of its header and fails there.
    ScopedFileSizeLimit limit(rlim_t(headerBytes / 2)); // no header fits any more
    ASSERT_TRUE(limit.active());

    sink->appendLine(QString(200, u'r')); // rotates first: the new file gets half a header
    flush(sink);
    for (int i = 0; i < 5; ++i) {
        clock->advance(DesktopLogFileSink::kMaxRetryDelay); // each retry opens a file again
        settle(sink);
    }
    // Each retry created a file and had to remove it again; without that the folder would collect
    // files with half a header.
    EXPECT_EQ(logFilesInFolder(), QStringList {QFileInfo(first).fileName()});

    limit.release();
    clock->advance(DesktopLogFileSink::kMaxRetryDelay);
    flush(sink);
    EXPECT_EQ(logFilesInFolder().size(), 2);
    const QString second = sink->currentFilePath();
    ASSERT_NE(second, first);
    EXPECT_EQ(readLines(second).first(), header(second));
    // The line that set off the rotation waited through all the failures and is now in the new
    // file, whole and with its line feed.
    EXPECT_TRUE(readAll(second).contains(QByteArray(QByteArray(200, 'r') + '\n')));
    expectWholeLines(allLogText());
}

TEST_F(DesktopLogFileSinkTest, AFullDiskGivesTheSystemsReasonAndLeavesNoHalfLine)
{
    const QString documents = QFileInfo(logFolder()).path();
    // Mounted over the log folder's parent before the sink opens, so that its files land on the
    // small disk.
    test::ScopedTmpfs disk(documents, 64 * 1024);
    if (!disk.mounted()) {
        // Stops here when already inside the namespace; running the test again from there would
        // repeat without end.
        if (test::inMountNamespace())
            GTEST_SKIP() << "needs a small tmpfs: mounting one in a user namespace failed too ("
                         << disk.error().toStdString() << ")";
        QString output;
        const std::optional<int> exitCode = test::rerunInMountNamespace(&output);
        if (!exitCode) {
            GTEST_SKIP() << "needs a small tmpfs: mounting one failed (" << disk.error().toStdString()
                         << ") and no user and mount namespace can be made (unshare -rm)";
        }
        // A skipped test also exits with 0, so the output must be searched to pass the skip on
        // instead of counting it as a pass.
        if (*exitCode == 0 && output.contains(u"[  SKIPPED ]"_s))
            GTEST_SKIP() << output.toStdString();
        EXPECT_EQ(*exitCode, 0) << output.toStdString();
        // The run inside the namespace has done the checks, so its result stands for this one.
        return;
    }

    test::ScopedFakeClock clock;
    auto sink = startSink();
    sink->installDebugPrintBridge();
    const QString path = sink->currentFilePath();
    const qint64 headerBytes = QFileInfo(path).size();
    const QString filler = documents + u"/filler"_s;
    // Fills the disk after the header is written; what is left for the log is the rest of the page
    // it already occupies.
    ASSERT_GT(test::fillDisk(filler), 0);

    // Longer than what is left of the file's last page: half of it fits.
    Log::warning(u"Disk", QString(6000, u'd'));
    flush(sink);
    // Taken from the system at run time, so the comparison does not depend on the wording of its
    // message.
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_EQ(countLogged(u"DesktopLogFileSink write failed: "_s), 1);
    EXPECT_EQ(countLogged(reason), 1) << "the reason is the system's";
    EXPECT_EQ(countLogged(u"Unknown error"_s), 0);
    EXPECT_EQ(QFileInfo(path).size(), headerBytes);

    ASSERT_TRUE(QFile::remove(filler));
    clock->advance(DesktopLogFileSink::kMaxRetryDelay);
    flush(sink);
    const QStringList lines = readLines(path);
    // The header, the long message and the failure report, in that order: the line that failed is
    // written ahead of the report about it.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(u" [Disk] "_s + QString(6000, u'd')));
    EXPECT_TRUE(lines[2].endsWith(u" DesktopLogFileSink write failed: "_s + reason));
    expectWholeLines(QString::fromUtf8(readAll(path)));
}

TEST_F(DesktopLogFileSinkTest, ALineLongerThanTheLimitIsReplacedByANote)
{
    test::ScopedFakeClock clock;
    auto sink = startSink();
    // The limit includes stamp, blank and line feed, so 27 bytes are taken off. One letter more
    // makes a line of kMaxLineBytes + 1, the number that the note must give.
    const qsizetype fits = DesktopLogFileSink::kMaxLineBytes - kStampAndBlank - 1;
    sink->appendLine(u"before"_s);
    sink->appendLine(QString(fits + 1, u'x'));
    sink->appendLine(u"between"_s);
    sink->appendLine(QString(fits, u'y')); // exactly the limit with its stamp and line feed
    sink->appendLine(u"after"_s);
    flush(sink);

    // The long line fills its file, so what follows it may start the next one.
    QStringList lines = allLogText().split(u'\n', Qt::SkipEmptyParts);
    // Rotation may put headers between the lines; without them the five entries can be checked by
    // position.
    lines.removeIf([](const QString &line) { return line.startsWith(u"--- Nolk Desktop log session "_s); });
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(u" before"_s));
    // The note stands where the long line would have been, so the order of the log is kept.
    EXPECT_TRUE(lines[1].endsWith(
        u" DesktopLogFileSink dropped a line of "_s + QString::number(DesktopLogFileSink::kMaxLineBytes + 1)
        + u" bytes, over the limit of "_s + QString::number(DesktopLogFileSink::kMaxLineBytes) + u" bytes"_s))
        << lines[1].left(120).toStdString();
    EXPECT_TRUE(lines[2].endsWith(u" between"_s));
    // One below the limit, because splitting removed the line feed.
    EXPECT_EQ(lines[3].size(), kStampAndBlank + fits);
    EXPECT_TRUE(lines[4].endsWith(u" after"_s));
    // An overlong line has its own note and must not be reported as a failed write.
    EXPECT_FALSE(allLogText().contains(u"could not be written"_s));
}

TEST_F(DesktopLogFileSinkTest, LinesOverTheBufferAreCountedAsAnOverflowNotAsAFailedWrite)
{
    test::ScopedFakeClock clock;
    auto sink = DesktopLogFileSink::create();
    // Before the first file, three lines of over a third of the buffer each: the
    // disk has room, the buffer does not.
    const QString body(DesktopLogFileSink::kMaxBufferedBytes / 3 + 10000, u'z');
    for (int i = 0; i < 3; ++i)
        sink->appendLine(u"burst "_s + QString::number(i) + u' ' + body);
    ASSERT_TRUE(test::waitFor(sink->init()));
    flush(sink);

    const QString text = allLogText();
    EXPECT_FALSE(text.contains(u"could not be written"_s));
    const QRegularExpressionMatch dropped
        = QRegularExpression(u"DesktopLogFileSink dropped (\\d+) lines, more than its buffer of (\\d+) bytes holds\n"_s)
              .match(text);
    ASSERT_TRUE(dropped.hasMatch()) << text.left(200).toStdString();
    EXPECT_EQ(dropped.captured(1), u"1"_s);
    EXPECT_EQ(dropped.captured(2).toLongLong(), DesktopLogFileSink::kMaxBufferedBytes);
    EXPECT_FALSE(text.contains(u"burst 0 "_s));
    EXPECT_TRUE(text.contains(u"burst 1 "_s));
    EXPECT_TRUE(text.contains(u"burst 2 "_s));
}

TEST_F(DesktopLogFileSinkTest, ALineBreakInAMessageCannotStartALineOfItsOwn)
{
    struct Case {
        const char16_t *message;
        const char16_t *written; // after the stamp, or the whole line when `stamped` is false
        bool stamped;
    };
    // A line break is written as a backslash and a letter, so a message stays on one line and
    // cannot pass its second part off as an entry of its own. In the last case the stamp is
    // followed by a blank and is kept, so that line gets no second stamp.
    const Case cases[] = {
        {u"first\nsecond", u"first\\nsecond", true},
        {u"ok\n2025-03-01T09:05:07+08:00 [AuthState] signed in",
         u"ok\\n2025-03-01T09:05:07+08:00 [AuthState] signed in", true},
        {u"carriage\rreturn\r\n", u"carriage\\rreturn\\r\\n", true},
        {u"\n", u"\\n", true},
        // The break no longer counts as the blank after a stamp.
        {u"2025-03-01T09:05:07+08:00\nforged", u"2025-03-01T09:05:07+08:00\\nforged", true},
        {u"2025-03-01T09:05:07+08:00 stamped\nmore", u"2025-03-01T09:05:07+08:00 stamped\\nmore", false},
    };
    auto sink = DesktopLogFileSink::create();
    // Takes the route for lines that arrive before there is a file, which must replace breaks as
    // well.
    sink->appendLine(u"waiting\nfor the file"_s); // stamped when it moves into the buffer
    ASSERT_TRUE(test::waitFor(sink->init()));
    sink->installDebugPrintBridge();
    for (const Case &c : cases)
        sink->appendLine(QString::fromUtf16(c.message));
    // The same messages again through the bridge, so both ways in are held to the same result.
    for (const Case &c : cases)
        Log::info({}, QString::fromUtf16(c.message));
    flush(sink);

    const QStringList lines = readLines(sink->currentFilePath());
    const int count = int(std::size(cases));
    // The header and the waiting line, then six cases by each of the two routes: 2 + 12 = 14.
    ASSERT_EQ(lines.size(), 2 + 2 * count);
    EXPECT_TRUE(kLineStamp.match(lines[1]).hasMatch());
    EXPECT_TRUE(lines[1].endsWith(u" waiting\\nfor the file"_s));
    for (int i = 0; i < 2 * count; ++i) {
        // The second half of the lines repeats the cases in the same order, so the remainder finds
        // the case for both halves.
        const Case &c = cases[i % count];
        const QString &line = lines[2 + i];
        const QString written = QString::fromUtf16(c.written);
        if (c.stamped) {
            EXPECT_TRUE(kLineStamp.match(line).hasMatch()) << line.toStdString();
            EXPECT_EQ(line.mid(kStampAndBlank), written);
        } else {
            EXPECT_EQ(line, written);
        }
    }
}

TEST_F(DesktopLogFileSinkTest, LogFilesAndTheirFolderArePrivateToTheUser)
{
    // With no mask, the modes checked below come from what the sink asks for and not from the
    // user's settings. The old mask is put back before the first check.
    const mode_t previousMask = ::umask(0);
    auto first = startSink();
    ::umask(previousMask);
    EXPECT_EQ(modeOf(logFolder()), 0700u);
    EXPECT_EQ(modeOf(first->currentFilePath()), 0600u);
    // Ends the first engine, so that the tightening is done by a newly started one.
    first.reset();

    // Left looser by an older version: the next engine tightens them.
    const QString old = logFolder() + u"/nolk_app_old.log"_s;
    const QString elsewhere = QFileInfo(logFolder()).path() + u"/not_a_log.txt"_s;
    test::writeFile(old, "old\n");
    test::writeFile(elsewhere, "elsewhere\n");
    // A link in the log folder with a log name but a target outside: a change of mode that
    // followed links would reach the file elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere, logFolder() + u"/link.log"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(logFolder()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0644), 0);
    auto second = startSink();
    EXPECT_EQ(modeOf(logFolder()), 0700u);
    EXPECT_EQ(modeOf(old), 0600u);
    EXPECT_EQ(modeOf(second->currentFilePath()), 0600u);
    EXPECT_EQ(modeOf(elsewhere), 0644u) << "a link is not followed";
}

TEST_F(DesktopLogFileSinkTest, RestartEndsTheFileAndOpensANewOne)
{
    test::ScopedFakeClock clock;
    auto sink = startSink();
    const QString first = sink->currentFilePath();
    sink->appendLine(u"before restart"_s);
    // The line is still buffered here and must end up in the file being closed, not in the new
    // one.
    ASSERT_TRUE(test::waitFor(sink->restartSessionAfterClear()));
    const QString second = sink->currentFilePath();
    // The clock has not moved, so the two names have the same stamp and still have to differ.
    ASSERT_NE(second, first);
    EXPECT_TRUE(readLines(first).last().endsWith(u" before restart"_s));
    EXPECT_EQ(readLines(second), QStringList {header(second)});
    EXPECT_EQ(sink->filePrefix(), DesktopLogFileSink::defaultFilePrefix());
}

TEST_F(DesktopLogFileSinkTest, ListsRegularVisibleFilesOldestFirst)
{
    const QString folder = logFolder();
    // Alphabetical order is the reverse of the order by age, so a listing sorted by name would
    // fail.
    test::writeFile(folder + u"/b.log"_s, "b");
    test::writeFile(folder + u"/a.log"_s, "a");
    test::writeFile(folder + u"/.hidden"_s, "h");
    test::writeFile(folder + u"/sub/inner.log"_s, "i");
    ASSERT_TRUE(QFile::link(folder + u"/a.log"_s, folder + u"/link.log"_s));
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    test::setModified(folder + u"/b.log"_s, base);
    test::setModified(folder + u"/a.log"_s, base.addSecs(5));

    const auto listing = test::waitFor(DesktopLogFileSink::listAllLogFiles());
    ASSERT_TRUE(listing && listing->ok());
    // Two of five entries: the hidden file, the one in a subfolder and the link are left out.
    ASSERT_EQ(listing->files.size(), 2u);
    EXPECT_EQ(listing->files[0].file, folder + u"/b.log"_s);
    EXPECT_EQ(listing->files[1].file, folder + u"/a.log"_s);
    EXPECT_EQ(listing->files[1].size, 1);
}

} // namespace
} // namespace nolk
