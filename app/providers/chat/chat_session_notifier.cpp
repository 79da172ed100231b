/*
 * Runs one open chat: it loads and refreshes the history, sends questions, folds the reply stream
 * into the last message and handles stops, failures and the model choice. Sending appends a
 * question and an empty reply, then stream events collect in m_streamManager, and applyBlocks()
 * carries them onto the message named by m_activeAssistantId. Changes reach the page through
 * patchState() or setStateForStream(). Work that waits runs in static coroutines with a guard,
 * checked after each wait before the session is touched. Leaving a conversation must come before
 * the next load starts, because that load's guard takes the current generation.
 */
#include "app/providers/chat/chat_session_notifier.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/model_settings_models.h"
#include "app/network/http/api_http_json.h"
#include "app/providers/app_providers.h"
#include "app/providers/cached_data_controller.h"
#include "app/providers/chat/chat_messages_first_page_notifier.h"
#include "app/providers/chat/chat_model_catalog_provider.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/focus_card_service.h"
#include "app/services/chat/chat_service.h"
#include "app/services/chat/conversation_service.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kChatSessionTag = u"ChatSession";
constexpr QStringView kChatMessageSentEvent = u"chat_message_sent";

// Items that make a reply more than a loading line.
bool chatSessionItemIsContent(const ChatContentItem &item)
{
    return item.isBody() || item.subType == u"bubble" || item.isCard() || item.isConnectorProtocolBlock()
        || item.type == u"image" || item.type == u"file" || item.type == u"audio";
}

// Blank text counts as none: "  " gives none and " a " gives "a", so callers need only one test.
std::optional<QString> chatSessionTrimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Ready answers for stopConversation(), which is not a coroutine itself and so does its checks and
// state changes before it returns a task.
QCoro::Task<bool> chatSessionStopped()
{
    co_return true;
}

QCoro::Task<bool> chatSessionNotStopped()
{
    co_return false;
}

// Until the holder's build ended, or `alive` fails: a disk copy shows before the server answers.
QCoro::Task<> chatSessionSettled(ProviderContainer &container, const ChatMessagesFirstPageMember &member,
                                 std::function<bool()> alive)
{
    using namespace std::chrono_literals;
    // Both tests are needed: once a disk copy shows, the value no longer counts as loading, yet
    // isBuilding() holds until the server has answered.
    const auto building = [&container, &member] {
        const ChatMessagesFirstPageNotifier *notifier = container.notifier(member);
        return container.read(member).isLoading() || (notifier && notifier->isBuilding());
    };
    // alive() comes first, so the container is not read again once the page is gone. The state is
    // polled every 16 ms; the container and member are references, so the caller must keep them
    // until the task ends.
    while (alive() && building()) {
        QCoro::Task<> pause = sleepFor(16ms);
        co_await std::move(pause);
    }
}

bool chatSessionIsNotFound(const AsyncValue<ChatMessagesFirstPageSnapshot> &value)
{
    // The error may be dereferenced only after hasError() has said there is one.
    return value.hasError() && cached_data_detail::isConversationNotFound(*value.error());
}

QCoro::Task<> chatSessionNothing()
{
    co_return;
}

} // namespace

