/*
 * Turns a folder of iCalendar files into calendars and dated events for the caller. A public read
 * locks the cache mutex, then icsLoadCalendars lists the folder and parses again just the files
 * whose stamp changed. Events of one UID form a group of a master and its overrides, with cached
 * time bounds that let a read pass groups outside its window. For the others, icsWalkOccurrences
 * expands rules, extra dates and exclusions into instants, and icsOccurrence fills in the fields.
 * Groups and zones point into the parsed calendar, so they live no longer than the cache entry
 * that owns it.
 */
#include "host/calendar/calendar_ics_store.h"

#include "host/calendar/calendar_ics_components.h"
#include "host/calendar/calendar_log_tag.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimeZone>
#include <QtGui/QColor>

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk {

// Both the listing's name filter and icsCalendarId rely on this suffix; the id is the file name
// with as many characters cut off as the suffix has.
constexpr auto kIcsFileSuffix = ".ics";
// A rule that never ends is walked no further than this many occurrences per read.
constexpr int kIcsMaxOccurrenceSteps = 100000;

// An empty value means no override, so icsSystemZone asks the machine. The function-local static
// is built on first use, whatever the order of static initialisation elsewhere.
QByteArray &icsSystemZoneOverride()
{
    static QByteArray zone;
    return zone;
}

// libical hands out one shared UTC object, and other code here tells UTC by comparing pointers
// with it. A zone that means UTC therefore has to be mapped to this very object.
icaltimezone *icsUtcZone()
{
    return icaltimezone_get_utc_timezone();
}

// Worked out anew at each call, so a changed system zone shows at the next read without parsing
// the files again. The answer is not null: an id libical does not know falls back to UTC.
icaltimezone *icsSystemZone()
{
    const QByteArray id = icsSystemZoneOverride().isEmpty() ? QTimeZone::systemTimeZoneId() : icsSystemZoneOverride();
    // These names return the shared UTC object instead of a built-in zone of the same name, so
    // that the pointer comparisons in icsSeconds and icsZoneName recognise it.
    if (id == "UTC" || id == "Etc/UTC" || id.isEmpty())
        return icsUtcZone();
    icaltimezone *zone = icaltimezone_get_builtin_timezone(id.constData());
    return zone ? zone : icsUtcZone();
}

bool icsIsUtcName(QStringView name)
{
    return name == u"UTC" || name == u"GMT" || name == u"Etc/UTC" || name == u"Etc/GMT";
}

// Tries the UTC names, then the name as an IANA id, then its Windows meaning. Null means that none
// of them matched; unlike icsSystemZone there is no fallback, so the caller has to decide.
icaltimezone *icsKnownZone(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    if (icsIsUtcName(name))
        return icsUtcZone();
    const QByteArray utf8 = name.toUtf8();
    if (icaltimezone *zone = icaltimezone_get_builtin_timezone(utf8.constData()))
        return zone;
    // Outlook names its zones the Windows way ("W. Europe Standard Time").
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(utf8);
    // An empty mapping means the name is not a Windows one either. The mapped id is checked for
    // UTC again because the Windows zone "UTC" and its like may map to a UTC alias.
    if (iana.isEmpty())
        return nullptr;
    if (icsIsUtcName(QString::fromLatin1(iana)))
        return icsUtcZone();
    return icaltimezone_get_builtin_timezone(iana.constData());
}

// A TZID as producers write it: a VTIMEZONE of the file first, then the
// system's zones under that name (with or without libical's prefix).
icaltimezone *icsZoneOfProperty(icalcomponent *calendar, icalproperty *property)
{
    icalparameter *tzidParameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!tzidParameter)
        return nullptr;
    const char *tzid = icalparameter_get_tzid(tzidParameter);
    if (!tzid || !*tzid)
        return nullptr;
    // The file's own definition wins, as it may carry other rules than the system's zone of that
    // name. A zone found here belongs to the calendar component and must not be used after that is
    // freed.
    if (icaltimezone *zone = icalcomponent_get_timezone(calendar, tzid))
        return zone;
    if (icaltimezone *zone = icaltimezone_get_builtin_timezone_from_tzid(tzid))
        return zone;
    return icsKnownZone(QString::fromUtf8(tzid));
}

// Where a time value sits: UTC, a zone, or floating (the system's zone).
icaltimezone *icsZoneOfTime(const icaltimetype &time, icaltimezone *propertyZone)
{
    // UTC is asked first because a value ending in Z is already an instant; a TZID next to it must
    // not shift it. The system zone is left for values with neither.
    if (icaltime_is_utc(time))
        return icsUtcZone();
    if (propertyZone)
        return propertyZone;
    return icsSystemZone();
}

// The zone's offset from UTC in seconds, positive to the east, at a given instant: 7200 for Berlin
// in July, 3600 in January. Asking by instant has one answer, where asking by wall-clock time
// could have two or none.
int icsUtcOffsetAt(icaltimezone *zone, time_t instant)
{
    icaltimetype utc = icaltime_from_timet_with_zone(instant, 0, icsUtcZone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &utc, &daylight);
}

