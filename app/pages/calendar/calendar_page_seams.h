#pragma once

// What the calendar page takes from the calendar views and editors of other
// changes that are not in the tree yet: the month and year views, the entry
// page, the event composer and the calendar settings dialog. Each carries
// the name of what it stands in for and the least that lets the page run;
// tests replace the hooks to watch a call.

#include "app/services/calendar/calendar_agenda.h"
#include "app/services/calendar/calendar_service.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class S;

// The title as it is, else the untitled text. (display_helpers.h names the
// same, but its copy of the validation enum clashes with the calendar
// service's.)
QString calendarPageScheduleTitle(const S &s, const QString &title);

namespace seam {

// The entry page's callbacks into the calendar page.
struct CalendarEntryPageActions {
    std::function<void()> changed;
    std::function<void()> close;
    std::function<void()> edit;
    std::function<void(QString meetingId, QString title)> openRelatedMeeting;
    std::function<void()> startRecording;
};

struct CalendarPageNeighbourServices {
    // CalendarEntryPage.schedule: the selected schedule's entry page, as the
    // inspector shows it.
    std::function<QWidget *(std::shared_ptr<CalendarRepository>, CalendarSchedule, CalendarEntryPageActions)>
        makeEntryPage;
    // showCalendarEventComposerDialog(context, repository, editingSchedule or initialDate).
    std::function<QCoro::Task<std::optional<CalendarActionResult>>(
        QWidget *, std::shared_ptr<CalendarRepository>, std::optional<CalendarSchedule>, std::optional<QDateTime>)>
        showEventComposer;
    // showCalendarSettingsDialog(context, onChanged).
    std::function<QCoro::Task<>(QWidget *, std::function<void()>)> showCalendarSettings;

    static CalendarPageNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static CalendarPageNeighbourServices &replaceForTesting();
    static CalendarPageNeighbourServices defaults();
};

// The entry page until it exists: the schedule's title and time with the
// edit, record and close actions.
class CalendarEntryPageStandIn final : public QWidget {
    Q_OBJECT
public:
    CalendarEntryPageStandIn(CalendarSchedule schedule, CalendarEntryPageActions actions, QWidget *parent = nullptr);

private:
    CalendarSchedule m_schedule;
    CalendarEntryPageActions m_actions;
};

} // namespace seam
} // namespace nolk
