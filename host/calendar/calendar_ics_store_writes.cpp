/*
 * Saves and removes events by editing parsed iCalendar trees and writing the changed file back
 * whole. Both entry points take the cache mutex, then the folder's lock file, and only then load
 * the calendars, so an edit starts from what the disk holds. They find the event's group (a master
 * VEVENT and its overrides), change it in the libical tree, and pass the tree to icsWriteCalendar,
 * which serializes it, replaces the file and tells the cache how that went. The helpers between
 * translate draft values, zones and recurrence rules into libical properties. Group pointers point
 * into the tree, so a group has to be read again once its components have been freed.
 */
#include "host/calendar/calendar_ics_components.h"
#include "host/calendar/calendar_ics_store.h"
#include "host/calendar/calendar_log_tag.h"
#include "runtime/log/log.h"
#include "runtime/prefs/atomic_file.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtCore/QUuid>

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kIcsLockFileName = ".nolk-calendar.lock";

// Holds the store's lock file for as long as it lives.
class IcsStoreLock final {
public:
    // Blocks until no other holder has the lock. It does not throw: on failure held() is false and
    // error() has the system's message, so callers test held() before they touch a file. A missing
    // folder fails here too, since O_CREAT makes the file but not its directory.
    explicit IcsStoreLock(const QString &folder)
    {
        const QByteArray path = QFile::encodeName(folder + u'/' + QLatin1StringView(kIcsLockFileName));
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, and the lock
        // with it.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        int rc;
        // A signal can interrupt the wait with EINTR; that is no failure, so the wait starts
        // again.
        do {
            rc = ::flock(m_fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // The message is taken before close(), which may change errno. Setting m_fd to -1 then
            // makes held() false and keeps the destructor off a closed descriptor.
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~IcsStoreLock()
    {
        // The lock file itself stays in the folder. Were it deleted, a waiting process could lock
        // the unlinked file while a newcomer locks a fresh one, and both would write.
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    // A copy would unlock and close the same descriptor a second time.
    IcsStoreLock(const IcsStoreLock &) = delete;
    IcsStoreLock &operator=(const IcsStoreLock &) = delete;

    bool held() const { return m_fd >= 0; }
    const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

// A reader sees the old file or the new one, never a part; the file keeps its mode.
bool icsReplaceFile(const QString &linkOrPath, const QByteArray &bytes, QString &error)
{
    // A calendar linked in from elsewhere (a sync tool's folder) is written where it lives.
    const QString canonical = QFileInfo(linkOrPath).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, so the given path is the
    // fallback. Renaming over a symbolic link would replace the link and leave its target
    // unchanged.
    const QString path = canonical.isEmpty() ? linkOrPath : canonical;
    struct stat existing { };
    // Only the permission bits are carried over; a file that cannot be examined, such as a new
    // one, gets 0600, readable by its owner alone.
    const mode_t mode = ::stat(QFile::encodeName(path).constData(), &existing) == 0 ? (existing.st_mode & 07777) : 0600;
    // Full copies of the calendar that killed writers left beside it; the lock is held.
    removeStaleTemporaryFiles(path, QStringView(kDesktopCalendarLogTag).toString());
    error = replaceFileAtomically(path, bytes, mode);
    return error.isEmpty();
}

// Serializes the whole tree, not just the changed event, so an edit made to `calendar` before the
// call goes to disk with it. On failure `error` holds the reason.
bool icsWriteCalendar(IcsFileCache &cache, const QString &path, icalcomponent *calendar, QString &error)
{
    // iCalendar requires PRODID and VERSION. They are added only where absent, so a calendar
    // exported by another program keeps its own.
    if (!icalcomponent_get_first_property(calendar, ICAL_PRODID_PROPERTY))
        icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Nolk//Desktop Calendar//EN"));
    if (!icalcomponent_get_first_property(calendar, ICAL_VERSION_PROPERTY))
        icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    // The _r variant returns a buffer the caller owns; it is copied into `bytes` and freed at once
    // with libical's own function.
    char *text = icalcomponent_as_ical_string_r(calendar);
    if (!text) {
        error = u"the calendar could not be written as text"_s;
        return false;
    }
    const QByteArray bytes(text);
    icalmemory_free_buffer(text);
    const bool ok = icsReplaceFile(path, bytes, error);
    // Success and failure of the replacement are both reported: the parsed tree was edited before
    // this point, so after a failed write it may no longer match the disk.
    cache.written(path, ok);
    if (!ok)
        Log::warning(kDesktopCalendarLogTag, u"write of "_s + QFileInfo(path).fileName() + u" failed: "_s + error);
    return ok;
}

} // namespace

icaltimetype icsUtcTime(double seconds)
{
    // floor() rounds toward the past on both sides of the epoch, where a bare cast would round
    // toward zero: -0.5 becomes -1, not 0.
    return icaltime_from_timet_with_zone(static_cast<time_t>(std::floor(seconds)), 0, icsUtcZone());
}

namespace {

icaltimetype icsLocalTime(double seconds, bool isDate, icaltimezone *zone)
{
    // The instant is converted to wall-clock time in `zone` first and cut to a date afterwards, so
    // a date is the day as seen in that zone, which can differ from the UTC day.
    icaltimetype time = icaltime_from_timet_with_zone(static_cast<time_t>(std::floor(seconds)), isDate ? 1 : 0, zone);
    if (zone == icsUtcZone())
        return time;
    // Without a zone pointer the value is written as plain local time, and its zone is named by a
    // TZID parameter the caller adds. UTC keeps its zone, as it is written with a trailing Z and
    // takes no TZID.
    time.zone = nullptr;
    return time;
}

// A VTIMEZONE for `zone` in `calendar`: a system zone under its plain name,
// so other producers read the file; a file's own definition under its TZID.
QString icsEnsureZone(icalcomponent *calendar, icaltimezone *zone)
{
    const char *location = icaltimezone_get_location(zone);
    // Looking the location up again and comparing pointers tells a system zone from a file's own
    // definition that merely carries the same location name.
    const bool builtin = location && *location && icaltimezone_get_builtin_timezone(location) == zone;
    const QByteArray tzid = builtin ? QByteArray(location) : QByteArray(icaltimezone_get_tzid(zone));
    const QString name = QString::fromUtf8(tzid);
    // A definition already in the calendar under this TZID is reused, so repeated saves do not
    // pile up VTIMEZONEs.
    if (icalcomponent_get_timezone(calendar, tzid.constData()))
        return name;
    icalcomponent *definition = icaltimezone_get_component(zone);
    if (!definition)
        return name;
    // The definition belongs to the zone, so a clone goes into the calendar. Its TZID is replaced
    // because libical's own identifier for a system zone can differ from the plain name the event
    // will refer to.
    icalcomponent *copy = icalcomponent_new_clone(definition);
    icsRemoveProperties(copy, ICAL_TZID_PROPERTY);
    icalcomponent_add_property(copy, icalproperty_new_tzid(tzid.constData()));
    icalcomponent_add_component(calendar, copy);
    return name;
}

// The definitions of the zones that `component`'s times name, from `from`
// into `to`, for a component that moves between files.
void icsCopyZones(icalcomponent *from, icalcomponent *to, icalcomponent *component)
{
    // Looks at the component's direct properties only. UTC, floating and all-day values carry no
    // TZID and are skipped, as are zones `to` already defines. Without this step a moved event
    // would name a zone its new file does not define.
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        icalparameter *tzidParameter = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        const char *tzid = tzidParameter ? icalparameter_get_tzid(tzidParameter) : nullptr;
        if (!tzid || !*tzid || icalcomponent_get_timezone(to, tzid))
            continue;
        if (icaltimezone *zone = icalcomponent_get_timezone(from, tzid))
            icsEnsureZone(to, zone);
    }
}

// Adds one start or end to `event`; a kind other than DTSTART is written as DTEND. The old
// property has to be removed beforehand, as this only adds. For a zone other than UTC it may also
// add a VTIMEZONE to `calendar`.
void icsSetTime(icalcomponent *calendar, icalcomponent *event, icalproperty_kind kind, double seconds,
                const CalendarEventDraft &draft, icaltimezone *zone)
{
    icaltimetype value = icsLocalTime(seconds, draft.allDay, draft.allDay ? icsSystemZone() : zone);
    icalproperty *property
        = kind == ICAL_DTSTART_PROPERTY ? icalproperty_new_dtstart(value) : icalproperty_new_dtend(value);
    if (draft.allDay) {
        icalproperty_add_parameter(property, icalparameter_new_value(ICAL_VALUE_DATE));
    } else if (zone != icsUtcZone()) {
        const QByteArray tzid = icsEnsureZone(calendar, zone).toUtf8();
        icalproperty_add_parameter(property, icalparameter_new_tzid(tzid.constData()));
    }
    icalcomponent_add_property(event, property);
}

short icsEncodeDay(const CalendarRecurrenceDay &day)
{
    // This is libical's packing of a BYDAY entry: week times 8 plus weekday, with the week's sign
    // applied to the whole. Week 2, weekday 3 gives 19; week -1, weekday 6 gives -14. Week 0
    // leaves the bare weekday, meaning that day in any week. Adding the weekday to a negative week
    // directly would give -2 in the second case, a different day.
    const int magnitude = std::abs(day.week) * 8 + day.weekday;
    return static_cast<short>(day.week < 0 ? -magnitude : magnitude);
}

icalrecurrencetype icsRule(const CalendarRecurrence &recurrence, bool allDay)
{
    icalrecurrencetype rule;
    icalrecurrencetype_clear(&rule);
    static constexpr icalrecurrencetype_frequency kFrequencies[]
        = {ICAL_DAILY_RECURRENCE, ICAL_WEEKLY_RECURRENCE, ICAL_MONTHLY_RECURRENCE, ICAL_YEARLY_RECURRENCE};
    // The clamp keeps the index inside the table: a frequency below 0 becomes daily, one above 3
    // yearly.
    rule.freq = kFrequencies[std::clamp(recurrence.frequency, 0, 3)];
    // The interval is at least 1, as a rule has to advance, and at most what the short field can
    // hold.
    rule.interval = static_cast<short>(std::clamp(recurrence.interval, 1, 32767));
    // A rule may have UNTIL or COUNT but not both, so an end date wins over a count. With neither,
    // the series is endless. UNTIL has to match the start's kind: a date for an all-day event, a
    // UTC time otherwise.
    if (recurrence.endSeconds)
        rule.until
            = allDay ? icsLocalTime(*recurrence.endSeconds, true, icsSystemZone()) : icsUtcTime(*recurrence.endSeconds);
    else if (recurrence.occurrenceCount > 0)
        rule.count = recurrence.occurrenceCount;
    // libical reads the by_* arrays up to an ICAL_RECURRENCE_ARRAY_MAX marker. Stopping at SIZE -
    // 1 leaves a slot for it; entries beyond that are dropped.
    int i = 0;
    for (const CalendarRecurrenceDay &day : recurrence.daysOfWeek) {
        if (i < ICAL_BY_DAY_SIZE - 1)
            rule.by_day[i++] = icsEncodeDay(day);
    }
    rule.by_day[i] = ICAL_RECURRENCE_ARRAY_MAX;
    i = 0;
    for (int day : recurrence.daysOfMonth) {
        if (i < ICAL_BY_MONTHDAY_SIZE - 1)
            rule.by_month_day[i++] = static_cast<short>(day);
    }
    rule.by_month_day[i] = ICAL_RECURRENCE_ARRAY_MAX;
    i = 0;
    for (int month : recurrence.monthsOfYear) {
        if (i < ICAL_BY_MONTH_SIZE - 1)
            rule.by_month[i++] = static_cast<short>(month);
    }
    rule.by_month[i] = ICAL_RECURRENCE_ARRAY_MAX;
    return rule;
}

void icsRemoveSubcomponents(icalcomponent *component, icalcomponent_kind kind)
{
    // Asks for the first child again after each removal, because removing a component disturbs
    // libical's iteration. A removed child belongs to the caller, hence the free.
    while (icalcomponent *child = icalcomponent_get_first_component(component, kind)) {
        icalcomponent_remove_component(component, child);
        icalcomponent_free(child);
    }
}

void icsSetOptionalText(icalcomponent *event, icalproperty_kind kind, const std::optional<QString> &text)
{
    // The old property goes even when the draft has no text: a draft states the event's full
    // content, so an absent field clears it. Present but empty text is still written as a
    // property.
    icsRemoveProperties(event, kind);
    if (!text)
        return;
    const QByteArray value = text->toUtf8();
    icalproperty *property = nullptr;
    switch (kind) {
    case ICAL_SUMMARY_PROPERTY: property = icalproperty_new_summary(value.constData()); break;
    case ICAL_DESCRIPTION_PROPERTY: property = icalproperty_new_description(value.constData()); break;
    case ICAL_LOCATION_PROPERTY: property = icalproperty_new_location(value.constData()); break;
    case ICAL_URL_PROPERTY: property = icalproperty_new_url(value.constData()); break;
    default: return;
    }
    icalcomponent_add_property(event, property);
}

void icsStamp(icalcomponent *event)
{
    // CREATED is left as it is; only the times of the last change are renewed, both from one
    // reading of the clock.
    icsRemoveProperties(event, ICAL_DTSTAMP_PROPERTY);
    icsRemoveProperties(event, ICAL_LASTMODIFIED_PROPERTY);
    const icaltimetype now = icsUtcTime(double(QDateTime::currentSecsSinceEpoch()));
    icalcomponent_add_property(event, icalproperty_new_dtstamp(now));
    icalcomponent_add_property(event, icalproperty_new_lastmodified(now));
}

} // namespace

// Rewrites the fields a draft covers and leaves other properties, such as UID or attendees, in
// place. `event` need not be in `calendar` yet, which is used for zone definitions. `startMoved`
// says whether old exceptions still fit the series; `ownZone`, if set, overrides the draft's zone.
void icsApplyDraft(icalcomponent *calendar, icalcomponent *event, const CalendarEventDraft &draft, bool startMoved,
                   icaltimezone *ownZone)
{
    icsSetOptionalText(event, ICAL_SUMMARY_PROPERTY, draft.title);
    icsSetOptionalText(event, ICAL_DESCRIPTION_PROPERTY, draft.notes);
    icsSetOptionalText(event, ICAL_LOCATION_PROPERTY, draft.location);
    icsSetOptionalText(event, ICAL_URL_PROPERTY, draft.url);

    icsRemoveProperties(event, ICAL_DTSTART_PROPERTY);
    icsRemoveProperties(event, ICAL_DTEND_PROPERTY);
    // DURATION goes as well: an event may not have both it and the DTEND written below.
    icsRemoveProperties(event, ICAL_DURATION_PROPERTY);
    icaltimezone *zone = ownZone ? ownZone : icsKnownZone(draft.timeZone);
    if (!zone)
        zone = icsSystemZone();
    if (draft.allDay) {
        // The end is exclusive in iCalendar: the day after the last day, at least one day.
        const icaltimetype startDate = icsLocalTime(draft.startSeconds, true, icsSystemZone());
        // One second is taken off so that an end at midnight does not count the next day. From 3
        // March 00:00 to 5 March 00:00, the last day is the 4th and DTEND the 5th. With the end
        // equal to the start, max() keeps the 3rd and DTEND is the 4th.
        icaltimetype endDate = icsLocalTime(std::max(draft.endSeconds - 1, draft.startSeconds), true, icsSystemZone());
        icaltime_adjust(&endDate, 1, 0, 0, 0);
        icalproperty *start = icalproperty_new_dtstart(startDate);
        icalproperty_add_parameter(start, icalparameter_new_value(ICAL_VALUE_DATE));
        icalcomponent_add_property(event, start);
        icalproperty *end = icalproperty_new_dtend(endDate);
        icalproperty_add_parameter(end, icalparameter_new_value(ICAL_VALUE_DATE));
        icalcomponent_add_property(event, end);
    } else {
        icsSetTime(calendar, event, ICAL_DTSTART_PROPERTY, draft.startSeconds, draft, zone);
        // An end before the start is raised to the start, giving an event of zero length rather
        // than a negative one.
        icsSetTime(calendar, event, ICAL_DTEND_PROPERTY, std::max(draft.endSeconds, draft.startSeconds), draft, zone);
    }

    // The alarms are replaced as a set; an event whose draft has no offsets ends up with none.
    icsRemoveSubcomponents(event, ICAL_VALARM_COMPONENT);
    for (double offset : draft.alarmOffsets) {
        icalcomponent *alarm = icalcomponent_new_valarm();
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icalcomponent_add_property(alarm, icalproperty_new_description("Reminder"));
        icaltriggertype trigger;
        // A null time tells libical that the trigger is relative, so the duration counts. An
        // offset of -900 is written as -PT15M, fifteen minutes before the start.
        trigger.time = icaltime_null_time();
        // iCalendar counts whole seconds.
        trigger.duration = icaldurationtype_from_int(static_cast<int>(std::lround(offset)));
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_component(event, alarm);
    }

    icsRemoveProperties(event, ICAL_RRULE_PROPERTY);
    if (draft.recurrence)
        icalcomponent_add_property(event, icalproperty_new_rrule(icsRule(*draft.recurrence, draft.allDay)));
    // EXDATE and RDATE survive only if the event still repeats and its start is the same;
    // otherwise they would name times the series no longer has.
    if (!draft.recurrence || startMoved) {
        // Exceptions name occurrences of the old series; they do not carry over.
        icsRemoveProperties(event, ICAL_EXDATE_PROPERTY);
        icsRemoveProperties(event, ICAL_RDATE_PROPERTY);
    }

    icsRemoveProperties(event, ICAL_TRANSP_PROPERTY);
    // The extended status is cleared along with TRANSP, or an event changed from tentative to busy
    // would still carry the old value.
    icsRemoveNamedProperties(event, kIcsBusyStatusName);
    icalcomponent_add_property(event,
                               icalproperty_new_transp(draft.availability == CalendarAvailability::free
                                                           ? ICAL_TRANSP_TRANSPARENT
                                                           : ICAL_TRANSP_OPAQUE));
    // TRANSP knows only busy and free; Outlook's busy status carries the other two.
    const char *busyStatus = draft.availability == CalendarAvailability::tentative ? "TENTATIVE"
        : draft.availability == CalendarAvailability::unavailable                  ? "OOF"
                                                                                   : nullptr;
    // Busy and free need no extended status. Tentative and unavailable are also written as OPAQUE
    // above, so a reader that knows only TRANSP sees them as busy.
    if (busyStatus) {
        icalproperty *busy = icalproperty_new_x(busyStatus);
        icalproperty_set_x_name(busy, kIcsBusyStatusName);
        icalcomponent_add_property(event, busy);
    }
    icsStamp(event);
}

namespace {

// Removes every component of the group from its file's calendar.
void icsRemoveGroup(icalcomponent *calendar, const IcsEventGroup &group)
{
    // Detaches before freeing, since the calendar would otherwise keep pointers to freed
    // components. The group's own pointers are dead afterwards.
    for (icalcomponent *override : group.overrides) {
        icalcomponent_remove_component(calendar, override);
        icalcomponent_free(override);
    }
    if (group.master) {
        icalcomponent_remove_component(calendar, group.master);
        icalcomponent_free(group.master);
    }
}

// An EXDATE for the occurrence that starts at `start`, in DTSTART's own form.
void icsExclude(icalcomponent *master, const IcsEventTimes &times, double start)
{
    // An EXDATE takes effect only if it matches the occurrence's start, so it copies the form of
    // DTSTART: a date, a UTC time, or a local time under the same TZID. A floating start has no
    // TZID, and neither does its EXDATE.
    icalproperty *startProperty = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
    icalparameter *tzid = icalproperty_get_first_parameter(startProperty, ICAL_TZID_PARAMETER);
    icaltimetype value
        = icaltime_is_utc(times.start) ? icsUtcTime(start) : icsLocalTime(start, times.allDay, times.zone);
    icalproperty *exdate = icalproperty_new_exdate(value);
    if (times.allDay)
        icalproperty_add_parameter(exdate, icalparameter_new_value(ICAL_VALUE_DATE));
    else if (tzid)
        icalproperty_add_parameter(exdate, icalparameter_new_clone(tzid));
    // The parameter was cloned because a parameter belongs to one property; the master takes
    // ownership of the finished EXDATE.
    icalcomponent_add_property(master, exdate);
}

// Under the lock: the calendar whose file holds `eventId`, or null.
IcsLoadedCalendar *icsLocate(std::vector<IcsLoadedCalendar> &calendars, const QString &eventId)
{
    // If two files hold the same identifier, the first in the list is taken. The result points
    // into `calendars`, so the vector must not grow or shrink while it is in use.
    for (IcsLoadedCalendar &loaded : calendars) {
        for (const auto &entry : icsFileGroups(*loaded.file)) {
            if (entry.first == eventId)
                return &loaded;
        }
    }
    return nullptr;
}

IcsEventGroup icsGroupOf(icalcomponent *calendar, const QString &eventId)
{
    // Works from the tree as it stands now, so calling it again after an edit gives current
    // pointers. An unknown identifier gives an empty group.
    for (auto &entry : icsEventGroups(calendar)) {
        if (entry.first == eventId)
            return entry.second;
    }
    return {};
}

CalendarWriteResult icsFailure(QString error)
{
    return CalendarWriteResult {.ok = false, .eventId = {}, .error = std::move(error)};
}

} // namespace

// An empty `eventId` creates an event in `calendarId`; any other must exist somewhere in the store
// and is updated, moving to `calendarId` if it lives in another file. All edits are made in memory
// first, and the files are written at the end.
CalendarWriteResult CalendarIcsStore::save(const QString &calendarId, const QString &eventId,
                                           const CalendarEventDraft &draft)
{
    // The mutex covers threads using the shared cache, the lock file other processes. remove()
    // takes them in the same order, so the two cannot wait on each other. Both are held until the
    // return.
    const QMutexLocker cacheLock(&m_cache->mutex);
    IcsStoreLock lock(m_folder);
    if (!lock.held())
        return icsFailure(u"the calendar store is locked: "_s + lock.error());
    // Under the lock every file is as the disk has it: those changed since are
    // read again. A new event needs its own calendar only.
    std::vector<IcsLoadedCalendar> all = icsLoadCalendars(*this, *m_cache, eventId.isEmpty() ? &calendarId : nullptr);
    const auto target
        = std::find_if(all.begin(), all.end(), [&](const auto &c) { return c.calendar.id == calendarId; });
    if (target == all.end())
        return icsFailure(u"calendar not found"_s);
    IcsFile &targetFile = *target->file;
    // The file would be rewritten from its parsed tree, which would lose whatever the parser could
    // not read.
    if (targetFile.hasErrors) {
        Log::warning(kDesktopCalendarLogTag,
                     u"calendar file "_s + QFileInfo(target->calendar.filePath).fileName()
                         + u" does not parse; left unchanged"_s);
        return icsFailure(u"the calendar file does not parse"_s);
    }
    icalcomponent *targetCalendar = targetFile.calendar.get();

    if (eventId.isEmpty()) {
        const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        icalcomponent *event = icalcomponent_new_vevent();
        icalcomponent_set_uid(event, uid.toUtf8().constData());
        icalcomponent_add_property(event,
                                   icalproperty_new_created(icsUtcTime(double(QDateTime::currentSecsSinceEpoch()))));
        // A new event has no exceptions yet, so `startMoved` has nothing to act on.
        icsApplyDraft(targetCalendar, event, draft, false);
        icalcomponent_add_component(targetCalendar, event);
        QString error;
        if (!icsWriteCalendar(*m_cache, target->calendar.filePath, targetCalendar, error))
            return icsFailure(error);
        return CalendarWriteResult {.ok = true, .eventId = uid, .error = {}};
    }

    IcsLoadedCalendar *source = icsLocate(all, eventId);
    if (!source)
        return icsFailure(u"event not found"_s);
    const bool moving = source->calendar.id != calendarId;
    // A move rewrites the source file too, so that one has to parse cleanly as well.
    if (moving && source->file->hasErrors)
        return icsFailure(u"the calendar file does not parse"_s);
    icalcomponent *sourceCalendar = moving ? source->file->calendar.get() : targetCalendar;
    IcsEventGroup group = icsGroupOf(sourceCalendar, eventId);

    icalcomponent *master = group.master;
    // Stays true when there is no master or its times cannot be read: with nothing to compare, old
    // exceptions are not trusted to fit.
    bool startMoved = true;
    icaltimezone *ownZone = nullptr;
    // The occurrence each override replaces, by the series as it was.
    std::vector<std::pair<icalcomponent *, double>> overrides;
    // Read before any edit, because the draft overwrites DTSTART and the overrides' slots have to
    // be computed against the old series.
    const std::optional<IcsEventTimes> times = master ? icsEventTimes(sourceCalendar, master) : std::nullopt;
    if (times) {
        // The file holds whole seconds, so the draft is floored too: 100.4 against a stored 100 is
        // not a move. Switching between all-day and timed counts as one.
        startMoved
            = icsSeconds(times->start, times->zone) != std::floor(draft.startSeconds) || times->allDay != draft.allDay;
        // A draft that sends back the zone a read reported keeps the file's own
        // definition (Outlook's, under its Windows name) rather than a system zone.
        if (!times->allDay && !times->floating && times->zone != icsUtcZone() && !draft.timeZone.isEmpty()
            && (draft.timeZone == icsZoneName(*times)
                || draft.timeZone == QString::fromUtf8(icaltimezone_get_tzid(times->zone))))
            ownZone = times->zone;
        for (icalcomponent *override : group.overrides)
            overrides.emplace_back(override, icsRecurrenceIdSeconds(sourceCalendar, override, *times));
    }
    if (master && moving) {
        // After this branch group.master is freed and only `master` may be used. The zones are
        // copied from the source tree, which stays loaded, so `ownZone` remains valid for the
        // draft below.
        icalcomponent_remove_component(sourceCalendar, master);
        icalcomponent *copy = icalcomponent_new_clone(master);
        icalcomponent_free(master);
        master = copy;
        icsCopyZones(sourceCalendar, targetCalendar, master);
        icalcomponent_add_component(targetCalendar, master);
    } else if (!master) {
        // The group had overrides but no master. A new one is made under the same UID, so the
        // identifier callers hold still works.
        master = icalcomponent_new_vevent();
        icalcomponent_set_uid(master, eventId.toUtf8().constData());
        icalcomponent_add_component(targetCalendar, master);
    }
    icsApplyDraft(targetCalendar, master, draft, startMoved, ownZone);

    // The series' moved occurrences stay while the new series still has the
    // occurrence they replace; the rest give way to the new fields.
    const std::optional<IcsEventTimes> newTimes = icsEventTimes(targetCalendar, master);
    for (const auto &[override, replaced] : overrides) {
        // For a daily 09:00 series with Wednesday's occurrence altered, a new title keeps the
        // override. Moving the series to 10:00 leaves no occurrence at Wednesday 09:00, so the
        // override is freed and Wednesday follows the new fields.
        const bool kept
            = newTimes && draft.recurrence && icsHasOccurrenceAt(targetCalendar, master, *newTimes, replaced);
        if (kept && !moving)
            continue;
        // Removal hands ownership to this code: a kept override passes to the target calendar with
        // its zones, any other is freed.
        icalcomponent_remove_component(sourceCalendar, override);
        if (kept) {
            icsCopyZones(sourceCalendar, targetCalendar, override);
            icalcomponent_add_component(targetCalendar, override);
        } else {
            icalcomponent_free(override);
        }
    }
    // Overrides of an event that had no series of its own go too.
    if (!times) {
        // `overrides` was filled only when `times` was known, so the loop above has not touched
        // these and none is freed twice.
        for (icalcomponent *override : group.overrides) {
            icalcomponent_remove_component(sourceCalendar, override);
            icalcomponent_free(override);
        }
    }

    QString error;
    // The target first: a failure after it leaves the event in both files, never in neither.
    if (!icsWriteCalendar(*m_cache, target->calendar.filePath, targetCalendar, error))
        return icsFailure(error);
    if (moving && !icsWriteCalendar(*m_cache, source->calendar.filePath, sourceCalendar, error))
        return icsFailure(error);
    return CalendarWriteResult {.ok = true, .eventId = eventId, .error = {}};
}

// Removes the whole event, one occurrence (an EXDATE), or an occurrence and those after it
// (UNTIL). `occurrenceStartSeconds` is the start the series gave the occurrence, not the one an
// override moved it to; without it the first occurrence is meant.
CalendarWriteResult CalendarIcsStore::remove(const QString &eventId, std::optional<double> occurrenceStartSeconds,
                                             CalendarSpan span)
{
    const QMutexLocker cacheLock(&m_cache->mutex);
    IcsStoreLock lock(m_folder);
    if (!lock.held())
        return icsFailure(u"the calendar store is locked: "_s + lock.error());
    std::vector<IcsLoadedCalendar> all = icsLoadCalendars(*this, *m_cache, nullptr);
    IcsLoadedCalendar *located = icsLocate(all, eventId);
    if (!located)
        return icsFailure(u"event not found"_s);
    if (located->file->hasErrors)
        return icsFailure(u"the calendar file does not parse"_s);
    icalcomponent *calendar = located->file->calendar.get();
    IcsEventGroup group = icsGroupOf(calendar, eventId);
    const std::optional<CalendarStoreEvent> first = icsFirstOccurrence(calendar, eventId, group);
    const std::optional<IcsEventTimes> times
        = group.master ? icsEventTimes(calendar, group.master) : std::optional<IcsEventTimes> {};
    // The fallback 0 is not used to pick an occurrence: without a first occurrence the whole event
    // goes.
    const double occurrence
        = occurrenceStartSeconds.value_or(first ? first->occurrenceSeconds.value_or(first->startSeconds) : 0);

    // There is no series to trim if the times cannot be read, the event does not repeat, or no
    // occurrence is left. Past this test `times` and `first` can be dereferenced.
    bool removeAll = !times || !icsHasRecurrence(group.master) || !first;
    // Cutting at or before the first occurrence would leave an empty series, so the event goes
    // instead.
    if (!removeAll && span == CalendarSpan::futureEvents
        && occurrence <= first->occurrenceSeconds.value_or(first->startSeconds))
        removeAll = true;

    if (removeAll) {
        icsRemoveGroup(calendar, group);
    } else if (span == CalendarSpan::thisEvent) {
        // One occurrence of a series goes as an EXDATE (and its override with it).
        for (icalcomponent *override : group.overrides) {
            // Compares the slot the override replaces, not its own start: an occurrence moved from
            // 09:00 to 11:00 is still named by 09:00. The match is exact to the second.
            if (icsRecurrenceIdSeconds(calendar, override, *times) == occurrence) {
                icalcomponent_remove_component(calendar, override);
                icalcomponent_free(override);
            }
        }
        icsExclude(group.master, *times, occurrence);
        // Read again because `group` may hold an override freed just above. If the EXDATE took the
        // last occurrence, the whole event is removed rather than kept with nothing to show.
        IcsEventGroup remaining = icsGroupOf(calendar, eventId);
        if (!icsFirstOccurrence(calendar, eventId, remaining))
            icsRemoveGroup(calendar, remaining);
        else
            icsStamp(group.master);
    } else {
        // This and later occurrences: the rule ends (UNTIL) just before this one;
        // a COUNT gives way, and exceptions after the end go with it.
        icalproperty *ruleProperty = icalcomponent_get_first_property(group.master, ICAL_RRULE_PROPERTY);
        for (; ruleProperty; ruleProperty = icalcomponent_get_next_property(group.master, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype rule = icalproperty_get_rrule(ruleProperty);
            // COUNT is cleared because a rule may not have both it and UNTIL.
            rule.count = 0;
            if (times->allDay) {
                // UNTIL is inclusive, so for all-day events it is the day before: cutting at 10
                // May gives 9 May.
                icaltimetype until = icsLocalTime(occurrence, true, times->zone);
                icaltime_adjust(&until, -1, 0, 0, 0);
                rule.until = until;
            } else {
                // For timed events one second is enough: cutting at 09:00:00 ends the rule at
                // 08:59:59, written in UTC.
                rule.until = icsUtcTime(occurrence - 1);
            }
            icalproperty_set_rrule(ruleProperty, rule);
        }
        for (icalcomponent *override : group.overrides) {
            // The replaced slot decides here too, so an override of a later occurrence goes even
            // if it had been moved to before the cut.
            if (icsRecurrenceIdSeconds(calendar, override, *times) >= occurrence) {
                icalcomponent_remove_component(calendar, override);
                icalcomponent_free(override);
            }
        }
        // The dates are collected first and removed afterwards, since removing a property during
        // the walk would disturb libical's iteration.
        std::vector<icalproperty *> laterDates;
        for (icalproperty_kind kind : {ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY}) {
            for (icalproperty *p = icalcomponent_get_first_property(group.master, kind); p;
                 p = icalcomponent_get_next_property(group.master, kind)) {
                icaltimetype value
                    = kind == ICAL_EXDATE_PROPERTY ? icalproperty_get_exdate(p) : icalproperty_get_rdate(p).time;
                // A bare date has no zone of its own and is read in the series' zone; other values
                // use their own zone or the one their property names.
                icaltimezone *zone = value.is_date ? times->zone : icsZoneOfTime(value, icsZoneOfProperty(calendar, p));
                if (icsSeconds(value, zone) >= occurrence)
                    laterDates.push_back(p);
            }
        }
        for (icalproperty *p : laterDates) {
            icalcomponent_remove_property(group.master, p);
            icalproperty_free(p);
        }
        icsStamp(group.master);
    }
    QString error;
    // One write is enough, as an event's master and overrides are in the same file.
    if (!icsWriteCalendar(*m_cache, located->calendar.filePath, calendar, error))
        return icsFailure(error);
    return CalendarWriteResult {.ok = true, .eventId = eventId, .error = {}};
}

} // namespace nolk