// A wall-clock time that the zone skips (clocks going forward) takes the
// offset before the gap; one it shows twice (clocks going back) is the first
// of the two instants. libical's own conversion is an hour off in both.
double icsSeconds(icaltimetype time, icaltimezone *zone)
{
    // With the zone cleared, the clock fields are read as if they were UTC. The result is not yet
    // the instant, but it is off by less than a day, which the probes below rely on.
    time.zone = nullptr;
    const time_t wall = icaltime_as_timet(time);
    if (!zone || zone == icsUtcZone())
        return static_cast<double>(wall);
    // One change at most within a day either side.
    const int before = icsUtcOffsetAt(zone, wall - 86400);
    const int after = icsUtcOffsetAt(zone, wall + 86400);
    // The usual case: no clock change nearby, so one offset settles it. Berlin, 12:00 on 10 July:
    // 7200 on both sides, giving 10:00 UTC.
    if (before == after)
        return static_cast<double>(wall - before);
    const time_t first = wall - before;
    const time_t second = wall - after;
    // A candidate counts if the zone really has the assumed offset at that instant. Berlin, 31
    // March 2024, 12:00: the old offset 3600 gives 11:00 UTC, where 7200 already applies, so it
    // fails; the new one gives 10:00 UTC and holds.
    const bool firstShown = icsUtcOffsetAt(zone, first) == before;
    const bool secondShown = icsUtcOffsetAt(zone, second) == after;
    // Both hold when the clock shows the time twice. Berlin, 27 October 2024, 02:30: offset 7200
    // gives 00:30 UTC and 3600 gives 01:30 UTC; the earlier, 00:30, is taken.
    if (firstShown && secondShown)
        return static_cast<double>(std::min(first, second));
    if (secondShown && !firstShown)
        return static_cast<double>(second);
    // Reached when the old offset holds alone, or when neither does because the time was skipped.
    // Berlin, 31 March 2024, 02:30: the old offset 3600 gives 01:30 UTC, which the clock there
    // shows as 03:30.
    return static_cast<double>(first);
}

