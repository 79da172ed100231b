/*
 * Converts calendar sync records between JSON objects and structs whose fields are mostly
 * optional. Each fromJson puts one SyncJsonReader over its object, pulls the fields through it and
 * passes the filled struct to result(), which gives nothing once a read has set the failed flag. A
 * nested record that fails sets the flag of its parent, so one bad number deep in a list rejects
 * the whole reading. Each toJson goes the other way through the putSync helpers, which leave out
 * the key of an optional field without a value.
 */
#include "app/models/system_calendar_sync_models.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonArray>
#include <QtCore/QVariant>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// One reading: a field of the wrong kind marks it failed, and the reader that
// started it gives none.
class SyncJsonReader final {
public:
    explicit SyncJsonReader(const QJsonObject &json)
        : m_json(json)
    {
    }

    bool failed() const { return m_failed; }
    void fail() { m_failed = true; }

    // Leaves the flag alone, so a text field cannot reject its record.
    std::optional<QString> text(QLatin1StringView key) const { return jsonTextForm(m_json.value(key)); }

    std::optional<qint64> integer(QLatin1StringView key) { return integerOf(m_json.value(key)); }

    // The flag goes in by reference and is only ever raised there, so an earlier failure is kept.
    std::optional<qint64> integerOf(const QJsonValue &value) { return syncJsonInteger(value, m_failed); }

    std::optional<double> real(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (value.isNull() || value.isUndefined())
            return std::nullopt;
        // There is no conversion from text here: "12.5" fails the reading, while a missing field
        // is simply no value.
        if (!value.isDouble()) {
            m_failed = true;
            return std::nullopt;
        }
        return value.toDouble();
    }

    std::optional<bool> boolean(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (value.isNull() || value.isUndefined())
            return std::nullopt;
        // Only JSON true and false pass; 0, 1 and "true" fail the reading.
        if (!value.isBool()) {
            m_failed = true;
            return std::nullopt;
        }
        return value.toBool();
    }

    // Numbers or nulls, element by element.
    std::optional<QList<std::optional<qint64>>> integers(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        // Something other than an array counts as absent and does not fail the reading.
        if (!value.isArray())
            return std::nullopt;
        QList<std::optional<qint64>> list;
        const QJsonArray array = value.toArray();
        list.reserve(array.size());
        // Null elements stay as empty entries, so positions hold: [1, null, 3] gives three
        // entries. A text element raises the flag, and the list is then discarded in result().
        for (const QJsonValue &element : array)
            list.append(integerOf(element));
        return list;
    }

    // Two cases look alike in the returned value but differ in the flag: a field that is not an
    // object is merely absent, while an object that its own fromJson rejects fails this reading
    // too.
    template<typename T>
    std::optional<T> object(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (!value.isObject())
            return std::nullopt;
        std::optional<T> read = T::fromJson(value.toObject());
        if (!read)
            m_failed = true;
        return read;
    }

    template<typename T>
    std::optional<QList<T>> objects(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (!value.isArray())
            return std::nullopt;
        QList<T> list;
        const QJsonArray array = value.toArray();
        list.reserve(array.size());
        for (const QJsonValue &element : array) {
            // Elements that are not objects are skipped, so [{...}, null, 5] gives a list of one.
            // An object that cannot be read is treated more strictly: it ends the list and fails
            // the reader.
            if (!element.isObject())
                continue;
            std::optional<T> read = T::fromJson(element.toObject());
            if (!read) {
                m_failed = true;
                return std::nullopt;
            }
            list.append(std::move(*read));
        }
        return list;
    }

    // Must come after the last read of a record, since the flag is looked at only here; the reads
    // themselves can then stand in any order.
    template<typename T>
    std::optional<T> result(T value) const
    {
        if (m_failed)
            return std::nullopt;
        return value;
    }

private:
    // A reference, not a copy: the object must outlive the reader. The fromJson functions keep to
    // this, as their reader is a local and the object their parameter.
    const QJsonObject &m_json;
    bool m_failed = false;
};

// The overloads let a toJson name key and field alike for each type. An empty optional writes no
// key at all, rather than a null.
void putSyncField(OrderedJsonObject &json, const QString &key, const std::optional<QString> &value)
{
    if (value)
        json.insertText(key, *value);
}

