/*
 * Tests the notification bell and its panel from the outside: what they show, which requests they
 * send, and how mouse, keyboard and screen reader reach them. A test usually fills the fake
 * service, makes a bell, waits for its first unread count and then opens the panel, which loads
 * page one and marks everything read. Failure switches and held pages on the fake service freeze
 * the states in between. Checks after asynchronous work wait for a condition, while checks that
 * nothing happened pump the events first.
 */
#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/coro_wait.h"
#include "tests/views/notification_panel/notification_panel_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Goes through the same JSON parsing as a message from the service, so the grouping test sees
// dates as they would arrive, including ones that cannot be parsed.
MessageCenterItem notificationItemAt(const QString &id, const QString &createdAt, const QString &type = u"meeting"_s)
{
    return MessageCenterItem::fromJson(fakeMessageCenterItem(id, type, u"Title "_s + id, {}, createdAt));
}

// Recognizes a caption by the " · " between label and count, so test messages must not contain it.
// Visibility is judged relative to the panel, which leaves out hidden labels.
QStringList notificationCaptions(const QWidget *panel)
{
    QStringList captions;
    for (const NolkText *text : panel->findChildren<NolkText *>())
        if (text->text().contains(u" · "_s) && text->isVisibleTo(panel))
            captions.append(text->text());
    return captions;
}

// Looks only inside open dialogs and matches the accessible label. It returns null when there is
// none, so callers assert the result.
NolkButton *notificationButtonLabelled(const QString &label)
{
    for (NolkDialogRoute *route : NolkDialogRoute::openRoutes())
        for (NolkButton *button : route->findChildren<NolkButton *>())
            if (button->semantics().label == label)
                return button;
    return nullptr;
}

using NotificationBellTest = NotificationPanelTest;

TEST_F(NotificationBellTest, ShowsTheBellWithItsDotTooltipAndName)
{
    makeBell();
    ASSERT_TRUE(find(u"sidebar-notification-button"_s));
    EXPECT_EQ(bell->size(), QSize(32, 32));
    EXPECT_EQ(bell->toolTip(), S::of(bell).shellNotifications());
    // The fixture's default list holds three messages, all unread.
    waitUntil([this] { return bell->unreadCount() == 3; });
    QWidget *dot = find(u"sidebar-notification-unread-dot"_s);
    ASSERT_TRUE(dot);
    EXPECT_TRUE(dot->isVisible());
    EXPECT_EQ(dot->size(), QSize(6, 6));
    EXPECT_EQ(dot->geometry().top(), 5);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A dot 6 wide in a
    // bell 32 wide ends at pixel 26, and 32 - 26 - 1 = 5.
    EXPECT_EQ(bell->width() - dot->geometry().right() - 1, 5) << "5 from the trailing edge";
    EXPECT_EQ(countChanges, QList<int> {3}) << "the first count tells the shell";

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bell);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), S::of(bell).shellNotifications());

    // A quiet re-read changes the count without telling the shell.
    center->setUnreadCount(0);
    // The bell is asked to read the count again, and the recorded changes must still hold just the
    // first 3 afterwards.
    bell->onRefreshSignal();
    waitUntil([this] { return bell->unreadCount() == 0; });
    EXPECT_FALSE(dot->isVisible());
    EXPECT_EQ(countChanges, QList<int> {3});
    center->setUnreadCountFailing(true);
    bell->onRefreshSignal();
    // Pumps instead of waiting, because the expected result is that the count does not change and
    // there is no condition to wait for.
    pump();
    EXPECT_EQ(bell->unreadCount(), 0) << "a failed count keeps the shown one";
}

