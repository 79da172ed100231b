#pragma once

#include "app/services/billing/billing_models.h"
#include "app/widgets/base/nolk_pressable.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QMargins>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QHBoxLayout;

namespace nolk {

class AuthService;
class NolkMainNavigationPopupDisclosureIcon;
class NolkMainNavigationPopupMenuItem;
class NolkMainNavigationPopupPanel;
class NolkMainNavigationPopupStatRow;
class NolkText;
class OverlayLayer;
class S;
class SidebarAvatar;

struct SidebarAccountMenuActions {
    std::function<void()> openSettings; // the shell's settings with the default key
    std::function<QCoro::Task<>()> signOut; // the shell's sign-out with its error toast
    std::function<void()> upgrade; // the first-pay cashier or the upgrade dialog
    std::function<void()> silentRefresh; // run each time the menu opens
};

// The name the account row and menu show: the profile's, else the session's, else the fallback.
QString sidebarAccountDisplayName(ProviderContainer &container);
// The profile's avatar URL trimmed; empty without one.
QString sidebarAccountAvatarUrl(ProviderContainer &container);

// Where the menu hangs off the account row: the row's point, the menu's point
// (fractions of each one's size) and the offset between them.
struct SidebarAccountMenuAnchor {
    QPointF rowPoint;
    QPointF menuPoint;
    QPointF offset;
    friend bool operator==(const SidebarAccountMenuAnchor &, const SidebarAccountMenuAnchor &) = default;
};

// The avatar and name that open the account menu.
class SidebarAccountRow final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr qreal kSidebarAccountRowPressedOpacity = 0.68;

    explicit SidebarAccountRow(QWidget *parent = nullptr);

    void setCollapsed(bool collapsed);
    void setMenuOpen(bool open);
    void setNickname(const QString &nickname);
    void setAvatarUrl(const QString &url);

    QColor currentFill() const;
    qreal currentOpacity() const;
    SidebarAvatar *avatar() const { return m_avatar; }
    NolkText *nicknameText() const { return m_nickname; }
    bool collapsed() const { return m_collapsed; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    void syncOpacity();

    bool m_collapsed = false;
    bool m_menuOpen = false;
    SidebarAvatar *m_avatar;
    NolkText *m_nickname;
    QHBoxLayout *m_layout;
    QGraphicsOpacityEffect *m_opacity;
};

// The content of the open menu: the user, usage with its three figures,
// subscription, settings and sign-out. It follows its holders while open.
class AccountMenuBody final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onSettings;
        std::function<void()> onSignOut;
        std::function<void()> onUpgrade;
    };

    AccountMenuBody(ProviderContainer &container, Callbacks callbacks, QWidget *parent = nullptr);
    ~AccountMenuBody() override;

    // The menu's width for this name and plan label, fixed while it is open.
    static qreal resolveMenuWidth(const QWidget *context, const S &s, const QString &nickname, const QString &planLabel,
                                  qreal textScale = 1.0);
    // The wider of a text's one-line layout and its estimate by code points.
    static qreal measureMenuText(const QWidget *context, const QString &text, qreal textScale = 1.0);
    // "—" without an item or with a quota below 1, else the rounded percentage.
    static QString _percentLabel(const std::optional<UsageAbilityItem> &item);

    bool usageExpanded() const { return m_usageExpanded; }
    NolkMainNavigationPopupMenuItem *userItem() const { return m_user; }
    NolkMainNavigationPopupMenuItem *usageItem() const { return m_usage; }
    NolkMainNavigationPopupMenuItem *subscriptionItem() const { return m_subscription; }
    NolkMainNavigationPopupMenuItem *settingsItem() const { return m_settings; }
    NolkMainNavigationPopupMenuItem *signOutItem() const { return m_signOut; }
    NolkMainNavigationPopupDisclosureIcon *disclosure() const { return m_disclosure; }
    NolkMainNavigationPopupStatRow *recordingRow() const { return m_recording; }
    NolkMainNavigationPopupStatRow *modelCallsRow() const { return m_modelCalls; }
    NolkMainNavigationPopupStatRow *cloudStorageRow() const { return m_cloudStorage; }
    NolkText *planText() const { return m_plan; }
    SidebarAvatar *avatar() const { return m_avatar; }
    // The pressable rows, top to bottom: the keyboard's order.
    QList<NolkPressable *> focusRows() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void toggleUsage();

    ProviderContainer &m_container;
    Callbacks m_callbacks;
    bool m_usageExpanded = true;
    std::vector<ProviderSubscription> m_subscriptions;
    std::shared_ptr<AuthService> m_auth;
    SidebarAvatar *m_avatar;
    NolkMainNavigationPopupMenuItem *m_user;
    NolkMainNavigationPopupMenuItem *m_usage;
    NolkMainNavigationPopupDisclosureIcon *m_disclosure;
    NolkMainNavigationPopupStatRow *m_recording;
    NolkMainNavigationPopupStatRow *m_modelCalls;
    NolkMainNavigationPopupStatRow *m_cloudStorage;
    NolkMainNavigationPopupMenuItem *m_subscription;
    NolkText *m_plan;
    NolkMainNavigationPopupMenuItem *m_settings;
    NolkMainNavigationPopupMenuItem *m_signOut;
};

