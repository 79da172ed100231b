#pragma once

#include "app/pages/shell/sidebar_notification_button.h"
#include "app/pages/shell/sidebar_notification_panel.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk::test {

// `count` messages, newest first, one every `stepMinutes` before now; the first `unread` unread.
QJsonArray notificationPanelMessages(int count, int unread, int stepMinutes = 10);

// A signed-in engine on the fake gateway's message center, and the bell in a
// shown window under the classic theme, at the sidebar's foot.
class NotificationPanelTest : public AppStateTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new bell at `at` in the window (the window's own direction).
    SidebarNotificationButton *makeBell(QPoint at = {16, 560});
    SidebarNotificationPanel *openPanel();
    // Waits for the open panel's first page.
    SidebarNotificationPanel *waitForPanel();

    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return m_window->findChild<T *>(key);
    }
    void pump();
    void click(QWidget *widget);
    void pressKey(QWidget *target, Qt::Key key);
    int requestsTo(QStringView path) const;
    // List requests for page `pageId`.
    int pageRequests(int pageId) const;

    std::shared_ptr<FakeMessageCenterService> center;
    std::shared_ptr<MessageCenterService> service;
    std::unique_ptr<QWidget> m_window;
    QPointer<SidebarNotificationButton> bell;
    QList<int> countChanges; // the bell's count at each unread-count change
    int panelOpenings = 0;
    QList<MessageCenterItem> opened;
};

} // namespace nolk::test
