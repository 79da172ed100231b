#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

namespace nolk {

// One value in compact JSON text, with Qt's own escaping and number forms.
QByteArray jsonValueText(const QJsonValue &value);

// A compact JSON object whose keys stay in the order they are added (a
// backend's documented order; QJsonObject sorts them). Values are written
// with Qt's own escaping and number forms.
class OrderedJsonObject final {
public:
    OrderedJsonObject &insert(const QString &key, const QJsonValue &value);
    OrderedJsonObject &insert(const QString &key, const OrderedJsonObject &object);
    OrderedJsonObject &insertArray(const QString &key, const QList<OrderedJsonObject> &objects);

    QByteArray toJson() const { return m_members.isEmpty() ? QByteArrayLiteral("{}") : '{' + m_members + '}'; }

private:
    void appendKey(const QString &key);
    void appendObject(const OrderedJsonObject &object);

    QByteArray m_members;
};

} // namespace nolk
