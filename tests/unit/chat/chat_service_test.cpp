/*
 * Exercises the chat service against a fake gateway: the request bodies it posts, the typed events
 * it makes of a server-sent event stream, and the ways a stream can end. A typical test signs in,
 * scripts the reply as a series of writes, holds, drops and ends, then either drains the stream or
 * listens while something interrupts it. The route has to be set before the send, and a held
 * response is released by name later. The frame parser is also called directly, and the demo
 * replies are folded through the stream manager to compare the merged blocks with their source.
 */
#include "app/common/environment/app_environment.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/chat_service.h"
#include "app/services/chat/chat_stream_manager.h"
#include "app/services/core/api_service.h"
#include "app/services/location/user_location_service.h"
#include "runtime/clock/clock.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/chat/fake_gateway_chat.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/unit/chat/chat_session_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Turns a known answer into a task, the form in which the idle guard expects its probe. The value
// is copied when the call is made, so a later change of the caller's flag affects only later
// probes.
QCoro::Task<bool> chatProbeAnswers(bool reachable)
{
    co_return reachable;
}

// What one listener of a reply stream saw.
struct ChatHeard {
    QList<ChatStreamEvent> events;
    // A count and not a flag, so that a stream which ends twice can be told from one that ends
    // once.
    int ends = 0;
};

// Both callbacks share ownership of the record, so it stays valid for as long as the stream holds
// them. The extra callback runs after the event has been stored, so an event whose handler cancels
// the stream is still in the list.
std::shared_ptr<ChatHeard> chatListen(const std::shared_ptr<ChatEventStream> &stream,
                                      std::function<void(const ChatStreamEvent &)> also = {})
{
    auto heard = std::make_shared<ChatHeard>();
    // A refused listener would otherwise look just like a stream that sends nothing.
    EXPECT_TRUE(stream->listen(ChatStreamListener {
        .onEvent =
            [heard, also](const ChatStreamEvent &event) {
                heard->events.append(event);
                if (also)
                    also(event);
            },
        .onDone = [heard] { ++heard->ends; },
    }));
    return heard;
}

// Runs a stream to its end and returns what it sent. A timeout is recorded as a failure but does
// not stop the test, so the list may be empty or partial; check it before reading its last event.
QList<ChatStreamEvent> chatDrain(const std::shared_ptr<ChatEventStream> &stream)
{
    const std::shared_ptr<ChatHeard> heard = chatListen(stream);
    EXPECT_TRUE(waitUntil([&] { return heard->ends > 0; }));
    EXPECT_EQ(heard->ends, 1);
    return heard->events;
}

// Returns a copy, so the result outlives the list it came from, even when that list is a
// temporary. Without an error event the result is empty.
std::optional<ChatStreamEvent> chatFirstError(const QList<ChatStreamEvent> &events)
{
    for (const ChatStreamEvent &event : events) {
        if (event.isError())
            return event;
    }
    return std::nullopt;
}

// Sets up the sign-in service and the fake chat server, but leaves the chat service itself to each
// test, because one of them needs its own network probe.
class ChatServiceTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        // The stored location supplies the place fields of the request, such as the city and the
        // longitude that the body test compares.
        ASSERT_TRUE(storeChatTestLocation());
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        chat = FakeChatService::install(gateway);
    }
    void TearDown() override
    {
        // The chat service goes before the sign-in service it was built on. The location is reset
        // because it is shared by the whole process and would otherwise carry over into the next
        // test.
        service.reset();
        auth.reset();
        UserLocationService::resetForTesting();
        NetworkTestFixture::TearDown();
    }

    void signIn() { ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s)); }
    // A second call destroys the earlier service, so a reference from the first call must not be
    // used after it.
    ChatService &makeService(SseIdleWatchdog::Probe probe = {})
    {
        service = std::make_unique<ChatService>(auth, std::move(probe));
        return *service;
    }
    // Replaces the answer on the chat path alone; rechat, recover and stop keep whatever they were
    // given before.
    void answerChatWith(std::vector<StreamStep> steps)
    {
        gateway.route("POST", FakeChatService::kChatPath.toString(), FakeResponse::eventStream(std::move(steps)));
    }

    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakeChatService> chat;
    std::unique_ptr<ChatService> service;
};

