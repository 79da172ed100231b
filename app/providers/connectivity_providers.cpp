/*
 * Builds the connectivity monitor and ties it to its Ref: successes reported through
 * NetworkReachability reach the monitor until disposal removes the hook.
 */
#include "app/providers/connectivity_providers.h"

#include "app/network/reachability/network_reachability.h"

namespace nolk {

const StateProvider<bool> suppressGlobalOfflineBannerProvider {QStringLiteral("suppressGlobalOfflineBannerProvider"),
                                                               false};

const ChangeNotifierProvider<ConnectivityMonitor> connectivityMonitorProvider {
    QStringLiteral("connectivityMonitorProvider"), [](Ref &ref) { return buildConnectivityMonitor(ref); }};

std::shared_ptr<ConnectivityMonitor> buildConnectivityMonitor(Ref &ref)
{
    auto monitor
        = std::make_shared<ConnectivityMonitor>(createSystemConnectivity(), &ConnectivityMonitor::defaultProbe);
    const void *const owner = monitor.get();
    // Neither callback below owns the monitor, so a hook that outlives it finds nothing to lock
    // and does nothing.
    const std::weak_ptr<ConnectivityMonitor> weak = monitor;
    NetworkReachability::setSuccessHook(owner, [weak] {
        if (const std::shared_ptr<ConnectivityMonitor> alive = weak.lock())
            alive->reportReachable();
    });
    monitor->start();
    // The hook goes first, so no success newly reported after that is passed to a monitor being
    // disposed. The owner pointer serves only as the key.
    ref.onDispose([owner, weak] {
        NetworkReachability::clearSuccessHook(owner);
        if (const std::shared_ptr<ConnectivityMonitor> alive = weak.lock())
            alive->dispose();
    });
    return monitor;
}

} // namespace nolk
