/*
 * Builds the main desktop window page: a collapsible sidebar beside a content area that holds one
 * page at a time, with a settings layer that takes the place of both while it is open. The current
 * destination, the selected conversation and the collapsed state live in shared providers; the
 * constructor listens to them and runs the matching apply method, so a change made elsewhere and a
 * click in the sidebar reach the widgets by the same code. Message items and landings from silent
 * pushes are turned into such state changes by applyLandingTarget. Quiet reloads go through timers
 * that merge bursts, plus a slow poll that works only while a user session exists. The sidebar
 * must be built before the subscriptions, the push router and the first apply calls, since all of
 * these use its widgets.
 */
#include "app/pages/shell/desktop_shell_page.h"

#include "app/pages/settings/about/app_update_views.h"
#include "app/providers/settings/app_update_providers.h"
#include "app/services/update/app_update_controller.h"

#include "app/pages/meeting/window/meeting_record_launcher.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/message_center_item.h"
#include "app/pages/calendar/calendar_page.h"
#include "app/pages/connector/connector_page.h"
#include "app/pages/focus/focus_page.h"
#include "app/pages/meeting/recording/meeting_section.h"
#include "app/pages/message_center/message_center_page.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/shell/desktop_shell_meeting_prompts.h"
#include "app/pages/shell/shell_seams.h"
#include "app/pages/shell/sidebar_account_menu.h"
#include "app/pages/shell/sidebar_conversation_list.h"
#include "app/pages/shell/sidebar_navigation_views.h"
#include "app/pages/shell/sidebar_notification_button.h"
#include "app/pages/shell/sidebar_notification_panel.h"
#include "app/pages/translation/face_to_face_translation_page.h"
#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/connector_providers.h"
#include "app/providers/message_center/message_center_providers.h"
#include "app/providers/shell_refresh.h"
#include "app/providers/silent_push_router.h"
#include "app/services/auth/auth_service.h"
#include "app/services/push/message_center_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/nav_destination_tile.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QMetaObject>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr auto kDesktopShellTag = u"DesktopShell";
constexpr auto kSidebarMessageTag = u"sidebar-message";
// A debounce measured from the last request: requests at 0 s, 0.5 s and 0.9 s lead to a single
// refresh at about 1.9 s.
constexpr auto kShellSidebarDebounce = 1s;
constexpr auto kShellSidebarPoll = 120s;
// Short enough to feel immediate, yet clicking quickly through several destinations refreshes only
// the last one.
constexpr auto kShellModuleRefreshDelay = 400ms;
constexpr auto kShellMeetingRecountDelay = 1s;

// The sidebar's frame: its background and the border on its end side.
class ShellSidebarFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NolkColors colors = nolk(this);
        QPainter painter(this);
        painter.fillRect(rect(), colors.backgroundChrome);
        // The stroke can be a fraction of a pixel, so the border is drawn as a QRectF. With a
        // width of 200 and a stroke of 1 it starts at x = 199 in a left-to-right layout and at x =
        // 0 in a right-to-left one.
        const qreal stroke = nolkStroke(this).dividerSubtle();
        const qreal x = layoutDirection() == Qt::RightToLeft ? 0 : width() - stroke;
        painter.fillRect(QRectF(x, 0, stroke, height()), colors.borderSubtle);
    }
};

// A page scaffold: the canvas colour under a page.
class ShellCanvas final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), nolk(this).backgroundCanvas);
    }
};

// Keeps an absent value apart from an empty one in log lines: nullopt prints as the word null, an
// empty string prints as nothing.
QString shellNullable(const std::optional<QString> &value)
{
    return value ? *value : u"null"_s;
}

// Returns a timer that is not yet running; the caller owns it and starts it with a delay. The
// owner is the context of the connection, so Qt drops the callback once the owner is destroyed,
// and callbacks may therefore capture it.
std::unique_ptr<Timer> shellOneShot(QObject *owner, std::function<void()> onFire)
{
    auto timer = std::make_unique<Timer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &Timer::timeout, owner, std::move(onFire));
    return timer;
}

// The module ids the content area knows; any other shows the chat.
QString shellCanonicalNavId(const QString &id)
{
    // These ids must match the branches in applyContent. An id missing here turns into home before
    // the branches are reached, so a new page needs an entry in both places.
    static const QStringList known {u"home"_s,       u"calendar"_s,    u"focus"_s,   u"meeting"_s,
                                    u"connectors"_s, u"translation"_s, u"messages"_s};
    return known.contains(id) ? id : u"home"_s;
}

// The service is held for as long as the request runs.
QCoro::Task<std::optional<int>> shellFetchMeetingUnreadCount(std::shared_ptr<MessageCenterService> service)
{
    // No service gives nullopt, which loadMeetingUnreadCount takes as "no answer" and so leaves
    // the shown count alone. That differs from 0, which clears the badge.
    if (!service)
        co_return std::nullopt;
    QCoro::Task<std::optional<int>> fetching = service->fetchMeetingUnreadCount();
    co_return co_await std::move(fetching);
}

} // namespace

