/*
 * Turns a JSON value into text by its type, with arrays and objects as compact JSON and both null
 * and undefined as a null string.
 */
#include "app/utils/json_text_form.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

QString jsonTextForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers print without a point or exponent, 3.0 as "3"; the bound keeps the cast
        // within qint64 and leaves infinity to the line below.
        if (std::floor(number) == number && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        // Seventeen significant digits are enough to read the same double back.
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return {};
}

} // namespace nolk
