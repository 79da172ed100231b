/*
 * Reads and writes the records of the system calendar sync. Each record handled through SyncFields
 * lists its keys and members once in a visit function, and a visitor passed to it does the work:
 * SyncFieldReader fills members from JSON, SyncFieldWriter builds an ordered object, and
 * SyncTextWriter appends straight to a byte array. Nested records recurse through their own
 * fromJson, toJson or writeSyncText. A reader remembers the first wrong kind of value until the
 * end and then gives none, which fails the enclosing record too. The upload payload uses the
 * direct text path, so its output has to stay equal to what the objects would give.
 */
#include "app/models/calendar/system_calendar_sync_models.h"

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
    // Keeps a reference, so the JSON object must outlive the reader.
    explicit SyncJsonReader(const QJsonObject &json)
        : m_json(json)
    {
    }

    bool failed() const { return m_failed; }
    void fail() { m_failed = true; }

    std::optional<QString> text(QLatin1StringView key) const { return jsonTextForm(m_json.value(key)); }

    std::optional<qint64> integer(QLatin1StringView key) { return integerOf(m_json.value(key)); }

    // The failed flag is handed on by reference and nothing here clears it, so a good field read
    // later cannot hide an earlier bad one.
    std::optional<qint64> integerOf(const QJsonValue &value) { return syncJsonInteger(value, m_failed); }

    // Null and absent both mean none without failure; a value of another kind, such as the text
    // "1.5", fails the record.
    std::optional<double> real(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (value.isNull() || value.isUndefined())
            return std::nullopt;
        if (!value.isDouble()) {
            m_failed = true;
            return std::nullopt;
        }
        return value.toDouble();
    }

    // Stricter than the plain bool flags of SyncFieldReader: the text "true" fails the record
    // here, while there it merely reads as false.
    std::optional<bool> boolean(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (value.isNull() || value.isUndefined())
            return std::nullopt;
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
        // A value that is not an array counts as absent and does not fail the reading.
        if (!value.isArray())
            return std::nullopt;
        QList<std::optional<qint64>> list;
        const QJsonArray array = value.toArray();
        list.reserve(array.size());
        // Nulls keep their place: [10, null, 30] gives three entries with the middle one empty. A
        // wrong kind also adds an empty entry, but it marks the reading failed, so result() drops
        // the list.
        for (const QJsonValue &element : array)
            list.append(integerOf(element));
        return list;
    }

    // A value that is not an object is treated as absent. Only an object whose own fromJson gives
    // none marks this reading failed, which is how a deep error reaches the outermost record.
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
            // Unlike nulls in integers(), elements that are not objects are left out, so positions
            // in the list may differ from those in the JSON array.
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

    // Has to come after the last field is read, since this is where the remembered failure turns
    // the record into none.
    template<typename T>
    std::optional<T> result(T value) const
    {
        if (m_failed)
            return std::nullopt;
        return value;
    }

private:
    const QJsonObject &m_json;
    bool m_failed = false;
};

// A text as Qt's JSON writes it: printable ASCII and the short escapes by
// hand, any other text through Qt itself.
void appendSyncText(QByteArray &out, const QString &text)
{
    const qsizetype at = out.size();
    // Room for the worst case, two bytes per character and two quotes, so the loop can write
    // through a bare pointer without checks. For a"b that is 8 bytes, of which 6 are used. The
    // pointer stays valid only as long as nothing else resizes out.
    out.resize(at + 2 * text.size() + 2);
    char *write = out.data() + at;
    *write++ = '"';
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x20 && unit < 0x7f && unit != u'"' && unit != u'\\') {
            *write++ = char(unit);
            continue;
        }
        // Zero means that no short escape exists for this character.
        char escaped = 0;
        switch (unit) {
        case u'"': escaped = '"'; break;
        case u'\\': escaped = '\\'; break;
        case u'\n': escaped = 'n'; break;
        case u'\t': escaped = 't'; break;
        case u'\r': escaped = 'r'; break;
        case u'\b': escaped = 'b'; break;
        case u'\f': escaped = 'f'; break;
        default: break;
        }
        // Another control character, 0x7f or anything beyond ASCII: the output is cut back to
        // where this text began, and Qt writes the whole text, so the part already copied does not
        // appear twice.
        if (!escaped) {
            out.resize(at);
            out += jsonValueText(QJsonValue(text));
            return;
        }
        *write++ = '\\';
        *write++ = escaped;
    }
    *write++ = '"';
    // Gives back the unused part of the reserved room.
    out.resize(write - out.constData());
}

