/*
 * Drives a chat session against a scripted gateway and checks both the state it holds and what it
 * tells its page. A test first routes an answer, then sends a message or opens a conversation, and
 * reads the state either at once, for synchronous effects, or after waiting for the session to
 * become idle. Where order matters, a stream or answer stops at a named gate, which the test
 * releases once the competing action has been made. An answer must be routed before the send or
 * stop that is to receive it. The model tests cover how the selection depends on the settings, the
 * catalogue and the open conversation.
 */
#include "tests/unit/chat/chat_session_test_support.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/chat/chat_model_catalog_provider.h"
#include "app/providers/connectivity_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/chat_service.h"
#include "app/services/chat/conversation_service.h"
#include "runtime/async/sleep.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Asked for a long paragraph, the demo gateway streams one whole, and the
// demo replies keep their turn.
TEST_F(ChatSessionTest, AQuestionForALongParagraphStreamsOneAndTheDemoRepliesKeepTheirTurn)
{
    session->initialize(std::nullopt);
    send(u"Write a long paragraph"_s);
    ASSERT_TRUE(waitUntilIdle());
    const QString paragraph = FakeChatService::longParagraphReply().body;
    // The size counts UTF-16 units, so the paragraph must exceed 65536 of them. With no line break
    // in it, the reply is one unbroken block.
    EXPECT_GT(paragraph.size(), 64 * 1024);
    EXPECT_FALSE(paragraph.contains(u'\n'));
    EXPECT_TRUE(session->state().messages.constLast().content().contains(paragraph));
    send(u"Plan my week"_s);
    ASSERT_TRUE(waitUntilIdle());
    // Reply 0 is still the next one in the demo order, so the long paragraph did not use up a
    // turn. The first 20 characters are enough to recognise it.
    EXPECT_TRUE(session->state().messages.constLast().content().contains(FakeChatService::demoReply(0).body.left(20)));
}

// Looks at one turn twice: straight after the send, before any waiting, and again when the stream
// has ended. The first look covers the placeholder reply, the second the ids and mode that the
// stream brought.
TEST_F(ChatSessionTest, ASentMessageStreamsItsReplyIntoANewConversation)
{
    session->initialize(std::nullopt);
    send(u"Plan my week"_s, ChatSendOptions {.deepThinking = true, .webSearch = true});
    // A copy, not a live view: later changes of the session do not reach it, so it has to be
    // fetched again after the wait.
    ChatSessionState state = session->state();
    ASSERT_EQ(state.messages.size(), 2) << "the message and an empty reply show at once";
    EXPECT_EQ(state.messages.first().content(), u"Plan my week"_s);
    EXPECT_EQ(state.messages.first().role(), MessageRole::user);
    // The placeholder's id is the question's id with "ai_" in front, which ties the two together
    // before the server has given either of them an id.
    EXPECT_EQ(state.messages.constLast().id(), u"ai_"_s + state.messages.first().id());
    EXPECT_EQ(state.activeAssistantId, state.messages.constLast().id());
    EXPECT_TRUE(state.isStreaming);
    EXPECT_EQ(page->scrollsAfterSend, 1);

    ASSERT_TRUE(waitUntilIdle());
    state = session->state();
    // Kept for the second turn below, whose request must carry the conversation id of this first
    // one.
    const FakeChatIds ids = chat->lastIds();
    EXPECT_EQ(state.conversationId, ids.conversationId) << "the stream names the new conversation";
    // Refers into the local snapshot, so state must not be reassigned or changed while reply is in
    // use.
    const ChatMessage &reply = state.messages.constLast();
    EXPECT_EQ(reply.messageId(), ids.messageId);
    EXPECT_EQ(reply.pairedUserMessageId(), ids.userMessageId);
    EXPECT_EQ(state.messages.first().messageId(), ids.userMessageId);
    EXPECT_TRUE(reply.content().contains(FakeChatService::demoReply(0).body.left(20)));
    EXPECT_FALSE(chatSessionErrorOf(reply));
    EXPECT_EQ(state.currentConversationMode, FakeChatService::demoReply(0).conversationMode);
    EXPECT_EQ(page->firstReplies, QStringList {ids.conversationId});
    EXPECT_EQ(page->finishedReplies, QStringList {ids.conversationId});
    EXPECT_GT(page->follows, 0);
    // The read mark may come after the session is idle, so it is awaited on its own. Comparing the
    // whole list also catches a second mark.
    ASSERT_TRUE(waitUntil([&] { return !history->readMarks().isEmpty(); }));
    EXPECT_EQ(history->readMarks(), QStringList {ids.messageId}) << "read once, with the finished event's id";

    const QJsonObject body = lastChatBody();
    EXPECT_EQ(body.value(u"conversationId"_s).toString(), u""_s);
    // Deep thinking and web search leave as two separate fields: the first sets the mode, the
    // second the knowledge channel.
    EXPECT_EQ(body.value(u"mode"_s).toString(), u"Thinking"_s);
    EXPECT_EQ(body.value(u"knowledgeChannel"_s).toString(), u"web"_s);
    ASSERT_TRUE(waitUntil([&] { return !sentEvents().isEmpty(); }));
    EXPECT_EQ(sentEvents().constLast().value(u"has_attachment"_s), QVariant(false));

    // The next turn goes to the conversation the stream named.
    send(u"And next week?"_s, ChatSendOptions {.forceMode = u"Research"_s});
    ASSERT_TRUE(waitUntilIdle());
    const QJsonObject next = lastChatBody();
    EXPECT_EQ(next.value(u"conversationId"_s).toString(), ids.conversationId);
    EXPECT_EQ(next.value(u"mode"_s).toString(), u"Research"_s);
    // Two turns of a question and a reply each make four messages, so the second turn was appended
    // to the first.
    EXPECT_EQ(session->state().messages.size(), 4);
    EXPECT_EQ(page->firstReplies.size(), 1) << "only the first reply of a new conversation is announced";
}

