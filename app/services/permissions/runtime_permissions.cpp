/*
 * Reduces the desktop permission service's answers for the microphone to three states the screens
 * can act on: go ahead, ask, or send the user to the system settings. It keeps no state; each call
 * goes to the shared DesktopPermissions instance.
 */
#include "app/services/permissions/runtime_permissions.h"

namespace nolk {

MicPermissionState RuntimePermissions::mapDesktopTcc(DesktopPermissionTccStatus status)
{
    // There is no default label, so compilers that check enum switches can point out a new status.
    // Undetermined and unavailable fall through to denied, which still lets the user be asked.
    switch (status) {
    case DesktopPermissionTccStatus::granted:
    case DesktopPermissionTccStatus::limited: return MicPermissionState::granted;
    case DesktopPermissionTccStatus::denied:
    case DesktopPermissionTccStatus::restricted: return MicPermissionState::permanentlyDenied;
    case DesktopPermissionTccStatus::notDetermined:
    case DesktopPermissionTccStatus::unavailable: break;
    }
    return MicPermissionState::denied;
}

QCoro::Task<MicPermissionState> RuntimePermissions::microphoneStatus()
{
    const DesktopPermissionTccStatus status
        = co_await DesktopPermissions::instance().getTccStatus(DesktopPermissionKind::microphone);
    co_return mapDesktopTcc(status);
}

QCoro::Task<MicPermissionState> RuntimePermissions::requestMicrophone()
{
    const DesktopPermissionRequestResult result
        = co_await DesktopPermissions::instance().checkAndRequestIfNeeded(DesktopPermissionKind::microphone);
    if (result.granted)
        co_return MicPermissionState::granted;
    co_return result.permanentlyDenied ? MicPermissionState::permanentlyDenied : MicPermissionState::denied;
}

QCoro::Task<> RuntimePermissions::openSystemSettings()
{
    co_await DesktopPermissions::instance().openSystemSettings(DesktopPermissionKind::microphone);
}

} // namespace nolk
