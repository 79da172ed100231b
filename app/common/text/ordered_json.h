#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// One value in compact JSON text, with Qt's own escaping and number forms.
QByteArray jsonValueText(const QJsonValue &value);

// A compact JSON object whose keys stay in the order they are added (a
// backend's documented order; QJsonObject sorts them). Values are written
// with Qt's own escaping and number forms.
class OrderedJsonObject final {
public:
    OrderedJsonObject &insert(const QString &key, const QJsonValue &value);
    // The common values without a QJsonValue of their own, for writers of
    // many values; written as insert() writes them.
    OrderedJsonObject &insertText(const QString &key, const QString &value);
    OrderedJsonObject &insertInteger(const QString &key, qint64 value);
    OrderedJsonObject &insertBool(const QString &key, bool value);
    // Integers and nulls (none).
    OrderedJsonObject &insertIntegers(const QString &key, const QList<std::optional<qint64>> &values);
    OrderedJsonObject &insert(const QString &key, const OrderedJsonObject &object);
    OrderedJsonObject &insertArray(const QString &key, const QList<OrderedJsonObject> &objects);
    // An array of objects, each keeping its own order.
    OrderedJsonObject &insert(const QString &key, const QList<OrderedJsonObject> &objects)
    {
        return insertArray(key, objects);
    }

    QByteArray toJson() const { return m_members.isEmpty() ? QByteArrayLiteral("{}") : '{' + m_members + '}'; }

private:
    void appendKey(const QString &key);
    void appendObject(const OrderedJsonObject &object);

    QByteArray m_members;
};

} // namespace nolk