TEST_F(ChatSessionTest, TextArrivingWhileAReplyStreamsGoesIntoTheComposer)
{
    // The first list of frames is written at once, the second only when the gate "hold" is
    // released, so the reply stays open in between.
    answerChatHeld(
        {FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(u"Hi"_s)}))},
        {FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {}, true))});
    send(u"First"_s);
    // One stream waiting at the gate proves that the request reached the gateway and its reply is
    // unfinished. Without this wait the second send would not surely meet a running stream.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"hold"_s) == 1; }));
    send(u"dictated while streaming"_s);
    // Blank text is neither sent nor put into the composer, so the list below still has a single
    // entry.
    send(u"   "_s);
    EXPECT_EQ(page->composerTexts, QStringList {u"dictated while streaming"_s}) << "kept, never dropped";
    EXPECT_EQ(session->state().messages.size(), 2) << "nothing was sent";
    EXPECT_EQ(chatRequests(), 1);
    gateway.release(u"hold"_s);
    ASSERT_TRUE(waitUntilIdle());
    // The closing frame has no body, so it ends the reply without adding to the "Hi" that came
    // before the gate.
    EXPECT_EQ(lastMessage().content(), u"Hi"_s);
}

TEST_F(ChatSessionTest, OnlyUploadedAttachmentsGoWithTheMessage)
{
    // Builds an attachment in a chosen upload state. Only a successful one gets its addresses, as
    // a failed upload has nothing the server could fetch.
    const auto attachment = [](QString name, AttachmentType type, UploadStatus status, QString mime) {
        Attachment a;
        a.name = name;
        a.type = type;
        a.status = status;
        a.mimeType = mime;
        a.size = 2048;
        if (status == UploadStatus::success) {
            a.url = u"https://oss.example/"_s + name;
            a.thumbUrl = u"https://oss.example/thumb/"_s + name;
        }
        return a;
    };
    send(u"Only text"_s,
         ChatSendOptions {.attachments
                          = {attachment(u"broken.png"_s, AttachmentType::image, UploadStatus::error, u"image/png"_s)}});
    ASSERT_TRUE(waitUntilIdle());
    QJsonObject body = lastChatBody();
    EXPECT_EQ(body.value(u"contents"_s).toArray().size(), 1) << "a failed upload sends the text alone";
    // Events are reported apart from the stream, so their number is awaited. One per sent message
    // is expected: 1 here and 2 after the second send.
    ASSERT_TRUE(waitUntil([&] { return sentEvents().size() == 1; }));
    EXPECT_EQ(sentEvents().constLast().value(u"has_attachment"_s), QVariant(false));

    send(u"With files"_s,
         ChatSendOptions {
             .attachments
             = {attachment(u"a.png"_s, AttachmentType::image, UploadStatus::success, u"image/png"_s),
                attachment(u"b.svg"_s, AttachmentType::image, UploadStatus::success, u"image/svg+xml"_s),
                attachment(u"c.pdf"_s, AttachmentType::file, UploadStatus::success, u"application/pdf"_s)}});
    ASSERT_TRUE(waitUntilIdle());
    body = lastChatBody();
    const QJsonArray contents = body.value(u"contents"_s).toArray();
    // One text part plus three uploaded files gives four. The text is at index 0 and the files
    // follow in the order given, a.png at 1, b.svg at 2 and c.pdf at 3.
    ASSERT_EQ(contents.size(), 4);
    // The whole object is compared, so a missing key and an additional one both fail the test.
    EXPECT_EQ(contents.at(1).toObject(),
              (QJsonObject {{u"type"_s, u"image"_s},
                            {u"url"_s, u"https://oss.example/a.png"_s},
                            {u"text"_s, u""_s},
                            {u"extra"_s,
                             QJsonObject {{u"name"_s, u"a.png"_s},
                                          {u"size"_s, 2048},
                                          {u"type"_s, u"image/png"_s},
                                          {u"thumbUrl"_s, u"https://oss.example/thumb/a.png"_s}}}}));
    // The helper did set a thumbnail address for b.svg, so its absence here shows that the request
    // left it out on account of the image type.
    EXPECT_FALSE(contents.at(2).toObject().value(u"extra"_s).toObject().contains(u"thumbUrl"_s))
        << "an SVG image sends no thumbnail";
    EXPECT_EQ(contents.at(3).toObject().value(u"type"_s).toString(), u"file"_s);
    ASSERT_TRUE(waitUntil([&] { return sentEvents().size() == 2; }));
    EXPECT_EQ(sentEvents().constLast().value(u"has_attachment"_s), QVariant(true));
    // Index 2 is the second question, since the first turn holds 0 and 1. All three files stay on
    // the message, although the request altered how the SVG was described.
    EXPECT_EQ(session->state().messages.at(2).attachments().size(), 3) << "the message keeps what it was given";
}

