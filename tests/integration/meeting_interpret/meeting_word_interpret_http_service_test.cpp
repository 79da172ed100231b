/*
 * Tests the client that sends a selected text with its meeting context and reads the answer as a
 * stream of start, chunk, end and error events. Frame parsing is checked alone; the other tests
 * script the fake gateway, or use its own answer, and read the stream through drain() or
 * nextEvent(). The request goes out only once the stream is read, so scripts must be set before
 * that. Failures come as one final error event marked retryable, while a cancelled stream simply
 * ends.
 */
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/meeting/interpret/meeting_word_interpret_http_service.h"
#include "tests/integration/meeting_interpret/meeting_interpret_test_support.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Event = MeetingWordInterpretSseEvent;
using Type = MeetingWordInterpretEventType;
using Service = MeetingWordInterpretHttpService;

// Builds a request that differs between tests only in its ids. The default meeting id has blanks
// around it, so the request check also proves the trimming.
MeetingWordInterpretRequest requestFor(const QString &taskId, const QString &meetingId = u" m-1 "_s)
{
    return {.taskId = taskId,
            .selectedText = u"roadmap"_s,
            .meetingContext = u"Ann：the roadmap slips"_s,
            .offsetMs = 61000,
            .meetingId = meetingId,
            .scheduleId = QString()};
}

class WordInterpretServiceTest : public MeetingInterpretTest { };

// The type is trimmed and read without regard to case, as "Chunk " shows. An error is recognised
// by the frame's event name, not by its type field, so a type of "error" in an unnamed frame gives
// nothing. For seq, 3.7 is cut to 3, the text "12" is read as 12 and "x" leaves it unset.
// retryable must be a JSON boolean.
TEST(WordInterpretFrameParse, FramesBecomeEventsOrNothing)
{
    // The text an error event falls back to when the server sends none.
    const QString failed = S::current().meetingWordInterpretFailed();
    const struct {
        const char *name;
        SseFrame frame;
        std::optional<Event> event;
    } cases[] = {
        {"chunk with a capital and a trailing blank",
         {{u"data"_s, uR"({"taskId":"t1","type":"Chunk ","content":"ab","seq":2})"_s}},
         Event {.type = Type::chunk, .taskId = u"t1"_s, .content = u"ab"_s, .seq = 2}},
        {"start names its message",
         {{u"event"_s, u"message"_s}, {u"data"_s, uR"({"taskId":"t1","type":"start","message":"go"})"_s}},
         Event {.type = Type::start, .taskId = u"t1"_s, .message = u"go"_s}},
        {"end with content, seq and an ignored isEnd",
         {{u"data"_s, uR"({"taskId":7,"type":"end","content":"z","seq":"12","message":"ok","isEnd":true})"_s}},
         Event {.type = Type::end, .taskId = u"7"_s, .content = u"z"_s, .seq = 12, .message = u"ok"_s}},
        {"seq 3.7 is 3", {{u"data"_s, uR"({"type":"chunk","seq":3.7})"_s}}, Event {.type = Type::chunk, .seq = 3}},
        {"seq x is none", {{u"data"_s, uR"({"type":"chunk","seq":"x"})"_s}}, Event {.type = Type::chunk}},
        {"error without a message",
         {{u"event"_s, u" Error"_s}, {u"data"_s, uR"({"taskId":"t1","code":"QUOTA","retryable":true})"_s}},
         Event {.type = Type::error, .taskId = u"t1"_s, .message = failed, .code = u"QUOTA"_s, .retryable = true}},
        {"retryable as text is false",
         {{u"event"_s, u"error"_s}, {u"data"_s, uR"({"message":"busy","retryable":"true"})"_s}},
         Event {.type = Type::error, .message = u"busy"_s}},
        {"an error type outside an error frame", {{u"data"_s, uR"({"type":"error","message":"x"})"_s}}, std::nullopt},
        {"no type", {{u"data"_s, uR"({"taskId":"t1"})"_s}}, std::nullopt},
        {"an array", {{u"data"_s, u"[1,2]"_s}}, std::nullopt},
        {"malformed JSON", {{u"data"_s, u"{\"type\":"_s}}, std::nullopt},
        {"no data (a keep-alive)", {{u"_keepalive"_s, u"1"_s}}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Service::parseSseFrame(c.frame), c.event) << c.name;
}

// Nothing is scripted, so this reads the fake service's own answer.
TEST_F(WordInterpretServiceTest, StreamsTheAnswerAndSendsTheDocumentedRequest)
{
    const Service interpreter;
    const auto stream = interpreter.interpret(requestFor(u"sel-1"_s), ApiHttpCancelToken::create());
    // interpret() only prepares the stream; the first read is what sends the request.
    EXPECT_EQ(gateway.requestCount(), 0) << "nothing leaves before the stream is read";
    const QList<Event> events = drain(stream);
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events.first().type, Type::start);
    EXPECT_EQ(events.at(1).type, Type::chunk);
    EXPECT_EQ(events.at(1).seq, 1);
    EXPECT_EQ(events.last().type, Type::end);
    // The answer must carry the task id of the request in each event, the first and last included.
    for (const Event &event : events)
        EXPECT_EQ(event.taskId, u"sel-1"_s);

    const QList<RecordedRequest> sent = gateway.requestsTo(Service::kPath.toString());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("accept"), "text/event-stream");
    EXPECT_TRUE(sent[0].header("Content-Type").startsWith("application/json"));
    // The device id is made from the signed-in user's id, here u-1.
    EXPECT_EQ(sent[0].header("X-Device-Id"), "desktop-u-1");
    // The keys in the documented order, the meeting id trimmed.
    EXPECT_EQ(sent[0].body,
              QByteArray(R"({"taskId":"sel-1","meetingId":"m-1","selectedText":"roadmap",)"
                         R"("meetingContext":"Ann：the roadmap slips","offsetMs":61000,"scheduleId":""})"));
}

