/*
 * Shows Qt's save dialog without blocking the event loop and answers with the chosen path, or with
 * an empty answer when the user cancels.
 */
#include "app/services/core/desktop_save_file_picker.h"

#include "runtime/paths/standard_paths.h"

#include <QtWidgets/QFileDialog>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class QtSaveFilePicker final : public DesktopSaveFilePicker {
public:
    QCoro::Task<DesktopSaveFileAnswer> saveFile(QString dialogTitle, QString fileName,
                                                QStringList allowedExtensions) override
    {
        // Parentless and owned here, so it outlives whatever window asked.
        auto dialog = std::make_unique<QFileDialog>();
        // Without a parent there is no single window to block, so the dialog blocks the whole
        // application.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setWindowTitle(dialogTitle);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDirectory(StandardPaths::documents());
        // The extensions "zip" and "log" become one filter, "*.zip *.log", that shows both kinds;
        // an empty list leaves the dialog unfiltered.
        QStringList patterns;
        for (const QString &extension : allowedExtensions)
            patterns << u"*."_s + extension;
        if (!patterns.isEmpty())
            dialog->setNameFilter(patterns.join(u' '));
        dialog->selectFile(fileName);
        dialog->open();
        // finished() is emitted on accept and on cancel alike, so the coroutine resumes either
        // way; its frame owns the dialog until then.
        const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
        if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            co_return DesktopSaveFileAnswer {};
        co_return DesktopSaveFileAnswer {dialog->selectedFiles().constFirst(), {}};
    }
};

} // namespace

std::shared_ptr<DesktopSaveFilePicker> DesktopSaveFilePicker::createDefault()
{
    return std::make_shared<QtSaveFilePicker>();
}

} // namespace nolk
