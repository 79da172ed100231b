/*
 * Converts calendar events both ways between the host's maps and the app's schedules. Reading goes
 * from fromDeviceEvents() through fromDeviceEventJson() to the converter helpers, with times
 * turned from epoch milliseconds into local text; toDeviceEventArgs() goes back and parses that
 * text again. During a batch a thread-local ReadingZoneScope supplies cached zone offsets to
 * localDateTimeText(), which also works without one. Where a helper returns a nested optional, an
 * empty outer one rejects the whole event and an empty inner one only means the value is absent.
 */
#include "app/services/system_calendar/system_calendar_event_converter.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The farthest instant from the epoch a date-time can name.
constexpr qint64 kMaxMsecsFromEpoch = 8'640'000'000'000'000;

// The system's zone, looked up once for a whole reading: the C library's local
// time looks the zone file up again for every conversion. The zone's offset is
// kept for the few periods between its clock changes that the reading meets,
// so that a time's text is plain arithmetic.
class ReadingZoneScope;
// Null while no scope is open on this thread, in which case localDateTimeText() uses Qt's local
// time. Being per thread, it keeps the period cache from being shared, so the cache needs no lock.
thread_local ReadingZoneScope *t_readingZone = nullptr;

class ReadingZoneScope final {
public:
    ReadingZoneScope()
        : m_zone(QTimeZone::systemTimeZone())
        , m_previous(t_readingZone)
    {
        // An invalid zone is not installed, so conversions go on with the scope that was open
        // before, or with Qt's local time if there was none.
        if (m_zone.isValid())
            t_readingZone = this;
    }
    // Puts the outer scope back, so scopes can nest, provided that they end in reverse order on
    // the thread that opened them.
    ~ReadingZoneScope() { t_readingZone = m_previous; }
    ReadingZoneScope(const ReadingZoneScope &) = delete;
    ReadingZoneScope &operator=(const ReadingZoneScope &) = delete;

    const QTimeZone &zone() const { return m_zone; }

    // The zone's offset from UTC in milliseconds at that instant.
    qint64 offsetAt(qint64 msecs)
    {
        // Periods include their start and exclude their end, so an instant exactly at a clock
        // change belongs to the new offset. Unused slots run from 0 to 0 and cannot match, not
        // even for instant 0.
        for (const OffsetPeriod &period : m_periods) {
            if (msecs >= period.from && msecs < period.until)
                return period.offset;
        }
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
        // previousTransition() looks strictly before the time it is given. Asking one millisecond
        // later includes a change that happens at this very instant, which has to be the start of
        // its period.
        const QTimeZone::OffsetData before = m_zone.previousTransition(instant.addMSecs(1));
        const QTimeZone::OffsetData after = m_zone.nextTransition(instant);
        // A side without a clock change is left open with the smallest or largest qint64. A zone
        // that has no changes at all is thus covered by one period.
        OffsetPeriod period {
            before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
            after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max(),
            qint64(m_zone.offsetFromUtc(instant)) * 1000,
        };
        // Only a period that holds the instant and one offset throughout is kept.
        if (period.from <= msecs && msecs < period.until
            && (!before.atUtc.isValid() || qint64(before.offsetFromUtc) * 1000 == period.offset)) {
            // The slots are filled in turn, so a fifth period overwrites the first one stored.
            m_periods[m_nextPeriod] = period;
            m_nextPeriod = (m_nextPeriod + 1) % m_periods.size();
        }
        // The offset is right for this instant even when the period was not kept; the next lookup
        // just asks the zone again.
        return period.offset;
    }

private:
    // From and until in ms since the epoch; the empty one holds no instant.
    struct OffsetPeriod {
        qint64 from = 0;
        qint64 until = 0;
        qint64 offset = 0;
    };

    QTimeZone m_zone;
    ReadingZoneScope *m_previous;
    // Starts, ends and rule end dates of one reading fall in a few periods.
    std::array<OffsetPeriod, 4> m_periods {};
    std::size_t m_nextPeriod = 0;
};

