/*
 * Shows the signed-in user at the bottom of the sidebar and, on a press, a popup with usage
 * figures, subscription, settings and sign-out. Providers and the auth session feed both: a change
 * in either makes the row and the open menu body read their values again instead of keeping
 * copies. _showMenu() puts a blocking barrier and a panel holding an AccountMenuBody into the
 * window's overlay layer, and _dismissMenu() takes both out and clears the pointers. A chosen row
 * closes the menu first and then runs the matching action, with sign-out asking for confirmation
 * in a coroutine that can outlast the widget.
 */
#include "app/pages/shell/sidebar_account_menu.h"

#include "app/common/environment/app_constant.h"
#include "app/generated/l10n/l10n.h"
#include "app/pages/shell/sidebar_avatar.h"
#include "app/providers/app_providers.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/services/billing/billing_formatters.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/overlay_layer.h"

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kSidebarAccountMenuTag = u"SidebarAccountMenu";
const QString kAccountMenuUsageIcon = u"assets/icons/nolk/credit-card.svg"_s;
const QString kAccountMenuSubscriptionIcon = u"assets/icons/nolk/skills-star.svg"_s;
const QString kAccountMenuSettingsIcon = u"assets/icons/nolk/sliders.svg"_s;
const QString kAccountMenuSignOutIcon = u"assets/icons/nolk/sign-out.svg"_s;
// Stands in for a figure whose provider has no value yet or whose quota is below one, so that
// missing data does not read as 0%.
const QString kAccountMenuNoFigure = u"—"_s;
// The expanded sidebar is this wide; its content is inset on both sides.
constexpr qreal kAccountMenuSidebarWidth = 236;
// A CJK character is about as wide as the font is high; other text about 0.62 of it.
constexpr char32_t kAccountMenuWideFrom = 0x2E80;
constexpr qreal kAccountMenuNarrowFactor = 0.62;

// A held modifier rules the key out, so Ctrl+Return, for example, goes on to the normal key
// handling. The account row and the rows of the menu share this test.
bool isAccountMenuKeyboardPress(const QKeyEvent *event)
{
    const int key = event->key();
    return event->modifiers() == Qt::NoModifier
        && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
}

// Goes through the accessibility press action, so a key press takes the same path as a press from
// assistive technology.
void pressAccountMenuRow(NolkPressable *row)
{
    row->performSemanticAction(QAccessibleActionInterface::pressAction());
}

} // namespace

// Offers both sources of a name to resolveDisplayNickname(): the profile summary's nickname, empty
// while no summary is loaded, and the session's nickname, unset when there is no session. The row
// and the menu body both call this, so they show the same name.
QString sidebarAccountDisplayName(ProviderContainer &container)
{
    const std::optional<UserProfileSummary> summary = container.read(userProfileSummaryProvider).value();
    std::optional<QString> sessionName;
    if (const std::shared_ptr<AuthService> auth = container.read(authServiceProvider); auth && auth->session())
        sessionName = auth->session()->userNickname;
    return AppConstant::resolveDisplayNickname(summary ? summary->nickname : QString(), sessionName);
}

// Returns an empty string when no summary is loaded. Trimming turns a URL made only of blanks into
// an empty one too.
QString sidebarAccountAvatarUrl(ProviderContainer &container)
{
    const std::optional<UserProfileSummary> summary = container.read(userProfileSummaryProvider).value();
    return summary ? summary->avatarUrl.trimmed() : QString();
}

namespace {

// Empty when the subscription status has no value. Callers pass the empty result on to
// subscriptionPlanStatusLabel() instead of choosing a plan themselves.
std::optional<BillingPlanCode> currentPlanCode(ProviderContainer &container)
{
    const std::optional<SubscriptionStatus> status = container.read(subscriptionStatusProvider).value();
    return status ? std::optional(status->planCode) : std::nullopt;
}

} // namespace

// --- account row ---

