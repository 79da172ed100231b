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

// What the user's own bubble is given.
struct ChatUserMessageParams {
    ChatMessage message;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
    int maxWidth = 556;
};

struct ChatBubbleNeighbourViews {
    // ChatUserMessage, the user's bubble: stands in with its typed text in a
    // plain bubble; no voice, attachments or hover actions.
    std::function<QWidget *(const ChatUserMessageParams &params)> userMessage;
    // The diagram block: none, so the diagram's source shows as markdown.
    std::function<QWidget *(const QString &text)> graphBlock;

    static ChatBubbleNeighbourViews &current();
    // The defaults come back after the test case.
    static ChatBubbleNeighbourViews &replaceForTesting();
};

} // namespace seam
} // namespace nolk
