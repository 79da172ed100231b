/*
 * Turns loosely typed JSON values into Qt types, answering with a fallback, none or an empty value
 * when a value does not read. Text readers build on asString, so absence, blanks and the word
 * "null" mean the same to them. Epoch times pass through LocalTimeReadScope::fromEpochMs, which
 * consults the innermost scope of the current thread and converts directly when there is none.
 * Scopes nest through m_outer, so they must end in reverse order on the thread that created them.
 */
#include "app/services/calendar/calendar_json.h"

#include "app/common/text/json_text_form.h"
#include "app/models/shared_model_json.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk::calendar_json {

bool isAbsent(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

QString asString(const QJsonValue &value, const QString &fallback)
{
    if (isAbsent(value))
        return fallback;
    const QString text = jsonTextOrEmpty(value).trimmed();
    // Compared after trimming and with case kept: " null " gives the fallback, "NULL" stays a
    // text.
    if (text.isEmpty() || text == u"null")
        return fallback;
    return text;
}

std::optional<QString> nullableString(const QJsonValue &value)
{
    QString text = asString(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool asBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (isAbsent(value))
        return false;
    const QString text = jsonTextOrEmpty(value).toLower();
    // Texts are stricter than numbers: the number 2 is true, the text "2" is false.
    return text == u"true" || text == u"1";
}

std::optional<double> asDouble(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::optional(value.toDouble()) : std::nullopt;
    if (isAbsent(value))
        return std::nullopt;
    bool ok = false;
    const double parsed = jsonTextOrEmpty(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

qint64 asInteger(const QJsonValue &value, qint64 fallback)
{
    return shared_model_json::readInteger(value, fallback);
}

namespace {

// The innermost live scope of this thread. Being per thread, its hashes need no lock.
thread_local LocalTimeReadScope *t_readScope = nullptr;

std::optional<QDateTime> fromEpochMs(qint64 ms)
{
    // Outside what a date-time holds the value does not read. Already local time.
    QDateTime time = LocalTimeReadScope::fromEpochMs(ms);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace

LocalTimeReadScope::LocalTimeReadScope()
    : m_outer(t_readScope)
{
    // A nested scope starts with empty caches and does not look into the outer one.
    t_readScope = this;
}

LocalTimeReadScope::~LocalTimeReadScope()
{
    // Ending an outer scope before an inner one would leave this pointer on a destroyed scope once
    // the inner one ends.
    t_readScope = m_outer;
}

LocalTimeReadScope::WallClock LocalTimeReadScope::wallClock(const QDateTime &time)
{
    // Doubling the millisecond frees the lowest bit for the daylight flag: 01:30 is 5,400,000 ms,
    // so 10,800,000 in standard time and 10,800,001 in daylight time. The largest value,
    // 172,799,999, fits an int.
    return {time.date().toJulianDay(), time.time().msecsSinceStartOfDay() * 2 + (time.isDaylightTime() ? 1 : 0)};
}

QDateTime LocalTimeReadScope::fromEpochMs(qint64 ms)
{
    LocalTimeReadScope *scope = t_readScope;
    if (!scope)
        return QDateTime::fromMSecsSinceEpoch(ms);
    const auto found = scope->m_local.constFind(ms);
    if (found != scope->m_local.cend())
        return *found;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
    scope->m_local.insert(ms, time);
    // Also fills the reverse cache, so writing this time back as milliseconds needs no second
    // conversion.
    if (time.isValid())
        scope->m_instants.insert(wallClock(time), ms);
    return time;
}

qint64 LocalTimeReadScope::toEpochMs(const QDateTime &time)
{
    LocalTimeReadScope *scope = t_readScope;
    // The key holds no zone: 10:00 UTC and 10:00 local would share an entry, so other time specs
    // bypass the cache.
    if (!scope || time.timeSpec() != Qt::LocalTime || !time.isValid())
        return time.toMSecsSinceEpoch();
    const WallClock key = wallClock(time);
    const auto found = scope->m_instants.constFind(key);
    if (found != scope->m_instants.cend())
        return *found;
    const qint64 ms = time.toMSecsSinceEpoch();
    scope->m_instants.insert(key, ms);
    return ms;
}

std::optional<QDateTime> asDateTime(const QJsonValue &value)
{
    if (value.isDouble()) {
        // The lowest qint64 marks "did not read", so that one value cannot be read as a time.
        constexpr qint64 kNone = std::numeric_limits<qint64>::min();
        const qint64 ms = asInteger(value, kNone);
        if (ms == kNone)
            return std::nullopt;
        return fromEpochMs(ms);
    }
    if (isAbsent(value))
        return std::nullopt;
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    // Tried before ISO, so "20240115" counts as 20,240,115 milliseconds after the epoch, not as a
    // date.
    const qint64 ms = text.toLongLong(&isNumber);
    if (isNumber)
        return fromEpochMs(ms);
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

std::optional<QJsonObject> asMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

QStringList asStringList(const QJsonValue &value)
{
    QStringList texts;
    if (value.isArray()) {
        const QJsonArray elements = value.toArray();
        for (const QJsonValue &element : elements) {
            const QString text = asString(element);
            if (!text.isEmpty())
                texts.append(text);
        }
        return texts;
    }
    const QString single = asString(value);
    if (!single.isEmpty())
        texts.append(single);
    return texts;
}

QString firstText(std::initializer_list<QJsonValue> candidates)
{
    for (const QJsonValue &candidate : candidates) {
        const QString text = asString(candidate);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QJsonValue nestedValue(const QJsonValue &value, QLatin1StringView key)
{
    if (!value.isObject())
        return QJsonValue(QJsonValue::Undefined);
    return value.toObject().value(key);
}

QJsonValue eitherKey(const QJsonObject &object, QLatin1StringView key, QLatin1StringView otherKey)
{
    const QJsonValue first = object.value(key);
    // Presence decides, not content: an empty text under key still wins over otherKey, where
    // firstText would move on.
    return isAbsent(first) ? object.value(otherKey) : first;
}

QDate localDate(const QDateTime &time)
{
    // A conversion costs a zone look-up; most times are local already.
    return time.timeSpec() == Qt::LocalTime ? time.date() : time.toLocalTime().date();
}

QDateTime epochDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
}

} // namespace nolk::calendar_json
