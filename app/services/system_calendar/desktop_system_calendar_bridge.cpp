/*
 * Sends calendar requests over a method channel and narrows each answer in steps. bridgeCall()
 * reduces the reply to a map or nothing, bridgeCallSucceeded() drops a map whose code is not zero,
 * and the public methods read their own keys from what is left. listCalendars() also passes the
 * device id on to the sink. The permission request takes another way, through DesktopPermissions.
 * The bridge has to outlive a running call, since its members are used inside the coroutines.
 */
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"

#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSystemCalendarBridgeLogTag = u"SystemCalendarBridge";

// A reply map whose code says success; a code of another kind than a number
// is a failure of the call itself and is logged.
bool bridgeSucceeded(const QVariantMap &reply, QStringView operation)
{
    // A reply without a code gives an invalid variant here, which the first case turns into a
    // quiet failure.
    const QVariant code = reply.value(u"code"_s);
    switch (code.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return false;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return code.toLongLong() == 0;
    // The fraction is cut off before the comparison, so 0.0 and 0.4 both pass while 1.0 fails.
    case QMetaType::Double: return std::isfinite(code.toDouble()) && std::trunc(code.toDouble()) == 0;
    default:
        Log::warning(kSystemCalendarBridgeLogTag,
                     operation + u" failed: the reply's code is a "_s + QString::fromLatin1(code.typeName())
                         + u", not a number"_s);
        return false;
    }
}

// The reply map of one call; none when nothing answers (silently), on an
// error (logged) or when the reply is not a map.
QCoro::Task<std::optional<QVariantMap>> bridgeCall(BinaryMessenger &messenger, QString method, QVariant arguments)
{
    const MethodChannel channel(DesktopSystemCalendarBridge::kChannelName.toString(), messenger);
    QCoro::Task<MethodResult> calling = channel.invokeMethod(method, std::move(arguments));
    // The method name was taken by value, so it lives in the coroutine's frame and can still be
    // logged after this wait.
    const MethodResult result = co_await std::move(calling);
    if (result.isNotImplemented())
        co_return std::nullopt;
    if (result.isError()) {
        Log::warning(kSystemCalendarBridgeLogTag,
                     method + u" failed: PlatformException("_s + result.error().code + u", "_s + result.error().message
                         + u')');
        co_return std::nullopt;
    }
    if (result.value().typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    co_return result.value().toMap();
}

// A successful reply's map.
QCoro::Task<std::optional<QVariantMap>> bridgeCallSucceeded(BinaryMessenger &messenger, QString method,
                                                            QVariant arguments)
{
    // The arguments are moved but the method name is copied, because bridgeSucceeded() needs it
    // for its log text once the reply is in.
    QCoro::Task<std::optional<QVariantMap>> calling = bridgeCall(messenger, method, std::move(arguments));
    std::optional<QVariantMap> reply = co_await std::move(calling);
    if (!reply || !bridgeSucceeded(*reply, method))
        co_return std::nullopt;
    co_return reply;
}

QString bridgeText(const QVariant &value)
{
    // Lets a host send an id as a number: 42 becomes "42". A missing value or a map gives an empty
    // text, which the callers treat as absent.
    return value.typeId() == QMetaType::QString || value.canConvert<QString>() ? value.toString() : QString();
}

} // namespace

DesktopSystemCalendarBridge::DesktopSystemCalendarBridge(BinaryMessenger &messenger,
                                                         SystemCalendarDeviceIdSink *deviceIds)
    : m_messenger(messenger)
    , m_deviceIds(deviceIds)
{
}

QCoro::Task<std::optional<SystemCalendarListing>> DesktopSystemCalendarBridge::listCalendars() const
{
    QCoro::Task<std::optional<QVariantMap>> calling = bridgeCallSucceeded(m_messenger, u"listCalendars"_s, {});
    const std::optional<QVariantMap> reply = co_await std::move(calling);
    if (!reply)
        co_return std::nullopt;
    SystemCalendarListing listing;
    listing.deviceId = bridgeText(reply->value(u"deviceId"_s));
    // The sink is told before the calendars are looked at, so the id is kept even when the listing
    // fails further down.
    if (!listing.deviceId.isEmpty() && m_deviceIds)
        m_deviceIds->remember(listing.deviceId);
    const QVariant calendars = reply->value(u"calendars"_s);
    // A missing list fails the listing, while an empty list is a success without calendars.
    if (calendars.typeId() != QMetaType::QVariantList)
        co_return std::nullopt;
    for (const QVariant &entry : calendars.toList()) {
        // An entry that is not a map is passed over, but a map that fromJson() cannot read gives
        // up the whole listing below.
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const std::optional<SystemCalendarListItem> item = SystemCalendarListItem::fromJson(entry.toMap());
        if (!item) {
            Log::warning(kSystemCalendarBridgeLogTag, u"listCalendars failed: a calendar's color is not a number"_s);
            co_return std::nullopt;
        }
        // An item without an id is left out, and the rest of the listing stands.
        if (!item->id.isEmpty())
            listing.calendars.append(*item);
    }
    listing.store = bridgeText(reply->value(u"store"_s));
    co_return listing;
}