// The order matters: provider values are read first because the sidebar is built from them, then
// come the timers, the widgets, the push router and the subscriptions, and last the apply calls
// that bring the widgets in line with the state. Loading is left to afterFirstFrame.
DesktopShellPage::DesktopShellPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_auth(container.read(authServiceProvider))
{
    setObjectName(u"desktop-shell-page"_s);
    m_chat = new ChatPageController(this);
    // Read before buildSidebar, which hands the value to the header and to the account menu.
    m_collapsed = m_container.read(sidebarCollapsedProvider);
    m_selectedConversationId = m_container.read(selectedConversationIdProvider);

    // These one-shot timers are created idle. Their schedule methods stop and start them again, so
    // they must exist before any sidebar callback can ask for a refresh.
    m_sidebarRefreshDebounce = shellOneShot(this, [this] { silentRefreshSidebar(); });
    m_moduleRefreshTimer = shellOneShot(this, [this] {
        if (m_pendingModuleRefreshId)
            silentRefreshModuleData(m_container, *m_pendingModuleRefreshId);
    });
    m_meetingUnreadRecountTimer = shellOneShot(this, [this] { startLoadMeetingUnreadCount(); });
    // The service is read anew for each load, so a replaced service is picked up by the next one.
    // The lambda is a plain function that returns the task; the service travels as a coroutine
    // parameter, so the running task needs nothing from the lambda's captures.
    m_meetingUnreadCountLoader
        = [this] { return shellFetchMeetingUnreadCount(m_container.read(messageCenterServiceProvider)); };
    m_meetingPrompts = new DesktopShellMeetingPrompts(this, m_auth);

    m_shell = new QWidget(this);
    m_shell->setObjectName(u"desktop-shell"_s);
    // Lets a click on an empty part of the shell bring focus into it, which the new-chat shortcut
    // below needs.
    m_shell->setFocusPolicy(Qt::ClickFocus);
    auto *row = new QHBoxLayout(m_shell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildSidebar();
    row->addWidget(m_sidebar);
    m_contentHost = new ShellCanvas(m_shell);
    m_contentHost->setObjectName(u"desktop-shell-content"_s);
    auto *contentLayout = new QVBoxLayout(m_contentHost);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_contentHost, 1);

    // A sibling of the shell rather than a child, so that the shell can be hidden while the layer
    // shows. The page itself has no layout; layoutLayers sizes both.
    m_settingsLayer = new ShellCanvas(this);
    m_settingsLayer->setObjectName(u"desktop-shell-settings-layer"_s);
    auto *settingsLayout = new QVBoxLayout(m_settingsLayer);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    m_settingsLayer->hide();

    m_newChatShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), m_shell);
    // The shortcut fires only while focus is on the shell or one of its children. This is why
    // event() gives the shell focus when the page is shown.
    m_newChatShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    m_newChatShortcut->setAutoRepeat(true);
    connect(m_newChatShortcut, &QShortcut::activated, this, [this] {
        if (!m_settingsOpen)
            onNewChat();
    });

    // An event published before the shell existed is not replayed.
    m_silentPushRouter = std::make_unique<SilentPushRouter>(
        m_container,
        SilentPushViewActions {
            .patchConversation
            = [this](const SilentPushEvent &event) { m_conversationList->onConversationSilentPush(event); },
            .refreshSidebar = [this] { bumpSidebarRefreshTick(); },
            .reloadMeetingUnreadCount = [this] { startLoadMeetingUnreadCount(); },
            .openPersonalTerms = [this] { openPersonalTermsFromPush(); },
            .openLanding =
                [this](const PushLandingTarget &target, bool openHotwordExtract) {
                    // The layer is closed before the landing is applied, so the destination is
                    // visible. A landing that itself leads to settings then opens them again with
                    // a newly built page.
                    if (m_settingsOpen)
                        closeSettings();
                    applyLandingTarget(target, openHotwordExtract);
                },
        });

    m_authSubscription
        = m_container.listen(authStateProvider, [this](const AuthState &, const AuthState &) { onAuthStateChanged(); });
    // Serves changes of destination made outside this class. For its own changes setNavId runs the
    // same two steps again, which costs little because applyContent returns early when the id is
    // already shown.
    m_navSubscription = m_container.listen(shellNavIdProvider, [this](const QString &, const QString &) {
        applyNavigation();
        applyContent();
    });
    m_collapsedSubscription = m_container.listen(sidebarCollapsedProvider, [this](const bool &, const bool &next) {
        // The comparison keeps the animation and the signal to real changes; the account menu
        // follows collapsedChanged.
        if (next != m_collapsed) {
            m_collapsed = next;
            applyCollapsed(true);
            Q_EMIT collapsedChanged(m_collapsed);
        }
    });
    m_selectedConversationSubscription = m_container.listen(
        selectedConversationIdProvider, [this](const std::optional<QString> &, const std::optional<QString> &next) {
            // The field is updated before applyNavigation, which reads it to decide whether the
            // home tile is highlighted.
            m_selectedConversationId = next;
            // The list marks the open conversation, whoever chose it.
            if (m_conversationList->selectedConversationId() != next)
                m_conversationList->setSelectedConversationId(next);
            applyNavigation();
        });
    m_pendingSettingsSubscription
        = m_container.listen(pendingSettingsMenuKeyProvider,
                             [this](const std::optional<AccountMenuKey> &, const std::optional<AccountMenuKey> &next) {
                                 // Clearing the key below can notify this listener again, this
                                 // time with no value; the check ends that second round.
                                 if (!next)
                                     return;
                                 openSettings(*next);
                                 // The request is used up once settings are open. Without the
                                 // reset, a later request for the same menu key would not be a
                                 // change of state.
                                 m_container.notifier(pendingSettingsMenuKeyProvider)->setState(std::nullopt);
                             });

    // The widgets exist by now but have not yet been matched to the state. The width is set
    // without animation, so the sidebar appears at its final size.
    applyTexts();
    applyCollapsed(false);
    applyNavigation();
    applyContent();
    applySettingsLayer();

    // Runs once control is back in the event loop, so the requests and prompts do not delay
    // construction.
    const QPointer<DesktopShellPage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->afterFirstFrame();
        },
        Qt::QueuedConnection);
}

