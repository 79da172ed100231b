#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <initializer_list>
#include <optional>
#include <utility>

namespace nolk {

// Why a schedule, task, linked task or attachment was not read: its identity
// is missing. List readers skip such an element and read the rest.
struct CalendarFormatError {
    QString message;

    friend bool operator==(const CalendarFormatError &, const CalendarFormatError &) = default;
};

// The lenient readers every calendar record shares: the focus backend sends
// numbers as texts, booleans as numbers or texts and times as epoch
// milliseconds or ISO-8601 texts, and none of these readers fails on a wrong type.
namespace calendar_json {

// Absent or null: the fallback; else the trimmed text form, the fallback when
// that is empty or "null".
QString asString(const QJsonValue &value, const QString &fallback = {});
// asString, none when empty.
std::optional<QString> nullableString(const QJsonValue &value);
// true, a non-zero number, or a text that is exactly "true" or "1" in any case (untrimmed).
bool asBool(const QJsonValue &value);
// A number, or a text that parses as a finite real.
std::optional<double> asDouble(const QJsonValue &value);
// Integers unchanged, reals truncated toward zero, else a decimal text; the fallback otherwise.
qint64 asInteger(const QJsonValue &value, qint64 fallback);
// A number or an integer text: epoch milliseconds; else an ISO-8601 text with
// or without a zone. Local time; none when nothing reads.
std::optional<QDateTime> asDateTime(const QJsonValue &value);
// While one is alive on a thread, each epoch millisecond value a read meets
// is turned to local time once, and each local time to its instant once: a
// local conversion makes the C library look at the zone file again, and the
// schedules of a read repeat their times.
class LocalTimeReadScope {
public:
    LocalTimeReadScope();
    ~LocalTimeReadScope();
    LocalTimeReadScope(const LocalTimeReadScope &) = delete;
    LocalTimeReadScope &operator=(const LocalTimeReadScope &) = delete;

    // QDateTime::fromMSecsSinceEpoch, through the thread's scope when it has one.
    static QDateTime fromEpochMs(qint64 ms);
    // QDateTime::toMSecsSinceEpoch, the same way.
    static qint64 toEpochMs(const QDateTime &time);

private:
    // A local time as its date, its millisecond of the day and whether it is
    // daylight time (two instants share the wall clock of a fall-back hour).
    using WallClock = std::pair<qint64, int>;
    static WallClock wallClock(const QDateTime &time);

    QHash<qint64, QDateTime> m_local;
    QHash<WallClock, qint64> m_instants;
    LocalTimeReadScope *m_outer;
};
// The value when it is an object.
std::optional<QJsonObject> asMap(const QJsonValue &value);
// A list: each element through asString, empty ones dropped; a single value:
// a one-element list when it reads non-empty.
QStringList asStringList(const QJsonValue &value);
// The first candidate whose trimmed text form is neither empty nor "null".
QString firstText(std::initializer_list<QJsonValue> candidates);
// value[key] when value is an object; undefined otherwise.
QJsonValue nestedValue(const QJsonValue &value, QLatin1StringView key);
// The value's object, an empty one when it is none.
inline QJsonObject mapOrEmpty(const QJsonValue &value)
{
    return asMap(value).value_or(QJsonObject());
}
// `key`, else `otherKey` when `key` is absent or null.
QJsonValue eitherKey(const QJsonObject &object, QLatin1StringView key, QLatin1StringView otherKey);
bool isAbsent(const QJsonValue &value);
// The local calendar date of a time.
QDate localDate(const QDateTime &time);
// The epoch date-time: local time of millisecond 0.
QDateTime epochDateTime();

// Each object element of a list through `parse`; other elements and those
// the parser rejects with a format error are skipped.
template<typename T, typename Parse>
QList<T> parseList(const QJsonValue &value, Parse parse)
{
    QList<T> items;
    if (!value.isArray())
        return items;
    const QJsonArray elements = value.toArray();
    items.reserve(elements.size());
    for (const QJsonValue &element : elements) {
        if (!element.isObject())
            continue;
        auto read = parse(element.toObject());
        if (read.isSuccess())
            items.append(std::move(read).value());
    }
    return items;
}

} // namespace calendar_json
} // namespace nolk
