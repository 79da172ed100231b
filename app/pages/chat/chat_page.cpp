/*
 * Shows one chat conversation, or a greeting while there is none, and keeps header, composer and
 * message list in step with the session. Session changes, provider updates and menu toggles go
 * through scheduleRender(), which gathers them into one flushRender(); render() then reads a fresh
 * session state and pushes it into the widgets. Commands run the other way: the controller and the
 * list's callbacks reach the page, which hands them to m_session. The controller also keeps a
 * conversation id from one page to the next. m_mounted and m_connectorAuthGeneration let late
 * results be dropped.
 */
#include "app/pages/chat/chat_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/chat/widgets/chat_composer_dock.h"
#include "app/pages/chat/widgets/chat_empty_greeting.h"
#include "app/pages/chat/widgets/chat_message_list.h"
#include "app/pages/chat/widgets/chat_model_menu.h"
#include "app/providers/chat/chat_model_catalog_provider.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/connector_providers.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/focus_card_service.h"
#include "app/services/chat/chat_service.h"
#include "app/services/chat/conversation_service.h"
#include "app/services/connector/connector_oauth_service.h"
#include "app/services/location/user_location_service.h"
#include "app/services/media/upload_service.h"
#include "app/services/push/silent_push_bus.h"
#include "app/services/push/silent_push_ui.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/composer/chat_input.h"
#include "app/widgets/business/connectors/connector_incomplete_permissions_dialog.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The shortest time between two scheduled renders, in milliseconds: it caps them at about 62 a
// second.
constexpr qint64 kFrameMs = 16;
constexpr QStringView kChatPageTag = u"ChatPage";

} // namespace

// The checks run in order, and the plan comes first: with no plan known, or with " free " (trimmed
// and upper-cased to FREE), the guest label shows even when a model is selected. A selected id
// that is not among the options, for example before the catalog has loaded, is shown as the raw
// id.
QString resolveChatModelHeaderLabel(const QList<ChatModelOption> &options, const std::optional<QString> &plan,
                                    const QString &selectedModelId, const S &strings)
{
    if (!plan || plan->trimmed().toUpper() == u"FREE"_s)
        return strings.subscriptionGuestMode();
    if (selectedModelId.isEmpty())
        return strings.chatSelectModel();
    for (const ChatModelOption &option : options)
        if (option.model == selectedModelId)
            return option.headerLabel();
    return selectedModelId;
}

// --- the controller ---

void ChatPageController::selectConversation(const QString &id)
{
    if (m_page) {
        m_page->selectConversation(id);
    } else {
        const QString trimmed = id.trimmed();
        m_pending = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    }
    Q_EMIT conversationSelected(id);
}

void ChatPageController::startNewChat()
{
    // Drops a conversation chosen while no page was attached, which the next page would otherwise
    // open in place of the new chat.
    m_pending.reset();
    if (m_page)
        m_page->startNewChat();
    Q_EMIT newChatStarted();
}

void ChatPageController::cancelActiveVoiceInput()
{
    if (m_page)
        m_page->cancelActiveVoiceInput();
    Q_EMIT voiceInputCancelled();
}

void ChatPageController::clearTextSelection()
{
    if (m_page)
        m_page->clearPageTextSelection();
    Q_EMIT textSelectionCleared();
}

// Hands the id over once: the exchange empties m_pending even when the value turns out blank, so a
// second call gets nothing.
std::optional<QString> ChatPageController::takePendingConversationId()
{
    const std::optional<QString> pending = std::exchange(m_pending, std::nullopt);
    if (!pending || pending->trimmed().isEmpty())
        return std::nullopt;
    return pending->trimmed();
}

void ChatPageController::attach(ChatPage *page)
{
    m_page = page;
}

void ChatPageController::detach(ChatPage *page)
{
    // A new page may attach before the old one is destroyed; the late detach of the old page must
    // then neither clear the new pointer nor overwrite the pending id.
    if (!page || m_page != page)
        return;
    // Remembers the open conversation so that the next page comes back to it. This asks the page
    // for its session state, so a page has to detach while its session still exists.
    if (const std::optional<QString> open = page->activeConversationId(); open && !open->trimmed().isEmpty())
        m_pending = open->trimmed();
    m_page = nullptr;
}

// --- the page ---

void ChatPageScaffold::setOverCanvas(bool overCanvas)
{
    // render() calls this on each pass, so an unchanged value returns before it costs a repaint.
    if (m_overCanvas == overCanvas)
        return;
    m_overCanvas = overCanvas;
    update();
}

void ChatPageScaffold::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(),
                     m_overCanvas ? NolkStyleMediaContext::nolkCanvasBackgroundOverlayColor(this)
                                  : NolkStyleMediaContext::nolkScaffoldCanvasColor(this));
}

