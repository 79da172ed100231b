/*
 * Carries the composer's writes to the calendar repository and decides whether a saved change also
 * goes to the system calendar. Creates and updates are handed on unchanged. The write-back is a
 * separate step that takes the saved content and first filters out changes that must stay local.
 * The factory at the end is how callers get an instance, since the class itself is local to the
 * file.
 */
#include "app/services/calendar/composer/calendar_composer_actions.h"

#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"

namespace nolk {

namespace {

class RepositoryComposerActions final : public CalendarComposerActions {
public:
    RepositoryComposerActions(std::shared_ptr<CalendarRepository> repository,
                              std::shared_ptr<const SystemCalendarOperateService> operate)
        : m_repository(std::move(repository))
        , m_operate(std::move(operate))
    {
    }

    QCoro::Task<CalendarActionResult> createSchedule(CalendarEntryDraft draft) const override
    {
        // Hands back the repository's own task rather than running a coroutine here, so nothing in
        // this call prolongs the repository's life while the write runs.
        return m_repository->createSchedule(std::move(draft));
    }

    QCoro::Task<CalendarActionResult> updateSchedule(CalendarEntryDraft draft, int modifyType, QString scheduleId,
                                                     QString scheduleRuleId) const override
    {
        return m_repository->updateSchedule(std::move(draft), modifyType, std::move(scheduleId),
                                            std::move(scheduleRuleId));
    }

    QCoro::Task<bool> syncSystemCalendarAfterMutation(bool isRepeat, bool isSysSync, bool isUpdate,
                                                      QJsonValue resContent, int scope) const override
    {
        if (!isSysSync)
            co_return false;
        // Scope 1 is a single occurrence. An update with it is skipped whether or not the schedule
        // repeats, while a create is skipped only if it repeats too: scope 3 on an update goes
        // through, and so does a one-off create with scope 1.
        if (isUpdate ? scope == 1 : (isRepeat && scope == 1))
            co_return false;
        // The service stays alive for the call, whoever lets go of these actions meanwhile.
        const std::shared_ptr<const SystemCalendarOperateService> operate = m_operate;
        QCoro::Task<SystemCalendarOperateResult> writing = operate->operate(std::move(resContent), isUpdate);
        const SystemCalendarOperateResult result = co_await std::move(writing);
        co_return result.ok;
    }

private:
    std::shared_ptr<CalendarRepository> m_repository;
    std::shared_ptr<const SystemCalendarOperateService> m_operate;
};

} // namespace

std::shared_ptr<CalendarComposerActions>
CalendarComposerActions::over(std::shared_ptr<CalendarRepository> repository,
                              std::shared_ptr<const SystemCalendarOperateService> operate)
{
    // A service passed in is used as it is; otherwise each call builds a new one on the shared
    // bridge. The repository has no such default and must not be null, because the writes
    // dereference it.
    if (!operate)
        operate = std::make_shared<SystemCalendarOperateService>(DesktopSystemCalendarBridge::instance());
    return std::make_shared<RepositoryComposerActions>(std::move(repository), std::move(operate));
}

} // namespace nolk
