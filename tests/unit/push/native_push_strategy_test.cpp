/*
 * Drives the native push strategy from the host side: a fake method channel answers its token
 * calls, and an event stream feeds it tokens, registration errors and notifications. The results
 * are read from three places, namely the fake gateway's recorded uploads, the captured log and the
 * events published on the silent push bus. The stream's sink exists only after the strategy has
 * started to listen, so a test first calls the strategy and then sends events. Time comes from a
 * fake clock, which moves only when a test advances it.
 */
#include "app/common/channels/channel_names.h"
#include "app/services/push/native_push_strategy.h"
#include "app/services/push/push_receive_log.h"
#include "app/services/push/silent_push_bus.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::FakeResponse;

// The host's push channels as a test scripts them: the token answers and the event stream.
class NativePushTest : public test::NetworkTestFixture {
protected:
    // The gateway route and both listeners must be in place before a test calls the strategy,
    // because that call can already upload a token or start listening on the stream.
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        signInHeaders();
        gateway.route("POST", DeviceTokenMappingService::kPath.toString(), FakeResponse::envelope(true));
        events.setStreamHandler(StreamHandler {
            .onListen = [this](const QVariant &, EventSink eventSink) -> std::optional<MethodError> {
                // Kept so that the test can play the host later; until the strategy listens,
                // `sink` is a default one and `send` waits for it to become active.
                sink = std::move(eventSink);
                return std::nullopt;
            },
            .onCancel = [](const QVariant &) -> std::optional<MethodError> { return std::nullopt; },
        });
        // The bus also hands out empty optionals; those are skipped, so `published` counts real
        // events only.
        busListener = SilentPushBus::instance().addListener([this](const std::optional<SilentPushEvent> &event) {
            if (event)
                published.push_back(*event);
        });
    }
    void TearDown() override
    {
        // The bus outlives the fixture and its listener captures `this`, so leaving it registered
        // would let a later event write into a destroyed `published`. The stream handler below is
        // replaced for the same reason.
        SilentPushBus::instance().removeListener(busListener);
        events.setStreamHandler(StreamHandler {});
        NetworkTestFixture::TearDown();
    }

    MacosNativePushStrategy &strategy() { return MacosNativePushStrategy::instance(); }
    QList<test::RecordedRequest> uploads() { return gateway.requestsTo(DeviceTokenMappingService::kPath.toString()); }
    // An ASSERT in a helper leaves only the helper, so after a timeout here the calling test goes
    // on with its event unsent. The event loop is run once at the end so that work queued by the
    // event can finish before the caller checks.
    void send(const QVariantMap &event)
    {
        ASSERT_TRUE(test::waitUntil([&] { return sink.isActive(); }));
        sink.success(event);
        QCoreApplication::processEvents();
    }

    test::ScopedFakeClock clock;
    QVariant knownToken; // the answer of both methods
    // The lambda reads `knownToken` at the time of each call, so a test changes the host's answer
    // just by assigning the field. A null value means that the host has no token yet.
    test::FakeHostChannel host {kNativePushMethodChannel.toString(),
                                [this](const MethodCall &) { return MethodResult::success(knownToken); }};
    EventChannel events {kPushNotificationEventChannel.toString(), BinaryMessenger::platform()};
    EventSink sink;
    quint64 busListener = 0;
    std::vector<SilentPushEvent> published;
};

TEST_F(NativePushTest, AKnownTokenIsUploadedOncePerUserAndToken)
{
    // The blanks around the token and around the user id below are deliberate input: the uploaded
    // body must hold both trimmed.
    knownToken = u" ab12cd "_s;
    ASSERT_TRUE(test::waitFor(strategy().initAndBind(u" u-1 "_s)));
    EXPECT_EQ(host.methods(), QStringList {u"getDeviceToken"_s}) << "a known token needs no registration";
    // Polled rather than checked at once, since the binding may finish before its upload has
    // reached the gateway.
    ASSERT_TRUE(test::waitUntil([&] { return uploads().size() == 1; }));
    EXPECT_EQ(uploads().front().body, R"({"userId":"u-1","deviceToken":"ab12cd","pushChannel":"apns","system":"mac"})");

    // Neither a repeated token event nor another token query may add an upload while u-1 is bound
    // to ab12cd.
    send({{u"type"_s, u"deviceToken"_s}, {u"token"_s, u"ab12cd"_s}});
    send({{u"type"_s, u"deviceToken"_s}, {u"token"_s, u"ab12cd"_s}});
    ASSERT_TRUE(test::waitFor(strategy().getDeviceToken()));
    EXPECT_EQ(uploads().size(), 1) << "the same pair goes up once";

    // After unbinding there is no user to pair a token with, so ef34 is only remembered. Binding
    // u-1 again then sends u-1 with ef34, which brings the count from 1 to 2.
    ASSERT_TRUE(test::waitFor(strategy().unbind(u"u-1"_s)));
    send({{u"type"_s, u"deviceToken"_s}, {u"token"_s, u"ef34"_s}});
    EXPECT_EQ(strategy().deviceToken(), u"ef34"_s);
    EXPECT_EQ(uploads().size(), 1) << "unbound: a token is kept, not uploaded";

    knownToken = u"ef34"_s;
    ASSERT_TRUE(test::waitFor(strategy().initAndBind(u"u-1"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return uploads().size() == 2; })) << "a new binding uploads again";
}

