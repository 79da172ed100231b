/*
 * Exercises the message pipe between an app end and a platform end, then the method channels,
 * event channels and plugin loading built on it. Each fixture owns a linked pair of messengers: a
 * test installs handlers on the platform end, sends or invokes from the app end, and lets the
 * event loop turn until the answer is back. Deliveries and replies need a turn of that loop, so a
 * check placed before a wait sees the state before delivery. Showing that something did not arrive
 * takes a round trip through the pipe first, because order is kept.
 */
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "runtime/async/sleep.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/channels/plugin_registrar.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_environment.h"
#include "tests/unit/runtime/channels_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Finishes without suspending, so a handler can answer at once through the coroutine interface.
// The result is taken by value and lives in the coroutine frame, independent of the caller's
// variable.
QCoro::Task<MethodResult> ready(MethodResult result)
{
    co_return result;
}

// Stands for a handler that has work to do: the answer comes only after the sleep, which the fake
// clock can bring to its end without real waiting.
QCoro::Task<MethodResult> answerAfter(std::chrono::milliseconds delay, MethodResult result)
{
    co_await sleepFor(delay);
    co_return result;
}

// A call started now whose result the test looks at later.
using Outcome = std::shared_ptr<std::optional<MethodResult>>;

// The reply to one send, checking that it did not come inside send().
std::optional<QByteArray> replyTo(BinaryMessenger &from, const QString &channel, const QByteArray &message = "m")
{
    // Shared with the callback rather than captured by reference: if the wait below gives up, a
    // reply that comes later still writes to live memory.
    auto reply = std::make_shared<std::optional<QByteArray>>();
    from.send(channel, message, [reply](const QByteArray &bytes) { *reply = bytes; });
    EXPECT_FALSE(reply->has_value()) << "replied inside send()";
    // The outcome of the wait is not checked here. On a timeout the optional stays empty, which
    // callers tell apart from a null reply, where it holds a null byte array.
    waitUntil([&] { return reply->has_value(); });
    return *reply;
}

// Keeps one word per callback in order, so a test can check how events, errors and the end
// interleave, while the payloads are kept apart for comparing values.
struct Recorded {
    QStringList order;
    QVariantList events;
    std::vector<MethodError> errors;
};

// The callbacks hold a reference to the record, so it has to stay alive for as long as they can
// still be called.
EventListener recordInto(Recorded &recorded)
{
    return EventListener {
        .onEvent =
            [&recorded](const QVariant &event) {
                recorded.order << u"event"_s;
                recorded.events << event;
            },
        .onError =
            [&recorded](const MethodError &error) {
                recorded.order << u"error"_s;
                recorded.errors.push_back(error);
            },
        .onEnd = [&recorded] { recorded.order << u"end"_s; },
    };
}

// An empty optional is how onListen and onCancel agree to a request; a MethodError in its place
// refuses it.
std::optional<MethodError> accepted()
{
    return std::nullopt;
}

// A private pipe per test, so nothing leaks into the process's own ends.
class ChannelsTest : public ::testing::Test {
protected:
    ChannelsTest()
    {
        // Both ends must be linked before a test sends anything, since a messenger without a peer
        // answers with null.
        BinaryMessenger::link(appEnd, platformEnd);
        platformEnd.setMessageHandler(u"nolk.test/flush"_s,
                                      [](const QByteArray &, BinaryMessenger::Reply reply) { reply("flushed"); });
    }

    // Deliveries are first in, first out: once a round trip is back, everything sent before it has arrived.
    void flushPipe() { ASSERT_EQ(replyTo(appEnd, u"nolk.test/flush"_s), QByteArray("flushed")); }

    // Channels made in a test body refer to these ends. The body's locals are destroyed before the
    // fixture's members, so the ends outlast them.
    BinaryMessenger appEnd;
    BinaryMessenger platformEnd;
};

using BinaryMessengerTest = ChannelsTest;
using MethodChannelTest = ChannelsTest;
using EventChannelTest = ChannelsTest;
using PluginRegistrarTest = ChannelsTest;