TEST_F(ChatSessionTest, AnOfflineSendFailsAtOnceWithoutARequest)
{
    // Has to be set before the send, which decides within the call whether to start a request.
    page->offline = true;
    send(u"No network"_s);
    // Read without waiting: the failed reply must already be there when send returns, with no
    // streaming phase in between.
    const ChatSessionState state = session->state();
    ASSERT_EQ(state.messages.size(), 2);
    EXPECT_FALSE(state.isStreaming);
    // The pair is the error text followed by the retry strategy. Nothing reached the server, so
    // sending the question again is the way to retry.
    EXPECT_EQ(chatSessionErrorOf(state.messages.constLast()), (std::pair {u"Offline send"_s, u"resend"_s}));
    EXPECT_EQ(chatRequests(), 0);
    EXPECT_TRUE(page->toasts.isEmpty()) << "the reply shows the failure card";
    // The failure event goes out after send has returned, unlike the failed reply itself, so it
    // needs a wait.
    ASSERT_TRUE(waitUntil([&] { return !sentEvents(u"chat_message_sent_failed"_s).isEmpty(); }));
    EXPECT_EQ(sentEvents(u"chat_message_sent_failed"_s).constLast().value(u"failure_reason"_s),
              QVariant(u"Offline send"_s));
}

TEST_F(ChatSessionTest, TurnsWithinOneMillisecondEachKeepTheirOwnReply)
{
    // The clock stands still: every turn is made in the same millisecond.
    ScopedFakeClock clock;
    // Offline turns finish inside send, so nothing here depends on waiting while the clock stands
    // still.
    page->offline = true;
    send(u"First"_s);
    send(u"Second"_s);
    const QList<ChatMessage> messages = session->state().messages;
    ASSERT_EQ(messages.size(), 4);
    QSet<QString> ids;
    for (const ChatMessage &message : messages)
        ids.insert(message.id());
    // The set drops duplicates, so a size of 4 means that no two of the four messages share an id.
    // An id made from the time alone would fail here.
    EXPECT_EQ(ids.size(), 4) << "every message has an id of its own";
    // Questions sit at 0 and 2, their replies at 1 and 3.
    for (const int reply : {1, 3}) {
        EXPECT_EQ(chatSessionErrorOf(messages.at(reply)), (std::pair {u"Offline send"_s, u"resend"_s})) << reply;
        // Counting shows where each failure landed. If the replies shared an id, the second error
        // could be added to the first reply, giving one of them two blocks and the other none.
        int errorBlocks = 0;
        for (const ChatContentBlock &block : messages.at(reply).blocks())
            errorBlocks += block.isError() ? 1 : 0;
        EXPECT_EQ(errorBlocks, 1) << reply;
    }
}

// Runs the failures through one session and checks the error text, the retry strategy and whether
// partial text survives. A reply counts as named once a message frame has brought its ids, and the
// strategy can depend on that: a server error gives "resend" before the naming and "rechat" after
// it.
TEST_F(ChatSessionTest, EveryFailureKindEndsInItsErrorBlockAndRetryStrategy)
{
    // Carries both the ids and the text "Half an", so a case that starts with this frame fails in
    // the middle of a reply the server already knows.
    const QByteArray named
        = FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(u"Half an"_s)}));
    // Each held stream waits at a gate of its own, never opened: what follows an
    // error is the next case's concern.
    struct Case {
        // Shown by the trace when a check fails, to tell which case it was.
        const char *name;
        // Installs the gateway's answer. It runs just before the case's send, because each new
        // route has to take the place of the previous case's.
        std::function<void()> answer;
        QString text; // "" when only the strategy is checked
        QString strategy;
        // Whether "Half an" must still be in the reply after the failure.
        bool keepsBody;
    };
    const std::vector<Case> cases {
        {"a server error before the reply is named",
         [&] {
             answerChatHeld({FakeChatService::frame(u"error"_s, QJsonObject {{u"error"_s, u"quota"_s}})}, {}, u"g1"_s);
         },
         u"quota"_s, u"resend"_s, false},
        {"a server error of a named reply",
         [&] {
             answerChatHeld({named, FakeChatService::frame(u"error"_s, QJsonObject {{u"error"_s, u"busy"_s}})}, {},
                            u"g2"_s);
         },
         u"busy"_s, u"rechat"_s, true},
        {"an unreadable frame of a named reply",
         [&] {
             // The blank line completes the event, so the parser gets the whole of it and fails on
             // the broken JSON rather than waiting for more data.
             answerChatHeld({named, QByteArray("data: {oops\n\n")}, {}, u"g3"_s);
         },
         QString(), u"resend"_s, true},
        {"a dropped stream of a named reply",
         [&] {
             // The connection breaks off with no error frame and no final message. As the server
             // knows this reply, the strategy is "recover" rather than a new send.
             gateway.route("POST", FakeChatService::kChatPath.toString(),
                           FakeResponse::eventStream({StreamStep::write(named), StreamStep::drop()}));
         },
         QString(), u"recover"_s, true},
        // The stream ends right after its error, with nothing but the error block.
        {"an HTTP error",
         [&] { gateway.route("POST", FakeChatService::kChatPath.toString(), FakeResponse::error(503)); },
         u"Empty stream"_s, u"resend"_s, false},
    };
    // The cases share one session and their messages pile up, so each check reads the newest
    // reply.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.answer();
        send(u"Tell me"_s);
        ASSERT_TRUE(waitUntilIdle());
        const ChatMessage reply = lastMessage();
        const std::optional<std::pair<QString, QString>> error = chatSessionErrorOf(reply);
        // A missing error ends the whole test here, not just this case, because the lines below
        // dereference the optional.
        ASSERT_TRUE(error);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(error->first, c.text);
        }
        EXPECT_EQ(error->second, c.strategy);
        EXPECT_EQ(reply.content().contains(u"Half an"_s), c.keepsBody) << "what arrived stays";
        int errorBlocks = 0;
        for (const ChatContentBlock &block : reply.blocks())
            errorBlocks += block.isError() ? 1 : 0;
        // Exactly one block: a failure must not be recorded a second time when the stream closes
        // after it.
        EXPECT_EQ(errorBlocks, 1);
    }
    EXPECT_TRUE(page->toasts.isEmpty());
}

