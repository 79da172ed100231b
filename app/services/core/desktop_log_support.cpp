#include "app/services/core/desktop_log_support.h"

#include "app/services/core/desktop_confirm_dialog.h"
#include "app/services/core/desktop_file_manager_reveal.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_save_file_picker.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "runtime/paths/standard_paths.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace nolk {
namespace {

QWidget *activeTopLevel()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

QCoro::Task<QString> appGroupContainer()
{
    co_return StandardPaths::appGroupContainer();
}

QCoro::Task<bool> reveal(QString path)
{
    co_return co_await DesktopFileManagerReveal::reveal(path);
}

} // namespace

DesktopLogSupport DesktopLogSupport::engineDefaults()
{
    return DesktopLogSupport {
        .sink = DesktopLogFileSink::instance(),
        .toasts = DesktopToastPresenter::createDefault(),
        .confirmDialog = DesktopConfirmDialog::createDefault(),
        .savePicker = DesktopSaveFilePicker::createDefault(),
        .rootContext = &activeTopLevel,
        .appGroupPath = &appGroupContainer,
        .revealInFileManager = &reveal,
    };
}

QCoro::Task<QString> DesktopLogSupport::flushAndFindAppGroup(DesktopLogSupport support)
{
    if (support.sink)
        co_await support.sink->flush();
    if (!support.appGroupPath)
        co_return QString();
    co_return co_await support.appGroupPath();
}

} // namespace nolk