TEST_F(BinaryMessengerTest, DeliversToTheOtherEndAndRepliesOnALaterTurn)
{
    QByteArray received;
    std::optional<QByteArray> reply;
    platformEnd.setMessageHandler(u"nolk.test/echo"_s, [&](const QByteArray &message, BinaryMessenger::Reply answer) {
        received = message;
        answer(message + '!');
        // The answer has just been given on the line above, yet the sender's callback must not
        // have run, or a sender could be re-entered while the handler is still at work.
        EXPECT_FALSE(reply.has_value()) << "an answer given at once still waits for the loop";
    });

    appEnd.send(u"nolk.test/echo"_s, "hi", [&](const QByteArray &bytes) { reply = bytes; });

    // The byte array starts out null and the message is not empty, so a null value here shows that
    // the handler has not run yet.
    EXPECT_TRUE(received.isNull()) << "delivered inside send()";
    EXPECT_FALSE(reply.has_value());
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(received, QByteArray("hi"));
    EXPECT_EQ(*reply, QByteArray("hi!"));
}

// Covers three ways to find no handler: a name never registered, a handler taken away again, and a
// handler on the wrong end. Each must give a null reply instead of silence.
TEST_F(BinaryMessengerTest, UnansweredSendsReplyNull)
{
    int calls = 0;
    const auto counting = [&calls](const QByteArray &, BinaryMessenger::Reply reply) {
        ++calls;
        reply("answered");
    };
    platformEnd.setMessageHandler(u"nolk.test/gone"_s, counting);
    // An empty handler removes the registration, which the last check of this test confirms.
    platformEnd.setMessageHandler(u"nolk.test/gone"_s, {});
    // Registered on the sending side. A send looks for its handler at the peer, so this one must
    // not be called.
    appEnd.setMessageHandler(u"nolk.test/own-end"_s, counting);

    for (const QString &channel : {u"nolk.test/nobody"_s, u"nolk.test/gone"_s, u"nolk.test/own-end"_s}) {
        SCOPED_TRACE(channel.toStdString());
        const std::optional<QByteArray> reply = replyTo(appEnd, channel);
        ASSERT_TRUE(reply.has_value());
        // Null is different from having no reply: the optional is filled, but the bytes in it are
        // null.
        EXPECT_TRUE(reply->isNull());
    }
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(platformEnd.hasMessageHandler(u"nolk.test/gone"_s));
}

TEST_F(BinaryMessengerTest, MissingPeerRepliesNull)
{
    // Never linked, so it has no peer from the start.
    BinaryMessenger lone;
    const std::optional<QByteArray> loneReply = replyTo(lone, u"nolk.test/any"_s);
    ASSERT_TRUE(loneReply.has_value());
    EXPECT_TRUE(loneReply->isNull());

    // The peer goes while the message is still on its way.
    BinaryMessenger sender;
    auto peer = std::make_unique<BinaryMessenger>();
    BinaryMessenger::link(sender, *peer);
    int calls = 0;
    peer->setMessageHandler(u"nolk.test/any"_s, [&calls](const QByteArray &, BinaryMessenger::Reply reply) {
        ++calls;
        reply("answered");
    });
    std::optional<QByteArray> reply;
    sender.send(u"nolk.test/any"_s, "m", [&](const QByteArray &bytes) { reply = bytes; });
    // The send above has only queued the message, so the peer disappears before its handler could
    // run. The sender must still get its null reply, and the call count stays at zero.
    peer.reset();

    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isNull());
    EXPECT_EQ(calls, 0);
}

TEST_F(BinaryMessengerTest, CallersHearBackWhenTheirMessengerGoes)
{
    // Held by pointer so that the sender can be destroyed while one reply is still held back and
    // another is already on its way.
    auto sender = std::make_unique<BinaryMessenger>();
    BinaryMessenger peer;
    BinaryMessenger::link(*sender, peer);
    // Keeps the reply past the end of its handler, so the test can choose to answer after the
    // sender is gone.
    BinaryMessenger::Reply held;
    peer.setMessageHandler(u"nolk.test/later"_s,
                           [&held](const QByteArray &, BinaryMessenger::Reply reply) { held = std::move(reply); });
    peer.setMessageHandler(u"nolk.test/at-once"_s, [&sender](const QByteArray &, BinaryMessenger::Reply reply) {
        reply("at once");
        sender.reset(); // the reply is queued on the sender's end when it goes
    });

    std::optional<QByteArray> late;
    sender->send(u"nolk.test/later"_s, "m", [&late](const QByteArray &bytes) { late = bytes; });
    // The handler must have run and handed over its reply before the sender goes; otherwise the
    // message itself would be lost in transit and this would test another case.
    ASSERT_TRUE(waitUntil([&held] { return bool(held); }));
    std::optional<QByteArray> atOnce;
    sender->send(u"nolk.test/at-once"_s, "m", [&atOnce](const QByteArray &bytes) { atOnce = bytes; });
    // Turns the loop until the second handler has destroyed the sender. Only then is the held
    // reply used, so it is given to a messenger that no longer exists.
    ASSERT_TRUE(waitUntil([&sender] { return !sender; }));
    held("late");

    // Both callbacks must still run and with the real answers, not null, although nothing is left
    // of the messenger that sent the messages.
    ASSERT_TRUE(waitUntil([&] { return late.has_value() && atOnce.has_value(); }));
    EXPECT_EQ(*late, QByteArray("late"));
    EXPECT_EQ(*atOnce, QByteArray("at once"));
}

