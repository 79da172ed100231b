/*
 * These tests run a chat session through its follow-up actions: retrying, regenerating, deleting,
 * editing, rating and sharing messages, and loading older pages. A test opens a stored
 * conversation or sends a message, sets how the fakes will answer, calls the action, waits for the
 * session to settle and then checks. The checks compare what the gateway and history fakes
 * recorded with the messages in the session state and the toasts kept by the page. Answers have to
 * be set before the action that uses them, and a failure that is to be retried must have landed
 * before working answers are put back.
 */
#include "tests/unit/chat/chat_session_test_support.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/chain/api_http_log_interceptor.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/services/chat/conversation_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ChatSessionActionsTest : public ChatSessionTest {
protected:
    // Waits for the loading flag to clear, which happens after a failed load as well as a
    // successful one. The ASSERT leaves only this helper, so a timeout marks the test as failed
    // but its remaining lines still run.
    void openConversation(const QString &id)
    {
        session->selectConversation(id);
        ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    }
    // Returns a copy, so a test can keep the message while the session goes on changing its list.
    // An unknown id records a non-fatal failure and yields an empty message, because a fatal
    // ASSERT cannot be used in a function that returns a value.
    ChatMessage messageWithId(const QString &id) const
    {
        for (const ChatMessage &message : session->state().messages) {
            if (message.id() == id)
                return message;
        }
        ADD_FAILURE() << "no message " << id.toStdString();
        return {};
    }
    // Takes a snapshot of the ids in display order; a list kept from before an action can be
    // compared with a later one.
    QStringList ids() const
    {
        QStringList list;
        for (const ChatMessage &message : session->state().messages)
            list.append(message.id());
        return list;
    }
};

// A turn that failed offline has no server ids to refer to, so the retry has to find the question
// and its reply from what the session holds locally. The expected toast shows that this path does
// not stop at the missing details check.
TEST_F(ChatSessionActionsTest, AnOfflineTurnIsRetriedOnReconnectByItsLocalPairing)
{
    page->offline = true;
    send(u"Sent on the train"_s);
    const ChatMessage failed = lastMessage();
    ASSERT_EQ(chatSessionErrorOf(failed), (std::pair {u"Offline send"_s, u"resend"_s}));

    page->offline = false;
    // The arguments are the previous status and then the new one, so this call reports that the
    // network came back.
    session->onConnectivityStatusChanged(NetworkConnectivityStatus::offline, NetworkConnectivityStatus::online);
    EXPECT_EQ(page->toasts, QStringList {S::current().chatRegenerating()}) << "no \"Missing required details\"";
    // Checked before any waiting, so the retry must begin inside the status call itself.
    EXPECT_TRUE(session->state().isStreaming);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(chatRequests(), 1);
    EXPECT_EQ(lastChatBody().value(u"contents"_s).toArray().first().toObject().value(u"text"_s).toString(),
              u"Sent on the train"_s);
    const ChatMessage reply = lastMessage();
    EXPECT_EQ(reply.id(), failed.id()) << "the retry streams into the same reply";
    EXPECT_FALSE(chatSessionErrorOf(reply));
    EXPECT_TRUE(reply.content().contains(FakeChatService::demoReply(0).body.left(20)));
    EXPECT_EQ(session->state().messages.size(), 2);

    session->onConnectivityStatusChanged(NetworkConnectivityStatus::offline, NetworkConnectivityStatus::online);
    EXPECT_EQ(chatRequests(), 1) << "a retry happens once per return of the network";
}

