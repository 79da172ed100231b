#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QStringView>

#include <memory>

namespace nolk {

class DesktopGeolocation;

// Positions over Qt Positioning, in libapp_location.so: app_core reaches them
// only through this table (onDemandModule<AppLocationModule>()).
struct AppLocationModule {
    static constexpr const char *kFileName = "libapp_location.so";
    static constexpr const char *kEntryName = "nolk_app_location_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    std::unique_ptr<DesktopGeolocation> (*createGeolocation)();
};

// What every question answers without the library.
inline constexpr QStringView kAppLocationUnavailable
    = u"positions are unavailable: libapp_location.so could not be loaded";

// Defined in libapp_location.so.
std::unique_ptr<DesktopGeolocation> createQtDesktopGeolocation();

} // namespace nolk

extern "C" const nolk::AppLocationModule *nolk_app_location_module();