// Checks both ways a handler can break the rule of one reply: by letting the reply go unused,
// which must give null, and by answering twice, where only the first answer counts. Both must
// leave a warning that names the channel.
TEST_F(BinaryMessengerTest, EachSendGetsExactlyOneReply)
{
    // Has to be in place before the first send, as the warnings are written while the messages are
    // handled.
    const ScopedLogCapture log;
    platformEnd.setMessageHandler(u"nolk.test/careless"_s, [](const QByteArray &, BinaryMessenger::Reply) {});
    platformEnd.setMessageHandler(u"nolk.test/twice"_s, [](const QByteArray &, BinaryMessenger::Reply reply) {
        reply("first");
        reply("second");
    });

    const std::optional<QByteArray> dropped = replyTo(appEnd, u"nolk.test/careless"_s);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_TRUE(dropped->isNull());
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Channels", u"nolk.test/careless"));

    std::vector<QByteArray> replies;
    appEnd.send(u"nolk.test/twice"_s, "m", [&](const QByteArray &bytes) { replies.push_back(bytes); });
    // A second reply would have been queued before this round trip and so would have arrived by
    // its end. Without it the list could be compared too early.
    flushPipe();
    EXPECT_EQ(replies, std::vector<QByteArray> {"first"});
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Channels", u"nolk.test/twice"));
}

TEST_F(BinaryMessengerTest, SendsFromOtherThreadsAreHandledOnTheMessengersThread)
{
    // Written by callbacks that are expected on the test's own thread, which is why these
    // variables need no lock.
    QThread *handlerThread = nullptr;
    QThread *replyThread = nullptr;
    QByteArray reply;
    platformEnd.setMessageHandler(u"nolk.test/threads"_s,
                                  [&](const QByteArray &message, BinaryMessenger::Reply answer) {
                                      handlerThread = QThread::currentThread();
                                      answer(message);
                                  });
    // The worker only runs this function and has no event loop of its own, so the reply callback
    // cannot rely on being delivered there.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        appEnd.send(u"nolk.test/threads"_s, "from a worker", [&](const QByteArray &bytes) {
            replyThread = QThread::currentThread();
            reply = bytes;
        });
    }));

    worker->start();
    // Blocks the test thread without turning its event loop. The message therefore waits in the
    // queue until the next line, and the worker has ended by the time the handler runs.
    ASSERT_TRUE(worker->wait(QDeadlineTimer(10s)));
    ASSERT_TRUE(waitUntil([&] { return !reply.isNull(); }));
    EXPECT_EQ(reply, QByteArray("from a worker"));
    EXPECT_EQ(handlerThread, QThread::currentThread());
    EXPECT_EQ(replyThread, QThread::currentThread());
}

// The two process-wide ends come linked already, unlike a messenger made by a test, so no call to
// link is needed here.
TEST_F(BinaryMessengerTest, TheProcessEndsArePaired)
{
    ASSERT_NE(&BinaryMessenger::app(), &BinaryMessenger::platform());
    BinaryMessenger::platform().setMessageHandler(
        u"nolk.test/ping"_s, [](const QByteArray &, BinaryMessenger::Reply reply) { reply("pong"); });

    EXPECT_EQ(replyTo(BinaryMessenger::app(), u"nolk.test/ping"_s), QByteArray("pong"));
    // These ends outlive the test, so the handler has to be taken out by hand or later tests in
    // the process would find it.
    BinaryMessenger::platform().setMessageHandler(u"nolk.test/ping"_s, {});
}

