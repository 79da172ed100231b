#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class BinaryMessenger;
class MethodChannel;
class MethodResult;
struct MethodCall;

// Whether this computer lists a microphone and a camera.
struct DesktopCaptureDevices {
    bool audioInput = false;
    bool videoInput = false;
};

// Where the permissions learn of the capture devices; asked on the main
// thread, where Qt keeps the media device lists current.
using DesktopCaptureDeviceSource = std::function<DesktopCaptureDevices()>;

// What this computer offers for each permission kind. Linux asks nobody
// for a device or a service: a kind is "granted" when its facility is
// there and "denied" when it is not.
struct DesktopPermissionFacilities {
    std::function<bool()> audioInputPresent;
    std::function<bool()> videoInputPresent;
    std::function<bool()> picturesFolderReadable;
    std::function<bool()> locationServicePresent;
    std::function<bool()> notificationServicePresent;
    std::function<QString()> calendarStatus;

    // The real facilities: the capture devices of the current device source
    // (the media devices), the pictures folder, GeoClue on the system bus,
    // the notification service on the session bus and the calendar store.
    static DesktopPermissionFacilities system();
};

// The permissions channel: status reads, requests (which prompt nothing
// here), the desktop's settings panel for a kind and the current location.
class DesktopPermissionsChannel final {
public:
    static constexpr QStringView kChannelName = kDesktopPermissionsChannel;

    DesktopPermissionsChannel() = delete;

    [[nodiscard]] static std::unique_ptr<MethodChannel> registerWith(BinaryMessenger &messenger);
    [[nodiscard]] static QCoro::Task<MethodResult> handle(MethodCall call);

    // The six kinds in the order of the status map.
    static const QStringList &permissionNames();
    // A kind's status, read on a worker with the current facilities.
    [[nodiscard]] static QCoro::Task<QString> status(QString permission);
    // Blocking (D-Bus and file checks): run it on a worker.
    static QString statusOf(const QString &permission, const DesktopPermissionFacilities &facilities);
    // The settings programs tried for a kind, in order; empty for an unknown kind.
    static QList<QStringList> settingsCommands(const QString &permission);
    // Starts the first settings program found on the search path.
    static bool openSettings(const QString &permission);

    // Tests put their own facilities in; an empty optional restores the system's.
    static void setFacilitiesForTesting(std::optional<DesktopPermissionFacilities> facilities);
    // Tests put their own device list in; an empty source restores the media devices.
    static void setCaptureDeviceSourceForTesting(DesktopCaptureDeviceSource source);
};

} // namespace nolk
