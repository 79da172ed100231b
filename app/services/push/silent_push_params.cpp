/*
 * Reads loosely typed JSON values as text, integers, objects and local times, giving none where a
 * value does not fit. Text is trimmed before it is judged or parsed. The time reader builds on the
 * integer one, so a time sent as text is accepted too.
 */
#include "app/services/push/silent_push_params.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QVariant>

#include <cmath>

namespace nolk {

std::optional<QString> silentPushText(const QJsonValue &value)
{
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<qint64> silentPushInteger(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (value.isDouble()) {
        // Whole numbers are taken as integers, since a double loses digits above 2^53:
        // 9007199254740993 would become 9007199254740992.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
            return variant.toLongLong();
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        const double whole = std::trunc(number);
        // The lower bound -2^63 fits a qint64 but 2^63 does not, and casting a double outside the
        // range is undefined.
        if (whole >= 0x1p63 || whole < -0x1p63)
            return std::nullopt;
        return qint64(whole);
    }
    bool ok = false;
    // Text must be a whole number: "12" gives 12 and "12.5" none, although the number 12.5 gives
    // 12.
    const qint64 parsed = jsonTextOrEmpty(value).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return parsed;
}

std::optional<QJsonObject> silentPushObject(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QDateTime> silentPushLocalTime(const QJsonValue &value)
{
    const std::optional<qint64> ms = silentPushInteger(value);
    if (!ms)
        return std::nullopt;
    // Years 1 to 9999: what an ISO-8601 text and the calendar views can show.
    constexpr qint64 kFirstMs = -62135596800000LL;
    constexpr qint64 kLastMs = 253402300799999LL;
    if (*ms < kFirstMs || *ms > kLastMs)
        return std::nullopt;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace nolk
