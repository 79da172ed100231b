/*
 * Runs the process-wide SSE push service against a fake gateway and a fake clock. Binding a
 * signed-in session opens a GET on the subscribe path, the frames read from it end up as events on
 * the process bus, where the fixture collects them, and unbinding stops the stream. Requests
 * finish in their own time, so tests poll for them with waitUntil, while reconnect delays and the
 * silence limit pass only when the clock is advanced. A test therefore has to see the service
 * waiting before it advances past a delay.
 */
#include "app/network/http/api_http_manager.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/api_service.h"
#include "app/services/push/silent_push_bus.h"
#include "app/services/push/sse/push_session_binding.h"
#include "app/services/push/sse/sse_silent_push_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_push.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::FakeResponse;
using test::StreamStep;

const QString kSubscribe = ApiHttpManager::kSubscribePath.toString();

class SseSilentPushServiceTest : public test::NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-7"_s));
        // The bus outlives the fixture and this callback holds this, so TearDown has to remove it
        // by its id.
        busListener = SilentPushBus::instance().addListener([this](const std::optional<SilentPushEvent> &event) {
            if (event)
                events.push_back(*event);
        });
    }
    void TearDown() override
    {
        // The service is shared by the whole process, so a stream left bound would run on into the
        // next test. Tests that sign out themselves set signedOut, which keeps the session from
        // being unbound twice.
        if (!signedOut)
            test::waitFor(PushSessionBinding::unbind(auth));
        SilentPushBus::instance().removeListener(busListener);
        NetworkTestFixture::TearDown();
    }

    SseSilentPushService &service() { return SseSilentPushService::instance(); }
    int subscribeCount() { return int(gateway.requestsTo(kSubscribe).size()); }
    // The service settled after a failure: its reconnect delay is running.
    bool waiting()
    {
        return test::waitUntil([this] { return service().isWaitingToReconnect(); });
    }

    // As a member the fake clock is in place before SetUp and still there during TearDown, so the
    // service's delays run on it from start to end.
    test::ScopedFakeClock clock;
    std::shared_ptr<AuthService> auth;
    quint64 busListener = 0;
    std::vector<SilentPushEvent> events;
    bool signedOut = false;
};

TEST_F(SseSilentPushServiceTest, FailuresBackOffAndASuccessResetsTheDelay)
{
    // Written by the test and read in the route's handler; atomic, so the change is seen whichever
    // thread the gateway answers on.
    std::atomic<bool> healthy = false;
    gateway.route("GET", kSubscribe, [&](const test::RecordedRequest &) {
        return healthy ? FakeResponse::eventStream({StreamStep::write(": hi\n\n"), StreamStep::end()})
                       : FakeResponse::error(503);
    });
    test::ScopedLogCapture log;
    PushSessionBinding::tryBind(auth);
    ASSERT_TRUE(waiting());
    ASSERT_EQ(subscribeCount(), 1);
    const auto request = gateway.requestsTo(kSubscribe).front();
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("x-user-id"), "u-7");

    // The delay doubles after each failure. Every round stops 1 ms short of it to show that
    // nothing is sent early, then adds the last millisecond and expects exactly one more request.
    const int delays[] = {1, 2, 4, 8, 16};
    for (int k = 0; k < 5; ++k) {
        clock->advance(std::chrono::seconds(delays[k]) - 1ms);
        EXPECT_EQ(subscribeCount(), k + 1) << "no attempt before " << delays[k] << " s";
        // Set before the last millisecond of the 16 s delay, so the request that follows, the
        // sixth, is already answered with a stream.
        if (k == 4)
            healthy = true;
        clock->advance(1ms);
        ASSERT_TRUE(test::waitUntil([&] { return subscribeCount() == k + 2; })) << "after " << delays[k] << " s";
        if (k < 4) {
            ASSERT_TRUE(waiting());
        }
    }
    EXPECT_EQ(subscribeCount(), 6);
    EXPECT_EQ(log.lines().filter(u"[PushReceive][error] sse connect failed: "_s).size(), 5);

    // The sixth attempt streams, then the server closes it: the next wait is 1 s again, unlogged.
    ASSERT_TRUE(waiting());
    // This is the delay after the one now running: the present wait is 1 s, and 2 s would come
    // next if the next attempt failed too.
    EXPECT_EQ(service().backoffSeconds(), 2);
    EXPECT_EQ(log.lines().filter(u"sse stream error"_s).size(), 0);
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return subscribeCount() == 7; }));
}

