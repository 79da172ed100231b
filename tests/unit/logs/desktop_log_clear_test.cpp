/*
 * Checks what clearing the logs removes, what it leaves and what the user is told. Most tests go
 * through clearFromOverlay, where a fake dialog gives the answer and a fake toast list records the
 * outcome; one calls clearManagedLogs directly for its count. The fixture's fakes carry the root
 * view and the app group folder, and make() joins them with a log sink, or with none. Files are
 * written before the call, and the folder is compared afterwards.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/core/desktop_log_clear.h"

#include "app/services/core/desktop_crash_report_collector.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/logs/desktop_log_fakes.h"
#include "tests/unit/logs/desktop_log_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::logFilesInFolder;
using test::logFolder;

class DesktopLogClearTest : public test::LogTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before the app group path is asked for.
        test::LogTest::SetUp();
        m_fakes.root = &m_root;
        m_fakes.appGroup = StandardPaths::appGroupContainer();
    }
    std::shared_ptr<DesktopLogFileSink> startSink(const QString &prefix = {})
    {
        auto sink = DesktopLogFileSink::create();
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(test::waitFor(sink->init(prefix)));
        return sink;
    }
    void clearFromOverlay(QWidget *context, const DesktopLogSupport &support)
    {
        ASSERT_TRUE(test::waitFor(DesktopLogClear::clearFromOverlay(context, support)));
    }
    void writeDiagnostics()
    {
        // Two folders with three names each give six files, which the count in the first test
        // relies on.
        for (const QString &folder : {StandardPaths::applicationSupport(), m_fakes.appGroup}) {
            for (const char *name : {"meeting_subwindow.log", "meeting_subprocess.log", "meeting_native.log"})
                test::writeFile(folder + u'/' + QString::fromLatin1(name), "diagnostics");
        }
    }

    test::FakeLogSupport m_fakes;
    QWidget m_root;
    QWidget m_page;
};

TEST_F(DesktopLogClearTest, ClearsLogsAndDiagnosticsAndStartsANewFile)
{
    auto sink = startSink();
    sink->appendLine(u"before clearing"_s);
    // Another engine still writing its file: that one stays.
    auto other = startSink(u"nolk_meeting_process_"_s);
    const QString otherFile = other->currentFilePath();
    test::writeFile(logFolder() + u"/nolk_app_older.log"_s, "older");
    // The hidden file and the one in a subfolder must survive, since clearing takes only visible
    // files directly in the log folder.
    test::writeFile(logFolder() + u"/.hidden"_s, "hidden");
    test::writeFile(logFolder() + u"/sub/inner.log"_s, "inner");
    writeDiagnostics();
    const QString crash = DesktopCrashReportCollector::crashReportDirectory() + u"/Nolk-2025-03-01-090507.crash"_s;
    test::writeFile(crash, "report");

    clearFromOverlay(&m_page, m_fakes.make(sink));

    ASSERT_EQ(m_fakes.dialog->calls, 1);
    EXPECT_EQ(m_fakes.dialog->lastOver, &m_root);
    const DesktopConfirmRequest &request = m_fakes.dialog->lastRequest;
    EXPECT_EQ(request.title, S::current().appLogClearTitle());
    EXPECT_EQ(request.message, S::current().appLogClearMessage());
    EXPECT_EQ(request.cancelLabel, S::current().commonCancel());
    EXPECT_EQ(request.confirmLabel, S::current().appLogClearConfirm());
    EXPECT_TRUE(request.confirmIsDanger);
    EXPECT_EQ(request.width, 420);
    EXPECT_TRUE(request.barrierDismissible);

    // Own file, the older file and six diagnostic logs.
    ASSERT_EQ(m_fakes.toasts->shown.size(), 1u);
    EXPECT_EQ(m_fakes.toasts->shown[0].message, S::current().appLogClearDone(8));
    EXPECT_EQ(m_fakes.toasts->shown[0].tone, NolkTone::success);

    // The new file may take the freed name again within the same second.
    const QString newFile = sink->currentFilePath();
    // The old and new paths may be equal, so the content is what shows that the file was replaced.
    EXPECT_FALSE(test::readAll(newFile).contains("before clearing"));
    const QStringList files = logFilesInFolder();
    // The comparison covers the order too. The other engine's file is still in use and therefore
    // stays, while the older file, which no engine holds, is gone.
    EXPECT_EQ(files, (QStringList {u".hidden"_s, QFileInfo(newFile).fileName(), QFileInfo(otherFile).fileName()}));
    EXPECT_TRUE(QFileInfo::exists(logFolder() + u"/sub/inner.log"_s));
    EXPECT_EQ(test::readLines(newFile).size(), 1) << "a fresh header";
    // Crash reports are not part of what is cleared.
    EXPECT_TRUE(QFileInfo::exists(crash));
    for (const QString &folder : {StandardPaths::applicationSupport(), m_fakes.appGroup})
        EXPECT_FALSE(QFileInfo::exists(folder + u"/meeting_native.log"_s));

    // The other engine goes on writing into its file.
    other->appendLine(u"still here"_s);
    // The flush is awaited before reading, so the line has reached the file by then.
    ASSERT_TRUE(test::waitFor(other->flush()));
    EXPECT_EQ(other->currentFilePath(), otherFile);
    EXPECT_TRUE(test::readAll(otherFile).contains("still here"));
}

TEST_F(DesktopLogClearTest, NoAnswerOrCancelDeletesNothing)
{
    // A plain "no" and a dialog closed without an answer must act alike: the file stays and no
    // toast appears. The file is written anew on each turn, so the second check does not depend on
    // the first.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        test::writeFile(logFolder() + u"/nolk_app_older.log"_s, "older");
        m_fakes.dialog->answer = answer;
        clearFromOverlay(&m_page, m_fakes.make(nullptr));
        EXPECT_TRUE(QFileInfo::exists(logFolder() + u"/nolk_app_older.log"_s));
        EXPECT_TRUE(m_fakes.toasts->shown.empty());
    }
}

TEST_F(DesktopLogClearTest, WithoutARootViewNoDialogShows)
{
    test::writeFile(logFolder() + u"/nolk_app_older.log"_s, "older");
    // With no root view there is nothing to show the dialog over, so nobody can confirm and
    // nothing may be deleted.
    m_fakes.root = nullptr;
    clearFromOverlay(&m_page, m_fakes.make(nullptr));
    EXPECT_EQ(m_fakes.dialog->calls, 0);
    EXPECT_TRUE(QFileInfo::exists(logFolder() + u"/nolk_app_older.log"_s));
}

TEST_F(DesktopLogClearTest, NothingToClearGivesTheWarningToast)
{
    clearFromOverlay(&m_page, m_fakes.make(nullptr));
    ASSERT_EQ(m_fakes.toasts->shown.size(), 1u);
    EXPECT_EQ(m_fakes.toasts->shown[0].message, S::current().appLogClearNothing());
    EXPECT_EQ(m_fakes.toasts->shown[0].tone, NolkTone::warning);
}

TEST_F(DesktopLogClearTest, AnEngineWithNoFileYetEndsWithOneNewFile)
{
    // init() is not called, so the sink has no file when clearing starts. Clearing still counts
    // one deletion and leaves one file, the one the sink then writes to.
    auto sink = DesktopLogFileSink::create();
    const auto result = test::waitFor(DesktopLogClear::clearManagedLogs(m_fakes.make(sink)));
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->deletedCount, 1) << "the file the flush opened";
    EXPECT_EQ(logFilesInFolder(), QStringList {QFileInfo(sink->currentFilePath()).fileName()});
}

TEST_F(DesktopLogClearTest, APageClosedBeforeTheAnswerDeletesNothing)
{
    // With the fake clock the dialog's delay passes only when the test advances it, which leaves
    // room to close the page in between.
    test::ScopedFakeClock clock;
    test::writeFile(logFolder() + u"/nolk_app_older.log"_s, "older");
    m_fakes.dialog->delay = std::chrono::milliseconds(100);
    auto page = std::make_unique<QWidget>();
    // The task runs up to the delayed answer and waits there. It is kept in a variable so that it
    // can be finished after the page is gone.
    QCoro::Task<> running = DesktopLogClear::clearFromOverlay(page.get(), m_fakes.make(nullptr));
    // The fake's answer is left as in the first test, where it led to deletion, so only the
    // missing page can stop it here.
    page.reset();
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::waitFor(std::move(running)));
    EXPECT_TRUE(QFileInfo::exists(logFolder() + u"/nolk_app_older.log"_s));
    EXPECT_TRUE(m_fakes.toasts->shown.empty());
}

} // namespace
} // namespace nolk
