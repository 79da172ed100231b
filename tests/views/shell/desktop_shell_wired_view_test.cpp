/*
 * Drives the desktop shell the way a user does, with clicks, keys, scroll steps and pushes, and
 * compares what its widgets show with what the fake services hold or were asked for. A test first
 * builds the shell over demo data, and most wait for the first page of conversations before
 * acting. Results arrive asynchronously, so a step is followed by pumping events, advancing time
 * or polling a condition, and only then by the checks. The shell, the provider container and the
 * fake services come from the base fixture and are shared by the helpers and the test bodies.
 */
#include "app/pages/chat/chat_page.h"
#include "app/pages/chat/widgets/chat_composer_dock.h"
#include "app/pages/chat/widgets/chat_message_list.h"
#include "app/pages/chat/widgets/chat_model_menu.h"
#include "app/pages/shell/shell_seams.h"
#include "app/pages/shell/sidebar_account_menu.h"
#include "app/pages/shell/sidebar_conversation_list.h"
#include "app/pages/shell/sidebar_notification_button.h"
#include "app/pages/shell/sidebar_notification_panel.h"
#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/services/auth/auth_service.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "app/widgets/business/composer/chat_input.h"
#include "app/widgets/business/conversation_tile.h"
#include "app/widgets/business/nav_destination_tile.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/chat/fake_gateway_chat_history.h"
#include "tests/support/fake_gateway/chat/fake_gateway_conversations.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Reduces rows to their ids in list order, so one comparison of a whole page also catches a wrong
// order, a gap or a duplicate.
QStringList wiredShellIds(const QList<Conversation> &rows)
{
    QStringList ids;
    for (const Conversation &row : rows)
        ids.append(row.conversationId);
    return ids;
}

// Gives `count` consecutive ids starting at `from`: (0, 20) yields c-0 to c-19, and a count of
// zero yields an empty list.
QStringList wiredShellExpectedIds(int from, int count)
{
    QStringList ids;
    for (int i = from; i < from + count; ++i)
        ids.append(u"c-"_s + QString::number(i));
    return ids;
}

// The shell as the page builds it, on the demo user's data.
class DesktopShellWiredTest : public ShellPageTest {
protected:
    void SetUp() override
    {
        ShellPageTest::SetUp();
        installDemoData();
    }

    void TearDown() override
    {
        // A failed assertion can leave a test early with its dialog still open, so dialogs are
        // dismissed here, while the base fixture has not been torn down yet.
        dismissAllNolkDialogs();
        ShellPageTest::TearDown();
    }

    // The shell once its first page of conversations shows.
    void makeLoadedShell()
    {
        makeShell();
        // Twenty rows alone are not enough: the loading flag must be down too, so that a test
        // starts from a list at rest and not in the middle of a fetch.
        ASSERT_TRUE(waitUntil([this] {
            const SidebarConversationList *list = shell->conversationList();
            return list->conversations().size() == 20 && !list->loadingConversations();
        }));
        pump();
    }

    // Scrolls down the way a wheel does, a step at a time, until the list
    // asks for its next page (or the end is reached).
    void scrollToTheNextPage()
    {
        // Pending layout work has to run first, because the scroll bar's maximum is read right
        // after it.
        pump();
        QScrollBar *bar = shell->sidebarScrollArea()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the first page fills more than the sidebar";
        // At least one step is taken, even if the latch is already set. `setValue` clamps to the
        // maximum, so the loop ends: with a single step of 20 and a maximum of 150 the bar goes to
        // 60, 120 and then 150.
        do {
            bar->setValue(bar->value() + bar->singleStep() * 3);
            pump();
        } while (bar->value() < bar->maximum() && !shell->conversationList()->loadMoreLatched());
    }

    // Looks the tile up by object name, so the id "home" finds "nav-destination-home".
    NavDestinationTile *tile(const QString &id) const { return find<NavDestinationTile>(u"nav-destination-"_s + id); }
};

