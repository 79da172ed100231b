#include "app/common/text/ordered_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace nolk {

// A value alone in an array, its brackets dropped.
QByteArray jsonValueText(const QJsonValue &value)
{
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

OrderedJsonObject &OrderedJsonObject::insertArray(const QString &key, const QList<OrderedJsonObject> &objects)
{
    QByteArray array = QByteArrayLiteral("[");
    for (const OrderedJsonObject &object : objects) {
        if (array.size() > 1)
            array += ',';
        array += object.toJson();
    }
    array += ']';
    appendMember(key, array);
    return *this;
}

void OrderedJsonObject::appendMember(const QString &key, const QByteArray &encodedValue)
{
    if (!m_members.isEmpty())
        m_members += ',';
    m_members += jsonValueText(key) + ':' + encodedValue;
}

} // namespace nolk
