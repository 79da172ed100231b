/*
 * Carries out what a user or a reconnect can do to an existing chat: retry a failed reply,
 * regenerate, edit or delete messages, rate or share a reply, confirm a schedule card, and page
 * backwards. Public entry points check ids and services synchronously, then hand copies of their
 * arguments to static coroutines taking a QPointer to the session. After a service call, those
 * coroutines test a guard, and usually the page's mounted state, before touching the session.
 * State changes run inside patchState. Retries and regenerations share the stream fields, which
 * are reset before listenToStream receives the new stream.
 */
#include "app/providers/chat/chat_session_notifier.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/calendar/focus_card_service.h"
#include "app/services/chat/chat_copy_text.h"
#include "app/services/chat/chat_service.h"
#include "app/services/chat/conversation_service.h"
#include "app/services/media/media_url_cache_keys.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

// Retry, regeneration, editing, deletion, the reactions to connectivity and
// the reply actions of the chat session.

namespace nolk {
namespace {

constexpr QStringView kChatSessionActionsTag = u"ChatSession";

// Gives a plain, non-coroutine method an already finished task to return, so its early exits need
// no coroutine frame and its checks run at the call.
QCoro::Task<> chatSessionActionDone()
{
    co_return;
}

QCoro::Task<bool> chatSessionAnswered(bool answer)
{
    co_return answer;
}

// The refusal carries only a message; the other result fields keep their defaults.
QCoro::Task<MessageShareCreateResult> chatSessionShareRefused(QString message)
{
    co_return MessageShareCreateResult {.resMessage = message};
}

bool chatSessionHasHardError(const QList<ChatContentBlock> &blocks)
{
    return std::any_of(blocks.cbegin(), blocks.cend(),
                       [](const ChatContentBlock &block) { return block.isHardError(); });
}

bool chatSessionHasError(const QList<ChatContentBlock> &blocks)
{
    return std::any_of(blocks.cbegin(), blocks.cend(), [](const ChatContentBlock &block) { return block.isError(); });
}

// Returns a copy of the block, so the result stays valid after the list it came from is changed or
// replaced.
std::optional<ChatContentBlock> chatSessionFirstHardError(const QList<ChatContentBlock> &blocks)
{
    const auto found = std::find_if(blocks.cbegin(), blocks.cend(),
                                    [](const ChatContentBlock &block) { return block.isHardError(); });
    return found != blocks.cend() ? std::optional<ChatContentBlock>(*found) : std::nullopt;
}

// Builds an error block with empty text whose extra data names the retry strategy.
// retryFailedAssistantMessage later reads that name back to choose its request, so the marker is
// both something to show and the memory of how to recover. The soft key is written only when true;
// a hard marker simply lacks it.
ChatContentBlock chatSessionErrorMarker(ChatReplyRetryStrategy strategy, bool soft = false)
{
    QJsonObject extra;
    if (soft)
        extra.insert(ChatBlockExtraKeys::soft.toString(), true);
    extra.insert(ChatBlockExtraKeys::retryStrategy.toString(), chatReplyRetryStrategyName(strategy));
    return ChatContentBlock(u"text"_s, u"error"_s, QString(), extra);
}

} // namespace

// Finds the question a reply answers, using server ids only. A reply with a server id matches the
// user message whose responseMessageId equals it; the reply's own pairedUserMessageId is then not
// consulted, even if nothing matches. Only a reply without a server id is looked up through
// pairedUserMessageId. For example, reply "r7" pairs with the question whose responseMessageId is
// "r7".
std::optional<ChatMessage> pairedUserForAssistant(const QList<ChatMessage> &messages, const ChatMessage &reply)
{
    if (reply.role() != MessageRole::assistant)
        return std::nullopt;
    const QString replyId = reply.serverMessageId();
    const QString pairedId = reply.pairedUserMessageId().value_or(QString()).trimmed();
    for (const ChatMessage &message : messages) {
        // Questions without a server id are passed over here, which is why localQuestionOf exists
        // as a second lookup for resends.
        if (message.role() != MessageRole::user || !message.hasServerMessageId())
            continue;
        if (!replyId.isEmpty() ? message.responseMessageId().value_or(QString()).trimmed() == replyId
                               : !pairedId.isEmpty() && message.serverMessageId() == pairedId)
            return message;
    }
    return std::nullopt;
}

// Turns uploaded attachments into the content items of a chat request. Entries without a URL or
// not in the success state are skipped, so with one uploaded and one failed file the array has one
// item. If nothing remains the result is nullopt, not an empty array. With forResend the URL is
// trimmed and an empty thumbnail URL is left out.
std::optional<QJsonArray> ChatSessionNotifier::attachmentContents(const QList<Attachment> &attachments, bool forResend)
{
    QJsonArray items;
    for (const Attachment &attachment : attachments) {
        const QString url
            = forResend ? attachment.url.value_or(QString()).trimmed() : attachment.url.value_or(QString());
        if (url.isEmpty() || attachment.status != UploadStatus::success)
            continue;
        const bool image = attachment.type == AttachmentType::image;
        QJsonObject extra {{u"name"_s, attachment.name}, {u"type"_s, attachment.mimeType}};
        // The size key is present in each item; an unknown size is written as JSON null.
        extra.insert(u"size"_s, attachment.size ? QJsonValue(*attachment.size) : QJsonValue());
        // An image recognised as SVG is sent without a thumbnail URL, even if the attachment has
        // one.
        if (attachment.thumbUrl && (!forResend || !attachment.thumbUrl->isEmpty())
            && !(image && isSvgMediaSource(attachment.name, attachment.mimeType, attachment.localPath, url)))
            extra.insert(u"thumbUrl"_s, *attachment.thumbUrl);
        items.append(QJsonObject {
            {u"type"_s, image ? u"image"_s : u"file"_s}, {u"url"_s, url}, {u"text"_s, u""_s}, {u"extra"_s, extra}});
    }
    return items.isEmpty() ? std::nullopt : std::optional<QJsonArray>(items);
}

// Looks up by local id, not server id, and returns a copy that outlives later changes to the
// message list.
std::optional<ChatMessage> ChatSessionNotifier::messageById(const QString &id) const
{
    const auto found = std::find_if(m_messages.cbegin(), m_messages.cend(),
                                    [&id](const ChatMessage &message) { return message.id() == id; });
    return found != m_messages.cend() ? std::optional<ChatMessage>(*found) : std::nullopt;
}

// The saved and feedback marks are kept outside the message, keyed by its local id, so they have
// to be removed along with it. It does not call patchState itself; callers run it inside theirs.
void ChatSessionNotifier::dropMarksOf(const QString &messageId)
{
    m_knowledgeSavedIds.removeAll(messageId);
    m_feedbackByMessageId.removeIf([&messageId](const auto &entry) { return entry.first == messageId; });
}

// Reading stops only if this message is the one being read, so removing one reply does not silence
// another.
void ChatSessionNotifier::stopReadAloudOf(const QString &messageId)
{
    if (m_readAloud && m_readAloud->readingMessageId() == messageId)
        m_readAloud->stopReading();
}

// --- retry ---

void ChatSessionNotifier::retryFailedAssistantMessage(const ChatMessage &reply)
{
    if (!m_chatService)
        return;
    // Retrying the reply that is still streaming, as autoRetryAfterReconnect may do, first turns
    // the stream into a failed reply. Clearing m_isStreaming here is what lets the retry pass the
    // in-progress check further down.
    if (m_isStreaming && m_activeAssistantId == reply.id()) {
        // The old response is read no further.
        if (const std::shared_ptr<ChatEventStream> stream = std::exchange(m_streamSubscription, nullptr))
            stream->cancel();
        if (!m_page.isMounted())
            return;
        // Read again from the list because the server id may have been set after the caller took
        // its copy; the marker's strategy depends on it.
        const std::optional<ChatMessage> current = messageById(reply.id());
        const bool named = current && current->hasServerMessageId();
        patchState([&] {
            m_isStreaming = false;
            // Soft network markers go, and a hard marker takes their place unless a hard error is
            // already there. With a server id the marker says recover, so the reply can be picked
            // up again; without one the server reply cannot be addressed, so it says resend.
            m_streamManager.blocks.removeIf([](const ChatContentBlock &block) { return block.isSoftNetworkError(); });
            if (!chatSessionHasHardError(m_streamManager.blocks))
                m_streamManager.blocks.append(
                    chatSessionErrorMarker(named ? ChatReplyRetryStrategy::recover : ChatReplyRetryStrategy::resend));
            applyBlocks();
        });
    }
    // Still streaming at this point means that a different reply is being generated, and that one
    // is left alone.
    if (m_isStreaming) {
        m_page.showToast(S::current().chatGenerationInProgress());
        return;
    }
    const std::optional<ChatMessage> current = messageById(reply.id());
    if (!current)
        return;
    // The active reply may have its failure only in the stream manager's blocks, so those are
    // searched when the message itself holds no hard error.
    const bool active = m_activeAssistantId == current->id();
    std::optional<ChatContentBlock> failure = chatSessionFirstHardError(current->blocks());
    if (!failure && active)
        failure = chatSessionFirstHardError(m_streamManager.blocks);
    std::optional<ChatReplyRetryStrategy> strategy;
    if (failure && failure->extra())
        strategy
            = chatReplyRetryStrategyFromName(failure->extra()->value(ChatBlockExtraKeys::retryStrategy).toString());
    // Default when the failure names no known strategy: rechat for a reply the server knows,
    // resend otherwise.
    if (!strategy)
        strategy = current->hasServerMessageId() ? ChatReplyRetryStrategy::rechat : ChatReplyRetryStrategy::resend;
    // Overrides even a strategy named by the failure, since rechat addresses the reply by its
    // server id. A marker saying recover on a reply without a server id therefore ends as a
    // resend.
    if (!current->hasServerMessageId())
        strategy = ChatReplyRetryStrategy::resend;
    std::optional<ChatMessage> question = pairedUserForAssistant(m_messages, *current);
    // The local lookup is allowed only for resend, which needs just the question's text and
    // attachments. Recover sends the question's server id, which a locally matched question may
    // lack.
    if (!question && *strategy == ChatReplyRetryStrategy::resend)
        question = localQuestionOf(*current);
    if (!question || UserMessageContent::fromMessage(*question).isEmpty()) {
        if (m_page.isMounted())
            m_page.showToast(S::current().chatMissingParams());
        return;
    }
    // What was already written stays visible while the retry starts; only error blocks are taken
    // out.
    QList<ChatContentBlock> kept = active ? m_streamManager.blocks : current->blocks();
    kept.removeIf([](const ChatContentBlock &block) { return block.isError(); });
    m_page.showToast(S::current().chatRegenerating());
    // All checks that can end with just a toast lie above this line. From here on the turn is
    // marked as streaming, so later failures go through appendReplyFailure.
    beginNewTurn();
    patchState([&] {
        m_isStreaming = true;
        m_isStopping = false;
        m_stopRequested = false;
        m_activeReplyReadReported = false;
        m_autoRetryOnReconnect = false;
        m_activeAssistantId = current->id();
        m_streamManager.blocks = kept;
        m_streamManager.loadingText = S::current().chatThinking();
        m_replaceBlocksOnFirstContent = *strategy != ChatReplyRetryStrategy::recover;
        m_isRetryStream = true;
        m_receivedReplyContent = false;
        applyBlocks();
    });
    switch (*strategy) {
    case ChatReplyRetryStrategy::resend:
        // The question goes out again as a fresh message, under an empty conversation id if none
        // has been assigned yet.
        listenToStream(m_chatService->sendMessage(attachmentContents(question->attachments(), true),
                                                  m_conversationId.value_or(QString()), QString(), m_selectedModelId,
                                                  question->content()));
        return;
    case ChatReplyRetryStrategy::recover: listenToStream(m_chatService->recover(question->serverMessageId())); return;
    case ChatReplyRetryStrategy::rechat: {
        const QString conversationId = m_conversationId.value_or(QString()).trimmed();
        if (conversationId.isEmpty()) {
            // The reply is already shown as streaming, so a missing id is recorded as a failure of
            // that reply instead of a toast.
            appendReplyFailure(u"Missing conversationId"_s, ChatStreamFailureKind::parse);
            return;
        }
        listenToStream(m_chatService->rechat(conversationId, current->serverMessageId(),
                                             m_streamManager.currentConversationMode.value_or(QString()),
                                             m_selectedModelId));
        return;
    }
    }
}

// Pairs a reply with its question by local ids and position, for turns the server never named.
// Reply "ai_123" matches only if the message directly before it is a user message with id "123";
// anything inserted between them, or a different id, gives nullopt.
std::optional<ChatMessage> ChatSessionNotifier::localQuestionOf(const ChatMessage &reply) const
{
    // A turn sent here gives its reply the question's local id after "ai_";
    // one sent offline never gets a server id to pair by.
    if (!reply.id().startsWith(u"ai_"))
        return std::nullopt;
    const auto at = std::find_if(m_messages.cbegin(), m_messages.cend(),
                                 [&reply](const ChatMessage &message) { return message.id() == reply.id(); });
    // A reply that is first in the list has no predecessor, so this test also protects the step
    // back to at - 1.
    if (at == m_messages.cbegin() || at == m_messages.cend())
        return std::nullopt;
    const ChatMessage &before = *(at - 1);
    // mid(3) cuts off the three characters of "ai_", leaving the question's local id.
    if (before.role() != MessageRole::user || before.id() != reply.id().mid(3))
        return std::nullopt;
    return before;
}

// --- regeneration ---

QCoro::Task<> ChatSessionNotifier::regenerateAssistantMessage(const ChatMessage &reply, bool showProgressToast)
{
    if (m_isStreaming) {
        m_page.showToast(S::current().chatGenerationInProgress());
        return chatSessionActionDone();
    }
    const QString conversationId = m_conversationId.value_or(QString()).trimmed();
    const std::optional<ChatMessage> question = pairedUserForAssistant(m_messages, reply);
    if (conversationId.isEmpty() || !reply.hasServerMessageId() || !question) {
        m_page.showToast(S::current().chatMissingParams());
        return chatSessionActionDone();
    }
    const auto at = std::find_if(m_messages.cbegin(), m_messages.cend(),
                                 [&reply](const ChatMessage &message) { return message.id() == reply.id(); });
    if (at == m_messages.cend())
        return chatSessionActionDone();
    // Only later assistant messages count. In question, reply, question the reply is still the
    // latest; once the second question has its own reply, the first reply takes the
    // delete-and-send path.
    const bool latest = std::none_of(
        at + 1, m_messages.cend(), [](const ChatMessage &message) { return message.role() == MessageRole::assistant; });
    if (latest) {
        runRechatRegenerate(*at, showProgressToast);
        return chatSessionActionDone();
    }
    // Extra demands of the earlier path: there must be something to send again, and the service
    // has to be there to delete the old pair.
    if (UserMessageContent::fromMessage(*question).isEmpty() || !m_conversationService) {
        m_page.showToast(S::current().chatMissingParams());
        return chatSessionActionDone();
    }
    return regenerateEarlier(this, conversationId, *question, *at, showProgressToast);
}

// Deletes the pair on the server first and changes the local list only after that succeeds, so a
// failed deletion leaves the chat as it was. The question and reply are passed by value because
// the coroutine still needs them after it suspends, when references into the message list could be
// stale.
QCoro::Task<> ChatSessionNotifier::regenerateEarlier(QPointer<ChatSessionNotifier> self, QString conversationId,
                                                     ChatMessage question, ChatMessage reply, bool showProgressToast)
{
    // The guard captures the conversation generation before the first suspension. Taken later, it
    // could not tell that the user had moved to another conversation during the request.
    const Guard guard(self, self->m_conversationGeneration);
    QCoro::Task<bool> deleting = self->m_conversationService->deleteConversationMessages(
        conversationId, std::nullopt, {question.serverMessageId(), reply.serverMessageId()});
    const bool deleted = co_await std::move(deleting);
    if (!guard || !self->m_page.isMounted())
        co_return;
    ChatSessionNotifier *session = self;
    if (!deleted) {
        session->m_page.showToast(S::current().chatRegenerateFailed());
        co_return;
    }
    session->stopReadAloudOf(reply.id());
    if (showProgressToast)
        session->m_page.showToast(S::current().chatRegenerating());
    const UserMessageContent content = UserMessageContent::fromMessage(question);
    const QList<Attachment> attachments = content.editableAttachments(S::current().msgAttachmentFallback());
    // The old pair leaves the list before sendMessage runs, so the question is not shown twice.
    session->patchState([&] {
        session->m_messages.removeIf(
            [&](const ChatMessage &message) { return message.id() == question.id() || message.id() == reply.id(); });
        session->dropMarksOf(reply.id());
    });
    session->sendMessage(content.editableText(), ChatSendOptions {.attachments = attachments});
}

// Replaces the newest reply with an empty placeholder and streams a new answer for it. The old
// stream is cancelled and the new turn begun before the stream fields are reset, so the reset
// applies to the new turn.
void ChatSessionNotifier::runRechatRegenerate(const ChatMessage &reply, bool showProgressToast)
{
    const QString conversationId = m_conversationId.value_or(QString()).trimmed();
    if (conversationId.isEmpty() || !reply.hasServerMessageId() || !m_chatService) {
        m_page.showToast(S::current().chatMissingParams());
        return;
    }
    stopReadAloudOf(reply.id());
    if (showProgressToast)
        m_page.showToast(S::current().chatRegenerating());
    applyDeferredStreamUi(true);
    const QDateTime now = Clock::current().now();
    // The placeholder has a new local id but keeps the server id of the reply it replaces.
    // pairedUserForAssistant matches on that server id, so the question is still found if this
    // regeneration fails and is retried.
    const ChatMessage placeholder(ChatMessage::Fields {
        .id = u"ai_"_s + nextLocalStamp(now),
        .messageId = reply.serverMessageId(),
        .role = MessageRole::assistant,
        .timestamp = now,
    });
    cancelStream();
    beginNewTurn();
    patchState([&] {
        m_messages.removeIf([&reply](const ChatMessage &message) { return message.id() == reply.id(); });
        dropMarksOf(reply.id());
        m_messages.append(placeholder);
        m_isStreaming = true;
        m_isStopping = false;
        m_stopRequested = false;
        m_activeReplyReadReported = false;
        m_autoRetryOnReconnect = false;
        clearStreamManager();
        m_streamManager.loadingText = S::current().chatThinking();
        // Later stream updates and failures need the active reply to be the placeholder, so this
        // is set together with the append.
        m_activeAssistantId = placeholder.id();
        m_isRetryStream = true;
        m_receivedReplyContent = false;
        m_replaceBlocksOnFirstContent = true;
    });
    m_page.onScrollToLatestAfterUserSend();
    // Checked only after the placeholder is in the list and active, so being offline shows up as a
    // failed reply that can be retried, and no request is started.
    if (m_page.isConnectivityOffline()) {
        appendReplyFailure(u"Offline rechat"_s, ChatStreamFailureKind::transport, true);
        return;
    }
    listenToStream(m_chatService->rechat(conversationId, reply.serverMessageId(),
                                         m_streamManager.currentConversationMode.value_or(QString()),
                                         m_selectedModelId));
}

// --- editing and deleting ---

QCoro::Task<> ChatSessionNotifier::editUserMessage(const ChatMessage &message)
{
    if (UserMessageContent::fromMessage(message).isEmpty())
        return chatSessionActionDone();
    return editIn(this, message);
}

QCoro::Task<> ChatSessionNotifier::editIn(QPointer<ChatSessionNotifier> self, ChatMessage message)
{
    const Guard guard(self, self->m_conversationGeneration);
    // Editing the newest question while its answer is being generated stops that answer first.
    // Editing an older question leaves the stream running.
    if (self->m_isStreaming && self->isLatestUserMessage(message.id())) {
        QCoro::Task<bool> stopping = self->stopConversation();
        co_await std::move(stopping);
        if (!guard || !self->m_page.isMounted())
            co_return;
        // The server id may have arrived meanwhile.
        const std::optional<ChatMessage> now = self->messageById(message.id());
        // The message may have been removed while the stop was awaited; the edit is then dropped.
        if (!now)
            co_return;
        message = *now;
    }
    // Tested after the stop and the fresh lookup, because the composer is given the server id of
    // the message being edited.
    if (!message.hasServerMessageId()) {
        self->m_page.showToast(S::current().chatMissingParams());
        co_return;
    }
    const UserMessageContent content = UserMessageContent::fromMessage(message);
    self->m_page.setComposerEditContent(content.editableText(),
                                        content.editableAttachments(S::current().msgAttachmentFallback()),
                                        message.serverMessageId());
}

QCoro::Task<> ChatSessionNotifier::deleteUserMessage(const ChatMessage &message)
{
    const QString conversationId = m_conversationId.value_or(QString()).trimmed();
    if (conversationId.isEmpty() || !message.hasServerMessageId() || !m_conversationService) {
        m_page.showToast(S::current().chatMissingParams());
        return chatSessionActionDone();
    }
    return deleteIn(this, conversationId, message, false);
}

// Unlike deleteUserMessage, this does not check the conversation service; deleteIn does so once
// the user has confirmed.
QCoro::Task<> ChatSessionNotifier::deleteAssistantMessage(const ChatMessage &reply)
{
    const QString conversationId = m_conversationId.value_or(QString()).trimmed();
    if (conversationId.isEmpty() || !reply.hasServerMessageId()) {
        m_page.showToast(S::current().chatMissingParams());
        return chatSessionActionDone();
    }
    return deleteIn(this, conversationId, reply, true);
}

// Shared by both kinds of message. Only a reply asks for confirmation, stops read-aloud and has
// marks to drop. The message leaves the local list only after the server reports success.
QCoro::Task<> ChatSessionNotifier::deleteIn(QPointer<ChatSessionNotifier> self, QString conversationId,
                                            ChatMessage message, bool isReply)
{
    const Guard guard(self, self->m_conversationGeneration);
    if (isReply) {
        QCoro::Task<bool> asking = self->m_page.confirmDeleteReply();
        const bool confirmed = co_await std::move(asking);
        // The dialog can stay open for a long time, so the session and its conversation are
        // checked again before anything is deleted.
        if (!guard || !confirmed || !self->m_conversationService)
            co_return;
    }
    QCoro::Task<bool> deleting
        = self->m_conversationService->deleteConversationMessages(conversationId, message.serverMessageId());
    const bool deleted = co_await std::move(deleting);
    if (!guard || !self->m_page.isMounted())
        co_return;
    ChatSessionNotifier *session = self;
    if (!deleted) {
        session->m_page.showToast(S::current().chatDeleteFailed());
        co_return;
    }
    if (isReply)
        session->stopReadAloudOf(message.id());
    session->patchState([&] {
        session->m_messages.removeIf([&message](const ChatMessage &shown) { return shown.id() == message.id(); });
        if (isReply)
            session->dropMarksOf(message.id());
    });
    session->m_page.showToast(S::current().chatDeleted());
}

// --- connectivity ---

void ChatSessionNotifier::onConnectivityStatusChanged(NetworkConnectivityStatus, NetworkConnectivityStatus next)
{
    if (!m_page.isMounted())
        return;
    if (next == NetworkConnectivityStatus::offline) {
        if (m_isStreaming)
            showSoftNetworkFluctuationHint();
        return;
    }
    if (next != NetworkConnectivityStatus::online)
        return;
    // Only an initial load that failed while offline is repeated here. It does not end the
    // handler: an interrupted reply can be retried on the same event.
    if (m_initialLoadFailedOffline && m_initialLoadFailed && m_conversationId) {
        m_initialLoadFailedOffline = false;
        spawn(kChatSessionActionsTag, u"retryInitialMessagesLoad"_s, retryInitialMessagesLoad());
    }
    const bool soft = std::any_of(m_streamManager.blocks.cbegin(), m_streamManager.blocks.cend(),
                                  [](const ChatContentBlock &block) { return block.isSoftNetworkError(); });
    // Either sign is enough: the flag set when the connection dropped, or a soft marker still
    // among the stream blocks.
    if (!m_autoRetryOnReconnect && !soft)
        return;
    // Cleared before the retry, so a second online event does not start another one unless a new
    // interruption sets the flag or a soft marker remains.
    m_autoRetryOnReconnect = false;
    autoRetryAfterReconnect();
}

void ChatSessionNotifier::showSoftNetworkFluctuationHint()
{
    if (!m_isStreaming || m_stopRequested)
        return;
    // An error block is already showing, so a second marker is not added; the flag alone makes the
    // reconnect retry.
    if (chatSessionHasError(m_streamManager.blocks)) {
        m_autoRetryOnReconnect = true;
        return;
    }
    patchState([this] {
        m_autoRetryOnReconnect = true;
        m_streamManager.blocks.append(chatSessionErrorMarker(ChatReplyRetryStrategy::recover, true));
        applyBlocks();
    });
}

// Picks at most one reply to retry. The active one comes first, if it is still streaming or has an
// error in its own blocks or the stream's. Otherwise the list is searched from the newest end for
// a reply with a hard error, so with two failed replies only the later one is retried.
void ChatSessionNotifier::autoRetryAfterReconnect()
{
    if (!m_page.isMounted() || !m_chatService)
        return;
    if (m_activeAssistantId) {
        if (const std::optional<ChatMessage> active = messageById(*m_activeAssistantId); active
            && (m_isStreaming || chatSessionHasError(m_streamManager.blocks)
                || chatSessionHasError(active->blocks()))) {
            retryFailedAssistantMessage(*active);
            return;
        }
    }
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (it->role() == MessageRole::assistant && chatSessionHasHardError(it->blocks())) {
            retryFailedAssistantMessage(*it);
            return;
        }
    }
}