void appendSyncInteger(QByteArray &out, qint64 value)
{
    // The longest value needs 20 characters: 19 digits and a minus sign.
    char digits[24];
    char *end = digits + sizeof digits;
    char *at = end;
    // Negating as unsigned also works for the smallest qint64, whose positive counterpart does not
    // fit in a signed one.
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    // Digits are produced from the lowest up, so the buffer fills backwards: -120 writes 0, 2, 1
    // and then the sign. The body runs at least once, so that 0 gives "0".
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--at = '-';
    out.append(at, end - at);
}

// Declared ahead because SyncTextWriter calls it for nested records while its body creates a
// SyncTextWriter.
template<typename Record>
void writeSyncText(const Record &record, QByteArray &out);

// Reading and writing go through one list of each record's fields (`SyncFields`), in the order they
// are written, so that the two directions cannot drift apart.
struct SyncFieldReader {
    SyncJsonReader &read;
    // Needed beside the reader for the plain bool flags, which are compared directly and cannot
    // fail the reading.
    const QJsonObject &json;

    void operator()(QLatin1StringView key, std::optional<QString> &value) { value = read.text(key); }
    void operator()(QLatin1StringView key, std::optional<qint64> &value) { value = read.integer(key); }
    void operator()(QLatin1StringView key, std::optional<double> &value) { value = read.real(key); }
    void operator()(QLatin1StringView key, std::optional<bool> &value) { value = read.boolean(key); }
    // A flag that is true only when written true.
    void operator()(QLatin1StringView key, bool &value) { value = json.value(key) == QJsonValue(true); }
    void operator()(QLatin1StringView key, std::optional<QList<std::optional<qint64>>> &value)
    {
        value = read.integers(key);
    }
    // Overload choice decides how a member is read. The plain overloads above win over this
    // template for texts, numbers and flags, and the list template below is the more specialised
    // one, so what arrives here is a single nested record.
    template<typename T>
    void operator()(QLatin1StringView key, std::optional<T> &value)
    {
        value = read.object<T>(key);
    }
    template<typename T>
    void operator()(QLatin1StringView key, std::optional<QList<T>> &value)
    {
        value = read.objects<T>(key);
    }
};

// Empty optionals write no key at all, not a null; a plain bool is written in both states.
struct SyncFieldWriter {
    OrderedJsonObject &json;

    void operator()(QLatin1StringView key, const std::optional<QString> &value)
    {
        if (value)
            json.insertText(key, *value);
    }
    void operator()(QLatin1StringView key, const std::optional<qint64> &value)
    {
        if (value)
            json.insertInteger(key, *value);
    }
    void operator()(QLatin1StringView key, const std::optional<double> &value)
    {
        if (value)
            json.insert(key, *value);
    }
    void operator()(QLatin1StringView key, const std::optional<bool> &value)
    {
        if (value)
            json.insertBool(key, *value);
    }
    void operator()(QLatin1StringView key, bool value) { json.insertBool(key, value); }
    // The list is passed with its empty entries still in it, so that their positions are not lost.
    void operator()(QLatin1StringView key, const std::optional<QList<std::optional<qint64>>> &values)
    {
        if (values)
            json.insertIntegers(key, *values);
    }
    template<typename T>
    void operator()(QLatin1StringView key, const std::optional<T> &value)
    {
        if (value)
            json.insert(key, value->toJson());
    }
    // Writes the key even for an empty list; the optional overload below comes through here once
    // it knows there is a list.
    template<typename T>
    void operator()(QLatin1StringView key, const QList<T> &values)
    {
        QList<OrderedJsonObject> objects;
        objects.reserve(values.size());
        for (const T &value : values)
            objects.append(value.toJson());
        json.insertArray(key, objects);
    }
    template<typename T>
    void operator()(QLatin1StringView key, const std::optional<QList<T>> &values)
    {
        if (values)
            (*this)(key, *values);
    }
};

