#include "app/pages/settings/settings_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/about/about_panel.h"
#include "app/pages/settings/account/account_security_panel.h"
#include "app/pages/settings/account_menu_config.h"
#include "app/pages/settings/appearance_page.h"
#include "app/pages/settings/cloud/cloud_storage_panel.h"
#include "app/pages/settings/feedback/feedback_panel.h"
#include "app/pages/settings/memory/user_memory_panel.h"
#include "app/pages/settings/model/model_settings_panel.h"
#include "app/pages/settings/panels/notification_panel.h"
#include "app/pages/settings/panels/preferred_language_panel.h"
#include "app/pages/settings/panels/settings_stand_in_panel.h"
#include "app/pages/settings/panels/subscription/account_subscription_panel.h"
#include "app/pages/settings/panels/system_permissions_panel.h"
#include "app/pages/settings/privacy/privacy_panel.h"
#include "app/pages/settings/sound/sound_management_panel.h"
#include "app/pages/settings/transcription/transcription_settings_panel.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/profile_avatar_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_semantics.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSettingsPageTag = u"SettingsPage";
// The bar's height below the page gutter. With a gutter of 24, for example, the bar is 24 + 56 =
// 80 high before nolkPx.
constexpr qreal kSettingsTitlebarBody = 56;
// Used to work out where the back button starts; its real size comes from its own size hint.
constexpr qreal kSettingsBackButtonWidth = 36;

// The content column's start inset for a width, as the panels pad theirs.
qreal settingsColumnStart(const QWidget *context, qreal width)
{
    return settingsMemoryContentInsets(context, width).left();
}

// The row that leaves the settings: the back icon and its label in the accent colour.
class SettingsNavBackRow final : public SettingsRowBase {
public:
    SettingsNavBackRow(NolkIcon *icon, NolkText *label)
    {
        setObjectName(u"settings-nav-back"_s);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
        // The icon and the label let the mouse through, so a press anywhere on the row reaches the
        // row itself. The icon is also mirrored with the text direction.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setMatchTextDirection(true);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(label, 1, Qt::AlignVCenter);
        setFixedHeight(nolkPx(nolkGeometry(this).controlCompact()));
        setFocusPolicy(Qt::StrongFocus);
    }
};

// What an entry whose panel is not built yet will manage.
QString settingsPageCapability(const S &s, AccountMenuKey key)
{
    // There is no default case, so a compiler that checks switches over enums can point out a key
    // added without a text. The return at the end covers a value outside the enum.
    switch (key) {
    case AccountMenuKey::accountSecurity: return s.settingsMenuAccountSecurityDesc();
    case AccountMenuKey::memory: return s.settingsMenuMemoryDesc();
    case AccountMenuKey::appearance: return s.settingsMenuAppearanceDesc();
    case AccountMenuKey::transcription: return s.settingsMenuTranscriptionDesc();
    case AccountMenuKey::soundManagement: return s.settingsMenuSoundDesc();
    case AccountMenuKey::modelSettings: return s.settingsMenuModelDesc();
    case AccountMenuKey::language: return s.settingsMenuLanguageDesc();
    case AccountMenuKey::subscriptionUsage: return s.settingsMenuSubscriptionDesc();
    case AccountMenuKey::cloudStorage: return s.settingsMenuCloudDesc();
    case AccountMenuKey::systemPermissions: return s.settingsMenuPermissionsDesc();
    case AccountMenuKey::notifications: return s.settingsMenuNotificationsDesc();
    case AccountMenuKey::privacy: return s.settingsMenuPrivacyDesc();
    case AccountMenuKey::feedback: return s.settingsMenuFeedbackDesc();
    case AccountMenuKey::about: return s.settingsMenuAboutDesc();
    case AccountMenuKey::developer: return {};
    }
    return {};
}

} // namespace

// Page.