SidebarAccountRow::SidebarAccountRow(QWidget *parent)
    : NolkPressable(parent)
    , m_avatar(new SidebarAvatar(QString()))
    , m_nickname(new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold))
    , m_layout(new QHBoxLayout(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(u"sidebar-account-row"_s);
    // The keyboard reaches the row; a click does not leave a focus ring on it.
    setFocusPolicy(Qt::TabFocus);
    setClickCursor(Qt::PointingHandCursor);
    setSelectedState(false);
    setExpandedState(false);
    m_nickname->setObjectName(u"sidebar-account-nickname"_s);
    m_nickname->setMaxLines(1);
    m_nickname->setEllipsis(true);
    // Without this the label would take the mouse events over its area, and the row would miss
    // presses made on the name.
    m_nickname->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->addWidget(m_avatar, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_nickname, 1, Qt::AlignVCenter);
    // An enabled graphics effect makes Qt draw the widget through an offscreen pixmap. The effect
    // is therefore installed but left off at full opacity; syncOpacity() turns it on while the row
    // is pressed.
    m_opacity->setOpacity(1);
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    applyMetrics();
}

// Applies everything that depends on the theme, the language or the collapsed state, and can be
// called again at any time. Collapsed, the side margins go and the nickname hides, which leaves
// the avatar alone and centred. event() calls this on theme and language changes, which is why the
// spoken label is set here and not in the constructor.
void SidebarAccountRow::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gap = nolkPx(space.stackRelated());
    m_layout->setContentsMargins(m_collapsed ? 0 : gap, 0, m_collapsed ? 0 : gap, 0);
    m_layout->setSpacing(gap);
    m_layout->setAlignment(m_avatar, (m_collapsed ? Qt::AlignHCenter : Qt::AlignLeading) | Qt::AlignVCenter);
    m_nickname->setVisible(!m_collapsed);
    setMinimumHeight(nolkPx(nolkGeometry(this).navigationMinimal()));
    setSemanticLabel(S::of(this).shellOpenAccountMenu());
    update();
}

void SidebarAccountRow::setCollapsed(bool collapsed)
{
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    applyMetrics();
}

// The selected and expanded states are set together, so assistive technology hears the same state
// as the fill shows. SidebarAccountMenu calls this whenever it opens or closes the popup.
void SidebarAccountRow::setMenuOpen(bool open)
{
    if (m_menuOpen == open)
        return;
    m_menuOpen = open;
    setSelectedState(open);
    setExpandedState(open);
    update();
}

void SidebarAccountRow::setNickname(const QString &nickname)
{
    m_nickname->setText(nickname);
}

void SidebarAccountRow::setAvatarUrl(const QString &url)
{
    m_avatar->setAvatarUrl(url);
}

// The fill stays while the menu is open, even after the pointer has left the row. A collapsed row
// gets no fill, whether it is hovered or open.
QColor SidebarAccountRow::currentFill() const
{
    const NolkColors colors = nolkColors(this);
    if (m_collapsed || !(hovered() || m_menuOpen))
        return colors.backgroundTransparent;
    return colors.actionAccentSoft;
}

qreal SidebarAccountRow::currentOpacity() const
{
    return pressed() ? kSidebarAccountRowPressedOpacity : 1.0;
}

// Draws only the background and the focus ring; the avatar and the nickname are child widgets and
// paint themselves on top.
void SidebarAccountRow::paintControl(QPainter &painter, bool, bool)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = nolkShape(this).containerCompact();
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentFill());
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    if (hasFocus()) {
        // Where the keyboard is: a thin ring in the accent colour.
        QPen ring(nolkColors(this).actionAccent);
        ring.setWidthF(1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.5 pen width, so the whole stroke lies inside the widget. On a
        // row 100 wide the path runs from 0.75 to 99.25 and the stroke covers exactly 0 to 100;
        // without the inset its outer half would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}

// The effect is enabled only below full opacity, so a row at rest is painted directly.
void SidebarAccountRow::syncOpacity()
{
    const qreal opacity = currentOpacity();
    if (m_opacity->opacity() != opacity)
        m_opacity->setOpacity(opacity);
    m_opacity->setEnabled(opacity < 1);
}

// A handled key does not reach the base class, so one key press cannot trigger the row twice. When
// the row is not interactive the key takes the base class's path.
void SidebarAccountRow::keyPressEvent(QKeyEvent *event)
{
    if (isAccountMenuKeyboardPress(event) && isInteractive()) {
        pressAccountMenuRow(this);
        return;
    }
    NolkPressable::keyPressEvent(event);
}

// The focus ring is drawn in paintControl(), so gaining or losing focus has to ask for a repaint.
void SidebarAccountRow::focusInEvent(QFocusEvent *event)
{
    NolkPressable::focusInEvent(event);
    update();
}

void SidebarAccountRow::focusOutEvent(QFocusEvent *event)
{
    NolkPressable::focusOutEvent(event);
    update();
}

bool SidebarAccountRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange)
        applyMetrics();
    // The base class handles the event before the opacity is synced, because pressed() and
    // hovered() are its state. Syncing first would show the state from before this event.
    const bool handled = NolkPressable::event(event);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
        || type == QEvent::Leave) {
        syncOpacity();
        update();
    }
    return handled;
}

// --- menu body ---

