/*
 * Sets up a signed-in app state on a fake message service and gives the notification tests helpers
 * to build the bell, open its panel and count requests. Setup goes from the fake server through
 * sign-in to the service and the window, and teardown goes back the other way. The helpers that
 * click or press keys end in pump(), which runs queued work and deferred deletions, so a test can
 * check the outcome right after them.
 */
#include "tests/views/notification_panel/notification_panel_test_support.h"

#include "app/services/push/message_center_service.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;

namespace nolk::test {

QJsonArray notificationPanelMessages(int count, int unread, int stepMinutes)
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray messages;
    for (int i = 0; i < count; ++i) {
        // Widened to 64 bits before multiplying, so a long list cannot overflow an int. With a
        // step of 10 the third message lies 2 * 10 * 60 = 1200 seconds back.
        const QString created = now.addSecs(-qint64(i) * stepMinutes * 60).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        // The last argument is the read time, and an empty one means unread. For 8 messages with 5
        // unread, n-1 to n-5 are unread and n-6 to n-8 count as read when they were created.
        messages.append(fakeMessageCenterItem(u"n-%1"_s.arg(i + 1), i % 2 ? u"system"_s : u"meeting"_s,
                                              u"Notice %1"_s.arg(i + 1), u"What happened %1"_s.arg(i + 1), created,
                                              i < unread ? QString() : created));
    }
    return messages;
}

void NotificationPanelTest::SetUp()
{
    AppStateTest::SetUp();
    // The fake answers are installed before sign-in and before the service exists, so no request
    // can come too early for them.
    center = FakeMessageCenterService::install(gateway, notificationPanelMessages(3, 3));
    signIn();
    service = std::make_shared<MessageCenterService>(auth);
    // The style catalog, theme cache and appearance override are shared by the process, so they
    // are reset lest an earlier test color this one.
    NolkDesignStyleCatalog::resetForTesting();
    NolkTheme::clearCacheForTesting();
    DesktopAppearance::instance().setOverride(AppearanceSettings {});
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(u"notification-test-window"_s);
    NolkThemeScope::install(m_window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    m_window->resize(900, 640);
}

void NotificationPanelTest::TearDown()
{
    dismissAllNolkDialogs();
    dismissAllNolkToasts();
    m_window.reset();
    // Finishes deferred deletions while the service and the app state still exist.
    pump();
    DesktopAppearance::instance().setOverride(std::nullopt);
    NolkTheme::clearCacheForTesting();
    service.reset();
    AppStateTest::TearDown();
}

SidebarNotificationButton *NotificationPanelTest::makeBell(QPoint at)
{
    // Removes the previous bell so that lookups by object name find the new one. The QPointer
    // clears itself, and deleting null does nothing.
    delete bell.data();
    SidebarNotificationActions actions;
    actions.unreadCountChanged = [this] {
        // The callback can run while `bell` is null, for example before the assignment below has
        // happened.
        if (bell)
            countChanges.append(bell->unreadCount());
    };
    actions.panelOpened = [this] { ++panelOpenings; };
    actions.itemOpened = [this](const MessageCenterItem &item) { opened.append(item); };
    bell = new SidebarNotificationButton(service, std::move(actions), m_window.get());
    bell->move(at);
    m_window->show();
    bell->show();
    // Keyboard focus needs an active window, and the focus tests rely on it.
    QApplication::setActiveWindow(m_window.get());
    pump();
    return bell;
}

SidebarNotificationPanel *NotificationPanelTest::openPanel()
{
    click(bell);
    return waitForPanel();
}

SidebarNotificationPanel *NotificationPanelTest::waitForPanel()
{
    // The result of the wait is not checked here. The caller gets null when no panel opened, so it
    // has to assert the pointer.
    waitUntil([this] { return bell && bell->panel() && !bell->panel()->isLoading(); });
    pump();
    return bell ? bell->panel() : nullptr;
}

void NotificationPanelTest::pump()
{
    // Handling one event may queue another flush or deletion, so a few rounds are run instead of
    // one.
    for (int i = 0; i < 4; ++i) {
        container->flush();
        QCoreApplication::processEvents();
        // What the layers let go of goes too, as the event loop would do.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void NotificationPanelTest::click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    pump();
}

void NotificationPanelTest::pressKey(QWidget *target, Qt::Key key)
{
    QTest::keyClick(target, key);
    pump();
}

int NotificationPanelTest::requestsTo(QStringView path) const
{
    return int(gateway.requestsTo(path.toString()).size());
}

int NotificationPanelTest::pageRequests(int pageId) const
{
    int count = 0;
    // Compares the whole value, so page 1 does not also match page 10.
    for (const RecordedRequest &request : gateway.requestsTo(FakeMessageCenterService::kMessagesPath.toString()))
        count += request.query.queryItemValue(u"pageId"_s) == QString::number(pageId) ? 1 : 0;
    return count;
}

} // namespace nolk::test