ChatSessionNotifier::ChatSessionNotifier(std::shared_ptr<ChatService> chatService,
                                         std::shared_ptr<ConversationService> conversationService,
                                         std::shared_ptr<FocusCardService> focusCardService, ChatSessionPage &page,
                                         ChatReadAloud *readAloud,
                                         std::shared_ptr<SystemCalendarOperateService> systemCalendar, QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_chatService(std::move(chatService))
    , m_conversationService(std::move(conversationService))
    , m_focusCardService(std::move(focusCardService))
    , m_readAloud(readAloud)
    , m_systemCalendar(systemCalendar
                           ? std::move(systemCalendar)
                           : std::make_shared<SystemCalendarOperateService>(DesktopSystemCalendarBridge::instance()))
{
}

ChatSessionNotifier::~ChatSessionNotifier()
{
    // Cancelling here stops the service from working on a reply that no session will show.
    cancelStream();
}

ChatSessionState ChatSessionNotifier::state() const
{
    // A snapshot for the page. The loading text, agent type and conversation mode live in the
    // stream manager and are gathered here with the session's own fields.
    return ChatSessionState {
        .messages = m_messages,
        .knowledgeSavedIds = m_knowledgeSavedIds,
        .feedbackByMessageId = m_feedbackByMessageId,
        .conversationId = m_conversationId,
        .activeAssistantId = m_activeAssistantId,
        .models = m_models,
        .selectedModelId = m_selectedModelId,
        .isLoadingModels = m_isLoadingModels,
        .isStreaming = m_isStreaming,
        .isStopping = m_isStopping,
        .loadingText = m_streamManager.loadingText,
        .currentAgentType = m_streamManager.currentAgentType,
        .currentConversationMode = m_streamManager.currentConversationMode,
        .initialLoadFailed = m_initialLoadFailed,
        .isLoadingInitialMessages = m_isLoadingInitialMessages,
        .isLoadingOlderMessages = m_isLoadingOlderMessages,
        .hasMoreMessages = m_hasMoreMessages,
    };
}

void ChatSessionNotifier::patchState(const std::function<void()> &mutation)
{
    // The change is made even when the page is not mounted; only the notice is left out. Code
    // after the call can therefore rely on the new values.
    mutation();
    if (m_page.isMounted())
        m_page.notifySessionChanged();
}

// --- conversations ---

void ChatSessionNotifier::initialize(std::optional<QString> conversationId)
{
    if (!conversationId) {
        startNewChat();
        return;
    }
    // The page is still being made: no rebuild.
    m_conversationId = conversationId;
    m_isLoadingInitialMessages = true;
    m_hasMoreMessages = true;
    // Must come before loadMessages(), whose guard takes the generation at its start. Bumped
    // afterwards, the generation would make the new load discard its own page.
    leaveConversation();
    spawn(kChatSessionTag, u"loadMessages"_s, loadMessages(this, *conversationId));
}

std::optional<QString> ChatSessionNotifier::selectedConversationIdFromProvider() const
{
    return chatSessionTrimmedOrNone(m_page.providerContainer().read(selectedConversationIdProvider));
}

void ChatSessionNotifier::selectConversation(const QString &conversationId)
{
    // The old stream ends before the messages are cleared, so no late event can write into the
    // next conversation.
    cancelStream();
    if (m_readAloud)
        m_readAloud->stopReading();
    leaveConversation();
    patchState([&] {
        // resetConversation() leaves m_hasMoreMessages and m_isLoadingInitialMessages to its
        // caller: here a load follows, so both become true, while startNewChat() sets both to
        // false.
        resetConversation(conversationId);
        m_hasMoreMessages = true;
        m_isLoadingInitialMessages = true;
    });
    m_page.onResetMessageScrollOffset();
    spawn(kChatSessionTag, u"loadMessages"_s, loadMessages(this, conversationId));
}

void ChatSessionNotifier::startNewChat()
{
    cancelStream();
    // Settings that hold no value yet give none, and the preference known so far stays.
    if (const std::optional<QString> preferred = preferredModelFromSettings())
        m_preferredModelId = *preferred;
    leaveConversation();
    patchState([&] {
        resetConversation(std::nullopt);
        m_selectedModelId = m_preferredModelId;
        m_hasMoreMessages = false;
        m_isLoadingInitialMessages = false;
    });
    m_page.onResetMessageScrollOffset();
    if (m_readAloud)
        m_readAloud->stopReading();
}

void ChatSessionNotifier::resetConversation(std::optional<QString> conversationId)
{
    // Publishes nothing by itself, so it belongs inside a patchState() call. Both the id and
    // everything tied to it, such as cursor, stop flags and stream data, go together; one left
    // behind would act on the next conversation.
    m_conversationId = std::move(conversationId);
    m_activeAssistantId.reset();
    m_conversationModel.reset();
    m_messages.clear();
    m_isStreaming = false;
    m_isStopping = false;
    m_stopRequested = false;
    clearStreamManager();
    m_nextCursor.reset();
    m_isLoadingOlderMessages = false;
    m_page.onScrollManagerReset();
    m_initialLoadFailed = false;
    m_initialLoadFailedOffline = false;
    m_awaitingFirstReplyOfNewConversation = false;
}

void ChatSessionNotifier::beginNewTurn()
{
    // stopOnServer() compares this number after its wait. It moves with every send and every
    // change of conversation, so an answer to an earlier stop is recognised as out of date.
    ++m_turn;
}

// Takes the clock's milliseconds, or one more than the last stamp if that is greater. With a last
// stamp of 1000, a clock at 1000 gives 1001, and a clock set back to 900 then gives 1002.
QString ChatSessionNotifier::nextLocalStamp(const QDateTime &now)
{
    // Two turns within a millisecond (a failure at once, then the next send)
    // must not share an id: a reply is found by it.
    m_lastLocalStamp = std::max(now.toMSecsSinceEpoch(), m_lastLocalStamp + 1);
    return QString::number(m_lastLocalStamp);
}

void ChatSessionNotifier::leaveConversation()
{
    // The generation ends loads and refreshes of the conversation being left; the new turn ends a
    // stop request still waiting for its answer.
    m_conversationGeneration.bump();
    beginNewTurn();
}

QCoro::Task<> ChatSessionNotifier::loadMessages(QPointer<ChatSessionNotifier> self, QString conversationId)
{
    // A page for a conversation the user has left belongs to that one: the guard drops it.
    const Guard guard(self, self->m_conversationGeneration);
    ChatSessionNotifier *session = self;
    ProviderContainer &container = session->m_page.providerContainer();
    // Remembered before the first wait, because a failure is shown in place of the messages only
    // if there were none at the start.
    const bool wasEmpty = session->m_messages.isEmpty();
    if (wasEmpty && !session->m_isLoadingInitialMessages)
        session->patchState([session] { session->m_isLoadingInitialMessages = true; });
    const ChatMessagesFirstPageMember &member = chatMessagesFirstPageProvider(conversationId);
    const std::shared_ptr<QSet<QString>> opened = container.read(chatMessagesFirstPageOpenedProvider);
    if (opened && opened->contains(conversationId)) {
        // Opened before during this run: refreshed in the background.
        std::optional<AsyncError> error;
        if (ChatMessagesFirstPageNotifier *notifier = container.notifier(member)) {
            QCoro::Task<std::optional<AsyncError>> refreshing = notifier->refreshSilently();
            error = co_await std::move(refreshing);
        }
        // The guard is asked first, since the session pointer may be used only while the guard
        // holds.
        if (!guard || !session->m_page.isMounted())
            co_return;
        // Any other refresh error is passed over here; the holder's state, read at the end,
        // decides what to show.
        if (error && cached_data_detail::isConversationNotFound(*error)) {
            session->handleActiveConversationNotFound(conversationId);
            co_return;
        }
    } else {
        // Entered before the first wait, so another load of this conversation takes the refresh
        // path even while this one is still running.
        if (opened)
            opened->insert(conversationId);
        // The read is wanted for its effect: it creates the holder and starts its build.
        static_cast<void>(container.read(member));
        // One turn of the loop, so that a disk copy can show before the server answers.
        QCoro::Task<> yielding = sleepFor(std::chrono::milliseconds(0));
        co_await std::move(yielding);
        if (!guard || !session->m_page.isMounted())
            co_return;
        // The early page is applied only while the list is empty, so a message sent during the
        // wait is not overwritten by the disk copy.
        if (const AsyncValue<ChatMessagesFirstPageSnapshot> early = container.read(member);
            early.value() && session->m_messages.isEmpty()) {
            session->applyMessagePage(chatMessagesFirstPageToMessagePage(*early.value()));
            if (wasEmpty)
                session->patchState([session] { session->m_isLoadingInitialMessages = false; });
        }
        QCoro::Task<> settling = chatSessionSettled(
            container, member, [&guard, session] { return !(!guard) && session->m_page.isMounted(); });
        co_await std::move(settling);
        if (!guard || !session->m_page.isMounted())
            co_return;
    }
    // Both paths end here. Not found comes first, then any value is shown, and the failure flags
    // are set only when there is neither a value nor an earlier message on screen.
    const AsyncValue<ChatMessagesFirstPageSnapshot> value = container.read(member);
    if (chatSessionIsNotFound(value)) {
        session->handleActiveConversationNotFound(conversationId);
    } else if (value.value()) {
        session->applyMessagePage(chatMessagesFirstPageToMessagePage(*value.value()));
    } else if (wasEmpty) {
        session->patchState([session] {
            session->m_initialLoadFailed = true;
            session->m_isLoadingInitialMessages = false;
            session->m_initialLoadFailedOffline = session->m_page.isConnectivityOffline();
        });
    }
}

QCoro::Task<> ChatSessionNotifier::silentRefreshMessagesForAiReply(const QString &conversationId)
{
    const QString id = conversationId.trimmed();
    // A refresh for another conversation is dropped, and so is one during a stream, where the
    // merge would change the list under the reply being written.
    if (id.isEmpty() || id != m_conversationId.value_or(QString()).trimmed() || m_isStreaming)
        return chatSessionNothing();
    return silentRefreshIn(this, id);
}

QCoro::Task<> ChatSessionNotifier::silentRefreshIn(QPointer<ChatSessionNotifier> self, QString conversationId)
{
    const Guard guard(self, self->m_conversationGeneration);
    ProviderContainer &container = self->m_page.providerContainer();
    const ChatMessagesFirstPageMember &member = chatMessagesFirstPageProvider(conversationId);
    std::optional<AsyncError> error;
    if (ChatMessagesFirstPageNotifier *notifier = container.notifier(member)) {
        QCoro::Task<std::optional<AsyncError>> refreshing = notifier->refreshSilently();
        error = co_await std::move(refreshing);
    }
    // The open conversation changed meanwhile: the guard ends here.
    if (!guard || !self->m_page.isMounted())
        co_return;
    ChatSessionNotifier *session = self;
    // The refresh can return the error itself, or the holder's state can carry it, so both are
    // tested for a conversation that is gone.
    if (error && cached_data_detail::isConversationNotFound(*error)) {
        session->handleActiveConversationNotFound(conversationId);
        co_return;
    }
    const AsyncValue<ChatMessagesFirstPageSnapshot> value = container.read(member);
    if (chatSessionIsNotFound(value))
        session->handleActiveConversationNotFound(conversationId);
    else if (value.value())
        session->mergeSilentMessagePage(chatMessagesFirstPageToMessagePage(*value.value()));
}

// Lays the newest page over the held list. With 1, 2, 3 and an unsent x held, and a page of 2, 3,
// 4, the first shared message is 2; the result is 1, then 2, 3, 4, then x. With nothing shared,
// the whole held list stays and the page follows it.
void ChatSessionNotifier::mergeSilentMessagePage(const MessagePage &page)
{
    if (page.messages.isEmpty() && m_messages.isEmpty())
        return;
    // The server id is preferred, so a message sent from here matches its copy in the page once
    // the server has named it. Until then its local id stands in.
    const auto keyOf = [](const ChatMessage &message) {
        return message.hasServerMessageId() ? message.serverMessageId() : message.id();
    };
    QSet<QString> pageKeys;
    for (const ChatMessage &message : page.messages)
        pageKeys.insert(keyOf(message));
    const auto overlap = std::find_if(m_messages.cbegin(), m_messages.cend(),
                                      [&](const ChatMessage &message) { return pageKeys.contains(keyOf(message)); });
    QList<ChatMessage> merged(m_messages.cbegin(), overlap);
    merged.append(page.messages);
    for (auto it = overlap; it != m_messages.cend(); ++it) {
        const QString key = keyOf(*it);
        // Not yet on the server: a message sent here, or a reply still named locally.
        if (!pageKeys.contains(key) && (it->messageId().value_or(QString()).isEmpty() || key.startsWith(u"ai_")))
            merged.append(*it);
    }
    // An equal result publishes nothing, which spares the page a rebuild and a scroll. The time
    // spec is compared separately because QDateTime equality looks only at the instant, so local
    // and UTC values may be equal yet show different hours.
    const bool unchanged = merged.size() == m_messages.size()
        && std::equal(merged.cbegin(), merged.cend(), m_messages.cbegin(),
                      [&](const ChatMessage &a, const ChatMessage &b) {
                          return keyOf(a) == keyOf(b) && a.timestamp() == b.timestamp()
                              && a.timestamp().timeSpec() == b.timestamp().timeSpec() && a.content() == b.content()
                              && a.blocks().size() == b.blocks().size();
                      });
    if (unchanged)
        return;
    patchState([&] {
        m_messages = std::move(merged);
        // A cursor that still leads to older messages is kept: it may lie further back than this
        // page's cursor, which would fetch messages already held.
        if (!m_hasMoreMessages || !m_nextCursor) {
            m_nextCursor = page.nextCursor;
            m_hasMoreMessages = page.nextCursor && !page.nextCursor->isEmpty();
        }
        m_initialLoadFailed = false;
    });
    m_page.onFollowLatestIfStuck();
}

void ChatSessionNotifier::handleActiveConversationNotFound(const QString &conversationId)
{
    const QString id = conversationId.trimmed();
    // The user may have moved on while the request ran; only the conversation now open is reported
    // as missing.
    if (id.isEmpty() || id != m_conversationId.value_or(QString()).trimmed())
        return;
    // The failed holder is dropped before the page is told, so a later visit builds a new one.
    m_page.providerContainer().invalidate(chatMessagesFirstPageProvider(id));
    m_page.onConversationNotFound(id);
}

QString ChatSessionNotifier::signedInUserId() const
{
    const std::shared_ptr<AuthService> auth = m_page.providerContainer().read(authServiceProvider);
    return auth && auth->session() ? auth->session()->userId.trimmed() : QString();
}

void ChatSessionNotifier::applyMessagePage(const MessagePage &page)
{
    if (!m_page.isMounted())
        return;
    patchState([&] {
        // The page replaces the list as a whole, unlike the silent merge. The conversation's model
        // is stored before the selection, which is worked out from it.
        m_messages = page.messages;
        m_conversationModel = chatSessionTrimmedOrNone(page.model);
        m_selectedModelId = resolveSelectedModelForConversation(m_models, m_conversationModel);
        m_nextCursor = page.nextCursor;
        m_hasMoreMessages = page.hasMore();
        m_isLoadingInitialMessages = false;
        m_isLoadingOlderMessages = false;
        m_initialLoadFailed = false;
        m_initialLoadFailedOffline = false;
    });
    m_page.onFollowLatestIfStuck();
}

// --- models ---

std::optional<QString> ChatSessionNotifier::preferredModelFromSettings() const
{
    // None here means that the settings have no value yet, which callers must tell apart from an
    // empty model id.
    const AsyncValue<ModelSettingsData> settings = m_page.providerContainer().read(modelSettingsProvider);
    if (!settings.value())
        return std::nullopt;
    return settings.value()->chatSelectedModelId();
}

QString ChatSessionNotifier::resolveSelectedModelForConversation(const QList<ChatModelOption> &options,
                                                                 const std::optional<QString> &conversationModel)
{
    // The conversation's own model wins if it is offered and unlocked; otherwise the first
    // unlocked one is taken. If the conversation used b, and a and b are locked while c is open,
    // the answer is c. With nothing unlocked it is an empty string.
    const QString wanted = conversationModel.value_or(QString()).trimmed();
    if (!wanted.isEmpty()) {
        const auto offered = std::find_if(options.cbegin(), options.cend(), [&wanted](const ChatModelOption &option) {
            return option.model == wanted && option.unlocked;
        });
        if (offered != options.cend())
            return offered->model;
    }
    const auto unlocked
        = std::find_if(options.cbegin(), options.cend(), [](const ChatModelOption &option) { return option.unlocked; });
    return unlocked != options.cend() ? unlocked->model : QString();
}

void ChatSessionNotifier::applyModelCatalog(const std::optional<ChatModelCatalog> &catalog)
{
    if (!m_page.isMounted())
        return;
    const QList<ChatModelOption> options = catalog ? catalog->modelList : QList<ChatModelOption>();
    const QString preferred = catalog ? catalog->modelToUse.trimmed() : QString();
    // A preference that the menu does not list is dropped, so a new chat never selects a model
    // missing from the menu.
    const bool preferredOffered = !preferred.isEmpty()
        && std::any_of(options.cbegin(), options.cend(),
                       [&preferred](const ChatModelOption &o) { return o.model == preferred; });
    patchState([&] {
        m_models = options;
        m_preferredModelId = preferredOffered ? preferred : QString();
        // Without a conversation the selection follows the preference; an existing conversation
        // keeps to its own model as far as the new menu allows.
        m_selectedModelId = !m_conversationId ? m_preferredModelId
                                              : resolveSelectedModelForConversation(options, m_conversationModel);
        m_isLoadingModels = false;
    });
}

QCoro::Task<> ChatSessionNotifier::loadModels()
{
    const AsyncValue<ChatModelCatalog> current = m_page.providerContainer().read(chatModelCatalogProvider);
    // The loading flag is raised only when neither the session nor the provider has a menu, so a
    // refresh does not hide models already shown. applyModelCatalog() lowers it, also when no
    // catalogue came.
    if (m_models.isEmpty() && (!current.value() || current.value()->modelList.isEmpty()) && m_page.isMounted())
        patchState([this] { m_isLoadingModels = true; });
    return refreshModels(this);
}

QCoro::Task<> ChatSessionNotifier::refreshModels(QPointer<ChatSessionNotifier> self)
{
    const Guard guard(self);
    if (ChatModelCatalogNotifier *notifier = self->m_page.providerContainer().notifier(chatModelCatalogProvider)) {
        QCoro::Task<> refreshing = notifier->refreshSilently();
        co_await std::move(refreshing);
    }
    if (!guard || !self->m_page.isMounted())
        co_return;
    // The refresh reports no failure, so the provider is read afterwards: after a failed refresh
    // this applies the value it still holds, or an empty menu if it has none.
    self->applyModelCatalog(self->m_page.providerContainer().read(chatModelCatalogProvider).value());
}

void ChatSessionNotifier::syncPreferredModelFromSettings(const QString &modelId)
{
    const QString id = modelId.trimmed();
    if (id.isEmpty() || id == m_preferredModelId)
        return;
    // A changed preference takes effect at once only in an untouched new chat. In a running
    // conversation it is just remembered, so the model does not switch under the user.
    const bool applyNow = !m_conversationId && m_messages.isEmpty() && !m_isStreaming;
    patchState([&] {
        m_preferredModelId = id;
        if (applyNow)
            m_selectedModelId = id;
    });
}

void ChatSessionNotifier::setSelectedModelId(const QString &modelId)
{
    patchState([&] { m_selectedModelId = modelId; });
}

// --- editing the latest question ---

bool ChatSessionNotifier::isLatestUserMessage(const QString &messageId) const
{
    // Searching from the end, the first user message found settles the answer, so an older
    // question gives false. Both ids are compared, as the caller may hold the local or the server
    // one.
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (it->role() == MessageRole::user)
            return it->id() == messageId || it->serverMessageId() == messageId;
    }
    return false;
}