// --- reply actions ---

QCoro::Task<MessageShareCreateResult> ChatSessionNotifier::createAssistantShareLink(const ChatMessage &reply)
{
    if (!reply.hasServerMessageId() || !m_conversationService)
        return chatSessionShareRefused(S::current().chatShareLinkCreateFailed());
    return m_conversationService->createMessageShare({reply.serverMessageId()});
}

// Keeps at most one entry per message and never stores none: setting none erases the entry.
// feedbackOf answers none for a missing entry, so the two agree.
void ChatSessionNotifier::setFeedback(const QString &messageId, AssistantMessageFeedback feedback)
{
    const auto entry = std::find_if(m_feedbackByMessageId.begin(), m_feedbackByMessageId.end(),
                                    [&messageId](const auto &e) { return e.first == messageId; });
    if (feedback == AssistantMessageFeedback::none) {
        if (entry != m_feedbackByMessageId.end())
            m_feedbackByMessageId.erase(entry);
    } else if (entry != m_feedbackByMessageId.end()) {
        entry->second = feedback;
    } else {
        m_feedbackByMessageId.append({messageId, feedback});
    }
}

AssistantMessageFeedback ChatSessionNotifier::feedbackOf(const QString &messageId) const
{
    for (const auto &[id, feedback] : m_feedbackByMessageId) {
        if (id == messageId)
            return feedback;
    }
    return AssistantMessageFeedback::none;
}

