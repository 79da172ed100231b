#pragma once

// Pure readers of silent-push parameters for the bus's listeners: none has
// state, none throws, and each gives none when the parameters lack what it needs.

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>
#include <utility>

namespace nolk {

// The app code and status of a connector push ("appCode", "status"), when
// both are present texts.
std::optional<std::pair<QString, QString>> connectorSilentStatusFromParams(const QJsonObject &params);

} // namespace nolk