void ChatSessionNotifier::removeEditedLatestQuery(const QString &originalMessageId)
{
    if (!isLatestUserMessage(originalMessageId))
        return;
    const auto found = std::find_if(m_messages.cbegin(), m_messages.cend(), [&](const ChatMessage &message) {
        return message.id() == originalMessageId || message.serverMessageId() == originalMessageId;
    });
    if (found == m_messages.cend())
        return;
    const qsizetype index = found - m_messages.cbegin();
    patchState([&] {
        // The reply goes first, because removing the question would shift it to another index. Its
        // saved mark and feedback are keyed by its id and go with it; the id is copied before the
        // message is removed.
        if (index + 1 < m_messages.size() && m_messages.at(index + 1).role() == MessageRole::assistant) {
            const QString replyId = m_messages.at(index + 1).id();
            m_knowledgeSavedIds.removeAll(replyId);
            m_feedbackByMessageId.removeIf([&replyId](const auto &entry) { return entry.first == replyId; });
            m_messages.removeAt(index + 1);
        }
        m_messages.removeAt(index);
    });
}

// --- sending ---

void ChatSessionNotifier::sendMessage(const QString &text, ChatSendOptions options)
{
    if (m_isStreaming) {
        // Dictated text or a held send must not be lost while the reply is generated.
        if (!text.trimmed().isEmpty())
            m_page.keepUnsentTextInComposer(text);
        return;
    }
    if (!m_chatService)
        return;
    // Must happen before the new question is appended, since only the latest user message can be
    // replaced. The id is still passed to the service below.
    if (options.originalMessageId && !options.originalMessageId->isEmpty())
        removeEditedLatestQuery(*options.originalMessageId);
    // A forced mode beats the deep-thinking switch: with both set, the forced one is sent.
    const QString mode = !options.forceMode.isEmpty() ? options.forceMode
        : options.deepThinking                        ? u"Thinking"_s
                                                      : QString();
    const std::optional<QJsonArray> items = attachmentContents(options.attachments, false);
    const QDateTime now = Clock::current().now();
    const QString stamp = nextLocalStamp(now);
    const ChatMessage question(ChatMessage::Fields {
        .id = stamp,
        .content = text,
        .role = MessageRole::user,
        .timestamp = now,
        .attachments = options.attachments,
    });
    // The empty reply is the target for the stream. For stamp 1000 the question is "1000" and the
    // reply "ai_1000"; mergeSilentMessagePage() looks for that prefix to keep a reply the server
    // has not listed.
    const ChatMessage reply(ChatMessage::Fields {
        .id = u"ai_"_s + stamp,
        .role = MessageRole::assistant,
        .timestamp = now,
    });
    // Writes blocks held back from the previous reply while m_activeAssistantId still names it.
    // Later the stream manager is cleared and those blocks would be lost.
    applyDeferredStreamUi(true);
    // A stream left running by a failed turn must not write into this one.
    cancelStream();
    beginNewTurn();
    patchState([&] {
        // The messages, the flags and the active reply id change in one step, so the page never
        // sees a streaming state whose reply is missing from the list.
        m_messages.append(question);
        m_messages.append(reply);
        m_isStreaming = true;
        m_isStopping = false;
        m_stopRequested = false;
        m_activeReplyReadReported = false;
        clearStreamManager();
        m_activeAssistantId = reply.id();
        m_isRetryStream = false;
        m_receivedReplyContent = false;
        m_replaceBlocksOnFirstContent = false;
        // Noted now because the stream may bring a conversation id before the reply ends, and then
        // this would no longer look like a new conversation.
        if (!m_conversationId)
            m_awaitingFirstReplyOfNewConversation = true;
    });
    m_page.onScrollToLatestAfterUserSend();
    BusinessAnalytics::success(kChatMessageSentEvent.toString(), {{u"has_attachment"_s, items.has_value()}});
    if (m_page.isConnectivityOffline()) {
        // The question stays in the list and its reply turns into an error block, with a retry
        // asked for once the connection is back. No stream is opened.
        appendReplyFailure(u"Offline send"_s, ChatStreamFailureKind::transport, true);
        return;
    }
    listenToStream(m_chatService->sendMessage(items, m_conversationId.value_or(QString()), mode, m_selectedModelId,
                                              text, options.webSearch ? u"web"_s : u"auto"_s,
                                              options.originalMessageId));
}

