#pragma once

#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class NolkDesktopDialogPanel;
class NolkDialogRoute;
class NolkTextField;

// The rename dialog's content: one field, save and cancel. It checks the
// title, saves it through onSubmit and stays open with the error when the
// save fails; while saving nothing closes it.
class MeetingRenameDialog final : public QWidget {
    Q_OBJECT
public:
    MeetingRenameDialog(NolkDialogRoute &route, const QString &initialTitle,
                        MeetingDetailPageDialogs::RenameSubmit onSubmit, QWidget *parent = nullptr);

    NolkTextField *field() const { return m_field; }
    NolkDesktopDialogPanel *panel() const { return m_panel; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &renameError() const { return m_error; }

    [[nodiscard]] QCoro::Task<> _submit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showError(std::optional<QString> error);
    void applySaving();

    QPointer<NolkDialogRoute> m_route;
    MeetingDetailPageDialogs::RenameSubmit m_onSubmit;
    NolkTextField *m_field = nullptr;
    NolkDesktopDialogPanel *m_panel = nullptr;
    std::optional<QString> m_error;
    bool m_saving = false;
};

// Shows a dialog of the detail page in its padded frame at a panel width; its popped value, none when dismissed.
[[nodiscard]] QCoro::Task<std::optional<QVariant>> presentMeetingDetailDialog(QWidget *context, NolkDialogBuilder build,
                                                                              NolkDesktopDialogWidth width,
                                                                              bool barrierDismissible);

// The title that was saved, or none when the dialog closed without saving.
[[nodiscard]] QCoro::Task<std::optional<QString>>
showMeetingRenameDialog(QWidget *context, QString initialTitle, MeetingDetailPageDialogs::RenameSubmit onSubmit);

} // namespace nolk