QString icsText(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Starts over from the first property after each removal, since removing one disturbs the
// component's built-in iterator. Removal merely detaches the property, so it has to be freed as
// well.
void icsRemoveProperties(icalcomponent *component, icalproperty_kind kind)
{
    while (icalproperty *property = icalcomponent_get_first_property(component, kind)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

// Finds a property by its written name, ignoring case, which also reaches X- properties that share
// one libical kind. The search moves the component's own property iterator, so do not call it
// inside a loop over the same component's properties.
icalproperty *icsNamedProperty(icalcomponent *component, const char *name)
{
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const char *propertyName = icalproperty_get_property_name(p);
        if (propertyName && qstricmp(propertyName, name) == 0)
            return p;
    }
    return nullptr;
}

void icsRemoveNamedProperties(icalcomponent *component, const char *name)
{
    while (icalproperty *property = icsNamedProperty(component, name)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

// The value itself, not its escaped text form.
QString icsPropertyText(icalproperty *property)
{
    const icalvalue *value = icalproperty_get_value(property);
    if (!value)
        return {};
    // Reading by value type matters because the string form of a text still holds its escapes,
    // such as a backslash before a comma. The default branch takes that string form, and icsText
    // copies it before libical can reuse the buffer.
    switch (icalvalue_isa(value)) {
    case ICAL_TEXT_VALUE: return icsText(icalvalue_get_text(value));
    case ICAL_URI_VALUE: return icsText(icalvalue_get_uri(value));
    case ICAL_X_VALUE: return icsText(icalvalue_get_x(value));
    default: return icsText(icalproperty_get_value_as_string(property));
    }
}

// Apple writes "#RRGGBB" or "#RRGGBBAA"; RFC 7986 COLOR is a CSS colour name.
qint64 icsColor(const QString &text)
{
    const QString value = text.trimmed();
    QColor color;
    // Nine characters are handled by hand because QColor reads eight hex digits with alpha first,
    // while here alpha comes last. Left to QColor, "#FF000080" would turn into an opaque dark
    // blue.
    if (value.size() == 9 && value.startsWith(u'#')) {
        bool ok = false;
        const uint rgba = value.mid(1).toUInt(&ok, 16);
        if (!ok)
            return 0;
        color = QColor(int((rgba >> 24) & 0xff), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff), int(rgba & 0xff));
    } else {
        color = QColor::fromString(value);
    }
    if (!color.isValid())
        return 0;
    const auto component = [](float part) { return static_cast<qint64>(std::lround(part * 255.0f)); };
    const QColor rgb = color.toRgb();
    return (component(rgb.alphaF()) << 24) | (component(rgb.redF()) << 16) | (component(rgb.greenF()) << 8)
        | component(rgb.blueF());
}

// libical drops a property with an empty value and leaves an X-LIC-ERROR
// "No value for NAME property" in its place. An empty value is valid
// iCalendar (Google writes empty DESCRIPTION and LOCATION lines), so such a
// marker is turned back into the empty property; any other error stays and
// keeps the file from being rewritten.
constexpr auto kIcsEmptyValuePrefix = "No value for ";

// Cuts the property name out of the marker's text. In "No value for DESCRIPTION property" the
// prefix takes 13 characters and the next space is at 24, which leaves the 11 characters of
// DESCRIPTION.
std::optional<QByteArray> icsEmptyValueName(icalproperty *error)
{
    const QByteArray text = icsPropertyText(error).toUtf8();
    if (!text.startsWith(kIcsEmptyValuePrefix))
        return std::nullopt;
    const qsizetype start = qsizetype(qstrlen(kIcsEmptyValuePrefix));
    const qsizetype end = text.indexOf(' ', start);
    // Covers both a missing space, where indexOf gives -1, and an empty name.
    if (end <= start)
        return std::nullopt;
    return text.mid(start, end - start);
}

icalproperty *icsEmptyProperty(const QByteArray &name)
{
    // Extension names share one property kind in libical, so the name has to be set separately
    // from the kind; a lookup by kind could not bring it back.
    if (name.startsWith("X-")) {
        icalproperty *property = icalproperty_new_x("");
        icalproperty_set_x_name(property, name.constData());
        return property;
    }
    const icalproperty_kind kind = icalproperty_string_to_kind(name.constData());
    if (kind == ICAL_NO_PROPERTY || icalproperty_kind_to_value_kind(kind) != ICAL_TEXT_VALUE)
        return nullptr;
    icalproperty *property = icalproperty_new(kind);
    icalproperty_set_value(property, icalvalue_new_text(""));
    return property;
}

// Restores empty values throughout; answers how many other errors remain.
int icsRestoreEmptyValues(icalcomponent *component)
{
    int errors = 0;
    // Markers are gathered first and replaced afterwards, because removing and adding properties
    // during the walk would upset the component's single property iterator.
    std::vector<icalproperty *> markers;
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        if (icsEmptyValueName(p))
            markers.push_back(p);
        else
            ++errors;
    }
    for (icalproperty *marker : markers) {
        // The name is copied out before the marker that holds it is freed.
        const QByteArray name = *icsEmptyValueName(marker);
        icalcomponent_remove_property(component, marker);
        icalproperty_free(marker);
        if (icalproperty *empty = icsEmptyProperty(name))
            icalcomponent_add_property(component, empty);
    }
    for (icalcomponent *child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        errors += icsRestoreEmptyValues(child);
    return errors;
}

// Parses one file from scratch; the result owns its component. A file that cannot be used comes
// back as missing or broken with the reason in error, while one with unreadable lines is still ok
// but has hasErrors set.
IcsFile icsReadFile(const QString &path)
{
    IcsFile file;
    QFile device(path);
    if (!device.open(QIODevice::ReadOnly)) {
        file.error = device.errorString();
        // A file that is there but cannot be opened, for want of permission for instance, is
        // broken; one that vanished after the listing is missing.
        file.state = device.exists() ? IcsFile::State::broken : IcsFile::State::missing;
        return file;
    }
    const QByteArray bytes = device.readAll();
    if (device.error() != QFileDevice::NoError) {
        file.state = IcsFile::State::broken;
        file.error = device.errorString();
        return file;
    }
    if (bytes.trimmed().isEmpty()) {
        // A new, empty file is an empty calendar.
        file.calendar.reset(icalcomponent_new_vcalendar());
        file.state = IcsFile::State::ok;
        return file;
    }
    icalcomponent *parsed = icalparser_parse_string(bytes.constData());
    // For text with several top-level components libical answers a wrapping root component, so two
    // calendars in one file are turned down here as well. The parsed tree is not yet owned by
    // anyone and is freed by hand.
    if (!parsed || icalcomponent_isa(parsed) != ICAL_VCALENDAR_COMPONENT) {
        if (parsed)
            icalcomponent_free(parsed);
        file.state = IcsFile::State::broken;
        file.error = u"not one VCALENDAR"_s;
        return file;
    }
    file.calendar.reset(parsed);
    file.hasErrors = icsRestoreEmptyValues(parsed) > 0;
    if (file.hasErrors)
        file.error = u"lines that do not parse"_s;
    file.state = IcsFile::State::ok;
    return file;
}

// "work.ics" becomes "work". The name must end in the suffix, which the listing's filter sees to;
// the last characters are cut without a look at them.
QString icsCalendarId(const QString &fileName)
{
    return fileName.chopped(int(qstrlen(kIcsFileSuffix)));
}

// ---- times of one event ----

std::optional<IcsEventTimes> icsEventTimes(icalcomponent *calendar, icalcomponent *event)
{
    icalproperty *startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    IcsEventTimes times;
    times.start = icalproperty_get_dtstart(startProperty);
    if (icaltime_is_null_time(times.start))
        return std::nullopt;
    times.allDay = times.start.is_date;
    icaltimezone *propertyZone = icsZoneOfProperty(calendar, startProperty);
    // Floating means a clock time without Z and without a zone that could be found. It is placed
    // in the current system zone, but the flag keeps that zone's name out of what is reported.
    times.floating = !times.allDay && !icaltime_is_utc(times.start) && !propertyZone;
    times.zone = times.allDay ? icsSystemZone() : icsZoneOfTime(times.start, propertyZone);
    const double startSeconds = icsSeconds(times.start, times.zone);

    if (icalproperty *endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const icaltimetype end = icalproperty_get_dtend(endProperty);
        if (times.allDay) {
            // Days between two dates, counted exactly.
            icaltimetype cursor = times.start;
            int days = 0;
            // DTEND is the day after the last one, so 10 May to 12 May counts 2 days. Stepping by
            // date avoids dividing seconds, which a 23-hour day would spoil. The cap of 36600
            // days, about a century, bounds the loop for an absurd end.
            while (icaltime_compare_date_only(cursor, end) < 0 && days < 36600) {
                icaltime_adjust(&cursor, 1, 0, 0, 0);
                ++days;
            }
            // An end on or before the start still gives one day.
            times.durationDays = std::max(1, days);
        } else {
            // The end has a zone of its own: 10:00 in Berlin to 12:00 in New York in May is 08:00
            // to 16:00 UTC, 28800 seconds. An end before the start becomes a length of 0.
            icaltimezone *endZone = icsZoneOfTime(end, icsZoneOfProperty(calendar, endProperty));
            times.durationSeconds = std::max(0.0, icsSeconds(end, endZone) - startSeconds);
        }
    } else if (icalproperty *durationProperty = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const int seconds = icaldurationtype_as_int(icalproperty_get_duration(durationProperty));
        // P2D is 172800 seconds and gives 2 days; anything shorter than a day is raised to 1.
        if (times.allDay)
            times.durationDays = std::max(1, seconds / 86400);
        else
            times.durationSeconds = std::max(0, seconds);
    } else if (times.allDay) {
        // Without an end or a duration an all-day event lasts its one day, while a timed one keeps
        // the default length of 0.
        times.durationDays = 1;
    }
    return times;
}

struct IcsSpan {
    double start = 0;
    double end = 0;
};

// Where one occurrence that starts at `start` (in the event's own form) lies.
IcsSpan icsOccurrenceSpan(const IcsEventTimes &times, icaltimetype start)
{
    IcsSpan span;
    span.start = icsSeconds(start, times.zone);
    if (times.allDay) {
        icaltimetype end = start;
        icaltime_adjust(&end, times.durationDays, 0, 0, 0);
        span.end = icsSeconds(end, times.zone);
    } else {
        span.end = span.start + times.durationSeconds;
    }
    return span;
}

// The window includes its start and leaves out its end. For 100 to 200, an event from 50 to 100 is
// out and one at 200 is out, but an event of no length at exactly 100 is in, which the second half
// of the test is for.
bool icsOverlaps(const IcsSpan &span, double windowStart, double windowEnd)
{
    if (span.start >= windowEnd)
        return false;
    return span.end > windowStart || (span.start >= windowStart && span.end == span.start);
}

// The instants of a list of EXDATE or RDATE properties.
std::set<double> icsDateList(icalcomponent *calendar, icalcomponent *event, icalproperty_kind kind,
                             const IcsEventTimes &times)
{
    std::set<double> instants;
    for (icalproperty *p = icalcomponent_get_first_property(event, kind); p;
         p = icalcomponent_get_next_property(event, kind)) {
        icaltimetype value = kind == ICAL_EXDATE_PROPERTY ? icalproperty_get_exdate(p) : icalproperty_get_rdate(p).time;
        if (icaltime_is_null_time(value))
            continue;
        icaltimezone *zone = value.is_date ? times.zone : icsZoneOfTime(value, icsZoneOfProperty(calendar, p));
        // For a series starting at 09:30, an excluded date of 6 May stands for 6 May 09:30 in the
        // event's zone. Left as midnight, it would match no occurrence.
        if (value.is_date && !times.allDay) {
            // A date excluding a timed occurrence: the occurrence's time of that day.
            value.is_date = 0;
            value.hour = times.start.hour;
            value.minute = times.start.minute;
            value.second = times.start.second;
            zone = times.zone;
        }
        instants.insert(icsSeconds(value, zone));
    }
    return instants;
}

bool icsHasRecurrence(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

// The starts (in the event's own form) of a series' occurrences that begin
// before `windowEnd`, walked in order; `visit` returns false to stop. With
// `maxStarts` above 0 each rule is walked only that far: enough for the
// first occurrences of a rule that never ends.
template<typename Visit>
void icsWalkOccurrences(icalcomponent *calendar, icalcomponent *event, const IcsEventTimes &times, double windowEnd,
                        qsizetype maxStarts, Visit visit)
{
    const std::set<double> excluded = icsDateList(calendar, event, ICAL_EXDATE_PROPERTY, times);
    // Keyed by instant, so the map both orders the starts and merges duplicates: a rule that
    // yields DTSTART again, or an RDATE that repeats a rule's date, counts once.
    std::map<double, icaltimetype> starts;
    if (!icsHasRecurrence(event)) {
        starts.emplace(icsSeconds(times.start, times.zone), times.start);
    } else {
        // The first occurrence is DTSTART itself, whether or not the rule matches it.
        starts.emplace(icsSeconds(times.start, times.zone), times.start);
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            icaltimetype start = times.start;
            // The rule runs on plain clock time and each result is converted afterwards. A meeting
            // at 09:00 thus stays at 09:00 over a clock change, while its instant moves by an
            // hour.
            start.zone = nullptr;
            icalrecur_iterator *iterator = icalrecur_iterator_new(rule, start);
            if (!iterator)
                continue;
            qsizetype taken = 0;
            // Steps count from DTSTART, not from the window, so a late window uses them up too. A
            // daily rule reaches about 273 years.
            for (int step = 0; step < kIcsMaxOccurrenceSteps; ++step) {
                const icaltimetype next = icalrecur_iterator_next(iterator);
                if (icaltime_is_null_time(next))
                    break;
                const double seconds = icsSeconds(next, times.zone);
                // The iterator yields its dates in rising order, so nothing after the first one
                // past the window can matter.
                if (seconds >= windowEnd)
                    break;
                starts.emplace(seconds, next);
                // Excluded starts do not count towards maxStarts. Otherwise a series whose first
                // dates are all excluded would give no visible start although later ones exist.
                if (!excluded.count(seconds) && maxStarts > 0 && ++taken >= maxStarts)
                    break;
            }
            icalrecur_iterator_free(iterator);
        }
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            icaltimetype value = icalproperty_get_rdate(p).time;
            if (icaltime_is_null_time(value))
                continue;
            icaltimezone *zone = value.is_date ? times.zone : icsZoneOfTime(value, icsZoneOfProperty(calendar, p));
            const double seconds = icsSeconds(value, zone);
            // An RDATE in another zone is brought into the event's own.
            icaltimetype local = icaltime_from_timet_with_zone(static_cast<time_t>(seconds), times.allDay, times.zone);
            local.zone = nullptr;
            if (seconds < windowEnd)
                starts.emplace(seconds, local);
        }
    }
    for (const auto &[seconds, start] : starts) {
        if (seconds >= windowEnd)
            break;
        // Exclusions apply to the merged list, so they also take out DTSTART and dates added by
        // RDATE.
        if (excluded.count(seconds))
            continue;
        if (!visit(seconds, start))
            break;
    }
}

bool icsHasOccurrenceAt(icalcomponent *calendar, icalcomponent *master, const IcsEventTimes &times, double seconds)
{
    bool found = false;
    // The window ends one second after the instant asked for, because the walk leaves out its end.
    // The visitor goes on while starts are earlier and stops at the first that is equal or later,
    // so found reflects that last comparison. An excluded occurrence is not visited and counts as
    // absent.
    icsWalkOccurrences(calendar, master, times, seconds + 1, 0, [&](double start, icaltimetype) {
        found = start == seconds;
        return start < seconds;
    });
    return found;
}

// ---- one event group: a master and its overrides ----

IcsEventGroups icsEventGroups(icalcomponent *calendar)
{
    IcsEventGroups groups;
    // Maps a UID to a position rather than to a pointer, because the vector moves its elements as
    // it grows.
    QHash<QString, size_t> index;
    for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        const QString uid = icsText(icalcomponent_get_uid(event));
        if (uid.isEmpty())
            continue;
        auto found = index.constFind(uid);
        if (found == index.constEnd()) {
            found = index.insert(uid, groups.size());
            groups.emplace_back(uid, IcsEventGroup {});
        }
        IcsEventGroup &group = groups[*found].second;
        // What makes an override is its RECURRENCE-ID, not its place in the file, so it may come
        // before its master. Of several masters with one UID the first is kept.
        if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY))
            group.overrides.push_back(event);
        else if (!group.master)
            group.master = event;
    }
    return groups;
}

