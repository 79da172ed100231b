#pragma once

#include "app/providers/meeting/meeting_detail_page_state.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

namespace nolk {

class NolkBanner;
class NolkDesktopDialogPanel;
class NolkDialogRoute;
class NolkTextArea;

// The dialog that tells the backend who the user was in the meeting: one
// description, applied through onSubmit. A failed save keeps the dialog
// open with the error over the text as typed; while saving nothing closes it.
class MeetingInsightIdentityDialog final : public QWidget {
    Q_OBJECT
public:
    MeetingInsightIdentityDialog(NolkDialogRoute &route, MeetingDetailPageDialogs::IdentitySubmit onSubmit,
                                 QWidget *parent = nullptr);

    NolkTextArea *field() const { return m_field; }
    NolkDesktopDialogPanel *panel() const { return m_panel; }
    NolkBanner *errorBanner() const { return m_banner; }
    bool submitting() const { return m_submitting; }
    const std::optional<QString> &errorText() const { return m_error; }

    [[nodiscard]] QCoro::Task<> _submit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QPointer<NolkDialogRoute> m_route;
    MeetingDetailPageDialogs::IdentitySubmit m_onSubmit;
    QVBoxLayout *m_body = nullptr;
    NolkBanner *m_banner = nullptr;
    NolkTextArea *m_field = nullptr;
    NolkDesktopDialogPanel *m_panel = nullptr;
    std::optional<QString> m_error;
    bool m_submitting = false;
};

// True when the identity was saved, false when the dialog was cancelled or closed.
[[nodiscard]] QCoro::Task<bool> showMeetingInsightIdentityDialog(QWidget *context,
                                                                 MeetingDetailPageDialogs::IdentitySubmit onSubmit);

} // namespace nolk