QCoro::Task<bool> DesktopSystemCalendarBridge::selectCalendars(QList<SystemCalendarListItem> calendars) const
{
    QVariantList entries;
    entries.reserve(calendars.size());
    for (const SystemCalendarListItem &item : calendars)
        entries.append(item.toChannelMap());
    QCoro::Task<std::optional<QVariantMap>> calling
        = bridgeCallSucceeded(m_messenger, u"selectCalendars"_s, QVariantMap {{u"calendars"_s, entries}});
    // Only the reply's code decides the result; no other key is read.
    co_return (co_await std::move(calling)).has_value();
}

QCoro::Task<QVariantList> DesktopSystemCalendarBridge::retrieveEvents(QString calendarId, QDateTime startDate,
                                                                      QDateTime endDate) const
{
    if (calendarId.isEmpty())
        co_return QVariantList {};
    // Both ends travel as milliseconds since the epoch, so the zone each QDateTime is expressed in
    // does not change the range.
    const QVariantMap arguments {
        {u"calendarId"_s, calendarId},
        {u"startDate"_s, startDate.toMSecsSinceEpoch()},
        {u"endDate"_s, endDate.toMSecsSinceEpoch()},
    };
    QCoro::Task<std::optional<QVariantMap>> calling = bridgeCallSucceeded(m_messenger, u"retrieveEvents"_s, arguments);
    const std::optional<QVariantMap> reply = co_await std::move(calling);
    // A failed call gives the same empty list as a calendar without events, so a caller cannot
    // tell the two apart.
    if (!reply)
        co_return QVariantList {};
    const QVariant events = reply->value(u"events"_s);
    if (events.typeId() != QMetaType::QVariantList)
        co_return QVariantList {};
    QVariantList maps;
    for (const QVariant &event : events.toList()) {
        if (event.typeId() == QMetaType::QVariantMap)
            maps.append(event);
    }
    co_return maps;
}

QCoro::Task<std::optional<QString>> DesktopSystemCalendarBridge::createOrUpdateEvent(QVariantMap arguments) const
{
    QCoro::Task<std::optional<QVariantMap>> calling
        = bridgeCallSucceeded(m_messenger, u"createOrUpdateEvent"_s, std::move(arguments));
    const std::optional<QVariantMap> reply = co_await std::move(calling);
    if (!reply)
        co_return std::nullopt;
    const QString eventId = bridgeText(reply->value(u"eventId"_s));
    // A success code without an event id still counts as a failure, because the caller would get
    // no id to keep.
    if (eventId.isEmpty())
        co_return std::nullopt;
    co_return eventId;
}

QCoro::Task<bool> DesktopSystemCalendarBridge::deleteEvent(QString calendarId, QString eventId) const
{
    // Both ids are needed to name the event, so with either one empty the host is not asked and
    // the result is false.
    if (calendarId.isEmpty() || eventId.isEmpty())
        co_return false;
    const QVariantMap arguments {{u"calendarId"_s, calendarId}, {u"eventId"_s, eventId}};
    QCoro::Task<std::optional<QVariantMap>> calling = bridgeCallSucceeded(m_messenger, u"deleteEvent"_s, arguments);
    co_return (co_await std::move(calling)).has_value();
}

QCoro::Task<DesktopPermissionRequestResult> DesktopSystemCalendarBridge::requestPermission() const
{
    QCoro::Task<DesktopPermissionRequestResult> asking
        = DesktopPermissions::instance().checkAndRequestIfNeeded(DesktopPermissionKind::calendar);
    co_return co_await std::move(asking);
}

} // namespace nolk