AccountMenuBody::AccountMenuBody(ProviderContainer &container, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_callbacks(std::move(callbacks))
    , m_auth(container.read(authServiceProvider))
    , m_avatar(new SidebarAvatar(QString()))
{
    setObjectName(u"sidebar-account-menu-body"_s);
    const S s = S::of(this);
    // Wraps a callback that may be empty, so tapping a row without an action does nothing. The
    // lambda copies the callback, since the parameter is a reference that ends with the call.
    const auto forward = [](const std::function<void()> &callback) {
        return [callback] {
            if (callback)
                callback();
        };
    };
    // The user row has no tap action and is missing from focusRows(): it only shows who is signed
    // in. Its label starts empty and is filled by the refresh() at the end of the constructor.
    m_user = new NolkMainNavigationPopupMenuItem({.label = QString(), .avatar = m_avatar});
    m_user->setObjectName(u"sidebar-account-menu-user"_s);
    m_disclosure = new NolkMainNavigationPopupDisclosureIcon(m_usageExpanded);
    m_usage = new NolkMainNavigationPopupMenuItem({.label = s.shellUsage(),
                                                   .onTap = [this] { toggleUsage(); },
                                                   .icon = kAccountMenuUsageIcon,
                                                   .trailing = m_disclosure});
    m_usage->setObjectName(u"sidebar-account-menu-usage"_s);
    m_recording = new NolkMainNavigationPopupStatRow(s.shellRecordingDuration(), kAccountMenuNoFigure);
    m_recording->setObjectName(u"sidebar-account-menu-recording-duration"_s);
    m_modelCalls = new NolkMainNavigationPopupStatRow(s.shellModelCalls(), kAccountMenuNoFigure);
    m_modelCalls->setObjectName(u"sidebar-account-menu-model-calls"_s);
    m_cloudStorage = new NolkMainNavigationPopupStatRow(s.shellCloudStorage(), kAccountMenuNoFigure);
    m_cloudStorage->setObjectName(u"sidebar-account-menu-cloud-storage"_s);
    m_plan = new NolkText(QString(), NolkTextVariant::nav, NolkTextTone::tertiary, NolkTextWeight::regular);
    m_plan->setObjectName(u"sidebar-account-menu-plan"_s);
    m_plan->setMaxLines(1);
    m_subscription = new NolkMainNavigationPopupMenuItem({.label = s.shellSubscription(),
                                                          .onTap = forward(m_callbacks.onUpgrade),
                                                          .icon = kAccountMenuSubscriptionIcon,
                                                          .trailing = m_plan});
    m_subscription->setObjectName(u"sidebar-account-menu-subscription"_s);
    m_settings = new NolkMainNavigationPopupMenuItem(
        {.label = s.shellSettings(), .onTap = forward(m_callbacks.onSettings), .icon = kAccountMenuSettingsIcon});
    m_settings->setObjectName(u"sidebar-account-menu-settings"_s);
    m_signOut = new NolkMainNavigationPopupMenuItem({.label = s.shellSignOut(),
                                                     .onTap = forward(m_callbacks.onSignOut),
                                                     .icon = kAccountMenuSignOutIcon,
                                                     .destructive = true});
    m_signOut->setObjectName(u"sidebar-account-menu-sign-out"_s);

    // The rows stand in reading order, with the three figures directly below the usage row that
    // shows and hides them. Adding a row to the layout makes it a child of this body, which then
    // owns it.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget *row :
         std::initializer_list<QWidget *> {m_user, new NolkMainNavigationPopupDivider, m_usage, m_recording,
                                           m_modelCalls, m_cloudStorage, m_subscription, m_settings, m_signOut})
        column->addWidget(row);

    // The filter lets Return and Space press a focused row. SidebarAccountMenu installs its own
    // filter on the same rows later, and Qt runs the latest filter first, so Escape, Tab and the
    // arrows are taken there before this one sees them.
    for (NolkPressable *row : focusRows()) {
        row->setFocusPolicy(Qt::TabFocus);
        row->installEventFilter(this);
    }

    // The handler ignores the values it is given and reads all providers again in refresh(). The
    // four sources may therefore arrive in any order, and each arrival fills in what is known by
    // then.
    const auto changed = [this](const auto &, const auto &) { refresh(); };
    m_subscriptions.push_back(m_container.listen(userProfileSummaryProvider, changed));
    m_subscriptions.push_back(m_container.listen(subscriptionStatusProvider, changed));
    m_subscriptions.push_back(m_container.listen(usageSummaryProvider, changed));
    m_subscriptions.push_back(m_container.listen(privateCloudCapacityProvider, changed));
    if (m_auth)
        connect(m_auth.get(), &AuthService::sessionChanged, this, &AccountMenuBody::refresh);
    refresh();
}

AccountMenuBody::~AccountMenuBody() = default;

