#pragma once

#include "host/calendar/calendar_store_types.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>
#include <utility>

namespace nolk {

// Where the calendar channel reads and writes: the desktop's calendar service,
// or the folder of iCalendar files where none answers. Every call blocks (on
// the disk or the service): run it on the channel's worker, one at a time.
class CalendarStore {
public:
    static constexpr QStringView kServiceKind = u"calendarService";
    static constexpr QStringView kFolderKind = u"icsFolder";

    virtual ~CalendarStore() = default;

    // kServiceKind or kFolderKind, as the listing reports it.
    virtual QStringView kind() const = 0;
    // A folder store's folder; empty for the service.
    virtual QString folder() const { return {}; }
    // Ready for calls (the default folder made, the service reached): the
    // calendar permission's "granted".
    virtual bool open() = 0;

    virtual QList<CalendarStoreCalendar> calendars() const = 0;
    virtual std::optional<CalendarStoreCalendar> calendar(const QString &calendarId) const = 0;
    // Where new events go when nothing else is asked.
    virtual std::optional<CalendarStoreCalendar> defaultCalendar() const = 0;
    // Occurrences that overlap [start, end), in start order, recurrences expanded.
    virtual QList<CalendarStoreEvent> events(const QString &calendarId, double startSeconds,
                                             double endSeconds) const = 0;
    // The event's first occurrence and its calendar's identifier.
    virtual std::optional<std::pair<CalendarStoreEvent, QString>> event(const QString &eventId) const = 0;
    // Creates an event (empty `eventId`) or overwrites every field of an
    // existing one, moving it into `calendarId` when it lives elsewhere.
    virtual CalendarWriteResult save(const QString &calendarId, const QString &eventId, const CalendarEventDraft &draft)
        = 0;
    // Removes the occurrence that starts at `occurrenceStartSeconds` (the
    // first one when not given) or it and every later one.
    virtual CalendarWriteResult remove(const QString &eventId, std::optional<double> occurrenceStartSeconds,
                                       CalendarSpan span)
        = 0;
};

} // namespace nolk