// The instant of the occurrence that an override replaces, comparable with the starts from
// icsWalkOccurrences. The event must have a RECURRENCE-ID; icsEventGroups puts just such events
// among the overrides. A plain date is read in the master's zone.
double icsRecurrenceIdSeconds(icalcomponent *calendar, icalcomponent *event, const IcsEventTimes &masterTimes)
{
    icalproperty *property = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    icaltimetype value = icalproperty_get_recurrenceid(property);
    icaltimezone *zone = value.is_date ? masterTimes.zone : icsZoneOfTime(value, icsZoneOfProperty(calendar, property));
    return icsSeconds(value, zone);
}

// ---- fields ----

std::optional<QString> icsOptionalText(icalcomponent *event, icalproperty_kind kind)
{
    icalproperty *property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    return icsPropertyText(property);
}

int icsRoleNumber(icalproperty *attendee)
{
    icalparameter *parameter = icalproperty_get_first_parameter(attendee, ICAL_ROLE_PARAMETER);
    if (!parameter)
        return 1; // the default role is a required participant
    switch (icalparameter_get_role(parameter)) {
    case ICAL_ROLE_REQPARTICIPANT: return 1;
    case ICAL_ROLE_OPTPARTICIPANT: return 2;
    case ICAL_ROLE_CHAIR: return 3;
    case ICAL_ROLE_NONPARTICIPANT: return 4;
    default: return 0;
    }
}