// The order here is the order in which the keyboard steps through the menu, and the first entry
// gets the focus when the menu is opened from the keyboard. It has to match the order on screen.
// The usage figures are left out because they have no action.
QList<NolkPressable *> AccountMenuBody::focusRows() const
{
    return {m_usage->row(), m_subscription->row(), m_settings->row(), m_signOut->row()};
}

// Fills in every text that depends on data, treating each source separately: one without a value
// gets a placeholder or an empty text and does not hold up the others. Safe to repeat, since it
// only reads providers and sets texts.
void AccountMenuBody::refresh()
{
    const S s = S::of(this);
    const QString name = sidebarAccountDisplayName(m_container);
    m_user->row()->label()->setText(name);
    m_user->row()->setSemanticLabel(name);
    m_avatar->setAvatarUrl(sidebarAccountAvatarUrl(m_container));
    m_plan->setText(subscriptionPlanStatusLabel(s, currentPlanCode(m_container)));

    const std::optional<UsageSummary> usage = m_container.read(usageSummaryProvider).value();
    m_recording->valueText()->setText(_percentLabel(usage ? usage->recording() : std::nullopt));
    m_modelCalls->valueText()->setText(_percentLabel(usage ? usage->modelPoints() : std::nullopt));
    const std::optional<PrivateCloudCapacity> capacity = m_container.read(privateCloudCapacityProvider).value();
    m_cloudStorage->valueText()->setText(capacity ? capacity->usedPercentLabel() : kAccountMenuNoFigure);
}

// The icon and the three figure rows all follow m_usageExpanded, so a further figure row has to be
// switched here as well.
void AccountMenuBody::toggleUsage()
{
    m_usageExpanded = !m_usageExpanded;
    m_disclosure->setExpanded(m_usageExpanded);
    m_recording->setVisible(m_usageExpanded);
    m_modelCalls->setVisible(m_usageExpanded);
    m_cloudStorage->setVisible(m_usageExpanded);
}

// A missing item or a quota below one gives the dash, so no percentage is shown where there is
// nothing to measure against. Otherwise the ratio is rounded to a whole percent, halves away from
// zero: a ratio of 0.125 is 12.5 and shows as 13%.
QString AccountMenuBody::_percentLabel(const std::optional<UsageAbilityItem> &item)
{
    if (!item || item->quotaAmount < 1)
        return kAccountMenuNoFigure;
    return QString::number(std::lround(item->usageRatio() * 100)) + u'%';
}

// Returns the larger of the measured width and an estimate from the character count, so the result
// is at least the estimate even where the font's metrics give less. At 14 pixels and scale 1, two
// CJK characters are estimated at 28 and the five letters of "Usage" at 5 × 14 × 0.62 = 43.4.
qreal AccountMenuBody::measureMenuText(const QWidget *context, const QString &text, qreal textScale)
{
    const NolkTextStyle style = nolkType(context).bodyDefault.withWeight(500);
    QFont font = style.font();
    // The style's own size comes first, then the font's pixel size, then 14. QFont::pixelSize() is
    // -1 for a font set in points, hence the test for a positive value.
    const qreal fontSize = style.fontSize.value_or(font.pixelSize() > 0 ? font.pixelSize() : 14);
    nolkSetFontPixelSize(font, fontSize * textScale);
    const qreal laidOut = QFontMetricsF(font).horizontalAdvance(text);
    qsizetype wide = 0;
    qsizetype narrow = 0;
    // Counting in UCS-4 makes a character outside the basic plane count once. In UTF-16 it is a
    // surrogate pair and would count as two wide characters.
    for (const char32_t codePoint : text.toUcs4()) {
        if (codePoint > kAccountMenuWideFrom)
            ++wide;
        else
            ++narrow;
    }
    const qreal estimate = wide * fontSize * textScale + narrow * fontSize * kAccountMenuNarrowFactor * textScale;
    return std::max(laidOut, estimate);
}

// Finds the widest row and adds a fixed allowance for insets, leading icon and spacing. The
// subscription row counts its plan label and the gap before it, and the usage row its disclosure
// icon, because these trailing parts share the line with the text. The result belongs to the
// nickname and plan passed in; _showMenu() computes it once for each opening.
qreal AccountMenuBody::resolveMenuWidth(const QWidget *context, const S &s, const QString &nickname,
                                        const QString &planLabel, qreal textScale)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    const auto measure = [&](const QString &text) { return measureMenuText(context, text, textScale); };
    qreal subscriptionRow = measure(s.shellSubscription());
    if (!planLabel.isEmpty())
        subscriptionRow += space.stackRelated() + measure(planLabel);
    const qreal usageRow = measure(s.shellUsage()) + space.stackRelated() + nolkIconSize(context).inlineSize();
    const qreal widest = std::max({qreal(0), measure(nickname), usageRow, subscriptionRow, measure(s.shellSettings()),
                                   measure(s.shellSignOut())});
    const qreal width
        = 5 * space.stackRelated() + nolkGeometry(context).controlCompact() + widest + space.sectionSpacious();
    // The lower bound is the expanded sidebar's content width: with an insetControl of 8 it is 236
    // - 16 = 220, so a computed width of 190 becomes 220. The maximum must not be smaller than
    // this base, because std::clamp requires ordered bounds.
    const qreal base = kAccountMenuSidebarWidth - 2 * space.insetControl();
    return std::clamp(width, base, SidebarAccountMenu::kSidebarAccountMenuMaxWidth);
}

