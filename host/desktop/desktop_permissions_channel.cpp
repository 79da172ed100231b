/*
 * Answers permission calls by probing what the computer has and never by asking the user. handle()
 * sorts a call by its method name, checks the permission name and passes it on to a status read or
 * to the settings launcher. A status read first takes its facilities on the calling thread, then
 * runs statusOf() on a worker, because the probes block on D-Bus and the file system. Two test
 * overrides, held in function-local statics, can replace either the whole set of facilities or
 * just the source of the capture devices.
 */
#include "host/desktop/desktop_permissions_channel.h"

#include "host/calendar/desktop_calendar_channel.h"
#include "host/desktop/desktop_channel_support.h"
#include "host/desktop/desktop_current_location.h"
#include "host/desktop/host_media_module.h"
#include "runtime/modules/module_loader.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// An empty optional means that the system's facilities apply. No lock guards the value, so it must
// not be read from the worker that runs the statuses.
std::optional<DesktopPermissionFacilities> &permissionFacilitiesOverride()
{
    static std::optional<DesktopPermissionFacilities> facilities;
    return facilities;
}

// Consulted by system() alone, so it has no effect while a whole set of facilities is overridden.
DesktopCaptureDeviceSource &captureDeviceSourceOverride()
{
    static DesktopCaptureDeviceSource source;
    return source;
}

// Without the media module no device is listed, so both kinds are denied.
DesktopCaptureDevices mediaCaptureDevices()
{
    const HostMediaModule *media = onDemandModule<HostMediaModule>();
    return media ? media->captureDevices() : DesktopCaptureDevices {};
}

// Without an override the facilities are built anew on each call, so a microphone plugged in
// between two calls shows up in the second.
DesktopPermissionFacilities currentPermissionFacilities()
{
    if (const auto &facilities = permissionFacilitiesOverride())
        return *facilities;
    return DesktopPermissionFacilities::system();
}

// The permission name, or none when the arguments hold no non-empty text under "permission".
std::optional<QString> permissionKind(const QVariant &arguments)
{
    // The type is compared exactly and nothing is converted: a number under "permission" counts as
    // missing and is not turned into text.
    if (arguments.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant entry = arguments.toMap().value(u"permission"_s);
    if (entry.typeId() != QMetaType::QString || entry.toString().isEmpty())
        return std::nullopt;
    return entry.toString();
}

MethodResult missingPermission(const QVariant &arguments)
{
    return MethodResult::error(u"INVALID_ARGUMENT"_s, u"Missing permission"_s, arguments);
}

QCoro::Task<MethodResult> permissionStatusReply(QString permission)
{
    QCoro::Task<QString> reading = DesktopPermissionsChannel::status(std::move(permission));
    const QString status = co_await std::move(reading);
    co_return MethodResult::success(status);
}

QCoro::Task<MethodResult> permissionStatusMapReply()
{
    // One snapshot serves the whole map. The worker gets its own copy, so replacing the override
    // meanwhile cannot change a read under way.
    const DesktopPermissionFacilities facilities = currentPermissionFacilities();
    QFuture<QVariantMap> reading = QtConcurrent::run([facilities] {
        QVariantMap statuses;
        for (const QString &name : DesktopPermissionsChannel::permissionNames())
            statuses.insert(name, DesktopPermissionsChannel::statusOf(name, facilities));
        return statuses;
    });
    const QVariantMap statuses = co_await std::move(reading);
    co_return MethodResult::success(statuses);
}

} // namespace

DesktopPermissionFacilities DesktopPermissionFacilities::system()
{
    DesktopPermissionFacilities facilities;
    // Read here, on the main thread; the statuses are read on a worker.
    const DesktopCaptureDeviceSource &source = captureDeviceSourceOverride();
    // The source is asked once for both kinds, and a source that was put in keeps the media module
    // from being looked up at all.
    const DesktopCaptureDevices devices = source ? source() : mediaCaptureDevices();
    // The answer is captured as a plain bool, so the worker never reaches the device source. It
    // also means that these facilities do not notice a later device change.
    facilities.audioInputPresent = [audioInput = devices.audioInput] { return audioInput; };
    facilities.videoInputPresent = [videoInput = devices.videoInput] { return videoInput; };
    facilities.picturesFolderReadable = [] {
        // The location is only a path and the folder may not exist; isDir() turns that case into
        // "denied".
        const QFileInfo folder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
        return folder.isDir() && folder.isReadable();
    };
    // The bus is queried when statusOf() calls the function, not here, which keeps the blocking
    // lookup off the main thread. The notification check below works the same way.
    facilities.locationServicePresent
        = [] { return desktopBusServiceKnown(QDBusConnection::systemBus(), u"org.freedesktop.GeoClue2"_s); };
    facilities.notificationServicePresent
        = [] { return desktopBusServiceKnown(QDBusConnection::sessionBus(), u"org.freedesktop.Notifications"_s); };
    facilities.calendarStatus = [] { return DesktopCalendarChannel::accessStatus(); };
    return facilities;
}

std::unique_ptr<MethodChannel> DesktopPermissionsChannel::registerWith(BinaryMessenger &messenger)
{
    return desktopMethodChannel(kChannelName, messenger, &handle);
}