TEST_F(ChatSessionActionsTest, AFailedReplyIsRetriedByItsStrategy)
{
    // The frame carries the server ids c-9, u-9 and a-9 along with the text "Half". Whether it
    // arrives before the failure decides which retry is possible.
    const QByteArray named
        = FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(u"Half"_s)}));
    struct Case {
        const char *name;
        std::function<void()> fail;
        QStringView path;
        QJsonObject body; // the keys the retry must send
    };
    // The error frame comes after the naming frame, so the server can be asked to answer a-9
    // again. The dropped stream is resumed through the question id u-9. The 503 arrives before any
    // id, which leaves sending the question again; its empty body means that only the path and the
    // request count are compared for that case.
    const std::vector<Case> cases {
        {"a server error asks the server to answer again",
         [&] {
             answerChatHeld({named, FakeChatService::frame(u"error"_s, QJsonObject {{u"error"_s, u"busy"_s}})}, {},
                            u"r1"_s);
         },
         FakeChatService::kRechatPath, QJsonObject {{u"conversationId"_s, u"c-9"_s}, {u"messageId"_s, u"a-9"_s}}},
        {"a dropped stream resumes the reply",
         [&] {
             gateway.route("POST", FakeChatService::kChatPath.toString(),
                           FakeResponse::eventStream({StreamStep::write(named), StreamStep::drop()}));
         },
         FakeChatService::kRecoverPath, QJsonObject {{u"userMessageId"_s, u"u-9"_s}}},
        {"a failure before the reply was named sends the question again",
         [&] { gateway.route("POST", FakeChatService::kChatPath.toString(), FakeResponse::error(503)); },
         FakeChatService::kChatPath, QJsonObject {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeSession();
        c.fail();
        send(u"Tell me"_s);
        ASSERT_TRUE(waitUntil([&] { return chatSessionErrorOf(lastMessage()).has_value(); }));
        const ChatMessage failed = lastMessage();
        // Working answers go in only after the failure has been seen. Installed earlier, they
        // would replace the failing route and there would be nothing to retry.
        FakeChatService::install(gateway);
        // When the question is sent again, the failed send already counts as a request on the same
        // path. Comparing with the count just before the retry isolates the one request that the
        // retry adds.
        const int before = int(gateway.requestsTo(c.path.toString()).size());
        session->retryFailedAssistantMessage(failed);
        ASSERT_TRUE(waitUntilIdle());
        const QList<RecordedRequest> sent = gateway.requestsTo(c.path.toString());
        ASSERT_EQ(sent.size(), before + 1);
        const QJsonObject body = sent.constLast().json().object();
        for (auto it = c.body.begin(); it != c.body.end(); ++it)
            EXPECT_EQ(body.value(it.key()), it.value()) << it.key().toStdString();
        // The retry must fill the failed reply instead of adding another one, so the id stays the
        // same under all three strategies.
        EXPECT_EQ(lastMessage().id(), failed.id());
        EXPECT_FALSE(chatSessionErrorOf(lastMessage()));
        // Recover keeps what arrived and appends; rechat and resend start the reply afresh.
        EXPECT_EQ(lastMessage().content().startsWith(u"Half"_s), c.path == FakeChatService::kRecoverPath);
    }
}

TEST_F(ChatSessionActionsTest, RegeneratingTheLatestReplyRechatsInPlace)
{
    openConversation(u"c-1"_s);
    const ChatMessage latest = messageWithId(u"one-a2"_s);
    // The task is kept and not awaited yet, so the next check sees the state right after the call,
    // before the answer has been waited for.
    QCoro::Task<> regenerating = session->regenerateAssistantMessage(latest);
    EXPECT_TRUE(session->state().isStreaming);
    ASSERT_TRUE(test::waitFor(std::move(regenerating)));
    ASSERT_TRUE(waitUntilIdle());
    const QList<RecordedRequest> sent = gateway.requestsTo(FakeChatService::kRechatPath.toString());
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = sent.first().json().object();
    EXPECT_EQ(body.value(u"conversationId"_s).toString(), u"c-1"_s);
    EXPECT_EQ(body.value(u"messageId"_s).toString(), u"one-a2"_s);
    EXPECT_EQ(body.value(u"mode"_s).toString(), u""_s);
    EXPECT_FALSE(ids().contains(u"one-a2"_s));
    // The conversation has three turns, q0/a0 to q2/a2. The old reply one-a2 goes and a new one
    // with an "ai_" id takes its place, so the count remains 6.
    ASSERT_EQ(session->state().messages.size(), 6);
    EXPECT_TRUE(lastMessage().id().startsWith(u"ai_"_s));
    EXPECT_EQ(page->toasts, QStringList {S::current().chatRegenerating()});
}

// An earlier reply cannot be answered again in place, so its whole turn is deleted on the server
// and the question is asked anew. Of six messages, q0 and a0 go, which leaves four; the repeated
// question then sits at index 4 and its reply at index 5.
TEST_F(ChatSessionActionsTest, RegeneratingAnEarlierReplyAsksTheQuestionAgainAtTheEnd)
{
    openConversation(u"c-1"_s);
    // The second argument turns off the progress toast, which is why the toast list must still be
    // empty further down.
    ASSERT_TRUE(test::waitFor(session->regenerateAssistantMessage(messageWithId(u"one-a0"_s), false)));
    EXPECT_EQ(
        history->messageDeletions().constLast(),
        (QJsonObject {{u"conversationId"_s, u"c-1"_s}, {u"messageIds"_s, QJsonArray {u"one-q0"_s, u"one-a0"_s}}}));
    ASSERT_TRUE(waitUntilIdle());
    const QStringList shown = ids();
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown.first(), u"one-q1"_s);
    EXPECT_EQ(session->state().messages.at(4).content(), u"Question 0"_s) << "the question reappears at the end";
    EXPECT_TRUE(page->toasts.isEmpty()) << "no progress toast was asked for";

    // Now the deletion fails. The action has to stop there with a toast, since going on would show
    // the question twice.
    history->setFailing(true);
    ASSERT_TRUE(test::waitFor(session->regenerateAssistantMessage(messageWithId(u"one-a1"_s))));
    EXPECT_EQ(page->toasts, QStringList {S::current().chatRegenerateFailed()});
    EXPECT_EQ(ids().size(), 6) << "nothing was sent";
}