int icsParticipantStatusNumber(icalproperty *attendee)
{
    icalparameter *parameter = icalproperty_get_first_parameter(attendee, ICAL_PARTSTAT_PARAMETER);
    if (!parameter)
        return 1; // not answered yet
    switch (icalparameter_get_partstat(parameter)) {
    case ICAL_PARTSTAT_NEEDSACTION: return 1;
    case ICAL_PARTSTAT_ACCEPTED: return 2;
    case ICAL_PARTSTAT_DECLINED: return 3;
    case ICAL_PARTSTAT_TENTATIVE: return 4;
    case ICAL_PARTSTAT_DELEGATED: return 5;
    case ICAL_PARTSTAT_COMPLETED: return 6;
    case ICAL_PARTSTAT_INPROCESS: return 7;
    default: return 0;
    }
}

CalendarAvailability icsAvailability(icalcomponent *event)
{
    // The extension is asked first and settles the answer alone, as it can tell more states apart
    // than TRANSP, which knows busy and free.
    if (icalproperty *busy = icsNamedProperty(event, kIcsBusyStatusName))
        return calendarAvailabilityNamed(icsPropertyText(busy).trimmed().toUpper(), u"OOF");
    icalproperty *transparency = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY);
    if (transparency && icalproperty_get_transp(transparency) == ICAL_TRANSP_TRANSPARENT)
        return CalendarAvailability::free;
    return CalendarAvailability::busy;
}

CalendarEventStatus icsStatus(icalcomponent *event)
{
    if (!icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY))
        return CalendarEventStatus::none;
    switch (icalcomponent_get_status(event)) {
    case ICAL_STATUS_CONFIRMED: return CalendarEventStatus::confirmed;
    case ICAL_STATUS_TENTATIVE: return CalendarEventStatus::tentative;
    case ICAL_STATUS_CANCELLED: return CalendarEventStatus::canceled;
    default: return CalendarEventStatus::none;
    }
}

// Describes the first RRULE for the caller; the occurrences themselves come from
// icsWalkOccurrences, which follows each rule. No rule, or a frequency without a number here,
// gives nullopt.
std::optional<CalendarRecurrence> icsRecurrence(icalcomponent *event, const IcsEventTimes &times)
{
    icalproperty *property = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
    if (!property)
        return std::nullopt;
    const icalrecurrencetype rule = icalproperty_get_rrule(property);
    CalendarRecurrence recurrence;
    switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE: recurrence.frequency = 0; break;
    case ICAL_WEEKLY_RECURRENCE: recurrence.frequency = 1; break;
    case ICAL_MONTHLY_RECURRENCE: recurrence.frequency = 2; break;
    case ICAL_YEARLY_RECURRENCE: recurrence.frequency = 3; break;
    default: return std::nullopt; // hourly and finer have no name on the channel
    }
    recurrence.interval = std::max<int>(1, rule.interval);
    // 0 stands for a rule without COUNT, and endSeconds stays unset without UNTIL.
    recurrence.occurrenceCount = std::max(0, rule.count);
    if (!icaltime_is_null_time(rule.until))
        recurrence.endSeconds
            = icsSeconds(rule.until, rule.until.is_date ? times.zone : icsZoneOfTime(rule.until, times.zone));
    // libical's arrays end with a marker value unless they are full, so both limits are needed.
    // One number holds weekday and position: -1FR, the last Friday, gives day 6 and position -1,
    // and a plain MO gives day 2 and position 0.
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        recurrence.daysOfWeek.append(
            {int(icalrecurrencetype_day_day_of_week(rule.by_day[i])), icalrecurrencetype_day_position(rule.by_day[i])});
    }
    for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        recurrence.daysOfMonth.append(rule.by_month_day[i]);
    for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        recurrence.monthsOfYear.append(rule.by_month[i]);
    return recurrence;
}

// Seconds from the event's start, negative for earlier. A trigger of -PT15M gives -900; for a
// one-hour event with RELATED=END it gives 3600 - 900 = 2700. An alarm without a trigger is passed
// over.
QList<double> icsAlarmOffsets(icalcomponent *event, const IcsEventTimes &times)
{
    QList<double> offsets;
    const double seriesStart = icsSeconds(times.start, times.zone);
    const double duration = times.allDay ? times.durationDays * 86400.0 : times.durationSeconds;
    for (icalcomponent *alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
        icalproperty *trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        const icaltriggertype value = icalproperty_get_trigger(trigger);
        // A filled time marks a fixed trigger; with a relative one it is null and the duration
        // counts instead.
        if (!icaltime_is_null_time(value.time)) {
            // An alarm at a fixed time counts from the series' first start.
            offsets.append(icsSeconds(value.time, icsZoneOfTime(value.time, times.zone)) - seriesStart);
            continue;
        }
        double offset = icaldurationtype_as_int(value.duration);
        icalparameter *related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
        if (related && icalparameter_get_related(related) == ICAL_RELATED_END)
            offset += duration;
        offsets.append(offset);
    }
    return offsets;
}