void ChatSessionNotifier::listenToStream(std::shared_ptr<ChatEventStream> stream)
{
    // Stored before listen(), so that an event delivered at once already counts as coming from the
    // live stream.
    m_streamSubscription = stream;
    const QPointer<ChatSessionNotifier> self(this);
    // The listener is handed to the stream, so a shared pointer in it could keep the stream alive
    // through itself; a weak one cannot.
    const std::weak_ptr<ChatEventStream> source = stream;
    // Only the live stream of this session is heard: a replaced one is dropped.
    const auto current = [self, source] { return self && self->m_streamSubscription == source.lock(); };
    stream->listen(ChatStreamListener {
        .onEvent =
            [self, current](const ChatStreamEvent &event) {
                if (current())
                    self->handleStreamEvent(event);
            },
        .onDone =
            [self, current] {
                if (current())
                    self->handleStreamDone();
            },
    });
}

void ChatSessionNotifier::handleStreamEvent(const ChatStreamEvent &event)
{
    if (!m_page.isMounted())
        return;
    if (m_stopRequested) {
        // The server may still refuse the stop: what arrives meanwhile is kept, unpublished.
        if (m_isStopping && !event.isError()) {
            m_streamManager.patchStreamServerIds(m_activeAssistantId, event.messageId, m_messages, event.userMessageId);
            for (const ChatContentItem &item : event.items)
                m_streamManager.mergeContentItem(item);
        }
        // After a stop request, an error ends the reply as stopped and is not shown as a failure,
        // since the user has already given the reply up.
        if (event.isError() || event.finished || event.failureKind == ChatStreamFailureKind::cancelled)
            finalizeStoppedGeneration();
        return;
    }
    // The ids are stored before the error check: appendReplyFailure() picks its retry strategy by
    // whether the reply has a server id, which this very event may bring.
    m_streamManager.patchStreamServerIds(m_activeAssistantId, event.messageId, m_messages, event.userMessageId);
    if (event.isError()) {
        // An error without a kind is treated as a transport failure. A cancelled one ends quietly,
        // keeping what has arrived.
        const ChatStreamFailureKind kind = event.failureKind.value_or(ChatStreamFailureKind::transport);
        if (kind == ChatStreamFailureKind::cancelled)
            finalizeStoppedGeneration();
        else
            appendReplyFailure(event.text, kind);
        return;
    }
    if (event.isPing())
        return;
    // While the page asks for delay, updates change only the data; applyDeferredStreamUi()
    // publishes them later.
    const bool deferred = m_page.shouldDeferStreamUiRebuild();
    const auto apply = [&](const std::function<void()> &update) {
        if (deferred)
            update();
        else
            m_page.setStateForStream(update, false);
    };
    if (event.isLoading()) {
        apply([&] { m_streamManager.loadingText = event.loadingText(); });
        return;
    }
    if (event.event == u"agentType") {
        apply([&] { m_streamManager.currentAgentType = event.text; });
        return;
    }
    if (event.conversationMode && !event.conversationMode->isEmpty())
        apply([&] { m_streamManager.currentConversationMode = event.conversationMode; });
    const bool hasContent = std::any_of(event.items.cbegin(), event.items.cend(), chatSessionItemIsContent);
    if (hasContent) {
        m_receivedReplyContent = true;
        // Blocks of the earlier attempt stay visible until real content replaces them, so a
        // loading line does not empty the reply. The clearing must come before the merge below, or
        // it would remove the new items too.
        if (m_replaceBlocksOnFirstContent) {
            clearStreamManager();
            m_replaceBlocksOnFirstContent = false;
        }
    }
    for (const ChatContentItem &item : event.items)
        m_streamManager.mergeContentItem(item);
    const bool followLatest = !event.items.isEmpty() || event.isProgress() || event.finished;
    if (deferred) {
        // The messages are brought up to date without telling the page, and the pending flag
        // records that a rebuild is owed.
        applyBlocks();
        adoptConversationId(event.conversationId);
        m_deferredStreamUiPending = true;
        if (!event.finished)
            return;
        setStreamingFlagsDone();
    } else {
        m_page.setStateForStream(
            [&] {
                applyBlocks();
                adoptConversationId(event.conversationId);
            },
            followLatest);
        if (!event.finished)
            return;
        // Has to be asked before setStreamingFlagsDone(), which resets both flags. A retry that
        // ends without content is shown as a failure, not as a finished reply.
        if (m_isRetryStream && !m_receivedReplyContent) {
            appendReplyFailure(u"Retry stream finished without content"_s, ChatStreamFailureKind::transport);
            return;
        }
        patchState([this] { setStreamingFlagsDone(); });
    }
    // The end of the stream may call these two again through handleStreamDone(); each has a flag
    // that makes the second call do nothing.
    reportActiveAssistantMessageRead(event.messageId);
    notifyFirstNewConversationReplyCompletedIfNeeded();
}

