/*
 * Checks crash reports from their name to their content. The name builder is compared with Qt's
 * own date formatting, the collector is tried on good and bad names and on a prepared folder, and
 * a helper program is then crashed once per signal and its report read back through that same
 * collector. The crash needs a separate process because it ends the one it happens in. The folder
 * tests count exact results, so they rely on starting with no reports left by an earlier test.
 */
#include "app/services/core/desktop_crash_handler.h"

#include "app/services/core/desktop_crash_report_collector.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/logs/desktop_log_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Builds the string from the returned length, not from the terminator, so a wrong length makes the
// comparison fail as well.
QString reportName(qint64 epochSeconds, int offset, int counter)
{
    char name[64];
    const std::size_t length = DesktopCrashHandler::formatReportName(name, sizeof name, epochSeconds, offset, counter);
    return QString::fromLatin1(name, qsizetype(length));
}

TEST(DesktopCrashHandlerTest, NamesReportsByTheLocalTimeOfTheCrash)
{
    // Against Qt's own calendar arithmetic, across offsets, day and leap-year edges.
    const qint64 instants[] = {1740791107, 0, 951782400, 1709164800 + 86399, 4102444799, 1234567890};
    // Seconds east of UTC, including a half-hour zone. Instant 0 at -12 hours falls on 1969-12-31
    // 12:00:00, so the formatter must also cope with local times before the epoch.
    const int offsets[] = {0, 8 * 3600, -(3 * 3600 + 1800), 14 * 3600, -12 * 3600};
    for (const qint64 instant : instants) {
        for (const int offset : offsets) {
            const QDateTime local = QDateTime::fromSecsSinceEpoch(instant, QTimeZone(offset));
            const QString expected = u"Nolk-"_s + local.toString(u"yyyy-MM-dd-HHmmss"_s) + u".crash"_s;
            EXPECT_EQ(reportName(instant, offset, 0), expected) << instant << " " << offset;
        }
    }
    // The instant is 01:05:07 UTC, so eight hours ahead gives 090507. A counter of 0 adds nothing
    // to the name, and 2 adds "-2" before the ending.
    EXPECT_EQ(reportName(1740791107, 8 * 3600, 2), u"Nolk-2025-03-01-090507-2.crash"_s);
    EXPECT_TRUE(DesktopCrashReportCollector::isMacOSCrashReport(reportName(1740791107, 0, 12)));

    char tooSmall[10];
    // A name that does not fit is not cut short: the length is 0 and the buffer holds an empty
    // string.
    EXPECT_EQ(DesktopCrashHandler::formatReportName(tooSmall, sizeof tooSmall, 1740791107, 0, 0), 0u);
    EXPECT_EQ(tooSmall[0], 0);
}

TEST(DesktopCrashReportCollectorTest, TakesOnlyThisProgramsReports)
{
    // The start "Nolk-" must match in case and include the dash, which rules out nolk- and
    // NolkHelper-. The ending may be in either case.
    const std::pair<const char16_t *, bool> cases[] = {
        {u"Nolk-2025-03-01-090507.ips", true},        {u"Nolk-overseas-2025-03-01-090507.IPS", true},
        {u"Nolk-2025-03-01-090507.crash", true},      {u"Nolk-2025-03-01-090507.Crash", true},
        {u"nolk-2025-03-01-090507.ips", false},       {u"Nolk-2025-03-01-090507.txt", false},
        {u"NolkHelper-2025-03-01-090507.ips", false}, {u"Other-Nolk-2025.ips", false},
    };
    for (const auto &[name, taken] : cases)
        EXPECT_EQ(DesktopCrashReportCollector::isMacOSCrashReport(QString::fromUtf16(name)), taken)
            << QString::fromUtf16(name).toStdString();
}