SettingsPage::SettingsPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_activeKey(m_params.initialKey)
    , m_openPersonalTerms(m_params.openPersonalTerms)
{
    // The key and the terms flag were read from m_params, as params had been moved from by then;
    // m_params must therefore stay declared ahead of both.
    setObjectName(u"settings-page"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QPointer<SettingsPage> self(this);
    m_navigation = new SettingsNavigation(
        [self](AccountMenuKey key) {
            if (self)
                self->_selectMenu(key);
        },
        [self] {
            if (self)
                self->close();
        });
    row->addWidget(m_navigation);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The title bar has to exist before buildPanel runs, because a panel can send its header
    // through panelHost while it is being made.
    m_titlebar = new SettingsTitlebar;
    column->addWidget(m_titlebar);
    m_panelArea = new QWidget;
    m_panelArea->setObjectName(u"settings-panel-area"_s);
    auto *area = new QVBoxLayout(m_panelArea);
    area->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_panelArea, 1);
    row->addLayout(column, 1);

    syncCloudStoragePanelActive();
    m_navigation->setActiveKey(m_activeKey);
    buildPanel();
    syncTitlebar();
    if (ProviderContainer *container = m_params.container) {
        m_profileSubscription = std::make_unique<ProviderSubscription>(container->listen(
            profileSettingsProvider, [self](const AsyncValue<ProfileSettings> &, const AsyncValue<ProfileSettings> &) {
                if (self)
                    self->syncProfileSummary();
            }));
        // The value is not used here; the profile reaches the account menu when the listener above
        // calls syncProfileSummary.
        static_cast<void>(container->read(profileSettingsProvider));
    }
    // Queued, so it runs only when control is back in the event loop and the constructor has long
    // returned; the pointer test covers a page deleted before that.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->afterFirstFrame();
        },
        Qt::QueuedConnection);
}

SettingsPage::~SettingsPage()
{
    // A panel takes its header away as it goes: the title bar must still be there.
    delete m_panel.data();
    m_profileSubscription.reset();
    // A container that is ending is left alone. Otherwise the flag is lowered whichever entry was
    // open, so it does not outlive the page.
    if (ProviderContainer *container = m_params.container; container && !container->isEnding())
        container->notifier(cloudStoragePanelActiveProvider)->setState(false);
}

void SettingsPage::afterFirstFrame()
{
    // Only the transcription panel of the first frame opens the personal terms.
    m_openPersonalTerms = false;
    // The keyboard starts on the menu, where Up and Down choose an entry.
    if (isVisible() && !isAncestorOf(QApplication::focusWidget()))
        m_navigation->item(m_activeKey)->setFocus(Qt::OtherFocusReason);
    // The first panel is already built when the caches are dropped. The flag is written once more
    // afterwards, so it matches m_activeKey whatever that call did.
    if (ProviderContainer *container = m_params.container) {
        invalidateRemoteSettingsCaches(*container);
        syncCloudStoragePanelActive();
    }
}

// Compared with the last initial key, not with the entry now open. Opened on memory and moved to
// about by the user, the page ignores another request for memory but follows one for privacy.
void SettingsPage::setInitialKey(AccountMenuKey key)
{
    if (key == m_params.initialKey)
        return;
    m_params.initialKey = key;
    _selectMenu(key);
}

// Only asks the owner to close; the page neither hides nor deletes itself, and without a callback
// nothing happens.
void SettingsPage::close()
{
    if (m_params.onClose)
        m_params.onClose();
}

// Choosing the open entry again does nothing, so a subpage that is up stays up.
void SettingsPage::_selectMenu(AccountMenuKey key)
{
    if (key == m_activeKey)
        return;
    // Done before the new panel is built, so that the panel starts from what the invalidation
    // leaves.
    if (m_params.container)
        invalidateSettingsPanel(*m_params.container, key);
    m_activeKey = key;
    // The header goes before buildPanel, not after it: a header the new panel sends while it is
    // being made would otherwise be lost. The overlay belonged to the old panel and goes as well.
    m_header.reset();
    _onMemoryImportOverlay(nullptr);
    m_navigation->setActiveKey(key);
    buildPanel();
    syncTitlebar();
    syncCloudStoragePanelActive();
}

// An empty header brings the entry's own label back and takes the back button away.
void SettingsPage::_onHeaderChanged(std::optional<SettingsSubpageHeader> header)
{
    m_header = std::move(header);
    syncTitlebar();
}