void ChatSessionNotifier::handleStreamDone()
{
    if (!m_page.isMounted())
        return;
    if (m_stopRequested) {
        finalizeStoppedGeneration();
        return;
    }
    const QList<ChatContentBlock> &blocks = m_streamManager.blocks;
    // all_of is true for an empty list, so a stream that brought nothing fails just like one that
    // holds only error blocks. One block of another kind is enough to count as a reply.
    if (std::all_of(blocks.cbegin(), blocks.cend(), [](const ChatContentBlock &block) { return block.isError(); })) {
        appendReplyFailure(u"Empty stream"_s, ChatStreamFailureKind::transport,
                           hasSoftNetworkErrorBlock() || m_page.isConnectivityOffline());
        return;
    }
    const auto tidy = [this] {
        // The passing network notice is removed and the streaming flag lowered before
        // applyBlocks(), which hands both the blocks and that flag on to the message.
        m_streamManager.blocks.removeIf([](const ChatContentBlock &block) { return block.isSoftNetworkError(); });
        setStreamingFlagsDone();
        applyBlocks();
    };
    if (m_page.shouldDeferStreamUiRebuild()) {
        tidy();
        m_deferredStreamUiPending = true;
    } else {
        m_page.setStateForStream(tidy, true);
    }
    reportActiveAssistantMessageRead();
    notifyFirstNewConversationReplyCompletedIfNeeded();
}