// The signed-in user at the bottom of the sidebar: the account row that opens
// the account menu over the whole window and, in the expanded sidebar, the
// update button (when there is one) and the notification button.
class SidebarAccountMenu final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSidebarAccountMenuMaxWidth = 360;
    static constexpr qreal kSidebarAccountMenuEdgeMargin = 4;
    static constexpr qreal kSidebarUpdateButtonBox = 36;
    static constexpr qreal kSidebarNotificationSlotWidth = 18;

    SidebarAccountMenu(ProviderContainer &container, SidebarAccountMenuActions actions, QWidget *parent = nullptr);
    ~SidebarAccountMenu() override;

    // Closes an open menu when it changes.
    void setCollapsed(bool collapsed);
    bool collapsed() const { return m_collapsed; }
    // Shown in the expanded sidebar, after the update button.
    void setNotificationButton(QWidget *bell);
    // None when null.
    void setUpdateButton(QWidget *button);

    bool menuOpen() const { return m_menuOpen; }
    SidebarAccountRow *accountRow() const { return m_row; }
    // Null while the menu is closed.
    AccountMenuBody *menuBody() const { return m_body; }
    NolkMainNavigationPopupPanel *menuPanel() const;
    QWidget *menuBarrier() const { return m_barrier; }
    // The width the open menu took; 0 while closed.
    qreal menuWidth() const { return m_menuWidth; }

    void _toggleMenu();
    void _showMenu();
    void _dismissMenu();
    // The expanded sidebar's content width.
    qreal _menuWidthBase() const;
    // The shift that keeps the menu inside the overlay, measured now.
    qreal _accountMenuHorizontalShift(QWidget *overlay, bool collapsed, bool isRtl, qreal menuWidth) const;

    // The same from boxes: the row in the overlay's coordinates, the overlay's
    // size and the window's view padding.
    static qreal accountMenuHorizontalShift(const QRectF &row, const QSizeF &overlay, const QMargins &viewPadding,
                                            bool collapsed, bool isRtl, qreal menuWidth);
    static SidebarAccountMenuAnchor accountMenuAnchor(bool collapsed, bool isRtl, qreal shift, qreal stackRelated,
                                                      qreal navigationMinimal);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildLayout();
    void placeNotificationButton();
    void refreshRow();
    void onSettingsChosen();
    void onUpgradeChosen();
    void onSignOutChosen();
    void focusMenuRow(int step);
    [[nodiscard]] static QCoro::Task<> signOutFlow(QPointer<SidebarAccountMenu> self);

    ProviderContainer &m_container;
    SidebarAccountMenuActions m_actions;
    bool m_collapsed = false;
    bool m_menuOpen = false;
    qreal m_menuWidth = 0;
    std::shared_ptr<AuthService> m_auth;
    std::vector<ProviderSubscription> m_subscriptions;
    SidebarAccountRow *m_row;
    QHBoxLayout *m_layout;
    QWidget *m_updateBox;
    QWidget *m_bellSlot;
    QPointer<QWidget> m_updateButton;
    QPointer<QWidget> m_bell;
    QPointer<OverlayLayer> m_layer;
    QPointer<QWidget> m_barrier;
    QPointer<NolkMainNavigationPopupPanel> m_panel;
    QPointer<AccountMenuBody> m_body;
};

} // namespace nolk
