#pragma once

#include "app/models/chat/chat_attachment.h"
#include "app/models/chat/chat_message.h"
#include "app/models/chat/chat_model_catalog.h"
#include "app/models/chat/chat_schedule_card_data.h"
#include "app/models/chat/chat_stream_event.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/services/chat/chat_stream_manager.h"
#include "runtime/async/guard.h"

#include <QtCore/QJsonArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {

class ChatEventStream;
class ChatReadAloud;
class ChatService;
class ConversationService;
class ProviderContainer;
class S;
struct MessagePage;
struct MessageShareCreateResult;

class FocusCardService;
class SystemCalendarOperateService;

// None is never stored: a reply without feedback has no entry.
enum class AssistantMessageFeedback { none, like, dislike };

// Feedback per local message id, in the order it was given.
using ChatFeedbackByMessageId = QList<std::pair<QString, AssistantMessageFeedback>>;

// What the chat page shows of its session, taken at every build; it never
// changes after it was taken.
struct ChatSessionState {
    QList<ChatMessage> messages; // oldest first
    QStringList knowledgeSavedIds; // local message ids, in the order they were saved
    ChatFeedbackByMessageId feedbackByMessageId;
    std::optional<QString> conversationId; // none: a new chat
    std::optional<QString> activeAssistantId;
    QList<ChatModelOption> models;
    QString selectedModelId;
    bool isLoadingModels = false;
    bool isStreaming = false;
    bool isStopping = false;
    std::optional<QString> loadingText;
    std::optional<QString> currentAgentType;
    std::optional<QString> currentConversationMode;
    bool initialLoadFailed = false;
    bool isLoadingInitialMessages = false;
    bool isLoadingOlderMessages = false;
    bool hasMoreMessages = true;
};

// The chat page as its session sees it: rebuilds, toasts, scrolling,
// connectivity, the composer and the shell's callbacks. The page implements
// it and outlives its session.
class ChatSessionPage {
public:
    virtual ~ChatSessionPage() = default;

    // Still in the view tree; a page that is not gets no more calls.
    virtual bool isMounted() const = 0;
    // The container the page lives in (the shell's selection, model settings and catalogue).
    virtual ProviderContainer &providerContainer() const = 0;
    virtual void notifySessionChanged() = 0;
    virtual void showToast(const QString &text) = 0;
    virtual bool isConnectivityOffline() const = 0;
    // The user reads older messages and no scroll after a send is pending.
    virtual bool shouldDeferStreamUiRebuild() const = 0;
    // Applies `update` with a rebuild, keeping the list at the latest message when asked.
    virtual void setStateForStream(const std::function<void()> &update, bool followLatest) = 0;
    virtual void onScrollToLatestAfterUserSend() = 0;
    virtual void onScrollManagerReset() = 0;
    virtual void onResetMessageScrollOffset() = 0;
    // Text that could not be sent while a reply is generated goes back into the composer's field.
    virtual void keepUnsentTextInComposer(const QString &text) = 0;
    virtual void onFirstNewConversationReplyCompleted(const QString &conversationId) = 0;
    virtual void onAssistantReplyFinished(const QString &conversationId) = 0;
    // The composer takes a sent message to edit; it sends it again replacing `originalMessageId`.
    virtual void setComposerEditContent(const QString &text, const QList<Attachment> &attachments,
                                        const QString &originalMessageId)
        = 0;
    // The delete-reply dialog; true when the user confirmed.
    [[nodiscard]] virtual QCoro::Task<bool> confirmDeleteReply() = 0;
    // The server no longer has the open conversation: the shell drops it.
    virtual void onConversationNotFound(const QString &conversationId) = 0;
    // The list follows the newest message when it was at the newest one.
    virtual void onFollowLatestIfStuck() = 0;
};

struct ChatSendOptions {
    QList<Attachment> attachments;
    bool deepThinking = false;
    QString forceMode;
    std::optional<QString> originalMessageId; // an edited message sent again
    bool webSearch = false;
};

// The session of one chat page: the open conversation's messages, its model,
// the reply being streamed and every change to them. The page owns it,
// renders its state() and disposes it with itself. Results of work started
// for a conversation the user has left, or a turn that was replaced, are dropped.
class ChatSessionNotifier final : public QObject {
    Q_OBJECT
public:
    ChatSessionNotifier(std::shared_ptr<ChatService> chatService,
                        std::shared_ptr<ConversationService> conversationService,
                        std::shared_ptr<FocusCardService> focusCardService, ChatSessionPage &page,
                        ChatReadAloud *readAloud,
                        std::shared_ptr<SystemCalendarOperateService> systemCalendar = nullptr,
                        QObject *parent = nullptr);
    ~ChatSessionNotifier() override;

    ChatSessionState state() const;

    // Opens the page's first conversation; none starts a new chat.
    void initialize(std::optional<QString> conversationId);
    // The shell's selected conversation, trimmed; none when empty.
    std::optional<QString> selectedConversationIdFromProvider() const;
    void selectConversation(const QString &conversationId);
    void startNewChat();