void putSyncField(OrderedJsonObject &json, const QString &key, const std::optional<qint64> &value)
{
    if (value)
        json.insertInteger(key, *value);
}

void putSyncField(OrderedJsonObject &json, const QString &key, const std::optional<double> &value)
{
    if (value)
        json.insert(key, *value);
}

// A list that is present but empty is still handed on; only an absent one is left out.
void putSyncField(OrderedJsonObject &json, const QString &key,
                  const std::optional<QList<std::optional<qint64>>> &values)
{
    if (values)
        json.insertIntegers(key, *values);
}

template<typename T>
void putSyncObject(OrderedJsonObject &json, const QString &key, const std::optional<T> &value)
{
    if (value)
        json.insert(key, value->toJson());
}

// This overload takes a plain list and writes the key even when the list is empty. The one below
// takes an optional list and skips the key when there is none.
template<typename T>
void putSyncObjects(OrderedJsonObject &json, const QString &key, const QList<T> &values)
{
    QList<OrderedJsonObject> objects;
    objects.reserve(values.size());
    for (const T &value : values)
        objects.append(value.toJson());
    json.insertArray(key, objects);
}

template<typename T>
void putSyncObjects(OrderedJsonObject &json, const QString &key, const std::optional<QList<T>> &values)
{
    // The dereferenced value is a QList, which selects the overload above and not this one again.
    if (values)
        putSyncObjects(json, key, *values);
}

} // namespace

std::optional<qint64> syncJsonInteger(const QJsonValue &value, bool &failed)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const double number = value.toDouble();
    // The limit lies a little below 2^63, about 9.223e18, which keeps the cast at the end within
    // range. It holds for whole numbers too: 9.21e18 fails although it would fit.
    if (!value.isDouble() || !std::isfinite(number) || std::fabs(number) >= 9.2e18) {
        failed = true;
        return std::nullopt;
    }
    // Whole numbers are taken from the variant, as a double loses digits above 2^53.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return variant.toLongLong();
    // A fraction is cut toward zero: 2.7 gives 2 and -2.7 gives -2.
    return qint64(std::trunc(number));
}

std::optional<SysScheduleBasicInfo> SysScheduleBasicInfo::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SysScheduleBasicInfo info;
    info.title = read.text("title"_L1);
    info.description = read.text("description"_L1);
    info.url = read.text("url"_L1);
    info.appMemo = read.text("appMemo"_L1);
    info.locationName = read.text("locationName"_L1);
    // The coordinates must be JSON numbers; one sent as text rejects the whole basic info, unlike
    // the text fields above.
    info.longitude = read.real("longitude"_L1);
    info.latitude = read.real("latitude"_L1);
    return read.result(std::move(info));
}

OrderedJsonObject SysScheduleBasicInfo::toJson() const
{
    OrderedJsonObject json;
    putSyncField(json, u"title"_s, title);
    putSyncField(json, u"description"_s, description);
    putSyncField(json, u"url"_s, url);
    putSyncField(json, u"appMemo"_s, appMemo);
    putSyncField(json, u"locationName"_s, locationName);
    putSyncField(json, u"longitude"_s, longitude);
    putSyncField(json, u"latitude"_s, latitude);
    return json;
}

std::optional<SysScheduleInfo> SysScheduleInfo::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SysScheduleInfo info;
    info.startTime = read.text("startTime"_L1);
    info.endTime = read.text("endTime"_L1);
    // Either key may carry the setting, and only a literal true counts. A missing key, 1 or "true"
    // reads as false without failing the record.
    info.isAllDay = json.value("isAllDay"_L1) == QJsonValue(true) || json.value("isDaily"_L1) == QJsonValue(true);
    info.ianaTimezone = read.text("ianaTimezone"_L1);
    return read.result(std::move(info));
}

OrderedJsonObject SysScheduleInfo::toJson() const
{
    OrderedJsonObject json;
    putSyncField(json, u"startTime"_s, startTime);
    putSyncField(json, u"endTime"_s, endTime);
    // Written even when false, as this field is not optional. A value read from isDaily comes out
    // under isAllDay.
    json.insertBool(u"isAllDay"_s, isAllDay);
    putSyncField(json, u"ianaTimezone"_s, ianaTimezone);
    return json;
}

