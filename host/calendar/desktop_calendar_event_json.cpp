/*
 * Converts calendar events between the store's structs and the maps on the channel, keeping no
 * state from one call to the next. Outward, eventJSON builds the map of an event and calls
 * participantJSON and recurrenceJSON for its nested parts. Inward, recurrenceRules, alarms,
 * availability and url each read one argument, and their numbers pass through number(). The two
 * sides differ in units: the store counts seconds and numbers weekdays from 1, while the channel
 * uses milliseconds, minutes before the start and weekdays from 0. Unusable input gives none, a
 * default or a skipped entry, not an error reply.
 */
#include "host/calendar/desktop_calendar_channel.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>

#include <cmath>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Instants on the channel: milliseconds, rounded halves away from zero.
qint64 calendarJsonMillis(double seconds)
{
    // For example, 0.0625 seconds gives 62.5 and so 63, and -0.0625 gives -63.
    return static_cast<qint64>(std::llround(seconds * 1000.0));
}

// Toward zero, held inside int so that a huge number stays a number out of range.
int calendarJsonTruncated(double value)
{
    const double truncated = std::trunc(value);
    // The bounds are tested before the cast because converting a double outside int's range is
    // undefined in C++. NaN would slip past both tests, so callers pass numbers that number() has
    // already found finite.
    if (truncated >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (truncated <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(truncated);
}

// Looks at the stored type instead of asking whether the value converts, since a QVariant holding
// a number would also convert to a string.
bool calendarJsonIsText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Names by value; the system calendar's "not supported" (-1) reads as busy.
QString calendarAvailabilityName(CalendarAvailability availability)
{
    static const QString names[] = {u"BUSY"_s, u"FREE"_s, u"TENTATIVE"_s, u"UNAVAILABLE"_s};
    const int index = int(availability);
    // The enum's value is the index here, so the order of the names must follow the enum. The
    // range test covers both ends, which is how -1 lands on the first name.
    return index >= 0 && index < int(std::size(names)) ? names[index] : names[0];
}

QString calendarStatusName(CalendarEventStatus status)
{
    static const QString names[] = {u"NONE"_s, u"CONFIRMED"_s, u"TENTATIVE"_s, u"CANCELED"_s};
    const int index = int(status);
    // A status outside the table reads as "NONE".
    return index >= 0 && index < int(std::size(names)) ? names[index] : names[0];
}

} // namespace

QVariantMap DesktopCalendarChannel::eventJSON(const CalendarStoreEvent &event, const QString &calendarId)
{
    QVariantList attendees;
    for (const CalendarParticipant &participant : event.attendees)
        attendees.append(participantJSON(participant));
    QVariantList reminders;
    // Store offsets are negative before the start, so dividing by -60 gives positive minutes: -900
    // becomes 15. Part minutes are cut toward zero, so -90 gives 1.5 and then 1. An alarm after
    // the start comes out negative: 300 becomes -5.
    for (double offset : event.alarmOffsets)
        reminders.append(QVariantMap {{u"minutes"_s, qint64(std::trunc(offset / -60.0))}});

    QVariantMap map {
        {u"eventId"_s, event.eventId},
        {u"calendarId"_s, calendarId},
        {u"eventTitle"_s, event.title.value_or(u"New Event"_s)},
        {u"eventStartDate"_s, calendarJsonMillis(event.startSeconds)},
        {u"eventEndDate"_s, calendarJsonMillis(event.endSeconds)},
        {u"eventAllDay"_s, event.allDay},
        {u"attendees"_s, attendees},
        {u"reminders"_s, reminders},
        {u"availability"_s, calendarAvailabilityName(event.availability)},
        {u"eventStatus"_s, calendarStatusName(event.status)},
    };
    // From here on an absent value leaves its key out of the map, so a reader must test for the
    // key. The keys above are always present.
    if (event.notes)
        map.insert(u"eventDescription"_s, *event.notes);
    if (event.timeZone)
        map.insert(u"eventStartTimeZone"_s, *event.timeZone);
    if (event.location)
        map.insert(u"eventLocation"_s, *event.location);
    if (event.url)
        map.insert(u"eventURL"_s, *event.url);
    if (const std::optional<QVariantMap> rule = recurrenceJSON(event.recurrence))
        map.insert(u"recurrenceRule"_s, *rule);
    return map;
}

// The address key is always there, as an empty string when participantEmail finds none. Role and
// status go out as their plain numbers.
QVariantMap DesktopCalendarChannel::participantJSON(const CalendarParticipant &participant)
{
    return {
        {u"name"_s, participant.name},
        {u"emailAddress"_s, participantEmail(participant).value_or(QString())},
        {u"role"_s, qint64(participant.role)},
        {u"attendanceStatus"_s, qint64(participant.status)},
        {u"isCurrentUser"_s, participant.isCurrentUser},
    };
}

// Strips a "mailto:" prefix in any letter case and undoes the percent-encoding, so "MAILTO:a%2Bb"
// gives "a+b". Text without the prefix is returned whole, and empty text gives none.
std::optional<QString> DesktopCalendarChannel::participantEmail(const CalendarParticipant &participant)
{
    const QString &text = participant.url;
    constexpr qsizetype kMailtoLength = 7; // "mailto:"
    if (text.left(kMailtoLength).toLower() == u"mailto:"_s) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(text.mid(kMailtoLength).toUtf8());
        // Stateless makes a sequence cut off at the end count as an error instead of waiting for
        // more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The declared type matters: decode() returns a proxy that converts only when it is
        // assigned to a string. With auto, hasError() below would be asked before any decoding had
        // run.
        QString address = utf8.decode(decoded);
        if (utf8.hasError())
            return std::nullopt;
        return address;
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QVariantMap> DesktopCalendarChannel::recurrenceJSON(const std::optional<CalendarRecurrence> &rule)
{
    if (!rule)
        return std::nullopt;
    QVariantMap map {
        {u"recurrenceFrequency"_s, qint64(rule->frequency)},
        {u"interval"_s, qint64(rule->interval)},
    };
    // A count of 0 means the rule has no limit by number, so no key is written.
    if (rule->occurrenceCount > 0)
        map.insert(u"totalOccurrences"_s, qint64(rule->occurrenceCount));
    if (rule->endSeconds)
        map.insert(u"endDate"_s, calendarJsonMillis(*rule->endSeconds));
    if (!rule->daysOfWeek.isEmpty()) {
        QVariantList days;
        // Stored weekdays run from 1 and the channel's from 0, so 2 goes out as 1. recurrenceRules
        // adds the 1 back.
        for (const CalendarRecurrenceDay &day : rule->daysOfWeek)
            days.append(qint64(day.weekday - 1));
        map.insert(u"daysOfWeek"_s, days);
        // The channel has one week for the whole rule, so the first day's week stands for all of
        // them. This matches recurrenceRules, which gives every day the same week. Week 0 means no
        // particular week.
        if (rule->daysOfWeek.first().week != 0)
            map.insert(u"weekOfMonth"_s, qint64(rule->daysOfWeek.first().week));
    }
    // The channel carries a single day of the month and a single month, so only the first of each
    // list goes out.
    if (!rule->daysOfMonth.isEmpty())
        map.insert(u"dayOfMonth"_s, qint64(rule->daysOfMonth.first()));
    if (!rule->monthsOfYear.isEmpty())
        map.insert(u"monthOfYear"_s, qint64(rule->monthsOfYear.first()));
    return map;
}

// Gives none when the value is no map or its frequency is unusable. Other fields that are missing
// or out of range are dropped or defaulted, and the rule still stands. A success is a list of
// exactly one rule.
std::optional<QList<CalendarRecurrence>> DesktopCalendarChannel::recurrenceRules(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const std::optional<double> frequency = number(map.value(u"recurrenceFrequency"_s));
    if (!frequency)
        return std::nullopt;
    CalendarRecurrence rule;
    rule.frequency = calendarJsonTruncated(*frequency);
    // iCalendar names four frequencies; another number makes no rule.
    if (rule.frequency < 0 || rule.frequency > 3)
        return std::nullopt;
    // An end date wins, and the count is read only when there is no usable date. A count between 0
    // and 1, such as 0.5, passes the test above zero but truncates to 0, so it is raised to 1 to
    // keep it from reading as unlimited.
    if (const std::optional<double> end = number(map.value(u"endDate"_s)))
        rule.endSeconds = *end / 1000.0;
    else if (const std::optional<double> count = number(map.value(u"totalOccurrences"_s)); count && *count > 0)
        rule.occurrenceCount = std::max(1, calendarJsonTruncated(*count));
    // The week takes effect only through the days below; without a usable day it is not stored.
    const int week = calendarJsonTruncated(number(map.value(u"weekOfMonth"_s)).value_or(0));
    const QVariant days = map.value(u"daysOfWeek"_s);
    if (days.typeId() == QMetaType::QVariantList) {
        for (const QVariant &day : days.toList()) {
            const std::optional<double> weekday = number(day);
            if (!weekday)
                continue;
            const int n = calendarJsonTruncated(*weekday);
            // Weekdays beyond Saturday name no day in iCalendar: skipped.
            if (n < 0 || n > 6)
                continue;
            rule.daysOfWeek.append({n + 1, week});
        }
    }
    if (const std::optional<double> day = number(map.value(u"dayOfMonth"_s))) {
        const int n = calendarJsonTruncated(*day);
        // Negative days count back from the end of the month in iCalendar, so -1 is the last day.
        // There is no day 0.
        if (n != 0 && n >= -31 && n <= 31)
            rule.daysOfMonth.append(n);
    }
    if (const std::optional<double> month = number(map.value(u"monthOfYear"_s))) {
        const int n = calendarJsonTruncated(*month);
        if (n >= 1 && n <= 12)
            rule.monthsOfYear.append(n);
    }
    const int interval = calendarJsonTruncated(number(map.value(u"interval"_s)).value_or(1));
    // A missing, zero or negative interval becomes 1, and 2.7 has already been cut to 2.
    rule.interval = interval < 2 ? 1 : interval;
    return QList<CalendarRecurrence> {rule};
}

// The reverse of the reminders in eventJSON: 15 minutes becomes -900 seconds. An empty list gives
// an empty list, which callers can tell apart from none.
std::optional<QList<double>> DesktopCalendarChannel::alarms(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList entries = value.toList();
    QList<double> offsets;
    // One entry that is no map rejects the whole list, and this is settled before any offset is
    // collected. A map without a usable "minutes" is merely skipped in the second loop.
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
    }
    for (const QVariant &entry : entries) {
        if (const std::optional<double> minutes = number(entry.toMap().value(u"minutes"_s)))
            offsets.append(*minutes * -60.0);
    }
    return offsets;
}

// Accepts a number or a name. Text is put in upper case before the lookup, so its letter case does
// not matter. A missing value, a bool or an unlisted number reads as busy.
CalendarAvailability DesktopCalendarChannel::availability(const QVariant &value)
{
    if (const std::optional<double> n = number(value)) {
        switch (calendarJsonTruncated(*n)) {
        case 1: return CalendarAvailability::free;
        case 2: return CalendarAvailability::tentative;
        case 3: return CalendarAvailability::unavailable;
        default: return CalendarAvailability::busy;
        }
    }
    if (calendarJsonIsText(value))
        return calendarAvailabilityNamed(value.toString().toUpper(), u"UNAVAILABLE");
    return CalendarAvailability::busy;
}

std::optional<QString> DesktopCalendarChannel::url(const QVariant &value)
{
    if (!calendarJsonIsText(value))
        return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode turns malformed text down instead of repairing it. What passes is returned
    // percent-encoded, so the result can differ from the text that came in.
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toString(QUrl::FullyEncoded);
}

std::optional<double> DesktopCalendarChannel::number(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double: {
        const double n = value.toDouble();
        // Infinity and NaN name no instant or count.
        if (!std::isfinite(n))
            return std::nullopt;
        return n;
    }
    default: return std::nullopt;
    }
}

} // namespace nolk
