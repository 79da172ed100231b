/*
 * Asks the host over a method channel about desktop permissions, settings pages and the location,
 * and turns its loosely typed replies into enums, flags and a fix. A request goes through callFor,
 * which builds the argument and log prefix, to call, which folds a missing handler and an error
 * into an empty optional. The reply's type is then checked before use, with unavailable, false or
 * none as the fallback. Status text becomes one detailed enum, from which the coarse and granted
 * views are derived.
 */
#include "app/services/permissions/desktop_permissions.h"

#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <QtCore/QVariantMap>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString describeError(const MethodResult &result)
{
    const MethodError &error = result.error();
    return u"PlatformException("_s + error.code + u", "_s + error.message + u')';
}

// Calls one method; a missing handler gives nothing silently, an error reply
// gives nothing after a log line with the operation's prefix.
QCoro::Task<std::optional<QVariant>> call(QString method, QVariant arguments, QString logPrefix)
{
    const MethodChannel channel(DesktopPermissions::kChannelName.toString());
    const MethodResult result = co_await channel.invokeMethod(method, arguments);
    if (result.isNotImplemented())
        co_return std::nullopt;
    if (result.isError()) {
        Log::warning({}, logPrefix + describeError(result));
        co_return std::nullopt;
    }
    co_return result.value();
}

QVariant permissionArgument(std::optional<DesktopPermissionKind> kind)
{
    if (!kind)
        return {};
    return QVariantMap {{u"permission"_s, desktopPermissionWireName(*kind)}};
}

// Builds the call here, apart from the caller's co_await: GCC 12 destroys
// temporaries in its operand twice.
QCoro::Task<std::optional<QVariant>> callFor(QStringView method, std::optional<DesktopPermissionKind> kind,
                                             QStringView operation)
{
    // The views are copied into owned strings before the coroutine starts, so it doesn't depend on
    // the caller's text while it waits for the host.
    return call(method.toString(), permissionArgument(kind), u"DesktopPermissions "_s + operation + u" failed: "_s);
}

// Only a real string passes; QVariant would also convert a number or a bool to text.
std::optional<QString> textOf(const std::optional<QVariant> &value)
{
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

QCoro::Task<DesktopPermissionTccStatus> statusCall(QStringView method, DesktopPermissionKind kind,
                                                   QStringView operation)
{
    const std::optional<QVariant> reply = co_await callFor(method, kind, operation);
    co_return desktopPermissionTccStatusFromRaw(textOf(reply));
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double: return true;
    default: return false;
    }
}

} // namespace

const QList<DesktopPermissionKind> &desktopPermissionKinds()
{
    // checkAllStatuses walks this list, so a kind left out here would be missing from its result.
    static const QList<DesktopPermissionKind> kinds {
        DesktopPermissionKind::microphone, DesktopPermissionKind::camera,        DesktopPermissionKind::photos,
        DesktopPermissionKind::location,   DesktopPermissionKind::notifications, DesktopPermissionKind::calendar,
    };
    return kinds;
}

// The names are also the keys looked up in the reply to checkStatuses. The return after the switch
// serves only values outside the enumerators.
QString desktopPermissionWireName(DesktopPermissionKind kind)
{
    switch (kind) {
    case DesktopPermissionKind::microphone: return u"microphone"_s;
    case DesktopPermissionKind::camera: return u"camera"_s;
    case DesktopPermissionKind::photos: return u"photos"_s;
    case DesktopPermissionKind::location: return u"location"_s;
    case DesktopPermissionKind::notifications: return u"notifications"_s;
    case DesktopPermissionKind::calendar: return u"calendar"_s;
    }
    return {};
}

// No text at all, for instance after a failed call, counts as unavailable too, so callers can't
// tell it from an unknown word.
DesktopPermissionTccStatus desktopPermissionTccStatusFromRaw(const std::optional<QString> &raw)
{
    if (!raw)
        return DesktopPermissionTccStatus::unavailable;
    if (*raw == u"granted"_s)
        return DesktopPermissionTccStatus::granted;
    if (*raw == u"limited"_s)
        return DesktopPermissionTccStatus::limited;
    if (*raw == u"denied"_s)
        return DesktopPermissionTccStatus::denied;
    if (*raw == u"restricted"_s)
        return DesktopPermissionTccStatus::restricted;
    if (*raw == u"notDetermined"_s)
        return DesktopPermissionTccStatus::notDetermined;
    return DesktopPermissionTccStatus::unavailable;
}

// Folds six states into three: limited access counts as granted, and a permission still
// undetermined shows as denied.
DesktopPermissionStatus desktopPermissionStatusOf(DesktopPermissionTccStatus status)
{
    switch (status) {
    case DesktopPermissionTccStatus::granted:
    case DesktopPermissionTccStatus::limited: return DesktopPermissionStatus::granted;
    case DesktopPermissionTccStatus::denied:
    case DesktopPermissionTccStatus::restricted:
    case DesktopPermissionTccStatus::notDetermined: return DesktopPermissionStatus::denied;
    case DesktopPermissionTccStatus::unavailable: break;
    }
    return DesktopPermissionStatus::unavailable;
}

// Must accept the same states that desktopPermissionStatusOf maps to granted, or request results
// and the status list would disagree.
bool desktopPermissionCountsAsGranted(DesktopPermissionTccStatus status)
{
    return status == DesktopPermissionTccStatus::granted || status == DesktopPermissionTccStatus::limited;
}

