#pragma once

#include "host/calendar/calendar_store.h"
#include "runtime/modules/module_abi.h"

#include <QtCore/QString>

#include <memory>

namespace nolk {

// The two stores in libnolk_host_calendar_stores.so beside libapp_core.so:
// the desktop's calendar service over libecal (with the Evolution Data
// Server's client stack, some twenty libraries) and the folder of iCalendar
// files over libical. The calendar channel reaches them only through this
// table (onDemandModule<HostCalendarStoresModule>()) at its first call, so
// that a start maps none of them.
struct HostCalendarStoresModule {
    static constexpr const char *kFileName = "libnolk_host_calendar_stores.so";
    static constexpr const char *kEntryName = "nolk_host_calendar_stores_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    // Whether the calendar service answers on the session bus; blocks for a round trip.
    bool (*serviceAnswers)();
    std::unique_ptr<CalendarStore> (*createServiceStore)();
    std::unique_ptr<CalendarStore> (*createFolderStore)(const QString &folder);
};

} // namespace nolk

extern "C" const nolk::HostCalendarStoresModule *nolk_host_calendar_stores_module();