// Only declared, so using a record without a field list of its own stops the build.
template<typename Record>
struct SyncFields;

template<>
struct SyncFields<SysScheduleBasicInfo> {
    // The auto parameter binds to a mutable record for reading and to a const one for writing, so
    // one function serves both directions. The order of the calls is the order of the keys in the
    // output. A field added here is read and written at once; one added only to the struct is
    // silently ignored.
    static void visit(auto &info, auto &&field)
    {
        field("title"_L1, info.title);
        field("description"_L1, info.description);
        field("url"_L1, info.url);
        field("appMemo"_L1, info.appMemo);
        field("locationName"_L1, info.locationName);
        field("longitude"_L1, info.longitude);
        field("latitude"_L1, info.latitude);
    }
};

template<>
struct SyncFields<SysScheduleInfo> {
    static void visit(auto &info, auto &&field)
    {
        field("startTime"_L1, info.startTime);
        field("endTime"_L1, info.endTime);
        field("isAllDay"_L1, info.isAllDay);
        field("ianaTimezone"_L1, info.ianaTimezone);
    }
};

template<>
struct SyncFields<SysScheduleRecurrenceEnd> {
    static void visit(auto &end, auto &&field)
    {
        field("type"_L1, end.type);
        field("value"_L1, end.value);
    }
};

template<>
struct SyncFields<SysScheduleRecurrence> {
    // The nested end condition has its own field list above and is handled as a record within this
    // one.
    static void visit(auto &rule, auto &&field)
    {
        field("frequency"_L1, rule.frequency);
        field("interval"_L1, rule.interval);
        field("daysOfWeek"_L1, rule.daysOfWeek);
        field("endCondition"_L1, rule.endCondition);
    }
};

template<>
struct SyncFields<SysScheduleAttendee> {
    static void visit(auto &attendee, auto &&field)
    {
        field("name"_L1, attendee.name);
        field("email"_L1, attendee.email);
        field("role"_L1, attendee.role);
    }
};

template<>
struct SyncFields<SysScheduleExtInfo> {
    static void visit(auto &info, auto &&field)
    {
        field("availability"_L1, info.availability);
        field("status"_L1, info.status);
        field("sourceApp"_L1, info.sourceApp);
    }
};

template<>
struct SyncFields<SysScheduleVal> {
    // The top of the schedule tree: basicInfo, scheduleInfo, recurrence and extInfo each go down
    // one level, so a wrong value in one of them makes the whole schedule unreadable.
    static void visit(auto &schedule, auto &&field)
    {
        field("cloudEventId"_L1, schedule.cloudEventId);
        field("localSystemId"_L1, schedule.localSystemId);
        field("version"_L1, schedule.version);
        field("basicInfo"_L1, schedule.basicInfo);
        field("scheduleInfo"_L1, schedule.scheduleInfo);
        field("recurrence"_L1, schedule.recurrence);
        field("reminders"_L1, schedule.reminders);
        field("attendees"_L1, schedule.attendees);
        field("extInfo"_L1, schedule.extInfo);
    }
};

template<>
struct SyncFields<SystemCalendarInfo> {
    static void visit(auto &info, auto &&field)
    {
        field("calendarId"_L1, info.calendarId);
        field("name"_L1, info.name);
        field("isReadOnly"_L1, info.isReadOnly);
        field("accountName"_L1, info.accountName);
        field("accountType"_L1, info.accountType);
    }
};

template<>
struct SyncFields<SystemCalendarVal> {
    // Because scheduleList is read through objects(), a single unreadable schedule fails the
    // calendar that holds it.
    static void visit(auto &calendar, auto &&field)
    {
        field("calendarInfo"_L1, calendar.calendarInfo);
        field("scheduleList"_L1, calendar.scheduleList);
    }
};

template<>
struct SyncFields<SystemCalendarSyncResult> {
    static void visit(auto &result, auto &&field)
    {
        field("deviceId"_L1, result.deviceId);
        field("calendarList"_L1, result.calendarList);
        field("updateCalendarList"_L1, result.updateCalendarList);
        field("deleteCalendarList"_L1, result.deleteCalendarList);
        field("lastSyncTime"_L1, result.lastSyncTime);
    }
};