// Follows the list from 20 to 40 to 60 rows. The ids are compared from c-0 again after the second
// page, which shows that new rows are appended and the old ones stay in place.
TEST_F(DesktopShellWiredTest, SidebarShowsTheFirstTwentyAndPagesOnScroll)
{
    makeLoadedShell();
    SidebarConversationList *list = shell->conversationList();
    EXPECT_EQ(list->parentWidget(), find(u"sidebar-recent-section"_s));
    EXPECT_EQ(wiredShellIds(list->conversations()), wiredShellExpectedIds(0, 20));
    EXPECT_EQ(list->tiles().size(), 20);
    EXPECT_EQ(list->tiles().first()->params().title, u"Chat 0"_s);
    EXPECT_TRUE(list->tiles().first()->isVisible());

    scrollToTheNextPage();
    // The wait also covers the loading flag, so the next scroll begins only when this page is
    // finished. The message prints rows, latch and request count to tell a scroll that never asked
    // from an answer that never came.
    ASSERT_TRUE(waitUntil([list] { return list->conversations().size() == 40 && !list->loadingConversations(); }))
        << "rows " << list->conversations().size() << ", latched " << list->loadMoreLatched() << ", requests "
        << conversations->requestedPages().size();
    EXPECT_EQ(wiredShellIds(list->conversations()), wiredShellExpectedIds(0, 40));
    scrollToTheNextPage();
    ASSERT_TRUE(waitUntil([list] { return list->conversations().size() == 60; }));
    EXPECT_EQ(list->conversationPagesLoaded(), 3);
    // Only the last two requests are compared, which leaves out whatever was asked before the
    // scrolling. With requests 1, 2, 3 the slice starts at index 1 and gives 2, 3.
    EXPECT_EQ(conversations->requestedPages().mid(conversations->requestedPages().size() - 2), (QList<int> {2, 3}));
    EXPECT_EQ(list->tiles().size(), 60);
}

TEST_F(DesktopShellWiredTest, TheMeetingTileLoadsTheTranscribedMeetingsFromTheMeetingService)
{
    makeLoadedShell();
    click(tile(u"meeting"_s));
    advance(400ms);
    // The provider is read afresh on each poll. The snapshot is dereferenced below, so the wait
    // must end with a value present, not merely with loading over.
    ASSERT_TRUE(waitUntil([this] {
        const AsyncValue<MeetingFirstPageSnapshot> page = container->read(meetingListFirstPageProvider);
        return !page.isLoading() && page.value() && !page.value()->items.isEmpty();
    }));
    const MeetingFirstPageSnapshot page = *container->read(meetingListFirstPageProvider).value();
    int transcribed = 0;
    // The expected total is counted from the service's own meetings, each match adding one, so it
    // follows the demo data when that changes. Together with `hasMore` it needs more than the 20
    // meetings of one page.
    for (const QJsonValue &meeting : meetings->items())
        transcribed += meeting.toObject().value(u"summaryStatus"_s).toInt() == 1;
    EXPECT_EQ(page.items.size(), 20);
    EXPECT_EQ(page.totalCount, transcribed);
    EXPECT_TRUE(page.hasMore());
    for (const MeetingListItem &item : page.items)
        EXPECT_EQ(item.summaryStatus, 1) << item.meetingId.toStdString();
    // The recordings page also asks for its processing list and, once it has
    // shown the first page, for the next one: the first request for the
    // transcribed meetings is the first page's.
    std::optional<QJsonObject> asked;
    for (const RecordedRequest &request : gateway.requestsTo(FakeMeetingService::kListPath.toString())) {
        // A request body without this key gives an undefined value, which does not equal 1, so
        // requests for other lists are passed over.
        if (request.json().object().value(u"summaryStatus"_s) == 1) {
            asked = request.json().object();
            break;
        }
    }
    ASSERT_TRUE(asked) << "a request for the transcribed meetings";
    EXPECT_EQ(asked->value(u"userId"_s), u"u-1001"_s);
    EXPECT_EQ(asked->value(u"pageId"_s), 1);
}