// Days since 1970-01-01 to the proleptic Gregorian year, month and day
// (year 0 being 1 BC, as ISO-8601 counts).
void civilFromDays(qint64 days, qint64 &year, int &month, int &day)
{
    // Moves day 0 to 1 March of year 0. Years that begin in March have their leap day at the end,
    // so the month arithmetic below needs no leap year case.
    days += 719'468;
    // Integer division rounds toward zero, so a negative count is lowered first to round down. Day
    // -1 gives era -1 and day 146096 of that era, which keeps dayOfEra from being negative.
    const qint64 era = (days >= 0 ? days : days - 146'096) / 146'097;
    const qint64 dayOfEra = days - era * 146'097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March. For 1970-01-01 the shifted count 719468 gives era 4, dayOfEra 135080,
    // yearOfEra 369 and dayOfYear 306, so monthIndex is 10, the day 1 and the month 1.
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year: 369 + 4 * 400 + 1 is 1970.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

char16_t *writeDigits(char16_t *at, qint64 value, int width)
{
    // Fills from the right and pads with zeros: 7 in width 2 becomes "07". The value must not be
    // negative, and digits beyond the width are lost, so callers check the range first.
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// The text of a local wall time of years 0000 to 9999, none outside them.
std::optional<QString> fourDigitYearText(qint64 localMsecs)
{
    constexpr qint64 kMsecsPerDay = 86'400'000;
    // Rounds down for times before the epoch too: -1 ms is day -1 with 86399999 ms of the day,
    // which reads 23:59:59.999.
    const qint64 days = (localMsecs >= 0 ? localMsecs : localMsecs - kMsecsPerDay + 1) / kMsecsPerDay;
    const qint64 msecsOfDay = localMsecs - days * kMsecsPerDay;
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    // writeDigits() has room for four year digits here, so other years are left to the signed form
    // in localDateTimeText().
    if (year < 0 || year > 9999)
        return std::nullopt;
    // Exactly 23 characters, as in 2024-01-02T03:04:05.678. The buffer starts uninitialized, so
    // the writes below must cover every position.
    QString text(23, Qt::Uninitialized);
    char16_t *at = reinterpret_cast<char16_t *>(text.data());
    at = writeDigits(at, year, 4);
    *at++ = u'-';
    at = writeDigits(at, month, 2);
    *at++ = u'-';
    at = writeDigits(at, day, 2);
    *at++ = u'T';
    at = writeDigits(at, msecsOfDay / 3'600'000, 2);
    *at++ = u':';
    at = writeDigits(at, msecsOfDay / 60'000 % 60, 2);
    *at++ = u':';
    at = writeDigits(at, msecsOfDay / 1000 % 60, 2);
    *at++ = u'.';
    writeDigits(at, msecsOfDay % 1000, 3);
    return text;
}

// The keys of a host event the conversion reads, in the order a QVariantMap
// keeps them, so that one walk over the map finds them all.
enum class HostEventKey : std::uint8_t {
    Attendees,
    Availability,
    AllDay,
    Description,
    EndDate,
    EventId,
    Location,
    StartDate,
    Status,
    Title,
    Url,
    RecurrenceRule,
    Reminders,
    // Has to stay last, because it gives the number of keys and sizes the arrays below.
    Count,
};

// Entry n is the name of enumerator n, and the names are sorted by character code, capitals before
// small letters. A new key goes at its sorted place in both lists; otherwise the walk in
// HostEventFields can miss keys or file them under the wrong enumerator.
constexpr std::array<QStringView, std::size_t(HostEventKey::Count)> kHostEventKeys {
    u"attendees", u"availability",   u"eventAllDay",    u"eventDescription", u"eventEndDate",
    u"eventId",   u"eventLocation",  u"eventStartDate", u"eventStatus",      u"eventTitle",
    u"eventURL",  u"recurrenceRule", u"reminders",
};

// Gives keyed access to an event without copying its values. It keeps pointers into the map, so
// the map has to outlive it and stay unchanged meanwhile.
class HostEventFields final {
public:
    explicit HostEventFields(const QVariantMap &event)
    {
        std::size_t next = 0;
        for (auto it = event.cbegin(); it != event.cend() && next < kHostEventKeys.size(); ++it) {
            const QStringView key = it.key();
            // Both sequences are sorted, so neither index goes back. With the keys calendarId and
            // eventId, the first moves next past attendees and availability to eventAllDay without
            // a match, and the second moves it on to eventId, which is stored.
            while (next < kHostEventKeys.size() && kHostEventKeys[next] < key)
                ++next;
            if (next < kHostEventKeys.size() && kHostEventKeys[next] == key)
                m_values[next++] = &it.value();
        }
    }

    const QVariant &operator[](HostEventKey key) const
    {
        // One shared invalid variant stands for every missing key, so a reference can be returned
        // and callers need no separate check.
        static const QVariant absent;
        const QVariant *value = m_values[std::size_t(key)];
        return value ? *value : absent;
    }

private:
    std::array<const QVariant *, std::size_t(HostEventKey::Count)> m_values {};
};

// Points into the variant instead of copying the list, so the result is valid only as long as the
// variant is. The type check must come first, since the cast itself checks nothing.
const QVariantList *variantList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? static_cast<const QVariantList *>(value.constData()) : nullptr;
}

const QVariantMap *variantMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? static_cast<const QVariantMap *>(value.constData()) : nullptr;
}

// A bool is not in the list, so true is not read as the number 1.
bool converterIsNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return true;
    default: return false;
    }
}

