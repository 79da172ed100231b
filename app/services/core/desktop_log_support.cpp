/*
 * Builds the default collaborators for log export and clearing, and flushes the log sink before
 * resolving the app-group folder for callers that need both.
 */
#include "app/services/core/desktop_log_support.h"

#include "app/services/core/desktop_file_manager_reveal.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "app/services/core/desktop_views.h"
#include "runtime/paths/standard_paths.h"

namespace nolk {
namespace {

QCoro::Task<QString> appGroupContainer()
{
    co_return StandardPaths::appGroupContainer();
}

QCoro::Task<bool> reveal(QString path)
{
    co_return co_await DesktopFileManagerReveal::reveal(path);
}

} // namespace

// The first call may create the engine's sink, so it belongs on the engine's thread.
DesktopLogSupport DesktopLogSupport::engineDefaults()
{
    const DesktopViews &views = DesktopViews::current();
    return DesktopLogSupport {
        .sink = DesktopLogFileSink::instance(),
        .toasts = DesktopToastPresenter::createDefault(),
        .confirmDialog = views.confirmDialog,
        .savePicker = views.savePicker,
        .rootContext = views.activeWindow,
        .appGroupPath = &appGroupContainer,
        .revealInFileManager = &reveal,
    };
}

// support is taken by value: the coroutine frame then keeps the sink and the path function alive
// across both waits, even if the caller's object is gone.
QCoro::Task<QString> DesktopLogSupport::flushAndFindAppGroup(DesktopLogSupport support)
{
    if (support.sink)
        co_await support.sink->flush();
    if (!support.appGroupPath)
        co_return QString();
    co_return co_await support.appGroupPath();
}

} // namespace nolk