ChatPage::ChatPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_controller(m_params.controller)
{
    setObjectName(u"home-module-page"_s);
    setFocusPolicy(Qt::ClickFocus);
    const std::shared_ptr<AuthService> auth = m_params.authService;
    m_chatService = std::make_shared<ChatService>(auth);
    m_conversationService = std::make_shared<ConversationService>(auth);
    auto focusCards = std::make_shared<FocusCardService>(auth);
    m_uploadService = std::make_shared<UploadService>(auth);
    m_ttsService = ChatTtsService::instance(auth);
    m_inputController = std::make_shared<ChatInputController>();

    // The scroll manager is made before buildChrome(), which attaches the list to it, and before
    // m_session, which is why the flush callback checks for a session. Stream updates held back
    // while the reader was scrolled away come in through that callback.
    m_scrollManager = std::make_unique<ChatScrollManager>(ChatScrollManager::Callbacks {
        .isMounted = [this] { return m_mounted; },
        .onChanged = [this] { scheduleRender(); },
        .flushDeferredStreamUi =
            [this](bool force) {
                if (m_session)
                    m_session->applyDeferredStreamUi(force);
            },
    });
    // The title is fetched through a function because buildChrome() has not created it yet at this
    // point.
    m_modelMenu = std::make_unique<ChatModelMenuController>([this]() -> QWidget * { return m_title; },
                                                            [this] { return m_mounted; },
                                                            [this](bool open) {
                                                                m_menuOpen = open;
                                                                scheduleRender();
                                                            });

    buildChrome();
    // The session gets the page itself as its hooks, so the widgets and the scroll manager those
    // hooks use must exist by now.
    m_session = std::make_unique<ChatSessionNotifier>(m_chatService, m_conversationService, std::move(focusCards),
                                                      *this, m_ttsService);
    // Attached only once the session exists: from here on the controller forwards calls that go
    // straight to m_session.
    if (m_controller)
        m_controller->attach(this);
    connect(m_list, &ChatMessageList::offsetChanged, this, [this] { onMessageScroll(); });
    connect(m_list, &ChatMessageList::scrollNotification, this, [this](const ChatScrollNotification &notification) {
        m_scrollManager->onScrollNotification(notification);
    });

    // The version is noted before listening, so that a push from before this page was made is not
    // taken for a new one in onSilentPush().
    m_lastSilentPushVersion = SilentPushBus::instance().version();
    m_silentPushListener = SilentPushBus::instance().addListener(
        [self = QPointer<ChatPage>(this)](const std::optional<SilentPushEvent> &) {
            if (self)
                self->onSilentPush();
        });

    listenToProviders();
    // Coming back from the browser checks a running authorisation at once.
    connect(&ApplicationLifecycle::instance(), &ApplicationLifecycle::stateChanged, this,
            [this](AppLifecycleState state) {
                if (m_connectorOAuth)
                    m_connectorOAuth->onAppLifecycleChanged(state);
            });

    std::optional<QString> open;
    if (m_controller)
        open = m_controller->takePendingConversationId();
    // A conversation chosen through the controller, or left open by the previous page, wins over
    // the one the provider names.
    if (!open)
        open = m_session->selectedConversationIdFromProvider();
    m_session->initialize(open);

    // Runs once control is back in the event loop. A catalog the provider already holds is applied
    // first, so the models can show while loadModels() is still running. With the page as its
    // context, the timer does not fire after the page is gone.
    QTimer::singleShot(0, this, [this] {
        if (!m_mounted)
            return;
        const AsyncValue<ChatModelCatalog> catalog = m_params.container->read(chatModelCatalogProvider);
        if (catalog.hasValue())
            m_session->applyModelCatalog(catalog.value());
        spawn(kChatPageTag, u"loadModels"_s, m_session->loadModels());
    });
    // The lambda captures nothing: a coroutine does not keep its lambda's captures alive, and this
    // one may still be running after the lambda, or the page, is gone.
    spawn(kChatPageTag, u"ensureForChatSession"_s, []() -> QCoro::Task<> {
        QCoro::Task<std::optional<UserLocation>> ensuring = UserLocationService::instance().ensureForChatSession();
        co_await std::move(ensuring);
    }());
    render();
}

// The order matters. Listeners and subscriptions go first, since their callbacks use m_session.
// The controller detaches while the session can still name its open conversation. m_mounted turns
// false before the session is disposed, so hooks called from dispose() neither render nor show a
// toast. The child widgets are deleted last, by QWidget's destructor, after the members are gone.
ChatPage::~ChatPage()
{
    clearPageTextSelection();
    SilentPushBus::instance().removeListener(m_silentPushListener);
    m_subscriptions.clear();
    // Passes false because a page being torn down must not schedule another render.
    abandonConnectorAuthorization(false);
    m_modelMenu->dispose();
    if (m_controller)
        m_controller->detach(this);
    m_mounted = false;
    m_scrollManager->attach(nullptr);
    m_session->dispose();
    m_session.reset();
}