TEST_F(NativePushTest, ALateTokenEndsTheWaitAndAMissingOneGivesUpAfterTwoSeconds)
{
    // `knownToken` is still null here, so the token query is followed by a second host call, and
    // the task stays pending until the stream delivers a token or the wait runs out.
    const auto binding = test::startTask(strategy().getDeviceToken());
    // True once a timer with the whole wait still ahead of it exists. Advancing the clock earlier
    // would not count towards a wait that has not begun.
    const auto waitingForToken = [&] {
        const auto times = clock->remainingTimes();
        return std::find(times.begin(), times.end(), MacosNativePushStrategy::kTokenWait) != times.end();
    };
    ASSERT_TRUE(test::waitUntil([&] { return host.methods().size() == 2 && sink.isActive() && waitingForToken(); }));
    clock->advance(1s);
    send({{u"type"_s, u"deviceToken"_s}, {u"token"_s, u"77aa"_s}});
    ASSERT_TRUE(test::waitUntil([&] { return binding->has_value(); }));
    EXPECT_EQ(**binding, u"77aa"_s);

    knownToken = QVariant();
    const auto nothing = test::startTask(strategy().initAndBind(u"u-2"_s));
    // Four calls are two for each attempt. A timer left from the first attempt would show 1 s
    // after the advance above, so only the new wait can satisfy the check.
    ASSERT_TRUE(test::waitUntil([&] { return host.methods().size() == 4 && waitingForToken(); }));
    // Tests the exact limit: at 1999 ms the binding is still pending, and the last millisecond
    // makes 2000 and ends it without a token. The earlier 77aa is not uploaded for u-2 either.
    clock->advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(*nothing);
    clock->advance(1ms);
    EXPECT_TRUE(test::waitUntil([&] { return *nothing; }));
    EXPECT_TRUE(uploads().isEmpty());
}

TEST_F(NativePushTest, AHostWithoutRemotePushEndsTheBindingAtOnce)
{
    // The Linux host: no token, and a registration error when asked to register.
    host.setAnswer([this](const MethodCall &call) {
        // The error is sent while the register call is still being answered, so it can arrive
        // before the strategy starts to wait for a token. The call itself reports success; the
        // failure travels only on the event stream.
        if (call.method == u"registerForRemoteNotifications"_s)
            sink.success(QVariantMap {{u"type"_s, u"registerError"_s}, {u"message"_s, u"remote push unavailable"_s}});
        return MethodResult::success(QVariant());
    });
    test::ScopedLogCapture log;
    const auto binding = test::startTask(strategy().initAndBind(u"u-3"_s));
    // The clock is never advanced in this test, so the wait cannot run out and only the error
    // event can end the binding.
    ASSERT_TRUE(test::waitUntil([&] { return *binding; })) << "without the 2 s wait";
    EXPECT_EQ(log.lines().filter(u"[PushReceive][error] apns register error: remote push unavailable"_s).size(), 1);
    EXPECT_TRUE(uploads().isEmpty());
}

// One row of the notification table. Where `kind` is nullptr, `opened` and `action` are not
// compared, which is why `action` may be left out.
struct NotificationCase {
    const char *name;
    QVariantMap event;
    bool logged;
    const char *kind; // of the published event; nullptr: nothing published
    bool opened;
    const char *action = "";
};