TEST_F(SseSilentPushServiceTest, TheDelayStopsAtFiveMinutes)
{
    gateway.route("GET", kSubscribe, FakeResponse::error(500));
    PushSessionBinding::tryBind(auth);
    // The clock moves by 1, 2, 4 and so on up to 256 s after the ninth attempt; the doubled values
    // 512 and 1024 are then cut to 300. Checking the count in each round shows that one delay
    // leads to one attempt, which makes twelve when the loop ends.
    for (int attempt = 1; attempt <= 11; ++attempt) {
        ASSERT_TRUE(waiting()) << attempt;
        ASSERT_EQ(subscribeCount(), attempt);
        clock->advance(std::chrono::seconds(std::min(1 << (attempt - 1), 300)));
    }
    ASSERT_TRUE(waiting());
    EXPECT_EQ(service().backoffSeconds(), SseSilentPushService::kMaxBackoffSeconds);
    clock->advance(299s);
    EXPECT_EQ(subscribeCount(), 12);
    clock->advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return subscribeCount() == 13; }));
}

TEST_F(SseSilentPushServiceTest, FramesReachTheBusAndSilenceRestartsTheStream)
{
    // The script walks through the parser's cases. Comments, connected, ping and a message with
    // blank data publish nothing. The a1 frame is split in the middle of its action and uses CRLF
    // and the name "Message " with a capital and a space, yet gives one event. Its repeat comes
    // without an event line and is dropped by its id.
    gateway.route("GET", kSubscribe,
                  FakeResponse::eventStream({
                      StreamStep::write(": keep-alive\r\n\r\nevent: connected\r\ndata: {}\r\n\r\nevent: ping\r\n\r\n"),
                      StreamStep::write("event: Message \r\ndata: {\"messageId\":\"a1\",\"action\":\"action.me"),
                      StreamStep::write("eting.status\",\"params\":{\"meetingId\":\"m1\"}}\r\n\r\n"),
                      StreamStep::write("event: message\ndata:   \n\n"),
                      StreamStep::write("data: {\"messageId\":\"a1\",\"action\":\"action.meeting.status\"}\n\n"),
                      StreamStep::hold(u"more"_s),
                      StreamStep::write("event: ping\n\n: c\n\ndata: {\"messageId\":\"a2\",\"action\":"
                                        "\"action.meeting.deleted\"}\n\n"),
                      StreamStep::hold(u"never"_s),
                  }));
    PushSessionBinding::tryBind(auth);
    // Waiting for the hold as well shows that the gateway has already written the blank message
    // and the repeat of a1, not just the first frame.
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1 && gateway.heldCount(u"more"_s) == 1; }));
    EXPECT_EQ(events.front().kind, u"meeting"_s);
    EXPECT_EQ(events.front().params.value(u"meetingId"_s), u"m1"_s);
    EXPECT_TRUE(service().isStreaming());

    // Frames 30 s on keep the stream; 45 s of silence after them end it at the next tick.
    clock->advance(30s);
    gateway.release(u"more"_s);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back().action, u"deleted"_s);
    clock->advance(40s);
    EXPECT_TRUE(service().isStreaming()) << "70 s open, 40 s since the last frame";
    EXPECT_EQ(subscribeCount(), 1);
    // The silence since the last frame now reaches 45 s. The checks below follow without polling
    // because the service reacts while the clock is being advanced.
    clock->advance(5s);
    EXPECT_FALSE(service().isStreaming());
    EXPECT_TRUE(service().isWaitingToReconnect());
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return subscribeCount() == 2 && service().isStreaming(); }));
    gateway.release(u"never"_s);
}