template<typename Record>
std::optional<Record> readSyncRecord(const QJsonObject &json)
{
    // The reader and the visitor live only for this call, so the references they hold to json stay
    // valid. Fields after a failed one are still visited, but the half-filled record never leaves,
    // since result() gives none.
    SyncJsonReader read(json);
    Record record;
    SyncFields<Record>::visit(record, SyncFieldReader {read, json});
    return read.result(std::move(record));
}

template<typename Record>
OrderedJsonObject writeSyncRecord(const Record &record)
{
    OrderedJsonObject json;
    SyncFields<Record>::visit(record, SyncFieldWriter {json});
    return json;
}

// Writes a record straight into the one text of the whole upload, value by
// value as SyncFieldWriter's objects write them, without an object per record.
struct SyncTextWriter {
    QByteArray &out;
    // Belongs to one JSON object: a nested record gets a new writer, so its first key has no comma
    // in front.
    bool first = true;

    // Keys are copied without escaping, so they must be plain ASCII with no quotes or backslashes,
    // as the literals in the field lists are. With both present, the first two keys of a payload
    // come out as "deviceId": and then ,"lastSyncTime":
    void key(QLatin1StringView key)
    {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out.append(key.data(), key.size());
        out += "\":";
    }

    void operator()(QLatin1StringView name, const QString &value)
    {
        key(name);
        appendSyncText(out, value);
    }
    void operator()(QLatin1StringView name, const std::optional<QString> &value)
    {
        // The test comes before key(), so an absent value leaves neither a key nor a comma and
        // does not use up the first flag.
        if (value)
            (*this)(name, *value);
    }
    void operator()(QLatin1StringView name, qint64 value)
    {
        key(name);
        appendSyncInteger(out, value);
    }
    void operator()(QLatin1StringView name, const std::optional<qint64> &value)
    {
        if (value)
            (*this)(name, *value);
    }
    void operator()(QLatin1StringView name, const std::optional<double> &value)
    {
        if (!value)
            return;
        key(name);
        // Goes through Qt so that the digits match those of the object path.
        out += jsonValueText(QJsonValue(*value));
    }
    void operator()(QLatin1StringView name, bool value)
    {
        key(name);
        out += value ? "true" : "false";
    }
    void operator()(QLatin1StringView name, const std::optional<bool> &value)
    {
        if (value)
            (*this)(name, *value);
    }
    void operator()(QLatin1StringView name, const std::optional<QList<std::optional<qint64>>> &values)
    {
        if (!values)
            return;
        key(name);
        out += '[';
        // The brackets and commas are written here by hand: 10, an empty entry and 30 become
        // [10,null,30].
        for (qsizetype i = 0; i < values->size(); ++i) {
            if (i > 0)
                out += ',';
            if (const std::optional<qint64> &value = values->at(i))
                appendSyncInteger(out, *value);
            else
                out += "null";
        }
        out += ']';
    }
    template<typename T>
    void operator()(QLatin1StringView name, const std::optional<T> &value)
    {
        if (!value)
            return;
        key(name);
        writeSyncText(*value, out);
    }
    template<typename T>
    void operator()(QLatin1StringView name, const QList<T> &values)
    {
        // An empty list still gives its key with [], whereas an empty optional list gives nothing.
        key(name);
        out += '[';
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                out += ',';
            writeSyncText(values[i], out);
        }
        out += ']';
    }
    template<typename T>
    void operator()(QLatin1StringView name, const std::optional<QList<T>> &values)
    {
        if (values)
            (*this)(name, *values);
    }
};

template<typename Record>
void writeSyncText(const Record &record, QByteArray &out)
{
    // A record with no values set and no plain flags comes out as {}.
    out += '{';
    SyncFields<Record>::visit(record, SyncTextWriter {out});
    out += '}';
}

} // namespace

// Null or absent is none without failure. The caller's flag is set on a wrong kind but never
// cleared, so one flag can gather the outcome of many calls.
std::optional<qint64> syncJsonInteger(const QJsonValue &value, bool &failed)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number) || std::fabs(number) >= 9.2e18) {
        failed = true;
        return std::nullopt;
    }
    // A double is exact only up to 2^53, so 9007199254740993 would come back as 9007199254740992;
    // a value that Qt holds as an integer is therefore taken through the variant.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return variant.toLongLong();
    // Cuts towards zero: 12.9 gives 12 and -12.9 gives -12.
    return qint64(std::trunc(number));
}

