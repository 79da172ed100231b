#pragma once

#include "app/models/calendar/system_calendar_sync_models.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <optional>

namespace nolk {

// The events of a host reading that became sync values, and how many could
// not be used (no id, an unreadable or out-of-range time).
struct SystemCalendarConversion {
    QList<SysScheduleVal> schedules;
    int skipped = 0;
};

// Between the host's calendar event maps and the sync format. Times in the
// sync format are local ISO-8601 date-times with milliseconds and no zone.
class SystemCalendarEventConverter final {
public:
    SystemCalendarEventConverter() = delete;

    // None when the event has no id or an unusable start or end.
    static std::optional<SysScheduleVal> fromDeviceEventJson(const QVariantMap &event, const QString &ianaTimezone);
    // Every map of the reading in order; an event that cannot be used is
    // skipped and counted, never the end of the others.
    static SystemCalendarConversion fromDeviceEvents(const QVariantList &events, const QString &ianaTimezone);
    // The arguments of the host's createOrUpdateEvent; none without both times.
    static std::optional<QVariantMap> toDeviceEventArgs(const SysScheduleVal &schedule, const QString &calendarId);

    // The local date-time text of an instant; none beyond the representable range.
    static std::optional<QString> localDateTimeText(qint64 msecsSinceEpoch);
    // An ISO-8601 date or date-time ('T' or a space before the time); local
    // without a zone, that instant with Z or an offset. Floors to milliseconds.
    static std::optional<qint64> parseDateTimeText(const QString &text);
};

} // namespace nolk