// Builds the fixed frame from the outside in: selection area, canvas, scaffold, then a column with
// the header above the body. The body holds the ambient background around the conversation column,
// which has the list above the composer. The greeting is not made here; render() adds it to the
// body when the chat is empty and moves the composer into it.
void ChatPage::buildChrome()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Text anywhere on the page selects with the mouse and copies with the
    // keyboard; the area is no stop of Tab and shows no menu of its own.
    m_selection = new SelectionArea(this);
    m_selection->setObjectName(u"chat-page-selection"_s);
    m_selection->setFocusPolicy(Qt::ClickFocus);
    m_selection->setContextMenuPolicy(Qt::PreventContextMenu);
    outer->addWidget(m_selection);
    m_scaffold = new ChatPageScaffold;
    m_scaffold->setObjectName(u"chat-page-scaffold"_s);
    m_canvas = new NolkCanvasBackground(m_scaffold);
    m_canvas->setObjectName(u"chat-page-canvas"_s);
    m_selection->setContent(m_canvas);

    auto *column = new QVBoxLayout(m_scaffold);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(m_scaffold);
    m_header->setObjectName(u"chat-page-header"_s);
    auto *headerRow = new QHBoxLayout(m_header);
    // The header and the conversation column share this gutter, so their side edges line up.
    const int gutter = int(nolkSpace(this).pageGutter());
    headerRow->setContentsMargins(gutter, 6, gutter, 6);
    m_title = new ChatAppBarTitle(m_header);
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    m_header->setFixedHeight(56);
    column->addWidget(m_header);

    m_body = new QWidget(m_scaffold);
    m_body->setObjectName(u"chat-page-body"_s);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    column->addWidget(m_body, 1);

    // Created without a parent; it is handed to the ambient background on the next lines.
    m_column = new QWidget;
    m_column->setObjectName(u"chat-conversation-column"_s);
    m_ambient = new NolkAmbientBackground(false, m_column, m_body);
    m_ambient->setObjectName(u"chat-page-ambient"_s);
    auto *conversation = new QVBoxLayout(m_column);
    conversation->setContentsMargins(gutter, 0, gutter, int(nolkSpace(this).sectionDefault()));
    conversation->setSpacing(0);
    m_list = new ChatMessageList(m_column);
    conversation->addWidget(m_list, 1);
    bodyLayout->addWidget(m_ambient, 1);
    m_scrollManager->attach(m_list);

    ChatInputParams input;
    // m_session does not exist yet while the chrome is built. The lambda reads the member only
    // when something is sent.
    input.onSend
        = [this](const QString &text, ChatSendOptions options) { m_session->sendMessage(text, std::move(options)); };
    input.uploadService = m_uploadService;
    input.authService = m_params.authService;
    input.useBottomSafeArea = true;
    input.hintText = S::of(this).chatPlaceholderInitial();
    input.controller = m_inputController;
    input.container = m_params.container;
    m_dock = new ChatComposerDock(
        std::move(input), [this] { clearPageTextSelection(); }, m_column);
    conversation->addWidget(m_dock);
    m_list->setTabNeighbours(m_title, m_dock);
}