TEST_F(MethodChannelTest, CallsGetTheHandlersAnswer)
{
    const QString name = u"nolk.test/methods"_s;
    MethodChannel platformSide(name, platformEnd);
    MethodChannel appSide(name, appEnd);
    std::optional<MethodCall> received;
    MethodResult answer;
    platformSide.setMethodCallHandler([&](MethodCall call) {
        received = call;
        // Copies the value that the answer has at this moment, so the loop below can change what
        // the one handler replies.
        return ready(answer);
    });
    const QByteArray samples("\x01\x02\x03", 3);
    // Numbers are given as qint64 because the comparison also checks types: a plain int here would
    // differ from the qint64 that comes back.
    const QVariantMap arguments {
        {u"sampleRate"_s, qint64(16000)}, {u"device"_s, u"Monitor of Built-in Audio"_s}, {u"samples"_s, samples}};

    // One entry for each kind of outcome, with nested maps and lists and a negative number to show
    // that these survive the trip in both directions.
    const struct {
        const char *name;
        MethodResult answer;
    } cases[] = {
        {"a value",
         MethodResult::success(QVariantMap {{u"started"_s, true}, {u"levels"_s, QVariantList {0.25, qint64(3)}}})},
        {"no value", MethodResult::success()},
        {"an error with details",
         MethodResult::error(u"capture_failed"_s, u"The monitor source went away"_s,
                             QVariantMap {{u"errno"_s, qint64(-2)}})},
        {"not implemented", MethodResult::notImplemented()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        // Cleared on each round, so that a call which never reaches the handler cannot pass with
        // the arguments of the round before.
        received.reset();

        const std::optional<MethodResult> result = test::waitFor(appSide.invokeMethod(u"startCapture"_s, arguments));

        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(sameResult(c.answer, *result));
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->method, u"startCapture"_s);
        EXPECT_TRUE(sameValue(arguments, received->arguments));
        // Copied across, never shared.
        EXPECT_NE(received->arguments.toMap().value(u"samples"_s).toByteArray().constData(), samples.constData());
    }
}

// Goes through three states without a handler: none set, one set and cleared, and one whose
// channel was destroyed. The caller must see the same outcome in each, and the shared counter
// shows that no removed handler was run.
TEST_F(MethodChannelTest, CallsNothingAnswersAreNotImplemented)
{
    const QString name = u"nolk.test/unanswered"_s;
    MethodChannel appSide(name, appEnd);
    int calls = 0;
    const auto handler = [&calls](MethodCall) {
        ++calls;
        return ready(MethodResult::success());
    };

    std::optional<MethodResult> result = test::waitFor(appSide.invokeMethod(u"anything"_s));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isNotImplemented()) << "no handler";

    MethodChannel cleared(name, platformEnd);
    cleared.setMethodCallHandler(handler);
    // Clearing must also free the name on the messenger, which is checked there directly after the
    // call.
    cleared.setMethodCallHandler({});
    result = test::waitFor(appSide.invokeMethod(u"anything"_s));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isNotImplemented()) << "handler cleared";
    EXPECT_FALSE(platformEnd.hasMessageHandler(name));

    auto gone = std::make_unique<MethodChannel>(name, platformEnd);
    gone->setMethodCallHandler(handler);
    // Destroying the channel has to take its handler out of the messenger, which would otherwise
    // still hold a callback into a channel that is gone.
    gone.reset();
    result = test::waitFor(appSide.invokeMethod(u"anything"_s));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isNotImplemented()) << "handler's channel gone";
    EXPECT_EQ(calls, 0);
}

TEST_F(MethodChannelTest, TheAnswerNeverComesInsideTheCall)
{
    MethodChannel platformSide(u"nolk.test/ping"_s, platformEnd);
    MethodChannel appSide(u"nolk.test/ping"_s, appEnd);
    int calls = 0;
    platformSide.setMethodCallHandler([&calls](MethodCall) {
        ++calls;
        return ready(MethodResult::success(u"pong"_s));
    });

    // Starts the call without turning the loop, so the next two checks see the state right after
    // the call was made.
    const Outcome outcome = startTask(appSide.invokeMethod(u"ping"_s));

    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(outcome->has_value());
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(calls, 1);
    // The first star reaches through the shared pointer, the second through the optional, which
    // the wait above has shown to be filled.
    EXPECT_TRUE(sameResult(MethodResult::success(u"pong"_s), **outcome));
}