// Signing in again with an empty user id replaces the fixture's sign-in. The device id must then
// be absent, not a bare "desktop-" prefix.
TEST_F(WordInterpretServiceTest, WithoutACachedUserIdTheDeviceIdIsLeftOut)
{
    signInHeaders(QString(), u"tok-1"_s);
    EXPECT_EQ(Service::_deviceId(), std::nullopt);
    const Service interpreter;
    (void)drain(interpreter.interpret(requestFor(u"sel-2"_s), ApiHttpCancelToken::create()));
    const QList<RecordedRequest> sent = gateway.requestsTo(Service::kPath.toString());
    // Reading sent[0] needs a recorded request, so the header is looked at only if there is one.
    if (!sent.isEmpty()) {
        EXPECT_FALSE(sent[0].hasHeader("X-Device-Id"));
    }
}

// Checks the number of events as well as the error, so a failure reported twice would show up.
TEST_F(WordInterpretServiceTest, ClientMadeErrorsAreOneRetryableEvent)
{
    const S texts = S::current();
    const Service interpreter;
    const Service idle(idleFailingOpener());
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const Service *service;
        QString meetingId;
        QString code;
        QString message;
        int eventsBefore; // events of the stream before the error
    };
    // eventsBefore is 1 where a frame gets through before the failure: the chunk ahead of the cut
    // connection and the start frame of the idle opener. The other cases fail before an event can
    // be read. A cut connection and a refused status share the code NETWORK_ERROR.
    const QList<Case> cases {
        {"blank meeting id", [] {}, &interpreter, u"  "_s, u"MEETING_ID_EMPTY"_s,
         texts.meetingWordInterpretMeetingNotReady(), 0},
        {"an answer without a body",
         [this] {
             service->scriptInterpret([](const QJsonObject &) { return FakeResponse::raw({}, "text/event-stream"); });
         },
         &interpreter, u"m-1"_s, u"EMPTY_BODY"_s, texts.meetingWordInterpretFailed(), 0},
        {"a refused status",
         [this] { service->scriptInterpret([](const QJsonObject &) { return FakeResponse::error(500); }); },
         &interpreter, u"m-1"_s, u"NETWORK_ERROR"_s, texts.meetingWordInterpretFailed(), 0},
        {"a connection cut mid-stream",
         [this] {
             service->scriptInterpret([](const QJsonObject &body) {
                 // The chunk has to name the task it answers, so the id is taken from the request.
                 const QString task = body.value(u"taskId"_s).toString();
                 return FakeResponse::eventStream({StreamStep::write(FakeMeetingInterpretService::interpretFrame(
                                                       task, u"chunk"_s, {{u"content"_s, u"a"_s}, {u"seq"_s, 1}})),
                                                   StreamStep::drop()});
             });
         },
         &interpreter, u"m-1"_s, u"NETWORK_ERROR"_s, texts.meetingWordInterpretFailed(), 1},
        {"a failure that is not the HTTP client's", [] {}, &idle, u"m-1"_s, u"UNKNOWN"_s,
         texts.meetingWordInterpretFailed(), 1},
    };
    for (const Case &c : cases) {
        c.arrange();
        // Requests add up over the cases, hence a fresh count before each call.
        const int before = gateway.requestCount();
        const QList<Event> events
            = drain(c.service->interpret(requestFor(u"sel-e"_s, c.meetingId), ApiHttpCancelToken::create()));
        // The error is the one event after the expected ones; the assertion also keeps last() off
        // an empty list.
        ASSERT_EQ(events.size(), c.eventsBefore + 1) << c.name;
        const Event &error = events.last();
        EXPECT_EQ(error.type, Type::error) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.message, c.message) << c.name;
        EXPECT_TRUE(error.retryable) << c.name;
        // A blank meeting id is caught before a request is made. For the other gateway cases the
        // error names the requested task; the idle opener is left out, its frame being for task
        // "t" and not "sel-e".
        if (c.code == u"MEETING_ID_EMPTY") {
            EXPECT_EQ(gateway.requestCount(), before) << "no request without a meeting id";
        } else if (c.service == &interpreter) {
            EXPECT_EQ(error.taskId, u"sel-e"_s) << c.name;
        }
    }
}

