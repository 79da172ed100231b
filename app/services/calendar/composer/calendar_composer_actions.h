#pragma once

#include "app/services/calendar/calendar_service.h"

#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class SystemCalendarOperateService;

// The writes the quick composer makes: create, update and the system
// calendar's write-back of an update.
class CalendarComposerActions {
public:
    virtual ~CalendarComposerActions() = default;

    [[nodiscard]] virtual QCoro::Task<CalendarActionResult> createSchedule(CalendarEntryDraft draft) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarActionResult>
    updateSchedule(CalendarEntryDraft draft, int modifyType, QString scheduleId, QString scheduleRuleId) const = 0;
    // True only when the system calendar was written: the schedule is synced
    // there and the change is not limited to its one occurrence.
    [[nodiscard]] virtual QCoro::Task<bool> syncSystemCalendarAfterMutation(bool isRepeat, bool isSysSync,
                                                                            bool isUpdate, QJsonValue resContent,
                                                                            int scope) const = 0;

    // Over the repository and the system calendar's operate service on the
    // process's bridge; `operate` replaces that service (tests).
    static std::shared_ptr<CalendarComposerActions> over(std::shared_ptr<CalendarRepository> repository,
                                                         std::shared_ptr<const SystemCalendarOperateService> operate
                                                         = nullptr);
};

} // namespace nolk
