#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace nolk {

// One calendar of the store: one iCalendar file.
struct CalendarStoreCalendar {
    QString id; // the file name without ".ics"
    QString name;
    QString filePath;
    bool readOnly = false;
    qint64 color = 0; // ARGB, 0 when the file names none
    QString accountName; // the account (source) that holds it
    QString accountType; // "Local", "CalDAV", "Subscribed", "Birthdays", "Exchange" or "Other"
};

// A day of a recurrence rule, numbered as the system calendar numbers it:
// weekday 1 is Sunday; week 0 means every such weekday, -1 the last one.
struct CalendarRecurrenceDay {
    int weekday = 1;
    int week = 0;

    bool operator==(const CalendarRecurrenceDay &) const = default;
};

// A recurrence rule: frequency 0 daily, 1 weekly, 2 monthly, 3 yearly.
struct CalendarRecurrence {
    int frequency = 0;
    int interval = 1;
    int occurrenceCount = 0; // 0: no count
    std::optional<double> endSeconds; // the rule's end as seconds since 1970
    QList<CalendarRecurrenceDay> daysOfWeek;
    QList<int> daysOfMonth;
    QList<int> monthsOfYear;

    bool operator==(const CalendarRecurrence &) const = default;
};

struct CalendarParticipant {
    QString name;
    QString url; // the calendar address as the file holds it ("mailto:…")
    int role = 0; // 0 unknown, 1 required, 2 optional, 3 chair, 4 non-participant
    int status = 0; // 0 unknown, 1 pending … 7 in process
    bool isCurrentUser = false;
};

enum class CalendarAvailability { notSupported = -1, busy = 0, free = 1, tentative = 2, unavailable = 3 };

// An upper-case availability name; `unavailableName` differs between the
// channel ("UNAVAILABLE") and Outlook's busy status ("OOF"). Others are busy.
inline CalendarAvailability calendarAvailabilityNamed(const QString &name, QStringView unavailableName)
{
    if (name == u"FREE")
        return CalendarAvailability::free;
    if (name == u"TENTATIVE")
        return CalendarAvailability::tentative;
    if (name == unavailableName)
        return CalendarAvailability::unavailable;
    return CalendarAvailability::busy;
}
enum class CalendarEventStatus { none = 0, confirmed = 1, tentative = 2, canceled = 3 };

// One occurrence of an event as a window read finds it (a single event is its
// own one occurrence).
struct CalendarStoreEvent {
    QString eventId; // the event's UID
    std::optional<QString> title;
    std::optional<QString> notes;
    double startSeconds = 0;
    double endSeconds = 0;
    bool allDay = false;
    std::optional<QString> timeZone;
    std::optional<QString> location;
    std::optional<QString> url;
    QList<CalendarParticipant> attendees;
    QList<double> alarmOffsets; // seconds relative to the start, negative before it
    CalendarAvailability availability = CalendarAvailability::busy;
    CalendarEventStatus status = CalendarEventStatus::none;
    std::optional<CalendarRecurrence> recurrence;
    // An override's RECURRENCE-ID: the start of the occurrence it replaces.
    std::optional<double> occurrenceSeconds;
};

// Everything a write sets: an update replaces each of these fields.
struct CalendarEventDraft {
    QString title;
    std::optional<QString> notes;
    double startSeconds = 0;
    double endSeconds = 0;
    bool allDay = false;
    QString timeZone; // used only when not all-day; unknown names fall back to the system zone
    std::optional<QString> location;
    std::optional<QString> url;
    QList<double> alarmOffsets;
    std::optional<CalendarRecurrence> recurrence;
    CalendarAvailability availability = CalendarAvailability::busy;
};

// Which occurrences a removal takes: the one, or it and all later ones.
enum class CalendarSpan { thisEvent = 0, futureEvents = 1 };

// A write's outcome: the event's identifier, or the reason it was refused.
struct CalendarWriteResult {
    bool ok = false;
    QString eventId;
    QString error;
};

} // namespace nolk
