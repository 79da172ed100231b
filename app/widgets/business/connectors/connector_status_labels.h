#pragma once

#include "app/widgets/base/nolk_text.h"

#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;
struct ConnectorApp;

// What every view of a connector says of its state: the label, the action
// (none when there is nothing to do) and the tone of the label.
struct ConnectorStatusCopy {
    QString label;
    std::optional<QString> actionLabel;
    NolkTextTone tone = NolkTextTone::accent;

    friend bool operator==(const ConnectorStatusCopy &, const ConnectorStatusCopy &) = default;
};

// The connectors page's texts: a connected app reads "Connected" in the success tone.
ConnectorStatusCopy connectorStatusCopy(const S &texts, const ConnectorApp &app);
// The conversation connector panel's: the same, but a connected app in the secondary tone.
ConnectorStatusCopy conversationConnectorStatusCopy(const S &texts, const ConnectorApp &app);

} // namespace nolk