TEST_F(ChatSessionTest, AStreamThatEndsWithoutContentFailsAsEmpty)
{
    // The stream shows progress, brings its ids and finishes properly, yet never delivers any
    // body.
    answerChatWith({FakeChatService::frame(u"progress"_s, QByteArray("Searching")),
                    FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {}, true))});
    send(u"Anything?"_s);
    ASSERT_TRUE(waitUntilIdle());
    // The error block is awaited by itself, so the check does not rely on its being there the
    // moment the session turns idle.
    ASSERT_TRUE(waitUntil([&] { return chatSessionErrorOf(lastMessage()).has_value(); }));
    // The text matches that of the HTTP error above, but the strategy differs: this reply was
    // named, so it can be recovered instead of sent again.
    EXPECT_EQ(chatSessionErrorOf(lastMessage()), (std::pair {u"Empty stream"_s, u"recover"_s}));
    // The "Searching" line from the progress frame must go away with the failure.
    EXPECT_FALSE(session->state().loadingText);
}

TEST_F(ChatSessionTest, StoppingBeforeTheReplyIsNamedCancelsHere)
{
    // A loading frame holds only text and no ids, so at the gate the session has no message id
    // that a stop request could carry.
    answerChatHeld({FakeChatService::frame(u"loading"_s, QByteArray("Thinking…"))},
                   {FakeChatService::frame(u"message"_s,
                                           chatSessionPayload(chatSessionIds(), {chatSessionBody(u"late"_s)}, true))});
    send(u"Stop me"_s);
    ASSERT_TRUE(waitUntil([&] { return session->state().loadingText == u"Thinking…"_s; }));
    const std::optional<bool> stopped = test::waitFor(session->stopConversation());
    // Comparing the optional with true also fails when it is empty, so a result that never came is
    // not taken for a success.
    EXPECT_EQ(stopped, true);
    EXPECT_EQ(stopRequests(), 0) << "nothing to name on the server";
    const ChatSessionState state = session->state();
    EXPECT_FALSE(state.isStreaming);
    EXPECT_FALSE(state.isStopping);
    EXPECT_FALSE(state.loadingText);
    EXPECT_FALSE(chatSessionErrorOf(state.messages.constLast()));
    EXPECT_EQ(test::waitFor(session->stopConversation()), false) << "nothing streams any more";
    // Opened only after the stop, so that the late body has every chance to arrive; settle then
    // gives it time to do harm before the check.
    gateway.release(u"hold"_s);
    settle();
    EXPECT_FALSE(lastMessage().content().contains(u"late"_s)) << "a late event changes nothing";
}

TEST_F(ChatSessionTest, StoppingANamedReplyAsksTheServerFirst)
{
    // Opens an existing conversation and waits for its page, so that the reply read below as the
    // last message is the new one and not part of a page still loading.
    session->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    // The conversation id equals that of the open conversation, as a follow-up turn there would
    // get. The message id is the one the stop request has to carry.
    const FakeChatIds ids {.conversationId = u"c-1"_s, .messageId = u"a-10"_s, .userMessageId = u"u-10"_s};
    answerChatHeld({FakeChatService::frame(u"message"_s, chatSessionPayload(ids, {chatSessionBody(u"Part"_s)}))},
                   {FakeChatService::frame(u"message"_s, chatSessionPayload(ids, {chatSessionBody(u" more"_s)})),
                    FakeChatService::frame(u"message"_s, chatSessionPayload(ids, {}, true))});
    send(u"Long answer"_s);
    ASSERT_TRUE(waitUntil([&] { return lastMessage().content() == u"Part"_s; }));

    // Refused: the server's reason, and the reply goes on.
    gateway.route("POST", FakeChatService::kStopPath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"E500"_s, u"already finishing"_s));
    EXPECT_EQ(test::waitFor(session->stopConversation()), false);
    EXPECT_EQ(page->toasts, QStringList {u"already finishing"_s});
    EXPECT_FALSE(session->state().isStopping);
    EXPECT_TRUE(session->state().isStreaming);
    // Refused again, now with a blank reason. A message of spaces counts as none, so the localised
    // fallback text is shown instead of an empty toast.
    gateway.route("POST", FakeChatService::kStopPath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"E500"_s, u" "_s));
    EXPECT_EQ(test::waitFor(session->stopConversation()), false);
    EXPECT_EQ(page->toasts.constLast(), S::current().chatStopFailed());

    // Spaces and letter case around the result code do not matter: " ok " is accepted just like
    // "OK".
    gateway.route("POST", FakeChatService::kStopPath.toString(), FakeResponse::envelope(QJsonValue::Null, u" ok "_s));
    EXPECT_EQ(test::waitFor(session->stopConversation()), true);
    // Three stops were requested, two refused and one accepted; the last request is the accepted
    // one.
    const QJsonObject body = gateway.requestsTo(FakeChatService::kStopPath.toString()).constLast().json().object();
    EXPECT_EQ(body.value(u"conversationId"_s).toString(), u"c-1"_s);
    EXPECT_EQ(body.value(u"messageId"_s).toString(), u"a-10"_s);
    EXPECT_FALSE(session->state().isStreaming);
    // The rest of the reply is let through only now, after the accepted stop, to show that it no
    // longer changes the text.
    gateway.release(u"hold"_s);
    settle();
    EXPECT_EQ(lastMessage().content(), u"Part"_s) << "what arrived stays; later events do not";
    EXPECT_FALSE(chatSessionErrorOf(lastMessage()));
}