QList<CalendarParticipant> icsAttendees(icalcomponent *event)
{
    QList<CalendarParticipant> attendees;
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        CalendarParticipant participant;
        if (icalparameter *name = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
            participant.name = icsText(icalparameter_get_cn(name));
        participant.url = icsText(icalproperty_get_attendee(p));
        participant.role = icsRoleNumber(p);
        participant.status = icsParticipantStatusNumber(p);
        attendees.append(participant);
    }
    return attendees;
}

QString icsZoneName(const IcsEventTimes &times)
{
    if (times.zone == icsUtcZone())
        return u"UTC"_s;
    // The location is the IANA name of a built-in zone. A zone defined in the file may have none,
    // and then its TZID is used, translated if it is a Windows name and otherwise given as it
    // stands.
    const char *location = icaltimezone_get_location(times.zone);
    if (location && *location)
        return QString::fromUtf8(location);
    const QString tzid = icsText(icaltimezone_get_tzid(times.zone));
    // Outlook's own definitions go by Windows names; the caller knows IANA ones.
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(tzid.toUtf8());
    return iana.isEmpty() ? tzid : QString::fromLatin1(iana);
}

// One occurrence: the fields of `fields` (the master or an override), the times of `span`.
CalendarStoreEvent icsOccurrence(const QString &uid, icalcomponent *fields, const IcsEventTimes &fieldTimes,
                                 const IcsSpan &span, const std::optional<CalendarRecurrence> &recurrence)
{
    CalendarStoreEvent event;
    event.eventId = uid;
    event.title = icsOptionalText(fields, ICAL_SUMMARY_PROPERTY);
    event.notes = icsOptionalText(fields, ICAL_DESCRIPTION_PROPERTY);
    event.location = icsOptionalText(fields, ICAL_LOCATION_PROPERTY);
    event.url = icsOptionalText(fields, ICAL_URL_PROPERTY);
    // An empty URL is reported as absent, unlike an empty title, note or location, which stays an
    // empty text.
    if (event.url && event.url->isEmpty())
        event.url.reset();
    event.startSeconds = span.start;
    event.endSeconds = span.end;
    event.allDay = fieldTimes.allDay;
    // All-day dates and floating times belong to no zone.
    if (!fieldTimes.allDay && !fieldTimes.floating)
        event.timeZone = icsZoneName(fieldTimes);
    event.attendees = icsAttendees(fields);
    event.alarmOffsets = icsAlarmOffsets(fields, fieldTimes);
    event.availability = icsAvailability(fields);
    event.status = icsStatus(fields);
    event.recurrence = recurrence;
    return event;
}

// The occurrences of one group that overlap the window; `limit` stops early.
void icsGroupOccurrences(icalcomponent *calendar, const QString &uid, const IcsEventGroup &group, double windowStart,
                         double windowEnd, qsizetype limit, QList<CalendarStoreEvent> &out)
{
    std::optional<IcsEventTimes> masterTimes = group.master ? icsEventTimes(calendar, group.master) : std::nullopt;
    std::map<double, icalcomponent *> overridden;
    std::vector<std::pair<IcsSpan, CalendarStoreEvent>> found;
    std::optional<CalendarRecurrence> recurrence;
    if (masterTimes) {
        recurrence = icsRecurrence(group.master, *masterTimes);
        for (icalcomponent *override : group.overrides)
            overridden.emplace(icsRecurrenceIdSeconds(calendar, override, *masterTimes), override);
    }
    // Overrides of no master (an invitation to one occurrence) stand alone.
    std::vector<icalcomponent *> standalone = masterTimes ? std::vector<icalcomponent *> {} : group.overrides;
    if (masterTimes) {
        const std::set<double> excluded = icsDateList(calendar, group.master, ICAL_EXDATE_PROPERTY, *masterTimes);
        for (const auto &[recurrenceId, override] : overridden) {
            // An exclusion of the replaced occurrence takes its override out too; the walk already
            // leaves out the plain one.
            if (!excluded.count(recurrenceId))
                standalone.push_back(override);
        }
        const double lastStartBefore = windowEnd;
        // Overridden starts are skipped by the visitor, so the walk needs that many more. With a
        // limit of 1 and two overrides it takes 3 starts, of which at least one is not overridden.
        const qsizetype maxStarts = limit > 0 ? limit + qsizetype(group.overrides.size()) : 0;
        icsWalkOccurrences(
            calendar, group.master, *masterTimes, lastStartBefore, maxStarts, [&](double seconds, icaltimetype start) {
                // An overridden start is left to the loop over standalone, even if its override
                // now lies outside the window. Reporting it here would show the occurrence at its
                // old time.
                if (overridden.count(seconds))
                    return true;
                const IcsSpan span = icsOccurrenceSpan(*masterTimes, start);
                if (icsOverlaps(span, windowStart, windowEnd)) {
                    found.emplace_back(span, icsOccurrence(uid, group.master, *masterTimes, span, recurrence));
                    // Starts come in order, so the first limit hits are the master's earliest and
                    // later ones cannot displace them.
                    if (limit > 0 && qsizetype(found.size()) >= limit)
                        return false;
                }
                return true;
            });
    }
    for (icalcomponent *override : standalone) {
        const std::optional<IcsEventTimes> times = icsEventTimes(calendar, override);
        if (!times)
            continue;
        const IcsSpan span = icsOccurrenceSpan(*times, times->start);
        if (icsOverlaps(span, windowStart, windowEnd)) {
            found.emplace_back(span, icsOccurrence(uid, override, *times, span, recurrence));
            // A moved occurrence is still named by the start it replaces.
            if (masterTimes)
                found.back().second.occurrenceSeconds = icsRecurrenceIdSeconds(calendar, override, *masterTimes);
        }
    }
    // Overrides were appended after the master's occurrences. Sorting before the cut lets an
    // override moved to the front count as the first occurrence.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first.start < b.first.start; });
    for (auto &entry : found) {
        if (limit > 0 && out.size() >= limit)
            break;
        out.append(std::move(entry.second));
    }
}