// Subscribes the page to the providers it shows or passes on. The subscriptions are kept in
// m_subscriptions, and the destructor clears them before the session goes, because the callbacks
// use m_session.
void ChatPage::listenToProviders()
{
    ProviderContainer &container = *m_params.container;
    m_subscriptions.push_back(container.listen(
        modelSettingsProvider,
        [this](const AsyncValue<ModelSettingsData> &previous, const AsyncValue<ModelSettingsData> &next) {
            const std::optional<QString> before
                = previous.hasValue() ? previous.value()->chatSelectedModelId() : std::nullopt;
            const std::optional<QString> after = next.hasValue() ? next.value()->chatSelectedModelId() : std::nullopt;
            // Only a real change to a non-blank model reaches the session. Settings that arrive
            // for the first time count as a change, since the value before them is none; settings
            // that lose their model leave the session's choice alone.
            if (after && !after->trimmed().isEmpty() && before != after)
                m_session->syncPreferredModelFromSettings(after->trimmed());
            const auto voiceOf = [](const AsyncValue<ModelSettingsData> &value) {
                return value.hasValue() ? value.value()->ttsSelectedVoice() : std::nullopt;
            };
            if (const std::optional<TtsVoiceSelection> voice = voiceOf(next); voice && voice != voiceOf(previous))
                m_ttsService->applyDefaultVoice(voice->platform, voice->voiceId);
        }));
    m_subscriptions.push_back(container.listen(
        chatModelCatalogProvider,
        [this](const AsyncValue<ChatModelCatalog> &previous, const AsyncValue<ChatModelCatalog> &next) {
            // The catalog can be published again with the same content; comparing the two spares
            // the session from applying it a second time.
            if (next.hasValue() && !chatModelCatalogEquals(previous.value(), *next.value()))
                m_session->applyModelCatalog(next.value());
        }));
    // The profile feeds the greeting and the subscription feeds the header label. Both are read
    // afresh in render(), so the new values themselves are ignored here.
    const auto rerender = [this](const auto &, const auto &) { scheduleRender(); };
    m_subscriptions.push_back(container.listen(userProfileSummaryProvider, rerender));
    m_subscriptions.push_back(container.listen(subscriptionStatusProvider, rerender));

    if (const std::shared_ptr<ConnectivityMonitor> monitor = container.read(connectivityMonitorProvider)) {
        m_connectivity = monitor.get();
        m_lastConnectivity = monitor->status();
        connect(monitor.get(), &ConnectivityMonitor::changed, this, [this] {
            if (!m_connectivity)
                return;
            // The signal may come without a new status. The last status is replaced before the
            // session is told, so each transition is reported once, with the status before it and
            // the one after it.
            const NetworkConnectivityStatus next = m_connectivity->status();
            if (next == m_lastConnectivity)
                return;
            const NetworkConnectivityStatus previous = std::exchange(m_lastConnectivity, next);
            m_session->onConnectivityStatusChanged(previous, next);
        });
    }
}

// --- what the shell asks ---

void ChatPage::selectConversation(const QString &id)
{
    clearPageTextSelection();
    m_modelMenu->remove(false);
    m_menuOpen = false;
    abandonConnectorAuthorization();
    m_session->selectConversation(id);
}

void ChatPage::startNewChat()
{
    clearPageTextSelection();
    m_modelMenu->remove(false);
    // Set here directly, so that the next header render shows the menu closed whether or not the
    // menu's own callback runs.
    m_menuOpen = false;
    abandonConnectorAuthorization();
    m_session->startNewChat();
}

void ChatPage::cancelActiveVoiceInput()
{
    m_inputController->cancelActiveVoiceInput();
}

void ChatPage::clearPageTextSelection()
{
    if (m_selection)
        m_selection->clearSelection();
}

// Empty for a new chat that has no id yet, and also when there is no session, as before it is
// created or after it is released.
std::optional<QString> ChatPage::activeConversationId() const
{
    return m_session ? m_session->state().conversationId : std::nullopt;
}

// --- rendering ---

void ChatPage::scheduleRender(After after)
{
    // Merged before the early return below, so a call that joins a waiting render still leaves its
    // wish. A send jump beats a follow: follow then sendJump ends as sendJump, sendJump then
    // follow stays sendJump, and nothing erases neither.
    if (after == After::sendJump || m_after == After::nothing)
        m_after = after == After::nothing ? m_after : after;
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    // At most one render per frame, however many stream events arrive.
    const qint64 now = Clock::current().monotonic().count();
    // With the last render at 1000 ms, a call at 1005 waits 16 - 5 = 11 ms, and a call at 1030
    // waits 0, since 16 - 30 is below zero. A negative m_lastRenderMs means nothing has been
    // rendered yet, so there is no wait.
    const qint64 wait = m_lastRenderMs < 0 ? 0 : std::max<qint64>(0, kFrameMs - (now - m_lastRenderMs));
    Timer::singleShot(std::chrono::milliseconds(wait), this, [this] { flushRender(); });
}

void ChatPage::flushRender()
{
    if (!m_renderScheduled || !m_mounted)
        return;
    // Cleared before render(), so that a change raised while rendering can schedule the next one
    // instead of being swallowed.
    m_renderScheduled = false;
    render();
    // The scroll comes after render(), when the list has been given its new messages; scrolling
    // earlier would aim at the end of the old content.
    const After after = std::exchange(m_after, After::nothing);
    if (after == After::sendJump)
        m_scrollManager->scheduleSendScrollJump();
    else if (after == After::follow)
        m_scrollManager->followLatestIfStuck();
}

// Takes the nickname from the profile, then the one in the signed-in session, then the greeting
// without a name. A nickname of blanks only counts as none, as both are trimmed before the test.
QString ChatPage::homeGreeting() const
{
    const S s = S::of(this);
    QString name;
    if (const std::optional<UserProfileSummary> summary = m_params.container->read(userProfileSummaryProvider).value())
        name = summary->nickname.trimmed();
    if (name.isEmpty() && m_params.authService && m_params.authService->session())
        name = m_params.authService->session()->userNickname.value_or(QString()).trimmed();
    return name.isEmpty() ? s.chatHomeGreetingAnonymous() : s.chatHomeGreeting(name);
}