TEST_F(NotificationBellTest, OpeningMarksAllReadOnceAndAClickOpensWithoutAnotherMark)
{
    makeBell();
    // The first count has to land before the panel opens. If it came later, the drop to zero below
    // could be mixed up with a count that never arrived.
    waitUntil([this] { return bell->unreadCount() == 3; });
    SidebarNotificationPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panelOpenings, 1);
    ASSERT_TRUE(find(u"sidebar-notification-barrier"_s));
    EXPECT_EQ(find(u"sidebar-notification-barrier"_s)->accessibleName(), S::of(bell).shellCloseNotifications());
    ASSERT_EQ(find(u"sidebar-notification-panel"_s), panel);
    ASSERT_TRUE(find(u"sidebar-notification-list"_s));
    EXPECT_EQ(panel->items().size(), 3);
    // Waits for both the request and the count, since the request is recorded before its answer
    // has reached the bell.
    waitUntil([this] { return requestsTo(FakeMessageCenterService::kReadAllPath) == 1 && bell->unreadCount() == 0; });
    EXPECT_EQ(bell->unreadCount(), 0);
    EXPECT_FALSE(find(u"sidebar-notification-unread-dot"_s)->isVisible());
    EXPECT_EQ(pageRequests(1), 1);
    EXPECT_EQ(gateway.requestsTo(FakeMessageCenterService::kMessagesPath.toString())
                  .first()
                  .query.queryItemValue(u"pageSize"_s),
              u"30"_s);
    for (const MessageCenterItem &item : panel->items())
        EXPECT_TRUE(item.isRead());

    // Rows are named after their message id, so this is the row of message n-2.
    auto *row = find<SidebarNotificationRow>(u"sidebar-notification-item-n-2"_s);
    ASSERT_TRUE(row);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::ListItem);
    EXPECT_TRUE(accessible->text(QAccessible::Name).startsWith(u"Notice 2"_s));
    // Counts posts under the message prefix but leaves out the mark-all request, which opening the
    // panel has already sent.
    auto markReads = [this] {
        int count = 0;
        for (const RecordedRequest &request : gateway.requests())
            count += request.method == "POST" && request.path.startsWith(FakeMessageCenterService::kMessagePrefix)
                    && request.path != FakeMessageCenterService::kReadAllPath
                ? 1
                : 0;
        return count;
    };
    click(row);
    waitUntil([this] { return !opened.isEmpty(); });
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().messageId, u"n-2"_s);
    EXPECT_EQ(markReads(), 0) << "no mark-read request for a read message";
    EXPECT_EQ(requestsTo(FakeMessageCenterService::kReadAllPath), 1);
    // Lets the panel and its barrier finish closing before they are looked for.
    pump();
    EXPECT_FALSE(bell->panel());
    EXPECT_FALSE(bell->barrier());
}

TEST_F(NotificationBellTest, TheUnreadCountIsNeverBelowTheListedUnread)
{
    // The shown count is the larger of the server's number and the unread messages on the page.
    // With 5 unread listed, a server count of 2 gives 5, a count of 12 gives 12, and no count at
    // all gives 5.
    struct Case {
        const char *name;
        std::optional<int> server;
        bool failing;
        int expected;
    };
    for (const Case &c : QList<Case> {{"server below the page", 2, false, 5},
                                      {"server above the page", 12, false, 12},
                                      {"missing server count", std::nullopt, true, 5}}) {
        center->messages() = notificationPanelMessages(8, 5);
        center->setUnreadCount(c.server);
        center->setUnreadCountFailing(c.failing);
        // If marking all as read succeeded, the count would drop to zero and hide the number under
        // test.
        center->setMutationsFailing(true);
        // Requests add up over the cases, so each one waits for a request beyond those already
        // sent.
        const int asked = requestsTo(FakeMessageCenterService::kUnreadCountPath);
        makeBell();
        // The bell's own first count lands before the panel opens.
        waitUntil([&] {
            // A failing count never reaches the bell, so only its request can be awaited. The
            // failing flag is tested first, which also keeps the empty server value from being
            // read.
            return requestsTo(FakeMessageCenterService::kUnreadCountPath) > asked
                && (c.failing || bell->unreadCount() == *c.server);
        });
        pump();
        // Drops the change made by the bell's own first count, so the first entry left is the one
        // the panel caused.
        countChanges.clear();
        SidebarNotificationPanel *panel = openPanel();
        ASSERT_TRUE(panel) << c.name;
        EXPECT_EQ(panel->unreadCount(), c.expected) << c.name << " (mark-all fails, so the count stays)";
        ASSERT_FALSE(countChanges.isEmpty()) << c.name;
        // The first change must already be the final number. Passing through the server's lower 2
        // on the way to 5 would fail here.
        EXPECT_EQ(countChanges.first(), c.expected) << c.name;
        bell->dismissPanel();
        pump();
    }
}