bool AccountMenuBody::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        const S s = S::of(this);
        m_recording->labelText()->setText(s.shellRecordingDuration());
        m_modelCalls->labelText()->setText(s.shellModelCalls());
        m_cloudStorage->labelText()->setText(s.shellCloudStorage());
        refresh();
    }
    return QWidget::event(event);
}

// The filter sits on the focusable rows, so watched is the row to press. Returning true stops the
// key there, which keeps the row from handling it a second time.
bool AccountMenuBody::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *row = qobject_cast<NolkPressable *>(watched);
        if (row && isAccountMenuKeyboardPress(static_cast<QKeyEvent *>(event))) {
            pressAccountMenuRow(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- account menu ---

SidebarAccountMenu::SidebarAccountMenu(ProviderContainer &container, SidebarAccountMenuActions actions, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_actions(std::move(actions))
    , m_auth(container.read(authServiceProvider))
    , m_row(new SidebarAccountRow)
    , m_layout(new QHBoxLayout(this))
    , m_updateBox(new QWidget)
    , m_bellSlot(new QWidget)
{
    setObjectName(u"sidebar-account-menu"_s);
    m_row->setOnPressed([this] { _toggleMenu(); });
    m_row->installEventFilter(this);
    m_updateBox->setObjectName(u"sidebar-account-update-slot"_s);
    m_bellSlot->setObjectName(u"sidebar-account-notification-slot"_s);
    // The slot only reserves room in the layout. The bell is a sibling laid over it, so the slot
    // must not take the mouse.
    m_bellSlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *updateLayout = new QHBoxLayout(m_updateBox);
    updateLayout->setContentsMargins(0, 0, 0, 0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_row, 1);
    m_layout->addWidget(m_updateBox, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_bellSlot, 0, Qt::AlignVCenter);

    const auto changed = [this](const auto &, const auto &) { refreshRow(); };
    m_subscriptions.push_back(m_container.listen(userProfileSummaryProvider, changed));
    if (m_auth)
        connect(m_auth.get(), &AuthService::sessionChanged, this, &SidebarAccountMenu::refreshRow);
    refreshRow();
    rebuildLayout();
}

// The panel and the barrier live in the overlay layer, not below this widget, so they would not go
// away with it. Their callbacks point back here, and the child row is still alive at this point
// for _dismissMenu() to use.
SidebarAccountMenu::~SidebarAccountMenu()
{
    _dismissMenu();
}

void SidebarAccountMenu::refreshRow()
{
    m_row->setNickname(sidebarAccountDisplayName(m_container));
    m_row->setAvatarUrl(sidebarAccountAvatarUrl(m_container));
}

// Derives the whole arrangement from m_collapsed, the update button and the bell. The setters
// change their member first and then call this; a theme change calls it too, since the sizes come
// from the theme.
void SidebarAccountMenu::rebuildLayout()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gap = nolkPx(space.insetControl());
    m_row->setCollapsed(m_collapsed);
    // A hidden widget takes no room in a box layout, so the nickname gets the update button's
    // width while there is no button. Collapsed, only the account row stays visible.
    const bool withUpdate = !m_collapsed && m_updateButton;
    m_updateBox->setVisible(withUpdate);
    m_updateBox->setFixedSize(nolkPx(kSidebarUpdateButtonBox), nolkPx(kSidebarUpdateButtonBox));
    m_bellSlot->setVisible(!m_collapsed);
    m_bellSlot->setFixedSize(nolkPx(kSidebarNotificationSlotWidth), nolkPx(nolkGeometry(this).controlCompact()));
    // Gaps ahead of the update button and the bell, and the end padding.
    m_layout->setContentsMargins(0, 0, m_collapsed ? 0 : nolkPx(space.stackRelated()), 0);
    m_layout->setSpacing(m_collapsed ? 0 : gap);
    if (m_bell)
        m_bell->setVisible(!m_collapsed);
    placeNotificationButton();
}

// Centres the bell on its slot by hand, because it may be larger than the slot and so cannot be in
// the layout. Both are children of this widget, so the slot's geometry can be used without
// mapping.
void SidebarAccountMenu::placeNotificationButton()
{
    if (!m_bell || m_collapsed)
        return;
    // The bell may reach past its 18-wide slot, up to a compact control both ways.
    const int limit = nolkPx(nolkGeometry(this).controlCompact());
    // An invalid size hint falls back to the bell's current size. The size is then capped at the
    // limit and raised to at least 1 by 1, so the bell keeps a non-empty rectangle. With a limit
    // of 32, a hint of 36 by 20 becomes 32 by 20 and starts 16 left of the slot's centre.
    const QSize wanted = m_bell->sizeHint().isValid() ? m_bell->sizeHint() : m_bell->size();
    const QSize hint = wanted.boundedTo(QSize(limit, limit)).expandedTo(QSize(1, 1));
    const QPoint centre = m_bellSlot->geometry().center();
    m_bell->setGeometry(QRect(QPoint(centre.x() - hint.width() / 2, centre.y() - hint.height() / 2), hint));
    m_bell->raise();
}

void SidebarAccountMenu::setCollapsed(bool collapsed)
{
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    // An open menu was placed and sized for the previous state of the sidebar, so it is closed
    // instead of moved.
    if (m_menuOpen)
        _dismissMenu();
    rebuildLayout();
}

// Takes the bell over as a child of this widget and schedules the previous one for deletion, so a
// caller must not go on using a bell it has replaced. Null removes the bell; passing the same bell
// again does nothing, which keeps it from being deleted.
void SidebarAccountMenu::setNotificationButton(QWidget *bell)
{
    if (m_bell == bell)
        return;
    if (m_bell)
        m_bell->deleteLater();
    m_bell = bell;
    if (bell) {
        bell->setParent(this);
        bell->show();
    }
    rebuildLayout();
}

// Ownership works as for the bell: the new button becomes a child of the update box and the old
// one is deleted later. Null takes the button away, and rebuildLayout() then hides its box.
void SidebarAccountMenu::setUpdateButton(QWidget *button)
{
    if (m_updateButton == button)
        return;
    if (m_updateButton)
        m_updateButton->deleteLater();
    m_updateButton = button;
    if (button) {
        button->setParent(m_updateBox);
        m_updateBox->layout()->addWidget(button);
        m_updateBox->layout()->setAlignment(button, Qt::AlignCenter);
        button->show();
    }
    rebuildLayout();
}

bool SidebarAccountMenu::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    case QEvent::Show: {
        // These events can move the slot, and the bell, being outside the layout, does not follow
        // by itself. It is placed after the base class has handled the event.
        const bool handled = QWidget::event(event);
        placeNotificationButton();
        return handled;
    }
    default:
        if (nolkIsThemeEvent(event))
            rebuildLayout();
        break;
    }
    return QWidget::event(event);
}