// Gives the words that desktopPermissionTccStatusFromRaw reads, so a status survives the way to
// text and back; "unavailable" does so because that function doesn't know the word.
QString desktopPermissionTccStatusName(DesktopPermissionTccStatus status)
{
    switch (status) {
    case DesktopPermissionTccStatus::granted: return u"granted"_s;
    case DesktopPermissionTccStatus::denied: return u"denied"_s;
    case DesktopPermissionTccStatus::restricted: return u"restricted"_s;
    case DesktopPermissionTccStatus::notDetermined: return u"notDetermined"_s;
    case DesktopPermissionTccStatus::limited: return u"limited"_s;
    case DesktopPermissionTccStatus::unavailable: break;
    }
    return u"unavailable"_s;
}

DesktopPermissionRequestResult DesktopPermissionRequestResult::fromStatus(DesktopPermissionTccStatus status)
{
    const bool granted = desktopPermissionCountsAsGranted(status);
    // Undetermined and unavailable set neither flag: limited gives {true, false}, denied {false,
    // true} and unavailable {false, false}.
    const bool refused
        = status == DesktopPermissionTccStatus::denied || status == DesktopPermissionTccStatus::restricted;
    return {granted, !granted && refused};
}

DesktopPermissions &DesktopPermissions::instance()
{
    // Allocated once and never deleted, so no destructor runs at exit and late callers still find
    // it; the language makes the first initialization thread-safe.
    static DesktopPermissions *const instance = new DesktopPermissions;
    return *instance;
}

QCoro::Task<DesktopPermissionTccStatus> DesktopPermissions::getTccStatus(DesktopPermissionKind kind) const
{
    // The channel method is "getStatus"; "getTccStatus" appears only in the log prefix.
    return statusCall(u"getStatus", kind, u"getTccStatus");
}

QCoro::Task<DesktopPermissionTccStatus> DesktopPermissions::request(DesktopPermissionKind kind) const
{
    return statusCall(u"request", kind, u"request");
}

QCoro::Task<DesktopPermissionRequestResult>
DesktopPermissions::checkAndRequestIfNeeded(DesktopPermissionKind kind) const
{
    // At most one request follows the check, and its answer replaces the first status. A failed
    // check reads as unavailable, so no request is made.
    DesktopPermissionTccStatus status = co_await getTccStatus(kind);
    if (status == DesktopPermissionTccStatus::notDetermined)
        status = co_await request(kind);
    co_return DesktopPermissionRequestResult::fromStatus(status);
}

QCoro::Task<QMap<DesktopPermissionKind, DesktopPermissionStatus>> DesktopPermissions::checkAllStatuses() const
{
    const std::optional<QVariant> reply = co_await callFor(u"checkStatuses", std::nullopt, u"native check");
    // A bool stands for granted or denied. With camera true, photos "limited" and location 1,
    // camera and photos end as granted, while location, neither text nor bool, is unavailable like
    // the three kinds not named.
    QMap<QString, QString> texts;
    if (reply && reply->typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = reply->toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.key().isEmpty())
                continue;
            if (it->typeId() == QMetaType::QString)
                texts.insert(it.key(), it->toString());
            else if (it->typeId() == QMetaType::Bool)
                texts.insert(it.key(), it->toBool() ? u"granted"_s : u"denied"_s);
        }
    }
    QMap<DesktopPermissionKind, DesktopPermissionStatus> statuses;
    // Walks the known kinds and not the reply, so each kind has an entry even after a failed call,
    // and unknown keys are dropped.
    for (const DesktopPermissionKind kind : desktopPermissionKinds()) {
        const QString wire = desktopPermissionWireName(kind);
        const std::optional<QString> raw
            = texts.contains(wire) ? std::optional<QString>(texts.value(wire)) : std::nullopt;
        statuses.insert(kind, desktopPermissionStatusOf(desktopPermissionTccStatusFromRaw(raw)));
    }
    co_return statuses;
}

QCoro::Task<bool> DesktopPermissions::openSystemSettings(DesktopPermissionKind kind) const
{
    const std::optional<QVariant> reply = co_await callFor(u"openSettings", kind, u"openSettings");
    co_return reply && reply->typeId() == QMetaType::Bool && reply->toBool();
}

QCoro::Task<std::optional<DesktopLocationFix>> DesktopPermissions::getCurrentLocation() const
{
    const std::optional<QVariant> reply = co_await callFor(u"getCurrentLocation", std::nullopt, u"getCurrentLocation");
    const QString prefix = u"DesktopPermissions getCurrentLocation failed: "_s;
    if (!reply || reply->typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap map = reply->toMap();
    // Coordinates the host leaves out stay 0, so read them only together with success.
    DesktopLocationFix fix;
    const QVariant success = map.value(u"success"_s);
    fix.success = success.typeId() == QMetaType::Bool && success.toBool();
    for (const auto &[key, target] :
         {std::pair {u"longitude"_s, &fix.longitude}, std::pair {u"latitude"_s, &fix.latitude}}) {
        const QVariant value = map.value(key);
        // A missing key gives an invalid variant, which is null. Without this test before the
        // number test, a reply lacking coordinates would be logged and dropped.
        if (value.isNull())
            continue;
        // One bad coordinate discards the whole fix: longitude 12.5 with the text "7" as latitude
        // gives none, although longitude was already stored.
        if (!isNumber(value)) {
            Log::warning({}, prefix + key + u" is not a number"_s);
            co_return std::nullopt;
        }
        *target = value.toDouble();
    }
    co_return fix;
}

} // namespace nolk
