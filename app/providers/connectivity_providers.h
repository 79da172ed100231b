#pragma once

#include "app/network/reachability/connectivity_monitor.h"
#include "runtime/state/change_notifier_provider.h"
#include "runtime/state/state_provider.h"

namespace nolk {

// The engine's monitor on the system's network information and the default
// probe; it receives the HTTP layer's answers while it lives.
std::shared_ptr<ConnectivityMonitor> buildConnectivityMonitor(Ref &ref);

extern const ChangeNotifierProvider<ConnectivityMonitor> connectivityMonitorProvider;

// Set by a page while it shows an offline notice of its own.
extern const StateProvider<bool> suppressGlobalOfflineBannerProvider;

} // namespace nolk