TEST_F(SseSilentPushServiceTest, SignOutStopsTheStreamWithoutRetrying)
{
    gateway.route("GET", kSubscribe,
                  FakeResponse::eventStream(
                      {StreamStep::write("data: {\"messageId\":\"b1\",\"action\":\"action.focus.upsert\"}\n\n"),
                       StreamStep::hold(u"open"_s)}));
    test::ScopedLogCapture log;
    PushSessionBinding::tryBind(auth);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; }));

    ASSERT_TRUE(test::waitFor(PushSessionBinding::unbind(auth)));
    signedOut = true;
    EXPECT_FALSE(service().isRunning());
    EXPECT_FALSE(service().isStreaming());
    // Longer than the largest delay of 300 s, so a reconnect that was still planned would have
    // come due by now.
    clock->advance(10min);
    // An absence cannot be polled for, so queued work gets its chance to run before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(subscribeCount(), 1) << "no reconnect after a sign-out";
    EXPECT_TRUE(log.lines().filter(u"[PushReceive][error] sse"_s).isEmpty()) << log.lines().join(u'\n').toStdString();
    service().ensureConnected();
    EXPECT_FALSE(service().isConnecting()) << "coming back to the foreground while stopped does nothing";

    // The seen ids went with the stream: the same delivery is published again after a new sign-in.
    gateway.release(u"open"_s);
    gateway.route("GET", kSubscribe,
                  FakeResponse::eventStream(
                      {StreamStep::write("data: {\"messageId\":\"b1\",\"action\":\"action.focus.upsert\"}\n\n"),
                       StreamStep::hold(u"again"_s)}));
    PushSessionBinding::tryBind(auth);
    // Reset before the next assertion, so TearDown unbinds the new session even if that assertion
    // ends the test.
    signedOut = false;
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
    gateway.release(u"again"_s);
}

TEST_F(SseSilentPushServiceTest, SignOutDuringTheRequestIsNoFailure)
{
    // The answer is held back for 300 ms so that the sign-out falls between the request and its
    // first frame.
    gateway.route("GET", kSubscribe,
                  FakeResponse::eventStream(
                      {StreamStep::write("data: {\"messageId\":\"c1\",\"action\":\"action.cloud.capacity\"}\n\n")})
                      .withDelay(300ms));
    test::ScopedLogCapture log;
    PushSessionBinding::tryBind(auth);
    ASSERT_TRUE(service().isConnecting());
    ASSERT_TRUE(test::waitUntil([&] { return subscribeCount() == 1; }));
    // Signing out raises this number, which leaves the attempt still under way with an outdated
    // one.
    const quint64 attempt = service().generation();
    ASSERT_TRUE(test::waitFor(PushSessionBinding::unbind(auth)));
    signedOut = true;
    EXPECT_GT(service().generation(), attempt);
    // The old attempt has to finish first; only then do the checks below show that its late answer
    // had no effect.
    ASSERT_TRUE(test::waitUntil([&] { return !service().isConnecting(); }));
    clock->advance(5min);
    EXPECT_TRUE(events.empty()) << "the old attempt's frame is not published";
    EXPECT_FALSE(service().isWaitingToReconnect());
    EXPECT_EQ(subscribeCount(), 1);
    EXPECT_TRUE(log.lines().filter(u"[PushReceive][error] sse"_s).isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(SseSilentPushServiceTest, APushOfTheDemoStreamArrivesAfterItsReconnect)
{
    const std::shared_ptr<test::FakePushStream> stream = test::FakePushStream::install(gateway);
    PushSessionBinding::tryBind(auth);
    ASSERT_TRUE(test::waitUntil([&] { return subscribeCount() == 1 && service().isStreaming(); }));
    // The push closes the open stream, and the event travels on the next one, so it arrives only
    // after the 1 s reconnect delay and a second request.
    stream->push(QJsonObject {{u"messageId"_s, u"d1"_s}, {u"action"_s, u"action.subscription.restored"_s}});
    ASSERT_TRUE(waiting()) << "the server closed the stream to push";
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events.front().kind, u"subscription"_s);
    EXPECT_EQ(events.front().action, u"restored"_s);
    EXPECT_EQ(subscribeCount(), 2);
}

TEST_F(SseSilentPushServiceTest, NoSessionNoStream)
{
    const auto signedOutAuth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    PushSessionBinding::tryBind(signedOutAuth);
    // Calling start() directly does not get round the missing session either: the service stays
    // stopped and sends nothing.
    service().start();
    EXPECT_FALSE(service().isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(subscribeCount(), 0);
}

} // namespace
} // namespace nolk