TEST_F(ChatServiceTest, TheChatBodyCarriesItsKeysInOrderWithTheInputsOfTheMoment)
{
    signIn();
    // The body carries the time of sending, which cannot be known exactly, so it is bracketed by
    // this reading and one taken after the drain.
    const qint64 before = Clock::current().nowMs();
    const QJsonArray image {QJsonObject {{u"type"_s, u"image"_s},
                                         {u"url"_s, u"https://o/1.png"_s},
                                         {u"text"_s, u""_s},
                                         {u"extra"_s, QJsonObject {{u"name"_s, u"1.png"_s}}}}};
    const QList<ChatStreamEvent> events = chatDrain(makeService().sendMessage(
        image, u"c-1"_s, u"Thinking"_s, u"model-x"_s, u"Plan my week"_s, u"web"_s, u"u-old"_s));
    ASSERT_FALSE(events.isEmpty());
    const QList<RecordedRequest> sent = gateway.requestsTo(FakeChatService::kChatPath.toString());
    ASSERT_EQ(sent.size(), 1);
    const RecordedRequest &request = sent.first();
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const QByteArray &raw = request.body;
    // Looks at the raw bytes because a parsed QJsonObject sorts its keys and loses the order sent.
    // Each key must lie beyond the furthest one found so far. A missing key gives -1 and fails,
    // and the maximum keeps the mark from moving back, so later keys are still judged correctly.
    qsizetype at = -1;
    for (const char *key :
         {"\"responseMode\":\"streaming\"", "\"conversationId\":\"c-1\"",
          "\"contents\":", "\"inputs\":", "\"user_id\":\"u-1001\"",
          "\"user_now_date\":", "\"user_timezone\":", "\"user_province\":", "\"user_city\":", "\"user_district\":",
          "\"user_longitude\":", "\"user_latitude\":", "\"user_nickname\":\"Demo\"", "\"mode\":\"Thinking\"",
          "\"knowledgeChannel\":\"web\"", "\"model\":\"model-x\"", "\"originalMessageId\":\"u-old\""}) {
        const qsizetype found = raw.indexOf(key);
        EXPECT_GT(found, at) << key << " in " << raw.toStdString();
        at = std::max(at, found);
    }
    const QJsonObject body = request.json().object();
    const QJsonArray contents = body.value(u"contents"_s).toArray();
    // The text becomes an item of its own with an empty url, placed before the one attachment: 1 +
    // 1 = 2.
    ASSERT_EQ(contents.size(), 2);
    EXPECT_EQ(contents.at(0).toObject(),
              (QJsonObject {{u"type"_s, u"text"_s}, {u"text"_s, u"Plan my week"_s}, {u"url"_s, u""_s}}));
    EXPECT_EQ(contents.at(1), image.at(0)) << "attachment items go as given";
    const QJsonObject inputs = body.value(u"inputs"_s).toObject();
    EXPECT_EQ(inputs.value(u"user_city"_s).toString(), u"北京市"_s);
    // Coordinates travel as text with six decimals; a JSON number would read as an empty string
    // here.
    EXPECT_EQ(inputs.value(u"user_longitude"_s).toString(), u"116.480000"_s);
    EXPECT_FALSE(inputs.value(u"user_timezone"_s).toString().isEmpty());
    // The time is milliseconds written as text. A JSON number would become an empty string, then
    // 0, and fail the lower bound.
    const qint64 now = inputs.value(u"user_now_date"_s).toString().toLongLong();
    EXPECT_GE(now, before);
    EXPECT_LE(now, Clock::current().nowMs());
}

TEST_F(ChatServiceTest, AnEmptyTextWithOneImageSendsOnlyTheImage)
{
    signIn();
    const QJsonArray image {QJsonObject {{u"type"_s, u"image"_s}, {u"url"_s, u"https://o/1.png"_s}}};
    chatDrain(makeService().sendMessage(image, QString(), QString(), QString(), QString()));
    const QJsonObject body = gateway.requestsTo(FakeChatService::kChatPath.toString()).constLast().json().object();
    EXPECT_EQ(body.value(u"contents"_s).toArray(), image);
    // Missing values are treated differently by field: the conversation id is sent empty, the
    // knowledge channel falls back to auto, and the original message id is left out altogether.
    EXPECT_EQ(body.value(u"conversationId"_s).toString(), u""_s) << "a new conversation";
    EXPECT_EQ(body.value(u"knowledgeChannel"_s).toString(), u"auto"_s);
    EXPECT_FALSE(body.contains(u"originalMessageId"_s));
}