QCoro::Task<> ChatSessionNotifier::submitAssistantFeedback(const ChatMessage &reply, AssistantMessageFeedback feedback)
{
    // Read before the new value is written, because submitFeedbackIn restores it if the server
    // refuses. With like shown and dislike tapped, dislike appears at once and a failure brings
    // like back.
    const AssistantMessageFeedback previous = feedbackOf(reply.id());
    patchState([&] { setFeedback(reply.id(), feedback); });
    return submitFeedbackIn(this, reply, feedback, previous);
}

QCoro::Task<> ChatSessionNotifier::submitFeedbackIn(QPointer<ChatSessionNotifier> self, ChatMessage reply,
                                                    AssistantMessageFeedback feedback,
                                                    AssistantMessageFeedback previous)
{
    // Built without the conversation generation, so switching conversations does not by itself
    // cancel the result handling, unlike in the delete and edit coroutines.
    const Guard guard(self);
    const QString conversationId = self->m_conversationId.value_or(QString()).trimmed();
    const QString contentId = resolveMessageFeedbackContentId(reply.blocks()).value_or(QString());
    // Starts as failed. If an id or the service is missing, no request is made and the code falls
    // through to the same rollback and toast as a refused one.
    bool ok = false;
    if (!conversationId.isEmpty() && reply.hasServerMessageId() && !contentId.isEmpty()
        && self->m_conversationService) {
        const QString type = feedback == AssistantMessageFeedback::like ? u"like"_s
            : feedback == AssistantMessageFeedback::dislike             ? u"dislike"_s
                                                                        : u"cancel"_s;
        QCoro::Task<bool> submitting = self->m_conversationService->submitMessageFeedback(
            contentId, conversationId, reply.serverMessageId(), type);
        ok = co_await std::move(submitting);
        if (!guard)
            co_return;
    }
    ChatSessionNotifier *session = self;
    if (!session->m_page.isMounted())
        co_return;
    if (ok) {
        session->m_page.showToast(feedback == AssistantMessageFeedback::none ? S::current().chatFeedbackCancelled()
                                                                             : S::current().chatFeedbackSuccess());
        co_return;
    }
    // When the previous value was none, this removes the entry altogether.
    session->patchState([&] { session->setFeedback(reply.id(), previous); });
    session->m_page.showToast(S::current().chatFeedbackFailed());
}