std::optional<SysScheduleBasicInfo> SysScheduleBasicInfo::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SysScheduleBasicInfo>(json);
}

OrderedJsonObject SysScheduleBasicInfo::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SysScheduleInfo> SysScheduleInfo::fromJson(const QJsonObject &json)
{
    // The alias is applied after the normal reading, which would otherwise overwrite it. It can
    // only switch isAllDay on: isDaily false leaves an isAllDay of true alone. Writing uses
    // isAllDay only.
    std::optional<SysScheduleInfo> info = readSyncRecord<SysScheduleInfo>(json);
    // Some writers say "isDaily" for an all-day event.
    if (info && json.value("isDaily"_L1) == QJsonValue(true))
        info->isAllDay = true;
    return info;
}

OrderedJsonObject SysScheduleInfo::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SysScheduleRecurrenceEnd> SysScheduleRecurrenceEnd::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SysScheduleRecurrenceEnd>(json);
}

OrderedJsonObject SysScheduleRecurrenceEnd::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SysScheduleRecurrence> SysScheduleRecurrence::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SysScheduleRecurrence>(json);
}

OrderedJsonObject SysScheduleRecurrence::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SysScheduleAttendee> SysScheduleAttendee::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SysScheduleAttendee>(json);
}

OrderedJsonObject SysScheduleAttendee::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SysScheduleExtInfo> SysScheduleExtInfo::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SysScheduleExtInfo>(json);
}

OrderedJsonObject SysScheduleExtInfo::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SysScheduleVal> SysScheduleVal::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SysScheduleVal>(json);
}

OrderedJsonObject SysScheduleVal::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SystemCalendarInfo> SystemCalendarInfo::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SystemCalendarInfo>(json);
}

OrderedJsonObject SystemCalendarInfo::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SystemCalendarVal> SystemCalendarVal::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SystemCalendarVal>(json);
}

OrderedJsonObject SystemCalendarVal::toJson() const
{
    return writeSyncRecord(*this);
}

std::optional<SystemCalendarDeleteVal> SystemCalendarDeleteVal::fromJson(const QJsonObject &json)
{
    // Read by hand because the ids may be of any kind and are kept as text, which the shared
    // visitors have no overload for. Nothing called here marks the reader failed, so a value
    // always comes back.
    SyncJsonReader read(json);
    SystemCalendarDeleteVal deletion;
    deletion.calendarId = read.text("calendarId"_L1);
    const QJsonValue ids = json.value("sysIdList"_L1);
    // Without an array sysIdList keeps its initial state. With one, ids that have no text are
    // dropped: ["a", "", "b"] gives "a" and "b".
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
    return std::any_of(calendarList.begin(), calendarList.end(), [](const SystemCalendarVal &calendar) {
        // A calendar whose list is missing or empty does not count, so a payload can name
        // calendars and still give false here.
        return calendar.scheduleList && !calendar.scheduleList->isEmpty();
    });
}

QByteArray SystemCalendarSyncPayload::toJson() const
{
    QByteArray out;
    // About what an event takes, so that the text grows in place.
    qsizetype schedules = 0;
    for (const SystemCalendarVal &calendar : calendarList)
        schedules += calendar.scheduleList ? calendar.scheduleList->size() : 0;
    // Only a size hint; longer events make the array grow. Ten schedules in three calendars
    // reserve 256 + 640 * 13 = 8576 bytes.
    out.reserve(256 + 640 * (schedules + calendarList.size()));
    out += '{';
    // One writer serves all three calls, because its first flag places the commas between them.
    // The payload has no field list, so its braces and keys are written here, and a new payload
    // field has to be added by hand.
    SyncTextWriter write {out};
    write("deviceId"_L1, deviceId);
    write("lastSyncTime"_L1, lastSyncTime);
    write("calendarList"_L1, calendarList);
    out += '}';
    return out;
}

std::optional<SystemCalendarSyncResult> SystemCalendarSyncResult::fromJson(const QJsonObject &json)
{
    return readSyncRecord<SystemCalendarSyncResult>(json);
}

} // namespace nolk