TEST(DesktopCrashReportCollectorTest, ListsRegularVisibleReportsOfTheCrashFolder)
{
    const QString folder = DesktopCrashReportCollector::crashReportDirectory();
    ASSERT_FALSE(folder.isEmpty());
    const auto before = test::waitFor(DesktopCrashReportCollector::collectCandidateFiles());
    ASSERT_TRUE(before);
    // A missing folder counts as an empty list, not as a failure.
    EXPECT_TRUE(before->isEmpty()) << "no folder yet";

    test::writeFile(folder + u"/Nolk-2025-03-01-090507.crash"_s, "report");
    test::writeFile(folder + u"/.Nolk-2025-03-01-090508.crash"_s, "hidden");
    test::writeFile(folder + u"/notes.txt"_s, "other");
    // A folder and a link, both with names that would match, show that the kind of entry is
    // checked as well as its name.
    QDir().mkpath(folder + u"/Nolk-2025-03-01-090509.crash"_s);
    ASSERT_TRUE(QFile::link(folder + u"/Nolk-2025-03-01-090507.crash"_s, folder + u"/Nolk-link.crash"_s));

    const auto found = test::waitFor(DesktopCrashReportCollector::collectCandidateFiles());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, QStringList {folder + u"/Nolk-2025-03-01-090507.crash"_s});
}

struct CrashCase {
    const char *kind;
    int signal;
    const char *signalName;
};

class DesktopCrashHandlerProcessTest : public ::testing::TestWithParam<CrashCase> { };

TEST_P(DesktopCrashHandlerProcessTest, ACrashingProcessLeavesAReport)
{
    const CrashCase c = GetParam();
    QProcess helper;
    // The helper must be built into the same directory as this test program.
    helper.start(QCoreApplication::applicationDirPath() + u"/nolk_crash_helper"_s, {QString::fromLatin1(c.kind)});
    ASSERT_TRUE(helper.waitForFinished(30000)) << "the helper did not end";
    EXPECT_EQ(helper.readAllStandardOutput(), QByteArray("installed\n"));
    // The handler must let the signal end the process after writing the report. If the helper
    // survives its crash it leaves with code 3, which is a normal exit and fails here.
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << "exit code " << helper.exitCode();

    const QStringList reports
        = test::waitFor(DesktopCrashReportCollector::collectCandidateFiles()).value_or(QStringList());
    ASSERT_EQ(reports.size(), 1);
    const QString name = QFileInfo(reports.first()).fileName();
    EXPECT_TRUE(QRegularExpression(u"^Nolk-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.crash$"_s).match(name).hasMatch())
        << name.toStdString();
    const QString report = QString::fromUtf8(test::readAll(reports.first()));
    EXPECT_TRUE(report.startsWith(u"Nolk crash report\nProcess: Nolk ["_s));
    EXPECT_TRUE(report.contains(u"\nSignal: "_s + QString::number(c.signal) + u" ("_s
                                + QString::fromLatin1(c.signalName) + u")\n"_s))
        << report.left(400).toStdString();
    EXPECT_TRUE(report.contains(u"\nPath: "_s + QCoreApplication::applicationDirPath() + u"/nolk_crash_helper\n"_s));
    EXPECT_TRUE(report.contains(u"\nBacktrace:\n"_s));
    EXPECT_TRUE(report.contains(u"\nMemory map:\n"_s));
    EXPECT_TRUE(report.contains(u"nolk_crash_helper"_s));
    // The report holds a memory map and a backtrace, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(reports.first()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

// The kind is both the helper's argument and the test's name suffix, so it may contain only
// characters that gtest accepts in names.
INSTANTIATE_TEST_SUITE_P(Signals, DesktopCrashHandlerProcessTest,
                         ::testing::Values(CrashCase {"segv", SIGSEGV, "SIGSEGV"},
                                           CrashCase {"abort", SIGABRT, "SIGABRT"}, CrashCase {"bus", SIGBUS, "SIGBUS"},
                                           CrashCase {"fpe", SIGFPE, "SIGFPE"}, CrashCase {"ill", SIGILL, "SIGILL"}),
                         [](const auto &testParam) { return std::string(testParam.param.kind); });

} // namespace
} // namespace nolk