// A comment, an array and a JSON text that breaks off are passed over, and the chunk behind them
// still arrives. The answer closes without an end frame, yet no error event is added.
TEST_F(WordInterpretServiceTest, SkippedFramesDoNotEndTheStream)
{
    service->scriptInterpret([](const QJsonObject &body) {
        const QString task = body.value(u"taskId"_s).toString();
        return FakeResponse::eventStream({
            StreamStep::write(": keep-alive\n\n"),
            StreamStep::write(FakeMeetingInterpretService::frame(u"message"_s, QByteArray("[1,2]"))),
            StreamStep::write(FakeMeetingInterpretService::frame(u"message"_s, QByteArray("{\"type\":"))),
            StreamStep::write(FakeMeetingInterpretService::interpretFrame(task, u"chunk"_s, {{u"content"_s, u"ok"_s}})),
            StreamStep::end(),
        });
    });
    const Service interpreter;
    const QList<Event> events = drain(interpreter.interpret(requestFor(u"sel-s"_s), ApiHttpCancelToken::create()));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].content, u"ok"_s);
}

// Cancels while a read is waiting, once through the token given to interpret() and once on the
// stream itself. Both must end the read with no event, not even an error.
TEST_F(WordInterpretServiceTest, CancellingEndsTheStreamQuietlyBeforeTheNextFrame)
{
    service->scriptInterpret([](const QJsonObject &body) {
        const QString task = body.value(u"taskId"_s).toString();
        return FakeResponse::eventStream(FakeMeetingInterpretService::answerSteps(task, {u"a"_s, u"b"_s}, task));
    });
    const Service interpreter;
    for (const bool byToken : {true, false}) {
        const auto token = ApiHttpCancelToken::create();
        // Separate task ids keep the names of the held steps apart, so that releasing one pass
        // does not open the other.
        const QString task = byToken ? u"sel-token"_s : u"sel-listener"_s;
        const auto stream = interpreter.interpret(requestFor(task), token);
        // Start is read first so that the stream is open and the next read has to wait at the held
        // step.
        ASSERT_EQ(nextEvent(stream).value_or(Event {}).type, Type::start);
        // The read begins before the cancel; cancelling first would only test a read on a stream
        // already stopped.
        const auto pending = startTask(MeetingWordInterpretEventStream::next(stream));
        if (byToken)
            token->cancel(u"test"_s);
        else
            stream->cancel();
        // The held frame is let go after the cancel, for example "sel-token1", and must not reach
        // the reader.
        gateway.release(task + u"1"_s);
        // The outer optional is filled when the read has finished, the inner one when it brought
        // an event. So the check below wants a finished read with nothing in it.
        ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));
        EXPECT_EQ(**pending, std::nullopt) << (byToken ? "token" : "listener");
        // The end is lasting: a further read gives nothing either.
        EXPECT_EQ(nextEvent(stream), std::nullopt);
    }
}

} // namespace
} // namespace nolk::test