// An integer as is, another number truncated; none for anything else.
std::optional<qint64> converterNumber(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // 9.2e18 lies just below the largest qint64, so the cast that follows stays in range. NaN
        // and the infinities are refused as well, as they have no integer value.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        // Rounds toward zero: 2.9 gives 2 and -2.9 gives -2.
        return qint64(std::trunc(number));
    }
    if (converterIsNumber(value))
        return value.toLongLong();
    return std::nullopt;
}

// A number, or a text that holds a decimal integer.
std::optional<qint64> converterInteger(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        // Spaces around the digits are allowed, so " 15 " gives 15, while "12.5" or an empty text
        // gives none.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return converterNumber(value);
}

QString converterText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // A missing or null value becomes an empty text, which the callers read as absent; for the
    // event id that rejects the event.
    if (!value.isValid() || value.isNull())
        return {};
    return jsonTextOrEmpty(QJsonValue::fromVariant(value));
}

std::optional<QString> converterNullableText(const QVariant &value)
{
    QString text = converterText(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Outer none: the value is out of range, which makes the whole event unusable.
std::optional<std::optional<QString>> converterMillisecondsText(const QVariant &value)
{
    const std::optional<qint64> msecs = converterInteger(value);
    // Not a number at all is the inner none. The recurrence end date is tested for a number
    // beforehand, while start and end refuse both kinds of none.
    if (!msecs)
        return std::optional<QString>();
    const std::optional<QString> text = SystemCalendarEventConverter::localDateTimeText(*msecs);
    if (!text)
        return std::nullopt;
    return text;
}

std::optional<qint64> converterAvailability(const QVariant &value)
{
    // A number is passed on without a range check. Names are compared in upper case, so "busy"
    // gives 0, and an unknown name gives none; converterAvailabilityName() is the way back.
    if (const std::optional<qint64> number = converterNumber(value))
        return number;
    const QString name = converterText(value).toUpper();
    if (name == "BUSY"_L1)
        return 0;
    if (name == "FREE"_L1)
        return 1;
    if (name == "TENTATIVE"_L1)
        return 2;
    if (name == "UNAVAILABLE"_L1)
        return 3;
    return std::nullopt;
}

// Outer none: an end date out of range.
std::optional<std::optional<SysScheduleRecurrence>> converterRecurrence(const QVariantMap &rule)
{
    SysScheduleRecurrence recurrence;
    recurrence.frequency = converterInteger(rule.value(u"recurrenceFrequency"_s));
    // Without a frequency there is no usable rule, so the event is kept as one that does not
    // repeat.
    if (!recurrence.frequency)
        return std::optional<SysScheduleRecurrence>();
    const QVariant days = rule.value(u"daysOfWeek"_s);
    if (days.typeId() == QMetaType::QVariantList && !days.toList().isEmpty()) {
        QList<std::optional<qint64>> weekdays;
        for (const QVariant &day : days.toList()) {
            const std::optional<qint64> hostDay = converterInteger(day);
            // The host's 0 becomes 7 and other days stay as they are; an unreadable day keeps its
            // place as none. So 0, 3 and "x" give 7, 3 and none.
            weekdays.append(hostDay && *hostDay == 0 ? std::optional<qint64>(7) : hostDay);
        }
        recurrence.daysOfWeek = weekdays;
    }
    // A count wins over an end date when the rule has both. Type 1 carries the count as text and
    // type 2 the end as local date-time text, the pairing converterRecurrenceArgs() relies on.
    if (const std::optional<qint64> count = converterInteger(rule.value(u"totalOccurrences"_s))) {
        recurrence.endCondition = SysScheduleRecurrenceEnd {1, QString::number(*count)};
    } else if (converterInteger(rule.value(u"endDate"_s))) {
        const std::optional<std::optional<QString>> until = converterMillisecondsText(rule.value(u"endDate"_s));
        if (!until)
            return std::nullopt;
        recurrence.endCondition = SysScheduleRecurrenceEnd {2, *until};
    }
    // A missing or unreadable interval means every single period, the same default as on the way
    // back.
    recurrence.interval = converterInteger(rule.value(u"interval"_s)).value_or(1);
    return std::optional<SysScheduleRecurrence>(std::move(recurrence));
}

std::optional<QVariantMap> converterRecurrenceArgs(const std::optional<SysScheduleRecurrence> &recurrence)
{
    if (!recurrence || !recurrence->frequency)
        return std::nullopt;
    QVariantMap rule {
        {u"recurrenceFrequency"_s, *recurrence->frequency},
        {u"interval"_s, recurrence->interval.value_or(1)},
    };
    if (recurrence->daysOfWeek && !recurrence->daysOfWeek->isEmpty()) {
        QVariantList days;
        for (const std::optional<qint64> &day : *recurrence->daysOfWeek) {
            // Undoes the mapping of converterRecurrence(): 7 goes back to 0, and days that could
            // not be read are left out.
            if (day)
                days.append(*day == 7 ? qint64(0) : *day);
        }
        rule.insert(u"daysOfWeek"_s, days);
    }
    if (const std::optional<SysScheduleRecurrenceEnd> &end = recurrence->endCondition) {
        const QString value = end->value.value_or(QString());
        if (end->type == 1 && !value.isEmpty()) {
            bool ok = false;
            const qint64 count = value.trimmed().toLongLong(&ok);
            rule.insert(u"totalOccurrences"_s, ok ? count : qint64(0));
        } else if (end->type == 2 && !value.isEmpty()) {
            if (const std::optional<qint64> until = SystemCalendarEventConverter::parseDateTimeText(value))
                rule.insert(u"endDate"_s, *until);
        }
    }
    return rule;
}

// The notes the host keeps: the description, then the link and the memo on
// lines of their own. A link or memo line the description already holds
// (the host's notes read back) is not added again.
QString converterDescription(const SysScheduleBasicInfo &info)
{
    QStringList lines;
    const auto add = [&lines](const QString &candidate) {
        const QString line = candidate.trimmed();
        if (line.isEmpty())
            return;
        for (const QString &existing : lines) {
            // Text added earlier can span several lines, so each of its lines is compared by
            // itself. With the description "Standup\nLink: x" and the url x, the link is found and
            // not repeated, so notes do not grow with every round trip.
            for (QStringView held : QStringView(existing).split(u'\n')) {
                if (held.trimmed() == line)
                    return;
            }
        }
        lines.append(line);
    };
    if (info.description)
        add(*info.description);
    if (info.url)
        add(u"Link: "_s + *info.url);
    if (info.appMemo)
        add(u"Memo: "_s + *info.appMemo);
    return lines.join(u'\n');
}

QString converterAvailabilityName(qint64 availability)
{
    // Numbers other than 1, 2 and 3 are sent as BUSY, which covers both 0 and values that came in
    // unchecked.
    switch (availability) {
    case 1: return u"FREE"_s;
    case 2: return u"TENTATIVE"_s;
    case 3: return u"UNAVAILABLE"_s;
    default: return u"BUSY"_s;
    }
}

} // namespace

std::optional<QString> SystemCalendarEventConverter::localDateTimeText(qint64 msecsSinceEpoch)
{
    // Both limits themselves are allowed. The check also keeps the sum with the zone offset below
    // far from overflowing.
    if (msecsSinceEpoch > kMaxMsecsFromEpoch || msecsSinceEpoch < -kMaxMsecsFromEpoch)
        return std::nullopt;
    if (t_readingZone) {
        // The quick path gives none when the local year is outside 0000 to 9999, and the slower
        // code below then writes the signed year.
        if (std::optional<QString> text = fourDigitYearText(msecsSinceEpoch + t_readingZone->offsetAt(msecsSinceEpoch)))
            return text;
    }
    // Uses the scope's zone if there is one, so both paths of a batch agree on the local time.
    const QDateTime local = t_readingZone ? QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, t_readingZone->zone())
                                          : QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime);
    const QDate date = local.date();
    const QTime time = local.time();
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Qt counts no year 0: year -1 is the proleptic year 0 of ISO-8601.
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    // The longest form, such as +275760-09-13T00:00:00.000, has 26 characters and a terminator, so
    // the text is not cut off.
    char text[40];
    const int length = year >= 0 && year <= 9999
        ? std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, date.month(), date.day(),
                        time.hour(), time.minute(), time.second(), time.msec())
        : std::snprintf(text, sizeof text, "%c%06d-%02d-%02dT%02d:%02d:%02d.%03d", year < 0 ? '-' : '+',
                        year < 0 ? -year : year, date.month(), date.day(), time.hour(), time.minute(), time.second(),
                        time.msec());
    return QString::fromLatin1(text, length);
}