TEST_F(ChatSessionTest, ARefusedStopKeepsWhatArrivedWhileItWasAsked)
{
    const FakeChatIds ids {.conversationId = u"c-1"_s, .messageId = u"a-11"_s, .userMessageId = u"u-11"_s};
    session->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    // Two gates split the reply in three: "Part" at once, " more" while the stop is being asked,
    // and " and the end" after the refusal.
    gateway.route("POST", FakeChatService::kChatPath.toString(),
                  FakeResponse::eventStream(
                      {StreamStep::write(
                           FakeChatService::frame(u"message"_s, chatSessionPayload(ids, {chatSessionBody(u"Part"_s)}))),
                       StreamStep::hold(u"more"_s),
                       StreamStep::write(FakeChatService::frame(
                           u"message"_s, chatSessionPayload(ids, {chatSessionBody(u" more"_s)}))),
                       StreamStep::hold(u"end"_s),
                       StreamStep::write(FakeChatService::frame(
                           u"message"_s, chatSessionPayload(ids, {chatSessionBody(u" and the end"_s)}, true))),
                       StreamStep::end()}));
    const QByteArray refusal
        = QJsonDocument(QJsonObject {{u"resCode"_s, u"E500"_s}, {u"resMessage"_s, u"busy"_s}}).toJson();
    FakeResponse heldRefusal = FakeResponse::raw(refusal, "application/json");
    // Turns the plain answer into a stepwise one, so that the refusal is withheld until the gate
    // "stop" opens and the session stays in its stopping state meanwhile.
    heldRefusal.streamed = true;
    heldRefusal.steps = {StreamStep::hold(u"stop"_s), StreamStep::write(refusal), StreamStep::end()};
    gateway.route("POST", FakeChatService::kStopPath.toString(), heldRefusal);

    send(u"Long answer"_s);
    ASSERT_TRUE(waitUntil([&] { return lastMessage().content() == u"Part"_s; }));
    // Starts the stop without waiting for its result; waiting here would block, since the answer
    // is held at a gate that this test opens further down.
    const auto stopping = startTask(session->stopConversation());
    EXPECT_TRUE(session->state().isStopping);
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"stop"_s) == 1; }));
    gateway.release(u"more"_s);
    // The stream reaches the gate "end" only after writing " more", so the delta has left the
    // gateway. The settle that follows lets the session read it.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"end"_s) == 1; }));
    settle();
    EXPECT_EQ(lastMessage().content(), u"Part"_s) << "nothing is published while the stop is asked";
    gateway.release(u"stop"_s);
    ASSERT_TRUE(waitUntil([&] { return stopping->has_value(); }));
    // The first star reaches the optional, the second its value. That is valid only after the wait
    // above has seen a result.
    EXPECT_EQ(**stopping, false);
    EXPECT_EQ(page->toasts, QStringList {u"busy"_s});
    // The held delta shows up as soon as the refusal arrives, before any further frame is let
    // through.
    EXPECT_EQ(lastMessage().content(), u"Part more"_s) << "the delta that came meanwhile is not lost";
    EXPECT_TRUE(session->state().isStreaming);
    gateway.release(u"end"_s);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(lastMessage().content(), u"Part more and the end"_s) << "the reply goes on after the refusal";
    EXPECT_FALSE(chatSessionErrorOf(lastMessage()));
}

TEST_F(ChatSessionTest, AStopAnswerAboutAnEarlierTurnDoesNotStopTheNewReply)
{
    // Sets up two turns in one conversation with a stop that spans both: asked during the first
    // reply, answered during the second.
    session->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    const FakeChatIds first {.conversationId = u"c-1"_s, .messageId = u"a-12"_s, .userMessageId = u"u-12"_s};
    const FakeChatIds second {.conversationId = u"c-1"_s, .messageId = u"a-13"_s, .userMessageId = u"u-13"_s};
    // Makes a reply that shows its first part, waits at its own gate and then finishes with the
    // rest. Separate gate names let the test end the first reply while the second is still open.
    const auto reply = [](const FakeChatIds &ids, const QString &part, const QString &rest, const QString &gate) {
        return FakeResponse::eventStream(
            {StreamStep::write(FakeChatService::frame(u"message"_s, chatSessionPayload(ids, {chatSessionBody(part)}))),
             StreamStep::hold(gate),
             StreamStep::write(
                 FakeChatService::frame(u"message"_s, chatSessionPayload(ids, {chatSessionBody(rest)}, true))),
             StreamStep::end()});
    };
    // The server accepts this stop. The false result below therefore comes from the session
    // noticing that the reply has changed, not from a refusal.
    const QByteArray accepted = QJsonDocument(QJsonObject {{u"resCode"_s, u"OK"_s}}).toJson();
    FakeResponse heldAnswer = FakeResponse::raw(accepted, "application/json");
    heldAnswer.streamed = true;
    heldAnswer.steps = {StreamStep::hold(u"stop"_s), StreamStep::write(accepted), StreamStep::end()};
    gateway.route("POST", FakeChatService::kStopPath.toString(), heldAnswer);

    gateway.route("POST", FakeChatService::kChatPath.toString(), reply(first, u"Old"_s, u" answer"_s, u"first"_s));
    send(u"First"_s);
    ASSERT_TRUE(waitUntil([&] { return lastMessage().content() == u"Old"_s; }));
    const auto stopping = startTask(session->stopConversation());
    // The stop request must be at the gateway before the first reply is allowed to end; otherwise
    // the answer would not be one that crosses over into the next turn.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"stop"_s) == 1; }));
    // The first reply ends by itself while the stop is asked, and the user asks again.
    gateway.release(u"first"_s);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isStreaming; }));
    // Replaced only after the first stream has ended, so that the second send gets the reply with
    // its own ids.
    gateway.route("POST", FakeChatService::kChatPath.toString(), reply(second, u"New"_s, u" reply"_s, u"second"_s));
    send(u"Second"_s);
    ASSERT_TRUE(waitUntil([&] { return lastMessage().content() == u"New"_s; }));

    gateway.release(u"stop"_s);
    ASSERT_TRUE(waitUntil([&] { return stopping->has_value(); }));
    EXPECT_EQ(**stopping, false) << "the answer is about the first reply";
    EXPECT_TRUE(session->state().isStreaming) << "the new reply goes on";
    gateway.release(u"second"_s);
    ASSERT_TRUE(waitUntilIdle());
    // The text is complete, so the late stop answer neither ended the second stream nor cut off
    // its remainder.
    EXPECT_EQ(lastMessage().content(), u"New reply"_s);
    EXPECT_FALSE(chatSessionErrorOf(lastMessage()));
}