std::optional<SysScheduleRecurrenceEnd> SysScheduleRecurrenceEnd::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SysScheduleRecurrenceEnd end;
    end.type = read.integer("type"_L1);
    end.value = read.text("value"_L1);
    return read.result(std::move(end));
}

OrderedJsonObject SysScheduleRecurrenceEnd::toJson() const
{
    OrderedJsonObject json;
    putSyncField(json, u"type"_s, type);
    putSyncField(json, u"value"_s, value);
    return json;
}

std::optional<SysScheduleRecurrence> SysScheduleRecurrence::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SysScheduleRecurrence rule;
    rule.frequency = read.integer("frequency"_L1);
    rule.interval = read.integer("interval"_L1);
    rule.daysOfWeek = read.integers("daysOfWeek"_L1);
    // An end condition that is an object but has, say, a text as its type fails the whole rule,
    // not just this field.
    rule.endCondition = read.object<SysScheduleRecurrenceEnd>("endCondition"_L1);
    return read.result(std::move(rule));
}

OrderedJsonObject SysScheduleRecurrence::toJson() const
{
    OrderedJsonObject json;
    putSyncField(json, u"frequency"_s, frequency);
    putSyncField(json, u"interval"_s, interval);
    putSyncField(json, u"daysOfWeek"_s, daysOfWeek);
    putSyncObject(json, u"endCondition"_s, endCondition);
    return json;
}

std::optional<SysScheduleAttendee> SysScheduleAttendee::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SysScheduleAttendee attendee;
    attendee.name = read.text("name"_L1);
    attendee.email = read.text("email"_L1);
    // A role sent as the text "1" shows how far a failure travels: it rejects this attendee, then
    // the attendee list, the schedule, its calendar and at last the sync result.
    attendee.role = read.integer("role"_L1);
    return read.result(std::move(attendee));
}

OrderedJsonObject SysScheduleAttendee::toJson() const
{
    OrderedJsonObject json;
    putSyncField(json, u"name"_s, name);
    putSyncField(json, u"email"_s, email);
    putSyncField(json, u"role"_s, role);
    return json;
}

std::optional<SysScheduleExtInfo> SysScheduleExtInfo::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SysScheduleExtInfo info;
    info.availability = read.integer("availability"_L1);
    info.status = read.text("status"_L1);
    info.sourceApp = read.text("sourceApp"_L1);
    return read.result(std::move(info));
}

OrderedJsonObject SysScheduleExtInfo::toJson() const
{
    OrderedJsonObject json;
    putSyncField(json, u"availability"_s, availability);
    putSyncField(json, u"status"_s, status);
    putSyncField(json, u"sourceApp"_s, sourceApp);
    return json;
}

std::optional<SysScheduleVal> SysScheduleVal::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SysScheduleVal schedule;
    schedule.cloudEventId = read.text("cloudEventId"_L1);
    schedule.localSystemId = read.text("localSystemId"_L1);
    schedule.version = read.integer("version"_L1);
    schedule.basicInfo = read.object<SysScheduleBasicInfo>("basicInfo"_L1);
    schedule.scheduleInfo = read.object<SysScheduleInfo>("scheduleInfo"_L1);
    schedule.recurrence = read.object<SysScheduleRecurrence>("recurrence"_L1);
    // Null entries are kept as empty optionals and handed back to insertIntegers by toJson.
    schedule.reminders = read.integers("reminders"_L1);
    schedule.attendees = read.objects<SysScheduleAttendee>("attendees"_L1);
    schedule.extInfo = read.object<SysScheduleExtInfo>("extInfo"_L1);
    return read.result(std::move(schedule));
}

OrderedJsonObject SysScheduleVal::toJson() const
{
    OrderedJsonObject json;
    putSyncField(json, u"cloudEventId"_s, cloudEventId);
    putSyncField(json, u"localSystemId"_s, localSystemId);
    putSyncField(json, u"version"_s, version);
    putSyncObject(json, u"basicInfo"_s, basicInfo);
    putSyncObject(json, u"scheduleInfo"_s, scheduleInfo);
    putSyncObject(json, u"recurrence"_s, recurrence);
    putSyncField(json, u"reminders"_s, reminders);
    putSyncObjects(json, u"attendees"_s, attendees);
    putSyncObject(json, u"extInfo"_s, extInfo);
    return json;
}