TEST_F(ChatServiceTest, ChatRechatAndRecoverStreamTypedEvents)
{
    signIn();
    ChatService &chatService = makeService();
    struct Case {
        const char *name;
        // A callable and not a ready stream, because starting a stream cancels the live one; each
        // has to be started only after the one before has been drained.
        std::function<std::shared_ptr<ChatEventStream>()> start;
        QStringView path;
        QByteArray body; // the exact body, "" when only the path is checked
    };
    const std::vector<Case> cases {
        {"chat",
         [&] { return chatService.sendMessage(std::nullopt, u"c-2"_s, {}, {}, u"Hi"_s); },
         FakeChatService::kChatPath,
         {}},
        {"rechat",
         [&] { return chatService.rechat(u"c-2"_s, u"a-1"_s, u"chat"_s, u"m"_s); },
         FakeChatService::kRechatPath,
         {}},
        {"recover", [&] { return chatService.recover(u"u-1"_s); }, FakeChatService::kRecoverPath,
         R"({"userMessageId":"u-1"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ChatStreamEvent> events = chatDrain(c.start());
        QStringList names;
        for (const ChatStreamEvent &event : events)
            names.append(event.event);
        EXPECT_TRUE(names.contains(u"loading"_s));
        EXPECT_TRUE(names.contains(u"agentType"_s));
        EXPECT_TRUE(names.contains(u"ping"_s));
        EXPECT_FALSE(names.contains(u"error"_s));
        ASSERT_FALSE(events.isEmpty());
        EXPECT_TRUE(events.constLast().finished) << "the stream ends at the finished event";
        EXPECT_EQ(events.constLast().messageId, chat->lastIds().messageId);
        // The stream has ended by now, so the last recorded request is the one this case made.
        const RecordedRequest request = gateway.requests().constLast();
        EXPECT_EQ(request.path, c.path);
        if (!c.body.isEmpty()) {
            EXPECT_EQ(request.body, c.body);
        }
    }
    // Only the start can be compared exactly, since the inputs go on to hold the current time
    // after the user id.
    const QByteArray rechat = gateway.requestsTo(FakeChatService::kRechatPath.toString()).constLast().body;
    EXPECT_TRUE(rechat.startsWith(
        R"({"conversationId":"c-2","messageId":"a-1","mode":"chat","knowledgeChannel":"auto","model":"m","inputs":{"user_id":"u-1001",)"))
        << rechat.toStdString();
}

TEST_F(ChatServiceTest, WithoutASessionEveryStreamSaysNotLoggedInAndSendsNothing)
{
    ChatService &chatService = makeService();
    // The three streams exist before the first is drained. Each still ends with its own failure
    // and not with Cancelled, and the failure is not lost although the listener comes later.
    for (const std::shared_ptr<ChatEventStream> &stream :
         {chatService.sendMessage(std::nullopt, {}, {}, {}, u"x"_s), chatService.rechat(u"c"_s, u"m"_s, {}, {}),
          chatService.recover(u"u"_s)}) {
        const QList<ChatStreamEvent> events = chatDrain(stream);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.at(0), ChatStreamEvent::failure(u"Not logged in"_s, ChatStreamFailureKind::transport));
    }
    // Stop has no stream to report through, so the same refusal comes back as a reply object with
    // an error code.
    const std::optional<QJsonObject> stop = test::waitFor(chatService.stopGeneration(u"c"_s, u"m"_s));
    ASSERT_TRUE(stop);
    EXPECT_EQ(*stop, (QJsonObject {{u"resCode"_s, u"ERROR"_s}, {u"resMessage"_s, u"Not logged in"_s}}));
    EXPECT_EQ(gateway.requestCount(), 0);
}