void ChatSessionNotifier::setKnowledgeSaved(const QString &messageId, bool saved)
{
    patchState([&] {
        if (!saved)
            m_knowledgeSavedIds.removeAll(messageId);
        else if (!m_knowledgeSavedIds.contains(messageId))
            m_knowledgeSavedIds.append(messageId);
    });
}

// --- schedule cards ---

QString scheduleCardSuccessMessage(const S &strings, ChatScheduleCardStatus status)
{
    // Any status other than pending update or pending delete counts as a creation.
    // scheduleCardFailureMessage divides the cases the same way.
    return status == ChatScheduleCardStatus::pendingUpdate ? strings.chatScheduleUpdated()
        : status == ChatScheduleCardStatus::pendingDelete  ? strings.chatScheduleDeleted()
                                                           : strings.chatScheduleCreated();
}

QString scheduleCardFailureMessage(const S &strings, ChatScheduleCardStatus status)
{
    return status == ChatScheduleCardStatus::pendingUpdate ? strings.chatScheduleModifyFailed()
        : status == ChatScheduleCardStatus::pendingDelete  ? strings.chatScheduleDeleteFailed()
                                                           : strings.chatScheduleCreateFailed();
}

// Collects and checks every id the card action needs before starting the coroutine; a blank one
// gives a toast and false. The ids are copied as strings, so the coroutine does not depend on the
// message, block or item staying alive.
QCoro::Task<bool> ChatSessionNotifier::confirmScheduleCard(const ChatMessage &reply, const ChatContentBlock &block,
                                                           const ChatScheduleCardItem &item)
{
    const QString conversationId = m_conversationId.value_or(QString()).trimmed();
    const QString messageId = reply.serverMessageId();
    const QString cardId = block.contentId().value_or(QString());
    const QString scheduleId = item.scheduleId.trimmed();
    const QString ruleId = item.scheduleRuleId.trimmed();
    if (conversationId.isEmpty() || messageId.isEmpty() || cardId.isEmpty() || scheduleId.isEmpty() || ruleId.isEmpty()
        || !m_focusCardService) {
        if (m_page.isMounted())
            m_page.showToast(S::current().chatMissingParams());
        return chatSessionAnswered(false);
    }
    // A card that cannot be parsed is treated as not yet created, which also selects the creation
    // wording in the toasts.
    const std::optional<ChatScheduleCardData> card = ChatScheduleCardData::tryParse(block.text(), block.extra());
    return confirmScheduleCardIn(this, conversationId, messageId, cardId, scheduleId, ruleId,
                                 card ? card->status : ChatScheduleCardStatus::notCreated);
}

