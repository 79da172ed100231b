#include "app/common/text/ordered_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QVariant>

#include <cmath>
#include <optional>

namespace nolk {

namespace {

// Qt's own form of a text without control characters or surrogates: only
// the quote and the backslash are escaped, the rest is written as UTF-8.
std::optional<QByteArray> plainJsonString(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.isSurrogate())
            return std::nullopt;
    }
    QByteArray quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::optional<QByteArray> directJsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QJsonValue::Null: return QByteArrayLiteral("null");
    case QJsonValue::String: return plainJsonString(value.toString());
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong || number.typeId() == QMetaType::Int)
            return QByteArray::number(number.toLongLong());
        if (!std::isfinite(value.toDouble()))
            return std::nullopt;
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array: {
        QByteArray text = "[";
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const std::optional<QByteArray> element = directJsonText(array.at(i));
            if (!element)
                return std::nullopt;
            if (i > 0)
                text += ',';
            text += *element;
        }
        return text + ']';
    }
    case QJsonValue::Object: {
        QByteArray text = "{";
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::optional<QByteArray> key = plainJsonString(it.key());
            const std::optional<QByteArray> member = directJsonText(it.value());
            if (!key || !member)
                return std::nullopt;
            if (text.size() > 1)
                text += ',';
            text += *key + ':' + *member;
        }
        return text + '}';
    }
    case QJsonValue::Undefined: break;
    }
    return std::nullopt;
}

} // namespace

// A value alone in an array, its brackets dropped; what Qt writes plainly is
// written directly, as Qt writes it (a document per value is slow).
QByteArray jsonValueText(const QJsonValue &value)
{
    if (std::optional<QByteArray> direct = directJsonText(value))
        return *direct;
    const QByteArray array = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QJsonValue &value)
{
    appendMember(key, jsonValueText(value));
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const OrderedJsonObject &object)
{
    appendMember(key, object.toJson());
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QList<OrderedJsonObject> &objects)
{
    QByteArray array = "[";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            array += ',';
        array += objects.at(i).toJson();
    }
    appendMember(key, array + ']');
    return *this;
}

void OrderedJsonObject::appendMember(const QString &key, const QByteArray &encodedValue)
{
    if (!m_members.isEmpty())
        m_members += ',';
    const std::optional<QByteArray> quoted = plainJsonString(key);
    m_members += quoted ? *quoted : jsonValueText(key);
    m_members += ':';
    m_members += encodedValue;
}

} // namespace nolk