std::optional<CalendarStoreEvent> icsFirstOccurrence(icalcomponent *calendar, const QString &uid,
                                                     const IcsEventGroup &group)
{
    QList<CalendarStoreEvent> first;
    // The window spans any real date, so the limit of 1 is what ends the walk of an endless rule.
    // The result may be an override, or nullopt when nothing is left after exclusions.
    icsGroupOccurrences(calendar, uid, group, -1e18, 1e18, 1, first);
    if (first.isEmpty())
        return std::nullopt;
    return first.first();
}

// Every rule of the series has a COUNT or an UNTIL.
bool icsSeriesEnds(icalcomponent *event)
{
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.count <= 0 && icaltime_is_null_time(rule.until))
            return false;
    }
    return true;
}

// Floating times and all-day dates follow the system zone of each read: the
// bounds leave two days either side for them.
void icsBoundGroup(icalcomponent *calendar, IcsEventGroup &group)
{
    constexpr double kZoneSlack = 2 * 86400.0;
    constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    // Starting from the opposite infinities lets min and max take the first event as it is. If no
    // event has usable times they remain, and the group is passed by for each window, which fits
    // as it has nothing to report.
    double earliest = kUnbounded;
    double latest = -kUnbounded;
    const auto include = [&](icalcomponent *event, bool series) {
        const std::optional<IcsEventTimes> times = icsEventTimes(calendar, event);
        if (!times)
            return;
        const IcsSpan span = icsOccurrenceSpan(*times, times->start);
        earliest = std::min(earliest, span.start);
        latest = std::max(latest, span.end);
        if (!series)
            return;
        if (!icsSeriesEnds(event)) {
            // The start is still a true bound, so windows before an endless series are passed by.
            latest = kUnbounded;
            return;
        }
        // Walked once per parse, so that reads pass a series that has ended.
        icsWalkOccurrences(calendar, event, *times, kUnbounded, 0, [&](double, icaltimetype start) {
            latest = std::max(latest, icsOccurrenceSpan(*times, start).end);
            return true;
        });
    };
    if (group.master) {
        // An RDATE may come before the series' own start.
        if (icalcomponent_get_first_property(group.master, ICAL_RDATE_PROPERTY))
            return;
        include(group.master, icsHasRecurrence(group.master));
    }
    for (icalcomponent *override : group.overrides)
        include(override, false);
    // The bounds are cached with the file and survive a change of the system zone. Zones differ by
    // at most 26 hours (UTC-12 to UTC+14), which two days cover.
    group.earliestStart = earliest - kZoneSlack;
    group.latestEnd = latest + kZoneSlack;
}

// Groups are built on first use and kept until the calendar changes. The reference and the
// component pointers in it are good until groups is reset or the file is replaced in the cache.
const IcsEventGroups &icsFileGroups(IcsFile &file)
{
    if (!file.groups) {
        file.groups = icsEventGroups(file.calendar.get());
        for (auto &entry : *file.groups)
            icsBoundGroup(file.calendar.get(), entry.second);
    }
    return *file.groups;
}

IcsFileStamp IcsFileStamp::of(const QString &path)
{
    IcsFileStamp stamp;
    struct stat st { };
    // A failed stat leaves the default stamp with size -1, which differs from that of a file that
    // is there, even an empty one.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.device = qint64(st.st_dev);
    stamp.inode = qint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return stamp;
}

// Called with the cache's calendar already changed in memory. After a failed write the memory no
// longer matches the disk, so the entry goes and the next call parses the file again.
void IcsFileCache::written(const QString &path, bool ok)
{
    const auto found = entries.find(path);
    if (found == entries.end())
        return;
    if (!ok) {
        entries.erase(found);
        return;
    }
    // Still under the store's lock: nobody replaced the file since.
    found->second.stamp = IcsFileStamp::of(path);
    // The groups may point to components that the change removed, and their bounds may no longer
    // hold.
    found->second.file.groups.reset();
}

// Identifiers are matched against the listing, never joined into a path.
std::vector<IcsLoadedCalendar> icsLoadCalendars(const CalendarIcsStore &store, IcsFileCache &cache,
                                                const QString *onlyId)
{
    std::vector<IcsLoadedCalendar> result;
    if (!store.isReadable())
        return result;
    const QDir folder(store.folder());
    const bool folderWritable = QFileInfo(store.folder()).isWritable();
    const QStringList names = folder.entryList({u"*"_s + QLatin1StringView(kIcsFileSuffix)}, QDir::Files, QDir::Name);
    std::set<QString> listed;
    for (const QString &fileName : names) {
        if (onlyId && icsCalendarId(fileName) != *onlyId)
            continue;
        const QString path = folder.filePath(fileName);
        listed.insert(path);
        // Taken before the read: a change while reading shows at the next call.
        const IcsFileStamp stamp = IcsFileStamp::of(path);
        auto cached = cache.entries.find(path);
        // Broken files are cached as well, so their warning is logged once per change of the file
        // and not at each read.
        if (cached == cache.entries.end() || cached->second.stamp != stamp) {
            IcsFile file = icsReadFile(path);
            if (file.state != IcsFile::State::ok)
                Log::warning(kDesktopCalendarLogTag, u"calendar file "_s + fileName + u" skipped: "_s + file.error);
            else if (file.hasErrors)
                Log::warning(kDesktopCalendarLogTag,
                             u"calendar file "_s + fileName + u" has "_s + file.error + u"; it is read-only"_s);
            // Replacing an entry frees the old calendar together with the groups that pointed into
            // it.
            cached = cache.entries.insert_or_assign(path, IcsFileCache::Entry {stamp, std::move(file)}).first;
        }
        IcsFile &file = cached->second.file;
        if (file.state != IcsFile::State::ok)
            continue;
        CalendarStoreCalendar calendar;
        calendar.id = icsCalendarId(fileName);
        calendar.filePath = path;
        calendar.name = calendar.id;
        // The file's own name for the calendar is used if it is not blank; otherwise the id serves
        // as the name.
        if (icalproperty *name = icsNamedProperty(file.calendar.get(), "X-WR-CALNAME")) {
            const QString text = icsPropertyText(name).trimmed();
            if (!text.isEmpty())
                calendar.name = text;
        }
        icalproperty *color = icsNamedProperty(file.calendar.get(), "X-APPLE-CALENDAR-COLOR");
        if (!color)
            color = icsNamedProperty(file.calendar.get(), "COLOR");
        if (color)
            calendar.color = icsColor(icsPropertyText(color));
        // The folder counts too, since an atomic replace has to create its new file there. A file
        // with unreadable lines is kept from being rewritten, which could lose those lines.
        calendar.readOnly = file.hasErrors || !folderWritable || !QFileInfo(path).isWritable();
        // The files of one folder are one local account.
        calendar.accountName = folder.dirName();
        calendar.accountType = u"Local"_s;
        result.push_back(IcsLoadedCalendar {std::move(calendar), &file});
    }
    // Files that went away leave the cache with a full listing.
    if (!onlyId)
        std::erase_if(cache.entries, [&](const auto &entry) { return !listed.count(entry.first); });
    return result;
}