void ChatSessionNotifier::appendReplyFailure(const QString &text, ChatStreamFailureKind kind,
                                             bool scheduleAutoRetryOnReconnect)
{
    BusinessAnalytics::failure(kChatMessageSentEvent.toString(), text);
    const auto reply = std::find_if(m_messages.cbegin(), m_messages.cend(),
                                    [this](const ChatMessage &message) { return message.id() == m_activeAssistantId; });
    // Kept as a bool because the iterator points into m_messages, which the update below may
    // change; the toast at the end still needs the answer.
    const bool found = reply != m_messages.cend();
    // The retry depends on how far the server got. A reply it has named is chatted again after a
    // server failure and recovered after a transport failure; an unnamed reply, or another kind of
    // failure, means sending the question again.
    ChatReplyRetryStrategy strategy = ChatReplyRetryStrategy::resend;
    if (found && reply->hasServerMessageId()) {
        if (kind == ChatStreamFailureKind::server)
            strategy = ChatReplyRetryStrategy::rechat;
        else if (kind == ChatStreamFailureKind::transport)
            strategy = ChatReplyRetryStrategy::recover;
    }
    patchState([&] {
        m_isStreaming = false;
        m_streamManager.loadingText.reset();
        m_replaceBlocksOnFirstContent = false;
        m_isRetryStream = false;
        m_receivedReplyContent = false;
        // Older error blocks go first, so repeated failures leave one error, placed after whatever
        // content had arrived.
        m_streamManager.blocks.removeIf([](const ChatContentBlock &block) { return block.isError(); });
        m_streamManager.blocks.append(ChatContentBlock(
            u"text"_s, u"error"_s, text.trimmed(),
            QJsonObject {{ChatBlockExtraKeys::retryStrategy.toString(), chatReplyRetryStrategyName(strategy)}}));
        // The flag is only raised here: a failure that asks for no retry leaves an earlier request
        // standing.
        if (scheduleAutoRetryOnReconnect)
            m_autoRetryOnReconnect = true;
        applyBlocks();
    });
    if (!found)
        m_page.showToast(S::current().chatReplyFailedTitle());
}