TEST_F(DesktopShellWiredTest, CtrlNStartsANewChatFromAConversation)
{
    makeLoadedShell();
    // A spy records only what is emitted after it is created, so both are attached before the
    // first click.
    QSignalSpy started(shell->chatPageController(), &ChatPageController::newChatStarted);
    QSignalSpy selected(shell->chatPageController(), &ChatPageController::conversationSelected);
    ConversationTile *row = shell->conversationList()->tiles().at(2);
    click(row);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toString(), u"c-2"_s);
    EXPECT_EQ(shell->selectedConversationId(), u"c-2"_s);
    // The tile is fetched from the list again instead of reusing `row`, so the check does not
    // depend on the list keeping the same widget after a selection.
    EXPECT_TRUE(shell->conversationList()->tiles().at(2)->params().selected);
    EXPECT_FALSE(tile(u"home"_s)->isSelected());

    // Moving to the calendar first makes the shortcut do two things that can be checked: bring the
    // home destination back and clear the selected conversation.
    setNavId(u"calendar"_s);
    pressNewChatShortcut(tile(u"calendar"_s));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(navId(), u"home"_s);
    // The selection is held by the shell, by the list and in the tiles' parameters, so it is
    // checked in all three places.
    EXPECT_EQ(shell->selectedConversationId(), std::nullopt);
    EXPECT_EQ(shell->conversationList()->selectedConversationId(), std::nullopt);
    for (ConversationTile *each : shell->conversationList()->tiles())
        EXPECT_FALSE(each->params().selected);
    EXPECT_TRUE(tile(u"home"_s)->isSelected());
}

TEST_F(DesktopShellWiredTest, ConversationPushOnTheBusPatchesARow)
{
    makeLoadedShell();
    ASSERT_EQ(shell->conversationList()->conversations().at(5).conversationId, u"c-5"_s);
    // The server renamed the conversation, moved it up and tells the app.
    const qint64 updatedAt = QDateTime::currentMSecsSinceEpoch() + 60'000;
    QJsonArray rows = conversations->rows();
    // Taking the row out and prepending it keeps the total the same: c-5 moves to index 0, and the
    // rows from 0 to 4 move down by one. The fake server then agrees with the push, should the
    // list ask it again.
    QJsonObject renamed = rows.takeAt(5).toObject();
    renamed.insert(u"title"_s, u"Renamed by the server"_s);
    renamed.insert(u"updatedAt"_s, updatedAt);
    rows.prepend(renamed);
    conversations->setRows(rows);
    SilentPushEvent push;
    push.kind = u"conversation"_s;
    push.action = u"updated"_s;
    // The push carries its values as strings, so the time is converted here, while the server's
    // row above keeps it as a number.
    push.params = {{u"conversationId"_s, u"c-5"_s},
                   {u"title"_s, u"Renamed by the server"_s},
                   {u"updatedAt"_s, QString::number(updatedAt)}};
    SilentPushBus::instance().publish(push);
    pump();
    // The patch is applied only after the list's own delay. Using its constant keeps this test in
    // step if the delay changes.
    advance(SidebarConversationList::kSilentPatchDelay);
    const QList<Conversation> &shown = shell->conversationList()->conversations();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first().conversationId, u"c-5"_s) << "the newest activity goes on top";
    EXPECT_EQ(shown.first().title, u"Renamed by the server"_s);
    EXPECT_EQ(shell->conversationList()->tiles().first()->params().title, u"Renamed by the server"_s);
    // Still 20 rows with c-5 among them once: the row was moved, not added a second time at the
    // top.
    EXPECT_EQ(shown.size(), 20);
    EXPECT_EQ(wiredShellIds(shown).count(u"c-5"_s), 1);
}

TEST_F(DesktopShellWiredTest, MeetingBadgeShowsTheServersCountCapped)
{
    makeShell();
    ASSERT_TRUE(waitUntil([this] { return shell->meetingUnreadCount() == 2; }));
    pump();
    ASSERT_NE(tile(u"meeting"_s)->badge(), nullptr);
    EXPECT_EQ(tile(u"meeting"_s)->badge()->text(), u"2"_s);

    center->setMeetingUnreadCount(100);
    // The new number reaches the shell through this explicit load, which is waited for before the
    // badge is read.
    ASSERT_TRUE(test::waitFor(shell->loadMeetingUnreadCount()));
    pump();
    // The shell keeps the true count of 100. Only the badge's text and its semantic label are
    // capped to "99+".
    EXPECT_EQ(shell->meetingUnreadCount(), 100);
    ASSERT_NE(tile(u"meeting"_s)->badge(), nullptr);
    EXPECT_EQ(tile(u"meeting"_s)->badge()->text(), u"99+"_s);
    EXPECT_EQ(tile(u"meeting"_s)->badge()->semanticLabel(), u"99+ 条新生成纪要"_s);
}