// The order of the checks decides the answer. The two methods without a permission go first, then
// unknown methods are turned down before their arguments are looked at, so "INVALID_ARGUMENT" can
// only come from a method that exists.
QCoro::Task<MethodResult> DesktopPermissionsChannel::handle(MethodCall call)
{
    if (call.method == u"checkStatuses"_s)
        return permissionStatusMapReply();
    if (call.method == u"getCurrentLocation"_s)
        return DesktopCurrentLocation::getCurrentLocation();
    const bool statusCall = call.method == u"getStatus"_s || call.method == u"request"_s;
    if (!statusCall && call.method != u"openSettings"_s)
        return desktopImmediateReply(MethodResult::notImplemented());
    const std::optional<QString> permission = permissionKind(call.arguments);
    if (!permission)
        return desktopImmediateReply(missingPermission(call.arguments));
    // An unknown kind is an answer and not an error: "getStatus" for "contacts" gives
    // "notDetermined", and "openSettings" for it gives false.
    if (!permissionNames().contains(*permission))
        return desktopImmediateReply(
            MethodResult::success(statusCall ? QVariant(u"notDetermined"_s) : QVariant(false)));
    // Nothing here prompts: a request answers what is there.
    if (statusCall)
        return permissionStatusReply(*permission);
    return desktopImmediateReply(MethodResult::success(openSettings(*permission)));
}

QCoro::Task<QString> DesktopPermissionsChannel::status(QString permission)
{
    // Must stay ahead of the worker: building the facilities asks for the capture devices, which
    // belongs on the main thread.
    const DesktopPermissionFacilities facilities = currentPermissionFacilities();
    QFuture<QString> reading = QtConcurrent::run(
        [permission, facilities] { return DesktopPermissionsChannel::statusOf(permission, facilities); });
    const QString status = co_await std::move(reading);
    co_return status;
}

// handle() admits just these names, and statusOf() and settingsCommands() compare against the same
// texts. A name added here alone would read "notDetermined" and open no settings.
const QStringList &DesktopPermissionsChannel::permissionNames()
{
    static const QStringList names {u"microphone"_s, u"camera"_s,   u"photos"_s,
                                    u"location"_s,   u"calendar"_s, u"notifications"_s};
    return names;
}

QString DesktopPermissionsChannel::statusOf(const QString &permission, const DesktopPermissionFacilities &facilities)
{
    // A facility without a function counts as absent, so a partly filled set is valid and reads
    // "denied" for the rest.
    const auto presence
        = [](const std::function<bool()> &present) { return present && present() ? u"granted"_s : u"denied"_s; };
    if (permission == u"microphone"_s)
        return presence(facilities.audioInputPresent);
    if (permission == u"camera"_s)
        return presence(facilities.videoInputPresent);
    if (permission == u"photos"_s)
        return presence(facilities.picturesFolderReadable);
    if (permission == u"location"_s)
        return presence(facilities.locationServicePresent);
    if (permission == u"notifications"_s)
        return presence(facilities.notificationServicePresent);
    // The calendar supplies its own status text, which is passed on unchanged; the other kinds
    // know only "granted" and "denied".
    if (permission == u"calendar"_s)
        return facilities.calendarStatus ? facilities.calendarStatus() : u"denied"_s;
    return u"notDetermined"_s;
}

// Each entry is a program followed by its arguments, the form that openSettings() takes apart.
QList<QStringList> DesktopPermissionsChannel::settingsCommands(const QString &permission)
{
    // GNOME's panel names, then KDE's settings modules.
    struct Panels {
        QString kind;
        QString gnome;
        QString kde;
    };
    static const Panels panels[] = {
        {u"microphone"_s, u"microphone"_s, u"kcm_pulseaudio"_s},
        {u"camera"_s, u"camera"_s, u"kcm_camera"_s},
        {u"photos"_s, u"privacy"_s, u"kcm_filetypes"_s},
        {u"location"_s, u"location"_s, u"kcm_location"_s},
        {u"calendar"_s, u"online-accounts"_s, u"kcm_kaccounts"_s},
        {u"notifications"_s, u"notifications"_s, u"kcm_notifications"_s},
    };
    for (const Panels &entry : panels) {
        if (entry.kind == permission)
            return {{u"gnome-control-center"_s, entry.gnome}, {u"systemsettings"_s, entry.kde}};
    }
    return {};
}

bool DesktopPermissionsChannel::openSettings(const QString &permission)
{
    // For "camera" this tries "gnome-control-center camera", then "systemsettings kcm_camera". A
    // program that is not installed or does not start leads to the next one. True means that a
    // process was started, not that the panel exists in it.
    for (const QStringList &command : settingsCommands(permission)) {
        const QString program = QStandardPaths::findExecutable(command.constFirst());
        if (program.isEmpty())
            continue;
        if (QProcess::startDetached(program, command.mid(1)))
            return true;
    }
    return false;
}

void DesktopPermissionsChannel::setFacilitiesForTesting(std::optional<DesktopPermissionFacilities> facilities)
{
    // Only putting an override in needs an undo at the test reset; clearing one already leaves the
    // default state.
    if (facilities) {
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending, [] { permissionFacilitiesOverride().reset(); });
    }
    permissionFacilitiesOverride() = std::move(facilities);
}

void DesktopPermissionsChannel::setCaptureDeviceSourceForTesting(DesktopCaptureDeviceSource source)
{
    // Same pattern as for the facilities, with a flag of its own so that the two overrides are
    // undone independently.
    if (source) {
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending, [] { captureDeviceSourceOverride() = nullptr; });
    }
    captureDeviceSourceOverride() = std::move(source);
}

} // namespace nolk
