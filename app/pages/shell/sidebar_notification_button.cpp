/*
 * Runs the sidebar's bell: it fetches the unread count, shows the dot, and opens or closes the
 * notification panel together with a barrier in the window's overlay layer. Mouse, keyboard and
 * accessibility actions all end in togglePanel, which hands the panel a set of callbacks for
 * loading, marking, clearing and closing. Callbacks that touch the bell go through a QPointer,
 * since they may run after it is gone, while the service is shared by ownership. The count flows
 * back from the panel through setUnreadCount, and dismissPanel is the single way the open panel is
 * taken down.
 */
#include "app/pages/shell/sidebar_notification_button.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/shell/sidebar_notification_panel.h"
#include "app/services/push/message_center_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/overlay_layer.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSidebarNotificationButtonTag = u"SidebarNotificationButton";
constexpr qreal kSidebarNotificationDot = 6;
constexpr qreal kSidebarNotificationDotInset = 5;
constexpr qreal kSidebarNotificationDialogWidth = 360;

// The 6 x 6 unread dot with its 1-wide ring in the sidebar's colour.
class SidebarNotificationDot final : public QWidget {
public:
    explicit SidebarNotificationDot(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"sidebar-notification-unread-dot"_s);
        // Sends mouse input to the bell beneath, so the dot takes no part of the clickable box.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(int(kSidebarNotificationDot), int(kSidebarNotificationDot));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        const qreal ring = nolkStroke(this).boundaryDefault();
        painter.setPen(QPen(colors.backgroundSurface, ring));
        painter.setBrush(colors.actionDanger);
        // The outline is moved in by half the ring so that it stays inside the widget. With a ring
        // of 1, the red that remains visible is 4 across.
        painter.drawEllipse(QRectF(rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
};

// The clear-all question: true from the danger button, false from cancel.
QWidget *sidebarNotificationClearConfirm(NolkDialogRoute &route)
{
    const S s = S::of(&route);
    // The buttons' callbacks can outlive the route, so they check this guard before they answer
    // through popWith.
    const QPointer<NolkDialogRoute> guard(&route);
    // Built without a parent and returned that way; the layout takes in the message and the
    // buttons as children of the content.
    auto *content = new QWidget;
    const NolkSpaceMetrics space = nolkSpace(&route);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(int(space.insetCard()), int(space.insetCard()), int(space.insetCard()),
                               int(space.insetCard()));
    layout->setSpacing(int(space.groupDefault()));
    auto *message = new NolkText(s.shellClearAllMessagesConfirm(), NolkTextVariant::body, NolkTextTone::primary,
                                 NolkTextWeight::regular);
    layout->addWidget(message);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(int(space.inlineTight()));
    buttons->addStretch(1);
    auto *cancel = new NolkButton(s.commonCancel());
    cancel->setVariant(NolkButtonVariant::secondary);
    cancel->setOnPressed([guard] {
        if (guard)
            guard->popWith(false);
    });
    buttons->addWidget(cancel);
    auto *confirm = new NolkButton(s.shellClearAll());
    confirm->setObjectName(u"sidebar-notification-clear-confirm"_s);
    confirm->setVariant(NolkButtonVariant::danger);
    confirm->setOnPressed([guard] {
        if (guard)
            guard->popWith(true);
    });
    buttons->addWidget(confirm);
    // The two buttons get the content as parent at this step, because their row belongs to no
    // widget until it joins the outer layout.
    layout->addLayout(buttons);
    content->setFixedWidth(int(kSidebarNotificationDialogWidth));
    return content;
}

} // namespace

SidebarNotificationButton::SidebarNotificationButton(std::shared_ptr<MessageCenterService> service,
                                                     SidebarNotificationActions actions, QWidget *parent)
    : QWidget(parent)
    , m_service(std::move(service))
    , m_actions(std::move(actions))
{
    // The dot must exist before layoutDot and before the fetch is spawned, since the result is
    // shown through setUnreadCount. The fetch passes true, so a first count other than the initial
    // 0 is also reported to the shell.
    nolkInstallAccessibility();
    setObjectName(u"sidebar-notification-button"_s);
    setFixedSize(kBellBox, kBellBox);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(S::of(this).shellNotifications());
    m_dot = new SidebarNotificationDot(this);
    m_dot->hide();
    layoutDot();
    spawn(kSidebarNotificationButtonTag, u"unread count"_s, refreshUnreadCount(true));
}

SidebarNotificationButton::~SidebarNotificationButton()
{
    // The panel and the barrier sit in the window's overlay layer and are not children of the
    // bell, so they would stay on screen after it.
    dismissPanel();
}

void SidebarNotificationButton::onRefreshSignal()
{
    // Passes false so that the new count is not reported back to the shell, whose own refresh led
    // to this call.
    spawn(kSidebarNotificationButtonTag, u"unread count"_s, refreshUnreadCount(false));
}

// Fetches the count and applies it if it differs from the one shown. With 3 shown, a fetched 3 or
// a missing result changes nothing and notifies nobody, while a fetched 5 is stored and, if
// notifyParent is set, reported.
QCoro::Task<> SidebarNotificationButton::refreshUnreadCount(bool notifyParent)
{
    // The bell may be destroyed while the fetch is pending. The guard is tested before a member is
    // read again, and the local shared pointer keeps the service alive during the wait.
    const QPointer<SidebarNotificationButton> guard(this);
    const std::shared_ptr<MessageCenterService> service = m_service;
    if (!service)
        co_return;
    QCoro::Task<std::optional<int>> counting = service->fetchUnreadCount();
    const std::optional<int> count = co_await std::move(counting);
    if (!guard || !count || *count == m_unreadCount)
        co_return;
    setUnreadCount(*count);
    if (notifyParent) {
        // Works on a copy of the callback, which stays valid even if the call destroys the bell
        // and m_actions with it.
        if (const auto changed = m_actions.unreadCountChanged)
            changed();
    }
}

void SidebarNotificationButton::setUnreadCount(int count)
{
    // Keeps the stored count and the dot in step: the dot shows for counts above 0.
    m_unreadCount = count;
    m_dot->setVisible(count > 0);
    update();
}

void SidebarNotificationButton::layoutDot()
{
    // From left to right x is 32 - 5 - 6 = 21, and from right to left it is 5, so the dot stays 5
    // from the top and from the trailing edge.
    const int x = layoutDirection() == Qt::RightToLeft
        ? int(kSidebarNotificationDotInset)
        : int(kBellBox - kSidebarNotificationDotInset - kSidebarNotificationDot);
    m_dot->move(x, int(kSidebarNotificationDotInset));
}

qreal SidebarNotificationButton::notificationHorizontalShift() const
{
    QWidget *overlay = window();
    // Without a real width there is nothing to clamp against, so the panel keeps its plain place
    // beside the bell.
    if (!overlay || width() <= 0 || overlay->width() <= 0)
        return 0;
    const qreal minLeft = kWindowMargin;
    const qreal maxRight = overlay->width() - kWindowMargin;
    const qreal bellLeft = mapTo(overlay, QPoint(0, 0)).x();
    const qreal panelWidth = SidebarNotificationPanel::kPanelWidth;
    // Mirrored, the panel lies to the left of the bell. With the bell at 100 and a panel 320 wide,
    // its right edge is 92 and its left edge -228, so the shift is 4 + 228 = 232.
    if (layoutDirection() == Qt::RightToLeft) {
        const qreal panelRight = bellLeft - kPanelGap;
        const qreal panelLeft = panelRight - panelWidth;
        if (panelLeft < minLeft)
            return minLeft - panelLeft;
        if (panelRight > maxRight)
            return maxRight - panelRight;
        return 0;
    }
    // With the bell at 700 in a window 1000 wide and a panel 320 wide, the panel would span 740 to
    // 1060. The limit is 996, so the shift is 996 - 320 - 740 = -64 and the panel spans 676 to
    // 996.
    const qreal panelLeft = bellLeft + width() + kPanelGap;
    if (panelLeft + panelWidth > maxRight)
        return maxRight - panelWidth - panelLeft;
    if (panelLeft < minLeft)
        return minLeft - panelLeft;
    return 0;
}

void SidebarNotificationButton::togglePanel()
{
    // A second press closes the open panel, so at most one panel belongs to the bell.
    if (m_panel) {
        dismissPanel();
        return;
    }
    if (const auto opened = m_actions.panelOpened)
        opened();
    OverlayLayer *layer = OverlayLayer::of(this);
    if (!layer)
        return;
    const QPointer<SidebarNotificationButton> guard(this);
    // The barrier's callback closes the panel and takes the barrier away with it, as dismissPanel
    // handles the two as a pair.
    m_barrier = layer->insertBarrier(BarrierMode::Block, [guard] {
        if (guard)
            guard->dismissPanel();
    });
    m_barrier->setObjectName(u"sidebar-notification-barrier"_s);
    m_barrier->setAccessibleName(S::of(this).shellCloseNotifications());

    // The callbacks below hold the service itself and not the bell, so it lives for as long as the
    // panel keeps them.
    const std::shared_ptr<MessageCenterService> service = m_service;
    SidebarNotificationPanelCalls calls;
    // The service's tasks hold nothing of it once started.
    calls.loadPage = [service](MessageCenterFetchArgs args) { return service->fetchMessages(std::move(args)); };
    calls.loadUnreadCount = [service] { return service->fetchUnreadCount(); };
    calls.markRead = [service](QString id) { return service->markMessageRead(std::move(id)); };
    calls.markAllRead = [service] { return service->markAllMessagesRead(); };
    calls.clearAll = [guard] {
        if (guard)
            spawn(kSidebarNotificationButtonTag, u"clear all"_s, guard->handleClearAll());
    };
    // The panel knows the newer count after loading or marking; the bell takes it over first, so
    // the shell's callback already finds the new unreadCount.
    calls.unreadCountChanged = [guard](int count) {
        if (!guard)
            return;
        guard->setUnreadCount(count);
        if (const auto changed = guard->m_actions.unreadCountChanged)
            changed();
    };
    calls.openItem = [guard](const MessageCenterItem &item) {
        if (!guard)
            return;
        // Dismissing comes first, so the shell opens the item with the panel already out of the
        // way. The item has to stay valid meanwhile; the panel passes one held by its own running
        // task, not one from its list.
        guard->dismissPanel();
        if (const auto opened = guard->m_actions.itemOpened)
            opened(item);
    };
    calls.close = [guard] {
        if (guard) {
            guard->dismissPanel();
            // Closing from inside the panel returns the keyboard to the bell. Other ways of
            // dismissing leave the focus alone.
            guard->setFocus(Qt::OtherFocusReason);
        }
    };
    auto *panel = new SidebarNotificationPanel(std::move(calls));
    panel->setLayoutDirection(layoutDirection());
    m_panel = panel;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    OverlayAnchor anchor;
    anchor.anchor = this;
    anchor.anchorPoint = rtl ? QPointF(0, 0) : QPointF(1, 0);
    anchor.panelPoint = rtl ? QPointF(1, 1) : QPointF(0, 1);
    // notificationHorizontalShift measures from a panel edge already kPanelGap beyond the bell, so
    // the same gap and side must be added here. Changing one without the other would break the
    // window margin.
    anchor.offset = QPointF((rtl ? -kPanelGap : kPanelGap) + notificationHorizontalShift(), -kPanelGap);
    layer->insertAnchored(panel, anchor);
    // With the focus inside, Escape reaches the panel's own key handler.
    panel->setFocus(Qt::PopupFocusReason);
}

// May be called at any time, also twice or with nothing open, because each pointer is checked
// first. Without a layer the widgets are deleted later, not at once, as the call can come from
// inside one of their own callbacks.
void SidebarNotificationButton::dismissPanel()
{
    OverlayLayer *layer = window() ? OverlayLayer::of(this) : nullptr;
    if (m_panel) {
        if (layer)
            layer->remove(m_panel);
        else
            m_panel->deleteLater();
    }
    if (m_barrier) {
        if (layer)
            layer->remove(m_barrier);
        else
            m_barrier->deleteLater();
    }
    // A widget that is deleted later still exists for a while, so the pointers are cleared by
    // hand; panel() and the accessible expanded state then report closed at once.
    m_panel = nullptr;
    m_barrier = nullptr;
}

QCoro::Task<> SidebarNotificationButton::handleClearAll()
{
    const QPointer<SidebarNotificationButton> guard(this);
    // The panel goes before the question is asked, so the dialog does not compete with the panel
    // and its barrier.
    dismissPanel();
    NolkDialogOptions options;
    options.width = kSidebarNotificationDialogWidth;
    QCoro::Task<std::optional<bool>> asking = showNolkDialog<bool>(this, &sidebarNotificationClearConfirm, options);
    const std::optional<bool> answer = co_await std::move(asking);
    // An empty answer also differs from true, so closing the dialog without a choice counts as
    // cancel.
    if (!guard || answer != true)
        co_return;
    const std::shared_ptr<MessageCenterService> service = m_service;
    QCoro::Task<bool> clearing = service->clearAllMessages();
    const bool cleared = co_await std::move(clearing);
    if (!guard)
        co_return;
    const S s = S::of(this);
    // The count drops to 0 after the service confirms; on failure the dot and the count stay as
    // they were.
    if (cleared) {
        setUnreadCount(0);
        showNolkToast(this, s.shellMessagesCleared());
    } else {
        showNolkToast(this, s.shellClearFailed());
    }
}

QSize SidebarNotificationButton::sizeHint() const
{
    return {kBellBox, kBellBox};
}

NolkSemantics SidebarNotificationButton::semantics() const
{
    NolkSemantics semantics;
    semantics.role = QAccessible::Button;
    semantics.label = S::of(this).shellNotifications();
    semantics.checked = std::nullopt;
    semantics.expanded = m_panel != nullptr;
    return semantics;
}

QStringList SidebarNotificationButton::semanticActions() const
{
    // While the panel is open the menu action is not offered, and performSemanticAction refuses
    // it, so a request to show the menu cannot close the panel.
    if (m_panel)
        return {QAccessibleActionInterface::pressAction()};
    return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()};
}

