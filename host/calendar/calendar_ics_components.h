#pragma once

// What the store's reads and writes share: the parsed files of the folder and
// the times, zones and groups of their events. libical types; calendar files only.

#include "host/calendar/calendar_store_types.h"

#include <QtCore/QList>
#include <QtCore/QRecursiveMutex>
#include <QtCore/QString>

#include <libical/ical.h>

#include <limits>
#include <map>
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
// A zone name as the caller knows it: an IANA name, a Windows name, "UTC" or "GMT".
icaltimezone *icsKnownZone(const QString &name);
// The zone a property's TZID names, or null.
icaltimezone *icsZoneOfProperty(icalcomponent *calendar, icalproperty *property);
icaltimezone *icsZoneOfTime(const icaltimetype &time, icaltimezone *propertyZone);
// The instant of a wall-clock time in `zone`.
double icsSeconds(icaltimetype time, icaltimezone *zone);

void icsRemoveProperties(icalcomponent *component, icalproperty_kind kind);
void icsRemoveNamedProperties(icalcomponent *component, const char *name);

// ---- one parsed file ----

struct IcsEventGroup {
    icalcomponent *master = nullptr;
    std::vector<icalcomponent *> overrides;
    // Where its occurrences can lie, so that a read of a short window passes
    // most groups by; unbounded unless the file's cached groups say otherwise.
    double earliestStart = -std::numeric_limits<double>::infinity();
    double latestEnd = std::numeric_limits<double>::infinity();
};
using IcsEventGroups = std::vector<std::pair<QString, IcsEventGroup>>;

struct IcsFile {
    enum class State { ok, missing, broken };
    State state = State::missing;
    bool hasErrors = false; // parsed, but libical marked lines it could not read
    IcsComponentPtr calendar;
    QString error;
    // The calendar's event groups once a read asked for them; a change of the
    // calendar drops them.
    std::optional<IcsEventGroups> groups;
};

// A file as the disk last showed it. An atomic replace gives a new inode, so
// a write by another process is seen even within one time stamp.
struct IcsFileStamp {
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = -1; // -1: not there
    qint64 modifiedNs = 0;

    static IcsFileStamp of(const QString &path);
    bool operator==(const IcsFileStamp &) const = default;
};

// The parsed files of one store by path, each kept while its stamp stays, so
// that a call parses only the files that changed since the last one.
struct IcsFileCache {
    struct Entry {
        IcsFileStamp stamp;
        IcsFile file;
    };
    // Held for a whole call of the store: its files are parsed in place.
    QRecursiveMutex mutex;
    std::map<QString, Entry> entries;

    // After a write of `path` under the store's lock: a written calendar is
    // kept as it is in memory, a failed write's changed one is dropped.
    void written(const QString &path, bool ok);
};

// A calendar of the folder with its parsed file, which the cache holds.
struct IcsLoadedCalendar {
    CalendarStoreCalendar calendar;
    IcsFile *file = nullptr;
};

// The folder's calendars in file-name order, or only the one `onlyId` names.
std::vector<IcsLoadedCalendar> icsLoadCalendars(const CalendarIcsStore &store, IcsFileCache &cache,
                                                const QString *onlyId);
// The file's event groups with their bounds, from the file's own list when it has one.
const IcsEventGroups &icsFileGroups(IcsFile &file);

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
// The zone's name as a read reports it: an IANA name where one is known.
QString icsZoneName(const IcsEventTimes &times);
bool icsHasRecurrence(icalcomponent *event);
// Whether the series of `master` has an occurrence that starts at `seconds`.
bool icsHasOccurrenceAt(icalcomponent *calendar, icalcomponent *master, const IcsEventTimes &times, double seconds);

// Groups in file order, keyed by UID.
IcsEventGroups icsEventGroups(icalcomponent *calendar);
double icsRecurrenceIdSeconds(icalcomponent *calendar, icalcomponent *event, const IcsEventTimes &masterTimes);
std::optional<CalendarStoreEvent> icsFirstOccurrence(icalcomponent *calendar, const QString &uid,
                                                     const IcsEventGroup &group);
// The occurrences of one group that overlap the window; `limit` (above 0) stops early.
void icsGroupOccurrences(icalcomponent *calendar, const QString &uid, const IcsEventGroup &group, double windowStart,
                         double windowEnd, qsizetype limit, QList<CalendarStoreEvent> &out);

// ---- writes ----

icaltimetype icsUtcTime(double seconds);
// Every field of the draft onto `event`, the zones it names defined in
// `calendar`; fields the channel does not carry (attendees, status, organiser,
// categories) stay as they were. `ownZone`, when set, is the event's zone as
// its calendar defines it, kept for a draft that names it.
void icsApplyDraft(icalcomponent *calendar, icalcomponent *event, const CalendarEventDraft &draft, bool startMoved,
                   icaltimezone *ownZone = nullptr);

} // namespace nolk
