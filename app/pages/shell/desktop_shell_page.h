#pragma once

#include "app/pages/chat/chat_page.h"
#include "app/pages/meeting/recording/recording_page.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/push/push_landing.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QShortcut;
class QVariantAnimation;
class QVBoxLayout;

namespace nolk {

class AuthService;
class DesktopShellMeetingPrompts;
class NavDestinationTile;
class SettingsPage;
class SidebarAccountMenu;
class SidebarConversationList;
class SilentPushRouter;
class SidebarHeader;
class SidebarNewRecordingButton;
class SidebarNotificationButton;
class Timer;
struct MessageCenterItem;
struct NavDestination;

// The signed-in home of the main window: the sidebar (new recording, new
// chat, the modules, the recent conversations, the account area) beside the
// module of the shell navigation id, with the settings layer above it. Also
// where the main window's background work lives: silent-push reactions, the
// sidebar's quiet refreshes and the meeting badge's count.
class DesktopShellPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedWidth = 60;
    static constexpr int kExpandedWidth = 236;
    static constexpr int kSidebarAnimationMs = 180;

    explicit DesktopShellPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~DesktopShellPage() override;

    // The sidebar's pieces, owned by the page: the recent conversations below
    // the module tiles, the account menu at the bottom and its bell.
    SidebarConversationList *conversationList() const { return m_conversationList; }
    SidebarAccountMenu *accountMenu() const { return m_accountMenu; }
    SidebarNotificationButton *notificationButton() const { return m_notificationButton; }
    // The expanded list's scroll area; the conversation list follows its bar.
    QScrollArea *sidebarScrollArea() const { return m_scroll; }
    // Where the meeting badge's count comes from; the message center's by
    // default (tests and shots put a fixed one; none: no count).
    void setMeetingUnreadCountLoader(std::function<QCoro::Task<std::optional<int>>()> loader);

    // What the sidebar's pieces call.
    void goHome();
    void onNewChat();
    void scheduleSilentRefreshSidebar();
    void openSettings(AccountMenuKey key = AccountMenuKey::accountSecurity);
    void closeSettings();
    [[nodiscard]] QCoro::Task<> signOutWithErrorToast();
    void applyLandingTarget(const PushLandingTarget &target, bool openHotwordExtract = false);
    void onSidebarMessageItemOpen(const MessageCenterItem &item);
    [[nodiscard]] QCoro::Task<> loadMeetingUnreadCount();
    void clearChatSurfaceIfLeavingHome(const QString &targetId);
    void onSelectDestination(const QString &id);
    [[nodiscard]] QCoro::Task<> onNewRecording();
    void scheduleMeetingUnreadRefreshAfterDetail();
    void onTranscribedMeetingsChanged(bool allTranscribedEmpty);
    void silentRefreshAccountMenu();
    // The bell's open-all action: the message center.
    void openAllMessages();
    // The settings page's open-meeting action.
    void openMeetingFromSettings(const QString &meetingId);

    // State, as the views and tests read it.
    ChatPageController *chatPageController() const { return m_chat; }
    bool settingsOpen() const { return m_settingsOpen; }
    AccountMenuKey settingsMenuKey() const { return m_settingsMenuKey; }
    bool openAddTerms() const { return m_openAddTerms; }
    int settingsGeneration() const { return m_settingsGeneration; }
    int meetingUnreadCount() const { return m_meetingUnreadCount; }
    bool meetingUnreadRequested() const { return m_meetingUnreadRequested; }
    int sidebarRefreshTick() const { return m_sidebarRefreshTick; }
    const std::optional<QString> &selectedConversationId() const { return m_selectedConversationId; }
    SettingsPage *settingsPage() const;
    QWidget *contentPage() const { return m_contentPage; }
    QWidget *sidebar() const { return m_sidebar; }
    int sidebarTargetWidth() const;
    bool isCollapsed() const { return m_collapsed; }
    // The watch on the conferencing apps and its prompts.
    DesktopShellMeetingPrompts *meetingPrompts() const { return m_meetingPrompts; }