std::optional<qint64> SystemCalendarEventConverter::parseDateTimeText(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction and 8 the zone. Time, seconds,
    // fraction and zone may each be absent, so a plain 2024-05-01 matches.
    static const QRegularExpression pattern(
        uR"(^([+-]\d{6}|\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"_s);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    int year = match.capturedView(1).toInt();
    // ISO-8601's year 0 is Qt's year -1.
    if (year <= 0)
        year -= 1;
    const QDate date(year, match.capturedView(2).toInt(), match.capturedView(3).toInt());
    const QString fraction = match.captured(7);
    // Groups that did not match read as 0, so a date alone means midnight. The fraction is cut or
    // padded to three digits: "5" becomes 500 ms and "123456" becomes 123 ms.
    const QTime time(match.capturedView(4).toInt(), match.capturedView(5).toInt(), match.capturedView(6).toInt(),
                     fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        // Text without a zone is local time, which is what localDateTimeText() writes, so its
        // texts can be read back here.
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare("Z"_L1, Qt::CaseInsensitive) == 0) {
        dateTime = QDateTime(date, time, Qt::UTC);
    } else {
        // Dropping the sign and colon makes +05:30 and +0530 the same "0530", giving 5 hours, 30
        // minutes and an offset of 19800 seconds. With +05 the minutes are 0.
        const QString digits = zone.mid(1).remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
        dateTime = QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    if (!dateTime.isValid())
        return std::nullopt;
    return dateTime.toMSecsSinceEpoch();
}

std::optional<SysScheduleVal> SystemCalendarEventConverter::fromDeviceEventJson(const QVariantMap &event,
                                                                                const QString &ianaTimezone)
{
    const HostEventFields fields(event);
    const QString eventId = converterText(fields[HostEventKey::EventId]);
    if (eventId.isEmpty())
        return std::nullopt;
    // An event needs both times. One that is missing, not a number or out of range rejects it.
    const std::optional<std::optional<QString>> start = converterMillisecondsText(fields[HostEventKey::StartDate]);
    const std::optional<std::optional<QString>> end = converterMillisecondsText(fields[HostEventKey::EndDate]);
    if (!start || !*start || !end || !*end)
        return std::nullopt;

    SysScheduleVal schedule;
    schedule.localSystemId = eventId;

    if (const QVariantList *reminders = variantList(fields[HostEventKey::Reminders])) {
        QList<std::optional<qint64>> minutes;
        minutes.reserve(reminders->size());
        for (const QVariant &reminder : *reminders) {
            const QVariantMap *map = variantMap(reminder);
            // An unreadable reminder is kept as none, so the list stays as long as the host's;
            // toDeviceEventArgs() leaves such entries out.
            minutes.append(map ? converterNumber(map->value(u"minutes"_s)) : std::nullopt);
        }
        schedule.reminders = std::move(minutes);
    }

    if (const QVariantMap *rule = variantMap(fields[HostEventKey::RecurrenceRule])) {
        std::optional<std::optional<SysScheduleRecurrence>> recurrence = converterRecurrence(*rule);
        // Only an end date out of range gets here. A rule without a frequency comes back as the
        // inner none and leaves the schedule without a recurrence.
        if (!recurrence)
            return std::nullopt;
        schedule.recurrence = std::move(*recurrence);
    }

    if (const QVariantList *attendees = variantList(fields[HostEventKey::Attendees])) {
        QList<SysScheduleAttendee> list;
        list.reserve(attendees->size());
        for (const QVariant &attendee : *attendees) {
            const QVariantMap *map = variantMap(attendee);
            if (!map)
                continue;
            // Missing details do not drop the attendee: name and address become empty texts and
            // the role 0. Only an entry that is not a map is passed over.
            list.append({converterText(map->value(u"name"_s)), converterText(map->value(u"emailAddress"_s)),
                         converterInteger(map->value(u"role"_s)).value_or(0)});
        }
        schedule.attendees = std::move(list);
    }

    SysScheduleBasicInfo basic;
    basic.title = converterNullableText(fields[HostEventKey::Title]);
    basic.description = converterNullableText(fields[HostEventKey::Description]);
    basic.url = converterNullableText(fields[HostEventKey::Url]);
    basic.locationName = converterNullableText(fields[HostEventKey::Location]);
    schedule.basicInfo = std::move(basic);

    const QVariant &allDay = fields[HostEventKey::AllDay];
    // Just a real bool can mark an all-day event; a 1 or the text "true" leaves it timed.
    schedule.scheduleInfo
        = SysScheduleInfo {*start, *end, allDay.typeId() == QMetaType::Bool && allDay.toBool(), ianaTimezone};

    schedule.extInfo
        = SysScheduleExtInfo {converterAvailability(fields[HostEventKey::Availability]),
                              converterNullableText(fields[HostEventKey::Status]).value_or(u"NONE"_s), u"system"_s};
    return schedule;
}

SystemCalendarConversion SystemCalendarEventConverter::fromDeviceEvents(const QVariantList &events,
                                                                        const QString &ianaTimezone)
{
    // Not used by name, but while it lives localDateTimeText() finds it through t_readingZone. It
    // must stay open across the loop for the events to share its cached offsets.
    const ReadingZoneScope zone;
    SystemCalendarConversion conversion;
    conversion.schedules.reserve(events.size());
    for (const QVariant &event : events) {
        const QVariantMap *map = variantMap(event);
        // An entry that is no map and an event that was refused are treated alike: each raises
        // skipped by one, and the rest of the batch goes on.
        std::optional<SysScheduleVal> schedule = map ? fromDeviceEventJson(*map, ianaTimezone) : std::nullopt;
        if (schedule)
            conversion.schedules.append(std::move(*schedule));
        else
            ++conversion.skipped;
    }
    return conversion;
}

std::optional<QVariantMap> SystemCalendarEventConverter::toDeviceEventArgs(const SysScheduleVal &schedule,
                                                                           const QString &calendarId)
{
    if (!schedule.basicInfo || !schedule.scheduleInfo)
        return std::nullopt;
    const SysScheduleBasicInfo &basic = *schedule.basicInfo;
    const SysScheduleInfo &info = *schedule.scheduleInfo;
    // A missing time is parsed as an empty text, which does not match the pattern, so it ends the
    // conversion just like an unreadable one.
    const std::optional<qint64> start = parseDateTimeText(info.startTime.value_or(QString()));
    const std::optional<qint64> end = parseDateTimeText(info.endTime.value_or(QString()));
    if (!start || !end)
        return std::nullopt;

    QVariantMap args;
    args.insert(u"calendarId"_s, calendarId);
    // An empty id is left out rather than sent, so the key is there only when it names an event.
    if (schedule.localSystemId && !schedule.localSystemId->isEmpty())
        args.insert(u"eventId"_s, *schedule.localSystemId);
    // Title and description are sent even when empty, while location, link and zone are sent only
    // with text in them.
    args.insert(u"eventTitle"_s, basic.title.value_or(QString()));
    args.insert(u"eventDescription"_s, converterDescription(basic));
    args.insert(u"eventStartDate"_s, *start);
    args.insert(u"eventEndDate"_s, *end);
    args.insert(u"eventAllDay"_s, info.isAllDay);
    if (basic.locationName && !basic.locationName->isEmpty())
        args.insert(u"eventLocation"_s, *basic.locationName);
    if (basic.url && !basic.url->isEmpty())
        args.insert(u"eventURL"_s, *basic.url);
    if (info.ianaTimezone && !info.ianaTimezone->isEmpty())
        args.insert(u"eventStartTimeZone"_s, *info.ianaTimezone);
    if (schedule.reminders) {
        QVariantList reminders;
        for (const std::optional<qint64> &minutes : *schedule.reminders) {
            // Entries that are none, zero or negative are dropped: none, 0 and 15 send only 15. If
            // nothing remains, the key is left out altogether.
            if (minutes && *minutes > 0)
                reminders.append(QVariantMap {{u"minutes"_s, *minutes}});
        }
        if (!reminders.isEmpty())
            args.insert(u"reminders"_s, reminders);
    }
    if (const std::optional<QVariantMap> rule = converterRecurrenceArgs(schedule.recurrence))
        args.insert(u"recurrenceRule"_s, *rule);
    // Availability goes out as a name although it is stored as a number; converterAvailability()
    // accepts both forms when the event is read again.
    if (schedule.extInfo && schedule.extInfo->availability)
        args.insert(u"availability"_s, converterAvailabilityName(*schedule.extInfo->availability));
    return args;
}

} // namespace nolk
