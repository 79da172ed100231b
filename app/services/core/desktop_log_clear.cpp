/*
 * Deletes log files and the meeting diagnostic files, and counts those that went. clearFromOverlay
 * confirms, calls clearManagedLogs and turns its result into a toast. clearManagedLogs first
 * awaits the flush, then deletes on a worker thread, and only then restarts the sink's session,
 * because the sink's current file may be among those removed.
 */
#include "app/services/core/desktop_log_clear.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/desktop_confirm_dialog.h"
#include "app/services/core/desktop_log_file_lock.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "runtime/async/guard.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <qcoro/qcorofuture.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QStringList kDiagnosticLogs {u"meeting_subwindow.log"_s, u"meeting_subprocess.log"_s, u"meeting_native.log"_s};

// False covers both a missing file and a failed removal; neither is counted or reported as an
// error.
bool deleteIfExists(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    return QFile::remove(path);
}

int deleteDiagnosticLogs(const QString &folder)
{
    // With an empty folder the joined path would point at the file system root.
    if (folder.isEmpty())
        return 0;
    int deleted = 0;
    for (const QString &name : kDiagnosticLogs)
        deleted += deleteIfExists(folder + u'/' + name) ? 1 : 0;
    return deleted;
}

DesktopLogClearResult clearOnWorker(const QStringList &roots, const QString &ownFile, const QString &appGroup)
{
    DesktopLogClearResult total;
    const DesktopLogFileListing listing = DesktopLogFileSink::scanLogFiles(roots);
    // The own file skips the lock check because the sink starts a new session afterwards. Without
    // a sink ownFile is empty and matches no listed file, so each one goes through the check.
    for (const DesktopLogFileInfo &info : listing.files) {
        // Another engine's current file stays; it goes on writing into it.
        const bool deleted
            = info.file == ownFile ? QFile::remove(info.file) : DesktopLogFileLock::removeUnlessHeld(info.file);
        total.deletedCount += deleted ? 1 : 0;
    }
    // A listing can hold files as well as an error. Those files are already deleted and counted
    // here; the diagnostic logs are then left alone.
    if (!listing.ok()) {
        total.error = listing.error;
        return total;
    }
    total.deletedCount += deleteDiagnosticLogs(StandardPaths::applicationSupport());
    total.deletedCount += deleteDiagnosticLogs(appGroup);
    return total;
}

} // namespace

QCoro::Task<DesktopLogClearResult> DesktopLogClear::clearManagedLogs(DesktopLogSupport support)
{
    const QString appGroup = co_await DesktopLogSupport::flushAndFindAppGroup(support);
    const QString ownFile = support.sink ? support.sink->currentFilePath() : QString();
    const DesktopLogClearResult result
        = co_await QtConcurrent::run(&clearOnWorker, DesktopLogFileSink::logRootDirectories(), ownFile, appGroup);
    if (!result.ok())
        co_return result;
    if (support.sink)
        co_await support.sink->restartSessionAfterClear();
    co_return result;
}

QCoro::Task<> DesktopLogClear::clearFromOverlay(QObject *context, DesktopLogSupport support)
{
    // Watches the context across the dialog and the deletion, both of which may outlast it.
    const Guard mounted(context);
    // No root or no dialog means no confirmation, and then nothing is deleted.
    QObject *root = support.rootContext ? support.rootContext() : nullptr;
    if (!root || !support.confirmDialog)
        co_return;
    const S texts = S::current();
    const std::optional<bool> answer
        = co_await support.confirmDialog->confirm(root,
                                                  DesktopConfirmRequest {
                                                      .title = texts.appLogClearTitle(),
                                                      .message = texts.appLogClearMessage(),
                                                      .cancelLabel = texts.commonCancel(),
                                                      .confirmLabel = texts.appLogClearConfirm(),
                                                      .confirmIsDanger = true,
                                                      .width = 420,
                                                      .barrierDismissible = true,
                                                  });
    // A dismissed dialog gives no value, which differs from true just as a refusal does.
    if (answer != true || !mounted)
        co_return;
    const DesktopLogClearResult result = co_await clearManagedLogs(support);
    // The clearing is finished by now; a vanished context only loses the toast.
    if (!mounted || !support.toasts)
        co_return;
    // The error is tested before the count: two files deleted and then a failed listing show the
    // failure, not "2".
    if (!result.ok())
        support.toasts->showToast(context, S::current().appLogClearFailed(), NolkTone::danger);
    else if (result.deletedCount < 1)
        support.toasts->showToast(context, S::current().appLogClearNothing(), NolkTone::warning);
    else
        support.toasts->showToast(context, S::current().appLogClearDone(result.deletedCount), NolkTone::success);
}

} // namespace nolk
