#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

namespace nolk {

class MeetingCopyContentModel;
class NolkDesktopDialogPanel;
class NolkDialogRoute;
class NolkPopover;
class NolkPressable;
class NolkSwitch;
class NolkText;

// The copy or export chooser over its model: the transcript and minutes
// rows, in export mode the transcript's two switches and the format row with
// its menu, and the primary action, off until a content is chosen.
class MeetingCopyContentDialog final : public QWidget {
    Q_OBJECT
public:
    MeetingCopyContentDialog(NolkDialogRoute &route, MeetingCopyContentModel *model, QWidget *parent = nullptr);

    NolkDesktopDialogPanel *panel() const { return m_panel; }
    NolkPressable *contentRow(MeetingDetailTab content) const;
    NolkSwitch *timestampSwitch() const { return m_timestamp; }
    NolkSwitch *speakerSwitch() const { return m_speaker; }
    QWidget *optionsBox() const { return m_options; }
    NolkPressable *formatRow() const { return m_formatRow; }
    NolkPopover *formatMenu() const { return m_formatMenu; }

private:
    void sync();

    QPointer<NolkDialogRoute> m_route;
    QPointer<MeetingCopyContentModel> m_model;
    NolkDesktopDialogPanel *m_panel = nullptr;
    NolkPressable *m_transcriptRow = nullptr;
    NolkPressable *m_minutesRow = nullptr;
    QWidget *m_transcriptSeparator = nullptr;
    QWidget *m_options = nullptr;
    NolkSwitch *m_timestamp = nullptr;
    NolkSwitch *m_speaker = nullptr;
    NolkPressable *m_formatRow = nullptr;
    NolkText *m_formatValue = nullptr;
    NolkPopover *m_formatMenu = nullptr;
};

// Shows the chooser and ends when it has closed, by any means.
[[nodiscard]] QCoro::Task<> showMeetingCopyContentDialog(QWidget *context, MeetingCopyContentModel *model);

} // namespace nolk
