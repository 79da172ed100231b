#pragma once

#include "app/network/http/api_http_types.h"

#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace nolk {

// Ends a silent or unreachable event stream with a clear error instead of
// letting it hang. Every chunk restarts two timers: after 8 s without bytes
// (and every 8 s after that) the backend host is probed, and a failed probe
// ends the stream with "network unreachable"; after 60 s without bytes it ends
// with "idle 60s". Errors of the source pass through and end it too.
class SseIdleWatchdog final {
public:
    static constexpr std::chrono::milliseconds kProbeInterval {8000};
    static constexpr std::chrono::milliseconds kIdleLimit {60000};

    // Whether the host of `url` takes connections; asked with the HTTP client's base URL.
    using Probe = std::function<QCoro::Task<bool>(QUrl url)>;

    // The same chunks as `bytes`, guarded from now on. Cancelling or dropping
    // the result cancels `bytes`. Without a probe, the network reachability check is used.
    static std::shared_ptr<ApiHttpByteStream> guard(std::shared_ptr<ApiHttpByteStream> bytes, Probe probe = {});
};

} // namespace nolk
