#pragma once

#include "app/services/calendar_sync/system_calendar_push_service.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk::test {

// The sync steps a calendar page test leaves out: each answers at once with nothing done.
[[nodiscard]] inline QCoro::Task<> noReconcile(bool)
{
    co_return;
}

[[nodiscard]] inline QCoro::Task<std::optional<SystemCalendarPushResult>> noSystemPush()
{
    co_return std::nullopt;
}

[[nodiscard]] inline QCoro::Task<std::optional<bool>> noAccountSync()
{
    co_return std::nullopt;
}

} // namespace nolk::test