TEST_F(DesktopShellWiredTest, BellOpensItsPanelAndAConversationMessageSelectsIt)
{
    makeLoadedShell();
    SidebarNotificationButton *bell = shell->notificationButton();
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(find<SidebarNotificationButton>(u"sidebar-notification-button"_s), bell);
    EXPECT_TRUE(bell->isVisible());
    ASSERT_TRUE(waitUntil([bell] { return bell->unreadCount() > 0; }));
    // Leaving home beforehand means that the later check for home can pass only if choosing the
    // message navigates there.
    setNavId(u"calendar"_s);

    click(bell);
    // The panel is created by the click and fills later, so both its existence and the end of its
    // loading are awaited before its items are read.
    ASSERT_TRUE(waitUntil([bell] { return bell->panel() && !bell->panel()->isLoading(); }));
    pump();
    SidebarNotificationPanel *panel = bell->panel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->window(), shell->window()) << "over the shell's window";
    EXPECT_EQ(panel->items().first().messageId, u"to-chat"_s);

    auto *row = find<QWidget>(u"sidebar-notification-item-to-chat"_s);
    ASSERT_NE(row, nullptr);
    QSignalSpy selected(shell->chatPageController(), &ChatPageController::conversationSelected);
    click(row);
    ASSERT_TRUE(waitUntil([&selected] { return selected.count() == 1; }));
    pump();
    EXPECT_EQ(selected.first().first().toString(), u"c-4"_s);
    EXPECT_EQ(navId(), u"home"_s);
    EXPECT_EQ(shell->selectedConversationId(), u"c-4"_s);
    EXPECT_EQ(shell->conversationList()->selectedConversationId(), u"c-4"_s);
    // The bell is asked again instead of testing `panel`, since that pointer may no longer name a
    // live widget once the panel has closed.
    EXPECT_FALSE(bell->panel());
}

