/*
 * Runs the message center page and its state against a fake gateway and checks what is shown, what
 * is requested and which unread counts are reported. The fixture puts the page in a themed window
 * over a signed-in container; held answers and failure switches let a test stop in the middle of a
 * load or make it fail. Pushes reach the page through the process-wide SilentPushBus. Answers
 * arrive asynchronously, so a test usually waits for a state condition and then pumps events so
 * that the widgets catch up before they are checked.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/message_center/message_center_page.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/message_center/message_center_page_state.h"
#include "app/providers/message_center/message_center_providers.h"
#include "app/services/push/message_center_service.h"
#include "app/services/push/silent_push_bus.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/desktop/nolk_desktop_pull_to_refresh.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/desktop_appearance.h"
#include "runtime/ui/navigator.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// `count` messages, newest first, ten minutes apart before now; the first `unread` unread. None
// is stamped before today's midnight, so the rows fall under one day header at any hour.
QJsonArray pageTestMessages(int count, int unread, const QString &prefix = u"m-"_s)
{
    const QDateTime now = Clock::current().now().toLocalTime();
    const QDateTime midnight = now.date().startOfDay();
    QJsonArray messages;
    for (int i = 0; i < count; ++i) {
        // At 00:15 the message with i = 3 would fall at 23:45 the day before, so it is moved up to
        // 00:00.
        const QString created = std::max(now.addSecs(-qint64(i) * 600), midnight).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        messages.append(fakeMessageCenterItem(prefix + QString::number(i + 1), u"meeting"_s, u"Message %1"_s.arg(i + 1),
                                              u"Body %1"_s.arg(i + 1), created, i < unread ? QString() : created));
    }
    return messages;
}

void publishPushedMessage(const QString &id, std::optional<int> totalUnread = std::nullopt,
                          const QString &kind = u"message"_s)
{
    QJsonObject data = fakeMessageCenterItem(id, u"system"_s, u"Pushed "_s + id, u"Now"_s,
                                             Clock::current().now().toString(u"yyyy-MM-dd HH:mm:ss"_s));
    // Without a total the key is left out, so the page has to work out the new unread count
    // itself.
    if (totalUnread)
        data.insert(u"totalUnread"_s, *totalUnread);
    SilentPushBus::instance().publish({kind, u"message"_s, data, {}, false});
}

class MessageCenterPageTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        // The 45 messages fill pages of 20, 20 and 5, with the three unread ones at the top of the
        // first.
        center = FakeMessageCenterService::install(gateway, pageTestMessages(45, 3));
        signIn();
        // The style catalog, theme cache and appearance override outlive a single test, so they
        // are reset before the window takes its theme.
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
        DesktopAppearance::instance().setOverride(AppearanceSettings {});
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        window->resize(720, 640);
    }
    void TearDown() override
    {
        // The page dies with its window, and pump still needs the container, so this runs before
        // the base teardown.
        dismissAllNolkToasts();
        window.reset();
        pump();
        DesktopAppearance::instance().setOverride(std::nullopt);
        NolkTheme::clearCacheForTesting();
        AppStateTest::TearDown();
    }

    // Replaces the current page and returns without waiting for its load, so a test can look at
    // the state before any answer. Tests that need the rows call waitForLoaded next.
    MessageCenterPage *openPage()
    {
        delete page.data();
        MessageCenterPage::Params params;
        params.container = container.get();
        params.service = std::make_shared<MessageCenterService>(auth);
        // The callback uses the fixture, which outlives the page because TearDown destroys the
        // window first.
        params.onUnreadCountChanged = [this](int count) { reported.append(count); };
        page = new MessageCenterPage(std::move(params), window.get());
        page->resize(window->size());
        window->show();
        page->show();
        // Qt gives keyboard focus to a widget only in an active window, which the key test depends
        // on.
        QApplication::setActiveWindow(window.get());
        pump();
        return page;
    }
    MessageCenterPageState *state() const { return page->state(); }
    void waitForLoaded()
    {
        // isLoaded can already be true from the disk copy while the server's answer is still held,
        // so the end of loading is awaited as well.
        ASSERT_TRUE(waitUntil([this] { return state()->isLoaded() && !state()->isLoading(); }));
        pump();
    }
    // Fills the disk copy of the first page from the server, then starts a new container over it.
    void primeCache()
    {
        // Reading the provider is what starts the request; the value itself is not used here.
        container->read(messageCenterFirstPageProvider);
        ASSERT_TRUE(waitUntil([this] { return !container->read(messageCenterFirstPageProvider).isLoading(); }));
        settle();
        reopenContainer();
    }
    // A new container of the same signed-in user, over the disk copies.
    void reopenContainer()
    {
        makeContainer();
        ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
        settle();
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const MessageCenterItem &item : state()->items())
            ids.append(item.messageId);
        return ids;
    }
    // Counts recorded requests, not answers: page 2 counts as 1 while its answer is held, and a
    // failed page 3 counts too.
    int pageRequests(int pageId) const
    {
        int count = 0;
        for (const RecordedRequest &request : gateway.requestsTo(FakeMessageCenterService::kMessagesPath.toString()))
            count += request.query.queryItemValue(u"pageId"_s) == QString::number(pageId) ? 1 : 0;
        return count;
    }
    int posts(const QString &path) const { return int(gateway.requestsTo(path).size()); }
    QWidget *find(const QString &key) const { return window->findChild<QWidget *>(key); }
    // Gives the text of the last toast in the list, or an empty string when none is on screen.
    QString toastText() const
    {
        const QList<NolkToast *> toasts = nolkToastsOnScreen();
        return toasts.isEmpty() ? QString() : toasts.last()->messageText()->text();
    }
    void scrollToEnd()
    {
        QScrollBar *bar = page->list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        pump();
    }
    void pump()
    {
        // One round can queue work for the next, such as a flush that posts events, so a few
        // rounds are run.
        for (int i = 0; i < 4; ++i) {
            container->flush();
            QCoreApplication::processEvents();
            // processEvents can leave deleteLater requests pending when no event loop is running,
            // so they are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::shared_ptr<FakeMessageCenterService> center;
    std::unique_ptr<QWidget> window;
    // Clears itself when the window or a navigator deletes the page, so the delete in openPage
    // then does nothing.
    QPointer<MessageCenterPage> page;
    // Unread counts in the order the page reported them; tests look at the last one or at those
    // added since a copy was taken.
    QList<int> reported;
};

TEST_F(MessageCenterPageTest, ShowsTheCachedPageAtOnceThenTheServersQuietly)
{
    primeCache();
    // Added after the disk copy was made, so fresh-1 can come only from the server. Holding page 1
    // leaves time to see the cached rows first.
    center->messages().prepend(pageTestMessages(1, 1, u"fresh-"_s).first());
    center->holdPage(1, u"first"_s);
    openPage();
    ASSERT_TRUE(waitUntil([this] { return state()->isLoaded(); }));
    pump();
    EXPECT_EQ(shownIds().value(0), u"m-1"_s) << "the disk copy first";
    EXPECT_EQ(state()->items().size(), 20);
    EXPECT_TRUE(page->list()->isVisible());
    EXPECT_FALSE(find(MessageCenterPage::kLoadingKey.toString())->isVisible());

    gateway.release(u"first"_s);
    ASSERT_TRUE(waitUntil([this] { return shownIds().value(0) == u"fresh-1"_s; }));
    EXPECT_EQ(state()->items().size(), 20);
    // The three unread messages of the setup plus fresh-1.
    EXPECT_EQ(state()->unreadCount(), 4);
    EXPECT_EQ(reported.last(), 4);
}

TEST_F(MessageCenterPageTest, PushesBeforeTheFirstPageWaitAndShowOnTop)
{
    publishPushedMessage(u"before-open"_s);
    center->holdPage(1, u"first"_s);
    openPage();
    EXPECT_TRUE(find(MessageCenterPage::kLoadingKey.toString())->isVisible()) << "no cache: the spinner";
    publishPushedMessage(u"p-1"_s);
    publishPushedMessage(u"p-2"_s);
    publishPushedMessage(u"ignored"_s, std::nullopt, u"meeting"_s);
    pump();
    EXPECT_TRUE(state()->items().isEmpty());

    gateway.release(u"first"_s);
    waitForLoaded();
    // Pushes that waited for the first page keep their order of arrival, while a push after
    // loading goes to the top.
    EXPECT_EQ(shownIds().mid(0, 3), (QStringList {u"p-1"_s, u"p-2"_s, u"m-1"_s}));
    EXPECT_FALSE(shownIds().contains(u"before-open"_s)) << "a push from before the page opened";
    EXPECT_FALSE(shownIds().contains(u"ignored"_s));
    // Three unread from the server plus p-1 and p-2; the meeting push is not counted.
    EXPECT_EQ(state()->unreadCount(), 5);

    // Once loaded a push goes on top; a repeat replaces its row without counting twice.
    publishPushedMessage(u"p-3"_s);
    EXPECT_EQ(shownIds().first(), u"p-3"_s);
    EXPECT_EQ(state()->unreadCount(), 6);
    publishPushedMessage(u"p-1"_s);
    EXPECT_EQ(shownIds().first(), u"p-1"_s);
    EXPECT_EQ(shownIds().count(u"p-1"_s), 1);
    EXPECT_EQ(state()->unreadCount(), 6);
    publishPushedMessage(u"p-4"_s, 9);
    // A total sent with the push replaces the count, which would otherwise have gone from 6 to 7.
    EXPECT_EQ(state()->unreadCount(), 9);
    publishPushedMessage(u"p-5"_s, 1);
    // The rows shown hold p-1 to p-5 and m-1 to m-3, all unread, so the pushed total of 1 is
    // raised to 8.
    EXPECT_EQ(state()->unreadCount(), 8) << "never below the unread messages shown";
    EXPECT_EQ(reported.last(), 8);
}

TEST_F(MessageCenterPageTest, PagesNearTheEndOnceWithoutDuplicatesAndRefreshGoesBackToPageOne)
{
    openPage();
    waitForLoaded();
    ASSERT_EQ(state()->items().size(), 20);
    ASSERT_TRUE(state()->hasMore());
    EXPECT_EQ(pageRequests(2), 0) << "the end is out of reach";

    // Page 2 repeats two shown messages, as a list shifted by new ones would.
    QJsonArray second = pageTestMessages(40, 0);
    QJsonArray shifted;
    // Indexes 18 to 37 are m-19 to m-38. Page one already holds m-19 and m-20, so 18 rows are new
    // and the list grows from 20 to 38.
    for (int i = 18; i < 38; ++i)
        shifted.append(second.at(i));
    center->overridePage(2, shifted);
    center->holdPage(2, u"second"_s);
    scrollToEnd();
    scrollToEnd();
    // Calls the state directly, so the limit of one running request must hold there and not just
    // in the scroll handling.
    state()->loadMore();
    EXPECT_EQ(pageRequests(2), 1) << "one request at a time";
    EXPECT_TRUE(state()->isLoadingMore());
    gateway.release(u"second"_s);
    ASSERT_TRUE(waitUntil([this] { return !state()->isLoadingMore(); }));
    pump();
    EXPECT_EQ(state()->items().size(), 38);
    const QStringList ids = shownIds();
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 38);
    EXPECT_EQ(state()->pageId(), 2);

    center->setListFailing(true);
    scrollToEnd();
    // isLoadingMore is also false before the request starts, so the request count is part of the
    // condition.
    ASSERT_TRUE(waitUntil([this] { return pageRequests(3) == 1 && !state()->isLoadingMore(); }));
    pump();
    EXPECT_EQ(toastText(), u"temporarily unavailable"_s);
    // A failed page does not move pageId on, so the next attempt asks for page 3 again.
    EXPECT_EQ(state()->pageId(), 2);
    EXPECT_TRUE(state()->hasMore()) << "the next scroll tries again";

    center->setListFailing(false);
    scrollToEnd();
    ASSERT_TRUE(waitUntil([this] { return state()->pageId() == 3; }));
    EXPECT_FALSE(state()->hasMore());
    // A pull down from the top with the mouse: the first page again, in place of what further pages added.
    page->list()->verticalScrollBar()->setValue(0);
    pump();
    // Opening the page has already requested page 1, so the pull is measured against the count so
    // far.
    const int firstPages = pageRequests(1);
    QWidget *viewport = page->list()->viewport();
    // The press is at y = 10, so this ends the pull 10 pixels beyond the trigger distance.
    const int pullEnd = 10 + NolkDesktopPullToRefresh::kTriggerDistance + 10;
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(200, 10));
    for (int y = 15; y <= pullEnd; y += 5)
        QTest::mouseMove(viewport, QPoint(200, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, pullEnd));
    // The wait pumps on each try so that the pull and its refresh can run; pageId falling from 3
    // to 1 shows that the answer was applied.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return state()->pageId() == 1;
    }));
    EXPECT_EQ(pageRequests(1), firstPages + 1);
    EXPECT_EQ(state()->items().size(), 20);
}

TEST_F(MessageCenterPageTest, MarksARowReadOnlyOnceTheServerConfirms)
{
    openPage();
    waitForLoaded();
    const QString readPath = FakeMessageCenterService::kMessagePrefix + u"m-1/read"_s;
    center->setMutationsFailing(true);
    state()->markRead(u"m-1"_s);
    // The second call comes while the first is still in flight and must be dropped.
    state()->markRead(u"m-1"_s);
    EXPECT_TRUE(state()->isInFlight(u"m-1"_s));
    ASSERT_TRUE(waitUntil([this] { return !state()->isInFlight(u"m-1"_s); }));
    pump();
    EXPECT_EQ(posts(readPath), 1) << "one request while one is running";
    // The row is not marked ahead of the answer, so a failure leaves both the row and the count of
    // 3 as they were.
    EXPECT_FALSE(state()->items().first().isRead());
    EXPECT_EQ(state()->unreadCount(), 3);
    EXPECT_EQ(toastText(), S::current().messageCenterMarkReadFailed());

    center->setMutationsFailing(false);
    // Kept so that the later check sees just the reports this read adds: a single 2.
    const QList<int> before = reported;
    // The keyboard: the list starts on the first message (the day's label
    // takes no focus), the arrows move between messages, Enter takes one.
    QListView *list = page->list();
    const auto currentId = [this, list] {
        // A row without a message gives an empty id, which then fails the comparison instead of
        // crashing the test.
        const MessageCenterItem *item = state()->model()->itemAt(list->currentIndex().row());
        return item ? item->messageId : QString();
    };
    list->setFocus();
    pump();
    EXPECT_EQ(currentId(), u"m-1"_s);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(currentId(), u"m-2"_s);
    QTest::keyClick(list, Qt::Key_Up);
    // The second Up starts on the first message with only the day label above it, so the selection
    // must stay on m-1.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(currentId(), u"m-1"_s);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return state()->items().first().isRead(); }));
    EXPECT_EQ(state()->unreadCount(), 2);
    EXPECT_EQ(reported.mid(before.size()), QList<int> {2});
    state()->markRead(u"m-1"_s);
    pump();
    // The two requests are the failed one and the one sent by Enter; the last call finds the
    // message already read.
    EXPECT_EQ(posts(readPath), 2) << "a read message sends nothing";
}

TEST_F(MessageCenterPageTest, MarksAllReadWithItsButton)
{
    openPage();
    waitForLoaded();
    auto *markAll = qobject_cast<NolkButton *>(find(MessageCenterPage::kMarkAllKey.toString()));
    ASSERT_TRUE(markAll);
    EXPECT_FALSE(markAll->isBlocked());
    // Screen readers get the role and name from this interface, so it is checked apart from what
    // is drawn.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(markAll);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), S::current().messageCenterMarkAllRead());
    EXPECT_TRUE(markAll->focusPolicy() & Qt::TabFocus);

    center->setMutationsFailing(true);
    state()->markAllRead();
    EXPECT_TRUE(markAll->loading());
    // A second call during the request must not send another, which the single recorded post
    // confirms below.
    state()->markAllRead();
    ASSERT_TRUE(waitUntil([this] { return !state()->isMarkingAll(); }));
    pump();
    EXPECT_EQ(posts(FakeMessageCenterService::kReadAllPath.toString()), 1);
    EXPECT_EQ(state()->unreadCount(), 3);
    EXPECT_EQ(toastText(), S::current().messageCenterMarkAllFailed());

    center->setMutationsFailing(false);
    // This time the request goes through the button, which also shows that it works again after
    // the failure.
    QTest::mouseClick(markAll, Qt::LeftButton, {}, markAll->rect().center());
    ASSERT_TRUE(waitUntil([this] { return state()->unreadCount() == 0; }));
    pump();
    // The rows must be marked read as well; the count alone could reach 0 while they still looked
    // unread.
    EXPECT_EQ(messageCenterUnreadIn(state()->items()), 0);
    EXPECT_EQ(reported.last(), 0);
    EXPECT_TRUE(markAll->isBlocked()) << "nothing left to mark";
}

TEST_F(MessageCenterPageTest, ShowsTheLoadFailureOnlyWhenNothingIsHeld)
{
    center->setListFailing(true);
    openPage();
    // A failed first load also ends as loaded, so this wait returns with no items and an error
    // set.
    waitForLoaded();
    QWidget *status = find(MessageCenterPage::kStatusKey.toString());
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isVisible());
    QStringList texts;
    // The status holds several texts, and both the page's own headline and the server's message
    // must be among them.
    for (const NolkText *text : status->findChildren<NolkText *>())
        texts.append(text->text());
    EXPECT_TRUE(texts.contains(S::current().messageCenterLoadFailed())) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(u"temporarily unavailable"_s));
    auto *retry = status->findChild<NolkButton *>(u"message-center-retry"_s);
    ASSERT_TRUE(retry);

    center->setListFailing(false);
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    ASSERT_TRUE(waitUntil([this] { return state()->items().size() == 20; }));
    pump();
    EXPECT_TRUE(page->list()->isVisible());
    EXPECT_EQ(state()->errorText(), std::nullopt);

    // With a page held, a failure keeps it on screen and only sets the error.
    center->setListFailing(true);
    ASSERT_TRUE(test::waitFor(state()->refresh()));
    pump();
    EXPECT_EQ(state()->items().size(), 20);
    // The failure is read from errorText, since the awaited refresh completes either way.
    EXPECT_EQ(state()->errorText(), u"temporarily unavailable"_s);
    EXPECT_TRUE(page->list()->isVisible());

    // Reopened over the disk copy of the failed refresh: the items, not the failure.
    delete page.data();
    // The page was given a raw pointer to the old container, so it is deleted before that
    // container is replaced; the delete inside openPage would come too late.
    reopenContainer();
    openPage();
    waitForLoaded();
    EXPECT_EQ(state()->items().size(), 20);
    EXPECT_TRUE(page->list()->isVisible());
}

TEST_F(MessageCenterPageTest, ShowsBackOnlyWhereItsNavigatorCanGoBack)
{
    openPage();
    waitForLoaded();
    EXPECT_FALSE(find(MessageCenterPage::kBackKey.toString())->isVisible()) << "the shell's content area";

    // The first page must be gone, or the search by key could find its hidden back button instead
    // of the new page's.
    delete page.data();
    auto *navigator = new Navigator(window.get());
    navigator->resize(window->size());
    // The entry underneath gives the messages page somewhere to go back to, which is what makes
    // its button visible.
    navigator->push(u"home"_s, new QWidget);
    MessageCenterPage::Params params;
    params.container = container.get();
    params.service = std::make_shared<MessageCenterService>(auth);
    // Created without a parent; push hands it to the navigator, which belongs to the window, so
    // find can reach it.
    page = new MessageCenterPage(std::move(params));
    navigator->push(u"messages"_s, page);
    navigator->show();
    pump();
    QWidget *back = find(MessageCenterPage::kBackKey.toString());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isVisible());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(back);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), S::current().messageCenterBack());
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    pump();
    EXPECT_EQ(navigator->currentName(), u"home"_s);
}

TEST_F(MessageCenterPageTest, RowsTellAScreenReaderTheirTitleBodyTimeAndReadState)
{
    // Replaced before the page opens, so the first load brings one unread and one read message.
    center->messages() = pageTestMessages(2, 1);
    openPage();
    waitForLoaded();
    QListView *list = page->list();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::List);
    EXPECT_EQ(accessible->text(QAccessible::Name), S::current().messageCenterTitle());
    const MessageCenterListModel *model = state()->model();
    // One day header plus two messages; the header takes row 0, so the messages start at row 1.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->entryAt(0).kind, MessageCenterListModel::EntryKind::header);
    EXPECT_EQ(model->index(0).data(Qt::AccessibleTextRole).toString(), S::current().shellToday());
    const QString unread = model->index(1).data(Qt::AccessibleTextRole).toString();
    // The creation time follows the clock, so the expected time is taken from the item and not
    // written out.
    const QString time = messageCenterTimeLabel(*model->itemAt(1));
    EXPECT_EQ(unread,
              u"Message 1, Body 1, "_s + S::current().shellToday() + u' ' + time + u", "_s
                  + S::current().messageCenterRowUnread());
    EXPECT_TRUE(model->index(2).data(Qt::AccessibleTextRole).toString().endsWith(S::current().messageCenterRowRead()));
    // Child 1 of the list must be row 1 of the model, which ties what a screen reader meets to the
    // text checked above.
    QAccessibleInterface *row = accessible->child(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(QAccessible::Name), unread);
}

} // namespace
} // namespace nolk::test