TEST_F(NativePushTest, NotificationsAreLoggedAndForwarded)
{
    knownToken = u"t1"_s;
    // Makes the strategy listen on the stream; the known token lets the call finish without the
    // clock being moved.
    ASSERT_TRUE(test::waitFor(strategy().getDeviceToken()));
    const QVariantMap alert {{u"alert"_s, u"Minutes ready"_s}};
    const QVariantMap silentAps {{u"content-available"_s, 1}};
    // `logged` and `kind` vary independently: a silent push is published but gets no system line,
    // while unreadable user info is logged but not published. "action.meeting.status" splits into
    // kind "meeting" and action "status", whereas "promo.x" lacks the prefix and arrives whole
    // under "navigate". The number 1 marks a push as silent even without a source; the text "1"
    // does not.
    const NotificationCase cases[] = {
        {"visible in front",
         {{u"type"_s, u"notification"_s},
          {u"source"_s, u"pushReceived"_s},
          {u"userInfo"_s,
           QVariantMap {{u"aps"_s, alert},
                        {u"action"_s, u"action.meeting.status"_s},
                        {u"params"_s, QVariantMap {{u"meetingId"_s, u"m1"_s}}}}}},
         true,
         "meeting",
         false,
         "status"},
        {"opened",
         {{u"type"_s, u"notification"_s},
          {u"source"_s, u"open"_s},
          {u"userInfo"_s, QVariantMap {{u"aps"_s, alert}, {u"action"_s, u"promo.x"_s}}}},
         true,
         "navigate",
         true,
         "promo.x"},
        {"silent, extra as text",
         {{u"type"_s, u"notification"_s},
          {u"userInfo"_s,
           QVariantMap {{u"aps"_s, silentAps},
                        {u"extra"_s, uR"({"messageId":"x1","action":"action.cloud.capacity"})"_s}}}},
         false,
         "cloud",
         false,
         "capacity"},
        {"extra as a map",
         {{u"type"_s, u"notification"_s},
          {u"source"_s, u"silent"_s},
          {u"userInfo"_s,
           QVariantMap {{u"aps"_s, silentAps}, {u"extra"_s, QVariantMap {{u"action"_s, u"action.focus.sync"_s}}}}}},
         false,
         "focus",
         false,
         "sync"},
        {"a top-level id takes no part",
         {{u"type"_s, u"notification"_s},
          {u"source"_s, u"silent"_s},
          {u"userInfo"_s,
           QVariantMap {{u"aps"_s, silentAps}, {u"messageId"_s, u"x1"_s}, {u"action"_s, u"action.cloud.capacity"_s}}}},
         false,
         "cloud",
         false,
         "capacity"},
        {"text 1 is no silent flag",
         {{u"type"_s, u"notification"_s},
          {u"source"_s, u"pushReceived"_s},
          {u"userInfo"_s,
           QVariantMap {{u"aps"_s, QVariantMap {{u"content-available"_s, u"1"_s}}},
                        {u"action"_s, u"action.connector.status"_s}}}},
         true,
         "connector",
         false,
         "status"},
        {"user info not JSON",
         {{u"type"_s, u"notification"_s}, {u"source"_s, u"pushReceived"_s}, {u"userInfo"_s, u"{oops"_s}},
         true,
         nullptr,
         false},
        {"another type", {{u"type"_s, u"other"_s}}, false, nullptr, false},
    };
    for (const NotificationCase &c : cases) {
        published.clear();
        test::ScopedLogCapture log;
        send(c.event);
        // The result is ignored because the checks below decide. Rows that expect nothing wait
        // just 50 ms, enough to give a stray event a chance without slowing the table.
        test::waitUntil([&] { return !published.empty(); }, c.kind ? 5s : 50ms);
        EXPECT_EQ(log.lines().filter(u"[PushReceive][system] channel=apns"_s).size(), c.logged ? 1 : 0) << c.name;
        if (!c.kind) {
            EXPECT_TRUE(published.empty()) << c.name;
            continue;
        }
        // Must be an ASSERT, since `front()` on an empty vector is undefined.
        ASSERT_EQ(published.size(), 1u) << c.name;
        EXPECT_EQ(published.front().kind, QString::fromUtf8(c.kind)) << c.name;
        EXPECT_EQ(published.front().action, QString::fromUtf8(c.action)) << c.name;
        EXPECT_EQ(published.front().openFromNotification, c.opened) << c.name;
    }
    // The last row of type "notification" came with pushReceived, and the row of another type
    // after it must leave that value alone.
    EXPECT_EQ(SystemPushSidebarDebug::instance().source(), u"pushReceived"_s);
}

} // namespace
} // namespace nolk
