/*
 * Checks that the log facade builds a message only when some output will take it, stamps records
 * with the clock's time and keeps lines whole when several threads write. ScopedLogCapture
 * collects the records written during its scope, and the tests read them back from it. The thread
 * test also sends standard error to a file, so that console and capture can be held to the same
 * order.
 */
#include "runtime/log/log.h"

#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// Counts how often the facade turns it into a QString.
struct CountingText {
    // Points at the test's own counter, so copies made on the way still count in one place.
    int *built;
    operator QString() const
    {
        ++*built;
        return u"built"_s;
    }
};

// String builder expressions take the same path: built after the level check.
static_assert(LogText<decltype(u"line "_s + QString::number(1))>);
// A finished QString has nothing left to put off, so it must not match the concept for late-built
// text.
static_assert(!LogText<const QString &>);

struct LevelCase {
    LogLevel minimum;
    LogLevel level;
    // The expected outcome: true when level is at or above minimum, equality included.
    bool written;
};

TEST(LogTest, BuildsAMessageOnlyWhenItsLevelIsWritten)
{
    const LevelCase cases[] = {
        {LogLevel::Warning, LogLevel::Debug, false},  {LogLevel::Warning, LogLevel::Info, false},
        {LogLevel::Warning, LogLevel::Warning, true}, {LogLevel::Warning, LogLevel::Error, true},
        {LogLevel::Debug, LogLevel::Debug, true},     {LogLevel::Error, LogLevel::Warning, false},
    };
    for (const LevelCase &c : cases) {
        // A new capture for each case, so its count starts at zero.
        const test::ScopedLogCapture capture;
        Log::setMinimumLevel(c.minimum);
        int built = 0;
        Log::write(c.level, u"Lazy", CountingText {&built});
        EXPECT_EQ(built, c.written ? 1 : 0) << int(c.minimum) << ' ' << int(c.level);
        EXPECT_EQ(capture.count(c.level, u"Lazy"), c.written ? 1 : 0) << int(c.minimum) << ' ' << int(c.level);
        EXPECT_EQ(Log::isEnabled(c.level), c.written) << int(c.minimum) << ' ' << int(c.level);
    }
}

TEST(LogTest, EachLevelBuildsAndWritesOnlyItsOwnLines)
{
    const test::ScopedLogCapture capture;
    Log::setMinimumLevel(LogLevel::Info);
    int built = 0;
    Log::debug(u"Lazy", CountingText {&built});
    EXPECT_EQ(built, 0);
    Log::info(u"Lazy", CountingText {&built});
    Log::warning(u"Lazy", CountingText {&built});
    Log::error(u"Lazy", CountingText {&built});
    // With the minimum at Info the debug call builds nothing and the other three build once each.
    // A message built once per output would give a higher number.
    EXPECT_EQ(built, 3);
    const std::vector<LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, LogLevel::Info);
    EXPECT_EQ(records[1].level, LogLevel::Warning);
    EXPECT_EQ(records[2].level, LogLevel::Error);
    // A captured line holds tag and message but no level, so the levels are checked on the records
    // above.
    EXPECT_EQ(capture.lines(), QStringList({u"[Lazy] built"_s, u"[Lazy] built"_s, u"[Lazy] built"_s}));
}

TEST(LogTest, BuildsNothingWhenNoOutputWouldReceiveIt)
{
    // There is no capture here, as it would be an output itself and the message would be built.
    // The answer of isEnabled() is kept while the console is off, and the console is back on
    // before the checks.
    Log::setConsoleEnabled(false);
    int built = 0;
    Log::error(u"Lazy", CountingText {&built});
    const bool enabled = Log::isEnabled(LogLevel::Error);
    Log::setConsoleEnabled(true);
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(Log::isEnabled(LogLevel::Error));
}

TEST(LogTest, StampsEachRecordWithTheClocksWallTime)
{
    test::ScopedFakeClock clock(QDateTime::fromMSecsSinceEpoch(1740791107250, QTimeZone::utc()));
    const test::ScopedLogCapture capture;
    Log::info(u"Clock", u"first"_s);
    clock->advance(1500ms);
    Log::info(u"Clock", u"second"_s);
    const std::vector<LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].timeMs, 1740791107250);
    // 1500 ms after 1740791107250 is 1740791108750, so the milliseconds survive.
    EXPECT_EQ(records[1].timeMs, 1740791108750);
}

// Points the process's standard error at a file for the scope.
class ScopedStderrFile final {
public:
    explicit ScopedStderrFile(const QString &path)
    {
        // Text still buffered belongs to the old target and has to leave before the switch. dup()
        // keeps that target open, because dup2() then replaces the descriptor in place.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~ScopedStderrFile()
    {
        // Flushed while the file is still the target; otherwise the last buffered text would go to
        // the real standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

TEST(LogTest, LinesOfSeveralThreadsStayWholeAndInOrderEverywhere)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    // The pattern below expects exactly 300 of these and a single digit for the thread, so it has
    // to change along with this length or with more than ten threads.
    const QString padding(300, u'x'); // long lines show any interleaving
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString consolePath = dir.filePath(u"console.txt"_s);
    std::vector<LogRecord> records;
    {
        // Both objects end with this block, capture first. Standard error is then restored before
        // the file is read and before the later checks can print a failure.
        const ScopedStderrFile console(consolePath);
        const test::ScopedLogCapture capture;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The number is copied because the loop goes on changing it; the padding may be a
            // reference, as it outlives the joined threads.
            threads.emplace_back([t, &padding] {
                const QString tag = u"Thread"_s + QString::number(t);
                for (int i = 0; i < kLines; ++i)
                    Log::info(tag, u"line "_s + QString::number(i) + u' ' + padding);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        records = capture.records();
    }

    // Holds the next line number expected for each tag, 0 for one not yet seen. Threads may mix
    // freely, but each one's lines must run 0, 1, 2 without a gap, so the final value is also the
    // number of lines found.
    QHash<QString, int> nextInSink;
    for (const LogRecord &record : records) {
        if (!record.tag.startsWith(u"Thread"))
            continue;
        const int expected = nextInSink.value(record.tag);
        ASSERT_EQ(record.message, u"line "_s + QString::number(expected) + u' ' + padding) << record.tag.toStdString();
        nextInSink[record.tag] = expected + 1;
    }
    ASSERT_EQ(nextInSink.size(), kThreads);
    for (const int count : std::as_const(nextInSink))
        EXPECT_EQ(count, kLines);

    QFile file(consolePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Anchored at both ends, so a line with a piece of another one in it does not match.
    const QRegularExpression shape(u"^\\[(Thread\\d)\\] line (\\d+) x{300}$"_s);
    QHash<QString, int> nextOnConsole;
    int ours = 0;
    for (const QByteArray &bytes : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(bytes);
        if (!line.contains(u"[Thread"))
            continue; // anything else the process printed meanwhile
        ++ours;
        const QRegularExpressionMatch match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.left(80).toStdString();
        const QString tag = match.captured(1);
        EXPECT_EQ(match.captured(2).toInt(), nextOnConsole.value(tag)) << tag.toStdString();
        // Continues from the number actually read, so one lost line gives one failure instead of
        // one for each line after it.
        nextOnConsole[tag] = match.captured(2).toInt() + 1;
    }
    // 4 threads with 400 lines each make 1600, which also catches lines missing at a thread's end.
    EXPECT_EQ(ours, kThreads * kLines);
}

} // namespace
} // namespace nolk