// None while no subscription status is available, which resolveChatModelHeaderLabel() treats like
// the free plan.
std::optional<QString> ChatPage::currentPlan() const
{
    const std::optional<SubscriptionStatus> status = m_params.container->read(subscriptionStatusProvider).value();
    return status ? std::optional<QString>(billingPlanCodeWire(status->planCode)) : std::nullopt;
}

void ChatPage::renderHeader(const ChatSessionState &state)
{
    // The model can be changed only when there are models to choose from and no reply is
    // streaming.
    const bool enabled = !state.models.isEmpty() && !state.isStreaming;
    m_title->setState(resolveChatModelHeaderLabel(state.models, currentPlan(), state.selectedModelId, S::of(this)),
                      enabled, state.isLoadingModels, m_menuOpen, [this] { openModelMenu(); });
}

void ChatPage::openModelMenu()
{
    const ChatSessionState state = m_session->state();
    m_modelMenu->toggle(
        this, state.models, [this] { openPersonalizationSettings(); },
        [this](const QString &id) { m_session->setSelectedModelId(id); }, state.selectedModelId);
}

void ChatPage::openPersonalizationSettings()
{
    m_modelMenu->remove();
    if (m_mounted && m_params.onOpenSettings)
        m_params.onOpenSettings(AccountMenuKey::modelSettings);
}

// Copies one session state into the list's inputs, together with what the page itself knows:
// scroll button, connectivity and running authorisation. The callbacks keep no state; each goes to
// the session, the scroll manager or the page as it stands at the time of the click.
ChatMessageListInputs ChatPage::listInputs(const ChatSessionState &state)
{
    ChatMessageListInputs in;
    in.messages = state.messages;
    in.loadFailed = state.initialLoadFailed;
    in.loadingMessages = state.isLoadingInitialMessages;
    in.loadingOlder = state.isLoadingOlderMessages;
    in.hasMoreOlder = state.hasMoreMessages;
    in.offline = isConnectivityOffline();
    in.showScrollToBottom = m_scrollManager->showScrollToBottom;
    in.replyInProgress = state.isStreaming;
    in.streamingMessageId = state.activeAssistantId;
    in.streamStatusText = state.loadingText.value_or(QString());
    in.agentType = state.currentAgentType.value_or(QString());
    in.conversationMode = state.currentConversationMode.value_or(QString());
    in.knowledgeSavedIds = state.knowledgeSavedIds;
    in.feedbackByMessageId = state.feedbackByMessageId;
    in.ttsService = m_ttsService;
    in.authorizingConnectorApp = m_authorizingConnectorApp;
    in.onRetryLoad
        = [this] { spawn(kChatPageTag, u"retryInitialMessagesLoad"_s, m_session->retryInitialMessagesLoad()); };
    in.onScrollToLatest = [this] { spawn(kChatPageTag, u"scrollToLatest"_s, m_scrollManager->scrollToLatest()); };
    in.onKnowledgeSaved = [this](const QString &id, bool saved) { m_session->setKnowledgeSaved(id, saved); };
    in.onFeedback = [this](const ChatMessage &message, AssistantMessageFeedback feedback) {
        spawn(kChatPageTag, u"submitAssistantFeedback"_s, m_session->submitAssistantFeedback(message, feedback));
    };
    in.onShare = [this](const ChatMessage &message) { return m_session->createAssistantShareLink(message); };
    in.onRetryReply = [this](const ChatMessage &message) { regenerateReply(message); };
    in.onDelete = [this](const ChatMessage &message) { deleteMessage(message); };
    in.onEditUserMessage = [this](const ChatMessage &message) {
        spawn(kChatPageTag, u"editUserMessage"_s, m_session->editUserMessage(message));
    };
    in.onOpenSubscriptionUsage = [this] {
        if (m_params.onOpenSettings)
            m_params.onOpenSettings(AccountMenuKey::subscriptionUsage);
    };
    in.onConfirmScheduleCard
        = [this](const ChatMessage &message, const ChatContentBlock &block, const ChatScheduleCardItem &item) {
              return m_session->confirmScheduleCard(message, block, item);
          };
    in.onAuthorizeConnector = [this](const ChatMessage &message, const ChatConnectorStatusItem &item) {
        authorizeConnectorFromChat(message, item);
    };
    in.onFollowUp = [this](const QString &text) { m_session->sendMessage(text, ChatSendOptions {}); };
    return in;
}

