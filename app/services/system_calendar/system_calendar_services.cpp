// The process's bridge and device id, wired to each other here so that
// neither header includes the other's.
#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/prefs/preferences_store.h"

namespace nolk {
namespace {

struct SystemCalendarServices {
    DesktopCalendarDeviceId deviceIds {PreferencesStore::instance()};
    DesktopSystemCalendarBridge bridge {BinaryMessenger::app(), &deviceIds};

    SystemCalendarServices() { deviceIds.setBridge(&bridge); }
};

SystemCalendarServices &systemCalendarServices()
{
    // Created on first use and never disposed: calls may be out at exit.
    static auto *const services = new SystemCalendarServices;
    return *services;
}

} // namespace

DesktopSystemCalendarBridge &DesktopSystemCalendarBridge::instance()
{
    return systemCalendarServices().bridge;
}

DesktopCalendarDeviceId &DesktopCalendarDeviceId::instance()
{
    return systemCalendarServices().deviceIds;
}

} // namespace nolk
