/*
 * Turns one sound server probe into the maps that answer a permission request and a diagnostics
 * query. Both functions only read the probe handed to them, so neither contacts the server again.
 */
#include "nolk_system_audio/system_audio_access_policy.h"

#include <QtCore/QCoreApplication>

using namespace Qt::StringLiterals;

namespace nolk::SystemAudioAccessPolicy {

QVariantMap permissionResult(const PulseProbeResult &probe)
{
    return {{u"granted"_s, probe.monitorReady()}, {u"invokedSystemPrompt"_s, false}};
}

QVariantMap diagnosticsPayload(const PulseProbeResult &probe)
{
    const QString name = QCoreApplication::applicationName();
    // With an unreachable server and no refusal, "cgPreflight" and "genuinelyDenied" are both
    // false, so neither is the other's inverse.
    return {
        {u"bundleIdentifier"_s, name.isEmpty() ? u"nil"_s : name},
        {u"appPath"_s, QCoreApplication::applicationDirPath()},
        {u"cgPreflight"_s, probe.serverReachable && !probe.accessRefused},
        {u"shareableProbeSucceeded"_s, probe.monitorReady()},
        {u"probeError"_s, probe.error ? QVariant(probe.error->description) : QVariant()},
        {u"likelyStaleTccEntry"_s, false},
        {u"genuinelyDenied"_s, probe.accessRefused},
    };
}

} // namespace nolk::SystemAudioAccessPolicy
