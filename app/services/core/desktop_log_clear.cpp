#include "app/services/core/desktop_log_clear.h"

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

bool deleteIfExists(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    return QFile::remove(path);
}

int deleteDiagnosticLogs(const QString &folder)
{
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
    for (const DesktopLogFileInfo &info : listing.files) {
        // Another engine's current file stays; it goes on writing into it.
        const bool deleted
            = info.file == ownFile ? QFile::remove(info.file) : DesktopLogFileLock::removeUnlessHeld(info.file);
        total.deletedCount += deleted ? 1 : 0;
    }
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
    const Guard mounted(context);
    QObject *root = support.rootContext ? support.rootContext() : nullptr;
    if (!root || !support.confirmDialog)
        co_return;
    const std::optional<bool> answer = co_await support.confirmDialog->confirm(
        root,
        DesktopConfirmRequest {
            .title = u"清空本地日志"_s,
            .message = u"将删除 talker_logs 与会议诊断日志文件，并重新开始当前会话落盘。系统崩溃报告不会被删除。"_s,
            .cancelLabel = u"取消"_s,
            .confirmLabel = u"清空"_s,
            .confirmIsDanger = true,
            .width = 420,
            .barrierDismissible = true,
        });
    if (answer != true || !mounted)
        co_return;
    const DesktopLogClearResult result = co_await clearManagedLogs(support);
    if (!mounted || !support.toasts)
        co_return;
    if (!result.ok())
        support.toasts->showToast(context, u"清空日志失败，请稍后重试"_s, NolkTone::danger);
    else if (result.deletedCount < 1)
        support.toasts->showToast(context, u"暂无可清空的日志文件"_s, NolkTone::warning);
    else
        support.toasts->showToast(context, u"已清空 "_s + QString::number(result.deletedCount) + u" 个日志文件"_s,
                                  NolkTone::success);
}

} // namespace nolk