QCoro::Task<bool> ChatSessionNotifier::confirmScheduleCardIn(QPointer<ChatSessionNotifier> self, QString conversationId,
                                                             QString messageId, QString cardId, QString scheduleId,
                                                             QString ruleId, ChatScheduleCardStatus status)
{
    const Guard guard(self);
    QCoro::Task<FocusCardActionResult> submitting = self->m_focusCardService->submitCardAction(
        cardId, conversationId, QStringList {scheduleId}, messageId, QStringList {ruleId}, status);
    const FocusCardActionResult result = co_await std::move(submitting);
    if (!guard || !self->m_page.isMounted())
        co_return false;
    ChatSessionNotifier *session = self;
    if (!result.ok) {
        session->m_page.showToast(scheduleCardFailureMessage(S::current(), status));
        co_return false;
    }
    // The system calendar is written only for updates and deletions, with the flag true for an
    // update and false for a deletion. It is spawned, so neither the toast nor the returned answer
    // waits for it.
    if (status == ChatScheduleCardStatus::pendingUpdate || status == ChatScheduleCardStatus::pendingDelete)
        spawn(kChatSessionActionsTag, u"writing the schedule card to the system calendar"_s,
              session->m_systemCalendar->operate(result.calendarList, status == ChatScheduleCardStatus::pendingUpdate));
    session->m_page.showToast(scheduleCardSuccessMessage(S::current(), status));
    // The refresh is awaited but its outcome is not used: the action has already succeeded, so the
    // answer is true even if the card could not be fetched again.
    co_await refreshChatCardContent(self, cardId, messageId);
    co_return true;
}