NolkMainNavigationPopupPanel *SidebarAccountMenu::menuPanel() const
{
    return m_panel;
}

void SidebarAccountMenu::_toggleMenu()
{
    if (m_menuOpen)
        _dismissMenu();
    else
        _showMenu();
}

qreal SidebarAccountMenu::_menuWidthBase() const
{
    return kAccountMenuSidebarWidth - 2 * nolkSpace(this).insetControl();
}

// Returns how far the menu must move sideways to respect the window's edges, or 0 if it already
// fits. Negative values move it left. An empty row or overlay gives 0, since there is nothing to
// measure against.
qreal SidebarAccountMenu::accountMenuHorizontalShift(const QRectF &row, const QSizeF &overlay,
                                                     const QMargins &viewPadding, bool collapsed, bool isRtl,
                                                     qreal menuWidth)
{
    if (row.isEmpty() || overlay.isEmpty())
        return 0;
    const qreal rowLeft = row.left();
    const qreal rowWidth = row.width();
    const qreal minX = viewPadding.left() + kSidebarAccountMenuEdgeMargin;
    const qreal maxX = overlay.width() - viewPadding.right() - kSidebarAccountMenuEdgeMargin;
    // Beside a collapsed row the menu opens away from the sidebar, to the right or, in
    // right-to-left layouts, to the left. Only the edge it opens towards can be in its way, so
    // only that one is tested.
    if (collapsed) {
        if (!isRtl) {
            const qreal left = rowLeft + rowWidth;
            return left + menuWidth > maxX ? maxX - menuWidth - left : 0;
        }
        const qreal left = rowLeft - menuWidth;
        return left < minX ? minX - left : 0;
    }
    // Above an expanded row the menu lines up with the row's leading edge. With minX at 8 and maxX
    // at 250, a row at 12 and a menu 260 wide would end at 272, giving a shift of -22. The left
    // edge is tested first, so a menu that already starts too far left is corrected there.
    const qreal left = isRtl ? rowLeft + rowWidth - menuWidth : rowLeft;
    if (left < minX)
        return minX - left;
    if (left + menuWidth > maxX)
        return maxX - menuWidth - left;
    return 0;
}