DesktopShellPage::~DesktopShellPage()
{
    // The router's and the timers' callbacks capture this page and use its widgets and members.
    // Releasing them first ends those callbacks while everything they touch still exists, whatever
    // order the members are declared in.
    m_silentPushRouter.reset();
    m_sidebarPollTimer.reset();
    m_sidebarRefreshDebounce.reset();
    m_moduleRefreshTimer.reset();
    m_meetingUnreadRecountTimer.reset();
}

// Replaces the source of the meeting count from the next load on. An empty function is allowed:
// loadMeetingUnreadCount then stops before awaiting and the badge keeps its count.
void DesktopShellPage::setMeetingUnreadCountLoader(std::function<QCoro::Task<std::optional<int>>()> loader)
{
    m_meetingUnreadCountLoader = std::move(loader);
}

// --- the sidebar's pieces ---

void DesktopShellPage::buildConversationList()
{
    // Called from buildExpandedContent once m_scroll and m_recentSlot exist, since both are used
    // here. The callbacks let the list steer the shell without knowing its class.
    SidebarConversationListActions actions;
    actions.goHome = [this] { goHome(); };
    actions.newChat = [this] { onNewChat(); };
    actions.scheduleSilentRefreshSidebar = [this] { scheduleSilentRefreshSidebar(); };
    actions.selectConversationInChat = [this](const QString &id) { m_chat->selectConversation(id); };
    m_conversationList = new SidebarConversationList(m_container, m_auth, std::move(actions), m_recentSlot);
    m_recentSlot->layout()->addWidget(m_conversationList);
    // The next page loads as the list scrolls near its end.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The list is the context of the connection, so scrolling stops reaching it once it is
    // destroyed. The maximum is read at the moment of the scroll because it grows as more rows are
    // loaded.
    connect(bar, &QScrollBar::valueChanged, m_conversationList,
            [this, bar](int value) { m_conversationList->onConversationScroll(value, bar->maximum()); });
}

void DesktopShellPage::buildAccountArea()
{
    SidebarNotificationActions bellActions;
    bellActions.openAll = [this] { openAllMessages(); };
    // A change seen by the bell also triggers a new count of unread meetings, so the badge on the
    // meeting tile does not lag behind it.
    bellActions.unreadCountChanged = [this] { startLoadMeetingUnreadCount(); };
    bellActions.panelOpened = [this] { scheduleSilentRefreshSidebar(); };
    bellActions.itemOpened = [this](const MessageCenterItem &item) { onSidebarMessageItemOpen(item); };
    m_notificationButton
        = new SidebarNotificationButton(m_container.read(messageCenterServiceProvider), std::move(bellActions));
    // This signal is how the debounced refresh, the poll and silent pushes reach the bell: they
    // all end in bumpSidebarRefreshTick.
    connect(this, &DesktopShellPage::sidebarRefreshTicked, m_notificationButton,
            [this] { m_notificationButton->onRefreshSignal(); });

    SidebarAccountMenuActions menuActions;
    menuActions.openSettings = [this] { openSettings(); };
    menuActions.signOut = [this] { return signOutWithErrorToast(); };
    menuActions.upgrade = [this] { seam::ShellNeighbourServices::current().showFirstPayCashierOrUpgradeDialog(this); };
    menuActions.silentRefresh = [this] { silentRefreshAccountMenu(); };
    m_accountMenu = new SidebarAccountMenu(m_container, std::move(menuActions), m_accountSlot);
    m_accountMenu->setCollapsed(m_collapsed);
    m_accountMenu->setNotificationButton(m_notificationButton);
    m_accountSlot->layout()->addWidget(m_accountMenu);
    connect(this, &DesktopShellPage::collapsedChanged, m_accountMenu, &SidebarAccountMenu::setCollapsed);
    // The announcement of an optional update, beside the bell.
    m_updateSubscription = m_container.listen(
        appUpdateControllerProvider, [this](const AppUpdateState &, const AppUpdateState &) { syncUpdateButton(); });
    // The listener reports later changes, so an update that was already known is picked up here.
    // It needs m_accountMenu, created above.
    syncUpdateButton();
}

// Matches the button to the update state: with no optional release the menu gets nullptr,
// otherwise a newly made button. It runs after each reported change of the update state.
void DesktopShellPage::syncUpdateButton()
{
    const std::optional<AppUpdateRelease> release
        = appUpdateOptionalRelease(m_container.read(appUpdateControllerProvider));
    if (!release) {
        m_accountMenu->setUpdateButton(nullptr);
        return;
    }
    const QPointer<DesktopShellPage> self(this);
    // The release is copied into the callback, so a click opens the dialog for the release this
    // button was made for, even if the state has moved on since.
    m_accountMenu->setUpdateButton(new AppUpdateAvailableButton([self, release = *release] {
        if (self)
            spawn(kDesktopShellTag, u"optional update"_s, showOptionalAppUpdateDialog(self, release));
    }));
}

// --- the sidebar ---

NavDestination DesktopShellPage::newChatDestination() const
{
    return NavDestination {u"home"_s, S::of(this).navHome(), u"assets/icons/nolk/chat-bubble.svg"_s};
}

// The order here is the order of the tiles in both the expanded and the collapsed sidebar. Focus,
// translation and messages have no entry, so those pages are reached by id only and highlight no
// tile.
QList<NavDestination> DesktopShellPage::moduleDestinations() const
{
    const S s = S::of(this);
    return {
        NavDestination {u"calendar"_s, s.navCalendar(), u"assets/icons/nolk/nav-calendar.svg"_s},
        NavDestination {u"meeting"_s, s.navMeeting(), u"assets/icons/nolk/nav-waveform.svg"_s},
        NavDestination {u"connectors"_s, s.navConnectors(), u"assets/icons/nolk/connector-plug.svg"_s},
    };
}