TEST_F(ChatSessionTest, SwitchingConversationEndsTheStreamAndLoadsTheOtherOne)
{
    answerChatHeld(
        {FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(u"Hi"_s)}))},
        {FakeChatService::frame(u"message"_s,
                                chatSessionPayload(chatSessionIds(), {chatSessionBody(u" there"_s)}, true))});
    send(u"Hello"_s);
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"hold"_s) == 1; }));
    // The earlier send may have reset the scroll position too, so the check below measures the
    // increase and not the total.
    const int resets = page->scrollResets;
    session->selectConversation(u"c-1"_s);
    // Read before any waiting: the switch itself must clear the old messages, end the stream and
    // show the loading state, without waiting for the page.
    ChatSessionState state = session->state();
    EXPECT_EQ(state.conversationId, u"c-1"_s);
    EXPECT_TRUE(state.messages.isEmpty());
    EXPECT_FALSE(state.isStreaming);
    EXPECT_TRUE(state.isLoadingInitialMessages);
    EXPECT_EQ(tts->stops, 1) << "read-aloud stops";
    EXPECT_EQ(page->scrollResets, resets + 1);
    EXPECT_EQ(page->offsetResets, 1);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    state = session->state();
    ASSERT_EQ(state.messages.size(), 6);
    EXPECT_EQ(state.messages.first().id(), u"one-q0"_s);
    EXPECT_FALSE(state.hasMoreMessages);
    // Lets the abandoned stream finish after the new page is shown. Its text must not be added to
    // the six loaded messages, nor its reply announced.
    gateway.release(u"hold"_s);
    settle();
    EXPECT_EQ(session->state().messages.size(), 6) << "the left conversation's stream writes nothing";
    EXPECT_TRUE(page->firstReplies.isEmpty());
}

TEST_F(ChatSessionTest, APageForAConversationTheUserLeftIsDropped)
{
    // c-2's page waits until c-1's has come back and been dropped.
    gateway.route("POST", FakeChatHistoryService::kMessagesPath.toString(), [&](const RecordedRequest &request) {
        const QString id = request.json().object().value(u"conversationId"_s).toString();
        // The stored items are in the order shown, while a page goes out newest first, so the loop
        // below turns them round.
        const QJsonArray items = history->items(id);
        QJsonArray newestFirst;
        // The index is signed, so an empty history starts at -1 and the loop is skipped.
        for (qsizetype i = items.size() - 1; i >= 0; --i)
            newestFirst.append(items.at(i));
        const QByteArray body
            = QJsonDocument(QJsonObject {{u"resCode"_s, u"OK"_s},
                                         {u"resContent"_s, QJsonObject {{u"pageContent"_s, newestFirst}}}})
                  .toJson(QJsonDocument::Compact);
        FakeResponse response = FakeResponse::raw(body, "application/json");
        // Only c-2 is held, with its id as the gate name. Other conversations, c-1 among them, are
        // answered straight away.
        if (id == u"c-2") {
            response.streamed = true;
            response.steps = {StreamStep::hold(id), StreamStep::write(body), StreamStep::end()};
        }
        return response;
    });
    session->initialize(u"c-1"_s);
    EXPECT_TRUE(session->state().isLoadingInitialMessages);
    EXPECT_EQ(page->rebuilds, 0) << "the page is being made";
    session->selectConversation(u"c-2"_s);
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"c-2"_s) == 1; }));
    // A later round trip: c-1's answer, sent first, has been read by now.
    const std::optional<ConversationMessagesFetchResult> probe
        = test::waitFor(ConversationService(auth).fetchMessages(QString(), u"c-1"_s, u"u-1001"_s));
    // The probe serves as proof only if it really brought a page, so a failed fetch ends the test
    // here.
    ASSERT_TRUE(probe && probe->page);
    settle();
    EXPECT_TRUE(session->state().messages.isEmpty()) << "c-1's page is not shown in c-2";
    // The dropped page must not end the loading state either, because c-2's own page is still on
    // its way.
    EXPECT_TRUE(session->state().isLoadingInitialMessages);
    gateway.release(u"c-2"_s);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    EXPECT_EQ(session->state().messages.size(), 4);
    EXPECT_EQ(session->state().messages.first().id(), u"two-q0"_s);
    EXPECT_EQ(session->state().conversationId, u"c-2"_s);
}

TEST_F(ChatSessionTest, AFailedFirstPageShowsTheFailureState)
{
    // Set before the conversation is opened, since opening it starts the fetch.
    history->setFailing(true);
    page->offline = true;
    session->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    // A flag of its own tells a failed load from an empty conversation, as both have no messages
    // and are no longer loading.
    EXPECT_TRUE(session->state().initialLoadFailed);
    EXPECT_TRUE(session->state().messages.isEmpty());
}