TEST_F(MethodChannelTest, AnAsynchronousHandlerAnswersWhenItIsDone)
{
    // Replaces the clock before the handler's sleep starts, so the 30 seconds pass only when the
    // test advances them.
    ScopedFakeClock clock;
    MethodChannel platformSide(u"nolk.test/slow"_s, platformEnd);
    MethodChannel appSide(u"nolk.test/slow"_s, appEnd);
    bool started = false;
    platformSide.setMethodCallHandler([&started](MethodCall) {
        started = true;
        return answerAfter(30s, MethodResult::success(u"late"_s));
    });

    const Outcome outcome = startTask(appSide.invokeMethod(u"work"_s));
    // The sleep must have begun before the clock moves. If the 29 seconds passed first, the sleep
    // would count its 30 from there and end at 59, after the last step.
    ASSERT_TRUE(waitUntil([&] { return started; }));
    clock->advance(29s);
    // Gives an answer sent too early the time to arrive. At 29 of 30 seconds there must be none,
    // and the last second completes the sleep.
    flushPipe();
    EXPECT_FALSE(outcome->has_value());
    clock->advance(1s);

    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_TRUE(sameResult(MethodResult::success(u"late"_s), **outcome));
}

// Covers garbled bytes in both directions: a call that the platform side cannot read, and a reply
// that the app side cannot read. Each must come out as a decode error for the caller and as a
// warning in the log.
TEST_F(MethodChannelTest, UndecodableMessagesGiveDecodeErrors)
{
    const ScopedLogCapture log;
    MethodChannel platformSide(u"nolk.test/methods"_s, platformEnd);
    int calls = 0;
    platformSide.setMethodCallHandler([&calls](MethodCall) {
        ++calls;
        return ready(MethodResult::success());
    });
    // Registered straight on the messenger, past the method channel, so that the reply can be
    // bytes no codec has made.
    platformEnd.setMessageHandler(u"nolk.test/garbled"_s, [](const QByteArray &, BinaryMessenger::Reply reply) {
        reply(QByteArray::fromHex("9f01"));
    });

    const std::optional<QByteArray> garbledCall
        = replyTo(appEnd, u"nolk.test/methods"_s, QByteArray::fromHex("ff00ff"));
    ASSERT_TRUE(garbledCall.has_value());
    // The platform side must report its failure in a well-formed envelope, so the reply itself has
    // to decode even though the call did not.
    const MethodResult callAnswer = StandardMethodCodec::decodeEnvelope(*garbledCall);
    ASSERT_TRUE(callAnswer.isError());
    EXPECT_EQ(callAnswer.error().code, u"decode_error"_s);
    EXPECT_EQ(calls, 0);

    // The temporary channel lives to the end of this full expression, so it is still there while
    // the wait runs.
    const std::optional<MethodResult> garbledReply
        = test::waitFor(MethodChannel(u"nolk.test/garbled"_s, appEnd).invokeMethod(u"read"_s));
    ASSERT_TRUE(garbledReply.has_value());
    ASSERT_TRUE(garbledReply->isError());
    EXPECT_EQ(garbledReply->error().code, u"decode_error"_s);

    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Channels", u"undecodable method call on nolk.test/methods"));
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Channels", u"undecodable reply to read on nolk.test/garbled"));
}

TEST_F(MethodChannelTest, OwnersMayChangeWhileCallsAreOut)
{
    const QString name = u"nolk.test/changing"_s;
    MethodChannel platformSide(name, platformEnd);
    // Replaces itself while it is running. After the replacement it touches none of its captures,
    // as the old handler may already be gone. The call in progress must still get the first
    // answer, and only the next call the second.
    platformSide.setMethodCallHandler([&platformSide](MethodCall) {
        platformSide.setMethodCallHandler([](MethodCall) { return ready(MethodResult::success(u"second"_s)); });
        return ready(MethodResult::success(u"first"_s));
    });

    // The calling channel goes at once; its call carries on.
    auto appSide = std::make_unique<MethodChannel>(name, appEnd);
    QCoro::Task<MethodResult> first = appSide->invokeMethod(u"which"_s);
    appSide.reset();
    // The task is moved because it has a single owner. It must complete although the channel that
    // started it no longer exists.
    const std::optional<MethodResult> firstResult = test::waitFor(std::move(first));
    const std::optional<MethodResult> secondResult
        = test::waitFor(MethodChannel(name, appEnd).invokeMethod(u"which"_s));

    ASSERT_TRUE(firstResult.has_value());
    ASSERT_TRUE(secondResult.has_value());
    EXPECT_TRUE(sameResult(MethodResult::success(u"first"_s), *firstResult));
    EXPECT_TRUE(sameResult(MethodResult::success(u"second"_s), *secondResult));
}

