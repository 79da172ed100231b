/*
 * Checks the diagnostics line: when it is logged, the process figures in it, and the fields that
 * context providers add. Timer tests set up a fake clock before start() and then advance it, so
 * minutes pass at once. The lines come back through the capture of the LogTest base, while the
 * diagnostics themselves are reached through static calls and so are shared by the tests of one
 * process.
 */
#include "app/services/core/desktop_runtime_diagnostics.h"

#include "tests/support/fake_clock.h"
#include "tests/unit/logs/desktop_log_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class DesktopRuntimeDiagnosticsTest : public test::LogTest {
protected:
    // Keeps only lines with the diagnostics tag, in logged order, so other log output cannot
    // disturb the counts.
    QStringList diagnosticLines() const
    {
        QStringList lines;
        for (const QString &line : m_captured->lines()) {
            if (line.startsWith(u"[RuntimeDiag] "_s))
                lines.append(line);
        }
        return lines;
    }
    void TearDown() override
    {
        // Runs before the base teardown, while the capture is still in place.
        DesktopRuntimeDiagnostics::removeContextProviders();
        test::LogTest::TearDown();
    }
};

TEST_F(DesktopRuntimeDiagnosticsTest, LogsAtStartAndEverySixtySeconds)
{
    test::ScopedFakeClock clock;
    DesktopRuntimeDiagnostics::start();
    ASSERT_EQ(diagnosticLines().size(), 1);
    // The pattern ends right after the fd digits, so a provider field left by another test would
    // fail the match.
    const QString pattern = u"^\\[RuntimeDiag\\] reason=periodic pid=%1 rss=\\d+\\.\\dMB fd=\\d+$"_s.arg(
        QCoreApplication::applicationPid());
    EXPECT_TRUE(QRegularExpression(pattern).match(diagnosticLines().first()).hasMatch())
        << diagnosticLines().first().toStdString();

    // 59 + 1 seconds reach the first period and give line two; 120 more must give two lines, not
    // one for the whole jump.
    clock->advance(std::chrono::seconds(59));
    EXPECT_EQ(diagnosticLines().size(), 1);
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(diagnosticLines().size(), 2);
    clock->advance(std::chrono::seconds(120));
    EXPECT_EQ(diagnosticLines().size(), 4);

    // A second start replaces the timer rather than adding one.
    DesktopRuntimeDiagnostics::start();
    // The second start logs line five at once and its timer line six. A first timer still running
    // would be due at the same moment and make seven.
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(diagnosticLines().size(), 6);
}

TEST_F(DesktopRuntimeDiagnosticsTest, ReadsResidentMemoryAndDescriptorsFromProc)
{
    // The floor of 1 MiB catches a wrong unit: 30 MB given as 30720 kilobytes would fail.
    EXPECT_GT(DesktopRuntimeDiagnostics::residentSetBytes(), 1024 * 1024);
    const int before = DesktopRuntimeDiagnostics::openFdCountLabel().toInt();
    int fds[5];
    for (int &fd : fds)
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Compared with the earlier count, since the process already holds descriptors of its own. The
    // five stay open until this is read.
    EXPECT_EQ(DesktopRuntimeDiagnostics::openFdCountLabel().toInt(), before + 5);
    for (const int fd : fds)
        ::close(fd);
}

TEST(DesktopRuntimeDiagnosticsFormatTest, WritesMegabytesWithOneDecimal)
{
    // 327155712 is exactly 312 * 1048576. The last two cases lie on either side of 0.05 MB, so the
    // value must be rounded, not cut off.
    const std::pair<qint64, const char16_t *> cases[]
        = {{327155712, u"312.0MB"}, {327813939, u"312.6MB"}, {0, u"0.0MB"}, {52428, u"0.0MB"}, {52429, u"0.1MB"}};
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(DesktopRuntimeDiagnostics::formatResidentMegabytes(bytes), QString::fromUtf16(text)) << bytes;
}

TEST_F(DesktopRuntimeDiagnosticsTest, AppendsProvidersInOrderWithNullAndErr)
{
    test::ScopedFakeClock clock;
    DesktopRuntimeDiagnostics::start();
    // An invalid QVariant is to print as null and a throwing provider as err, without keeping
    // later ones such as segments from being printed.
    DesktopRuntimeDiagnostics::mergeContextProviders({
        {u"meetingPhase"_s, [] { return QVariant(u"recording"_s); }},
        {u"missing"_s, [] { return QVariant(); }},
        {u"broken"_s, []() -> QVariant { throw std::runtime_error("no value"); }},
        {u"segments"_s, [] { return QVariant(42); }},
    });
    // An existing key keeps its place and shows the new function's value.
    DesktopRuntimeDiagnostics::mergeContextProviders({
        {u"meetingPhase"_s, [] { return QVariant(u"paused"_s); }},
        {u"uiCoalesce"_s, [] { return QVariant(u"3/118"_s); }},
    });
    DesktopRuntimeDiagnostics::logSnapshot(u"recording_started"_s);
    // Takes the last line because start() has already logged a periodic one.
    const QString line = diagnosticLines().last();
    EXPECT_TRUE(line.startsWith(u"[RuntimeDiag] reason=recording_started pid="_s));
    EXPECT_TRUE(line.endsWith(u" meetingPhase=paused missing=null broken=err segments=42 uiCoalesce=3/118"_s))
        << line.toStdString();

    DesktopRuntimeDiagnostics::removeContextProviders();
    EXPECT_TRUE(DesktopRuntimeDiagnostics::snapshotLine(u"periodic"_s).endsWith(u" missing=null broken=err"_s));

    DesktopRuntimeDiagnostics::start();
    EXPECT_TRUE(QRegularExpression(u"fd=\\d+$"_s).match(diagnosticLines().last()).hasMatch());
}

} // namespace
} // namespace nolk
