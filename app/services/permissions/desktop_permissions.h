#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class MethodChannel;

// In this order everywhere a list of kinds is shown.
enum class DesktopPermissionKind { microphone, camera, photos, location, notifications, calendar };

enum class DesktopPermissionTccStatus { granted, denied, restricted, notDetermined, limited, unavailable };

// The coarse view of the settings panel's status list.
enum class DesktopPermissionStatus { granted, denied, unavailable };

const QList<DesktopPermissionKind> &desktopPermissionKinds();
// The text sent as the argument "permission".
QString desktopPermissionWireName(DesktopPermissionKind kind);

// The host's status text, compared exactly; anything else is unavailable.
DesktopPermissionTccStatus desktopPermissionTccStatusFromRaw(const std::optional<QString> &raw);
DesktopPermissionStatus desktopPermissionStatusOf(DesktopPermissionTccStatus status);
bool desktopPermissionCountsAsGranted(DesktopPermissionTccStatus status);
QString desktopPermissionTccStatusName(DesktopPermissionTccStatus status);

struct DesktopPermissionRequestResult {
    bool granted = false;
    bool permanentlyDenied = false;

    static DesktopPermissionRequestResult fromStatus(DesktopPermissionTccStatus status);
    friend bool operator==(const DesktopPermissionRequestResult &, const DesktopPermissionRequestResult &) = default;
};

// One position fix from the host (WGS-84 degrees).
struct DesktopLocationFix {
    bool success = false;
    double longitude = 0;
    double latitude = 0;
};

// The client of the host's permissions channel. Holds no state; nothing
// here fails: a host without the channel gives the neutral values silently,
// any other failure is logged first.
class DesktopPermissions final {
public:
    static DesktopPermissions &instance();

    [[nodiscard]] QCoro::Task<DesktopPermissionTccStatus> getTccStatus(DesktopPermissionKind kind) const;
    [[nodiscard]] QCoro::Task<DesktopPermissionTccStatus> request(DesktopPermissionKind kind) const;
    // Asks only while the status is not determined.
    [[nodiscard]] QCoro::Task<DesktopPermissionRequestResult> checkAndRequestIfNeeded(DesktopPermissionKind kind) const;
    // All six kinds, in kind order.
    [[nodiscard]] QCoro::Task<QMap<DesktopPermissionKind, DesktopPermissionStatus>> checkAllStatuses() const;
    // True when the host opened the kind's settings page. There is no
    // further fallback link on this desktop.
    [[nodiscard]] QCoro::Task<bool> openSystemSettings(DesktopPermissionKind kind) const;
    [[nodiscard]] QCoro::Task<std::optional<DesktopLocationFix>> getCurrentLocation() const;

    static constexpr QStringView kChannelName = kDesktopPermissionsChannel;

private:
    DesktopPermissions() = default;
};

} // namespace nolk