TEST_F(EventChannelTest, StreamsEventsAnErrorAndTheEnd)
{
    const QString name = u"nolk.test/stream"_s;
    EventChannel platformSide(name, platformEnd);
    EventChannel appSide(name, appEnd);
    EventSink sink;
    QVariant listenArguments;
    platformSide.setStreamHandler(StreamHandler {
        .onListen =
            [&](const QVariant &arguments, EventSink events) {
                listenArguments = arguments;
                // Copied out so that the test can send after onListen has returned; the copy must
                // keep speaking for the same stream.
                sink = events;
                // Sent before the request is even accepted. The listener must already be able to
                // receive it, so it counts as the first of the four events checked below.
                events.success(u"ready"_s);
                return accepted();
            },
        .onCancel = {},
    });
    Recorded seen;
    const QVariantMap arguments {{u"source"_s, u"monitor"_s}};

    const std::optional<MethodResult> listened = test::waitFor(appSide.listen(arguments, recordInto(seen)));
    ASSERT_TRUE(listened.has_value());
    EXPECT_TRUE(listened->isSuccess());
    EXPECT_TRUE(appSide.isListening());
    EXPECT_TRUE(sameValue(arguments, listenArguments));

    const QVariantMap level {{u"rms"_s, 0.5}, {u"peak"_s, qint64(12000)}};
    const QByteArray pcm("\x00\x01\xff\x7f", 4);
    sink.success(qint64(1));
    sink.success(level);
    // An error is part of the stream and does not end it: the event sent next must still arrive.
    sink.error(u"capture_failed"_s, u"The device went away"_s, QVariantMap {{u"retry"_s, true}});
    sink.success(pcm);
    sink.endOfStream();
    // The stream has ended, so this must be dropped. It would otherwise show up as one more event
    // after the end.
    sink.success(u"after the end"_s);
    EXPECT_FALSE(sink.isActive());

    ASSERT_TRUE(waitUntil([&] { return seen.order.contains(u"end"_s); }));
    // Waiting for the end alone would not show that nothing follows it; the round trip gives a
    // stray event time to arrive.
    flushPipe();
    EXPECT_EQ(seen.order, (QStringList {u"event"_s, u"event"_s, u"event"_s, u"error"_s, u"event"_s, u"end"_s}));
    EXPECT_TRUE(sameValue(QVariantList {u"ready"_s, qint64(1), level, pcm}, seen.events));
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0],
              (MethodError {u"capture_failed"_s, u"The device went away"_s, QVariantMap {{u"retry"_s, true}}}));
    EXPECT_FALSE(appSide.isListening());
}

TEST_F(EventChannelTest, CancelReachesThePlatformSide)
{
    const QString name = u"nolk.test/stream"_s;
    EventChannel platformSide(name, platformEnd);
    EventChannel appSide(name, appEnd);
    EventSink sink;
    // Optional, so that a cancel that never arrived differs from one that came with null
    // arguments.
    std::optional<QVariant> cancelArguments;
    platformSide.setStreamHandler(StreamHandler {
        .onListen =
            [&sink](const QVariant &, EventSink events) {
                sink = events;
                return accepted();
            },
        .onCancel =
            [&cancelArguments](const QVariant &arguments) {
                cancelArguments = arguments;
                return accepted();
            },
    });
    Recorded seen;
    ASSERT_TRUE(test::waitFor(appSide.listen({}, recordInto(seen))).value_or(MethodResult()).isSuccess());

    // Only started, not yet awaited: the app side must stop listening at once, while the platform
    // side still believes the stream is active.
    QCoro::Task<MethodResult> cancelling = appSide.cancel(QVariantMap {{u"reason"_s, u"user"_s}});
    EXPECT_FALSE(appSide.isListening());
    sink.success(u"in flight"_s); // sent before the platform side hears of the cancel
    const std::optional<MethodResult> cancelled = test::waitFor(std::move(cancelling));

    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->isSuccess());
    ASSERT_TRUE(cancelArguments.has_value());
    EXPECT_TRUE(sameValue(QVariantMap {{u"reason"_s, u"user"_s}}, *cancelArguments));
    EXPECT_FALSE(sink.isActive());
    sink.success(u"too late"_s);
    flushPipe();
    // Neither event may be seen. The first left while the cancel was on its way and is dropped on
    // arrival; the second was given to a sink that was already inactive.
    EXPECT_TRUE(seen.order.isEmpty());
}