TEST_F(ChatServiceTest, EveryFailureRowArrivesAsAnErrorEventWithItsKind)
{
    signIn();
    // A complete first frame, so that the rows which break off afterwards fail in a stream that
    // has already delivered an event.
    const QByteArray open = FakeChatService::frame(u"message"_s, QJsonObject {{u"messageId"_s, u"a-1"_s}});
    struct Case {
        const char *name;
        FakeResponse response;
        QString text;
        // Set where the end of the text depends on the network layer or the JSON parser and cannot
        // be fixed here.
        bool prefixOnly;
        ChatStreamFailureKind kind;
    };
    // The kind follows where the failure arose: transport for the connection and for a status
    // other than 200, even 204; server for text the server sent, whatever its wording; parse for a
    // payload that cannot be read. An error field wins over resMessage even when it is empty, and
    // the text is trimmed, so "  busy  " arrives as "busy".
    const std::vector<Case> cases {
        {"a status other than 200", FakeResponse::error(500), u"HTTP 500"_s, false, ChatStreamFailureKind::transport},
        {"a success other than 200", FakeResponse::raw({}, "text/event-stream", 204), u"HTTP 204"_s, false,
         ChatStreamFailureKind::transport},
        {"no answer at all", FakeResponse {}.withDrop(FakeDrop::BeforeResponse), u"Network error: "_s, true,
         ChatStreamFailureKind::transport},
        {"a cut in the body", FakeResponse::eventStream({StreamStep::write(open), StreamStep::drop()}),
         u"Network error: "_s, true, ChatStreamFailureKind::transport},
        {"an end without finished", FakeResponse::eventStream({StreamStep::write(open), StreamStep::end()}),
         u"Stream closed before finish"_s, false, ChatStreamFailureKind::transport},
        {"an error event in plain text",
         FakeResponse::eventStream({StreamStep::write("event: error\ndata: quota exceeded\n\n")}), u"quota exceeded"_s,
         false, ChatStreamFailureKind::server},
        {"a server text that speaks of cancelling is still the server's",
         FakeResponse::eventStream({StreamStep::write("event: error\ndata: Request cancelled upstream\n\n")}),
         u"Request cancelled upstream"_s, false, ChatStreamFailureKind::server},
        {"an error object's trimmed resMessage",
         FakeResponse::eventStream({StreamStep::write("event: error\ndata: {\"resMessage\":\"  busy  \"}\n\n")}),
         u"busy"_s, false, ChatStreamFailureKind::server},
        {"an empty error text still wins",
         FakeResponse::eventStream(
             {StreamStep::write("event: error\ndata: {\"error\":\"\",\"resMessage\":\"ignored\"}\n\n")}),
         u""_s, false, ChatStreamFailureKind::server},
        {"a payload with an error",
         FakeResponse::eventStream({StreamStep::write("data: {\"error\":\" model unavailable \"}\n\n")}),
         u"model unavailable"_s, false, ChatStreamFailureKind::server},
        {"an unreadable payload", FakeResponse::eventStream({StreamStep::write("data: {not json\n\n")}),
         u"Parse error: "_s, true, ChatStreamFailureKind::parse},
    };
    ChatService &chatService = makeService();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One service runs through the whole table, so each row also shows that the failure before
        // it does not block a new stream.
        gateway.route("POST", FakeChatService::kChatPath.toString(), c.response);
        const QList<ChatStreamEvent> events = chatDrain(chatService.sendMessage(std::nullopt, u"c"_s, {}, {}, u"x"_s));
        const std::optional<ChatStreamEvent> error = chatFirstError(events);
        ASSERT_TRUE(error);
        if (c.prefixOnly) {
            EXPECT_TRUE(error->text.startsWith(c.text)) << error->text.toStdString();
        } else {
            EXPECT_EQ(error->text, c.text);
        }
        EXPECT_EQ(error->failureKind, c.kind);
        EXPECT_FALSE(error->finished);
        EXPECT_TRUE(events.constLast().isError()) << "every stream here ends in an error event";
    }
    // The route still holds the answer of the last row, the unreadable payload. This check depends
    // on that row staying last in the table.
    EXPECT_TRUE(chatFirstError(chatDrain(chatService.sendMessage(std::nullopt, u"c"_s, {}, {}, u"x"_s)))
                    ->text.endsWith(u" — data: {not json"_s));
}

TEST_F(ChatServiceTest, AnUnreachableHostEndsTheStreamAsIdleNotAsCancelled)
{
    signIn();
    // One event arrives and then the response stays open in silence, which is the state the idle
    // guard has to judge.
    answerChatWith({StreamStep::write(FakeChatService::frame(u"loading"_s, QByteArray("Thinking"))),
                    StreamStep::hold(u"never"_s)});
    // In place before the stream starts, so that the idle time passes through advance and not in
    // real seconds.
    ScopedFakeClock clock;
    // The probe holds its own pointer to this flag, so its answer can be changed while the service
    // owns the probe, and the flag stays valid until the service is destroyed in TearDown.
    auto reachable = std::make_shared<bool>(true);
    ChatService &chatService = makeService([reachable](QUrl) { return chatProbeAnswers(*reachable); });
    const std::shared_ptr<ChatHeard> heard = chatListen(chatService.sendMessage(std::nullopt, u"c"_s, {}, {}, u"x"_s));
    // The stream must be running before the clock moves, or the silence would not be measured from
    // its first event.
    ASSERT_TRUE(waitUntil([&] { return !heard->events.isEmpty(); }));
    clock->advance(8s);
    EXPECT_EQ(heard->ends, 0) << "the host answered the probe";
    *reachable = false;
    // The same length of silence as before; only the probe's answer differs, so that alone decides
    // the ending.
    clock->advance(8s);
    ASSERT_TRUE(waitUntil([&] { return heard->ends == 1; }));
    ASSERT_EQ(heard->events.size(), 2);
    EXPECT_EQ(heard->events.at(1),
              ChatStreamEvent::failure(u"Stream idle: network unreachable"_s, ChatStreamFailureKind::transport))
        << "the guard's own verdict, though its cancellation reached the request";
    gateway.release(u"never"_s);
}

