/*
 * Runs the log export from end to end on real files: the tests put logs, diagnostics and a crash
 * report on disk, call DesktopLogExport with a support object made by FakeLogSupport, and read
 * back the archive, the toasts and the revealed paths. exportWith looks at the returned result,
 * while runFromOverlay takes the entry point that also shows toasts and reveals the file. The
 * scripted save picker decides where the archive goes, so its answer and delay are set before the
 * export starts. The last two tests call the filter and the zip step directly.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/core/desktop_log_export.h"

#include "app/services/core/desktop_crash_report_collector.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/logs/desktop_log_fakes.h"
#include "tests/unit/logs/desktop_log_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::logFolder;

// Keeps the order stored in the archive, so one comparison covers names, count and order. An
// archive that cannot be opened gives an empty list, which then fails against the expected names.
QStringList archiveEntries(const QString &path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    return zip.getFileNameList();
}

// The file object is bound to the archive, not to a name, so setCurrentFile has to select the
// entry before the open. A missing entry and an empty one both give an empty array.
QByteArray archiveEntry(const QString &path, const QString &name)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
        return {};
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// What the export left in the private temp folder. Success, cancel and a failed copy are each
// expected to leave this list empty.
QStringList temporaryArchives()
{
    return QDir(StandardPaths::privateTemp()).entryList({u"nolk_logs_*.zip"_s}, QDir::Files);
}

class DesktopLogExportTest : public test::LogTest {
protected:
    std::shared_ptr<DesktopLogFileSink> startSink(const QString &prefix = {})
    {
        auto sink = DesktopLogFileSink::create();
        EXPECT_TRUE(test::waitFor(sink->init(prefix)));
        return sink;
    }
    // waitFor adds an outer optional that is empty on a timeout; the inner one is the export's own
    // answer. value_or folds both into nullopt for the caller, and the expectation above it still
    // reports the timeout by itself.
    std::optional<DesktopLogExportResult> exportWith(const DesktopLogSupport &support)
    {
        auto result = test::waitFor(DesktopLogExport::exportRecentDays(support), std::chrono::seconds(20));
        EXPECT_TRUE(result.has_value()) << "the export did not end";
        return result.value_or(std::nullopt);
    }
    // Returns void because ASSERT_TRUE needs it. The assertion leaves only this helper, so after a
    // timeout the calling test goes on to its own checks.
    void runFromOverlay(QWidget *context, const DesktopLogSupport &support)
    {
        ASSERT_TRUE(test::waitFor(DesktopLogExport::exportFromOverlay(context, support), std::chrono::seconds(20)));
    }

    // New for each test, as gtest builds a fixture object per test. Supports made from it share
    // its picker, toasts and revealed list, so what the export does is visible here.
    test::FakeLogSupport m_fakes;
    QWidget m_page;
};

// Puts a file into each group the archive can hold, plus files that must stay out, and compares
// the complete entry list: a missing, extra or reordered entry fails.
TEST_F(DesktopLogExportTest, ArchivesTheRecentGroupsInOrder)
{
    auto sink = startSink();
    sink->installDebugPrintBridge();
    Log::warning(u"Export", u"a main-window line"_s);
    ASSERT_TRUE(test::waitFor(sink->flush())); // log files come oldest first
    auto meeting = startSink(DesktopLogFileSink::meetingWindowFilePrefix(u"7"_s));
    meeting->appendLine(u"a record-window line"_s);
    ASSERT_TRUE(test::waitFor(meeting->flush()));

    // Old and empty files stay out.
    test::writeFile(logFolder() + u"/nolk_app_old.log"_s, "old");
    // Four days is past the three-day window. The file has content, so its age alone keeps it out,
    // while the next one is recent and stays out for being empty.
    test::setModified(logFolder() + u"/nolk_app_old.log"_s, QDateTime::currentDateTime().addDays(-4));
    test::writeFile(logFolder() + u"/nolk_app_empty.log"_s, {});
    const QString support = StandardPaths::applicationSupport();
    // Written in another order than the archive lists them (subwindow, subprocess, native), so the
    // expected order cannot come from the order of creation.
    for (const char *name : {"meeting_native.log", "meeting_subwindow.log", "meeting_subprocess.log"})
        test::writeFile(support + u'/' + QString::fromLatin1(name), QByteArray("support ") + name);
    m_fakes.appGroup = StandardPaths::appGroupContainer();
    // All three names exist here too, but only the native and subprocess logs are expected from
    // the app group; the subwindow log comes from application support alone.
    for (const char *name : {"meeting_subwindow.log", "meeting_subprocess.log", "meeting_native.log"})
        test::writeFile(m_fakes.appGroup + u'/' + QString::fromLatin1(name), QByteArray("group ") + name);

    // A real crash report from our own handler.
    QProcess helper;
    // The helper is meant to die, so its exit state is not checked; the single report found
    // afterwards shows that the handler ran.
    helper.start(QCoreApplication::applicationDirPath() + u"/nolk_crash_helper"_s, {u"segv"_s});
    ASSERT_TRUE(helper.waitForFinished(30000));
    const QStringList reports = DesktopCrashReportCollector::scanCandidateFiles();
    ASSERT_EQ(reports.size(), 1);

    // Has no extension on purpose: the archive is expected at support_case.zip. Its folder must
    // exist beforehand, because a copy into a missing folder fails.
    const QString picked = StandardPaths::documents() + u"/exports/support_case"_s;
    QDir().mkpath(QFileInfo(picked).absolutePath());
    m_fakes.picker->answer = DesktopSaveFileAnswer::success(picked);
    const DesktopLogSupport deps = m_fakes.make(sink);
    runFromOverlay(&m_page, deps);

    EXPECT_EQ(m_fakes.picker->lastTitle, S::current().appLogExportPickerTitle());
    EXPECT_TRUE(m_fakes.picker->lastFileName.startsWith(u"nolk_logs_"_s));
    EXPECT_TRUE(m_fakes.picker->lastFileName.endsWith(u".zip"_s));
    EXPECT_EQ(m_fakes.picker->lastExtensions, QStringList {u"zip"_s});
    const QString archive = picked + u".zip"_s;
    // The checks below use positions in this list: 0 is the main log, 6 the app group's subprocess
    // log and 7 the crash report. Its eight entries are also the number in the toast.
    const QStringList expected {
        u"main/"_s + QFileInfo(sink->currentFilePath()).fileName(),
        u"meeting_windows/"_s + QFileInfo(meeting->currentFilePath()).fileName(),
        u"meeting_diagnostics/application_support/meeting_subwindow.log"_s,
        u"meeting_diagnostics/application_support/meeting_subprocess.log"_s,
        u"meeting_diagnostics/application_support/meeting_native.log"_s,
        u"meeting_diagnostics/app_group/meeting_native.log"_s,
        u"meeting_diagnostics/app_group/meeting_subprocess.log"_s,
        u"crash_reports/"_s + QFileInfo(reports.first()).fileName(),
    };
    EXPECT_EQ(archiveEntries(archive), expected);
    EXPECT_TRUE(archiveEntry(archive, expected[0]).contains("[Export] a main-window line"));
    EXPECT_EQ(archiveEntry(archive, expected[6]), QByteArray("group meeting_subprocess.log"));
    EXPECT_TRUE(archiveEntry(archive, expected[7]).startsWith("Nolk crash report\n"));

    ASSERT_EQ(m_fakes.toasts->shown.size(), 1u);
    EXPECT_EQ(m_fakes.toasts->shown[0].message, S::current().appLogExportDone(8));
    EXPECT_FALSE(m_fakes.toasts->shown[0].tone.has_value());
    // A path the user picked is not revealed; the fallback folder is, as the next tests show.
    EXPECT_TRUE(m_fakes.revealed->isEmpty());
    EXPECT_TRUE(temporaryArchives().isEmpty());

    // Lets a second zip reader judge the archive. Skipping this late drops only the unzip check: a
    // failure recorded above still fails the test.
    const QString unzip = QStandardPaths::findExecutable(u"unzip"_s);
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed; the archive was checked with QuaZip only";
    QProcess check;
    check.start(unzip, {u"-t"_s, archive});
    ASSERT_TRUE(check.waitForFinished(30000));
    // gtest evaluates the streamed message only on failure, so after a pass the output is still
    // unread for the check that follows.
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    EXPECT_TRUE(check.readAllStandardOutput().contains("No errors detected"));
}

TEST_F(DesktopLogExportTest, PickedPathsGetTheZipExtension)
{
    struct Case {
        const char16_t *answer;
        const char16_t *saved; // relative to the documents folder; empty: the fallback folder
    };
    // The extension is compared with case: /a.zip stays, while /b.ZIP becomes /b.ZIP.zip. An
    // answer of blanks only counts as no path and leads to the fallback folder.
    const Case cases[] = {
        {u"/a.zip", u"/a.zip"},
        {u"/b.ZIP", u"/b.ZIP.zip"},
        {u"/c", u"/c.zip"},
        {u"   ", u""},
    };
    // The file needs content, or the export would end with nothing to archive before it asks the
    // picker.
    test::writeFile(logFolder() + u"/nolk_app_x.log"_s, "line\n");
    for (const Case &c : cases) {
        // A blank answer is passed on untouched; prefixing it with the documents folder would turn
        // it into a real path and miss the case.
        const QString answer = QString::fromUtf16(c.answer);
        m_fakes.picker->answer
            = DesktopSaveFileAnswer::success(answer.trimmed().isEmpty() ? answer : StandardPaths::documents() + answer);
        const auto result = exportWith(m_fakes.make(nullptr));
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, DesktopLogExportStatus::success);
        const QString saved = QString::fromUtf16(c.saved);
        if (saved.isEmpty()) {
            EXPECT_TRUE(result->savedToFallback);
            EXPECT_TRUE(result->savedPath->startsWith(StandardPaths::applicationSupport() + u"/exported_logs/"_s));
        } else {
            EXPECT_FALSE(result->savedToFallback);
            EXPECT_EQ(*result->savedPath, StandardPaths::documents() + saved);
        }
        EXPECT_TRUE(QFileInfo(*result->savedPath).size() > 0);
    }
}

// The picker's default answer is a success without a path. How long it took decides its meaning:
// at once means that no dialog appeared, so the archive is saved anyway, while the five seconds in
// the cancel test mean that the user closed it.
TEST_F(DesktopLogExportTest, ANullAnswerWithoutADialogSavesToTheFallbackFolder)
{
    test::ScopedFakeClock clock; // the answer comes at once
    test::writeFile(logFolder() + u"/nolk_app_x.log"_s, "line\n");
    test::writeFile(StandardPaths::appGroupContainer() + u"/meeting_native.log"_s, "group");
    // No app-group path known: its diagnostics stay out and the export still succeeds.
    runFromOverlay(&m_page, m_fakes.make(nullptr));

    ASSERT_EQ(m_fakes.revealed->size(), 1);
    const QString saved = m_fakes.revealed->first();
    EXPECT_EQ(QFileInfo(saved).absolutePath(), StandardPaths::applicationSupport() + u"/exported_logs"_s);
    EXPECT_EQ(archiveEntries(saved), QStringList {u"main/nolk_app_x.log"_s});
    ASSERT_EQ(m_fakes.toasts->shown.size(), 1u);
    EXPECT_EQ(m_fakes.toasts->shown[0].message, S::current().appLogExportDoneSavedTo(1, saved));
    // Exactly 0ms can be expected because nothing advances the fake clock during the export.
    EXPECT_EQ(countLogged(u"DesktopLogExport: saveFile returned null in 0ms — falling back"_s), 1);
}

// A failure reported by the picker is not a cancel: the export still succeeds through the fallback
// folder and logs the picker's reason once.
TEST_F(DesktopLogExportTest, AFailingSaveDialogFallsBack)
{
    test::writeFile(logFolder() + u"/nolk_app_x.log"_s, "line\n");
    m_fakes.picker->answer = DesktopSaveFileAnswer::failure(u"no portal"_s);
    const auto result = exportWith(m_fakes.make(nullptr));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, DesktopLogExportStatus::success);
    EXPECT_TRUE(result->savedToFallback);
    EXPECT_EQ(countLogged(u"DesktopLogExport saveFile failed: no portal"_s), 1);
}

TEST_F(DesktopLogExportTest, NoAnswerAfterTheDialogShowedIsACancel)
{
    test::ScopedFakeClock clock;
    test::writeFile(logFolder() + u"/nolk_app_x.log"_s, "line\n");
    m_fakes.picker->delay = std::chrono::seconds(5);
    QCoro::Task<> running = DesktopLogExport::exportFromOverlay(&m_page, m_fakes.make(nullptr));
    // The picker counts the call and starts its sleep without suspending in between, so once the
    // count is seen the sleep is armed. Advancing earlier would move the clock before the five
    // seconds began.
    ASSERT_TRUE(test::waitUntil([&] { return m_fakes.picker->calls == 1; }));
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(test::waitFor(std::move(running)));

    EXPECT_TRUE(m_fakes.toasts->shown.empty());
    EXPECT_TRUE(m_fakes.revealed->isEmpty());
    EXPECT_TRUE(temporaryArchives().isEmpty());
    // Not even the fallback folder may be created on a cancel.
    EXPECT_FALSE(QFileInfo::exists(StandardPaths::applicationSupport() + u"/exported_logs"_s));
}

TEST_F(DesktopLogExportTest, NothingRecentGivesTheWarningToast)
{
    test::writeFile(logFolder() + u"/nolk_app_empty.log"_s, {});
    runFromOverlay(&m_page, m_fakes.make(nullptr));
    // With no file to archive the user must not be asked for a place to save.
    EXPECT_EQ(m_fakes.picker->calls, 0);
    ASSERT_EQ(m_fakes.toasts->shown.size(), 1u);
    EXPECT_EQ(m_fakes.toasts->shown[0].message, S::current().appLogExportNothing(3));
    EXPECT_EQ(m_fakes.toasts->shown[0].tone, NolkTone::warning);
}

// The parent folders of the picked path do not exist. The export neither creates them nor turns to
// the fallback folder, and the temporary archive must go even though the copy failed.
TEST_F(DesktopLogExportTest, AFailedCopyGivesTheFailureToastAndLeavesNothing)
{
    test::writeFile(logFolder() + u"/nolk_app_x.log"_s, "line\n");
    m_fakes.picker->answer = DesktopSaveFileAnswer::success(StandardPaths::documents() + u"/missing/folder/out.zip"_s);
    runFromOverlay(&m_page, m_fakes.make(nullptr));
    ASSERT_EQ(m_fakes.toasts->shown.size(), 1u);
    EXPECT_EQ(m_fakes.toasts->shown[0].message, S::current().appLogExportFailed());
    EXPECT_EQ(m_fakes.toasts->shown[0].tone, NolkTone::danger);
    EXPECT_EQ(countLogged(u"DesktopLogExport copy failed: "_s), 1);
    EXPECT_TRUE(temporaryArchives().isEmpty());
}

TEST_F(DesktopLogExportTest, APageClosedMeanwhileGetsNoToast)
{
    test::ScopedFakeClock clock;
    test::writeFile(logFolder() + u"/nolk_app_x.log"_s, "line\n");
    // Short enough to count as no dialog, so the null answer leads to the fallback folder and a
    // reveal instead of a cancel.
    m_fakes.picker->delay = std::chrono::milliseconds(100);
    auto page = std::make_unique<QWidget>();
    QCoro::Task<> running = DesktopLogExport::exportFromOverlay(page.get(), m_fakes.make(nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return m_fakes.picker->calls == 1; }));
    // Destroys the page while the export is suspended in the picker; when it resumes it must
    // notice this before using the page for a toast.
    page.reset();
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::waitFor(std::move(running)));
    EXPECT_TRUE(m_fakes.toasts->shown.empty());
    EXPECT_EQ(m_fakes.revealed->size(), 1) << "the export itself completes";
}

TEST(DesktopLogExportFilterTest, KeepsFilesModifiedSinceTheCutoffThatAreNotEmpty)
{
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-72 * 3600);
    // Integer division cuts the milliseconds, for instance 107250 to 107000, so a file time kept
    // in whole seconds can still equal the cutoff.
    const QDateTime exactCutoff = QDateTime::fromMSecsSinceEpoch(cutoff.toMSecsSinceEpoch() / 1000 * 1000);
    const QString folder = test::logFolder();
    struct Case {
        const char16_t *name;
        QByteArray content;
        QDateTime modified;
        bool kept;
    };
    // The cutoff itself is inside the window and one second earlier is outside. The empty file is
    // recent, so only its size rules it out.
    const Case cases[] = {
        {u"exact.log", "x", exactCutoff, true},
        {u"second_before.log", "x", exactCutoff.addSecs(-1), false},
        {u"empty.log", {}, exactCutoff.addSecs(3600), false},
        {u"recent.log", "x", exactCutoff.addSecs(3600), true},
    };
    QStringList files;
    QStringList expected;
    for (const Case &c : cases) {
        const QString path = folder + u'/' + QString::fromUtf16(c.name);
        test::writeFile(path, c.content);
        test::setModified(path, c.modified);
        files << path;
        if (c.kept)
            expected << path;
    }
    // Never created: a path that vanished after the listing is skipped, not an error.
    files << folder + u"/gone.log"_s;
    EXPECT_EQ(DesktopLogExport::filterRecentFiles(files, exactCutoff), expected);
}

// Three layers are checked: the wait ended, the zip step succeeded, and its value is empty.
// Nothing to archive is thereby kept apart from a failure.
TEST(DesktopLogExportZipTest, AnEmptyListMakesNoArchive)
{
    const auto zip = test::waitFor(DesktopLogExport::createZipFromEntries({}));
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->isSuccess());
    EXPECT_FALSE(zip->value().has_value());
}

} // namespace
} // namespace nolk
