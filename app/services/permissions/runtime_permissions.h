#pragma once

#include "app/services/permissions/desktop_permissions.h"

#include <qcoro/qcorotask.h>

namespace nolk {

// denied: the user can still be asked (or nothing is known);
// permanentlyDenied: only the system settings can change it.
enum class MicPermissionState { granted, denied, permanentlyDenied };

// The microphone permission of the screens that record speech.
class RuntimePermissions final {
public:
    [[nodiscard]] static QCoro::Task<MicPermissionState> microphoneStatus();
    [[nodiscard]] static QCoro::Task<MicPermissionState> requestMicrophone();
    [[nodiscard]] static QCoro::Task<> openSystemSettings();

    static MicPermissionState mapDesktopTcc(DesktopPermissionTccStatus status);
};

} // namespace nolk