    void applyModelCatalog(const std::optional<ChatModelCatalog> &catalog);
    [[nodiscard]] QCoro::Task<> loadModels();
    void syncPreferredModelFromSettings(const QString &modelId);
    void setSelectedModelId(const QString &modelId);

    // Adds the message and an empty reply and streams the reply. While a reply
    // is generated nothing is sent: the text goes back into the composer.
    void sendMessage(const QString &text, ChatSendOptions options);
    // True when the reply was stopped.
    [[nodiscard]] QCoro::Task<bool> stopConversation();
    // Publishes stream changes held back while the page deferred rebuilds.
    void applyDeferredStreamUi(bool force);
    // Cancels the live stream and disposes the chat service.
    void dispose();

    // An older page above the shown messages, when there is one.
    void tryLoadOlderMessages();
    [[nodiscard]] QCoro::Task<> retryInitialMessagesLoad();
    // A finished or failed reply announced by a silent push: the newest page is read again and merged.
    [[nodiscard]] QCoro::Task<> silentRefreshMessagesForAiReply(const QString &conversationId);

    // Asks again for a failed (or interrupted) reply by the strategy its error block names.
    void retryFailedAssistantMessage(const ChatMessage &reply);
    // The latest reply is answered again in place; an earlier one is deleted
    // with its question, which is sent again.
    [[nodiscard]] QCoro::Task<> regenerateAssistantMessage(const ChatMessage &reply, bool showProgressToast = true);
    [[nodiscard]] QCoro::Task<> editUserMessage(const ChatMessage &message);
    [[nodiscard]] QCoro::Task<> deleteUserMessage(const ChatMessage &message);
    [[nodiscard]] QCoro::Task<> deleteAssistantMessage(const ChatMessage &reply);
    // A drop marks a streaming reply; a return retries what the drop interrupted, once.
    void onConnectivityStatusChanged(NetworkConnectivityStatus previous, NetworkConnectivityStatus next);

    [[nodiscard]] QCoro::Task<MessageShareCreateResult> createAssistantShareLink(const ChatMessage &reply);
    // Shown at once, rolled back when the server refuses.
    [[nodiscard]] QCoro::Task<> submitAssistantFeedback(const ChatMessage &reply, AssistantMessageFeedback feedback);
    void setKnowledgeSaved(const QString &messageId, bool saved);
    // True when the server accepted the entry's action; a change or deletion
    // then goes to the system calendar and the card is read again.
    [[nodiscard]] QCoro::Task<bool> confirmScheduleCard(const ChatMessage &reply, const ChatContentBlock &block,
                                                        const ChatScheduleCardItem &item);

    // The conversation's model when offered and unlocked, else the first unlocked option, else "".
    static QString resolveSelectedModelForConversation(const QList<ChatModelOption> &options,
                                                       const std::optional<QString> &conversationModel);

private:
    void patchState(const std::function<void()> &mutation);

    // The uploaded attachments as chat items; none when there are none. A
    // resend trims the addresses and leaves out an empty thumbnail.
    static std::optional<QJsonArray> attachmentContents(const QList<Attachment> &attachments, bool forResend);
    std::optional<ChatMessage> messageById(const QString &id) const;
    // The question of a reply sent here, by their local ids.
    std::optional<ChatMessage> localQuestionOf(const ChatMessage &reply) const;
    void dropMarksOf(const QString &messageId);
    void stopReadAloudOf(const QString &messageId);
    void runRechatRegenerate(const ChatMessage &reply, bool showProgressToast);
    [[nodiscard]] static QCoro::Task<> regenerateEarlier(QPointer<ChatSessionNotifier> self, QString conversationId,
                                                         ChatMessage question, ChatMessage reply,
                                                         bool showProgressToast);
    [[nodiscard]] static QCoro::Task<> editIn(QPointer<ChatSessionNotifier> self, ChatMessage message);
    [[nodiscard]] static QCoro::Task<> deleteIn(QPointer<ChatSessionNotifier> self, QString conversationId,
                                                ChatMessage message, bool isReply);
    void showSoftNetworkFluctuationHint();
    void autoRetryAfterReconnect();
    [[nodiscard]] static QCoro::Task<bool> confirmScheduleCardIn(QPointer<ChatSessionNotifier> self,
                                                                 QString conversationId, QString messageId,
                                                                 QString cardId, QString scheduleId, QString ruleId,
                                                                 ChatScheduleCardStatus status);
    // The card block `cardId` of the shown message `messageId` as the server has it now.
    [[nodiscard]] static QCoro::Task<> refreshChatCardContent(QPointer<ChatSessionNotifier> self, QString cardId,
                                                              QString messageId);
    // Every card block `cardId` of the shown message `messageId` becomes the fetched message's one.
    void replaceCardBlock(const QString &cardId, const QString &messageId, const ChatMessage &fetched);
    void setFeedback(const QString &messageId, AssistantMessageFeedback feedback);
    AssistantMessageFeedback feedbackOf(const QString &messageId) const;
    [[nodiscard]] static QCoro::Task<> submitFeedbackIn(QPointer<ChatSessionNotifier> self, ChatMessage reply,
                                                        AssistantMessageFeedback feedback,
                                                        AssistantMessageFeedback previous);
    [[nodiscard]] static QCoro::Task<> loadOlderMessages(QPointer<ChatSessionNotifier> self, QString conversationId,
                                                         QString cursor);
    std::optional<QString> preferredModelFromSettings() const;
    bool isLatestUserMessage(const QString &messageId) const;
    void removeEditedLatestQuery(const QString &originalMessageId);

