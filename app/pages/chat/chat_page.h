#pragma once

#include "app/models/chat/chat_connector_status.h"
#include "app/models/chat/chat_model_catalog.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/providers/chat/chat_session_notifier.h"
#include "app/providers/settings/settings_providers.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolk {

class AuthService;
class ChatAppBarTitle;
class ChatComposerDock;
class ChatEmptyGreeting;
class ChatInputController;
class ChatMessageList;
struct ChatMessageListInputs;
class ChatModelMenuController;
class ChatPage;
class ChatScrollManager;
class ChatTtsService;
class ConnectorOAuthService;
class NolkAmbientBackground;
class NolkCanvasBackground;
class S;
class SelectionArea;
class UploadService;

// The header's model label: "Guest mode" on a free or unknown plan, "Choose
// chat model" without a selection, else the selected option's header label
// (the id itself when no option has it).
QString resolveChatModelHeaderLabel(const QList<ChatModelOption> &options, const std::optional<QString> &plan,
                                    const QString &selectedModelId, const S &strings);

// The shell's handle on the mounted chat page. Without one, a selection is
// kept and the next page opens it; leaving the chat keeps the open
// conversation for the way back. Tests watch the signals.
class ChatPageController final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void selectConversation(const QString &id);
    void startNewChat();
    void cancelActiveVoiceInput();
    void clearTextSelection();
    // The trimmed pending id, none when empty; cleared either way.
    std::optional<QString> takePendingConversationId();
    const std::optional<QString> &pendingConversationId() const { return m_pending; }

    void attach(ChatPage *page);
    // Only the attached page detaches; its open conversation stays pending.
    void detach(ChatPage *page);
    ChatPage *attached() const { return m_page.data(); }

Q_SIGNALS:
    void conversationSelected(const QString &id);
    void newChatStarted();
    void voiceInputCancelled();
    void textSelectionCleared();

private:
    QPointer<ChatPage> m_page;
    std::optional<QString> m_pending;
};

// The page's own background: over the style's picture on the new chat's
// greeting, the canvas colour over a conversation.
class ChatPageScaffold final : public QWidget {
public:
    using QWidget::QWidget;
    void setOverCanvas(bool overCanvas);
    bool overCanvas() const { return m_overCanvas; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_overCanvas = false;
};

// The chat with the assistant: the model title, the message list or the new
// chat's greeting, and the composer, rendered from the session's snapshot.
// The page owns its session and services; the shell steers it through its
// controller.
class ChatPage final : public QWidget, public ChatSessionPage {
    Q_OBJECT
public:
    struct Params {
        ProviderContainer *container = nullptr;
        std::shared_ptr<AuthService> authService;
        ChatPageController *controller = nullptr;
        std::function<void(AccountMenuKey key)> onOpenSettings;
        std::function<void(const QString &conversationId)> onFirstNewConversationReplyCompleted;
        std::function<void(const QString &conversationId)> onAssistantReplyFinished;
        std::function<void(const QString &conversationId)> onConversationNotFound;
    };

    explicit ChatPage(Params params, QWidget *parent = nullptr);
    ~ChatPage() override;

    // What the controller asks of a mounted page.
    void selectConversation(const QString &id);
    void startNewChat();
    void cancelActiveVoiceInput();
    void clearPageTextSelection();
    std::optional<QString> activeConversationId() const;

    ChatSessionNotifier *session() const { return m_session.get(); }
    ChatScrollManager *scrollManager() const { return m_scrollManager.get(); }
    ChatModelMenuController *modelMenu() const { return m_modelMenu.get(); }
    ChatMessageList *messageList() const { return m_list; }
    ChatEmptyGreeting *greeting() const { return m_greeting; }
    ChatComposerDock *composerDock() const { return m_dock; }
    ChatAppBarTitle *modelTitle() const { return m_title; }
    SelectionArea *selectionArea() const { return m_selection; }
    NolkCanvasBackground *canvasBackground() const { return m_canvas; }
    ChatPageScaffold *scaffold() const { return m_scaffold; }
    NolkAmbientBackground *ambientBackground() const { return m_ambient; }
    const QString &authorizingConnectorApp() const { return m_authorizingConnectorApp; }
    // How many times the page rendered a snapshot (the benchmark's frames).
    int renders() const { return m_renders; }
    // Renders a pending snapshot now instead of at the next frame.
    void flushRender();