TEST_F(ChatSessionTest, ANewChatStartsEmptyWithThePreferredModel)
{
    // The spaces around the settings value are trimmed before it is stored and compared.
    session->syncPreferredModelFromSettings(u" model-p "_s);
    EXPECT_EQ(session->state().selectedModelId, u"model-p"_s) << "an untouched new chat follows the settings";
    session->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    session->syncPreferredModelFromSettings(u"model-q"_s);
    EXPECT_EQ(session->state().selectedModelId, QString()) << "an open conversation keeps its model";
    session->setSelectedModelId(u"menu-choice"_s);
    // The session already knows "model-q" from the call before, even though it did not select it
    // then. The value is unchanged, so the menu choice stays.
    session->syncPreferredModelFromSettings(u"model-q"_s);
    EXPECT_EQ(session->state().selectedModelId, u"menu-choice"_s) << "an equal settings choice changes nothing";

    const int stops = tts->stops;
    session->startNewChat();
    const ChatSessionState state = session->state();
    EXPECT_TRUE(state.messages.isEmpty());
    EXPECT_FALSE(state.conversationId);
    EXPECT_FALSE(state.hasMoreMessages);
    EXPECT_FALSE(state.isStreaming);
    // A new chat goes back to the last value synced from the settings, "model-q", and drops the
    // menu choice made in the previous conversation.
    EXPECT_EQ(state.selectedModelId, u"model-q"_s);
    EXPECT_EQ(tts->stops, stops + 1);

    send(u"In the new chat"_s);
    ASSERT_TRUE(waitUntilIdle());
    const QJsonObject body = lastChatBody();
    EXPECT_EQ(body.value(u"model"_s).toString(), u"model-q"_s);
    EXPECT_EQ(body.value(u"conversationId"_s).toString(), u""_s);
}

// The choice is a static function of the options and the conversation's model, so no session or
// gateway is needed. The trimmed model wins if it is offered and unlocked; otherwise the first
// unlocked option is taken, or an empty string when there is none.
TEST(ChatSessionModelTest, TheConversationsModelIsChosenOnlyWhenUnlocked)
{
    const auto option = [](QString model, bool unlocked) {
        ChatModelOption o;
        o.model = std::move(model);
        o.unlocked = unlocked;
        return o;
    };
    // The locked option comes first, so taking the first entry would be wrong. "free" stands
    // before "pro", so it is the fallback although both are unlocked.
    const QList<ChatModelOption> options {option(u"locked"_s, false), option(u"free"_s, true), option(u"pro"_s, true)};
    struct Case {
        const char *name;
        QList<ChatModelOption> options;
        std::optional<QString> model;
        QString expected;
    };
    const std::vector<Case> cases {
        {"offered and unlocked", options, u" pro "_s, u"pro"_s},
        {"offered but locked", options, u"locked"_s, u"free"_s},
        {"not offered", options, u"gone"_s, u"free"_s},
        {"none", options, std::nullopt, u"free"_s},
        {"nothing unlocked", {option(u"locked"_s, false)}, u"locked"_s, QString()},
        {"no options", {}, u"pro"_s, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatSessionNotifier::resolveSelectedModelForConversation(c.options, c.model), c.expected);
    }
}

TEST_F(ChatSessionTest, ACatalogueSelectsByTheChatItArrivesIn)
{
    ChatModelCatalog catalog;
    for (const auto &[model, unlocked] :
         {std::pair {u"model-a"_s, false}, std::pair {u"model-b"_s, true}, std::pair {u"model-c"_s, true}}) {
        ChatModelOption o;
        o.model = model;
        o.unlocked = unlocked;
        catalog.modelList.append(o);
    }
    // Matches the third option only after trimming. It is not the first unlocked one, so the check
    // can tell the catalogue's choice from the fallback.
    catalog.modelToUse = u" model-c "_s;
    session->applyModelCatalog(catalog);
    EXPECT_EQ(session->state().selectedModelId, u"model-c"_s) << "a new chat takes the catalogue's model";
    EXPECT_EQ(session->state().models.size(), 3);

    session->selectConversation(u"c-1"_s); // its model is model-a, which is locked
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    // The locked model-a falls back to the first unlocked option, model-b. Taking the catalogue's
    // choice would have given model-c.
    EXPECT_EQ(session->state().selectedModelId, u"model-b"_s);
    session->applyModelCatalog(catalog);
    EXPECT_EQ(session->state().selectedModelId, u"model-b"_s) << "an open conversation selects by its model";

    // A new chat has no fallback to the first unlocked option, unlike an open conversation: an
    // unknown name leaves the selection empty although model-b and model-c could be used.
    catalog.modelToUse = u"elsewhere"_s;
    session->startNewChat();
    session->applyModelCatalog(catalog);
    EXPECT_EQ(session->state().selectedModelId, QString()) << "a model to use that is not offered gives none";
    // A catalogue that could not be had empties the list of three and still ends the loading
    // state.
    session->applyModelCatalog(std::nullopt);
    EXPECT_TRUE(session->state().models.isEmpty());
    EXPECT_FALSE(session->state().isLoadingModels);
}