qreal SidebarAccountMenu::_accountMenuHorizontalShift(QWidget *overlay, bool collapsed, bool isRtl,
                                                      qreal menuWidth) const
{
    // mapTo() needs the overlay to be an ancestor of the row, so any other arrangement, or a
    // hidden row, yields no shift.
    if (!overlay || !m_row->isVisible() || !overlay->isAncestorOf(m_row))
        return 0;
    const QRectF row(QPointF(m_row->mapTo(overlay, QPoint(0, 0))), QSizeF(m_row->size()));
    // A desktop window has no system insets to keep clear of.
    return accountMenuHorizontalShift(row, QSizeF(overlay->size()), QMargins(), collapsed, isRtl, menuWidth);
}

// Gives the point of the row, the point of the menu that meets it, and an offset, with points as
// fractions of width and height. Left to right and expanded, the menu's bottom-left {0, 1} meets
// the row's top-left {0, 0} and is raised by the gap. Collapsed, the bottom corners meet side by
// side. Right-to-left swaps the sides and the sign of the gap.
SidebarAccountMenuAnchor SidebarAccountMenu::accountMenuAnchor(bool collapsed, bool isRtl, qreal shift,
                                                               qreal stackRelated, qreal navigationMinimal)
{
    if (!collapsed)
        return isRtl ? SidebarAccountMenuAnchor {{1, 0}, {1, 1}, {shift, -stackRelated}}
                     : SidebarAccountMenuAnchor {{0, 0}, {0, 1}, {shift, -stackRelated}};
    // The menu's bottom level with the avatar's, which sits centred in the row.
    const qreal lift = -(navigationMinimal - SidebarAvatar::kSidebarAvatarSize) / 2;
    return isRtl ? SidebarAccountMenuAnchor {{0, 1}, {1, 1}, {shift - stackRelated, lift}}
                 : SidebarAccountMenuAnchor {{1, 1}, {0, 1}, {shift + stackRelated, lift}};
}

// Builds a new barrier, body and panel for each opening, so the menu takes up the current
// language, theme and direction. Without an overlay layer or its window it returns with the menu
// still closed.
void SidebarAccountMenu::_showMenu()
{
    if (m_menuOpen)
        return;
    if (m_actions.silentRefresh)
        m_actions.silentRefresh();
    OverlayLayer *layer = OverlayLayer::of(this);
    if (!layer || !layer->window())
        return;
    QWidget *window = layer->window();
    m_layer = layer;
    const S s = S::of(this);
    const QString nickname = sidebarAccountDisplayName(m_container);
    const QString planLabel = subscriptionPlanStatusLabel(s, currentPlanCode(m_container));
    m_menuWidth = AccountMenuBody::resolveMenuWidth(this, s, nickname, planLabel);

    // The layer holds the barrier's callback, so the callback checks that this widget still exists
    // before using it.
    const QPointer<SidebarAccountMenu> guard(this);
    m_barrier = layer->insertBarrier(BarrierMode::Block, [guard] {
        if (guard)
            guard->_dismissMenu();
    });
    m_barrier->setObjectName(u"sidebar-account-menu-barrier"_s);
    m_barrier->setAccessibleName(s.shellCloseAccountMenu());

    m_body = new AccountMenuBody(m_container,
                                 {.onSettings = [this] { onSettingsChosen(); },
                                  .onSignOut = [this] { onSignOutChosen(); },
                                  .onUpgrade = [this] { onUpgradeChosen(); }});
    m_panel = new NolkMainNavigationPopupPanel({m_body}, m_menuWidth);
    m_panel->setObjectName(u"sidebar-account-menu-panel"_s);
    m_panel->setAccessibleName(s.shellAccountMenuLabel());
    // The panel goes into the overlay layer, outside this widget's children, so it has to be told
    // the sidebar's direction.
    m_panel->setLayoutDirection(layoutDirection());
    // The panel and its rows report keys to this object's eventFilter(), which handles closing and
    // stepping. The account row has had the same filter since construction, so Escape also works
    // while the focus is still on it.
    m_panel->installEventFilter(this);
    for (NolkPressable *row : m_body->focusRows())
        row->installEventFilter(this);

    const bool isRtl = layoutDirection() == Qt::RightToLeft;
    const qreal shift = _accountMenuHorizontalShift(window, m_collapsed, isRtl, m_menuWidth);
    const SidebarAccountMenuAnchor anchor = accountMenuAnchor(m_collapsed, isRtl, shift, nolkSpace(this).stackRelated(),
                                                              nolkGeometry(this).navigationMinimal());
    OverlayAnchor placement;
    placement.anchor = m_row;
    placement.anchorPoint = anchor.rowPoint;
    placement.panelPoint = anchor.menuPoint;
    placement.offset = anchor.offset;
    // The panel needs its real size before it is inserted, because its bottom edge is what gets
    // anchored.
    m_panel->adjustSize();
    layer->insertAnchored(m_panel, placement);
    // Set only once the panel is in the layer, so the early returns above leave no half-open state
    // behind.
    m_menuOpen = true;
    m_row->setMenuOpen(true);
    // Opened from the keyboard, the keyboard moves into the menu.
    if (m_row->hasFocus())
        m_body->focusRows().constFirst()->setFocus(Qt::TabFocusReason);
}