    // ChatSessionPage
    bool isMounted() const override { return m_mounted; }
    ProviderContainer &providerContainer() const override { return *m_params.container; }
    void notifySessionChanged() override;
    void showToast(const QString &text) override;
    bool isConnectivityOffline() const override;
    bool shouldDeferStreamUiRebuild() const override;
    void setStateForStream(const std::function<void()> &update, bool followLatest) override;
    void onScrollToLatestAfterUserSend() override;
    void onScrollManagerReset() override;
    void onResetMessageScrollOffset() override;
    void keepUnsentTextInComposer(const QString &text) override;
    void onFirstNewConversationReplyCompleted(const QString &conversationId) override;
    void onAssistantReplyFinished(const QString &conversationId) override;
    void setComposerEditContent(const QString &text, const QList<Attachment> &attachments,
                                const QString &originalMessageId) override;
    [[nodiscard]] QCoro::Task<bool> confirmDeleteReply() override;
    void onConversationNotFound(const QString &conversationId) override;
    void onFollowLatestIfStuck() override;

    // A connector card's authorise action in `message`.
    void authorizeConnectorFromChat(const ChatMessage &message, const ChatConnectorStatusItem &item);
    void abandonConnectorAuthorization(bool notify = true);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class After { nothing, sendJump, follow };

    void buildChrome();
    void scheduleRender(After after = After::nothing);
    void render();
    void renderHeader(const ChatSessionState &state);
    ChatMessageListInputs listInputs(const ChatSessionState &state);
    QString homeGreeting() const;
    std::optional<QString> currentPlan() const;
    void onMessageScroll();
    void onSilentPush();
    void openModelMenu();
    void openPersonalizationSettings();
    void regenerateReply(const ChatMessage &message);
    void deleteMessage(const ChatMessage &message);
    void listenToProviders();
    [[nodiscard]] static QCoro::Task<> authorizeConnectorIn(QPointer<ChatPage> self, ChatMessage message,
                                                            ChatConnectorStatusItem item);

    Params m_params;
    // The shell may end its controller before its pages.
    QPointer<ChatPageController> m_controller;
    bool m_mounted = true;
    std::shared_ptr<ChatService> m_chatService;
    std::shared_ptr<ConversationService> m_conversationService;
    std::shared_ptr<UploadService> m_uploadService;
    ChatTtsService *m_ttsService = nullptr;
    std::shared_ptr<ChatInputController> m_inputController;
    std::unique_ptr<ChatScrollManager> m_scrollManager;
    std::unique_ptr<ChatModelMenuController> m_modelMenu;
    std::unique_ptr<ChatSessionNotifier> m_session;
    std::vector<ProviderSubscription> m_subscriptions;
    QPointer<ConnectivityMonitor> m_connectivity;
    NetworkConnectivityStatus m_lastConnectivity = NetworkConnectivityStatus::unknown;
    quint64 m_silentPushListener = 0;
    quint64 m_lastSilentPushVersion = 0;

    SelectionArea *m_selection = nullptr;
    NolkCanvasBackground *m_canvas = nullptr;
    ChatPageScaffold *m_scaffold = nullptr;
    NolkAmbientBackground *m_ambient = nullptr;
    QWidget *m_header = nullptr;
    ChatAppBarTitle *m_title = nullptr;
    QWidget *m_body = nullptr;
    ChatMessageList *m_list = nullptr;
    ChatComposerDock *m_dock = nullptr;
    ChatEmptyGreeting *m_greeting = nullptr;
    QWidget *m_column = nullptr;

    bool m_renderScheduled = false;
    After m_after = After::nothing;
    qint64 m_lastRenderMs = -1;
    int m_renders = 0;
    bool m_menuOpen = false;

    // Held while an authorisation started from a reply runs.
    std::shared_ptr<ConnectorOAuthService> m_connectorOAuth;
    QString m_authorizingConnectorApp;
    quint64 m_connectorAuthGeneration = 0;
};

} // namespace nolk