// Fetches the whole message but takes over only the one card. If the fetch yields nothing, the
// card stays as it is.
QCoro::Task<> ChatSessionNotifier::refreshChatCardContent(QPointer<ChatSessionNotifier> self, QString cardId,
                                                          QString messageId)
{
    const Guard guard(self);
    if (!self->m_conversationService)
        co_return;
    QCoro::Task<std::optional<ChatMessage>> fetching = self->m_conversationService->fetchMessageInfo(messageId);
    const std::optional<ChatMessage> fetched = co_await std::move(fetching);
    if (!guard || !self->m_page.isMounted() || !fetched)
        co_return;
    self->replaceCardBlock(cardId, messageId, *fetched);
}

// Swaps one card inside a shown message for its fetched version and leaves the other blocks alone.
// If the message is no longer listed, or the fetched copy lacks the card, nothing changes.
void ChatSessionNotifier::replaceCardBlock(const QString &cardId, const QString &messageId, const ChatMessage &fetched)
{
    const auto isTheCard
        = [&](const ChatContentBlock &block) { return block.subType() == u"card" && block.contentId() == cardId; };
    const auto shown = std::find_if(m_messages.cbegin(), m_messages.cend(), [&](const ChatMessage &message) {
        // The id is compared with both the server id and the local id of each message.
        return message.serverMessageId() == messageId || message.id() == messageId;
    });
    const auto fresh = std::find_if(fetched.blocks().cbegin(), fetched.blocks().cend(), isTheCard);
    if (shown == m_messages.cend() || fresh == fetched.blocks().cend())
        return;
    // An index is kept instead of the iterator, because the non-const access to m_messages below
    // may detach the list and invalidate iterators.
    const qsizetype index = shown - m_messages.cbegin();
    patchState([&] {
        QList<ChatContentBlock> blocks = m_messages.at(index).blocks();
        std::replace_if(blocks.begin(), blocks.end(), isTheCard, *fresh);
        m_messages[index] = m_messages.at(index).copyWith(blocks);
    });
}