// ---- the store ----

CalendarIcsStore::CalendarIcsStore(QString folder)
    : m_folder(std::move(folder))
    , m_cache(std::make_shared<IcsFileCache>())
{
}

// Creates just the default folder. Another folder that is missing is left missing and makes the
// call answer false.
bool CalendarIcsStore::open()
{
    if (!isReadable() && m_folder == defaultFolder())
        QDir().mkpath(m_folder);
    return isReadable();
}

bool CalendarIcsStore::isReadable() const
{
    if (m_folder.isEmpty())
        return false;
    const QFileInfo info(m_folder);
    // On a folder the execute permission is the right to reach the files inside; with read
    // permission alone the names could be listed but not opened.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QList<CalendarStoreCalendar> CalendarIcsStore::calendars() const
{
    const QMutexLocker lock(&m_cache->mutex);
    QList<CalendarStoreCalendar> result;
    for (const IcsLoadedCalendar &loaded : icsLoadCalendars(*this, *m_cache, nullptr))
        result.append(loaded.calendar);
    return result;
}

// An id that matches no listed file and a file that cannot be parsed both give nullopt.
std::optional<CalendarStoreCalendar> CalendarIcsStore::calendar(const QString &calendarId) const
{
    const QMutexLocker lock(&m_cache->mutex);
    std::vector<IcsLoadedCalendar> loaded = icsLoadCalendars(*this, *m_cache, &calendarId);
    if (loaded.empty())
        return std::nullopt;
    return loaded.front().calendar;
}

std::optional<CalendarStoreCalendar> CalendarIcsStore::defaultCalendar() const
{
    // The first writable calendar in file-name order, so adding a file with an earlier name can
    // change the answer. The lock is taken inside calendars(), whose result is a copy.
    for (const CalendarStoreCalendar &calendar : calendars()) {
        if (!calendar.readOnly)
            return calendar;
    }
    return std::nullopt;
}

QList<CalendarStoreEvent> CalendarIcsStore::events(const QString &calendarId, double startSeconds,
                                                   double endSeconds) const
{
    const QMutexLocker lock(&m_cache->mutex);
    QList<CalendarStoreEvent> result;
    const std::vector<IcsLoadedCalendar> loaded = icsLoadCalendars(*this, *m_cache, &calendarId);
    if (loaded.empty())
        return result;
    IcsFile &file = *loaded.front().file;
    for (const auto &[uid, group] : icsFileGroups(file)) {
        // A cheap test on cached bounds before the costly walk. It may let a group through that
        // has nothing in the window, as icsOverlaps still decides for each occurrence. The 0 means
        // no limit.
        if (group.latestEnd >= startSeconds && group.earliestStart < endSeconds)
            icsGroupOccurrences(file.calendar.get(), uid, group, startSeconds, endSeconds, 0, result);
    }
    // Each group arrives sorted by itself, but groups follow the file's order. The stable sort
    // keeps that order for events that start together.
    std::stable_sort(result.begin(), result.end(), [](const CalendarStoreEvent &a, const CalendarStoreEvent &b) {
        return a.startSeconds < b.startSeconds;
    });
    return result;
}

std::optional<std::pair<CalendarStoreEvent, QString>> CalendarIcsStore::event(const QString &eventId) const
{
    // No group has an empty UID, so the folder need not be read for one.
    if (eventId.isEmpty())
        return std::nullopt;
    const QMutexLocker lock(&m_cache->mutex);
    for (const IcsLoadedCalendar &loaded : icsLoadCalendars(*this, *m_cache, nullptr)) {
        IcsFile &file = *loaded.file;
        const CalendarStoreCalendar &calendar = loaded.calendar;
        for (const auto &[uid, group] : icsFileGroups(file)) {
            if (uid != eventId)
                continue;
            // The calendars are searched in file-name order and the first with an occurrence to
            // show wins. A group whose occurrences are all excluded does not end the search, so
            // the same UID in a later calendar can still answer.
            if (std::optional<CalendarStoreEvent> first = icsFirstOccurrence(file.calendar.get(), uid, group))
                return std::pair {std::move(*first), calendar.id};
        }
    }
    return std::nullopt;
}

// The override holds for the whole process, not for one store. Cached files stay in use after it
// changes: times are worked out per read, and the slack in the group bounds covers the shift.
void CalendarIcsStore::setSystemTimeZoneForTesting(QByteArray ianaId)
{
    static bool undoPending = false;
    TestHooks::onResetOnce(undoPending, [] { icsSystemZoneOverride().clear(); });
    icsSystemZoneOverride() = std::move(ianaId);
}

} // namespace nolk