TEST_F(ChatServiceTest, ALocalCancelEndsTheStreamWithCancelled)
{
    signIn();
    answerChatWith(
        {StreamStep::write(FakeChatService::frame(u"loading"_s, QByteArray("Thinking"))), StreamStep::hold(u"gate"_s)});
    ChatService &chatService = makeService();
    // Both ways of stopping must look the same to the listener. Dispose comes second, so no
    // message is sent on a disposed service.
    for (const auto &stop :
         std::vector<std::function<void()>> {[&] { chatService.cancel(); }, [&] { chatService.dispose(); }}) {
        const std::shared_ptr<ChatHeard> heard
            = chatListen(chatService.sendMessage(std::nullopt, u"c"_s, {}, {}, u"x"_s));
        ASSERT_TRUE(waitUntil([&] { return !heard->events.isEmpty(); }));
        stop();
        ASSERT_TRUE(waitUntil([&] { return heard->ends == 1; }));
        // The loading event and then the failure: a cancel through the service is announced as an
        // event before the stream ends.
        ASSERT_EQ(heard->events.size(), 2);
        EXPECT_EQ(heard->events.at(1), ChatStreamEvent::failure(u"Cancelled"_s, ChatStreamFailureKind::cancelled));
    }
    chatService.cancel(); // nothing live: nothing happens
    gateway.release(u"gate"_s);
}

TEST_F(ChatServiceTest, ANewStreamSupersedesTheLiveOne)
{
    signIn();
    answerChatWith({StreamStep::write(FakeChatService::frame(u"loading"_s, QByteArray("Thinking"))),
                    StreamStep::hold(u"first"_s)});
    ChatService &chatService = makeService();
    const std::shared_ptr<ChatHeard> first = chatListen(chatService.sendMessage(std::nullopt, u"c"_s, {}, {}, u"1"_s));
    ASSERT_TRUE(waitUntil([&] { return !first->events.isEmpty(); }));
    // Puts the standard answers back for the rechat. The first request is already under way on its
    // held response and is not changed by this.
    FakeChatService::install(gateway);
    const QList<ChatStreamEvent> second = chatDrain(chatService.rechat(u"c"_s, u"a-1"_s, {}, {}));
    // The two streams end independently, so draining the second does not prove that the first has
    // been told.
    ASSERT_TRUE(waitUntil([&] { return first->ends == 1; }));
    EXPECT_EQ(first->events.constLast(), ChatStreamEvent::failure(u"Cancelled"_s, ChatStreamFailureKind::cancelled));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_TRUE(second.constLast().finished) << "the newer stream is untouched";
    gateway.release(u"first"_s);
}

TEST_F(ChatServiceTest, AListenerThatCancelsHearsNothingMore)
{
    signIn();
    // The frame behind the gate is the one that must not be heard; without it, silence after the
    // cancel would prove nothing.
    answerChatWith({StreamStep::write(FakeChatService::frame(u"loading"_s, QByteArray("one"))),
                    StreamStep::hold(u"gate"_s),
                    StreamStep::write(FakeChatService::frame(u"loading"_s, QByteArray("two")))});
    std::shared_ptr<ChatEventStream> stream = makeService().sendMessage(std::nullopt, u"c"_s, {}, {}, u"x"_s);
    // The cancel happens inside the delivery of the first event, so the stream has to cope with
    // being stopped by its own listener. The callback keeps its own pointer to the stream for
    // this.
    const std::shared_ptr<ChatHeard> heard
        = chatListen(stream, [stream](const ChatStreamEvent &) { stream->cancel(); });
    ASSERT_TRUE(waitUntil([&] { return !heard->events.isEmpty(); }));
    gateway.release(u"gate"_s);
    // A whole reply after it: what the cancelled one might still have sent has come by then.
    FakeChatService::install(gateway);
    ASSERT_FALSE(chatDrain(service->rechat(u"c"_s, u"a"_s, {}, {})).isEmpty());
    EXPECT_EQ(heard->events.size(), 1);
    // Cancelling the stream itself silences the listener completely, with no Cancelled event and
    // no end. A cancel through the service does report both.
    EXPECT_EQ(heard->ends, 0);
    EXPECT_FALSE(stream->listen({})) << "one listener only";
}

TEST_F(ChatServiceTest, KeepAlivesAreSkippedAndAFinishedPayloadEndsTheStream)
{
    signIn();
    // Five writes before the end give two events. The comment line and the event with an empty
    // name and no data are skipped, the empty object counts as a message, the answer closes the
    // stream, and the frame after it is not delivered.
    answerChatWith({StreamStep::write(": keep-alive\n\n"), StreamStep::write("event: message\ndata: {}\n\n"),
                    StreamStep::write("event: \n\n"),
                    StreamStep::write("event:  answer \ndata: {\"finished\":true,\"timestamp\":5}\n\n"),
                    StreamStep::write("data: {\"finished\":false}\n\n"), StreamStep::end()});
    const QList<ChatStreamEvent> events = chatDrain(makeService().sendMessage(std::nullopt, u"c"_s, {}, {}, u"x"_s));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).event, u"message"_s);
    EXPECT_TRUE(events.at(0).items.isEmpty());
    EXPECT_FALSE(events.at(0).finished);
    EXPECT_EQ(events.at(1).event, u"answer"_s) << "the name is trimmed";
    EXPECT_TRUE(events.at(1).finished);
    EXPECT_EQ(events.at(1).timestamp, 5);
}

