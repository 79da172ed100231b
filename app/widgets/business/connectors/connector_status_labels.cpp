/*
 * Maps a connector's connection status to its label, action and tone; the conversation variant
 * starts from the page's copy and changes only the tone of a connected app.
 */
#include "app/widgets/business/connectors/connector_status_labels.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/connector/connector_models.h"

namespace nolk {

ConnectorStatusCopy connectorStatusCopy(const S &texts, const ConnectorApp &app)
{
    switch (app.connectionStatus()) {
    case ConnectorConnectionStatus::connected:
        return {texts.connectorStatusConnected(), std::nullopt, NolkTextTone::success};
    case ConnectorConnectionStatus::actionRequired:
        return {texts.connectorStatusConnect(), texts.connectorReauthorize(), NolkTextTone::accent};
    // Both share the plain Connect copy below, as would a status added without a case of its own.
    case ConnectorConnectionStatus::partial:
    case ConnectorConnectionStatus::disconnected: break;
    }
    return {texts.connectorStatusConnect(), texts.connectorStatusConnect(), NolkTextTone::accent};
}

ConnectorStatusCopy conversationConnectorStatusCopy(const S &texts, const ConnectorApp &app)
{
    // Built on the page's copy, so a changed label or action reaches both views.
    ConnectorStatusCopy copy = connectorStatusCopy(texts, app);
    if (app.connectionStatus() == ConnectorConnectionStatus::connected)
        copy.tone = NolkTextTone::secondary;
    return copy;
}

} // namespace nolk