// --- older pages ---

void ChatSessionNotifier::tryLoadOlderMessages()
{
    if (m_isLoadingInitialMessages || m_isLoadingOlderMessages || !m_hasMoreMessages)
        return;
    const QString cursor = m_nextCursor.value_or(QString()).trimmed();
    if (cursor.isEmpty() || !m_conversationId)
        return;
    // Set before the coroutine starts, so a further call made while the page is loading returns at
    // the first check.
    patchState([this] { m_isLoadingOlderMessages = true; });
    spawn(kChatSessionActionsTag, u"loadOlderMessages"_s, loadOlderMessages(this, *m_conversationId, cursor));
}

// Resets the failure flags and shows loading before the request starts. With a blank conversation
// id it changes nothing.
QCoro::Task<> ChatSessionNotifier::retryInitialMessagesLoad()
{
    const QString id = m_conversationId.value_or(QString()).trimmed();
    if (id.isEmpty())
        return chatSessionActionDone();
    patchState([this] {
        m_isLoadingInitialMessages = true;
        m_initialLoadFailed = false;
        m_initialLoadFailedOffline = false;
    });
    return loadMessages(this, id);
}

QCoro::Task<> ChatSessionNotifier::loadOlderMessages(QPointer<ChatSessionNotifier> self, QString conversationId,
                                                     QString cursor)
{
    // A page for a conversation the user has left belongs to that one: the guard drops it.
    const Guard guard(self, self->m_conversationGeneration);
    const QString userId = self->signedInUserId();
    // Without a service or a signed-in user no request is possible; the loading flags are cleared,
    // otherwise tryLoadOlderMessages would stay blocked.
    if (!self->m_conversationService || userId.isEmpty()) {
        self->patchState([session = self.data()] {
            session->m_isLoadingInitialMessages = false;
            session->m_isLoadingOlderMessages = false;
        });
        co_return;
    }
    QCoro::Task<ConversationMessagesFetchResult> fetching
        = self->m_conversationService->fetchMessages(cursor, conversationId, userId);
    const ConversationMessagesFetchResult result = co_await std::move(fetching);
    if (!guard || !self->m_page.isMounted())
        co_return;
    ChatSessionNotifier *session = self;
    // On failure the cursor and the more-pages flag are untouched, so the next attempt asks for
    // the same page. A conversation that was not found ends without a toast.
    if (!result.page) {
        session->patchState([session] { session->m_isLoadingOlderMessages = false; });
        if (!result.conversationNotFound)
            session->m_page.showToast(S::current().chatMessagesLoadFailed());
        co_return;
    }
    session->patchState([&] {
        // The fetched page goes in front of what is shown: a page of messages 1 and 2 before 3 and
        // 4 gives 1, 2, 3, 4. The cursor and the more-pages flag change in the same patch, so the
        // next request continues from this page.
        QList<ChatMessage> merged = result.page->messages;
        merged.append(session->m_messages);
        session->m_messages = std::move(merged);
        session->m_nextCursor = result.page->nextCursor;
        session->m_hasMoreMessages = result.page->hasMore();
        session->m_isLoadingInitialMessages = false;
        session->m_isLoadingOlderMessages = false;
        session->m_initialLoadFailed = false;
        session->m_initialLoadFailedOffline = false;
    });
}

} // namespace nolk