// The page owns the overlay it is handed and deletes the one it replaces.
void SettingsPage::_onMemoryImportOverlay(QWidget *view)
{
    // The same view handed over twice must not be treated as a replacement, or it would be deleted
    // while still in use.
    if (m_overlay == view)
        return;
    // Deleted later rather than at once, as the call may come from inside the old overlay, which
    // has to finish first.
    if (m_overlay)
        m_overlay->deleteLater();
    m_overlay = view;
    if (!view)
        return;
    // setParent hides a widget, so it has to be shown again, and it gets its geometry before that.
    // Raising it puts it over the menu and the title bar.
    view->setParent(this);
    placeOverlay();
    view->show();
    view->raise();
}

// The overlay is in no layout and covers the whole page, so resizeEvent has to call this too.
void SettingsPage::placeOverlay()
{
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

// A fresh set of callbacks for each panel. Each one tests the page pointer first, so a panel's
// late call finds out that the page has gone.
SettingsPanelHost SettingsPage::panelHost()
{
    const QPointer<SettingsPage> self(this);
    SettingsPanelHost host;
    host.container = m_params.container;
    host.authService = m_params.authService;
    host.onHeaderChanged = [self](std::optional<SettingsSubpageHeader> header) {
        if (self)
            self->_onHeaderChanged(std::move(header));
    };
    // The page would have owned the view; when it is gone nobody takes it, so it is deleted here.
    host.onMemoryImportOverlay = [self](QWidget *view) {
        if (self)
            self->_onMemoryImportOverlay(view);
        else
            delete view;
    };
    host.onClose = [self] {
        if (self)
            self->close();
    };
    host.signOut = [self] {
        if (self)
            spawn(kSettingsPageTag, u"sign out"_s, self->_signOut());
    };
    // A deleted account leaves through the same steps as a sign-out.
    host.onAccountDeleted = host.signOut;
    host.openMeeting = [self](const QString &meetingId) {
        if (!self)
            return;
        // Copied before close, because closing may destroy the page and its params with it. The
        // meeting opens after the settings have closed.
        const std::function<void(const QString &)> open = self->m_params.onOpenMeeting;
        self->close();
        if (open)
            open(meetingId);
    };
    // True only for panels built before afterFirstFrame clears the flag.
    host.openPersonalTerms = m_openPersonalTerms;
    host.openAddTerms = m_params.openAddTerms;
    return host;
}

// Each entry's panel; the entries whose panels are not built yet show a
// stand-in that names what they manage.
void SettingsPage::buildPanel()
{
    // The old panel goes first, and may still take its header away while it does. m_panel must not
    // keep pointing at it, as the destructor deletes through the same pointer.
    delete m_panel.data();
    QWidget *panel = nullptr;
    if (m_activeKey == AccountMenuKey::accountSecurity && m_params.container)
        panel = new AccountSecurityPanel(panelHost());
    else if (m_activeKey == AccountMenuKey::memory && m_params.container)
        panel = new UserMemoryPanel(panelHost());
    else if (m_activeKey == AccountMenuKey::notifications && m_params.container)
        panel = new NotificationPanel(*m_params.container);
    else if (m_activeKey == AccountMenuKey::language && m_params.container)
        panel = new PreferredLanguagePanel(*m_params.container);
    else if (m_activeKey == AccountMenuKey::transcription && m_params.container)
        panel = new TranscriptionSettingsPanel(panelHost());
    else if (m_activeKey == AccountMenuKey::systemPermissions)
        panel = new SystemPermissionsPanel;
    else if (m_activeKey == AccountMenuKey::soundManagement && m_params.container)
        panel = new SoundManagementPanel(*m_params.container, {m_params.authService, panelHost().onHeaderChanged});
    else if (m_activeKey == AccountMenuKey::modelSettings && m_params.container)
        panel = new ModelSettingsPanel(*m_params.container);
    else if (m_activeKey == AccountMenuKey::about && m_params.container)
        panel = new AboutPanel(*m_params.container, panelHost().onHeaderChanged);
    else if (m_activeKey == AccountMenuKey::feedback && m_params.container)
        panel = new FeedbackPanel(*m_params.container, panelHost().onHeaderChanged);
    else if (m_activeKey == AccountMenuKey::privacy)
        panel = new PrivacyPanel(panelHost().onHeaderChanged);
    else if (m_activeKey == AccountMenuKey::subscriptionUsage && m_params.container)
        panel = new AccountSubscriptionPanel(panelHost());
    else if (m_activeKey == AccountMenuKey::cloudStorage && m_params.container)
        panel = new CloudStoragePanel(*m_params.container, panelHost().openMeeting);
    else if (NolkAppearanceController *appearance = NolkAppearanceScope::maybeOf(this);
             m_activeKey == AccountMenuKey::appearance && appearance && m_params.container)
        panel = new AppearancePage(appearance, *m_params.container);
    else {
        const AccountMenuKey key = m_activeKey;
        panel = new SettingsStandInPanel(
            AccountMenuConfig::idOf(key),
            [key](const QWidget *context) { return AccountMenuConfig::labelOf(S::of(context), key); },
            [key](const QWidget *context) { return settingsPageCapability(S::of(context), key); });
    }
    m_panel = panel;
    m_panelArea->layout()->addWidget(panel);
}

// A header with an empty title still counts: its back action and trailing control are used, and
// only the title falls back to the entry's label.
void SettingsPage::syncTitlebar()
{
    const bool titled = m_header && !m_header->title.isEmpty();
    const QString title = titled ? m_header->title : AccountMenuConfig::labelOf(S::of(this), m_activeKey);
    m_titlebar->showHeader(title, m_header ? m_header->onBack : std::function<void()>(),
                           m_header ? m_header->trailing : std::function<QWidget *(QWidget *)>());
}

// Taken from m_activeKey each time, so leaving the cloud storage entry lowers the flag just as
// opening it raises it.
void SettingsPage::syncCloudStoragePanelActive()
{
    if (ProviderContainer *container = m_params.container)
        container->notifier(cloudStoragePanelActiveProvider)->setState(m_activeKey == AccountMenuKey::cloudStorage);
}

// The account menu shows the name and picture the profile panel shows.
void SettingsPage::syncProfileSummary()
{
    ProviderContainer *container = m_params.container;
    if (!container)
        return;
    const AsyncValue<ProfileSettings> profile = container->read(profileSettingsProvider);
    // While the profile loads, or after a failure, the menu keeps what it shows.
    if (profile.isLoading() || profile.hasError() || !profile.value())
        return;
    const QString nickname = profile.value()->nickname.trimmed();
    const QString avatar = profile.value()->avatarUrl.trimmed();
    // Only what is filled in goes into the patch. A nickname of two spaces trims to nothing and is
    // left out, so it cannot wipe the name the menu shows.
    UserProfileSummaryPatch patch;
    if (!nickname.isEmpty())
        patch.nickname = nickname;
    if (!avatar.isEmpty())
        patch.avatarUrl = normalizeProfileAvatarUrl(avatar);
    if (UserProfileSummaryNotifier *summary = container->notifier(userProfileSummaryProvider))
        summary->applyLocalPatch(patch);
}

// Only hands a QPointer to the static coroutine, so the wait does not rely on this.
QCoro::Task<> SettingsPage::_signOut()
{
    return signOutIn(QPointer<SettingsPage>(this), m_params.container);
}

// Without a container there is nothing to sign out of, and the page just closes. An empty error
// means success; an error whose text is blank gets the general message. The page closes after a
// failure too, with the toast shown first.
QCoro::Task<> SettingsPage::signOutIn(QPointer<SettingsPage> self, ProviderContainer *container)
{
    std::optional<QString> error;
    if (container) {
        QCoro::Task<std::optional<QString>> signingOut = container->notifier(authStateProvider)->signOut();
        error = co_await std::move(signingOut);
    }
    if (!self)
        co_return;
    if (error) {
        const QString text = error->trimmed().isEmpty() ? S::of(self).shellSignOutFailed() : *error;
        showNolkToast(self, text, {.tone = NolkTone::danger});
    }
    self->close();
}

void SettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

// Esc leaves a subpage.
void SettingsPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_header && m_header->onBack) {
        // Copied before the call, because going back usually makes the panel send a new header,
        // and replacing m_header would destroy the function while it runs.
        const std::function<void()> back = m_header->onBack;
        back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), NolkStyleMediaContext::nolkScaffoldCanvasColor(this));
}

