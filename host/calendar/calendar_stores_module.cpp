// The entry of libnolk_host_calendar_stores.so: the table the calendar channel opens.
#include "host/calendar/calendar_stores_module.h"
#include "host/calendar/calendar_eds_store.h"
#include "host/calendar/calendar_ics_store.h"

namespace {

// Hands ownership to the caller, who sees only the CalendarStore interface; the concrete store
// types stay inside this library.
std::unique_ptr<nolk::CalendarStore> createServiceStore()
{
    return std::make_unique<nolk::CalendarEdsStore>();
}

std::unique_ptr<nolk::CalendarStore> createFolderStore(const QString &folder)
{
    return std::make_unique<nolk::CalendarIcsStore>(folder);
}

} // namespace

extern "C" const nolk::HostCalendarStoresModule *nolk_host_calendar_stores_module()
{
    // Static storage keeps the returned pointer valid for as long as the library stays mapped, and
    // constexpr means the table needs no initialisation at run time before the first reader.
    static constexpr nolk::HostCalendarStoresModule kHostCalendarStoresModule {
        .abi = nolk::moduleAbiOf<nolk::HostCalendarStoresModule>(),
        .serviceAnswers = &nolk::CalendarEdsStore::serviceAnswers,
        .createServiceStore = &createServiceStore,
        .createFolderStore = &createFolderStore,
    };
    return &kHostCalendarStoresModule;
}