    [[nodiscard]] static QCoro::Task<> loadMessages(QPointer<ChatSessionNotifier> self, QString conversationId);
    void applyMessagePage(const MessagePage &page);
    [[nodiscard]] static QCoro::Task<> silentRefreshIn(QPointer<ChatSessionNotifier> self, QString conversationId);
    void mergeSilentMessagePage(const MessagePage &page);
    void handleActiveConversationNotFound(const QString &conversationId);
    QString signedInUserId() const;
    [[nodiscard]] static QCoro::Task<> refreshModels(QPointer<ChatSessionNotifier> self);
    [[nodiscard]] static QCoro::Task<bool> stopOnServer(QPointer<ChatSessionNotifier> self, QString conversationId,
                                                        QString replyServerId, quint64 turn);

    void listenToStream(std::shared_ptr<ChatEventStream> stream);
    void handleStreamEvent(const ChatStreamEvent &event);
    void handleStreamDone();
    void appendReplyFailure(const QString &text, ChatStreamFailureKind kind, bool scheduleAutoRetryOnReconnect = false);
    void finalizeStoppedGeneration();
    void cancelStream();
    void applyBlocks();
    void clearStreamManager();
    void adoptConversationId(const std::optional<QString> &conversationId);
    void setStreamingFlagsDone();
    void reportActiveAssistantMessageRead(const std::optional<QString> &preferredMessageId = std::nullopt);
    std::optional<QString> activeAssistantServerMessageId() const;
    void notifyFirstNewConversationReplyCompletedIfNeeded();
    bool hasSoftNetworkErrorBlock() const;
    // A new turn: a stop asked for the previous one drops its answer.
    void beginNewTurn();
    // The stamp of a message made here, its local id: the time, or one more
    // than the last one's when the clock has not moved on since.
    QString nextLocalStamp(const QDateTime &now);
    // Another conversation or a new chat: work started for the previous one drops its result.
    void leaveConversation();
    // The fields a switch and a new chat both clear, and the scroll manager's reset.
    void resetConversation(std::optional<QString> conversationId);

    ChatSessionPage &m_page;
    std::shared_ptr<ChatService> m_chatService;
    std::shared_ptr<ConversationService> m_conversationService;
    std::shared_ptr<FocusCardService> m_focusCardService;
    ChatReadAloud *m_readAloud; // the engine's, outlives every page
    std::shared_ptr<SystemCalendarOperateService> m_systemCalendar;

    QList<ChatMessage> m_messages;
    QStringList m_knowledgeSavedIds;
    ChatFeedbackByMessageId m_feedbackByMessageId;
    std::optional<QString> m_conversationId;
    std::optional<QString> m_activeAssistantId;
    QList<ChatModelOption> m_models;
    QString m_preferredModelId;
    QString m_selectedModelId;
    std::optional<QString> m_conversationModel;
    bool m_isLoadingModels = false;
    bool m_isStreaming = false;
    bool m_isStopping = false;
    bool m_stopRequested = false;
    std::shared_ptr<ChatEventStream> m_streamSubscription;
    ChatStreamManager m_streamManager;
    bool m_replaceBlocksOnFirstContent = false;
    bool m_isRetryStream = false;
    bool m_receivedReplyContent = false;
    bool m_autoRetryOnReconnect = false;
    bool m_activeReplyReadReported = false;
    bool m_deferredStreamUiPending = false;
    bool m_awaitingFirstReplyOfNewConversation = false;
    bool m_initialLoadFailed = false;
    bool m_initialLoadFailedOffline = false;
    bool m_isLoadingInitialMessages = false;
    bool m_isLoadingOlderMessages = false;
    bool m_hasMoreMessages = true;
    std::optional<QString> m_nextCursor;

    // Raised by every conversation switch and new chat.
    Generation m_conversationGeneration;
    // Raised by every turn, switch and new chat.
    quint64 m_turn = 0;
    qint64 m_lastLocalStamp = 0;
};

// The question a reply answers: by the reply's server id, else by its
// paired user id; only questions with a server id count.
std::optional<ChatMessage> pairedUserForAssistant(const QList<ChatMessage> &messages, const ChatMessage &reply);
// The toast after a schedule card's entry was (or was not) accepted.
QString scheduleCardSuccessMessage(const S &strings, ChatScheduleCardStatus status);
QString scheduleCardFailureMessage(const S &strings, ChatScheduleCardStatus status);

} // namespace nolk