void SettingsPage::changeEvent(QEvent *event)
{
    // Only the entry's label is translated here. A subpage's title is text from the panel, which
    // has to send it again, as PrivacyPanel does.
    if (event->type() == QEvent::LanguageChange)
        syncTitlebar();
    QWidget::changeEvent(event);
}

// Menu entries.

SettingsNavItem::SettingsNavItem(AccountMenuKey key, QWidget *parent)
    : SettingsRowBase(parent)
    , m_key(key)
    , m_icon(new NolkIcon(QString()))
    , m_label(new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular))
{
    setObjectName(u"settings-nav-"_s + AccountMenuConfig::idOf(key));
    setSemanticRole(QAccessible::ListItem);
    // As in the back row, the parts let the mouse through so that the whole entry takes the press.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    // Both calls come after the layout is made, since applyMetrics reads layout().
    applyTexts();
    applyMetrics();
}

void SettingsNavItem::applyTexts()
{
    const AccountMenuItemInfo info = AccountMenuConfig::itemOf(this, m_key);
    m_icon->setAsset(info.iconAsset);
    m_label->setText(info.label);
    setSemanticLabel(info.label);
}

// Colour and font weight depend on the active state as well as on the theme, so applyMetrics runs
// here too.
void SettingsNavItem::setActive(bool active)
{
    m_active = active;
    setSelectedState(active);
    // The active entry is the menu's one stop in the Tab chain.
    setFocusPolicy(active ? Qt::StrongFocus : Qt::ClickFocus);
    applyMetrics();
    update();
}