// Brings every part of the page to the session's current state, and can be run at any time. It
// changes the layout only when the page crosses between the greeting and the conversation;
// m_greeting being set tells which of the two is in place.
void ChatPage::render()
{
    if (!m_session)
        return;
    ++m_renders;
    m_lastRenderMs = Clock::current().monotonic().count();
    const ChatSessionState state = m_session->state();
    // All three must hold. A conversation whose messages are still loading has an id and so shows
    // the list with its loading state; a new chat leaves the greeting as soon as it has a message
    // or a streaming reply, even before it has an id.
    const bool emptyChat = !state.conversationId && state.messages.isEmpty() && !state.isStreaming;
    renderHeader(state);

    ChatInput *input = m_dock->input();
    input->setGenerating(state.isStreaming);
    // While a stop is already under way the handler is empty, so a second press does not ask the
    // session again.
    input->setOnStop(state.isStopping ? std::function<void()>() : [this] {
        spawn(kChatPageTag, u"stopConversation"_s, m_session->stopConversation());
    });

    // Moving the composer between the greeting and the conversation hides it
    // for a moment, and Qt would hand the keyboard to the next control: the
    // page holds it meanwhile and gives it back.
    QPointer<QWidget> focusedInDock;
    const auto holdFocus = [this, &focusedInDock] {
        if (m_dock->isAncestorOf(QApplication::focusWidget())) {
            focusedInDock = QApplication::focusWidget();
            setFocus(Qt::OtherFocusReason);
        }
    };
    const auto giveFocusBack = [&focusedInDock] {
        // The pointer is null when focus was not in the composer, or when the focused control was
        // destroyed during the move; focus then stays where it is. The visibility test is why this
        // runs after the new surroundings are shown.
        if (focusedInDock && focusedInDock->isVisible())
            focusedInDock->setFocus(Qt::OtherFocusReason);
    };
    if (emptyChat) {
        if (!m_greeting) {
            // Focus has to be taken before the composer loses its parent, because that hides it
            // and the control that had focus could no longer be found.
            holdFocus();
            m_dock->setParent(nullptr);
            m_greeting = new ChatEmptyGreeting(homeGreeting(), m_dock, m_body);
            m_body->layout()->addWidget(m_greeting);
            m_dock->show();
        } else {
            m_greeting->setGreeting(homeGreeting());
        }
        m_scaffold->setOverCanvas(true);
        m_ambient->hide();
        m_greeting->show();
        giveFocusBack();
        // The hidden list is updated too, so that it does not hold on to the messages of the
        // conversation shown before.
        m_list->setInputs(listInputs(state));
        return;
    }
    if (m_greeting) {
        holdFocus();
        // The composer is taken out first: Qt deletes a widget's children with it, and m_dock goes
        // back into the column just below.
        m_greeting->takeComposer();
        delete m_greeting;
        m_greeting = nullptr;
        m_column->layout()->addWidget(m_dock);
        m_dock->show();
    }
    m_scaffold->setOverCanvas(false);
    // The blobs run only while a reply is streaming and there is a status text to go with it.
    m_ambient->setEnabledBlobs(state.isStreaming && !state.loadingText.value_or(QString()).isEmpty());
    m_ambient->show();
    giveFocusBack();
    m_list->setInputs(listInputs(state));
}

// --- the session's hooks ---

void ChatPage::notifySessionChanged()
{
    if (m_mounted)
        scheduleRender();
}

void ChatPage::showToast(const QString &text)
{
    if (m_mounted)
        showNolkToast(this, text);
}

bool ChatPage::isConnectivityOffline() const
{
    return m_connectivity && m_connectivity->status() == NetworkConnectivityStatus::offline;
}

// While the reader is away from the newest message, stream updates wait so that the text being
// read does not move. A pending send scroll overrides this, since the page is about to jump to the
// end anyway.
bool ChatPage::shouldDeferStreamUiRebuild() const
{
    if (m_scrollManager->pendingSendScroll)
        return false;
    return m_scrollManager->showScrollToBottom || m_scrollManager->autoScrollLocked
        || m_scrollManager->isScrolledAwayFromLatest();
}

void ChatPage::setStateForStream(const std::function<void()> &update, bool followLatest)
{
    // The state change is applied even when the page is no longer mounted; only the render is
    // skipped.
    update();
    if (!m_mounted)
        return;
    // A jump still owed to the user's own message takes the place of a plain follow, whatever
    // followLatest says.
    if (m_scrollManager->pendingSendScroll)
        scheduleRender(After::sendJump);
    else
        scheduleRender(followLatest ? After::follow : After::nothing);
}

void ChatPage::onScrollToLatestAfterUserSend()
{
    m_scrollManager->scrollToLatestAfterUserSend();
}

void ChatPage::onScrollManagerReset()
{
    m_scrollManager->reset();
}

void ChatPage::onResetMessageScrollOffset()
{
    m_scrollManager->resetOffset();
}

void ChatPage::keepUnsentTextInComposer(const QString &text)
{
    m_inputController->keepUnsentText(text);
}