TEST_F(ChatServiceTest, StopPostsTheIdsAndNeverFails)
{
    signIn();
    ChatService &chatService = makeService();
    gateway.routeEnvelope("POST", FakeChatService::kStopPath.toString(), QJsonValue(QJsonValue::Null));
    const std::optional<QJsonObject> stopped = test::waitFor(chatService.stopGeneration(u"c-1"_s, u"a-1"_s));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->value(u"resCode"_s).toString(), u"OK"_s);
    EXPECT_EQ(gateway.requestsTo(FakeChatService::kStopPath.toString()).constLast().json().object(),
              (QJsonObject {{u"conversationId"_s, u"c-1"_s}, {u"messageId"_s, u"a-1"_s}}));
    // A refused stop comes back as a value with an error code and a message, so the caller needs
    // no separate path for exceptions.
    gateway.route("POST", FakeChatService::kStopPath.toString(), FakeResponse::error(502));
    const std::optional<QJsonObject> failed = test::waitFor(chatService.stopGeneration(u"c-1"_s, u"a-1"_s));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->value(u"resCode"_s).toString(), u"ERROR"_s);
    EXPECT_FALSE(failed->value(u"resMessage"_s).toString().isEmpty());
}

// Calls the parser directly, which shows its rules for each kind of frame without a gateway or a
// session.
TEST(ChatServiceParseTest, FramesBecomeEvents)
{
    // The data of a ping is kept as plain text and is not read as JSON, although 42 would be valid
    // there.
    const ChatStreamEvent ping = ChatService::_parseEvent(u"ping"_s, u"42"_s);
    EXPECT_TRUE(ping.isPing());
    EXPECT_EQ(ping.text, u"42"_s);
    EXPECT_TRUE(ping.items.isEmpty());
    // Progress is plain text too, but it is wrapped as a single content item so that it can be
    // merged like other content.
    const ChatStreamEvent progress = ChatService::_parseEvent(u"progress"_s, u"Searching"_s);
    ASSERT_EQ(progress.items.size(), 1);
    EXPECT_EQ(progress.items.at(0).subType, u"progress"_s);
    EXPECT_EQ(progress.items.at(0).text, u"Searching"_s);
    EXPECT_EQ(ChatService::_parseEvent(u"agentType"_s, u"weather"_s).text, u"weather"_s);
    EXPECT_EQ(ChatService::_parseEvent(u"loading"_s, u"Reading"_s).loadingText(), u"Reading"_s);

    // In an error event the text and the ids are trimmed: " m " becomes "m" and " a " becomes "a".
    const ChatStreamEvent error
        = ChatService::_parseEvent(u"error"_s, uR"({"message":" m ","messageId":" a ","userMessageId":""})"_s);
    EXPECT_EQ(error.text, u"m"_s);
    EXPECT_EQ(error.messageId, u"a"_s);
    EXPECT_FALSE(error.userMessageId) << "empty is none";
    EXPECT_EQ(ChatService::_parseEvent(u"error"_s, uR"({"other":1})"_s).text, uR"({"other":1})"_s)
        << "no text field: the raw data";
    // Data that is not an object does not turn an error event into a parse failure; it remains the
    // server's error.
    EXPECT_EQ(ChatService::_parseEvent(u"error"_s, u"[1]"_s).failureKind, ChatStreamFailureKind::server);

    // The line breaks inside this literal fall between JSON tokens, where they count as white
    // space.
    const ChatStreamEvent full = ChatService::_parseEvent(
        u"message"_s, uR"({"conversationId":"c","messageId":"a","userMessageId":"u","projectId":"p","avatarId":"v",
            "conversationMode":"chat","researchConversationId":"r","timestamp":7,"finished":false,
            "data":[{"subType":"body","text":"你好"},{"type":"sources"}]})"_s);
    EXPECT_FALSE(full.isError());
    EXPECT_EQ(full.conversationId, u"c"_s);
    EXPECT_EQ(full.researchConversationId, u"r"_s);
    EXPECT_EQ(full.conversationMode, u"chat"_s);
    ASSERT_EQ(full.items.size(), 2);
    EXPECT_EQ(full.items.at(0).text, u"你好"_s);

    // Each of these is valid JSON with a wrong type somewhere, and nothing is converted: "yes" is
    // no boolean, 1.5 is no timestamp, 5 is no id, and the top level has to be an object. One bad
    // entry in the data array fails the whole frame.
    for (const QString &data :
         {uR"({"finished":"yes"})"_s, uR"({"timestamp":1.5})"_s, uR"({"messageId":5})"_s, uR"({"data":{"a":1}})"_s,
          uR"({"data":[1]})"_s, uR"({"data":[{"text":5}]})"_s, u"[]"_s}) {
        const ChatStreamEvent wrong = ChatService::_parseEvent(u"message"_s, data);
        EXPECT_EQ(wrong.failureKind, ChatStreamFailureKind::parse) << data.toStdString();
        EXPECT_TRUE(wrong.text.startsWith(u"Parse error: "_s));
        // The failure repeats the complete payload after the parser's message, so the cause can be
        // seen from the text alone.
        EXPECT_TRUE(wrong.text.endsWith(u" — data: "_s + data)) << wrong.text.toStdString();
    }
    // An error inside an ordinary message keeps its ids exactly as sent, unlike the ids of an
    // error event above.
    const ChatStreamEvent serverError
        = ChatService::_parseEvent(u"message"_s, uR"({"error":"no","conversationId":"c","messageId":" a "})"_s);
    EXPECT_EQ(serverError.failureKind, ChatStreamFailureKind::server);
    EXPECT_EQ(serverError.messageId, u" a "_s) << "untrimmed";
    // A blank error field leaves an ordinary event with no failure kind, while an error event with
    // an empty text is still a failure.
    EXPECT_EQ(ChatService::_parseEvent(u"message"_s, uR"({"error":"  "})"_s).failureKind, std::nullopt)
        << "a blank error is no error";
}