bool SidebarNotificationButton::performSemanticAction(const QString &action)
{
    if (!semanticActions().contains(action))
        return false;
    togglePanel();
    return true;
}

bool SidebarNotificationButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LanguageChange: setToolTip(S::of(this).shellNotifications()); break;
    case QEvent::LayoutDirectionChange: layoutDot(); break;
    // These events arrive because WA_Hover is set, and paintEvent reads underMouse for the
    // highlight.
    case QEvent::HoverEnter:
    case QEvent::HoverLeave: update(); break;
    default: break;
    }
    if (nolkIsThemeEvent(event))
        update();
    return QWidget::event(event);
}

void SidebarNotificationButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(this);
    const qreal radius = nolkShape(this).controlDefault();
    // The highlight also stays while the panel is open, even when the pointer has moved into it.
    if (underMouse() || m_pressed || m_panel) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    const QRectF icon((width() - kBellIcon) / 2.0, (height() - kBellIcon) / 2.0, kBellIcon, kBellIcon);
    NolkIcon::paint(painter, icon, u"assets/icons/nolk/bell.svg"_s, colors.textSecondary, false);
    if (hasFocus()) {
        painter.setPen(QPen(colors.borderFocus, nolkStroke(this).focusRing()));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}

void SidebarNotificationButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    // Accepted for other buttons too, so a press on the bell does not go on to the widget behind
    // it.
    event->accept();
}

void SidebarNotificationButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    // A click counts when the press began on the bell and the left button is released inside it;
    // dragging off before the release cancels it.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        togglePanel();
    event->accept();
}

void SidebarNotificationButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Repeats from a held key are swallowed, otherwise the panel would open and close in turn.
        if (!event->isAutoRepeat())
            togglePanel();
        return;
    case Qt::Key_Escape:
        // Escape is used up while a panel is open; otherwise it goes to the base class and can
        // reach a parent.
        if (m_panel) {
            dismissPanel();
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace nolk
