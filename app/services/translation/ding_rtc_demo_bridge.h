#pragma once

#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"

#include <memory>

namespace nolk {

// The engine of the local demo, answering on the platform side of the
// bridge's channels: every join succeeds and its result follows as an event
// (as a native engine's would), every other call answers 0, and no audio
// goes anywhere.
class DemoDingRtcHost final {
public:
    DemoDingRtcHost();
    ~DemoDingRtcHost();

    DemoDingRtcHost(const DemoDingRtcHost &) = delete;
    DemoDingRtcHost &operator=(const DemoDingRtcHost &) = delete;

private:
    struct State;

    MethodChannel m_methods;
    EventChannel m_events;
    std::shared_ptr<State> m_state;
};

} // namespace nolk