TEST_F(NotificationBellTest, ALaterPageAddsOnlyNewMessagesAndOneRequestRunsAtATime)
{
    // At 30 messages a page, page one holds n-1 to n-30, and indexes 30 and 31 below are n-31 and
    // n-32.
    center->messages() = notificationPanelMessages(40, 0);
    QJsonArray repeated;
    const QJsonArray all = center->messages();
    repeated.append(all.at(4)); // already on page 1
    repeated.append(all.at(30));
    repeated.append(all.at(30)); // twice in the page
    repeated.append(all.at(31));
    center->overridePage(2, repeated);
    // The answer to page two stays back until it is released, which gives the test time to look at
    // the loading state.
    center->holdPage(2, u"page-2"_s);
    makeBell();
    SidebarNotificationPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->items().size(), 30);
    EXPECT_TRUE(panel->hasMore());
    EXPECT_EQ(panel->height(), SidebarNotificationPanel::kPanelMaxHeight);
    EXPECT_EQ(panel->width(), SidebarNotificationPanel::kPanelWidth);

    QScrollBar *bar = panel->list()->verticalScrollBar();
    // The list must be long enough for a position 200 before the end to exist, or the next check
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(bar->maximum() - 200);
    pump();
    EXPECT_EQ(pageRequests(2), 0) << "200 from the end is not near it";
    // At 79 from the end the next page is requested, while 200 was still too far away.
    bar->setValue(bar->maximum() - 79);
    waitUntil([&] { return gateway.heldCount(u"page-2"_s) == 1; });
    EXPECT_TRUE(panel->isLoadingMore());
    // Moves about near the end while page two is held. Each move could start another request if
    // loading were not taken into account.
    bar->setValue(bar->maximum());
    bar->setValue(bar->maximum() - 10);
    pump();
    EXPECT_EQ(pageRequests(2), 1) << "no second request while a page loads";
    gateway.release(u"page-2"_s);
    waitUntil([&] { return !panel->isLoadingMore(); });
    // Four messages came back, but one was already listed and one appeared twice, so 30 grows by
    // 2.
    EXPECT_EQ(panel->items().size(), 32);
    EXPECT_EQ(panel->items().at(30).messageId, u"n-31"_s);
    EXPECT_EQ(panel->items().at(31).messageId, u"n-32"_s);
    EXPECT_EQ(panel->pageId(), 2);
    // Only 32 messages are listed, fewer than the total of 40, so the panel must be going by pages
    // and not by the rows it has.
    EXPECT_FALSE(panel->hasMore()) << "2 x 30 is not below 40 total";
}

TEST_F(NotificationBellTest, AFailedLaterPageIsIgnoredAndTriedAgain)
{
    center->messages() = notificationPanelMessages(40, 0);
    makeBell();
    SidebarNotificationPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    // Switched on after page one has arrived, so that only the later page fails.
    center->setListFailing(true);
    QScrollBar *bar = panel->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Waits for the end of loading as well as for the request, as the failure has to be handled
    // before the list is checked.
    waitUntil([&] { return pageRequests(2) == 1 && !panel->isLoadingMore(); });
    EXPECT_EQ(panel->items().size(), 30);
    EXPECT_TRUE(panel->hasMore());
    center->setListFailing(false);
    // A scroll bar reports only real changes of value. The bar already stands at its maximum, so
    // it has to move by one to trigger the retry.
    bar->setValue(bar->maximum() - 1);
    waitUntil([&] { return panel->items().size() == 40; });
    // The second request asks for page 2 again, which shows that the failure did not advance the
    // page number.
    EXPECT_EQ(pageRequests(2), 2);
}

