#pragma once

// The views a chat bubble shows that are not built yet. Each hook names what
// it stands in for and carries the least the bubble needs; tests replace them
// through replaceForTesting().

#include "app/models/chat_message.h"
#include "app/models/chat_schedule_card_data.h"
#include "app/models/chat_source_item.h"
#include "app/providers/chat_session_notifier.h"

#include <QtCore/QJsonObject>

#include <functional>
#include <memory>

class QWidget;

namespace nolk {

struct MessageShareCreateResult;

namespace seam {

class ChatTtsService;

// What the row under a finished reply is given.
struct ChatAssistantActionsParams {
    QString clientId;
    QString replyText;
    QList<ChatContentBlock> blocks;
    int topPadding = 4;
    AssistantMessageFeedback feedback = AssistantMessageFeedback::none;
    std::function<void(AssistantMessageFeedback)> onFeedback;
    std::function<QCoro::Task<MessageShareCreateResult>()> createShareLink;
    std::shared_ptr<ChatTtsService> ttsService;
    QList<ChatSourceItem> sources;
    bool isKbSources = false;
    std::function<void()> onRegenerate;
    std::function<void()> onDelete;
    bool showMoreMenu = true;
};

// What the user's own bubble is given.
struct ChatUserMessageParams {
    ChatMessage message;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
    int maxWidth = 556;
};

struct ChatBubbleNeighbourViews {
    // _AssistantResponseActions, the action row: stands in with the sources
    // chip alone (nothing without sources); no copy, rating, read-aloud or share.
    std::function<QWidget *(const ChatAssistantActionsParams &params)> assistantActions;
    // ChatUserMessage, the user's bubble: stands in with its typed text in a
    // plain bubble; no voice, attachments or hover actions.
    std::function<QWidget *(const ChatUserMessageParams &params)> userMessage;
    // ChatScheduleCard: none, so a schedule card shows as a generic card.
    std::function<QWidget *(const ChatScheduleCardData &data, bool actionable,
                            std::function<void(const ChatScheduleCardItem &)> onConfirm)>
        scheduleCard;
    // The podcast list and music cards and the fallback weather cards, by card
    // name: none, so they show as generic cards.
    std::function<QWidget *(const QString &name, const QJsonObject &data)> namedCard;
    // The diagram block: none, so the diagram's source shows as markdown.
    std::function<QWidget *(const QString &text)> graphBlock;

    static ChatBubbleNeighbourViews &current();
    // The defaults come back after the test case.
    static ChatBubbleNeighbourViews &replaceForTesting();
};

} // namespace seam
} // namespace nolk
