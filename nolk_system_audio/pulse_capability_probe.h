#pragma once

#include "nolk_system_audio/system_audio_capture_error.h"

#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace nolk {

// What the sound server offers for capturing what the machine plays.
struct PulseProbeResult {
    bool serverReachable = false;
    bool accessRefused = false;
    QString serverName;
    QString serverVersion;
    QString defaultSink;
    QString defaultSource; // the default input device's name
    QString monitorSource;
    std::optional<PulseCaptureError> error;

    // The default sink has a monitor that we may record.
    bool monitorReady() const { return serverReachable && !monitorSource.isEmpty(); }
    // The backend exists even though the server refuses us: a start then
    // reports the refusal instead of an unsupported backend.
    bool backendPresent() const { return monitorReady() || accessRefused; }
};

// Blocking, at most `cap`: run it on a worker. Never spawns a server.
PulseProbeResult probePulseServer(std::chrono::milliseconds cap);

} // namespace nolk