// Runs at the start, on theme events and on each change of the active state. Only the weight of
// the label's font is replaced; family and size stay as they are.
void SettingsNavItem::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int inset = nolkPx(space.stackRelated());
    layout()->setContentsMargins(inset, 0, inset, 0);
    layout()->setSpacing(inset);
    setMinimumHeight(nolkPx(nolkGeometry(this).controlCompact()));
    const NolkColors colors = nolkColors(this);
    m_icon->setIconSize(nolkIconSize(this).inlineSize());
    m_icon->setColor(m_active ? colors.actionAccent : colors.textSecondary);
    QFont font = m_label->font();
    font.setWeight(QFont::Weight(nolkFontWeightOf(m_active ? NolkTextWeight::semibold : NolkTextWeight::regular)));
    m_label->setFont(font);
}

// The width comes from the contents, the height from the theme, so that all entries are equally
// high.
QSize SettingsNavItem::sizeHint() const
{
    return {SettingsRowBase::sizeHint().width(), nolkPx(nolkGeometry(this).controlCompact())};
}

// The active and the hovered entry share one soft fill; icon colour and font weight tell them
// apart. The fill comes before the base class paints, so that what the base draws lies on top.
void SettingsNavItem::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    if (m_active || hovered) {
        const qreal radius = nolkShape(this).controlDefault();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolkColors(this).actionAccentSoft);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    SettingsRowBase::paintControl(painter, hovered, pressed);
}

// The event still goes on to the base class after the refresh, which handles it for the rest of
// the row.
bool SettingsNavItem::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    return SettingsRowBase::event(event);
}

// Menu column.