TEST_F(ChatSessionActionsTest, RegeneratingNeedsIdsAndNoReplyInProgress)
{
    // The offline send leaves a reply that never got its server ids, and regenerating needs them.
    page->offline = true;
    send(u"Offline"_s);
    ASSERT_TRUE(test::waitFor(session->regenerateAssistantMessage(lastMessage())));
    EXPECT_EQ(page->toasts.constLast(), S::current().chatMissingParams());

    page->offline = false;
    openConversation(u"c-1"_s);
    // The held answer sends no frames and keeps the stream open, so the session is still streaming
    // when both actions are tried. Each is refused although the messages passed in are stored ones
    // with proper ids.
    answerChatHeld({});
    send(u"Streaming"_s);
    ASSERT_TRUE(test::waitFor(session->regenerateAssistantMessage(messageWithId(u"one-a2"_s))));
    EXPECT_EQ(page->toasts.constLast(), S::current().chatGenerationInProgress());
    session->retryFailedAssistantMessage(messageWithId(u"one-a1"_s));
    EXPECT_EQ(page->toasts.constLast(), S::current().chatGenerationInProgress());
}

TEST_F(ChatSessionActionsTest, DeletingRemovesOnlyTheChosenMessage)
{
    openConversation(u"c-1"_s);
    ASSERT_TRUE(test::waitFor(session->deleteUserMessage(messageWithId(u"one-q1"_s))));
    EXPECT_EQ(history->messageDeletions().constLast(),
              (QJsonObject {{u"conversationId"_s, u"c-1"_s}, {u"messageId"_s, u"one-q1"_s}}));
    EXPECT_FALSE(ids().contains(u"one-q1"_s));
    EXPECT_TRUE(ids().contains(u"one-a1"_s)) << "its reply stays";
    EXPECT_EQ(page->toasts.constLast(), S::current().chatDeleted());

    // The list holds the answers the page gives to confirmation prompts. After a refusal the
    // deletion count is still 1, from the question deleted above, so no request went out.
    page->confirmations = {false};
    ASSERT_TRUE(test::waitFor(session->deleteAssistantMessage(messageWithId(u"one-a1"_s))));
    EXPECT_TRUE(ids().contains(u"one-a1"_s)) << "not confirmed";
    EXPECT_EQ(history->messageDeletions().size(), 1);
    page->confirmations = {true};
    // Gives the reply a saved mark and makes it the one being read aloud, so that its deletion has
    // both to clear up. The stop count is sampled because only its growth matters.
    session->setKnowledgeSaved(u"one-a1"_s, true);
    tts->reading = messageWithId(u"one-a1"_s).id();
    const int stops = tts->stops;
    ASSERT_TRUE(test::waitFor(session->deleteAssistantMessage(messageWithId(u"one-a1"_s))));
    EXPECT_FALSE(ids().contains(u"one-a1"_s));
    EXPECT_EQ(tts->stops, stops + 1) << "the reply being read stops with it";
    EXPECT_TRUE(session->state().knowledgeSavedIds.isEmpty()) << "its marks go with it";

    page->confirmations = {true};
    // The id set as being read was one-a1, so deleting one-a0 must not raise the stop count.
    ASSERT_TRUE(test::waitFor(session->deleteAssistantMessage(messageWithId(u"one-a0"_s))));
    EXPECT_EQ(tts->stops, stops + 1) << "another reply read aloud goes on";

    // When the server refuses the deletion, the message must still be in the list afterwards.
    history->setFailing(true);
    ASSERT_TRUE(test::waitFor(session->deleteUserMessage(messageWithId(u"one-q2"_s))));
    EXPECT_EQ(page->toasts.constLast(), S::current().chatDeleteFailed());
    EXPECT_TRUE(ids().contains(u"one-q2"_s));
}

