#pragma once

#include "app/services/calendar/calendar_service.h"

#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class SystemCalendarOperateService;

// A schedule's full detail, or the error text of a load that failed.
struct CalendarEntryDetailResult {
    std::optional<CalendarSchedule> schedule;
    std::optional<QString> errorMessage;
};

// What the entry page and the quick composer do to schedules: the calendar's
// repository for the server, the operate service for the system calendar.
// Every call holds the repository and the service for as long as it runs, so
// a page closed meanwhile leaves nothing dangling.
class CalendarEntryActions final {
public:
    CalendarEntryActions(std::shared_ptr<const CalendarRepository> repository,
                         std::shared_ptr<const SystemCalendarOperateService> systemCalendar);

    // The operate service over the process's system calendar bridge.
    static std::shared_ptr<const SystemCalendarOperateService> processSystemCalendar();

    [[nodiscard]] QCoro::Task<CalendarEntryDetailResult> loadScheduleDetail(QString scheduleId) const;
    [[nodiscard]] QCoro::Task<CalendarActionResult> deleteSchedule(int deleteType, QString scheduleId,
                                                                   QString scheduleRuleId) const;
    [[nodiscard]] QCoro::Task<CalendarFocusDeepResult> fetchFocusDeep(QString scheduleId) const;
    [[nodiscard]] QCoro::Task<CalendarScheduleResult> triggerAiSuggestion(QString scheduleId) const;
    [[nodiscard]] QCoro::Task<CalendarActionResult> createSchedule(CalendarEntryDraft draft) const;
    [[nodiscard]] QCoro::Task<CalendarActionResult> updateSchedule(CalendarEntryDraft draft, int modifyType,
                                                                   QString scheduleId, QString scheduleRuleId) const;

    // Whether a change reaches the system calendar: only a synced schedule,
    // and not a change of one occurrence (a delete of one occurrence of a
    // series, an update with scope 1 whether it repeats or not).
    static bool writesSystemCalendar(bool isRepeat, bool isSysSync, bool isUpdate, int scope);
    // Applies the server's reply to the system calendar when the change
    // reaches it; true only when the system calendar was written.
    [[nodiscard]] QCoro::Task<bool> syncSystemCalendarAfterMutation(bool isRepeat, bool isSysSync, bool isUpdate,
                                                                    QJsonValue resContent, int scope) const;

private:
    std::shared_ptr<const CalendarRepository> m_repository;
    std::shared_ptr<const SystemCalendarOperateService> m_systemCalendar;
};

} // namespace nolk
