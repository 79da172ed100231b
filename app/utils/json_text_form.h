#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QString>

namespace nolk {

// The text form of a JSON value as the server's loosely typed fields are
// read: "" for null or absent, whole numbers without a fraction.
QString jsonTextForm(const QJsonValue &value);

} // namespace nolk