TEST_F(ChatSessionTest, LoadingModelsShowsLoadingUntilTheCatalogueArrives)
{
    ChatModelCatalog catalog;
    ChatModelOption option;
    option.model = u"m-1"_s;
    option.unlocked = true;
    catalog.modelList = {option};
    catalog.modelToUse = u"m-1"_s;
    // The catalogue has no options at first; the refresh brings them once the test opens the gate.
    auto calls = std::make_shared<int>(0);
    // The counter and the gate are shared pointers because the loader is copied on its way to the
    // provider. The copies must see one count and the same gate that this test opens.
    auto open = std::make_shared<bool>(false);
    const ChatModelCatalogLoader loader = [catalog, calls, open]() -> QCoro::Task<std::optional<ChatModelCatalog>> {
        // The first call gives false, hence an empty catalogue without a gate; from the second
        // call on the real one is returned, after the gate.
        const bool later = ++*calls > 1;
        // The coroutine is a lambda without captures that takes its values as parameters.
        // Parameters are copied into the coroutine's frame, whereas captures would live in the
        // closure, which is gone once the outer call returns.
        return [](ChatModelCatalog value, bool gated,
                  std::shared_ptr<bool> gate) -> QCoro::Task<std::optional<ChatModelCatalog>> {
            // Checks the gate every 5 ms, and the sleep in between lets the test's event loop run
            // on.
            while (gated && !*gate) {
                QCoro::Task<> waiting = sleepFor(std::chrono::milliseconds(5));
                co_await std::move(waiting);
            }
            co_return value;
        }(later ? catalog : ChatModelCatalog {}, later, open);
    };
    ProviderContainer canned({authServiceProvider.overrideWithValue(auth),
                              connectivityMonitorProvider.overrideWithValue(makeSettledConnectivityMonitor(false)),
                              chatModelCatalogLoaderProvider.overrideWithValue(loader)});
    // This read starts the first, empty load. Waiting for its value makes sure that loadModels
    // below triggers the second, gated call.
    canned.read(chatModelCatalogProvider);
    ASSERT_TRUE(waitUntil([&] { return canned.read(chatModelCatalogProvider).hasValue(); }));
    // The container, page and session are declared in this order so that they are destroyed in
    // reverse, the session first.
    ScriptedChatPage cannedPage(canned);
    ChatSessionNotifier cannedSession(chatService, std::make_shared<ConversationService>(auth),
                                      std::make_shared<FocusCardService>(auth), cannedPage, tts.get());
    // The task runs up to its first suspension when called, so the loading state can be checked at
    // once. It is kept in a variable to be awaited after the gate has been opened.
    QCoro::Task<> loading = cannedSession.loadModels();
    EXPECT_TRUE(cannedSession.state().isLoadingModels);
    *open = true;
    ASSERT_TRUE(test::waitFor(std::move(loading)));
    EXPECT_FALSE(cannedSession.state().isLoadingModels);
    EXPECT_EQ(cannedSession.state().selectedModelId, u"m-1"_s);
}

TEST_F(ChatSessionTest, EditingTheLatestQuestionReplacesItAndItsReply)
{
    session->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    send(u"Edited older"_s, ChatSendOptions {.originalMessageId = u"one-q0"_s});
    ASSERT_TRUE(waitUntilIdle());
    // The conversation opened with six messages; the edited question and its reply are appended,
    // which makes eight.
    EXPECT_EQ(session->state().messages.size(), 8) << "editing an older question removes nothing";

    // Index 6 is the question just sent and 7 its reply. The id is taken now, because the edit
    // below replaces that message.
    const QString latest = session->state().messages.at(6).id();
    send(u"Edited latest"_s, ChatSendOptions {.originalMessageId = latest});
    ASSERT_TRUE(waitUntilIdle());
    const ChatSessionState state = session->state();
    // Eight again: the latest question and its reply are removed and two new messages take their
    // places, 8 - 2 + 2.
    ASSERT_EQ(state.messages.size(), 8);
    EXPECT_EQ(state.messages.at(6).content(), u"Edited latest"_s);
    const QJsonObject body = lastChatBody();
    EXPECT_EQ(body.value(u"originalMessageId"_s).toString(), latest);
}

TEST_F(ChatSessionTest, DeferredStreamChangesArePublishedInOneRebuild)
{
    // Stands for a user who has scrolled up. It is set before the send, so that the whole reply
    // streams while changes are being deferred.
    page->deferring = true;
    send(u"Read history meanwhile"_s);
    // Counted after the send, which may rebuild the page for the new question; only changes from
    // the stream are to be held back.
    const int afterSend = page->rebuilds;
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(page->rebuilds, afterSend) << "no rebuild while the user reads older messages";
    EXPECT_FALSE(session->state().messages.constLast().content().isEmpty()) << "the data changed all the same";
    // The many deltas of the reply become one rebuild, and publishing clears the pending mark,
    // which is why the second call does nothing.
    session->applyDeferredStreamUi(false);
    EXPECT_EQ(page->rebuilds, afterSend + 1);
    session->applyDeferredStreamUi(false);
    EXPECT_EQ(page->rebuilds, afterSend + 1) << "nothing left to publish";
}

TEST_F(ChatSessionTest, AnUnmountedPageIsNotRebuiltAndLateResultsStop)
{
    answerChatHeld(
        {FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(u"Hi"_s)}))},
        {FakeChatService::frame(u"message"_s, chatSessionPayload(chatSessionIds(), {chatSessionBody(u"!"_s)}, true))});
    send(u"Hello"_s);
    ASSERT_TRUE(waitUntil([&] { return lastMessage().content() == u"Hi"_s; }));
    // From here the page counts as gone while the session still lives. The reply's remainder is
    // released only afterwards, so it arrives at an unmounted page.
    page->mounted = false;
    const int rebuilds = page->rebuilds;
    gateway.release(u"hold"_s);
    settle();
    EXPECT_EQ(lastMessage().content(), u"Hi"_s) << "events of an unmounted page are ignored";
    EXPECT_EQ(page->rebuilds, rebuilds);
    // Disposed first and then destroyed, as an owner would do it. The last settle runs whatever is
    // still queued, which must no longer touch the session; the pointer is empty from here on.
    session->dispose();
    session.reset();
    settle();
}

} // namespace
} // namespace nolk::test
