/*
 * Builds compact JSON by appending text straight to one byte buffer, which is what keeps members
 * in insertion order. Each insert writes the key through appendKey(), then its value; common
 * values are formatted in place, and the rest go through a one-element Qt document so that their
 * escaping and number forms match Qt's. The buffer holds the members without the outer braces,
 * which are added when the object is nested or output.
 */
#include "app/common/text/ordered_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QVariant>

namespace nolk {
namespace {

// Printable ASCII without a quote or a backslash is written as it is by Qt too.
bool writtenAsIs(const QString &text)
{
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || unit > 0x7e || unit == u'"' || unit == u'\\')
            return false;
    }
    return true;
}

void appendValueText(QByteArray &out, const QJsonValue &value);

// A text as Qt writes it; printable ASCII in place, without a value or a document.
void appendText(QByteArray &out, const QString &text)
{
    if (!writtenAsIs(text)) {
        // The two functions call each other, but this cannot loop: appendValueText() comes back
        // here only for text that passes writtenAsIs().
        appendValueText(out, QJsonValue(text));
        return;
    }
    const qsizetype at = out.size();
    // One byte per character suffices because the text is all ASCII; the 2 is for the quotes, so a
    // three-letter text grows the buffer by 5.
    out.resize(at + text.size() + 2);
    char *write = out.data() + at;
    *write++ = '"';
    for (const QChar c : text)
        *write++ = char(c.unicode());
    *write = '"';
}

// Appends what jsonValueText gives, without a document for the common values.
void appendValueText(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: out += "null"; return;
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; return;
    case QJsonValue::String: {
        const QString text = value.toString();
        if (writtenAsIs(text)) {
            appendText(out, text);
            return;
        }
        break;
    }
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        // Only whole numbers are written directly; a fraction leaves the switch so that Qt picks
        // its digits.
        if (number.typeId() == QMetaType::LongLong || number.typeId() == QMetaType::Int) {
            out += QByteArray::number(number.toLongLong());
            return;
        }
        break;
    }
    default: break;
    }
    // Arrays, objects, fractions and text needing escapes end here. A value of 0.5 gives "[0.5]",
    // and skipping the first byte and taking two fewer leaves "0.5". An undefined value becomes
    // null, as Qt arrays store it.
    const QByteArray array = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    out.append(array.constData() + 1, array.size() - 2);
}

} // namespace

// A value alone in an array, its brackets dropped.
QByteArray jsonValueText(const QJsonValue &value)
{
    QByteArray text;
    appendValueText(text, value);
    return text;
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QJsonValue &value)
{
    // Keys are not checked for duplicates: inserting the same key twice writes both members.
    appendKey(key);
    appendValueText(m_members, value);
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insertText(const QString &key, const QString &value)
{
    appendKey(key);
    appendText(m_members, value);
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insertInteger(const QString &key, qint64 value)
{
    appendKey(key);
    m_members += QByteArray::number(value);
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insertBool(const QString &key, bool value)
{
    appendKey(key);
    m_members += value ? "true" : "false";
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insertIntegers(const QString &key, const QList<std::optional<qint64>> &values)
{
    appendKey(key);
    m_members += '[';
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            m_members += ',';
        m_members += values[i] ? QByteArray::number(*values[i]) : QByteArrayLiteral("null");
    }
    m_members += ']';
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const OrderedJsonObject &object)
{
    appendKey(key);
    appendObject(object);
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insertArray(const QString &key, const QList<OrderedJsonObject> &objects)
{
    appendKey(key);
    // Room for the two brackets, then for each object its members plus braces and a comma. Objects
    // of 7 and 10 bytes reserve 2 + 10 + 13 = 25 bytes beyond the present size, one more than
    // used, since the first has no comma.
    qsizetype size = m_members.size() + 2;
    for (const OrderedJsonObject &object : objects)
        size += object.m_members.size() + 3;
    m_members.reserve(size);
    m_members += '[';
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            m_members += ',';
        appendObject(objects[i]);
    }
    m_members += ']';
    return *this;
}

void OrderedJsonObject::appendKey(const QString &key)
{
    // An empty buffer means no member yet, because even an empty key leaves its quotes and colon
    // behind.
    if (!m_members.isEmpty())
        m_members += ',';
    appendText(m_members, key);
    m_members += ':';
}

void OrderedJsonObject::appendObject(const OrderedJsonObject &object)
{
    m_members += '{';
    m_members += object.m_members;
    m_members += '}';
}

} // namespace nolk
