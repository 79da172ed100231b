#pragma once

#include "app/models/meeting/meeting_share_module.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class MeetingShareDialogModel;
class NolkButton;
class NolkCheckbox;

// The share dialog's body over its model: one round box per module the link
// may disclose, then copy and e-mail, both off with a spinner while a new
// link is pending.
class MeetingShareDialogBody final : public QWidget {
    Q_OBJECT
public:
    MeetingShareDialogBody(MeetingShareDialogModel *model, std::function<void(const QString &link)> onEmail,
                           QWidget *parent = nullptr);

    NolkCheckbox *optionBox(MeetingShareModule module) const { return m_boxes.value(module); }
    NolkButton *copyButton() const { return m_copy; }
    NolkButton *emailButton() const { return m_email; }

private:
    void sync();

    QPointer<MeetingShareDialogModel> m_model;
    QHash<MeetingShareModule, NolkCheckbox *> m_boxes;
    NolkButton *m_copy;
    NolkButton *m_email;
};

// The modal share dialog: the link to mail when e-mail was chosen, none when
// it closed otherwise.
[[nodiscard]] QCoro::Task<std::optional<QString>> showMeetingShareDialog(QWidget *context,
                                                                         MeetingShareDialogModel *model);

} // namespace nolk
