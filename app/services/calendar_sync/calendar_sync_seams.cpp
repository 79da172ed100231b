/*
 * Holds the process-wide hooks through which the calendar client reads the device id and the
 * system sync flag: built from the defaults on first use, then shared by every caller of
 * current().
 */
#include "app/services/calendar_sync/calendar_sync_seams.h"

#include "app/services/calendar_sync/calendar_sync_state.h"
#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include "runtime/testing/test_hooks.h"

namespace nolk::seam {
namespace {

QCoro::Task<QString> resolvedDeviceId()
{
    QCoro::Task<QString> resolving = DesktopCalendarDeviceId::instance().resolve();
    co_return co_await std::move(resolving);
}

CalendarSyncNeighbourServices *calendarSyncNeighbourServicesInstance = nullptr;

} // namespace

CalendarSyncNeighbourServices CalendarSyncNeighbourServices::defaults()
{
    return {.resolveDeviceId = resolvedDeviceId, .systemCalendarSyncActive = calendarShowSystemSync};
}

CalendarSyncNeighbourServices &CalendarSyncNeighbourServices::current()
{
    if (!calendarSyncNeighbourServicesInstance)
        calendarSyncNeighbourServicesInstance = new CalendarSyncNeighbourServices(defaults());
    return *calendarSyncNeighbourServicesInstance;
}

CalendarSyncNeighbourServices &CalendarSyncNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    // Assigns into the existing instance, so references handed out earlier by current() stay valid
    // and see the defaults again.
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