TEST(SidebarNotificationGroupingTest, GroupsByLocalDayWithTheirLabels)
{
    // A fixed time keeps the labels for today and yesterday independent of the day the test runs.
    const QDateTime now(QDate(2024, 3, 7), QTime(10, 30));
    const QList<MessageCenterItem> items {
        notificationItemAt(u"a"_s, u"2024-03-07 09:00:00"_s), notificationItemAt(u"b"_s, u"2024-03-06 23:59:00"_s),
        notificationItemAt(u"c"_s, u"soon"_s, u"system"_s),   notificationItemAt(u"d"_s, u"2024-03-07 08:00:00"_s),
        notificationItemAt(u"e"_s, u"2024-03-05 07:05:00"_s), notificationItemAt(u"f"_s, u"soon"_s, u"translation"_s),
    };
    // Groups appear in the order of their first message. Message d joins a under "T" although
    // others stand between them, and the two with the unreadable date "soon" are grouped by type,
    // which gives separate system and translation groups.
    const QList<SidebarNotificationGroupData> groups = sidebarNotificationGroups(items, now, u"T"_s, u"Y"_s);
    QStringList labels;
    for (const SidebarNotificationGroupData &group : groups)
        labels.append(group.label + u":"_s + QString::number(group.items.size()));
    EXPECT_EQ(labels, (QStringList {u"T:2"_s, u"Y:1"_s, u"system:1"_s, u"2024/3/5:1"_s, u"translation:1"_s}));
    EXPECT_EQ(groups.first().items.at(1).messageId, u"d"_s) << "list order inside a group";
    // Times are padded to "07:05", whereas the dates in group labels are not, as in "2024/3/5". A
    // date that cannot be read is shown as it came.
    EXPECT_EQ(sidebarNotificationTimeLabel(items.at(4)), u"07:05"_s);
    EXPECT_EQ(sidebarNotificationTimeLabel(items.at(2)), u"soon"_s);
    // The form with a "T" between date and time is accepted too.
    EXPECT_EQ(sidebarNotificationGroupLabel(notificationItemAt(u"g"_s, u"2023-12-25T10:00:00"_s), now, u"T"_s, u"Y"_s),
              u"2023/12/25"_s);
}

TEST_F(NotificationBellTest, ThePanelShowsDayCaptionsWithCounts)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate yesterday = now.addSecs(-24 * 3600).date();
    const QDate twoDaysAgo = now.addSecs(-48 * 3600).date();
    // One message for each kind of caption: today, yesterday, a date that cannot be read, and an
    // older day. The last also has a body of spaces only, for the check of the second line.
    center->messages() = QJsonArray {
        fakeMessageCenterItem(u"t1"_s, u"meeting"_s, u"Now"_s, u"b"_s, now.toString(u"yyyy-MM-dd HH:mm:ss"_s)),
        fakeMessageCenterItem(u"y1"_s, u"meeting"_s, u"Late"_s, {},
                              yesterday.toString(u"yyyy-MM-dd"_s) + u" 23:59:00"_s),
        fakeMessageCenterItem(u"x1"_s, u"system"_s, u"Odd"_s, {}, u"soon"_s),
        fakeMessageCenterItem(u"o1"_s, u"meeting"_s, u"Old"_s, u"  "_s,
                              twoDaysAgo.toString(u"yyyy-MM-dd"_s) + u" 10:00:00"_s),
    };
    makeBell();
    SidebarNotificationPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    const S s = S::of(panel);
    // The captions must follow the order of the messages, each with its count of 1. The older date
    // is put together from plain numbers, so month and day have no leading zeros.
    EXPECT_EQ(notificationCaptions(panel),
              (QStringList {s.shellToday() + u" · 1"_s, s.shellYesterday() + u" · 1"_s, u"system · 1"_s,
                            u"%1/%2/%3 · 1"_s.arg(twoDaysAgo.year()).arg(twoDaysAgo.month()).arg(twoDaysAgo.day())}));
    auto *odd = find<SidebarNotificationRow>(u"sidebar-notification-item-x1"_s);
    ASSERT_TRUE(odd);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(odd)->text(QAccessible::Name).endsWith(u"soon"_s));
    auto *old = find<SidebarNotificationRow>(u"sidebar-notification-item-o1"_s);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->secondLine(), u"meeting"_s) << "a blank body shows the type";
    EXPECT_LT(panel->height(), SidebarNotificationPanel::kPanelMaxHeight) << "a short list shrinks the panel";
}

