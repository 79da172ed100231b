/*
 * Runs the schedule operations of the entry page and the quick composer as coroutines over a
 * shared repository, and carries a finished change over to the system calendar as a separate step.
 * The repository methods share one shape: copy the shared pointer into the coroutine, start the
 * repository's task, await it and hand its result back. None of them touches the system calendar.
 * After a successful change the caller passes the reply's content to
 * syncSystemCalendarAfterMutation, which asks writesSystemCalendar first.
 */
#include "app/services/calendar/entry/calendar_entry_actions.h"

#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"

namespace nolk {

CalendarEntryActions::CalendarEntryActions(std::shared_ptr<const CalendarRepository> repository,
                                           std::shared_ptr<const SystemCalendarOperateService> systemCalendar)
    : m_repository(std::move(repository))
    , m_systemCalendar(std::move(systemCalendar))
{
}

std::shared_ptr<const SystemCalendarOperateService> CalendarEntryActions::processSystemCalendar()
{
    return std::make_shared<const SystemCalendarOperateService>(DesktopSystemCalendarBridge::instance());
}

QCoro::Task<CalendarEntryDetailResult> CalendarEntryActions::loadScheduleDetail(QString scheduleId) const
{
    // This copy lives in the coroutine's frame and is made before the first suspension. Nothing
    // after the await reads a member, so the object itself may be gone by the time the reply
    // arrives.
    const std::shared_ptr<const CalendarRepository> repository = m_repository;
    QCoro::Task<CalendarScheduleResult> loading = repository->fetchScheduleDetail(std::move(scheduleId));
    CalendarScheduleResult result = co_await std::move(loading);
    // Both fields are passed on as they came, so the caller tells a failure by the error text or
    // the missing schedule.
    co_return CalendarEntryDetailResult {std::move(result.schedule), std::move(result.errorMessage)};
}

QCoro::Task<CalendarActionResult> CalendarEntryActions::deleteSchedule(int deleteType, QString scheduleId,
                                                                       QString scheduleRuleId) const
{
    const std::shared_ptr<const CalendarRepository> repository = m_repository;
    QCoro::Task<CalendarActionResult> deleting
        = repository->deleteSchedule(deleteType, std::move(scheduleId), std::move(scheduleRuleId));
    co_return co_await std::move(deleting);
}

QCoro::Task<CalendarFocusDeepResult> CalendarEntryActions::fetchFocusDeep(QString scheduleId) const
{
    const std::shared_ptr<const CalendarRepository> repository = m_repository;
    QCoro::Task<CalendarFocusDeepResult> loading = repository->fetchFocusDeep(std::move(scheduleId));
    co_return co_await std::move(loading);
}

QCoro::Task<CalendarScheduleResult> CalendarEntryActions::triggerAiSuggestion(QString scheduleId) const
{
    const std::shared_ptr<const CalendarRepository> repository = m_repository;
    QCoro::Task<CalendarScheduleResult> asking = repository->triggerAiSuggestion(std::move(scheduleId));
    co_return co_await std::move(asking);
}

QCoro::Task<CalendarActionResult> CalendarEntryActions::createSchedule(CalendarEntryDraft draft) const
{
    const std::shared_ptr<const CalendarRepository> repository = m_repository;
    QCoro::Task<CalendarActionResult> creating = repository->createSchedule(std::move(draft));
    co_return co_await std::move(creating);
}

QCoro::Task<CalendarActionResult> CalendarEntryActions::updateSchedule(CalendarEntryDraft draft, int modifyType,
                                                                       QString scheduleId, QString scheduleRuleId) const
{
    const std::shared_ptr<const CalendarRepository> repository = m_repository;
    QCoro::Task<CalendarActionResult> updating
        = repository->updateSchedule(std::move(draft), modifyType, std::move(scheduleId), std::move(scheduleRuleId));
    co_return co_await std::move(updating);
}

// With a synced schedule, an update with scope 2 gives true and one with scope 1 gives false. A
// delete with scope 1 gives false for a series but true for a single schedule, which is then gone
// altogether.
bool CalendarEntryActions::writesSystemCalendar(bool isRepeat, bool isSysSync, bool isUpdate, int scope)
{
    if (!isSysSync)
        return false;
    if (isUpdate)
        return scope != 1;
    return !(isRepeat && scope == 1);
}

QCoro::Task<bool> CalendarEntryActions::syncSystemCalendarAfterMutation(bool isRepeat, bool isSysSync, bool isUpdate,
                                                                        QJsonValue resContent, int scope) const
{
    // A null service ends here as well, so an instance built without one still works. The caller
    // sees the same false for a change that was not due and for a write that failed.
    if (!writesSystemCalendar(isRepeat, isSysSync, isUpdate, scope) || !m_systemCalendar)
        co_return false;
    const std::shared_ptr<const SystemCalendarOperateService> systemCalendar = m_systemCalendar;
    QCoro::Task<SystemCalendarOperateResult> writing = systemCalendar->operate(std::move(resContent), isUpdate);
    const SystemCalendarOperateResult result = co_await std::move(writing);
    co_return result.ok;
}

} // namespace nolk
