#pragma once

// What the recordings page shows of subsystems that are not built yet: the
// meeting detail page.
// Each carries the name of what it stands in for and the least behaviour
// that lets the page run.

#include "app/models/meeting_list_item.h"

#include <QtWidgets/QWidget>

namespace nolk {

class NolkText;

namespace seam {

// A plain pane of one meeting: its title, status and time.
class RecordingMeetingPaneBase : public QWidget {
    Q_OBJECT
public:
    RecordingMeetingPaneBase(MeetingListItem meeting, QWidget *parent);

    const MeetingListItem &meeting() const { return m_meeting; }
    QString titleText() const;

protected:
    void changeEvent(QEvent *event) override;
    virtual void applyTexts();

    MeetingListItem m_meeting;
    NolkText *m_title = nullptr;
    NolkText *m_status = nullptr;
    NolkText *m_time = nullptr;
};

// MeetingDetailPage: the detail of a finished meeting, keyed
// "meeting-detail-<id>": the title (until the detail loads, the list's) and
// the time. No tabs, player or hotword dialog yet.
class MeetingDetailPage final : public RecordingMeetingPaneBase {
    Q_OBJECT
public:
    MeetingDetailPage(MeetingListItem meeting, QWidget *parent = nullptr);
};

} // namespace seam
} // namespace nolk