void ChatSessionNotifier::finalizeStoppedGeneration()
{
    if (!m_page.isMounted())
        return;
    // What was generated so far stays as the reply, without error blocks. The automatic retry is
    // called off as well, or a reconnect would restart a reply the user stopped. m_isStopping is
    // left to the callers in the stop path.
    patchState([this] {
        m_isStreaming = false;
        m_streamManager.loadingText.reset();
        m_isRetryStream = false;
        m_receivedReplyContent = false;
        m_replaceBlocksOnFirstContent = false;
        m_autoRetryOnReconnect = false;
        m_streamManager.blocks.removeIf([](const ChatContentBlock &block) { return block.isError(); });
        applyBlocks();
    });
}

// --- stopping ---

QCoro::Task<bool> ChatSessionNotifier::stopConversation()
{
    // A second press, or a press when nothing streams, answers false and changes nothing.
    if (m_isStopping || !m_isStreaming)
        return chatSessionNotStopped();
    patchState([this] { m_isStopping = true; });
    const QString conversationId = m_conversationId.value_or(QString());
    const std::optional<QString> replyServerId = activeAssistantServerMessageId();
    if (!conversationId.isEmpty() && replyServerId && m_chatService) {
        m_stopRequested = true;
        // The turn number is passed by value, so the coroutine can compare the turn it was asked
        // to stop with the one current after the wait.
        return stopOnServer(this, conversationId, *replyServerId, m_turn);
    }
    // The server has not named the conversation or the reply yet: stop here.
    m_stopRequested = true;
    // Cancelled before the reply is finalised, so no further event can add to it.
    cancelStream();
    finalizeStoppedGeneration();
    patchState([this] { m_isStopping = false; });
    return chatSessionStopped();
}

