/*
 * Reads loosely typed JSON fields into plain values and compares JSON trees by structure. The
 * field readers treat undefined and null alike through isAbsent, and input that cannot be read
 * ends as an empty value or as the caller's default, with no error reported.
 */
#include "app/models/shared_model_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include "app/common/text/json_text_form.h"

#include <QtCore/QVariant>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk::shared_model_json {

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

QString readText(const QJsonValue &value)
{
    return isAbsent(value) ? QString() : jsonTextOrEmpty(value);
}

std::optional<QString> readOptionalText(const QJsonValue &value)
{
    if (isAbsent(value))
        return std::nullopt;
    // Text of spaces alone is trimmed to nothing and so counts as no value.
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

qint64 readInteger(const QJsonValue &value, qint64 fallback)
{
    if (isAbsent(value))
        return fallback;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return fallback;
        // A JSON integer stays exact through the variant; as a double, 9007199254740993 would
        // already be rounded to 9007199254740992.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
            return variant.toLongLong();
        // A real beyond the 64-bit range has no integer to give: the default, as for a text.
        const double whole = std::trunc(number);
        // Casting a double outside the qint64 range is undefined, so it is tested first; 2^63
        // itself is out, -2^63 still fits.
        if (whole >= 0x1p63 || whole < -0x1p63)
            return fallback;
        return qint64(whole);
    }
    bool ok = false;
    // "42" gives 42, but "3.7" gives the fallback, although the number 3.7 gives 3.
    const qint64 parsed = jsonTextOrEmpty(value).trimmed().toLongLong(&ok);
    return ok ? parsed : fallback;
}

std::optional<QDateTime> readDateTimeText(const QString &text)
{
    QString normalised = text.trimmed();
    if (normalised.isEmpty())
        return std::nullopt;
    // "2024-05-01 10:30:00" becomes "2024-05-01T10:30:00" before parsing.
    if (const qsizetype space = normalised.indexOf(u' '); space >= 0)
        normalised[space] = u'T';
    const QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

} // namespace nolk::shared_model_json

namespace nolk {

bool deepJsonEquals(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isArray() && b.isArray()) {
        const QJsonArray left = a.toArray();
        const QJsonArray right = b.toArray();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!deepJsonEquals(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    if (a.isObject() && b.isObject()) {
        const QJsonObject left = a.toObject();
        const QJsonObject right = b.toObject();
        if (left.size() != right.size())
            return false;
        // With equal sizes, finding each left key on the right is enough; no second pass is
        // needed.
        for (auto it = left.constBegin(); it != left.constEnd(); ++it) {
            const auto other = right.constFind(it.key());
            if (other == right.constEnd() || !deepJsonEquals(it.value(), other.value()))
                return false;
        }
        return true;
    }
    // Scalars and pairs of different kinds, such as an array against an object, are decided here.
    return a == b;
}

} // namespace nolk