TEST_F(EventChannelTest, RefusedAndUnansweredRequestsLeaveNothingListening)
{
    const QString name = u"nolk.test/refusing"_s;
    EventChannel appSide(name, appEnd);
    Recorded seen;

    std::optional<MethodResult> result = test::waitFor(appSide.listen({}, recordInto(seen)));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isNotImplemented()) << "no stream handler";
    EXPECT_FALSE(appSide.isListening());
    // A failed listen must also take back the handler that the app side needs for incoming events,
    // or the name would stay occupied.
    EXPECT_FALSE(appEnd.hasMessageHandler(name));

    EventChannel platformSide(name, platformEnd);
    EventSink given;
    const MethodError refusal {u"permission_denied"_s, u"Screen recording is off"_s,
                               QVariantMap {{u"settings"_s, true}}};
    platformSide.setStreamHandler(StreamHandler {
        .onListen = [&](const QVariant &, EventSink events) -> std::optional<MethodError> {
            // Kept although the request is refused, to show that the refusal makes the sink
            // inactive.
            given = events;
            return refusal;
        },
        .onCancel = {},
    });
    result = test::waitFor(appSide.listen({}, recordInto(seen)));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->isError());
    EXPECT_EQ(result->error(), refusal);
    EXPECT_FALSE(appSide.isListening());
    EXPECT_FALSE(given.isActive());

    // Nothing is listening after the refusal, so cancelling must give an error of its own and not
    // a success.
    result = test::waitFor(appSide.cancel());
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->isError());
    EXPECT_EQ(result->error().code, u"no_active_stream"_s);
    EXPECT_TRUE(seen.order.isEmpty());
}

TEST_F(EventChannelTest, ListeningAgainRestartsTheStream)
{
    const QString name = u"nolk.test/stream"_s;
    EventChannel platformSide(name, platformEnd);
    EventChannel appSide(name, appEnd);
    // Collects one sink for each listen, so the old and the new stream can be used side by side.
    std::vector<EventSink> sinks;
    int cancels = 0;
    platformSide.setStreamHandler(StreamHandler {
        .onListen =
            [&sinks](const QVariant &, EventSink events) {
                sinks.push_back(events);
                return accepted();
            },
        .onCancel =
            [&cancels](const QVariant &) {
                ++cancels;
                return accepted();
            },
    });
    Recorded first;
    Recorded second;

    ASSERT_TRUE(test::waitFor(appSide.listen(qint64(1), recordInto(first))).value_or(MethodResult()).isSuccess());
    ASSERT_TRUE(test::waitFor(appSide.listen(qint64(2), recordInto(second))).value_or(MethodResult()).isSuccess());

    // The second listen came without a cancel from the app, so the platform side itself must have
    // closed the first stream, and exactly once.
    EXPECT_EQ(cancels, 1);
    ASSERT_EQ(sinks.size(), 2u);
    EXPECT_FALSE(sinks[0].isActive());
    EXPECT_TRUE(sinks[1].isActive());
    // The old sink is used first. Since order is kept, its event would arrive ahead of the new one
    // if it were sent at all.
    sinks[0].success(u"old"_s);
    sinks[1].success(u"new"_s);
    flushPipe();
    EXPECT_TRUE(first.order.isEmpty());
    EXPECT_TRUE(sameValue(QVariantList {u"new"_s}, second.events));
}

TEST_F(EventChannelTest, AListenerThatGoesCancels)
{
    const QString name = u"nolk.test/stream"_s;
    EventChannel platformSide(name, platformEnd);
    EventSink sink;
    bool cancelled = false;
    platformSide.setStreamHandler(StreamHandler {
        .onListen =
            [&sink](const QVariant &, EventSink events) {
                sink = events;
                return accepted();
            },
        .onCancel =
            [&cancelled](const QVariant &) {
                cancelled = true;
                return accepted();
            },
    });
    // Held by pointer so that the listener can be destroyed in the middle of a stream.
    auto appSide = std::make_unique<EventChannel>(name, appEnd);
    Recorded seen;
    ASSERT_TRUE(test::waitFor(appSide->listen({}, recordInto(seen))).value_or(MethodResult()).isSuccess());

    // No cancel is called here. The destructor has to send it, and it reaches the platform side on
    // a later turn of the loop, hence the wait.
    appSide.reset();

    ASSERT_TRUE(waitUntil([&] { return cancelled; }));
    EXPECT_FALSE(sink.isActive());
    EXPECT_FALSE(appEnd.hasMessageHandler(name));
}

