/*
 * Implements the desktop services' dialogs, file pickers and toasts with widgets, and installs
 * them as one DesktopViews set. The pickers and the confirmation are coroutines: they open a
 * dialog, give control back to the event loop and resume with the answer, so no nested loop runs.
 * Confirmations and toasts fall back to activeTopLevel when the caller names no widget.
 */
#include "app/widgets/desktop/desktop_qt_views.h"

#include "app/services/core/desktop_confirm_dialog.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/core/desktop_save_file_picker.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "app/services/core/desktop_views.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/media/file_preview_markdown_page.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QWidget>

#include <qcoro/qcorosignal.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class QtSaveFilePicker final : public DesktopSaveFilePicker {
public:
    // The parameters are taken by value, so they live in the coroutine's frame while it is
    // suspended. Cancelling is a success without a path, not an error.
    QCoro::Task<DesktopSaveFileAnswer> saveFile(QString dialogTitle, QString fileName,
                                                QStringList allowedExtensions) override
    {
        // Parentless and owned here, so it outlives whatever window asked.
        auto dialog = std::make_unique<QFileDialog>();
        // With no parent the dialog has no window to be modal to, so it blocks the whole
        // application.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setWindowTitle(dialogTitle);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDirectory(StandardPaths::documents());
        // Extensions are expected without a dot: png and jpg become the single filter "*.png
        // *.jpg". An empty list leaves every file selectable.
        QStringList patterns;
        for (const QString &extension : allowedExtensions)
            patterns << u"*."_s + extension;
        if (!patterns.isEmpty())
            dialog->setNameFilter(patterns.join(u' '));
        dialog->selectFile(fileName);
        // open() returns at once. The dialog cannot finish before the wait below is set up,
        // because the event loop does not run between the two lines.
        dialog->open();
        const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
        if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            co_return DesktopSaveFileAnswer::success(std::nullopt);
        co_return DesktopSaveFileAnswer::success(dialog->selectedFiles().constFirst());
    }
};

// Returns nothing when the user cancels, and otherwise one entry for each chosen path, a single
// one unless allowMultiple is set.
QCoro::Task<std::optional<DesktopFilePickerResult>> openFilesDialog(DesktopPickFilesRequest request)
{
    // Parentless and owned here, so it outlives whatever window asked.
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setObjectName(u"desktop-file-picker"_s);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (request.initialDirectory)
        dialog->setDirectory(*request.initialDirectory);
    // Extensions count only for the custom type; with any other type they are ignored, even when
    // given.
    if (request.type == DesktopFileType::custom && request.allowedExtensions && !request.allowedExtensions->isEmpty()) {
        QStringList patterns;
        for (const QString &extension : *request.allowedExtensions)
            patterns << u"*."_s + extension;
        dialog->setNameFilter(patterns.join(u' '));
    }
    dialog->open();
    const int answer = co_await qCoro(dialog.get(), &QFileDialog::finished);
    // Copied out while the dialog still exists; it is destroyed when this coroutine ends.
    const QStringList selected = dialog->selectedFiles();
    if (answer != QDialog::Accepted || selected.isEmpty())
        co_return std::nullopt;
    DesktopFilePickerResult result;
    for (const QString &path : selected)
        result.files.append(DesktopPickedFile {QFileInfo(path).fileName(), path});
    co_return result;
}

// activeWindow() is null while another application has the focus, so the first visible top-level
// widget in Qt's list stands in. Null means that no window is showing.
QObject *activeTopLevel()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The design system's confirmation, over the asking window or else the active one;
// without a window there is no one to ask, which counts as dismissed.
class NolkConfirmDialog final : public DesktopConfirmDialog {
public:
    QCoro::Task<std::optional<bool>> confirm(QObject *over, DesktopConfirmRequest request) override
    {
        // The cast gives null both for a null object and for one that is not a widget, so either
        // case leads to the fallback.
        QWidget *window = qobject_cast<QWidget *>(over);
        if (!window)
            window = qobject_cast<QWidget *>(activeTopLevel());
        NolkConfirmationDialogOptions options;
        options.title = request.title;
        options.message = request.message;
        options.confirmLabel = request.confirmLabel;
        options.cancelLabel = request.cancelLabel;
        options.confirmVariant = request.confirmIsDanger ? NolkButtonVariant::danger : NolkButtonVariant::primary;
        options.barrierDismissible = request.barrierDismissible;
        options.maxWidth = request.width;
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<std::optional<bool>> shown = showNolkConfirmationDialog(window, std::move(options));
        // A QCoro task can be moved but not copied, hence the move; the optional answer is passed
        // on unchanged.
        co_return co_await std::move(shown);
    }
};

// The design system's toasts, over the context's window or else the active one.
class NolkToastPresenter final : public DesktopToastPresenter {
public:
    void showToast(QObject *context, const QString &message, std::optional<NolkTone> tone) override
    {
        QWidget *window = qobject_cast<QWidget *>(context);
        if (!window)
            window = qobject_cast<QWidget *>(activeTopLevel());
        // With no window to draw over, the message goes to the log and is not lost.
        if (!window) {
            Log::info(kToastLogTag, message);
            return;
        }
        NolkToastOptions options;
        // An absent tone leaves the default of the options in place.
        if (tone)
            options.tone = *tone;
        showNolkToast(window, message, std::move(options));
    }
};

} // namespace

// activeWindow is the same function that the confirmation and the toasts fall back to, so callers
// asking for the active window get the one those would use.
void installDesktopQtViews()
{
    DesktopViews::install(DesktopViews {
        .confirmDialog = std::make_shared<NolkConfirmDialog>(),
        .savePicker = std::make_shared<QtSaveFilePicker>(),
        .openFiles = &openFilesDialog,
        .toasts = std::make_shared<NolkToastPresenter>(),
        .activeWindow = &activeTopLevel,
    });
    installFilePreviewViews();
}

} // namespace nolk