void ChatPage::onFirstNewConversationReplyCompleted(const QString &conversationId)
{
    if (m_params.onFirstNewConversationReplyCompleted)
        m_params.onFirstNewConversationReplyCompleted(conversationId);
}

void ChatPage::onAssistantReplyFinished(const QString &conversationId)
{
    if (m_params.onAssistantReplyFinished)
        m_params.onAssistantReplyFinished(conversationId);
}

void ChatPage::setComposerEditContent(const QString &text, const QList<Attachment> &attachments,
                                      const QString &originalMessageId)
{
    m_inputController->setEditContent(attachments, originalMessageId, text);
}

QCoro::Task<bool> ChatPage::confirmDeleteReply()
{
    QCoro::Task<bool> asking = showChatConfirmDeleteAssistantDialog(this);
    co_return co_await std::move(asking);
}

void ChatPage::onConversationNotFound(const QString &conversationId)
{
    if (m_params.onConversationNotFound)
        m_params.onConversationNotFound(conversationId);
}

void ChatPage::onFollowLatestIfStuck()
{
    m_scrollManager->followLatestIfStuck();
}

// --- list actions ---

void ChatPage::regenerateReply(const ChatMessage &message)
{
    // A running authorisation would regenerate its own message on success, so it is given up
    // before another reply is started.
    abandonConnectorAuthorization();
    const bool failed = std::any_of(message.blocks().begin(), message.blocks().end(),
                                    [](const ChatContentBlock &block) { return block.isError(); });
    // One error block is enough to go the retry way; a message without blocks counts as not failed
    // and is regenerated.
    if (failed)
        m_session->retryFailedAssistantMessage(message);
    else
        spawn(kChatPageTag, u"regenerateAssistantMessage"_s, m_session->regenerateAssistantMessage(message));
}

void ChatPage::deleteMessage(const ChatMessage &message)
{
    if (message.role() == MessageRole::assistant)
        spawn(kChatPageTag, u"deleteAssistantMessage"_s, m_session->deleteAssistantMessage(message));
    else
        spawn(kChatPageTag, u"deleteUserMessage"_s, m_session->deleteUserMessage(message));
}

void ChatPage::onMessageScroll()
{
    m_scrollManager->onMessageScroll();
    // Without a position, or when everything fits and nothing can scroll, the distance to the
    // oldest message says nothing about the reader wanting more.
    if (!m_list->hasPosition() || m_list->maxOffset() <= 0)
        return;
    // Runs on each change of offset, so the session is asked again and again while the reader
    // stays within 100 of the oldest message.
    if (m_list->reachedDistanceToOldest() <= 100)
        m_session->tryLoadOlderMessages();
}

// Refreshes the open conversation when a push says its AI reply has changed. A version already
// handled is skipped, and pushes for other conversations are ignored.
void ChatPage::onSilentPush()
{
    const SilentPushBus &bus = SilentPushBus::instance();
    if (bus.version() == m_lastSilentPushVersion)
        return;
    m_lastSilentPushVersion = bus.version();
    const std::optional<SilentPushEvent> &event = bus.lastEvent();
    if (!event || !isConversationSilentAiReplyUpdate(*event))
        return;
    const QJsonValue raw = event->params.value(u"conversationId"_s);
    // The id may come as a JSON number or as a string. A number goes through an integer because
    // 1234567 formatted as a double would read "1.23457e+06" and match nothing. A missing value or
    // one of another type gives an empty string, which is dropped below.
    const QString id = (raw.isDouble() ? QString::number(qint64(raw.toDouble())) : raw.toString()).trimmed();
    const std::optional<QString> open = m_session->state().conversationId;
    if (!id.isEmpty() && open && id == open->trimmed())
        spawn(kChatPageTag, u"silentRefreshMessagesForAiReply"_s, m_session->silentRefreshMessagesForAiReply(id));
}

// --- connectors ---

void ChatPage::authorizeConnectorFromChat(const ChatMessage &message, const ChatConnectorStatusItem &item)
{
    // One authorisation at a time per page.
    if (!m_authorizingConnectorApp.isEmpty())
        return;
    // A non-blank app is also what the guard above relies on: m_authorizingConnectorApp is set to
    // it, and an empty one would look as if nothing were running.
    if (item.app.trimmed().isEmpty() || item.provider.trimmed().isEmpty()) {
        showToast(S::of(this).chatConnectorAuthorizeFailedToast());
        return;
    }
    spawn(kChatPageTag, u"authorizeConnector"_s, authorizeConnectorIn(this, message, item));
}

