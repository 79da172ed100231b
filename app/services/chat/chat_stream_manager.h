#pragma once

#include "app/models/chat/chat_message.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// Folds the content items of a streamed reply into its blocks: text deltas of
// one kind grow one block, items with an identity replace their earlier
// version, sources are concatenated, anything else is a block of its own.
// An item costs its own size: a delta is appended to its block in place, and
// the blocks a rebuilt reply holds share their text with the blocks here.
class ChatStreamManager final {
public:
    // Blocks of the active reply, in order of arrival.
    QList<ChatContentBlock> blocks;
    // The loading or progress line shown while the reply streams.
    std::optional<QString> loadingText;
    std::optional<QString> currentAgentType;
    // Sent back as the mode of a rechat.
    std::optional<QString> currentConversationMode;

    void clear();
    void mergeContentItem(const ChatContentItem &item);

    // Replaces the reply `activeAssistantId` of `messages` by one rebuilt from the blocks.
    void applyBlocks(const std::optional<QString> &activeAssistantId, bool isStreaming,
                     QList<ChatMessage> &messages) const;
    // Writes one event's server ids into the reply and the user message it answers.
    void patchStreamServerIds(const std::optional<QString> &activeAssistantId, const std::optional<QString> &messageId,
                              QList<ChatMessage> &messages, const std::optional<QString> &userMessageId) const;

    // Sub-types whose deltas grow one block each.
    static bool isAppendingSubType(const std::optional<QString> &subType);

private:
    void appendToBlock(qsizetype index, const ChatContentItem &item, QStringView addition);
    // Replaces the first block `matches` accepts, else appends.
    template<typename Matches>
    void replaceFirstOrAppend(ChatContentBlock block, Matches matches);
};

} // namespace nolk
