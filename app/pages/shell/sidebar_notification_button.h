#pragma once

#include "app/models/message_center_item.h"
#include "app/widgets/base/nolk_semantics.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nolk {

class MessageCenterService;
class SidebarNotificationPanel;

// What the shell does when the bell's state changes.
struct SidebarNotificationActions {
    std::function<void()> openAll; // held, never run by the bell
    std::function<void()> unreadCountChanged; // the shell reloads its meeting count
    std::function<void()> panelOpened; // the shell schedules a quiet refresh
    std::function<void(const MessageCenterItem &)> itemOpened; // after the panel has closed
};

// The sidebar's bell: a dot while messages are unread, and a click opens the
// panel of the newest messages over the window.
class SidebarNotificationButton final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    static constexpr int kBellBox = 32;
    static constexpr int kBellIcon = 16;
    static constexpr int kPanelGap = 8;
    static constexpr int kWindowMargin = 4;

    SidebarNotificationButton(std::shared_ptr<MessageCenterService> service, SidebarNotificationActions actions,
                              QWidget *parent = nullptr);
    ~SidebarNotificationButton() override;

    // The shell calls it on every change of its sidebar refresh tick.
    void onRefreshSignal();
    int unreadCount() const { return m_unreadCount; }

    // The open panel, or none.
    SidebarNotificationPanel *panel() const { return m_panel; }
    QWidget *barrier() const { return m_barrier; }
    void togglePanel();
    void dismissPanel();
    // How far the panel moves sideways to stay 4 from the window's edges.
    qreal notificationHorizontalShift() const;

    QSize sizeHint() const override;
    NolkSemantics semantics() const override;
    QStringList semanticActions() const override;
    bool performSemanticAction(const QString &action) override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> refreshUnreadCount(bool notifyParent);
    [[nodiscard]] QCoro::Task<> handleClearAll();
    void setUnreadCount(int count);
    void layoutDot();

    std::shared_ptr<MessageCenterService> m_service;
    SidebarNotificationActions m_actions;
    int m_unreadCount = 0;
    bool m_pressed = false;
    QWidget *m_dot = nullptr;
    QPointer<SidebarNotificationPanel> m_panel;
    QPointer<QWidget> m_barrier;
};

} // namespace nolk
