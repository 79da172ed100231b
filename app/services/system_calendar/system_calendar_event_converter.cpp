#include "app/services/system_calendar/system_calendar_event_converter.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The farthest instant from the epoch a date-time can name.
constexpr qint64 kMaxMsecsFromEpoch = 8'640'000'000'000'000;

// The system's zone, looked up once for a whole reading: the C library's local
// time looks the zone file up again for every conversion.
thread_local const QTimeZone *t_readingZone = nullptr;

class ReadingZoneScope final {
public:
    ReadingZoneScope()
        : m_zone(QTimeZone::systemTimeZone())
        , m_previous(t_readingZone)
    {
        if (m_zone.isValid())
            t_readingZone = &m_zone;
    }
    ~ReadingZoneScope() { t_readingZone = m_previous; }
    ReadingZoneScope(const ReadingZoneScope &) = delete;
    ReadingZoneScope &operator=(const ReadingZoneScope &) = delete;

private:
    QTimeZone m_zone;
    const QTimeZone *m_previous;
};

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
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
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
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return converterNumber(value);
}

QString converterText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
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
    if (!msecs)
        return std::optional<QString>();
    const std::optional<QString> text = SystemCalendarEventConverter::localDateTimeText(*msecs);
    if (!text)
        return std::nullopt;
    return text;
}

std::optional<qint64> converterAvailability(const QVariant &value)
{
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
    if (!recurrence.frequency)
        return std::optional<SysScheduleRecurrence>();
    const QVariant days = rule.value(u"daysOfWeek"_s);
    if (days.typeId() == QMetaType::QVariantList && !days.toList().isEmpty()) {
        QList<std::optional<qint64>> weekdays;
        for (const QVariant &day : days.toList()) {
            const std::optional<qint64> hostDay = converterInteger(day);
            weekdays.append(hostDay && *hostDay == 0 ? std::optional<qint64>(7) : hostDay);
        }
        recurrence.daysOfWeek = weekdays;
    }
    if (const std::optional<qint64> count = converterInteger(rule.value(u"totalOccurrences"_s))) {
        recurrence.endCondition = SysScheduleRecurrenceEnd {1, QString::number(*count)};
    } else if (converterInteger(rule.value(u"endDate"_s))) {
        const std::optional<std::optional<QString>> until = converterMillisecondsText(rule.value(u"endDate"_s));
        if (!until)
            return std::nullopt;
        recurrence.endCondition = SysScheduleRecurrenceEnd {2, *until};
    }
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
    if (msecsSinceEpoch > kMaxMsecsFromEpoch || msecsSinceEpoch < -kMaxMsecsFromEpoch)
        return std::nullopt;
    const QDateTime local = t_readingZone ? QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, *t_readingZone)
                                          : QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime);
    const QDate date = local.date();
    const QTime time = local.time();
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Qt counts no year 0: year -1 is the proleptic year 0 of ISO-8601.
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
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
    const QTime time(match.capturedView(4).toInt(), match.capturedView(5).toInt(), match.capturedView(6).toInt(),
                     fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare("Z"_L1, Qt::CaseInsensitive) == 0) {
        dateTime = QDateTime(date, time, Qt::UTC);
    } else {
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
    const QString eventId = converterText(event.value(u"eventId"_s));
    if (eventId.isEmpty())
        return std::nullopt;
    const std::optional<std::optional<QString>> start = converterMillisecondsText(event.value(u"eventStartDate"_s));
    const std::optional<std::optional<QString>> end = converterMillisecondsText(event.value(u"eventEndDate"_s));
    if (!start || !*start || !end || !*end)
        return std::nullopt;

    SysScheduleVal schedule;
    schedule.localSystemId = eventId;

    const QVariant reminders = event.value(u"reminders"_s);
    if (reminders.typeId() == QMetaType::QVariantList) {
        QList<std::optional<qint64>> minutes;
        for (const QVariant &reminder : reminders.toList()) {
            minutes.append(reminder.typeId() == QMetaType::QVariantMap
                               ? converterNumber(reminder.toMap().value(u"minutes"_s))
                               : std::nullopt);
        }
        schedule.reminders = minutes;
    }

    const QVariant rule = event.value(u"recurrenceRule"_s);
    if (rule.typeId() == QMetaType::QVariantMap) {
        std::optional<std::optional<SysScheduleRecurrence>> recurrence = converterRecurrence(rule.toMap());
        if (!recurrence)
            return std::nullopt;
        schedule.recurrence = std::move(*recurrence);
    }

    const QVariant attendees = event.value(u"attendees"_s);
    if (attendees.typeId() == QMetaType::QVariantList) {
        QList<SysScheduleAttendee> list;
        for (const QVariant &attendee : attendees.toList()) {
            if (attendee.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap map = attendee.toMap();
            list.append({converterText(map.value(u"name"_s)), converterText(map.value(u"emailAddress"_s)),
                         converterInteger(map.value(u"role"_s)).value_or(0)});
        }
        schedule.attendees = list;
    }

    SysScheduleBasicInfo basic;
    basic.title = converterNullableText(event.value(u"eventTitle"_s));
    basic.description = converterNullableText(event.value(u"eventDescription"_s));
    basic.url = converterNullableText(event.value(u"eventURL"_s));
    basic.locationName = converterNullableText(event.value(u"eventLocation"_s));
    schedule.basicInfo = std::move(basic);

    const QVariant allDay = event.value(u"eventAllDay"_s);
    schedule.scheduleInfo
        = SysScheduleInfo {*start, *end, allDay.typeId() == QMetaType::Bool && allDay.toBool(), ianaTimezone};

    schedule.extInfo
        = SysScheduleExtInfo {converterAvailability(event.value(u"availability"_s)),
                              converterNullableText(event.value(u"eventStatus"_s)).value_or(u"NONE"_s), u"system"_s};
    return schedule;
}

SystemCalendarConversion SystemCalendarEventConverter::fromDeviceEvents(const QVariantList &events,
                                                                        const QString &ianaTimezone)
{
    const ReadingZoneScope zone;
    SystemCalendarConversion conversion;
    conversion.schedules.reserve(events.size());
    for (const QVariant &event : events) {
        std::optional<SysScheduleVal> schedule = event.typeId() == QMetaType::QVariantMap
            ? fromDeviceEventJson(event.toMap(), ianaTimezone)
            : std::nullopt;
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
    const std::optional<qint64> start = parseDateTimeText(info.startTime.value_or(QString()));
    const std::optional<qint64> end = parseDateTimeText(info.endTime.value_or(QString()));
    if (!start || !end)
        return std::nullopt;

    QVariantMap args;
    args.insert(u"calendarId"_s, calendarId);
    if (schedule.localSystemId && !schedule.localSystemId->isEmpty())
        args.insert(u"eventId"_s, *schedule.localSystemId);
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
            if (minutes && *minutes > 0)
                reminders.append(QVariantMap {{u"minutes"_s, *minutes}});
        }
        if (!reminders.isEmpty())
            args.insert(u"reminders"_s, reminders);
    }
    if (const std::optional<QVariantMap> rule = converterRecurrenceArgs(schedule.recurrence))
        args.insert(u"recurrenceRule"_s, *rule);
    if (schedule.extInfo && schedule.extInfo->availability)
        args.insert(u"availability"_s, converterAvailabilityName(*schedule.extInfo->availability));
    return args;
}

} // namespace nolk