TEST_F(DesktopShellWiredTest, TheKeyboardWalksFromTheChatTitleThroughTheMessagesToTheComposerAndBack)
{
    const std::shared_ptr<FakeChatHistoryService> history = FakeChatHistoryService::install(gateway);
    // Six turns, starting an hour (3,600,000 ms) ago, make 12 rows, a question and an answer for
    // each. Answers are numbered from zero, so the newest message below is c-2-a5.
    history->setConversation(u"c-2"_s,
                             fakeChatHistoryTurns(6, QDateTime::currentMSecsSinceEpoch() - 3600'000, u"c-2"_s));
    makeLoadedShell();
    click(shell->conversationList()->tiles().at(2));
    ChatPage *page = shell->chatPageController()->attached();
    ASSERT_NE(page, nullptr);
    ChatMessageList *list = page->messageList();
    // Time is advanced inside the condition, so timers that the page depends on can fire while the
    // wait is polling.
    ASSERT_TRUE(waitUntil([&] {
        advance(20ms);
        return list->rowCount() == 12 && !page->session()->state().isLoadingInitialMessages;
    }));
    advance(20ms);
    // Sends the key to whichever widget has the focus and returns the one that has it afterwards.
    // Shift+Tab is sent as Backtab, the key Qt uses for it.
    const auto press = [this](bool forward) {
        QWidget *from = QApplication::focusWidget();
        if (forward)
            QTest::keyClick(from, Qt::Key_Tab);
        else
            QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
        advance(20ms);
        return QApplication::focusWidget();
    };
    const auto keyOf
        = [](const QWidget *widget) { return widget ? widget->objectName().toStdString() : std::string("nothing"); };

    QWidget *field = page->composerDock()->input()->textField();
    field->setFocus(Qt::TabFocusReason);
    advance(20ms);
    ASSERT_EQ(QApplication::focusWidget(), field);
    ChatMessageItem *newest = list->builtItems().last();
    ASSERT_EQ(newest->message().id(), u"c-2-a5"_s);
    // A message without inner focus stops takes the focus itself, so the expected widget is either
    // its last stop or the message.
    const QList<QWidget *> newestStops = newest->focusStops();
    QWidget *focused = press(false);
    EXPECT_EQ(focused, newestStops.isEmpty() ? newest : newestStops.last())
        << keyOf(focused) << ": Shift+Tab from the composer goes back to the newest message's last stop";
    EXPECT_EQ(press(true), field) << "and Tab comes back to the composer";

    page->modelTitle()->setFocus(Qt::TabFocusReason);
    advance(20ms);
    focused = press(true);
    ASSERT_EQ(focused, list) << keyOf(focused) << ": Tab from the title enters the list";
    // The limit of 100 steps turns a focus cycle inside the list into a failure instead of a hang.
    // Leaving the loop through the limit or with no focus fails the final check, because `focused`
    // is then not the field.
    for (int step = 0; step < 100 && focused && !page->composerDock()->isAncestorOf(focused); ++step) {
        ASSERT_TRUE(list->isAncestorOf(focused) || focused == list) << keyOf(focused) << " is no part of the list";
        focused = press(true);
    }
    EXPECT_EQ(focused, field) << keyOf(focused) << ": the list's last stop leads to the composer";
}

TEST_F(DesktopShellWiredTest, AccountMenuOpensFromTheSidebarAndSignsOutAfterConfirming)
{
    makeLoadedShell();
    SidebarAccountMenu *menu = shell->accountMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->parentWidget(), find(u"sidebar-account-area"_s));
    EXPECT_TRUE(menu->accountRow()->isVisible());
    // The bell stands beside the account row in the expanded sidebar.
    EXPECT_TRUE(menu->isAncestorOf(shell->notificationButton()));

    click(menu->accountRow());
    ASSERT_TRUE(menu->menuOpen());
    AccountMenuBody *body = menu->menuBody();
    ASSERT_NE(body, nullptr);
    // The usage figures are filled in after the menu opens, so the text itself is polled.
    ASSERT_TRUE(waitUntil([body] { return body->recordingRow()->valueText()->text() == u"26%"_s; }));
    EXPECT_EQ(body->modelCallsRow()->valueText()->text(), u"32%"_s);
    EXPECT_EQ(body->planText()->text(), u"Plus"_s);

    click(body->signOutItem()->row());
    EXPECT_FALSE(menu->menuOpen());
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    // The last open route is the dialog just opened. The cast gives null for any other kind of
    // content, which the assertion catches before the click.
    auto *dialog = qobject_cast<NolkDesktopDialogPanel *>(NolkDialogRoute::openRoutes().last()->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(auth->session().has_value()) << "nothing happens before the answer";
    click(dialog->primaryButton());
    EXPECT_TRUE(waitUntil([this] { return !auth->session().has_value(); }));
    // The session ends first. The provider is polled separately, with events pumped, because it
    // takes over the signed-out state on its own.
    EXPECT_TRUE(waitUntil([this] {
        pump();
        return container->read(authStateProvider).status == AuthStatus::signedOut;
    }));
}

TEST_F(DesktopShellWiredTest, CollapsingTheSidebarCollapsesTheAccountArea)
{
    makeShell();
    EXPECT_FALSE(shell->accountMenu()->collapsed());
    click(find(u"sidebar-collapse-toggle"_s));
    advance(300ms);
    // The account area keeps a collapsed state of its own, so it is checked beside the shell's.
    EXPECT_TRUE(shell->isCollapsed());
    EXPECT_TRUE(shell->accountMenu()->collapsed());
    EXPECT_FALSE(shell->conversationList()->isVisible()) << "the list shows only while expanded";
    EXPECT_FALSE(shell->notificationButton()->isVisible());
}

} // namespace
} // namespace nolk::test
