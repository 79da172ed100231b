#pragma once

#include "app/models/connector_connection_status.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// One connector a reply says it needs, from a connector status block.
struct ChatConnectorStatusItem {
    QString app;
    QString provider;
    QString displayName;
    QString status;
    bool connected = false;

    // None when "status" is present but not text.
    static std::optional<ChatConnectorStatusItem> fromJson(const QJsonObject &json);
    // The block's "connectors" that still need authorisation, in order.
    static QList<ChatConnectorStatusItem> listFromExtra(const std::optional<QJsonObject> &extra);

    ConnectorConnectionStatus connectionStatus() const;
    bool isFullyConnected() const { return connectionStatus() == ConnectorConnectionStatus::connected; }
    bool needsAuthorization() const { return !isFullyConnected(); }
    // "assets/icons/nolk/brand-<id>.svg" of a known app or provider; none otherwise.
    std::optional<QString> brandIconAsset() const;

    friend bool operator==(const ChatConnectorStatusItem &, const ChatConnectorStatusItem &) = default;
};

} // namespace nolk