TEST_F(NotificationBellTest, ThePanelOpensBesideTheBellAndStaysInsideTheWindow)
{
    struct Case {
        const char *name;
        Qt::LayoutDirection direction;
        QPoint bellAt;
        // The panel's left edge, in window coordinates.
        int expectedLeft;
    };
    // The panel is 272 wide, keeps 8 from the bell and at least 4 from the window's edges. For the
    // bell at 840 it would start at 880 and leave the window, so it is pushed back to 900 - 4 -
    // 272 = 624. For the bell at 60, right to left, it would start at 60 - 8 - 272 = -220, so it
    // stops at 4.
    const QList<Case> cases {
        {"left to right, room", Qt::LeftToRight, {16, 560}, 16 + 32 + 8},
        {"left to right, at the right edge", Qt::LeftToRight, {840, 560}, 900 - 4 - 272},
        {"right to left, room", Qt::RightToLeft, {852, 560}, 852 - 8 - 272},
        {"right to left, at the left edge", Qt::RightToLeft, {60, 560}, 4},
    };
    center->messages() = notificationPanelMessages(3, 0);
    for (const Case &c : cases) {
        // The direction is set before the bell is made, so both the bell and its panel take it
        // from the window.
        m_window->setLayoutDirection(c.direction);
        makeBell(c.bellAt);
        SidebarNotificationPanel *panel = openPanel();
        ASSERT_TRUE(panel) << c.name;
        const QRect box = panel->geometry();
        EXPECT_EQ(box.left(), c.expectedLeft) << c.name;
        // QRect::bottom() is the last row inside, so adding 1 gives the real edge: 552 for a bell
        // at 560.
        EXPECT_EQ(box.bottom() + 1, 560 - 8) << c.name << ": the panel's bottom 8 above the bell's top";
        EXPECT_GE(box.left(), 4) << c.name;
        EXPECT_LE(box.right() + 1, 900 - 4) << c.name;
        EXPECT_EQ(panel->layoutDirection(), c.direction) << c.name;
        // Closes the panel and lets it go before the next case deletes the bell it belongs to.
        bell->dismissPanel();
        pump();
    }
}

TEST_F(NotificationBellTest, CancellingClearAllSendsNothing)
{
    makeBell();
    SidebarNotificationPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    auto *clear = find<SidebarNotificationLink>(u"sidebar-notification-clear-all"_s);
    ASSERT_TRUE(clear);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(clear)->role(), QAccessible::Link);
    click(clear);
    waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); });
    EXPECT_FALSE(bell->panel()) << "the panel closes before the question";
    ASSERT_EQ(NolkDialogRoute::openRoutes().size(), 1);
    EXPECT_EQ(NolkDialogRoute::openRoutes().first()->content()->width(), 360);
    EXPECT_TRUE(NolkDialogRoute::openRoutes().first()->findChild<QWidget *>(u"sidebar-notification-clear-confirm"_s));
    NolkButton *cancel = notificationButtonLabelled(S::of(bell).commonCancel());
    ASSERT_TRUE(cancel);
    click(cancel);
    waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); });
    // Gives a request sent after the dialog closed the chance to show up before none is expected.
    pump();
    EXPECT_EQ(requestsTo(FakeMessageCenterService::kClearPath), 0);
    EXPECT_FALSE(bell->panel());
    EXPECT_TRUE(nolkToastsOnScreen().isEmpty());
}

TEST_F(NotificationBellTest, ConfirmedClearAllToastsItsOutcome)
{
    struct Case {
        bool failing;
        int expectedCount;
    };
    // When it fails, both marking as read and clearing are refused, so the count stays at 3. When
    // it succeeds, the count ends at 0.
    for (const Case &c : QList<Case> {{true, 3}, {false, 0}}) {
        center->messages() = notificationPanelMessages(3, 3);
        center->setMutationsFailing(c.failing);
        makeBell();
        // The bell must have its three unread before the panel opens, or the failing case could
        // not tell a kept count from one that came late.
        waitUntil([this] { return bell->unreadCount() == 3; });
        SidebarNotificationPanel *panel = openPanel();
        ASSERT_TRUE(panel);
        auto *link = find<SidebarNotificationLink>(u"sidebar-notification-clear-all"_s);
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->isInteractive());
        EXPECT_TRUE(link->isVisible()) << link->geometry().width() << "x" << link->geometry().height() << " panel "
                                       << panel->width() << "x" << panel->height();
        click(link);
        ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
        auto *confirm
            = NolkDialogRoute::openRoutes().first()->findChild<QWidget *>(u"sidebar-notification-clear-confirm"_s);
        ASSERT_TRUE(confirm);
        click(confirm);
        ASSERT_TRUE(waitUntil([] { return !nolkToastsOnScreen().isEmpty(); }));
        ASSERT_EQ(nolkToastsOnScreen().size(), 1);
        const S s = S::of(bell);
        EXPECT_EQ(nolkToastsOnScreen().first()->messageText()->text(),
                  c.failing ? s.shellClearFailed() : s.shellMessagesCleared());
        EXPECT_EQ(bell->unreadCount(), c.expectedCount);
        // The recorded requests carry over from one case to the next, so the second case sees two.
        EXPECT_EQ(requestsTo(FakeMessageCenterService::kClearPath), c.failing ? 1 : 2);
        dismissAllNolkToasts();
        // The next case takes the first open dialog and the first toast, so none of this case's
        // may remain.
        ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pump();
    }
}

