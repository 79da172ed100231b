#pragma once

// The views a chat bubble shows that are not built yet. Each hook names what
// it stands in for and carries the least the bubble needs; tests replace them
// through replaceForTesting().

#include "app/models/chat_message.h"
#include "app/providers/chat_session_notifier.h"

#include <QtCore/QJsonObject>

#include <functional>
#include <memory>

class QWidget;

namespace nolk {

namespace seam {

struct ChatBubbleNeighbourViews {
    // The diagram block: none, so the diagram's source shows as markdown.
    std::function<QWidget *(const QString &text)> graphBlock;

    static ChatBubbleNeighbourViews &current();
    // The defaults come back after the test case.
    static ChatBubbleNeighbourViews &replaceForTesting();
};

} // namespace seam
} // namespace nolk
