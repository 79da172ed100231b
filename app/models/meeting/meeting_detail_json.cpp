/*
 * Reads loosely typed JSON values as integers, booleans, texts and lists, giving a fallback where
 * a value does not fit. The integer and boolean readers take a real JSON number as it stands and
 * turn to the text form for other values, so 42 and "42" read alike. That text comes from
 * string(), which trims it; the list readers pass their elements through it too and drop those
 * that end up empty. No state is shared between calls.
 */
#include "app/models/meeting/meeting_detail_json.h"

#include "app/common/text/json_text_form.h"
#include "app/models/meeting/meeting_list_item.h"

#include <QtCore/QVariant>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk::meeting_detail_json {
namespace {

// A real truncated toward zero, kept inside the range of qint64.
qint64 truncated(double number)
{
    // NaN and the infinities have no integer value, and casting them would be undefined behaviour.
    if (!std::isfinite(number))
        return 0;
    // Just below 2^63 (about 9.22e18), so the cast after the clamp stays defined: -2.7 gives -2
    // and 1e30 gives 9200000000000000000.
    constexpr double kLimit = 9.2e18;
    return qint64(std::trunc(std::clamp(number, -kLimit, kLimit)));
}

std::optional<qint64> numberOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // An integer skips the double, which would round values beyond 2^53.
    if (isInteger(value))
        return value.toVariant().toLongLong();
    return truncated(value.toDouble());
}

// Appends to one shared list while it recurses, so the order is that of the walk. Object keys are
// not emitted, and null adds nothing.
void flattenInto(const QJsonValue &value, QStringList &out)
{
    switch (value.type()) {
    case QJsonValue::String:
    case QJsonValue::Double:
    case QJsonValue::Bool: {
        const QString text = string(value);
        if (!text.isEmpty())
            out.append(text);
        return;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            flattenInto(element, out);
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            flattenInto(it.value(), out);
        return;
    }
    default: return;
    }
}

} // namespace

bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    // type() reports Double for integers and reals alike; the type of the variant tells them
    // apart.
    const int type = value.toVariant().typeId();
    return type == QMetaType::LongLong || type == QMetaType::Int;
}

std::optional<qint64> parseInteger(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    // The sign goes before the prefix is looked for, so "-0x1F" leaves "1F" in base 16 and gives
    // -31.
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(u"0x"_s, Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    // Only plain digits: no inner sign, blank or group separator.
    if (digits.isEmpty())
        return std::nullopt;
    // toLongLong would take a second sign itself: without this check "+-5" would read as -5.
    for (const QChar c : digits) {
        const bool decimal = c >= u'0' && c <= u'9';
        const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!decimal && !(base == 16 && hex))
            return std::nullopt;
    }
    bool ok = false;
    // Parsed without its sign, the magnitude is at most 2^63 - 1, so negating it cannot overflow.
    const qint64 magnitude = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -magnitude : magnitude;
}

QString string(const QJsonValue &value)
{
    return jsonTextOrEmpty(value).trimmed();
}

qint64 integer(const QJsonValue &value)
{
    if (const std::optional<qint64> number = numberOf(value))
        return *number;
    return parseInteger(string(value)).value_or(0);
}

std::optional<qint64> integerOrNull(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (const std::optional<qint64> number = numberOf(value))
        return number;
    const QString text = string(value);
    if (text.isEmpty())
        return std::nullopt;
    return parseInteger(text);
}

bool boolean(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    // Any number but zero is true, while a text must match: 2 is true, "2" is false.
    if (value.isDouble())
        return value.toDouble() != 0;
    const QString text = string(value).toLower();
    return text == u"true"_s || text == u"1"_s;
}

QJsonArray list(const QJsonValue &value)
{
    return value.isArray() ? value.toArray() : QJsonArray();
}

QJsonObject map(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

QStringList strings(const QJsonValue &value)
{
    QStringList out;
    const QJsonArray array = list(value);
    for (const QJsonValue &element : array) {
        const QString text = string(element);
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

QString firstNonEmpty(std::initializer_list<QString> texts)
{
    for (const QString &text : texts) {
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString scalarString(const QJsonValue &value)
{
    if (value.isString() || value.isDouble() || value.isBool())
        return string(value);
    return {};
}

QStringList flattenText(const QJsonValue &value)
{
    QStringList out;
    flattenInto(value, out);
    return out;
}

QString moduleContentString(const QJsonValue &value)
{
    // The whole text has to equal a token, so a sentence that merely contains "Error" is kept.
    const QString text = string(value);
    if (text == u"Uploading"_s || text == u"Transcribing"_s || text == u"Analyzing"_s || text == u"Backfilling"_s
        || text == u"Error"_s || isMeetingProcessingFailed(text))
        return {};
    return text;
}

std::optional<QString> optionalString(const QJsonValue &value)
{
    QString text = string(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace nolk::meeting_detail_json
