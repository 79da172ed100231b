#include "app/services/calendar_sync/calendar_sync_seams.h"

#include "runtime/testing/test_hooks.h"

namespace nolk::seam {
namespace {

QCoro::Task<QString> noDeviceId()
{
    co_return QString();
}

CalendarSyncNeighbourServices *calendarSyncNeighbourServicesInstance = nullptr;

} // namespace

CalendarSyncNeighbourServices CalendarSyncNeighbourServices::defaults()
{
    return {.resolveDeviceId = noDeviceId, .systemCalendarSyncActive = [] { return false; }};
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
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
