#pragma once

// What the store's reads and writes share: the parsed files of the folder and
// the times, zones and groups of their events. libical types; calendar files only.

#include "host/calendar/calendar_store_types.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <libical/ical.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nolk {

class CalendarIcsStore;

inline constexpr auto kIcsBusyStatusName = "X-MICROSOFT-CDO-BUSYSTATUS";

struct IcsComponentDeleter {
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
using IcsComponentPtr = std::unique_ptr<icalcomponent, IcsComponentDeleter>;

// ---- zones and instants ----

icaltimezone *icsUtcZone();
// The zone of floating times and all-day dates.
icaltimezone *icsSystemZone();
// A zone name as the caller knows it: an IANA name, "UTC" or "GMT".
icaltimezone *icsKnownZone(const QString &name);
// The zone a property's TZID names, or null.
icaltimezone *icsZoneOfProperty(icalcomponent *calendar, icalproperty *property);
icaltimezone *icsZoneOfTime(const icaltimetype &time, icaltimezone *propertyZone);
// The instant of a wall-clock time in `zone`.
double icsSeconds(icaltimetype time, icaltimezone *zone);

void icsRemoveProperties(icalcomponent *component, icalproperty_kind kind);
void icsRemoveNamedProperties(icalcomponent *component, const char *name);

// ---- one parsed file ----

struct IcsFile {
    enum class State { ok, missing, broken };
    State state = State::missing;
    bool hasErrors = false; // parsed, but libical marked lines it could not read
    IcsComponentPtr calendar;
    QString error;
};

// A calendar of the folder with its parsed file.
struct IcsLoadedCalendar {
    CalendarStoreCalendar calendar;
    IcsFile file;
};

// The folder's calendars in file-name order, or only the one `onlyId` names.
std::vector<IcsLoadedCalendar> icsLoadCalendars(const CalendarIcsStore &store, const QString *onlyId);

// ---- times and groups of events ----

struct IcsEventTimes {
    icaltimetype start = icaltime_null_time();
    icaltimezone *zone = nullptr; // of the start (UTC, a zone, or the system's)
    bool allDay = false;
    bool floating = false;
    double durationSeconds = 0; // timed events
    int durationDays = 0; // all-day events
};

std::optional<IcsEventTimes> icsEventTimes(icalcomponent *calendar, icalcomponent *event);
bool icsHasRecurrence(icalcomponent *event);

struct IcsEventGroup {
    icalcomponent *master = nullptr;
    std::vector<icalcomponent *> overrides;
};

// Groups in file order, keyed by UID.
std::vector<std::pair<QString, IcsEventGroup>> icsEventGroups(icalcomponent *calendar);
double icsRecurrenceIdSeconds(icalcomponent *calendar, icalcomponent *event, const IcsEventTimes &masterTimes);
std::optional<CalendarStoreEvent> icsFirstOccurrence(icalcomponent *calendar, const QString &uid,
                                                     const IcsEventGroup &group);

} // namespace nolk