// Expects the built libraries next to the test program and returns a full path, as the loader
// refuses relative ones.
QString builtLibrary(const QString &fileName)
{
    return QCoreApplication::applicationDirPath() + u'/' + fileName;
}

TEST_F(PluginRegistrarTest, TheSystemAudioPluginRegistersItsChannels)
{
    const QString methods = kSystemAudioChannel.toString();
    const QString streams[] = {kSystemAudioStreamChannel.toString(), kSystemAudioStatusChannel.toString()};
    // The plugin must put its handlers on the messenger given here, so the test can reach them
    // from the app end of its private pipe.
    PluginRegistrar registrar(platformEnd);
    EXPECT_EQ(&registrar.messenger(), &platformEnd);

    ASSERT_TRUE(registrar.loadPlugin(builtLibrary(u"libnolk_system_audio.so"_s)));

    EXPECT_TRUE(platformEnd.hasMessageHandler(methods));
    MethodChannel audio(methods, appEnd);
    // Its methods answer; a name it does not know is not implemented.
    const std::optional<MethodResult> backend = test::waitFor(audio.invokeMethod(u"getCaptureBackend"_s));
    ASSERT_TRUE(backend.has_value());
    EXPECT_TRUE(backend->isSuccess());
    // The probe of the sound server that loading started ends inside the case, not
    // after its folders are gone (the sound library makes its runtime folder there).
    const std::optional<MethodResult> resolved = test::waitFor(audio.invokeMethod(u"resolvePreferredBackend"_s));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(resolved->isSuccess());
    const std::optional<MethodResult> unknown = test::waitFor(audio.invokeMethod(u"getStatus"_s));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_TRUE(unknown->isNotImplemented());
    // Each stream must accept a listen and then a cancel. What it sends in between depends on the
    // machine and is not checked.
    for (const QString &stream : streams) {
        SCOPED_TRACE(stream.toStdString());
        EXPECT_TRUE(platformEnd.hasMessageHandler(stream));
        EventChannel channel(stream, appEnd);
        Recorded seen;
        const std::optional<MethodResult> listened = test::waitFor(channel.listen({}, recordInto(seen)));
        ASSERT_TRUE(listened.has_value());
        EXPECT_TRUE(listened->isSuccess());
        const std::optional<MethodResult> cancelled = test::waitFor(channel.cancel());
        ASSERT_TRUE(cancelled.has_value());
        EXPECT_TRUE(cancelled->isSuccess());
    }
}

TEST_F(PluginRegistrarTest, LibrariesThatCannotRegisterAreRefusedWithALogLine)
{
    const QString notALibrary = TestEnvironment::home() + u"/libnot_a_plugin.so"_s;
    {
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain text, not a shared library\n");
    }
    // Each entry fails at a later step than a simple existence check could tell apart, so the
    // expected log text shows which reason was found. The last one is a real library that merely
    // lacks the entry function.
    const struct {
        const char *name;
        QString path;
        QString logged;
    } cases[] = {
        {"missing file", TestEnvironment::home() + u"/libmissing.so"_s, u"no such file"_s},
        {"relative path", u"libnolk_system_audio.so"_s, u"not absolute"_s},
        {"not a library", notALibrary, u"cannot load"_s},
        {"no registration function", builtLibrary(u"libruntime.so"_s), u"exports no nolk_plugin_register"_s},
    };
    PluginRegistrar registrar(platformEnd);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew on each round, so a line logged for an earlier entry cannot satisfy the checks
        // for this one.
        const ScopedLogCapture log;
        EXPECT_FALSE(registrar.loadPlugin(c.path));
        EXPECT_TRUE(log.contains(LogLevel::Warning, u"Plugins", c.logged));
        EXPECT_TRUE(log.contains(LogLevel::Warning, u"Plugins", c.path));
    }
}

} // namespace
} // namespace nolk::test