// Takes the page as a QPointer and the message and item by value, since the page can be destroyed
// and the list's copies replaced while the coroutine is suspended. After a wait, self is checked
// before it is used again.
QCoro::Task<> ChatPage::authorizeConnectorIn(QPointer<ChatPage> self, ChatMessage message, ChatConnectorStatusItem item)
{
    const QString app = item.app.trimmed();
    const QString provider = item.provider.trimmed();
    // Marks this run. If it gets 5 and abandonConnectorAuthorization() then makes it 6, the run
    // finds 6 on waking and ends without touching the page.
    const quint64 generation = ++self->m_connectorAuthGeneration;
    self->m_connectorOAuth = self->m_params.container->read(connectorOAuthServiceProvider);
    if (!self->m_connectorOAuth) {
        self->showToast(S::of(self).chatConnectorAuthorizeFailedToast());
        co_return;
    }
    self->m_authorizingConnectorApp = app;
    self->scheduleRender();
    // A share of its own keeps the service alive during the wait, because abandoning the
    // authorisation drops the page's share.
    const std::shared_ptr<ConnectorOAuthService> oauth = self->m_connectorOAuth;
    QCoro::Task<ConnectorOAuthOutcome> authorizing = oauth->authorize(app, provider);
    const ConnectorOAuthOutcome outcome = co_await std::move(authorizing);
    if (!self || !self->m_mounted || self->m_connectorAuthGeneration != generation)
        co_return;
    // Cleared before the outcome is handled: otherwise the guard in authorizeConnectorFromChat()
    // would turn down the second try offered further down, and the list would go on showing the
    // connector as authorising.
    self->m_connectorOAuth.reset();
    self->m_authorizingConnectorApp.clear();
    self->scheduleRender();
    ProviderContainer &container = *self->m_params.container;
    switch (outcome.kind) {
    case ConnectorOAuthOutcomeKind::success: {
        if (ConnectorAppsNotifier *apps = container.notifier(connectorAppsProvider))
            spawn(kChatPageTag, u"refreshQuietly"_s, apps->refreshQuietly());
        // The reply that asked for the connector is generated again now that it is connected.
        QCoro::Task<> regenerating = self->m_session->regenerateAssistantMessage(message, false);
        // Nothing uses self after this wait, so no check follows it.
        co_await std::move(regenerating);
        break;
    }
    case ConnectorOAuthOutcomeKind::canceled: break;
    case ConnectorOAuthOutcomeKind::incompletePermissions: {
        if (ConnectorAppsNotifier *apps = container.notifier(connectorAppsProvider)) {
            // Empty when the outcome carries no status, or a status without an account.
            const QString account = outcome.status ? outcome.status->accountId.value_or(QString()) : QString();
            apps->applyPartial(app, account);
            spawn(kChatPageTag, u"refreshQuietly"_s, apps->refreshQuietly());
        }
        QCoro::Task<std::optional<bool>> asking = showConnectorIncompletePermissionsDialog(self);
        const std::optional<bool> again = co_await std::move(asking);
        if (!self || !self->m_mounted)
            co_return;
        if (again.value_or(false))
            self->authorizeConnectorFromChat(message, item);
        else if (self->m_connectorAuthGeneration == generation)
            self->showToast(S::of(self).connectorCancelledTitle());
        break;
    }
    case ConnectorOAuthOutcomeKind::failure: self->showToast(S::of(self).chatConnectorAuthorizeFailedToast()); break;
    }
}

// Ends a running authorisation, and does no harm when there is none. Raising the generation makes
// a suspended authorizeConnectorIn() drop its result, even if the service still delivers one after
// cancel().
void ChatPage::abandonConnectorAuthorization(bool notify)
{
    ++m_connectorAuthGeneration;
    // The member is emptied before cancel() runs, so code reached from cancel() already finds no
    // authorisation on the page.
    if (const std::shared_ptr<ConnectorOAuthService> oauth = std::exchange(m_connectorOAuth, nullptr))
        oauth->cancel();
    if (m_authorizingConnectorApp.isEmpty())
        return;
    m_authorizingConnectorApp.clear();
    if (notify && m_mounted)
        scheduleRender();
}

void ChatPage::changeEvent(QEvent *event)
{
    // The header label and the greeting are looked up anew in render(), which brings them into the
    // new language. The session is checked because Qt can deliver change events before the
    // constructor has made it.
    if (event->type() == QEvent::LanguageChange && m_session)
        scheduleRender();
    QWidget::changeEvent(event);
}

void ChatPage::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}

// The list's tab order is refreshed just before Qt walks the focus chain, as its stops may have
// changed since the last Tab.
bool ChatPage::focusNextPrevChild(bool next)
{
    // The composer's Shift+Tab enters the list at its last stop, the title's Tab at its top.
    if (m_list)
        m_list->syncTabOrder();
    return QWidget::focusNextPrevChild(next);
}

} // namespace nolk