// Editing changes nothing in the conversation here: the page receives the question's text and id
// as a pair.
TEST_F(ChatSessionActionsTest, EditingHandsTheComposerTheMessage)
{
    openConversation(u"c-1"_s);
    ASSERT_TRUE(test::waitFor(session->editUserMessage(messageWithId(u"one-q2"_s))));
    ASSERT_EQ(page->edits.size(), 1);
    EXPECT_EQ(page->edits.first().first, u"Question 2"_s);
    EXPECT_EQ(page->edits.first().second, u"one-q2"_s);

    page->offline = true;
    send(u"Never named"_s);
    // The six stored messages take indexes 0 to 5, so index 6 is the question just sent. It failed
    // offline and has no server id, so the composer gets no second edit.
    ASSERT_TRUE(test::waitFor(session->editUserMessage(session->state().messages.at(6))));
    EXPECT_EQ(page->toasts.constLast(), S::current().chatMissingParams());
    EXPECT_EQ(page->edits.size(), 1);
}

TEST_F(ChatSessionActionsTest, EditingTheStreamingQuestionStopsTheReplyFirst)
{
    const QByteArray named
        = FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(u"Hi"_s)}));
    answerChatHeld({named});
    send(u"Change me"_s);
    // Waiting for "Hi" guarantees that the naming frame was handled. Without that the question
    // might not have its id u-9 yet when the edit starts.
    ASSERT_TRUE(waitUntil([&] { return lastMessage().content() == u"Hi"_s; }));
    // The session began empty, so the first message is the question whose reply is still
    // streaming. The edit has to send one stop request and end the streaming before it hands over
    // the text.
    ASSERT_TRUE(test::waitFor(session->editUserMessage(session->state().messages.first())));
    EXPECT_EQ(stopRequests(), 1);
    EXPECT_FALSE(session->state().isStreaming);
    ASSERT_EQ(page->edits.size(), 1);
    EXPECT_EQ(page->edits.first(), (std::pair {u"Change me"_s, u"u-9"_s})) << "with the server id that arrived";
}

