/*
 * Builds the reply being streamed as a list of content blocks and writes it into the caller's
 * message list. mergeContentItem() takes the items in order of arrival and extends, replaces or
 * appends a block, or changes only the loading text; nothing shows in the messages until
 * applyBlocks() rebuilds the active reply from the blocks. patchStreamServerIds() works apart from
 * the blocks and ties the reply to its user message by server ids. The blocks hold one reply, so
 * clear() has to come before the next, or its text would be added to the old blocks.
 */
#include "app/services/chat/chat_stream_manager.h"

#include <QtCore/QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Gives -1 without an active id or a matching message, which the callers take as nothing to do.
qsizetype chatStreamReplyIndex(const std::optional<QString> &activeAssistantId, const QList<ChatMessage> &messages)
{
    if (!activeAssistantId)
        return -1;
    // The reply being streamed is almost always the last message.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages.at(i).id() == *activeAssistantId)
            return i;
    }
    return -1;
}

// Makes none and blank the same empty text, so that callers need a single isEmpty() test.
QString chatStreamTrimmed(const std::optional<QString> &text)
{
    return text.value_or(QString()).trimmed();
}

// A JSON null counts as no time, while 0 counts as one.
bool chatStreamHasTime(const std::optional<QJsonObject> &extra, QStringView key)
{
    return extra && extra->contains(key) && !extra->value(key).isNull();
}

QJsonArray chatStreamSources(const std::optional<QJsonObject> &extra)
{
    if (!extra)
        return {};
    const QJsonValue sources = extra->value(ChatBlockExtraKeys::sources);
    return sources.isArray() ? sources.toArray() : QJsonArray();
}

} // namespace

// Tells which sub-types arrive in pieces that grow one block. An item without a sub-type is never
// one of them.
bool ChatStreamManager::isAppendingSubType(const std::optional<QString> &subType)
{
    if (!subType)
        return false;
    static const QStringList *const appending
        = new QStringList {u"body"_s, u"bubble"_s, u"thought"_s, u"report"_s, u"abstract"_s, u"title"_s, u"command"_s};
    return appending->contains(*subType);
}

void ChatStreamManager::clear()
{
    blocks.clear();
    loadingText.reset();
    currentAgentType.reset();
    currentConversationMode.reset();
}

// Adds a piece of text and merges the item's details under different rules: the first content id
// stays, while a later non-blank business type or time replaces the earlier one. The text may be
// empty: an item with only an end time leaves the text alone and adds "endTime" to the extra map.
void ChatStreamManager::appendToBlock(qsizetype index, const ChatContentItem &item, QStringView addition)
{
    ChatContentBlock grown = blocks.at(index).copyWithAppended(addition);
    const std::optional<QJsonObject> &current = grown.extra();
    // Edited as a copy and put back only if something changed, so a plain text piece leaves the
    // block's extra map as it was.
    QJsonObject extra = current.value_or(QJsonObject());
    bool changed = false;
    const QString contentId = chatStreamTrimmed(item.contentId);
    if (!grown.contentId() && !contentId.isEmpty()) {
        extra.insert(ChatBlockExtraKeys::contentId, contentId);
        changed = true;
    }
    const QString businessType = chatStreamTrimmed(item.businessType);
    if (!businessType.isEmpty() && grown.businessType() != businessType) {
        extra.insert(ChatBlockExtraKeys::businessType, businessType);
        changed = true;
    }
    for (const QStringView key : {ChatBlockExtraKeys::startTime, ChatBlockExtraKeys::endTime}) {
        if (chatStreamHasTime(item.extra, key) && item.extra->value(key) != extra.value(key)) {
            extra.insert(key, item.extra->value(key));
            changed = true;
        }
    }
    blocks[index] = changed ? grown.withExtra(std::move(extra)) : std::move(grown);
}

// Replaces only the first match and in its place, so an updated block does not jump to the end of
// the reply.
template<typename Matches>
void ChatStreamManager::replaceFirstOrAppend(ChatContentBlock block, Matches matches)
{
    const auto found = std::find_if(blocks.begin(), blocks.end(), matches);
    if (found != blocks.end())
        *found = std::move(block);
    else
        blocks.append(std::move(block));
}

