/*
 * Runs the whole chat page against the fake gateway: greeting, composer, conversation switching,
 * silent pushes, connector authorisation and the delete and share dialogs. Tests act through the
 * page, its controller or its widgets, then pump or wait until the session state and the list have
 * caught up. Page state is compared with what the gateway recorded, so that a missing or repeated
 * request shows as well as a wrong view. Some set up the window or the controller before
 * mountPage(), because the page picks up the theme, the tab order and a pending conversation as it
 * mounts. The model label test needs no page and calls its function directly.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/chat/widgets/chat_composer_dock.h"
#include "app/pages/chat/widgets/chat_empty_greeting.h"
#include "app/pages/chat/widgets/chat_model_menu.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/services/push/silent_push_bus.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/chat_reply/chat_bubble.h"
#include "app/widgets/business/chat_reply/chat_response_actions.h"
#include "app/widgets/composite/nolk_link_share_dialog.h"
#include "tests/support/coro_wait.h"
#include "tests/support/toast_texts.h"
#include "tests/views/chat_page/chat_page_view_test_support.h"

#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using ChatPageTest = ChatPageViewTest;

// The composer lives inside the greeting until the first send, then has to survive the greeting's
// removal. The greeting is checked after a single pump, before the wait for the reply, because the
// streaming state alone must end the empty state.
TEST_F(ChatPageTest, NewChatGreetsAboveTheComposerAndTheFirstSendSwitchesToTheList)
{
    mountPage();
    ChatEmptyGreeting *greeting = chatPage->greeting();
    ASSERT_NE(greeting, nullptr);
    EXPECT_TRUE(greeting->isVisible());
    EXPECT_TRUE(greeting->isAncestorOf(chatPage->composerDock())) << "the composer sits under the greeting";
    EXPECT_FALSE(chatPage->messageList()->isVisible());
    EXPECT_FALSE(greeting->greetingText()->text().isEmpty());

    chatPage->composerDock()->input()->textField()->setPlainText(u"Hello there"_s);
    chatPage->composerDock()->input()->send();
    pump();
    EXPECT_EQ(chatPage->greeting(), nullptr) << "the stream flag ends the empty state at once";
    EXPECT_TRUE(chatPage->messageList()->isVisible());
    EXPECT_FALSE(chatPage->greeting() && chatPage->greeting()->isAncestorOf(chatPage->composerDock()));
    ASSERT_TRUE(waitUntilPageIdle());
    // One question and one reply. The list's row is then looked up by the reply's id, which ties
    // the session state to what is on screen.
    ASSERT_TRUE(waitForMessages(2));
    const ChatSessionState state = chatPage->session()->state();
    EXPECT_EQ(state.messages.first().content(), u"Hello there"_s);
    EXPECT_EQ(state.messages.last().role(), MessageRole::assistant);
    EXPECT_FALSE(state.messages.last().content().isEmpty());
    ChatMessageItem *reply = chatPage->messageList()->itemFor(state.messages.last().id());
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->isVisible());
    EXPECT_GT(reply->height(), 40);
}

TEST_F(ChatPageTest, TheComposerKeepsTheKeyboardThroughASendTheStreamAndItsEnd)
{
    // Names the focused widget for the failure messages, which are built at the moment a check
    // fails and so report the focus as it is then.
    const auto focusName = [] {
        QWidget *focused = QApplication::focusWidget();
        return focused ? std::string(focused->metaObject()->className()) + " " + focused->objectName().toStdString()
                       : std::string("nothing");
    };
    // A control before the page, as the shell's sidebar is: focus that leaves the field lands there.
    auto *before = new QPushButton(u"Sidebar"_s);
    window->layout()->addWidget(before);
    mountPage();
    // The two rounds differ: the first send takes the composer out of the greeting, and
    // reparenting a widget in Qt can cost it the focus. The second starts and ends in the
    // conversation.
    for (const QString &text : {u"Hello there"_s, u"And again"_s}) {
        QWidget *field = chatPage->composerDock()->input()->textField();
        field->setFocus(Qt::MouseFocusReason);
        pump();
        // Without this, a field that never got the keyboard would look like one that lost it
        // during the send.
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        pump();
        EXPECT_EQ(QApplication::focusWidget(), field)
            << qPrintable(text) << ": right after the send, not " << focusName();
        ASSERT_TRUE(waitUntilPageIdle());
        EXPECT_EQ(QApplication::focusWidget(), field)
            << qPrintable(text) << ": after the reply ended, not " << focusName();
    }
    ASSERT_TRUE(waitForMessages(4));
}

TEST_F(ChatPageTest, TheComposerDrawsItsTextInTheWindowsTheme)
{
    // Replaces the light theme from SetUp before the page exists, so the composer is built under
    // the dark one.
    NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic));
    mountPage();
    auto *field = static_cast<QPlainTextEdit *>(chatPage->composerDock()->input()->textField());
    const NolkColors colors = nolk(field);
    // The first pass ends with a send, which moves the same field from the greeting into the
    // conversation. The second pass then checks that its palette came through the move.
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn == 0 ? "on the greeting" : "in the conversation");
        EXPECT_EQ(field->palette().color(QPalette::Text), colors.textPrimary);
        EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), colors.textDisabled);
        field->setPlainText(u"Hello there"_s);
        pump();
        // The glyphs are drawn in the theme's light text, not in the built-in dark one.
        const QImage shot = field->viewport()->grab().toImage();
        float lightest = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                lightest = std::max(lightest, shot.pixelColor(x, y).lightnessF());
        }
        EXPECT_GT(lightest, 0.8f);
        chatPage->composerDock()->input()->send();
        ASSERT_TRUE(waitUntilPageIdle());
    }
}

TEST_F(ChatPageTest, GreetingTakesTheProfileNicknameElseTheSessionsElseNone)
{
    mountPage();
    const S s = S::of(chatPage);
    // Works out the expected greeting from the same data. Names are trimmed before the empty test,
    // so a profile nickname of blanks falls through to the session's, and a blank one there to the
    // anonymous greeting.
    const auto expected = [&] {
        QString name;
        if (const std::optional<UserProfileSummary> summary = container->read(userProfileSummaryProvider).value())
            name = summary->nickname.trimmed();
        if (name.isEmpty() && auth->session())
            name = auth->session()->userNickname.value_or(QString()).trimmed();
        return name.isEmpty() ? s.chatHomeGreetingAnonymous() : s.chatHomeGreeting(name);
    };
    // The profile summary arrives asynchronously. Comparing before it has a value could set a
    // greeting without the name against an expectation with it.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return container->read(userProfileSummaryProvider).hasValue();
    }));
    pump();
    EXPECT_EQ(chatPage->greeting()->greetingText()->text(), expected());
    EXPECT_EQ(chatPage->greeting()->greetingText()->objectName(), u"home-time-greeting"_s);
    // The fixture's account may have no nickname, so this separately checks that the named
    // greeting includes its argument.
    EXPECT_EQ(s.chatHomeGreeting(u"Mei"_s).contains(u"Mei"_s), true);
}

TEST_F(ChatPageTest, AConversationSelectedThroughTheControllerShowsItsMessages)
{
    mountPage();
    controller->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitForMessages(6));
    EXPECT_EQ(chatPage->greeting(), nullptr);
    EXPECT_EQ(chatPage->activeConversationId(), u"c-1"_s);
    // The rows next to the view are built after the first frame.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return chatPage->messageList()->builtItems().size() == 6;
    })) << "a short conversation is laid out whole";
    const QList<ChatMessageItem *> items = chatPage->messageList()->builtItems();
    // Built items run from the oldest message to the newest, so the first one holds the question
    // of turn 0.
    EXPECT_EQ(items.first()->bubble()->message().content(), u"Question 0"_s);
    // Only the first message has a time header: the rest are a minute or less apart.
    EXPECT_TRUE(items.first()->header()->isVisibleTo(items.first()));
    EXPECT_FALSE(items.first()->header()->text().isEmpty());
    for (int i = 1; i < items.size(); ++i)
        EXPECT_FALSE(items.at(i)->header()->isVisibleTo(items.at(i))) << i;
    // Short conversations start at the top of the view.
    EXPECT_LE(items.first()->geometry().top(), 8);

    controller->startNewChat();
    pump();
    EXPECT_NE(chatPage->greeting(), nullptr);
    EXPECT_EQ(chatPage->activeConversationId(), std::nullopt);
}

// Follows one pending id through its life. It is stored trimmed, taken by the page that mounts,
// handed back when that page is destroyed, and dropped when a new chat is started with no page up.
TEST_F(ChatPageTest, TheControllerKeepsASelectionUntilAPageTakesItAndLeavingKeepsTheOpenOne)
{
    controller->selectConversation(u"  c-2  "_s);
    EXPECT_EQ(controller->pendingConversationId(), u"c-2"_s);
    mountPage();
    EXPECT_EQ(controller->pendingConversationId(), std::nullopt);
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(chatPage->activeConversationId(), u"c-2"_s);

    // Leaving the chat and coming back reopens it.
    unmountPage();
    EXPECT_EQ(controller->attached(), nullptr);
    EXPECT_EQ(controller->pendingConversationId(), u"c-2"_s);
    mountPage();
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(chatPage->activeConversationId(), u"c-2"_s);

    // A new chat asked for while no page is up drops the pending one.
    unmountPage();
    controller->selectConversation(u"c-1"_s);
    controller->startNewChat();
    EXPECT_EQ(controller->pendingConversationId(), std::nullopt);
    mountPage();
    EXPECT_NE(chatPage->greeting(), nullptr);

    // Only the attached page detaches.
    ChatPageController other;
    other.selectConversation(u"c-9"_s);
    other.detach(chatPage);
    EXPECT_EQ(other.pendingConversationId(), u"c-9"_s);
    EXPECT_EQ(other.takePendingConversationId(), u"c-9"_s);
    EXPECT_EQ(other.takePendingConversationId(), std::nullopt);
    other.selectConversation(u"   "_s);
    EXPECT_EQ(other.pendingConversationId(), std::nullopt);
}

TEST_F(ChatPageTest, ASilentPushForTheOpenConversationRefreshesItOnce)
{
    mountPage();
    controller->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitForMessages(6));
    // Four turns replace the three already loaded, under the same id prefix. The page learns of
    // the new turn through the push alone, so reaching 8 messages proves that it read the history
    // again.
    QJsonArray items = fakeChatHistoryTurns(4, kSessionTestFirstMs, u"one"_s);
    history->setConversation(u"c-1"_s, items, u"model-a"_s);
    // The gateway's log also holds the requests made while opening the conversation, so the test
    // compares against a count taken before the push.
    const auto historyRequests = [this] {
        int n = 0;
        for (const RecordedRequest &request : gateway.requests())
            n += request.path == FakeChatHistoryService::kMessagesPath ? 1 : 0;
        return n;
    };
    const int before = historyRequests();
    // The id is padded with blanks on purpose: the page must still match it to the open c-1.
    SilentPushEvent event {.kind = u"conversation"_s,
                           .action = u"updated"_s,
                           .params = QJsonObject {{u"conversationId"_s, u" c-1 "_s}, {u"reason"_s, u"ai_done"_s}}};
    SilentPushBus::instance().publish(event);
    ASSERT_TRUE(waitForMessages(8));
    EXPECT_EQ(historyRequests(), before + 1);

    // Another conversation or another reason reads nothing.
    event.params = QJsonObject {{u"conversationId"_s, u"c-2"_s}, {u"reason"_s, u"ai_done"_s}};
    SilentPushBus::instance().publish(event);
    event.params = QJsonObject {{u"conversationId"_s, u"c-1"_s}, {u"reason"_s, u"user_message"_s}};
    SilentPushBus::instance().publish(event);
    // Both ignored pushes get time to cause a request before the count is compared; checking at
    // once could miss a late one.
    pump();
    settle();
    EXPECT_EQ(historyRequests(), before + 1);
}

TEST_F(ChatPageTest, TheDeleteReplyPromptAnswersTrueOnlyForDelete)
{
    mountPage();
    struct Case {
        QString press; // the button's key, or empty for the barrier
        bool answer;
    };
    for (const Case &c : {Case {u"chat-delete-reply-confirm"_s, true}, Case {u"chat-delete-reply-cancel"_s, false},
                          Case {QString(), false}}) {
        // Left empty until the prompt answers, which tells a prompt still open from one answered
        // with false.
        std::optional<bool> answer;
        // The lambda captures nothing and takes its inputs as parameters, because those are copied
        // into the coroutine's frame while captures would stay in the lambda object. The answer is
        // declared before the task, so it outlives the coroutine that writes to it.
        auto asking = [](ChatPage *page, std::optional<bool> *out) -> QCoro::Task<> {
            QCoro::Task<bool> confirming = page->confirmDeleteReply();
            *out = co_await std::move(confirming);
        };
        QCoro::Task<> task = asking(chatPage, &answer);
        ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
        NolkDialogRoute *route = NolkDialogRoute::openRoutes().last();
        if (c.press.isEmpty()) {
            // The point (2, 2) is in the route's corner, on the barrier outside the dialog's
            // panel.
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
        } else {
            auto *button = route->findChild<QWidget *>(c.press);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << c.press.toStdString();
        EXPECT_EQ(*answer, c.answer) << c.press.toStdString();
    }
}

// The plan is looked at first: with none, or with FREE, the guest label wins even though m-1 is
// selected. For a paid plan, an empty selection asks the user to choose; otherwise the label falls
// from the short label to the full label to the model id. So m-1 gives "One", m-2 gives "Model
// Two", and m-3, which has no labels, gives "m-3". A selection absent from the options, "gone",
// also shows as its own id.
TEST(ChatModelHeaderLabel, FollowsThePlanTheSelectionAndTheOptions)
{
    const S s = S::of(nullptr);
    const QList<ChatModelOption> options {
        {.model = u"m-1"_s, .label = u"Model One"_s, .shortLabel = u"One"_s, .unlocked = true},
        {.model = u"m-2"_s, .label = u"Model Two"_s, .unlocked = true},
        {.model = u"m-3"_s, .unlocked = true},
    };
    struct Case {
        std::optional<QString> plan;
        QString selected;
        QString label;
    };
    const std::vector<Case> cases {
        {std::nullopt, u"m-1"_s, s.subscriptionGuestMode()},
        {u"FREE"_s, u"m-1"_s, s.subscriptionGuestMode()},
        {u"PRO"_s, QString(), s.chatSelectModel()},
        {u"PRO"_s, u"m-1"_s, u"One"_s},
        {u"PLUS"_s, u"m-2"_s, u"Model Two"_s},
        {u"MAX"_s, u"m-3"_s, u"m-3"_s},
        {u"MAX"_s, u"gone"_s, u"gone"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveChatModelHeaderLabel(options, c.plan, c.selected, s), c.label) << c.selected.toStdString();
}

} // namespace
} // namespace nolk::test

namespace nolk::test {
namespace {

// The app being authorised acts as a lock: while it is set, a request for another app is ignored.
// Switching conversation clears it at once, before the new messages load.
TEST_F(ChatPageTest, AConnectorCardAuthorisesOneAppAtATimeAndSwitchingConversationDropsIt)
{
    mountPage();
    controller->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitForMessages(6));
    const ChatMessage reply = chatPage->session()->state().messages.last();
    const S s = S::of(chatPage);

    ChatConnectorStatusItem missing;
    missing.app = u"gmail"_s;
    chatPage->authorizeConnectorFromChat(reply, missing);
    EXPECT_EQ(toastTextsOnScreen(), QStringList {s.chatConnectorAuthorizeFailedToast()}) << "no provider: no flow";
    EXPECT_TRUE(chatPage->authorizingConnectorApp().isEmpty());
    // Toasts outlive the step that raised them, and the check at the end expects an empty screen.
    dismissAllNolkToasts();

    ChatConnectorStatusItem gmail;
    gmail.app = u" gmail "_s;
    gmail.provider = u"google"_s;
    chatPage->authorizeConnectorFromChat(reply, gmail);
    EXPECT_EQ(chatPage->authorizingConnectorApp(), u"gmail"_s);
    // The page holds the trimmed app name as soon as the call returns, but the list gets it with
    // the next render, which the pump flushes.
    pump();
    EXPECT_EQ(chatPage->messageList()->inputs().authorizingConnectorApp, u"gmail"_s) << "its card shows it waiting";
    ChatConnectorStatusItem notion;
    notion.app = u"notion"_s;
    notion.provider = u"notion"_s;
    chatPage->authorizeConnectorFromChat(reply, notion);
    EXPECT_EQ(chatPage->authorizingConnectorApp(), u"gmail"_s) << "a second press does nothing";

    // Another conversation cancels the flow: no toast, nothing regenerated.
    const int chats = chatRequests();
    controller->selectConversation(u"c-2"_s);
    EXPECT_TRUE(chatPage->authorizingConnectorApp().isEmpty());
    ASSERT_TRUE(waitForMessages(4));
    // Gives the cancelled flow time to finish, so that a late toast or request would be caught.
    settle();
    pump();
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());
    EXPECT_EQ(chatRequests(), chats);
}

} // namespace
} // namespace nolk::test

namespace nolk::test {
namespace {

TEST_F(ChatPageTest, ShareOnAReplyAsksTheBackendForItsLinkAndShowsItInTheShareDialog)
{
    mountPage();
    controller->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitForMessages(6));
    const ChatMessage reply = chatPage->session()->state().messages.last();
    ASSERT_EQ(reply.role(), MessageRole::assistant);
    ChatMessageItem *item = chatPage->messageList()->itemFor(reply.id());
    ASSERT_NE(item, nullptr);
    ChatAssistantResponseActions *actions = item->bubble()->actionRow();
    ASSERT_NE(actions, nullptr);

    actions->share();
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    const QList<RecordedRequest> shares = gateway.requestsTo(FakeChatHistoryService::kSharePath.toString());
    ASSERT_EQ(shares.size(), 1);
    // Just the shared reply's id is sent, without the question before it or the rest of the
    // conversation.
    EXPECT_EQ(shares.first().json().object().value(u"messageIdList"_s).toArray(), QJsonArray {reply.id()});
    auto *body = NolkDialogRoute::openRoutes().constLast()->content()->findChild<NolkLinkShareDialogBody *>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->field()->lineEdit()->text(), u"https://share.example/s-"_s + reply.id());
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());

    // A refusal shows the backend's message and no dialog.
    NolkDialogRoute::openRoutes().constLast()->dismiss();
    // The first dialog must be gone before the refusal, or the last check could not tell it from a
    // newly opened one.
    ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    // The fake history service also answers the share path, so failing it makes this share fail
    // with its message.
    history->setFailing(true);
    actions->share();
    ASSERT_TRUE(waitUntil([] { return toastTextsOnScreen().contains(u"history unavailable"_s); }));
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

} // namespace
} // namespace nolk::test
