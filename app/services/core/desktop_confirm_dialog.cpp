/*
 * Asks the question with a plain Qt message box and suspends the calling coroutine until the box
 * finishes, then maps the clicked button to the answer.
 */
#include "app/services/core/desktop_confirm_dialog.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class MessageBoxConfirmDialog final : public DesktopConfirmDialog {
public:
    QCoro::Task<std::optional<bool>> confirm(QWidget *, DesktopConfirmRequest request) override
    {
        // Parentless and owned here: a parent closing meanwhile would delete
        // the box before it reports its answer.
        auto box = std::make_unique<QMessageBox>();
        box->setWindowModality(Qt::ApplicationModal);
        box->setWindowTitle(request.title);
        box->setText(request.title);
        box->setInformativeText(request.message);
        // Keeps markup in the title from being rendered.
        box->setTextFormat(Qt::PlainText);
        QPushButton *cancel = box->addButton(request.cancelLabel, QMessageBox::RejectRole);
        QPushButton *accept = box->addButton(
            request.confirmLabel, request.confirmIsDanger ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
        // Enter and Escape both land on cancel, so a stray key never confirms.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        box->setMinimumWidth(request.width);
        box->open();
        // open() returns at once; this wait keeps the box alive in the coroutine frame until it
        // has finished.
        co_await qCoro(box.get(), &QMessageBox::finished);
        if (box->clickedButton() == accept)
            co_return true;
        if (box->clickedButton() == cancel)
            co_return false;
        // Reached when neither button was clicked: nothing if dismissible, otherwise a plain
        // refusal.
        co_return request.barrierDismissible ? std::nullopt : std::optional<bool>(false);
    }
};

} // namespace

std::shared_ptr<DesktopConfirmDialog> DesktopConfirmDialog::createDefault()
{
    return std::make_shared<MessageBoxConfirmDialog>();
}

} // namespace nolk
