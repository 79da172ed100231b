#pragma once

// What the recordings page shows of subsystems that are not built yet: the
// audio import entry, the pending detail pane and the meeting detail page.
// Each carries the name of what it stands in for and the least behaviour
// that lets the page run; tests replace the hooks to watch a call.

#include "app/models/meeting_list_item.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkText;

namespace seam {

struct RecordingPageNeighbourServices {
    // The upload entry of the recordings page (picker, checks, import
    // tasks): not built here; does nothing.
    std::function<void(QWidget *context)> uploadRecordingEntry;

    static RecordingPageNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static RecordingPageNeighbourServices &replaceForTesting();
    static RecordingPageNeighbourServices defaults();
};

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

// RecordingPendingDetail: the pane of a meeting still being processed,
// keyed "meeting-pending-page-<id>": the meeting's texts and, for a failed
// one, its retry. No audio player yet.
class RecordingPendingDetail final : public RecordingMeetingPaneBase {
    Q_OBJECT
public:
    struct Params {
        MeetingListItem meeting;
        std::function<void()> onRetry; // only for a failed meeting
        bool retrying = false;
        bool offline = false;
    };
    explicit RecordingPendingDetail(Params params, QWidget *parent = nullptr);

    NolkButton *retryButton() const { return m_retry; }
    void setRetrying(bool retrying);

protected:
    void applyTexts() override;

private:
    NolkButton *m_retry = nullptr;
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