SettingsNavigation::SettingsNavigation(std::function<void(AccountMenuKey)> onSelect, std::function<void()> onBack,
                                       QWidget *parent)
    : QWidget(parent)
    , m_onSelect(std::move(onSelect))
    , m_backLabel(new NolkText(QString(), NolkTextVariant::body, NolkTextTone::accent, NolkTextWeight::semibold))
    , m_backIcon(new NolkIcon(NolkIcons::back))
    , m_title(new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold))
{
    setObjectName(u"settings-navigation"_s);
    // The icon and the label are made in the initialiser list because the row takes them here; the
    // column keeps pointers to update them later.
    m_back = new SettingsNavBackRow(m_backIcon, m_backLabel);
    m_back->setOnPressed(std::move(onBack));
    m_title->setObjectName(u"settings-nav-title"_s);
    m_title->setHeading(true);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addWidget(m_back);
    column->addSpacing(nolkPx(nolkSpace(this).insetCard()));
    column->addWidget(m_title);
    column->addSpacing(nolkPx(nolkSpace(this).insetCard()));

    m_list = new QWidget;
    m_list->setObjectName(u"settings-nav-list"_s);
    nolkSetAccessibleRole(m_list, QAccessible::List);
    auto *entries = new QVBoxLayout(m_list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    for (const AccountMenuKey key : AccountMenuConfig::keys()) {
        auto *item = new SettingsNavItem(key);
        // The entries are inside this column, so the callback can use this directly. It only
        // reports the key; the page calls setActiveKey in return.
        item->setOnPressed([this, key] {
            if (m_onSelect)
                m_onSelect(key);
        });
        // Lets the column see an entry's arrow keys before the entry does.
        item->installEventFilter(this);
        m_items.append(item);
        entries->addWidget(item);
    }
    // Takes up the spare height, so the entries stay together at the top of a tall window.
    entries->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area out of the Tab chain, where only the active entry should stand for the
    // list.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget turns the filling of the widget's background on, so the call that turns it off has
    // to come after it.
    scroll->setWidget(m_list);
    // The area fills what it holds; the column's own colour shows through instead.
    m_list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    applyTexts();
    applyMetrics();
}

// Visits every entry, so the old one is switched off in the same pass. A key that has no entry
// leaves none active.
void SettingsNavigation::setActiveKey(AccountMenuKey key)
{
    for (SettingsNavItem *item : std::as_const(m_items))
        item->setActive(item->key() == key);
}

// Null when the menu has no entry for the key.
SettingsNavItem *SettingsNavigation::item(AccountMenuKey key) const
{
    for (SettingsNavItem *item : m_items) {
        if (item->key() == key)
            return item;
    }
    return nullptr;
}

// Up and Down choose the entry before or after the focused one.
bool SettingsNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The cast pointer is only compared here, never followed; an object that is not an entry
        // gives -1 and passes through.
        const qsizetype at = m_items.indexOf(static_cast<SettingsNavItem *>(watched));
        if (at >= 0 && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            // Held within the list, without wrapping round. With three entries, Down at index 2
            // gives 3 and is brought back to 2, and Up at 0 gives -1 and stays at 0; the page then
            // ignores the choice, as that entry is already open.
            const qsizetype next = std::clamp<qsizetype>(at + (key == Qt::Key_Down ? 1 : -1), 0, m_items.size() - 1);
            SettingsNavItem *target = m_items.at(next);
            // Choosing comes before focusing: the target becomes the Tab stop first, and if the
            // new panel takes the keyboard while it is built, the menu gets it back.
            if (m_onSelect)
                m_onSelect(target->key());
            target->setFocus(Qt::OtherFocusReason);
            // The key is used up, so the list does not scroll as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsNavigation::applyTexts()
{
    const S s = S::of(this);
    m_backLabel->setText(s.settingsNavBackToHome());
    m_back->setSemanticLabel(s.settingsNavBackToHome());
    m_title->setText(s.shellSettings());
    m_list->setAccessibleName(s.shellSettings());
}

// The width follows the theme too, so the page's layout moves the panel when it changes.
void SettingsNavigation::applyMetrics()
{
    setFixedWidth(nolkPx(settingsNavWidth(this)));
    const int inset = nolkPx(nolkSpace(this).insetCard());
    layout()->setContentsMargins(inset, inset, inset, inset);
    m_backIcon->setIconSize(nolkIconSize(this).inlineSize());
    m_backIcon->setColor(nolkColors(this).actionAccent);
}

bool SettingsNavigation::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    return QWidget::event(event);
}

// The sidebar's colours: its background and the border on its end side.
void SettingsNavigation::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolkColors(this);
    QPainter painter(this);
    painter.fillRect(rect(), colors.backgroundChrome);
    const qreal stroke = nolkStroke(this).dividerSubtle();
    // The line lies inside the column. With a width of 240 and a stroke of 1 it starts at 239, or
    // at 0 in a right-to-left layout.
    const qreal x = layoutDirection() == Qt::RightToLeft ? 0 : width() - stroke;
    painter.fillRect(QRectF(x, 0, stroke, height()), colors.borderSubtle);
}

// Title bar.

SettingsTitlebar::SettingsTitlebar(QWidget *parent)
    : QWidget(parent)
    , m_title(
          new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, this))
    , m_back(new NolkIconButton(NolkIcons::back, QString(), this))
{
    // The title and the button have the bar as their parent but no layout; place sets their
    // positions.
    setObjectName(u"settings-titlebar"_s);
    m_title->setObjectName(u"settings-titlebar-title"_s);
    m_title->setHeading(true);
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    m_back->setObjectName(u"settings-titlebar-back"_s);
    m_back->setFocusPolicy(Qt::StrongFocus);
    m_back->setOnPressed([this] {
        // Copied first, since the action may lead to showHeader, which replaces m_onBack while the
        // call is still running.
        if (const std::function<void()> back = m_onBack)
            back();
    });
    m_back->hide();
    setFixedHeight(nolkPx(nolkSpace(this).pageGutter() + kSettingsTitlebarBody));
    showHeader(QString(), {}, {});
}