TEST_F(NotificationBellTest, EmptyAndFailedListsShowTheirStatus)
{
    // The list is both empty and failing. Opening therefore shows the failure first, and the retry
    // then reaches the empty state without new data.
    center->messages() = QJsonArray();
    center->setListFailing(true);
    makeBell();
    SidebarNotificationPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    const S s = S::of(panel);
    // Asks for the exact text and for visibility within the panel, since a label may exist while
    // it is hidden.
    auto shown = [&](const QString &text) {
        for (const NolkText *label : panel->findChildren<NolkText *>())
            if (label->text() == text && label->isVisibleTo(panel))
                return true;
        return false;
    };
    EXPECT_TRUE(shown(s.shellNotificationsLoadFailed()));
    EXPECT_FALSE(find<SidebarNotificationLink>(u"sidebar-notification-clear-all"_s)->isInteractive())
        << "nothing to clear";
    NolkButton *retry = nullptr;
    for (NolkButton *button : panel->findChildren<NolkButton *>())
        if (button->semantics().label == s.commonRetry() && button->isVisibleTo(panel))
            retry = button;
    ASSERT_TRUE(retry);
    center->setListFailing(false);
    click(retry);
    // The retry loads page one again, so the panel has to finish loading before its text is read.
    panel = waitForPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(shown(s.shellNoNotificationsTitle()));
    // One request failed on opening and one came from the retry.
    EXPECT_EQ(pageRequests(1), 2);
}

TEST_F(NotificationBellTest, TheKeyboardOpensReachesRowsAndCloses)
{
    makeBell();
    bell->setFocus();
    pressKey(bell, Qt::Key_Return);
    SidebarNotificationPanel *panel = waitForPanel();
    ASSERT_TRUE(panel);
    // Focus may rest on the panel itself or on something inside it; either way the keyboard has
    // left the bell.
    EXPECT_TRUE(panel->hasFocus() || panel->isAncestorOf(QApplication::focusWidget()));
    // Escape goes to whatever holds the focus, as a real key press would, and not straight to the
    // panel.
    pressKey(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(bell->panel());
    EXPECT_TRUE(bell->hasFocus()) << "focus goes back to the bell";

    // Space has to open the panel just as Return did above.
    pressKey(bell, Qt::Key_Space);
    panel = waitForPanel();
    ASSERT_TRUE(panel);
    auto *row = find<SidebarNotificationRow>(u"sidebar-notification-item-n-3"_s);
    ASSERT_TRUE(row);
    row->setFocus(Qt::TabFocusReason);
    pump();
    // Key_Enter is the keypad's key and differs from the Key_Return used on the bell, so a row
    // must accept it as well.
    pressKey(row, Qt::Key_Enter);
    waitUntil([this] { return !opened.isEmpty(); });
    EXPECT_EQ(opened.first().messageId, u"n-3"_s);
    EXPECT_FALSE(bell->panel());
}

TEST_F(NotificationBellTest, TheBarrierAndTheBellCloseThePanel)
{
    makeBell();
    ASSERT_TRUE(openPanel());
    QWidget *barrier = find(u"sidebar-notification-barrier"_s);
    ASSERT_TRUE(barrier);
    // For a bell at x 16 the panel covers 56 to 328, so a click at 700 is well clear of it.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(700, 100));
    pump();
    EXPECT_FALSE(bell->panel());
    ASSERT_TRUE(openPanel());
    EXPECT_EQ(panelOpenings, 2);
    // With the panel open a toggle closes it, and the number of openings must stay at 2.
    bell->togglePanel();
    pump();
    EXPECT_FALSE(bell->panel());
    EXPECT_EQ(panelOpenings, 2);
}

} // namespace
} // namespace nolk::test
