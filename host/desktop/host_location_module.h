#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace nolk {

// GeoClue's fixes over Qt Positioning. Plain callbacks rather than signals:
// the host's QObject types are not linked into the module.
class HostPositionFixes {
public:
    struct Callbacks {
        std::function<void(double longitude, double latitude)> positionFound;
        std::function<void(const QString &reason)> fixFailed;
    };

    virtual ~HostPositionFixes() = default;

    virtual void requestFix() = 0;
    virtual void stopUpdates() = 0;
};

// The position source in libnolk_host_location.so beside libapp_core.so: the
// host reaches it only through this table (onDemandModule<HostLocationModule>()),
// so that its start maps none of Qt Positioning.
struct HostLocationModule {
    static constexpr const char *kFileName = "libnolk_host_location.so";
    static constexpr const char *kEntryName = "nolk_host_location_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    // None when GeoClue offers no positioning method.
    std::unique_ptr<HostPositionFixes> (*createGeoclueFixes)(HostPositionFixes::Callbacks callbacks);
};

} // namespace nolk

extern "C" const nolk::HostLocationModule *nolk_host_location_module();
