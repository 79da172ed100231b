#pragma once

#include "app/common/channels/channel_names.h"
#include "app/models/calendar/system_calendar_list_item.h"
#include "app/services/permissions/desktop_permissions.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class BinaryMessenger;

// What the host's listing gives: the calendars in the host's order, the
// computer's device id and which store answered ("calendarService": the
// desktop's calendar service; "icsFolder": the folder of iCalendar files).
struct SystemCalendarListing {
    QList<SystemCalendarListItem> calendars;
    QString deviceId;
    QString store;

    bool operator==(const SystemCalendarListing &) const = default;
};

// Told of every device id a successful listing reports.
class SystemCalendarDeviceIdSink {
public:
    virtual ~SystemCalendarDeviceIdSink() = default;
    virtual void remember(const QString &deviceId) = 0;
};

// The app's only way to the system calendar: a client of the host's calendar
// channel that turns every reply into a plain result. Nothing fails out of
// it: a host without the channel gives the empty results silently, any other
// failure is logged first. Holds no state between calls.
class DesktopSystemCalendarBridge final {
public:
    static constexpr QStringView kChannelName = kDesktopCalendarChannel;

    // Over the app's messenger, with the process's device id as sink.
    static DesktopSystemCalendarBridge &instance();

    explicit DesktopSystemCalendarBridge(BinaryMessenger &messenger, SystemCalendarDeviceIdSink *deviceIds = nullptr);

    [[nodiscard]] QCoro::Task<std::optional<SystemCalendarListing>> listCalendars() const;
    // Sends every item with its own flag; true when the host stored them.
    [[nodiscard]] QCoro::Task<bool> selectCalendars(QList<SystemCalendarListItem> calendars) const;
    // The events of one calendar between two instants, in the host's order.
    [[nodiscard]] QCoro::Task<QVariantList> retrieveEvents(QString calendarId, QDateTime startDate,
                                                           QDateTime endDate) const;
    // The event id the host saved under; none on any failure.
    [[nodiscard]] QCoro::Task<std::optional<QString>> createOrUpdateEvent(QVariantMap arguments) const;
    // The host removes the event with its following occurrences.
    [[nodiscard]] QCoro::Task<bool> deleteEvent(QString calendarId, QString eventId) const;
    [[nodiscard]] QCoro::Task<DesktopPermissionRequestResult> requestPermission() const;

private:
    BinaryMessenger &m_messenger;
    SystemCalendarDeviceIdSink *m_deviceIds = nullptr;
};

} // namespace nolk