// Can be called with no menu open: the pointers are then null and nothing is removed. The members
// are cleared before the layer is asked to remove anything, so a nested call finds nothing left to
// remove.
void SidebarAccountMenu::_dismissMenu()
{
    const QPointer<NolkMainNavigationPopupPanel> panel = m_panel;
    const QPointer<QWidget> barrier = m_barrier;
    m_panel = nullptr;
    m_barrier = nullptr;
    m_body = nullptr;
    // Read before the removal, since afterwards the focused row is no longer in the panel. Focus
    // goes back to the account row only if it was inside the menu, so closing does not steal it
    // from another widget.
    const bool hadFocus = panel && panel->isAncestorOf(QApplication::focusWidget());
    if (m_layer) {
        if (panel)
            m_layer->remove(panel);
        if (barrier)
            m_layer->remove(barrier);
    }
    const bool wasOpen = m_menuOpen;
    m_menuOpen = false;
    m_menuWidth = 0;
    if (wasOpen) {
        m_row->setMenuOpen(false);
        if (hadFocus)
            m_row->setFocus(Qt::OtherFocusReason);
    }
}

// A step of 1 moves down and -1 moves up through the body's focusRows(). Without an open body this
// does nothing.
void SidebarAccountMenu::focusMenuRow(int step)
{
    if (m_body)
        nolkFocusMenuRow(m_body->focusRows(), step);
}

bool SidebarAccountMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Keys are taken only while the menu is open; when it is closed, Tab leaves the account row as
    // usual. Tab and Backtab step through the rows here, which keeps the focus from leaving the
    // menu. Return and Space are not listed and go on to the body's filter or the row.
    if (event->type() == QEvent::KeyPress && m_menuOpen) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Escape: _dismissMenu(); return true;
        case Qt::Key_Down:
        case Qt::Key_Tab: focusMenuRow(1); return true;
        case Qt::Key_Up:
        case Qt::Key_Backtab: focusMenuRow(-1); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarAccountMenu::onSettingsChosen()
{
    // The menu closes before the action runs, so the barrier is gone and the focus restored by the
    // time another surface opens. The upgrade and sign-out rows keep the same order.
    _dismissMenu();
    if (m_actions.openSettings)
        m_actions.openSettings();
}

void SidebarAccountMenu::onUpgradeChosen()
{
    _dismissMenu();
    if (m_actions.upgrade)
        m_actions.upgrade();
}

void SidebarAccountMenu::onSignOutChosen()
{
    _dismissMenu();
    // The flow gets a guarded pointer instead of this, because the sidebar can be destroyed while
    // the dialog is waiting for an answer.
    spawn(kSidebarAccountMenuTag, u"signOutFlow"_s, signOutFlow(QPointer<SidebarAccountMenu>(this)));
}

// Takes its pointer by value, so the coroutine frame holds its own copy. Everything after an await
// has to check self again before using it.
QCoro::Task<> SidebarAccountMenu::signOutFlow(QPointer<SidebarAccountMenu> self)
{
    const S s = S::of(self);
    NolkConfirmationDialogOptions options;
    options.title = s.shellSignOutTitle();
    options.message = s.shellSignOutMessage();
    options.confirmLabel = s.shellSignOutConfirm();
    options.cancelLabel = s.commonCancel();
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(self, std::move(options));
    const std::optional<bool> confirmed = co_await std::move(asking);
    // The answer is optional, and comparing it with true treats no answer like a refusal: both an
    // empty value and false end the flow here. Self is tested first because the dialog's wait may
    // have outlasted the widget.
    if (!self || confirmed != true || !self->m_actions.signOut)
        co_return;
    // The callback outlives a sidebar that goes away while it signs out.
    const std::function<QCoro::Task<>()> signOut = self->m_actions.signOut;
    // Called through the local copy and not through self, which may be gone before the task ends.
    // The copy lives in this coroutine's frame until the await is over.
    QCoro::Task<> signingOut = signOut();
    co_await std::move(signingOut);
}

} // namespace nolk