QCoro::Task<bool> ChatSessionNotifier::stopOnServer(QPointer<ChatSessionNotifier> self, QString conversationId,
                                                    QString replyServerId, quint64 turn)
{
    const Guard guard(self);
    QCoro::Task<QJsonObject> stopping = self->m_chatService->stopGeneration(conversationId, replyServerId);
    const QJsonObject response = co_await std::move(stopping);
    if (!guard)
        co_return false;
    ChatSessionNotifier *session = self;
    if (!session->m_page.isMounted()) {
        session->m_isStopping = false;
        co_return false;
    }
    // The user has left this turn meanwhile: the answer is about a reply no longer shown.
    if (session->m_turn != turn)
        co_return false;
    // On success the stream is cut first and the text then settled. m_stopRequested stays set
    // until the next send or reset.
    if (isApiSuccess(response.value(u"resCode"_s))) {
        session->cancelStream();
        session->finalizeStoppedGeneration();
        session->patchState([session] { session->m_isStopping = false; });
        co_return true;
    }
    // The stop was refused, so events are handled normally again. Content that arrived meanwhile
    // sits unpublished in the stream manager, and applyBlocks() below brings it into the reply.
    session->m_stopRequested = false;
    const QString message = jsonTextOrEmpty(response.value(u"resMessage"_s));
    // The server's own words are shown if there are any; blank text falls back to the localised
    // message.
    session->m_page.showToast(message.trimmed().isEmpty() ? S::current().chatStopFailed() : message);
    session->patchState([session] {
        session->m_isStopping = false;
        session->applyBlocks();
    });
    co_return false;
}

void ChatSessionNotifier::cancelStream()
{
    // With no live stream this does nothing, so callers may cancel freely, and the service is not
    // told to cancel twice for one stream.
    if (!m_streamSubscription)
        return;
    if (m_chatService)
        m_chatService->cancel();
    // The member is emptied before cancel() runs. A callback fired from inside it then no longer
    // matches the live stream and is ignored, while the local pointer keeps the stream alive until
    // the call returns.
    const std::shared_ptr<ChatEventStream> stream = std::exchange(m_streamSubscription, nullptr);
    stream->cancel();
}

void ChatSessionNotifier::dispose()
{
    // The stream ends while the service is still usable, because cancelStream() calls the service
    // too.
    cancelStream();
    if (m_chatService)
        m_chatService->dispose();
}

// --- stream bookkeeping ---

void ChatSessionNotifier::applyBlocks()
{
    // Relies on m_activeAssistantId and m_isStreaming being set already, so callers change those
    // first.
    m_streamManager.applyBlocks(m_activeAssistantId, m_isStreaming, m_messages);
}

void ChatSessionNotifier::clearStreamManager()
{
    // The three texts are reset one by one next to clear(), so no loading line, agent type or mode
    // of an earlier reply shows in the next one.
    m_streamManager.clear();
    m_streamManager.loadingText.reset();
    m_streamManager.currentAgentType.reset();
    m_streamManager.currentConversationMode.reset();
}

void ChatSessionNotifier::adoptConversationId(const std::optional<QString> &conversationId)
{
    // A new conversation gets its id from the stream, and later sends pass it on. An event with no
    // id or an empty one must not wipe the id already known.
    if (conversationId && !conversationId->isEmpty() && conversationId != m_conversationId)
        m_conversationId = conversationId;
}

void ChatSessionNotifier::setStreamingFlagsDone()
{
    m_isStreaming = false;
    m_isRetryStream = false;
    m_receivedReplyContent = false;
    m_replaceBlocksOnFirstContent = false;
}

bool ChatSessionNotifier::hasSoftNetworkErrorBlock() const
{
    return std::any_of(m_streamManager.blocks.cbegin(), m_streamManager.blocks.cend(),
                       [](const ChatContentBlock &block) { return block.isSoftNetworkError(); });
}

std::optional<QString> ChatSessionNotifier::activeAssistantServerMessageId() const
{
    for (const ChatMessage &message : m_messages) {
        // The search ends at the active reply, named by the server or not. None makes
        // stopConversation() stop locally and sends no read mark.
        if (message.id() == m_activeAssistantId)
            return message.hasServerMessageId() ? std::optional<QString>(message.serverMessageId()) : std::nullopt;
    }
    return std::nullopt;
}

void ChatSessionNotifier::reportActiveAssistantMessageRead(const std::optional<QString> &preferredMessageId)
{
    if (m_activeReplyReadReported)
        return;
    // The id from the finishing event comes first; without one, the id stored on the reply is
    // used.
    std::optional<QString> id = chatSessionTrimmedOrNone(preferredMessageId);
    if (!id)
        id = activeAssistantServerMessageId();
    if (!id)
        return;
    // Set only once an id is known, so a call that found none leaves a later call free to report.
    // After that the reply is reported once, until the next send lowers the flag.
    m_activeReplyReadReported = true;
    if (const QString conversationId = m_conversationId.value_or(QString()).trimmed(); !conversationId.isEmpty())
        m_page.onAssistantReplyFinished(conversationId);
    if (m_conversationService)
        spawn(kChatSessionTag, u"markMessageReadStatus"_s, m_conversationService->markMessageReadStatus(*id));
}

void ChatSessionNotifier::notifyFirstNewConversationReplyCompletedIfNeeded()
{
    if (!m_awaitingFirstReplyOfNewConversation)
        return;
    // Lowered before the page is told, so the notice goes out at most once for a new conversation.
    m_awaitingFirstReplyOfNewConversation = false;
    if (m_conversationId && !m_conversationId->isEmpty())
        m_page.onFirstNewConversationReplyCompleted(*m_conversationId);
}

void ChatSessionNotifier::applyDeferredStreamUi(bool force)
{
    // Without force, nothing happens unless a rebuild is owed. sendMessage() forces it, to settle
    // the old reply in any case before the next turn begins.
    if (!m_deferredStreamUiPending && !force)
        return;
    m_deferredStreamUiPending = false;
    if (m_page.isMounted())
        patchState([this] { applyBlocks(); });
}

} // namespace nolk