// Creates a tile for one of the two sidebar forms. Each destination has two tiles, one per form,
// and the form of a tile stays as set here because applyCollapsed switches whole containers
// instead. The name suffix keeps the two apart.
NavDestinationTile *DesktopShellPage::makeTile(const NavDestination &destination, bool collapsed, QWidget *parent)
{
    auto *tile = new NavDestinationTile(destination, parent);
    tile->setCollapsed(collapsed);
    if (collapsed)
        tile->setObjectName(tile->objectName() + u"-collapsed"_s);
    const QString id = destination.id;
    // The home tile starts a new chat instead of merely navigating, so it also drops the selected
    // conversation; goHome alone would keep it.
    if (id == u"home"_s)
        tile->setOnTap([this] { onNewChat(); });
    else
        tile->setOnTap([this, id] { onSelectDestination(id); });
    // applyTexts, applyNavigation and applyMeetingBadge find tiles through this list. A tile left
    // out of it would keep its old text, highlight and badge.
    m_tiles.append(tile);
    return tile;
}

void DesktopShellPage::buildSidebar()
{
    m_sidebar = new ShellSidebarFrame(m_shell);
    m_sidebar->setObjectName(u"desktop-shell-sidebar"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    const int pad = int(space.stackRelated());
    auto *column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);
    m_header = new SidebarHeader(
        m_collapsed,
        [this] {
            // Only the shared state is flipped here. m_collapsed and the widgets follow through
            // the listener in the constructor, so a toggle from elsewhere behaves the same.
            m_container.notifier(sidebarCollapsedProvider)->setState(!m_container.read(sidebarCollapsedProvider));
        },
        m_sidebar);
    column->addWidget(m_header);
    column->addSpacing(pad);
    // Both forms are built once and kept side by side in the column with the same stretch;
    // applyCollapsed shows one and hides the other. This keeps the scroll position and the loaded
    // conversations across a collapse.
    m_expanded = buildExpandedContent();
    m_collapsedNav = buildCollapsedNav();
    column->addWidget(m_expanded, 1);
    column->addWidget(m_collapsedNav, 1);
    m_accountSlot = new QWidget(m_sidebar);
    m_accountSlot->setObjectName(u"sidebar-account-area"_s);
    (new QVBoxLayout(m_accountSlot))->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_accountSlot);
    buildAccountArea();

    m_widthAnimation = new QVariantAnimation(this);
    m_widthAnimation->setDuration(kSidebarAnimationMs);
    m_widthAnimation->setEasingCurve(nolkStandardEasing());
    // A fixed width is set on each step, so the row layout gives the content area exactly what the
    // sidebar gives up.
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_sidebar->setFixedWidth(value.toInt()); });
}