TEST(FakeChatServiceTest, ChunksCutACharacterAndLoseNoByte)
{
    const QByteArray bytes = FakeChatService::demoReply(0).frames({u"c"_s, u"a"_s, u"u"_s}, 3).join();
    const std::vector<StreamStep> steps = FakeChatService::chunked(bytes, 3);
    QByteArray joined;
    bool splitCharacter = false;
    for (const StreamStep &step : steps) {
        joined += step.bytes;
        // In UTF-8 the lead byte of a longer character has its top two bits set, while a following
        // byte has only the first. 0xE4 masked with 0xC0 gives 0xC0 and matches; 0xA0 gives 0x80
        // and does not. A chunk that ends on a lead byte has therefore cut its character in two.
        if (!step.bytes.isEmpty() && (uchar(step.bytes.back()) & 0xC0) == 0xC0)
            splitCharacter = true;
    }
    EXPECT_EQ(joined, bytes);
    EXPECT_TRUE(splitCharacter) << "a chunk ends after the lead byte of a character";
    // Keeps the average chunk below 48 bytes: 480 bytes would need at least 11 steps. Larger
    // chunks would make few cuts.
    EXPECT_GT(steps.size(), bytes.size() / 48);
}

// What the session does with a reply's events, for the ids and blocks only.
struct ChatFold {
    ChatStreamManager manager;
    // The pair as it stands before the server has named anything: the answer's id is the
    // question's id with ai_ in front.
    QList<ChatMessage> messages {
        ChatMessage({.id = u"1765000000000"_s, .content = u"question"_s, .role = MessageRole::user}),
        ChatMessage({.id = u"ai_1765000000000"_s, .role = MessageRole::assistant}),
    };
    // Stays the same for the whole reply, so the answer must keep its local id even after the
    // server ids have been added to it.
    const std::optional<QString> active = u"ai_1765000000000"_s;

    void apply(const ChatStreamEvent &event)
    {
        manager.patchStreamServerIds(active, event.messageId, messages, event.userMessageId);
        if (event.isLoading())
            manager.loadingText = event.loadingText();
        else if (event.event == u"agentType")
            manager.currentAgentType = event.text;
        // An event without a mode leaves the last known one in place and does not clear it.
        if (event.conversationMode && !event.conversationMode->isEmpty())
            manager.currentConversationMode = event.conversationMode;
        // Items are merged into the manager's blocks first, because the next step carries those
        // blocks over to the message. The flag passed there stays true until the finished event.
        for (const ChatContentItem &item : event.items)
            manager.mergeContentItem(item);
        manager.applyBlocks(active, !event.finished, messages);
    }
};