    // The meeting badge's text and spoken label for a count (none at 0).
    static std::optional<QString> meetingBadgeText(int count);

Q_SIGNALS:
    // The sidebar refresh tick moved; the notification bell re-reads its data.
    void sidebarRefreshTicked(int tick);
    // The sidebar collapsed or expanded; the account area follows.
    void collapsedChanged(bool collapsed);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildSidebar();
    void buildConversationList();
    void buildAccountArea();
    QWidget *buildExpandedContent();
    QWidget *buildCollapsedNav();
    NavDestinationTile *makeTile(const NavDestination &destination, bool collapsed, QWidget *parent);
    QList<NavDestination> moduleDestinations() const;
    NavDestination newChatDestination() const;
    void applyTexts();
    void applyNavigation();
    void applyCollapsed(bool animate);
    void syncUpdateButton();
    void applyContent();
    ChatPage::Params chatPageParams();
    RecordingPage::Params meetingSectionParams();
    void applySettingsLayer();
    void applyMeetingBadge();
    void layoutLayers();
    void onAuthStateChanged();
    void afterFirstFrame();
    void silentRefreshSidebar();
    void startSidebarPollTimer();
    void scheduleSilentRefreshActiveModule(const QString &id);
    void bumpSidebarRefreshTick();
    void openPersonalTermsFromPush();
    void setNavId(const QString &id);
    QString navId() const;
    void setSelectedConversation(std::optional<QString> id);
    void startLoadMeetingUnreadCount();
    bool hasUserSession() const;

    ProviderContainer &m_container;
    std::shared_ptr<AuthService> m_auth;
    ChatPageController *m_chat = nullptr;
    bool m_settingsOpen = false;
    AccountMenuKey m_settingsMenuKey = AccountMenuKey::accountSecurity;
    bool m_openAddTerms = false;
    int m_settingsGeneration = 0;
    bool m_conversationsRequested = false;
    bool m_meetingUnreadRequested = false;
    int m_meetingUnreadCount = 0;
    std::optional<QString> m_selectedConversationId;
    std::unique_ptr<SilentPushRouter> m_silentPushRouter;
    int m_sidebarRefreshTick = 0;
    std::unique_ptr<Timer> m_sidebarPollTimer;
    std::unique_ptr<Timer> m_sidebarRefreshDebounce;
    std::unique_ptr<Timer> m_moduleRefreshTimer;
    std::unique_ptr<Timer> m_meetingUnreadRecountTimer;
    std::optional<QString> m_pendingModuleRefreshId;
    std::function<QCoro::Task<std::optional<int>>()> m_meetingUnreadCountLoader;
    DesktopShellMeetingPrompts *m_meetingPrompts = nullptr;
    bool m_collapsed = false;

    QWidget *m_shell = nullptr;
    QWidget *m_sidebar = nullptr;
    SidebarHeader *m_header = nullptr;
    QWidget *m_expanded = nullptr;
    QWidget *m_collapsedNav = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_recentSlot = nullptr;
    QWidget *m_accountSlot = nullptr;
    SidebarConversationList *m_conversationList = nullptr;
    SidebarAccountMenu *m_accountMenu = nullptr;
    SidebarNotificationButton *m_notificationButton = nullptr;
    SidebarNewRecordingButton *m_newRecording = nullptr;
    SidebarNewRecordingButton *m_collapsedNewRecording = nullptr;
    QList<NavDestinationTile *> m_tiles; // every tile, expanded then collapsed
    QVariantAnimation *m_widthAnimation = nullptr;
    QWidget *m_contentHost = nullptr;
    QPointer<QWidget> m_contentPage;
    QString m_contentNavId;
    QWidget *m_settingsLayer = nullptr;
    QPointer<SettingsPage> m_settingsPage;
    int m_settingsPageGeneration = -1;
    QShortcut *m_newChatShortcut = nullptr;

    ProviderSubscription m_authSubscription;
    ProviderSubscription m_updateSubscription;
    ProviderSubscription m_navSubscription;
    ProviderSubscription m_collapsedSubscription;
    ProviderSubscription m_pendingSettingsSubscription;
    ProviderSubscription m_selectedConversationSubscription;
};

} // namespace nolk
