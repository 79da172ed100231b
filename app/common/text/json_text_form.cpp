#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QVariant>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

std::optional<QString> jsonTextForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return std::nullopt;
    case QJsonValue::Bool: return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: {
        // Integers and reals stay apart: 200 reads "200", 200.0 reads "200.0".
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
            return QString::number(variant.toLongLong());
        const double real = value.toDouble();
        if (std::isfinite(real) && real == std::trunc(real) && std::fabs(real) < 1e15)
            return QString::number(static_cast<qint64>(real)) + u".0"_s;
        // Shortest round-trip digits: 0.1 reads "0.1", not its 17-digit expansion.
        return QString::number(real, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

} // namespace nolk