QWidget *DesktopShellPage::buildExpandedContent()
{
    auto *content = new QWidget(m_sidebar);
    content->setObjectName(u"sidebar-expanded-content"_s);
    const int gap = int(nolkSpace(this).stackRelated());
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_newRecording = new SidebarNewRecordingButton(
        false, [this] { spawn(kDesktopShellTag, u"onNewRecording"_s, onNewRecording()); }, content);
    column->addWidget(m_newRecording);
    column->addSpacing(gap);
    column->addWidget(new NolkDivider(Qt::Horizontal, std::nullopt, content));
    column->addSpacing(gap);
    column->addWidget(makeTile(newChatDestination(), false, content));
    column->addSpacing(gap);

    m_scroll = new QScrollArea(content);
    m_scroll->setObjectName(u"sidebar-scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget below takes ownership of it.
    auto *list = new QWidget;
    list->setObjectName(u"sidebar-scroll-list"_s);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    for (const NavDestination &destination : moduleDestinations()) {
        listColumn->addWidget(makeTile(destination, false, list));
        listColumn->addSpacing(gap);
    }
    m_recentSlot = new QWidget(list);
    m_recentSlot->setObjectName(u"sidebar-recent-section"_s);
    (new QVBoxLayout(m_recentSlot))->setContentsMargins(0, 0, 0, 0);
    listColumn->addWidget(m_recentSlot);
    buildConversationList();
    listColumn->addStretch(1);
    // setWidget turns on the background fill of the widget it receives, so the fill can be
    // switched off only after this call.
    m_scroll->setWidget(list);
    // The scroll area fills what it holds; the sidebar's own colour shows through instead.
    list->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    return content;
}

QWidget *DesktopShellPage::buildCollapsedNav()
{
    auto *nav = new QWidget(m_sidebar);
    nav->setObjectName(u"sidebar-collapsed-nav"_s);
    const int gap = int(nolkSpace(this).stackRelated());
    auto *column = new QVBoxLayout(nav);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_collapsedNewRecording = new SidebarNewRecordingButton(
        true, [this] { spawn(kDesktopShellTag, u"onNewRecording"_s, onNewRecording()); }, nav);
    m_collapsedNewRecording->setObjectName(u"global-new-recording-collapsed"_s);
    column->addWidget(m_collapsedNewRecording, 0, Qt::AlignHCenter);
    column->addSpacing(gap);
    column->addWidget(new NolkDivider(Qt::Horizontal, std::nullopt, nav));
    column->addSpacing(gap);
    column->addWidget(makeTile(newChatDestination(), true, nav));
    column->addSpacing(gap);
    const QList<NavDestination> modules = moduleDestinations();
    for (qsizetype i = 0; i < modules.size(); ++i) {
        if (i > 0)
            column->addSpacing(gap);
        column->addWidget(makeTile(modules.at(i), true, nav));
    }
    column->addStretch(1);
    return nav;
}

int DesktopShellPage::sidebarTargetWidth() const
{
    return m_collapsed ? kCollapsedWidth : kExpandedWidth;
}

void DesktopShellPage::applyCollapsed(bool animate)
{
    m_header->setCollapsed(m_collapsed);
    m_expanded->setVisible(!m_collapsed);
    m_collapsedNav->setVisible(m_collapsed);
    // Stopping first lets a toggle in mid-animation start again from the width reached so far,
    // without a jump.
    m_widthAnimation->stop();
    const int target = sidebarTargetWidth();
    // When the width is already right there is nothing to animate, so the target is simply fixed.
    if (!animate || m_sidebar->width() == target) {
        m_sidebar->setFixedWidth(target);
        return;
    }
    m_widthAnimation->setStartValue(m_sidebar->width());
    m_widthAnimation->setEndValue(target);
    m_widthAnimation->start();
}

// Gives the existing tiles new labels after a change of language, matching them by id, so nothing
// is rebuilt. The badge is applied again because its spoken label is translated too.
void DesktopShellPage::applyTexts()
{
    const QList<NavDestination> modules = moduleDestinations();
    const NavDestination home = newChatDestination();
    for (NavDestinationTile *tile : std::as_const(m_tiles)) {
        const QString id = tile->destination().id;
        if (id == home.id) {
            tile->setDestination(home);
            continue;
        }
        for (const NavDestination &module : modules)
            if (module.id == id)
                tile->setDestination(module);
    }
    applyMeetingBadge();
}

void DesktopShellPage::applyNavigation()
{
    const QString current = navId();
    for (NavDestinationTile *tile : std::as_const(m_tiles)) {
        const QString id = tile->destination().id;
        // Home is highlighted only when no conversation is selected; with one open, the list marks
        // that conversation instead. Other tiles simply compare ids.
        tile->setSelected(id == u"home"_s ? current == u"home"_s && !m_selectedConversationId : current == id);
    }
}

// Turns a count into badge text: 0 or less gives no badge, 99 gives "99", 100 gives "99+".
std::optional<QString> DesktopShellPage::meetingBadgeText(int count)
{
    if (count <= 0)
        return std::nullopt;
    return count <= 99 ? QString::number(count) : u"99+"_s;
}

void DesktopShellPage::applyMeetingBadge()
{
    const std::optional<QString> text = meetingBadgeText(m_meetingUnreadCount);
    const std::optional<QString> label
        = text ? std::optional<QString>(S::of(this).shellMeetingBadgeSemantic(*text)) : std::nullopt;
    // Both meeting tiles are updated, the hidden one included, so the badge is right straight
    // after a collapse. A missing text is passed on as well, which clears a former badge.
    for (NavDestinationTile *tile : std::as_const(m_tiles))
        if (tile->destination().id == u"meeting"_s)
            tile->setBadge(text, label);
}

// --- the content area ---

void DesktopShellPage::applyContent()
{
    // The canonical id is compared and stored, so moving from home to an unknown id keeps the
    // current chat page instead of building it again.
    const QString id = shellCanonicalNavId(navId());
    if (m_contentPage && id == m_contentNavId)
        return;
    // The old page is destroyed at once, before the new one is created, so two content pages never
    // exist together. State that must outlast a page belongs in the providers or in an object the
    // shell owns, such as m_chat.
    if (m_contentPage)
        delete m_contentPage.data();
    m_contentNavId = id;
    QWidget *page = nullptr;
    if (id == u"focus"_s) {
        page = new FocusPage(m_contentHost);
    } else if (id == u"meeting"_s) {
        page = new MeetingSection(meetingSectionParams(), m_contentHost);
    } else if (id == u"connectors"_s) {
        page = new ConnectorPage(m_container, m_contentHost);
    } else if (id == u"translation"_s) {
        page = new FaceToFaceTranslationPage({.authService = m_auth}, m_contentHost);
    } else if (id == u"messages"_s) {
        MessageCenterPage::Params params;
        params.container = &m_container;
        params.service = m_container.read(messageCenterServiceProvider);
        // The bell reads the server's count again for the page's change.
        params.onUnreadCountChanged = [this](int) {
            if (m_notificationButton)
                m_notificationButton->onRefreshSignal();
        };
        page = new MessageCenterPage(std::move(params), m_contentHost);
    } else if (id == u"calendar"_s) {
        page = new CalendarPage({.container = &m_container, .authService = m_auth}, m_contentHost);
    } else {
        page = new ChatPage(chatPageParams(), m_contentHost);
    }
    m_contentPage = page;
    m_contentHost->layout()->addWidget(page);
    page->show();
}

ChatPage::Params DesktopShellPage::chatPageParams()
{
    ChatPage::Params params;
    params.container = &m_container;
    params.authService = m_auth;
    // The controller is a child of the shell, not of the page, and is handed to every new chat
    // page. This lets the shell call it while another destination is shown.
    params.controller = m_chat;
    params.onOpenSettings = [this](AccountMenuKey key) { openSettings(key); };
    // A new chat has no selected id until its first reply is complete. Then the conversation is
    // selected, marked read since the reply was just seen, and the list is refreshed to include
    // it.
    params.onFirstNewConversationReplyCompleted = [this](const QString &id) {
        setSelectedConversation(id);
        m_conversationList->markConversationReadLocally(id);
        scheduleSilentRefreshSidebar();
    };
    params.onAssistantReplyFinished
        = [this](const QString &id) { m_conversationList->markConversationReadLocally(id); };
    // A conversation that turns out not to exist takes the list's path for one that was deleted.
    params.onConversationNotFound = [this](const QString &id) { m_conversationList->onConversationSilentDeleted(id); };
    return params;
}

RecordingPage::Params DesktopShellPage::meetingSectionParams()
{
    RecordingPage::Params params;
    params.container = &m_container;
    params.authService = m_auth;
    params.onActiveMeetingChanged = [this] { scheduleMeetingUnreadRefreshAfterDetail(); };
    params.onTranscribedMeetingsChanged = [this](bool allEmpty) { onTranscribedMeetingsChanged(allEmpty); };
    // The pending values are read once, when the section is built. Code that wants the section to
    // open at a given meeting must therefore set them before navigating to it, as
    // applyLandingTarget does.
    params.initialMeetingId = m_container.read(pendingPushMeetingIdProvider);
    params.openHotwordExtract = m_container.read(pendingPushOpenHotwordExtractProvider);
    // Clearing both values once they are used keeps a later visit to the section from opening the
    // same meeting again.
    params.onInitialMeetingConsumed = [this] {
        m_container.notifier(pendingPushMeetingIdProvider)->setState(std::nullopt);
        m_container.notifier(pendingPushOpenHotwordExtractProvider)->setState(false);
    };
    params.openRecordWindow = [this](QWidget *context) {
        return MeetingRecordLauncher::openWithCompliance(m_auth, context, std::nullopt, std::nullopt, true);
    };
    return params;
}

// --- the settings layer ---

SettingsPage *DesktopShellPage::settingsPage() const
{
    return m_settingsPage.data();
}

// Brings the layer in line with m_settingsOpen. An open page is reused and only gets the new menu
// key, unless the generation has moved on, in which case it is deleted and rebuilt. Closing
// deletes the page, so the next opening starts afresh.
void DesktopShellPage::applySettingsLayer()
{
    if (m_settingsOpen) {
        if (!m_settingsPage || m_settingsPageGeneration != m_settingsGeneration) {
            if (m_settingsPage)
                delete m_settingsPage.data();
            SettingsPage::Params params;
            params.container = &m_container;
            params.authService = m_auth;
            params.initialKey = m_settingsMenuKey;
            params.onClose = [this] { closeSettings(); };
            params.onOpenMeeting = [this](const QString &meetingId) { openMeetingFromSettings(meetingId); };
            params.openPersonalTerms = false;
            params.openAddTerms = m_openAddTerms;
            m_settingsPage = new SettingsPage(std::move(params), m_settingsLayer);
            m_settingsPageGeneration = m_settingsGeneration;
            m_settingsLayer->layout()->addWidget(m_settingsPage);
        } else {
            m_settingsPage->setInitialKey(m_settingsMenuKey);
        }
        // The shell stays, hidden, with its animations held.
        if (m_widthAnimation->state() == QAbstractAnimation::Running)
            m_widthAnimation->pause();
        m_shell->hide();
        m_settingsLayer->show();
        m_settingsLayer->raise();
        layoutLayers();
        return;
    }
    if (m_settingsPage) {
        delete m_settingsPage.data();
        // Marks that no page is built for any generation now that the page is gone.
        m_settingsPageGeneration = -1;
    }
    m_settingsLayer->hide();
    m_shell->show();
    if (m_widthAnimation->state() == QAbstractAnimation::Paused)
        m_widthAnimation->resume();
    layoutLayers();
}

void DesktopShellPage::openSettings(AccountMenuKey key)
{
    // Popovers, the text selection and voice input belong to the shell, which is about to be
    // hidden, so they are ended first.
    NolkPopover::dismissAll();
    m_chat->clearTextSelection();
    m_chat->cancelActiveVoiceInput();
    m_settingsMenuKey = key;
    // An ordinary opening must not inherit the request for adding terms that a push may have left
    // behind.
    m_openAddTerms = false;
    m_settingsOpen = true;
    applySettingsLayer();
}

void DesktopShellPage::closeSettings()
{
    m_container.notifier(cloudStoragePanelActiveProvider)->setState(false);
    m_settingsOpen = false;
    applySettingsLayer();
}

void DesktopShellPage::openMeetingFromSettings(const QString &meetingId)
{
    PushLandingTarget target;
    target.shellNavId = u"meeting"_s;
    target.meetingId = meetingId;
    applyLandingTarget(target);
}

// Gives both layers the full area by hand, since they overlap and no layout manages them. It runs
// on resize and whenever the visible layer changes.
void DesktopShellPage::layoutLayers()
{
    m_shell->setGeometry(rect());
    m_settingsLayer->setGeometry(rect());
}

void DesktopShellPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

void DesktopShellPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

bool DesktopShellPage::event(QEvent *event)
{
    // Without focus inside the shell the new-chat shortcut would not respond until the first
    // click. While settings are open the shell is hidden, so focus is left alone.
    if (event->type() == QEvent::Show && !m_settingsOpen)
        m_shell->setFocus(Qt::OtherFocusReason);
    return QWidget::event(event);
}

// --- navigation ---

QString DesktopShellPage::navId() const
{
    return m_container.read(shellNavIdProvider);
}

// Applies the change directly as well as through the listener, so when it returns the new page is
// in place and callers can rely on it.
void DesktopShellPage::setNavId(const QString &id)
{
    m_container.notifier(shellNavIdProvider)->setState(id);
    applyNavigation();
    applyContent();
}

void DesktopShellPage::setSelectedConversation(std::optional<QString> id)
{
    // Set before the list is told, because the list can change the shared selection, and the
    // listener should then find the new value here.
    m_selectedConversationId = id;
    // The list's field and the shared selection together.
    m_conversationList->setSelectedConversationId(std::move(id));
    applyNavigation();
}

void DesktopShellPage::goHome()
{
    setNavId(u"home"_s);
}

// Must be called before setNavId, since it compares the target with the current destination. Going
// from home to calendar clears the selection and voice input; calendar to meeting, or home to
// home, does nothing.
void DesktopShellPage::clearChatSurfaceIfLeavingHome(const QString &targetId)
{
    if (navId() == u"home"_s && targetId != u"home"_s) {
        m_chat->clearTextSelection();
        m_chat->cancelActiveVoiceInput();
    }
}

// Choosing the destination already shown does not rebuild its page, but it still schedules both
// refreshes, so a second click works as a quiet reload.
void DesktopShellPage::onSelectDestination(const QString &id)
{
    clearChatSurfaceIfLeavingHome(id);
    setNavId(id);
    scheduleSilentRefreshSidebar();
    scheduleSilentRefreshActiveModule(id);
}

void DesktopShellPage::onNewChat()
{
    // Home comes first so that the chat page is in place before the controller starts the new
    // chat.
    goHome();
    setSelectedConversation(std::nullopt);
    m_chat->startNewChat();
    scheduleSilentRefreshSidebar();
}

QCoro::Task<> DesktopShellPage::onNewRecording()
{
    const Guard guard(this);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<MeetingRecordLaunchOutcome> opening
        = MeetingRecordLauncher::openWithCompliance(m_auth, this, std::nullopt, std::nullopt, true);
    const MeetingRecordLaunchOutcome outcome = co_await std::move(opening);
    // The page may be destroyed while the launch is awaited, so the guard is tested before any
    // member is used.
    if (!guard)
        co_return;
    // Only failure shows a toast and only an opened window schedules a refresh; any other outcome
    // ends quietly.
    if (outcome == MeetingRecordLaunchOutcome::failed)
        showNolkToast(this, S::of(this).meetingRecordOpenWindowFailed());
    else if (outcome == MeetingRecordLaunchOutcome::opened)
        scheduleSilentRefreshSidebar();
}

// --- timers and quiet refreshes ---

bool DesktopShellPage::hasUserSession() const
{
    return m_auth && m_auth->session().has_value();
}

void DesktopShellPage::afterFirstFrame()
{
    m_conversationsRequested = true;
    spawn(kDesktopShellTag, u"loadConversations"_s, m_conversationList->loadConversations());
    startLoadMeetingUnreadCount();
    startSidebarPollTimer();
    m_meetingPrompts->start();
}

// Starts the first loads when a sign-in is reported and they have not been requested yet. The
// flags keep repeated signed-in states from starting them again.
void DesktopShellPage::onAuthStateChanged()
{
    if (m_container.read(authStateProvider).status != AuthStatus::signedIn)
        return;
    if (!m_conversationsRequested) {
        m_conversationsRequested = true;
        spawn(kDesktopShellTag, u"loadConversations"_s, m_conversationList->loadConversations());
    }
    if (!m_meetingUnreadRequested)
        startLoadMeetingUnreadCount();
}

// Starts the wait over on each call, so a run of calls less than a second apart leads to one
// refresh after the last of them.
void DesktopShellPage::scheduleSilentRefreshSidebar()
{
    m_sidebarRefreshDebounce->stop();
    m_sidebarRefreshDebounce->start(kShellSidebarDebounce);
}

// The common refresh behind the debounce and the poll: conversations, meeting count and
// subscription data load side by side without waiting for one another, and the tick makes the bell
// reload.
void DesktopShellPage::silentRefreshSidebar()
{
    spawn(kDesktopShellTag, u"silentLoadConversations"_s, m_conversationList->silentLoadConversations());
    startLoadMeetingUnreadCount();
    spawn(kDesktopShellTag, u"silentRefreshSubscriptionAndChatModels"_s,
          silentRefreshSubscriptionAndChatModels(&m_container));
    bumpSidebarRefreshTick();
}

void DesktopShellPage::startSidebarPollTimer()
{
    m_sidebarPollTimer = std::make_unique<Timer>();
    connect(m_sidebarPollTimer.get(), &Timer::timeout, this, [this] {
        // The session is checked at each tick, so the timer keeps running while signed out and the
        // refresh resumes by itself after a sign-in.
        if (hasUserSession())
            silentRefreshSidebar();
    });
    m_sidebarPollTimer->start(kShellSidebarPoll);
}

void DesktopShellPage::scheduleSilentRefreshActiveModule(const QString &id)
{
    // The latest id wins. Calendar chosen at 0 ms and meeting at 200 ms give one refresh, for
    // meeting, at about 600 ms.
    m_pendingModuleRefreshId = id;
    m_moduleRefreshTimer->stop();
    m_moduleRefreshTimer->start(kShellModuleRefreshDelay);
}

// Waits before counting again after the active meeting changes; several changes within the second
// lead to one recount.
void DesktopShellPage::scheduleMeetingUnreadRefreshAfterDetail()
{
    m_meetingUnreadRecountTimer->stop();
    m_meetingUnreadRecountTimer->start(kShellMeetingRecountDelay);
}

void DesktopShellPage::onTranscribedMeetingsChanged(bool allTranscribedEmpty)
{
    // With nothing left to count the badge is cleared at once instead of waiting for the server;
    // the load below then confirms or corrects the number.
    if (allTranscribedEmpty && m_meetingUnreadCount != 0) {
        m_meetingUnreadCount = 0;
        applyMeetingBadge();
    }
    startLoadMeetingUnreadCount();
}

void DesktopShellPage::bumpSidebarRefreshTick()
{
    ++m_sidebarRefreshTick;
    Q_EMIT sidebarRefreshTicked(m_sidebarRefreshTick);
}

void DesktopShellPage::startLoadMeetingUnreadCount()
{
    spawn(kDesktopShellTag, u"loadMeetingUnreadCount"_s, loadMeetingUnreadCount());
}

QCoro::Task<> DesktopShellPage::loadMeetingUnreadCount()
{
    // Without a session the method returns before the flag is set, so onAuthStateChanged still
    // starts a load after sign-in.
    if (!hasUserSession())
        co_return;
    m_meetingUnreadRequested = true;
    if (!m_meetingUnreadCountLoader)
        co_return;
    const Guard guard(this);
    QCoro::Task<std::optional<int>> loading = m_meetingUnreadCountLoader();
    const std::optional<int> count = co_await std::move(loading);
    // No answer leaves the badge as it is, so a load without a result does not clear a known
    // count.
    if (!guard || !count)
        co_return;
    if (*count != m_meetingUnreadCount) {
        m_meetingUnreadCount = *count;
        applyMeetingBadge();
    }
}

void DesktopShellPage::silentRefreshAccountMenu()
{
    silentRefreshAccountMenuCaches(m_container);
}

// Opens the message page as a sidebar destination would, but schedules only the sidebar refresh
// and no module refresh.
void DesktopShellPage::openAllMessages()
{
    scheduleSilentRefreshSidebar();
    clearChatSurfaceIfLeavingHome(u"messages"_s);
    setNavId(u"messages"_s);
}

QCoro::Task<> DesktopShellPage::signOutWithErrorToast()
{
    const Guard guard(this);
    AuthStateNotifier *notifier = m_container.notifier(authStateProvider);
    if (!notifier)
        co_return;
    QCoro::Task<std::optional<QString>> signingOut = notifier->signOut();
    const std::optional<QString> error = co_await std::move(signingOut);
    // No error text means the sign-out succeeded, and nothing is shown for it.
    if (!guard || !error)
        co_return;
    // An error of only spaces is replaced by the general message, so the toast is never blank;
    // other text is shown exactly as received.
    const QString text = error->trimmed().isEmpty() ? S::of(this).shellSignOutFailed() : *error;
    NolkToastOptions options;
    options.tone = NolkTone::danger;
    showNolkToast(this, text, std::move(options));
}

// --- silent pushes and landings ---

void DesktopShellPage::openPersonalTermsFromPush()
{
    // A fresh settings page on the personal terms, whatever was open.
    m_settingsMenuKey = AccountMenuKey::transcription;
    m_openAddTerms = true;
    // A new generation makes applySettingsLayer rebuild the page even if one is open. This is
    // needed because the request to add terms is passed on only when a page is constructed.
    ++m_settingsGeneration;
    m_settingsOpen = true;
    applySettingsLayer();
}

// Applies the first part of the target that is set, in this order: cloud settings, upgrade,
// conversation, meeting, plain destination. A target with both a meeting id and a destination
// therefore follows the meeting. Empty strings count as absent, and a target with nothing set
// changes nothing.
void DesktopShellPage::applyLandingTarget(const PushLandingTarget &target, bool openHotwordExtract)
{
    if (target.openCloudSettings) {
        openSettings(AccountMenuKey::cloudStorage);
        return;
    }
    if (target.openSubscriptionUpgrade) {
        seam::ShellNeighbourServices::current().showFirstPayCashierOrUpgradeDialog(this);
        return;
    }
    if (target.conversationId && !target.conversationId->isEmpty()) {
        if (m_settingsOpen)
            closeSettings();
        // Home is shown before the selection is made, so the chat page exists when the controller
        // is told to open the conversation.
        goHome();
        const QString id = *target.conversationId;
        setSelectedConversation(id);
        m_chat->selectConversation(id);
        m_conversationList->markConversationReadLocally(id);
        return;
    }
    if (target.meetingId && !target.meetingId->isEmpty()) {
        // Set before the meeting id, so that whoever reacts to the id already finds the right
        // value here.
        m_container.notifier(pendingPushOpenHotwordExtractProvider)->setState(openHotwordExtract);
        const QString meetingId = *target.meetingId;
        if (navId() == u"meeting"_s) {
            // The meeting section sees a change even for the id it shows.
            m_container.notifier(pendingPushMeetingIdProvider)->setState(std::nullopt);
            const QPointer<DesktopShellPage> self(this);
            // Setting the id in a later turn of the event loop keeps the cleared state apart from
            // the new one. Done in one go, the same id could look unchanged.
            QMetaObject::invokeMethod(
                this,
                [self, meetingId] {
                    if (self)
                        self->m_container.notifier(pendingPushMeetingIdProvider)->setState(meetingId);
                },
                Qt::QueuedConnection);
        } else {
            clearChatSurfaceIfLeavingHome(u"meeting"_s);
            // The id must be stored before setNavId, which builds the meeting section at once; the
            // section reads the id while being built.
            m_container.notifier(pendingPushMeetingIdProvider)->setState(meetingId);
            setNavId(u"meeting"_s);
        }
        return;
    }
    if (target.shellNavId && !target.shellNavId->isEmpty()) {
        clearChatSurfaceIfLeavingHome(*target.shellNavId);
        setNavId(*target.shellNavId);
    }
}

void DesktopShellPage::onSidebarMessageItemOpen(const MessageCenterItem &item)
{
    Log::info(kSidebarMessageTag,
              u"click messageId="_s + item.messageId + u" type="_s + item.type + u" title="_s + item.title + u" body="_s
                  + shellNullable(item.body) + u" relatedId="_s + shellNullable(item.relatedId) + u" relatedTitle="_s
                  + shellNullable(item.relatedTitle) + u" landingPage="_s + shellNullable(item.landingPage)
                  + u" createdAt="_s + item.createdAt + u" readAt="_s + shellNullable(item.readAt));
    // A message that yields no target is only logged, and the shell stays where it is.
    const std::optional<PushLandingTarget> target
        = PushLandingParser::tryParseMessage(item.landingPage, item.relatedId, item.type);
    Log::info(kSidebarMessageTag, u"landing target="_s + (target ? target->toString() : u"null"_s));
    if (target)
        applyLandingTarget(*target);
}

} // namespace nolk