TEST_F(ChatServiceTest, EachDemoReplyMergesIntoExactlyItsBlocks)
{
    signIn();
    ChatService &chatService = makeService();
    // The count comes from the fake, so a newly added demo reply is covered without a change here.
    for (int index = 0; index < FakeChatService::demoReplyCount(); ++index) {
        SCOPED_TRACE(index);
        // Chosen before sending, because the fake needs to know the reply when the request
        // arrives.
        chat->setNextReply(index);
        const FakeChatReply reply = FakeChatService::demoReply(index);
        // A fresh fold for each reply, or the blocks of the one before would be merged into this
        // one.
        ChatFold fold;
        for (const ChatStreamEvent &event : chatDrain(chatService.sendMessage(std::nullopt, {}, {}, {}, u"q"_s)))
            fold.apply(event);
        const FakeChatIds &ids = chat->lastIds();
        QStringList shape;
        // Writing each block as type/subType lets one comparison catch a missing, extra, split or
        // misplaced block.
        for (const ChatContentBlock &block : fold.manager.blocks)
            shape.append(block.type() + u'/' + block.subType().value_or(QString()));
        // Built in the order the blocks must have, with optional parts only where the reply has
        // them. A title, no graph, two cards and sources give seven: thought, title, body, card,
        // card, sources, follow-ups. The comparison is an ASSERT because the indexes below rely on
        // it.
        QStringList expected {u"text/thought"_s};
        if (!reply.title.isEmpty())
            expected.append(u"text/title"_s);
        expected.append(u"text/body"_s);
        if (!reply.graph.isEmpty())
            expected.append(u"text/graph"_s);
        for (qsizetype i = 0; i < reply.cards.size(); ++i)
            expected.append(u"text/card"_s);
        if (!reply.sources.isEmpty())
            expected.append(u"sources/websources"_s);
        expected.append(u"suggestion/followUp"_s);
        ASSERT_EQ(shape, expected);

        const QList<ChatContentBlock> &blocks = fold.manager.blocks;
        EXPECT_EQ(blocks.at(0).text(), reply.thought);
        EXPECT_TRUE(blocks.at(0).extra()->contains(u"startTime"_s));
        EXPECT_TRUE(blocks.at(0).extra()->contains(u"endTime"_s));
        // The thought is at 0, so the body is at 1, or at 2 when a title stands between them.
        const qsizetype body = reply.title.isEmpty() ? 1 : 2;
        if (!reply.title.isEmpty()) {
            EXPECT_EQ(blocks.at(1).text(), reply.title);
        }
        EXPECT_EQ(blocks.at(body).text(), reply.body) << "every character whole across the chunk cuts";
        EXPECT_EQ(blocks.at(body).contentId(), ids.messageId + u"-body"_s);
        // Cards start after the body and the optional graph. With a title and a graph the body is
        // at 2, the graph at 3 and the first card at 4; with neither, the first card is at 2.
        const qsizetype cards = body + (reply.graph.isEmpty() ? 1 : 2);
        if (!reply.graph.isEmpty()) {
            EXPECT_EQ(blocks.at(body + 1).text(), reply.graph);
        }
        for (qsizetype i = 0; i < reply.cards.size(); ++i) {
            EXPECT_EQ(blocks.at(cards + i).text(), reply.cards.at(i));
            EXPECT_EQ(blocks.at(cards + i).businessType(), u"3"_s);
        }
        if (!reply.sources.isEmpty()) {
            // The follow-ups are always the last block here, so the sources are the last but one,
            // however many cards come before.
            EXPECT_EQ(blocks.at(blocks.size() - 2).extra()->value(u"sources"_s).toArray(), reply.sources);
        }
        EXPECT_EQ(blocks.constLast().suggestions(), reply.followUps);
        if (!reply.followUpContentId.isEmpty()) {
            EXPECT_EQ(blocks.constLast().contentId(), reply.followUpContentId);
        }
        // Both lines end up in the same field: a progress line replaces the loading line, and
        // without one the loading line remains.
        EXPECT_EQ(fold.manager.loadingText, reply.progressLine.isEmpty() ? reply.loadingLine : reply.progressLine);
        EXPECT_EQ(fold.manager.currentAgentType, reply.agentType);
        EXPECT_EQ(fold.manager.currentConversationMode, reply.conversationMode);

        const ChatMessage &user = fold.messages.at(0);
        const ChatMessage &answer = fold.messages.at(1);
        // The two messages have to point at each other by server id: the question also holds the
        // id of its answer, and the answer the id of its question.
        EXPECT_EQ(user.messageId(), ids.userMessageId);
        EXPECT_EQ(user.responseMessageId(), ids.messageId);
        EXPECT_EQ(answer.messageId(), ids.messageId);
        EXPECT_EQ(answer.pairedUserMessageId(), ids.userMessageId);
        // The message text is made of the text blocks in order, one newline between them, with
        // empty parts skipped. Thought T, body B and card C without title or graph give "T\nB\nC".
        // Sources and follow-ups do not appear in it.
        QString content = reply.thought;
        for (const QString &text : QStringList {reply.title, reply.body, reply.graph} + reply.cards) {
            if (!text.isEmpty())
                content += u'\n' + text;
        }
        EXPECT_EQ(answer.content(), content);
        EXPECT_EQ(answer.blocks(), blocks);
    }
}

} // namespace
} // namespace nolk::test