TEST_F(ChatSessionActionsTest, ANetworkDropMarksTheReplyOnceAndItsReturnRetriesIt)
{
    const QByteArray named
        = FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(u"Hi"_s)}));
    answerChatHeld({named});
    send(u"Long"_s);
    ASSERT_TRUE(waitUntil([&] { return lastMessage().content() == u"Hi"_s; }));
    session->onConnectivityStatusChanged(NetworkConnectivityStatus::online, NetworkConnectivityStatus::offline);
    // The same drop is reported twice on purpose: the second report must not add another error
    // block, so the count below stays at 1.
    session->onConnectivityStatusChanged(NetworkConnectivityStatus::online, NetworkConnectivityStatus::offline);
    int soft = 0;
    const ChatMessage marked = lastMessage();
    for (const ChatContentBlock &block : marked.blocks())
        soft += block.isSoftNetworkError() ? 1 : 0;
    EXPECT_EQ(soft, 1);
    EXPECT_TRUE(session->state().isStreaming) << "the stream is left alone";

    // The first stream is still held open at this point. Working answers are needed before the
    // network returns, because the return is what starts the recover request.
    FakeChatService::install(gateway);
    session->onConnectivityStatusChanged(NetworkConnectivityStatus::offline, NetworkConnectivityStatus::online);
    ASSERT_TRUE(waitUntilIdle());
    const QList<RecordedRequest> recovered = gateway.requestsTo(FakeChatService::kRecoverPath.toString());
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_EQ(recovered.first().json().object().value(u"userMessageId"_s).toString(), u"u-9"_s);
    EXPECT_TRUE(lastMessage().content().startsWith(u"Hi"_s)) << "recover keeps what arrived and appends";
    EXPECT_FALSE(chatSessionErrorOf(lastMessage()));
}

TEST_F(ChatSessionActionsTest, FeedbackIsOptimisticAndRolledBack)
{
    openConversation(u"c-1"_s);
    const ChatMessage reply = messageWithId(u"one-a2"_s);
    ASSERT_TRUE(test::waitFor(session->submitAssistantFeedback(reply, AssistantMessageFeedback::like)));
    EXPECT_EQ(history->feedbacks().constLast().value(u"type"_s).toString(), u"like"_s);
    // The rating is sent with the id of the reply's content, which differs from the message id
    // that keys the local state.
    EXPECT_EQ(history->feedbacks().constLast().value(u"contentId"_s).toString(), u"ct-one-a2"_s);
    EXPECT_EQ(page->toasts.constLast(), S::current().chatFeedbackSuccess());
    EXPECT_EQ(session->state().feedbackByMessageId,
              (ChatFeedbackByMessageId {{u"one-a2"_s, AssistantMessageFeedback::like}}));

    history->setFailing(true);
    // Keeping the task unawaited makes the moment between the local change and the server's
    // refusal visible. The rating goes from like to dislike at once, then back to like.
    QCoro::Task<> disliking = session->submitAssistantFeedback(reply, AssistantMessageFeedback::dislike);
    EXPECT_EQ(session->state().feedbackByMessageId.first().second, AssistantMessageFeedback::dislike) << "at once";
    ASSERT_TRUE(test::waitFor(std::move(disliking)));
    EXPECT_EQ(session->state().feedbackByMessageId.first().second, AssistantMessageFeedback::like)
        << "the previous rating comes back";
    EXPECT_EQ(page->toasts.constLast(), S::current().chatFeedbackFailed());

    history->setFailing(false);
    // Taking a rating back is sent as "cancel", and the entry is removed from the state rather
    // than stored as none.
    ASSERT_TRUE(test::waitFor(session->submitAssistantFeedback(reply, AssistantMessageFeedback::none)));
    EXPECT_EQ(history->feedbacks().constLast().value(u"type"_s).toString(), u"cancel"_s);
    EXPECT_EQ(page->toasts.constLast(), S::current().chatFeedbackCancelled());
    EXPECT_TRUE(session->state().feedbackByMessageId.isEmpty());
}

TEST_F(ChatSessionActionsTest, AShareLinkNeedsANamedReply)
{
    openConversation(u"c-1"_s);
    const std::optional<MessageShareCreateResult> shared
        = test::waitFor(session->createAssistantShareLink(messageWithId(u"one-a1"_s)));
    // The optional comes from the wait and is checked before its value is used. A refused share
    // still yields a result, with the reason in its message.
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->isSuccess());
    page->offline = true;
    send(u"Unnamed"_s);
    const std::optional<MessageShareCreateResult> refused
        = test::waitFor(session->createAssistantShareLink(lastMessage()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->resMessage, S::current().chatShareLinkCreateFailed());
}

