#pragma once

// What the calendar page opens of its neighbours: the entry page, the event
// composer and the calendar settings dialog, as hooks that tests replace to
// watch a call. The settings dialog of the calendar account sync is not
// built yet: its hook is a stand-in that shows nothing.

#include "app/pages/calendar/composer/calendar_event_composer.h"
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
    // CalendarEntryPage with its chrome: the selected schedule's entry page,
    // as the inspector shows it.
    std::function<QWidget *(std::shared_ptr<CalendarRepository>, CalendarSchedule, CalendarEntryPageActions)>
        makeEntryPage;
    // showCalendarEventComposerDialog(context, repository, options).
    std::function<QCoro::Task<std::optional<CalendarActionResult>>(QWidget *, std::shared_ptr<CalendarRepository>,
                                                                   CalendarEventComposerOptions)>
        showEventComposer;

    static CalendarPageNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static CalendarPageNeighbourServices &replaceForTesting();
    static CalendarPageNeighbourServices defaults();
};

} // namespace seam
} // namespace nolk