// Replaces the whole state of the bar; nothing of the last header stays. The back button's texts
// are read again each time, which is how they follow a language change when the page calls
// syncTitlebar.
void SettingsTitlebar::showHeader(const QString &title, std::function<void()> onBack,
                                  std::function<QWidget *(QWidget *)> trailing)
{
    m_title->setText(title);
    m_onBack = std::move(onBack);
    m_back->setVisible(static_cast<bool>(m_onBack));
    const QString backLabel = S::of(this).settingsBack();
    m_back->setSemanticLabel(backLabel);
    m_back->setToolTip(backLabel);
    // The old trailing control goes before the new one is made. The function gets the bar as the
    // parent and may return null; a child added to a bar already on screen has to be shown
    // explicitly.
    delete m_trailing.data();
    if (trailing) {
        m_trailing = trailing(this);
        if (m_trailing)
            m_trailing->show();
    }
    place();
}

QString SettingsTitlebar::titleText() const
{
    return m_title->text();
}

// The panels' own inset for this width, so the title lines up with their content.
int SettingsTitlebar::columnStart() const
{
    return nolkPx(settingsColumnStart(this, width()));
}

// Places the button ahead of the title and never off the edge. With a column start of 60 and a gap
// of 8 it starts at 60 - 36 - 8 = 16; with a column start of 30 the result of -14 becomes 0.
int SettingsTitlebar::backStart() const
{
    return std::max(0, columnStart() - nolkPx(kSettingsBackButtonWidth + nolkSpace(this).stackRelated()));
}

QSize SettingsTitlebar::sizeHint() const
{
    // Asks for no width, so the bar never widens the page; the height is the one the constructor
    // fixes.
    return {0, nolkPx(nolkSpace(this).pageGutter() + kSettingsTitlebarBody)};
}

// Laid out from the start edge, mirrored in a right-to-left layout.
void SettingsTitlebar::place()
{
    const int top = nolkPx(nolkSpace(this).pageGutter());
    const int body = nolkPx(kSettingsTitlebarBody);
    const int start = columnStart();
    // In a very narrow bar the end is held at the start, so the title's width becomes 0 instead of
    // negative.
    const int end = std::max(start, width() - start);
    int titleEnd = end;
    // Boxes are worked out from the left and flipped here: in a bar 800 wide, a box at 660 that is
    // 100 wide moves to 800 - 660 - 100 = 40.
    const auto mirrored = [this](const QRect &box) {
        if (layoutDirection() != Qt::RightToLeft)
            return box;
        return QRect(width() - box.x() - box.width(), box.y(), box.width(), box.height());
    };
    if (m_trailing) {
        const QSize hint = m_trailing->sizeHint();
        // The trailing control takes its width from the title. With a start of 40 in a bar 800
        // wide, the end is 760; a control 100 wide moves titleEnd to 660 and leaves the title 620.
        titleEnd = std::max(start, end - hint.width());
        m_trailing->setGeometry(
            mirrored(QRect(titleEnd, top + (body - hint.height()) / 2, hint.width(), hint.height())));
    }
    m_title->setGeometry(mirrored(QRect(start, top, std::max(0, titleEnd - start), body)));
    const QSize back = m_back->sizeHint();
    // Centred in the body: a button 32 high in a body of 56 starts 12 below the gutter. It gets
    // its place even while hidden, so showing it needs no extra step.
    m_back->setGeometry(mirrored(QRect(backStart(), top + (body - back.height()) / 2, back.width(), back.height())));
}

void SettingsTitlebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool SettingsTitlebar::event(QEvent *event)
{
    // The gutter is part of the height, so a new theme can change both the bar's height and the
    // place of everything in it.
    if (nolkIsThemeEvent(event)) {
        setFixedHeight(nolkPx(nolkSpace(this).pageGutter() + kSettingsTitlebarBody));
        place();
    }
    // With no layout to do it, a new text direction or language needs a call to place to move the
    // parts.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        place();
    return QWidget::event(event);
}

} // namespace nolk
