#pragma once

#include "nolk_system_audio/pulse_capability_probe.h"

#include <QtCore/QVariantMap>

namespace nolk {

// The sound server asks nobody: what the probe found is the whole answer.
namespace SystemAudioAccessPolicy {

// {"granted", "invokedSystemPrompt"}; no prompt exists to invoke.
QVariantMap permissionResult(const PulseProbeResult &probe);

// The seven diagnostics keys with what they mean here: "cgPreflight" the
// server let this program in, "shareableProbeSucceeded" the default sink has
// a monitor, "probeError" why not, "likelyStaleTccEntry" always false (no
// per-binary grant), "genuinelyDenied" the server refused access.
QVariantMap diagnosticsPayload(const PulseProbeResult &probe);

} // namespace SystemAudioAccessPolicy
} // namespace nolk