TEST_F(ChatSessionActionsTest, OlderPagesPageInAboveTheShownMessages)
{
    // Fifteen turns make 30 messages. The first page shows the latest 20, turns 5 to 14, and the
    // older page brings the 10 messages of turns 0 to 4. That puts long-q5 at index 10 after the
    // merge.
    history->setConversation(u"c-3"_s, fakeChatHistoryTurns(15, kSessionTestFirstMs, u"long"_s));
    openConversation(u"c-3"_s);
    ASSERT_EQ(session->state().messages.size(), 20);
    EXPECT_TRUE(session->state().hasMoreMessages);
    // A failed page must clear its loading flag and leave the list as it was, so that the same
    // page can be asked for again.
    history->setFailing(true);
    session->tryLoadOlderMessages();
    EXPECT_TRUE(session->state().isLoadingOlderMessages);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingOlderMessages; }));
    EXPECT_EQ(page->toasts.constLast(), S::current().chatMessagesLoadFailed());
    EXPECT_EQ(session->state().messages.size(), 20);

    history->setFailing(false);
    session->tryLoadOlderMessages();
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingOlderMessages; }));
    const QStringList shown = ids();
    ASSERT_EQ(shown.size(), 30);
    EXPECT_EQ(shown.first(), u"long-q0"_s);
    EXPECT_EQ(shown.at(10), u"long-q5"_s) << "the older page goes above in its own order";
    EXPECT_FALSE(session->state().hasMoreMessages);
    // With no more messages to load, another try must not reach the server, so the request count
    // stays the same.
    const int requests = int(gateway.requestsTo(FakeChatHistoryService::kMessagesPath.toString()).size());
    session->tryLoadOlderMessages();
    EXPECT_EQ(int(gateway.requestsTo(FakeChatHistoryService::kMessagesPath.toString()).size()), requests);
}

TEST_F(ChatSessionActionsTest, AnOlderPageThatArrivesAfterSwitchingConversationIsDropped)
{
    history->setConversation(u"c-3"_s, fakeChatHistoryTurns(15, kSessionTestFirstMs, u"long"_s));
    openConversation(u"c-3"_s);
    ASSERT_TRUE(session->state().hasMoreMessages);
    history->holdOlderPages(u"older"_s);
    session->tryLoadOlderMessages();
    // The request has to be held at the gateway before the conversation is switched; otherwise the
    // test would not cover an answer that arrives late.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"older"_s) == 1; }));

    openConversation(u"c-2"_s);
    const QStringList shown = ids();
    ASSERT_EQ(shown.size(), 4);
    // The page's answer reaches the session: its trace line is the sign.
    ScopedLogCapture log;
    // Tracing is turned on before the release, so the answer's log line cannot be missed. The
    // capture starts after c-2 has opened, so that conversation's own first page is not counted
    // and exactly one line is expected.
    LogInterceptor::setTraceForTesting(true);
    const auto pagesAnswered = [&] {
        return log.lines().filter(u"<-- 200"_s).filter(FakeChatHistoryService::kMessagesPath.toString()).size();
    };
    gateway.release(u"older"_s);
    ASSERT_TRUE(waitUntil([&] { return pagesAnswered() == 1; }));
    // The trace line shows the answer arriving, not the session finishing with it. Settling first
    // gives a wrong merge the chance to show up in the checks below.
    settle();
    EXPECT_EQ(ids(), shown) << "c-3's page is not merged into c-2";
    EXPECT_EQ(session->state().conversationId, u"c-2"_s);
    EXPECT_FALSE(session->state().isLoadingOlderMessages);
}

TEST_F(ChatSessionActionsTest, AFailedFirstPageIsRetriedWhenTheNetworkReturns)
{
    // The load fails while the page is offline, which leaves the failure flag set. Both conditions
    // are lifted before the status call, since that call starts the new load immediately.
    history->setFailing(true);
    page->offline = true;
    openConversation(u"c-1"_s);
    ASSERT_TRUE(session->state().initialLoadFailed);
    history->setFailing(false);
    page->offline = false;
    session->onConnectivityStatusChanged(NetworkConnectivityStatus::offline, NetworkConnectivityStatus::online);
    EXPECT_TRUE(session->state().isLoadingInitialMessages);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    EXPECT_FALSE(session->state().initialLoadFailed);
    EXPECT_EQ(session->state().messages.size(), 6);
}

} // namespace
} // namespace nolk::test