// The first branch that fits decides, and sub-types are tested before most types, so the order of
// the branches matters: an item with sub-type "body" extends the body whatever its type is. "Hel"
// and then "lo" grow the same block, even if other blocks were added in between.
void ChatStreamManager::mergeContentItem(const ChatContentItem &item)
{
    const QString addition = item.text.value_or(QString());
    if (isAppendingSubType(item.subType)) {
        const auto same = std::find_if(blocks.cbegin(), blocks.cend(), [&item](const ChatContentBlock &block) {
            return block.subType() == item.subType;
        });
        if (same != blocks.cend()) {
            appendToBlock(same - blocks.cbegin(), item, addition);
            return;
        }
        // An empty first piece opens no block unless it brings a time; a thought that starts
        // without text must keep its start time.
        if (addition.isEmpty() && !chatStreamHasTime(item.extra, ChatBlockExtraKeys::startTime)
            && !chatStreamHasTime(item.extra, ChatBlockExtraKeys::endTime))
            return;
        blocks.append(ChatContentBlock::fromChatContentItem(item));
        return;
    }
    if (item.subType == u"progress") {
        // An empty progress text leaves the previous loading text standing.
        if (!addition.isEmpty())
            loadingText = addition;
        return;
    }
    if (item.subType == u"graph") {
        if (!addition.isEmpty())
            blocks.append(ChatContentBlock::fromChatContentItem(item));
        return;
    }
    // A card without text is not dropped here but goes on to the type checks below.
    if (item.isCard() && !addition.isEmpty()) {
        blocks.append(ChatContentBlock::fromChatContentItem(item));
        return;
    }
    if (item.subType == u"connector_status" || item.subType == u"connector_authorization"
        || item.isConnectorConfirmation()) {
        ChatContentBlock block = ChatContentBlock::fromChatContentItem(item);
        const bool status = !item.isConnectorConfirmation();
        // Copied out before the block is moved away, because the predicate still needs it. With a
        // content id only a block of the same kind and id is replaced; without one, the first
        // block of that kind is.
        const std::optional<QString> contentId = block.contentId();
        replaceFirstOrAppend(std::move(block), [status, &contentId](const ChatContentBlock &existing) {
            const bool sameKind = status ? existing.isConnectorStatus() : existing.isConnectorConfirmation();
            return sameKind && (!contentId || existing.contentId() == contentId);
        });
        return;
    }
    if (item.type == u"sources") {
        const auto existing = std::find_if(blocks.begin(), blocks.end(),
                                           [](const ChatContentBlock &block) { return block.isSources(); });
        if (existing == blocks.end()) {
            blocks.append(ChatContentBlock::fromChatContentItem(item));
            return;
        }
        // All sources share one block: [A, B] followed by [C] becomes [A, B, C], and repeated
        // entries are kept. The rebuilt block takes the new item's sub-type and holds nothing in
        // its extra map but the sources.
        QJsonArray sources = chatStreamSources(existing->extra());
        for (const QJsonValue &source : chatStreamSources(item.extra))
            sources.append(source);
        *existing = ChatContentBlock(u"sources"_s, item.subType, QString(),
                                     QJsonObject {{ChatBlockExtraKeys::sources.toString(), sources}});
        return;
    }
    // Each of these becomes a block of its own, even without text, as its content need not be in
    // the text.
    if (item.type == u"image" || item.type == u"file" || item.type == u"audio") {
        blocks.append(ChatContentBlock::fromChatContentItem(item));
        return;
    }
    if (item.type == u"suggestion") {
        ChatContentBlock block = ChatContentBlock::fromChatContentItem(item);
        // Same rule as for the connector blocks: a matching id, or without an id the first
        // suggestion, is replaced.
        const std::optional<QString> contentId = block.contentId();
        replaceFirstOrAppend(std::move(block), [&contentId](const ChatContentBlock &existing) {
            return existing.isFollowUpSuggestion() && (!contentId || existing.contentId() == contentId);
        });
        return;
    }
    // Whatever is left becomes a new block if it has text and is otherwise dropped.
    if (!addition.isEmpty())
        blocks.append(ChatContentBlock::fromChatContentItem(item));
}

// The reply is rebuilt from all blocks on each call, not patched with the latest item, so several
// merges can share one call.
void ChatStreamManager::applyBlocks(const std::optional<QString> &activeAssistantId, bool isStreaming,
                                    QList<ChatMessage> &messages) const
{
    const qsizetype index = chatStreamReplyIndex(activeAssistantId, messages);
    if (index < 0)
        return;
    messages[index] = ChatMessage::replyFromBlocks(messages.at(index), blocks, isStreaming);
}

void ChatStreamManager::patchStreamServerIds(const std::optional<QString> &activeAssistantId,
                                             const std::optional<QString> &messageId, QList<ChatMessage> &messages,
                                             const std::optional<QString> &userMessageId) const
{
    const QString replyId = chatStreamTrimmed(messageId);
    const QString userId = chatStreamTrimmed(userMessageId);
    if (replyId.isEmpty() && userId.isEmpty())
        return;
    const qsizetype replyIndex = chatStreamReplyIndex(activeAssistantId, messages);
    if (replyIndex < 0)
        return;
    // Turns an empty id into none, so that copyWith() is not handed an empty text as an id.
    const auto given = [](const QString &id) { return id.isEmpty() ? std::nullopt : std::optional<QString>(id); };
    messages[replyIndex] = messages.at(replyIndex).copyWith(std::nullopt, given(replyId), given(userId));
    const ChatMessage &reply = messages.at(replyIndex);
    // A user id passed in wins, and a blank one ends the method below; only when none is passed
    // does the reply's stored pairing serve.
    const QString target = userMessageId ? userId : chatStreamTrimmed(reply.pairedUserMessageId());
    if (target.isEmpty())
        return;
    qsizetype userIndex = -1;
    // A user message that already has the id comes first. Otherwise the search goes back from the
    // reply to the nearest user message without a server id, the one not yet matched: for [user
    // u1, reply, user without id, reply] and target u2 that is index 2. Messages with another id
    // are passed over, so their ids are not overwritten.
    for (qsizetype i = 0; i < messages.size() && userIndex < 0; ++i) {
        if (messages.at(i).role() == MessageRole::user && messages.at(i).serverMessageId() == target)
            userIndex = i;
    }
    for (qsizetype i = replyIndex - 1; i >= 0 && userIndex < 0; --i) {
        if (messages.at(i).role() == MessageRole::user && !messages.at(i).hasServerMessageId())
            userIndex = i;
    }
    if (userIndex < 0)
        return;
    // Completes the link in both directions: the user message gets its own server id and that of
    // the reply, read from the message patched above.
    messages[userIndex]
        = messages.at(userIndex).copyWith(std::nullopt, target, std::nullopt, given(reply.serverMessageId()));
}

} // namespace nolk