std::optional<SystemCalendarInfo> SystemCalendarInfo::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SystemCalendarInfo info;
    info.calendarId = read.text("calendarId"_L1);
    info.name = read.text("name"_L1);
    info.isReadOnly = read.boolean("isReadOnly"_L1);
    info.accountName = read.text("accountName"_L1);
    info.accountType = read.text("accountType"_L1);
    return read.result(std::move(info));
}

OrderedJsonObject SystemCalendarInfo::toJson() const
{
    OrderedJsonObject json;
    putSyncField(json, u"calendarId"_s, calendarId);
    putSyncField(json, u"name"_s, name);
    // This asks whether a value is present, not whether it is true: a known false is written, an
    // unknown one is left out.
    if (isReadOnly)
        json.insertBool(u"isReadOnly"_s, *isReadOnly);
    putSyncField(json, u"accountName"_s, accountName);
    putSyncField(json, u"accountType"_s, accountType);
    return json;
}

std::optional<SystemCalendarVal> SystemCalendarVal::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SystemCalendarVal calendar;
    // Absent and empty stay distinct here: a missing list gives no value, [] gives an empty list,
    // and toJson keeps that difference.
    calendar.scheduleList = read.objects<SysScheduleVal>("scheduleList"_L1);
    calendar.calendarInfo = read.object<SystemCalendarInfo>("calendarInfo"_L1);
    return read.result(std::move(calendar));
}

OrderedJsonObject SystemCalendarVal::toJson() const
{
    OrderedJsonObject json;
    putSyncObject(json, u"calendarInfo"_s, calendarInfo);
    putSyncObjects(json, u"scheduleList"_s, scheduleList);
    return json;
}

std::optional<SystemCalendarDeleteVal> SystemCalendarDeleteVal::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SystemCalendarDeleteVal deletion;
    deletion.calendarId = read.text("calendarId"_L1);
    const QJsonValue ids = json.value("sysIdList"_L1);
    // Read by hand because the reader has no list of texts. No entry can fail the record: empty
    // texts are dropped, so ["a", ""] gives one id. An array without a usable id still gives a
    // present, empty list; something other than an array leaves the field absent.
    if (ids.isArray()) {
        QStringList list;
        for (const QJsonValue &id : ids.toArray()) {
            const QString text = jsonTextOrEmpty(id);
            if (!text.isEmpty())
                list.append(text);
        }
        deletion.sysIdList = list;
    }
    return read.result(std::move(deletion));
}

bool SystemCalendarSyncPayload::hasSchedules() const
{
    // A calendar with no list and one with an empty list both count as having no schedules; the
    // search stops at the first calendar that has one.
    return std::any_of(calendarList.begin(), calendarList.end(), [](const SystemCalendarVal &calendar) {
        return calendar.scheduleList && !calendar.scheduleList->isEmpty();
    });
}

OrderedJsonObject SystemCalendarSyncPayload::toJson() const
{
    OrderedJsonObject json;
    // The device id, the sync time and the calendar list are written whatever they hold, so an
    // empty payload still has all three keys.
    json.insertText(u"deviceId"_s, deviceId);
    json.insertInteger(u"lastSyncTime"_s, lastSyncTime);
    putSyncObjects(json, u"calendarList"_s, calendarList);
    return json;
}

std::optional<SystemCalendarSyncResult> SystemCalendarSyncResult::fromJson(const QJsonObject &json)
{
    SyncJsonReader read(json);
    SystemCalendarSyncResult result;
    result.deviceId = read.text("deviceId"_L1);
    // The three lists stand or fall together: one unreadable entry in any of them leaves the
    // caller with no result, not even the sync time, instead of a partly read one.
    result.calendarList = read.objects<SystemCalendarVal>("calendarList"_L1);
    result.updateCalendarList = read.objects<SystemCalendarVal>("updateCalendarList"_L1);
    result.deleteCalendarList = read.objects<SystemCalendarDeleteVal>("deleteCalendarList"_L1);
    result.lastSyncTime = read.integer("lastSyncTime"_L1);
    return read.result(std::move(result));
}

} // namespace nolk
