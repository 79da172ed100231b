/*
 * Drives the desktop analytics channel with method calls, as an application would send them, and
 * checks both the client's state and what arrives over HTTP at a fake collector. A test
 * initializes the channel with an environment and a collector address, then tracks events,
 * flushes, and waits for the client's queue to empty before it reads the recorded requests. The
 * channel keeps its state in statics, so the fixture resets it and hands it a fresh client with a
 * small queue for each test. Tests about retries and overflow also take over the clock, so that
 * delays pass only when the test moves them.
 */
#include "host/analytics/analytics_client.h"
#include "host/analytics/desktop_analytics_channel.h"
#include "runtime/channels/method_channel.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_analytics.h"
#include "tests/support/fake_gateway/fake_gateway_demo_data.h"
#include "tests/support/log_capture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// An upper limit for the waits on the collector, not a pause: a wait ends as soon as its condition
// holds.
constexpr auto kCollectorBound = 60s;
const QString kCollectPath = u"/analytics/collect"_s;

// Only the environment varies between tests. The other values matter to the checks: app_version
// must not turn up among the super properties, while os_type and app_id are expected there or on
// the sent events.
QVariantMap initProperties(const QString &env)
{
    return {{u"env"_s, env}, {u"app_id"_s, u"nolk"_s}, {u"app_version"_s, u"1.2.3"_s}, {u"os_type"_s, u"linux"_s}};
}

// Every event posted to the collector, in order (for routes that take every batch).
QJsonArray takenEvents(const FakeGateway &gateway)
{
    // A request's body is a JSON array holding one batch, so the batches are flattened in the
    // order of the posts. A refused batch is recorded like an accepted one, so after a retry its
    // events would appear here twice; the retry test therefore reads the last post on its own.
    QJsonArray events;
    const QList<RecordedRequest> requests = gateway.requestsTo(kCollectPath);
    for (const RecordedRequest &request : requests) {
        for (const QJsonValue &event : request.json().array())
            events.append(event);
    }
    return events;
}

// The gateway is declared before the client and so is destroyed after it: the client never
// outlives the server that it posts to.
class AnalyticsChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // gateway that is not listening.
        ASSERT_TRUE(gateway.listen());
        // The initialized flag and the current environment are static and outlast a fixture;
        // without the reset, one test's environment would still be set in the next.
        DesktopAnalyticsChannel::resetForTesting();
        DesktopAnalyticsChannel::setClientForTesting(&client);
    }

    MethodResult call(const QString &method, QVariant arguments = {})
    {
        // Blocks until the channel has answered. If no answer comes in time, the caller gets an
        // error result with the code "timeout", so a check for success fails normally and no empty
        // optional is read.
        const auto result = test::waitFor(DesktopAnalyticsChannel::handle(MethodCall {method, std::move(arguments)}));
        return result.value_or(MethodResult::error(u"timeout"_s, u"no answer"_s));
    }

    MethodResult initialize(const QString &env, const QString &url)
    {
        return call(u"initialize"_s, QVariantMap {{u"serverUrl"_s, url}, {u"properties"_s, initProperties(env)}});
    }

    QString collector() const { return gateway.url(kCollectPath).toString(); }

    FakeGateway gateway;
    // Five is the queue's capacity, and the overflow tests count on it: eight tracked events leave
    // E4 to E8. A different number here changes their expected counts and names.
    AnalyticsClient client {5};
};

// Each row breaks one thing: no address, an empty one, one that is not a string, no properties,
// properties that are not a map, a property value that is not a string, and arguments that are not
// a map.
TEST_F(AnalyticsChannelTest, IncompleteConfigurationIsRefusedAndChangesNothing)
{
    const QVariantMap good = initProperties(u"pro"_s);
    // Apart from the added number this is the map that other tests initialize with successfully,
    // so the refusal can only come from the value that is not a string.
    QVariantMap withNumber = good;
    withNumber.insert(u"build_number"_s, 42);
    const QVariant cases[] = {
        QVariantMap {{u"properties"_s, good}},
        QVariantMap {{u"serverUrl"_s, u""_s}, {u"properties"_s, good}},
        QVariantMap {{u"serverUrl"_s, 7}, {u"properties"_s, good}},
        QVariantMap {{u"serverUrl"_s, collector()}},
        QVariantMap {{u"serverUrl"_s, collector()}, {u"properties"_s, u"env=pro"_s}},
        QVariantMap {{u"serverUrl"_s, collector()}, {u"properties"_s, withNumber}},
        QVariant(u"not a map"_s),
    };
    for (const QVariant &arguments : cases) {
        const MethodResult result = call(u"initialize"_s, arguments);
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.error().code, u"invalid_config"_s);
        EXPECT_EQ(result.error().message, u"Analytics configuration is incomplete"_s);
    }
    // Checked once after the loop, as a single row that started anything would leave its mark
    // here.
    EXPECT_FALSE(DesktopAnalyticsChannel::initialized);
    EXPECT_FALSE(client.isStarted());
}

// An empty environment is a valid answer meaning "no analytics", unlike an empty address, which is
// refused. Known calls then succeed without effect, but an unknown method is still reported as not
// implemented.
TEST_F(AnalyticsChannelTest, WithoutAnEnvironmentNothingStartsAndCallsDoNothing)
{
    EXPECT_TRUE(initialize(u""_s, collector()).isSuccess());
    EXPECT_FALSE(DesktopAnalyticsChannel::initialized);
    EXPECT_TRUE(call(u"login"_s, QVariantMap {{u"userId"_s, u"u-1"_s}}).isSuccess());
    EXPECT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, u"Opened"_s}}).isSuccess());
    EXPECT_EQ(client.queuedCount(), 0);
    EXPECT_TRUE(client.loginId().isEmpty());
    EXPECT_TRUE(call(u"unknown"_s).isNotImplemented());
}

TEST_F(AnalyticsChannelTest, SuperPropertiesIdentityAndASwitchOfEnvironment)
{
    ASSERT_TRUE(initialize(u"pro"_s, collector()).isSuccess());
    EXPECT_TRUE(DesktopAnalyticsChannel::initialized);
    // Both properties were passed to initialize; only os_type is carried on as a super property.
    EXPECT_FALSE(client.superProperties().contains(u"app_version"_s));
    EXPECT_EQ(client.superProperties().value(u"os_type"_s), u"linux"_s);

    // An empty user id is accepted but logs nobody in. A real one shows in two places, as the
    // login id and as the "uid" super property, and both must be cleared together when the
    // identity ends.
    EXPECT_TRUE(call(u"login"_s, QVariantMap {{u"userId"_s, u""_s}}).isSuccess());
    EXPECT_TRUE(client.loginId().isEmpty());
    ASSERT_TRUE(call(u"login"_s, QVariantMap {{u"userId"_s, u"u-1"_s}}).isSuccess());
    EXPECT_EQ(client.superProperties().value(u"uid"_s), u"u-1"_s);

    // The same pair again (another engine of the process): the user stays.
    ASSERT_TRUE(initialize(u"pro"_s, collector()).isSuccess());
    EXPECT_EQ(client.loginId(), u"u-1"_s);

    // Another environment ends the identity and points the client elsewhere.
    const QString other = gateway.url(u"/other/collect"_s).toString();
    // Nothing is tracked after the switch, so the new address needs no route.
    ASSERT_TRUE(initialize(u"pre"_s, other).isSuccess());
    EXPECT_TRUE(client.loginId().isEmpty());
    EXPECT_FALSE(client.superProperties().contains(u"uid"_s));
    EXPECT_EQ(client.superProperties().value(u"env"_s), u"pre"_s);
    EXPECT_EQ(client.serverUrl().toString(), other);
    EXPECT_EQ(DesktopAnalyticsChannel::currentEnvironment, u"pre"_s);

    // The switch has already ended the identity, so this also shows that logging out with no user
    // succeeds.
    EXPECT_TRUE(call(u"logout"_s).isSuccess());
    EXPECT_TRUE(client.loginId().isEmpty());
}

TEST_F(AnalyticsChannelTest, EventsReachTheCollectorInOrderWithTheirProperties)
{
    gateway.route("POST", kCollectPath, FakeResponse::json(QJsonObject {{u"ok"_s, true}}));
    ASSERT_TRUE(initialize(u"pro"_s, collector()).isSuccess());
    ASSERT_TRUE(call(u"login"_s, QVariantMap {{u"userId"_s, u"u-7"_s}}).isSuccess());
    // Three numbered events and one bare event make four, which stays under the capacity of five,
    // so none is dropped before the flush.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(
            call(u"track"_s, QVariantMap {{u"event"_s, u"Step"_s}, {u"properties"_s, QVariantMap {{u"n"_s, i}}}})
                .isSuccess());
    ASSERT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, u"Bare"_s}}).isSuccess());
    ASSERT_TRUE(call(u"flush"_s).isSuccess());

    // An event stays in the count until the collector has taken it, so an empty queue means the
    // requests can be read.
    ASSERT_TRUE(test::waitUntil([&] { return client.queuedCount() == 0; }, kCollectorBound));
    const QJsonArray events = takenEvents(gateway);
    ASSERT_EQ(events.size(), 4);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject event = events[i].toObject();
        EXPECT_EQ(event.value(u"event"_s).toString(), u"Step"_s);
        EXPECT_EQ(event.value(u"distinct_id"_s).toString(), u"u-7"_s);
        const QJsonObject properties = event.value(u"properties"_s).toObject();
        // The events were numbered from 1, so index 0 carries n = 1 and index 2 carries n = 3.
        EXPECT_EQ(properties.value(u"n"_s).toInt(), i + 1);
        // The track call passed neither uid nor app_id; they come from the super properties merged
        // into each of these events.
        EXPECT_EQ(properties.value(u"uid"_s).toString(), u"u-7"_s);
        EXPECT_EQ(properties.value(u"app_id"_s).toString(), u"nolk"_s);
    }
    const QJsonObject bare = events[3].toObject();
    EXPECT_EQ(bare.value(u"event"_s).toString(), u"Bare"_s);
    // Properties given with one event must not stay behind for the next one.
    EXPECT_FALSE(bare.value(u"properties"_s).toObject().contains(u"n"_s));
}

// The local demo: every host, the collector among them, is the demo gateway.
TEST_F(AnalyticsChannelTest, TheDemoGatewayTakesTheCollectorsPostsAndTestsCanReadThem)
{
    addDemoRoutes(gateway);
    ScopedLogCapture log;
    ASSERT_TRUE(initialize(u"pro"_s, gateway.url(FakeAnalyticsCollector::path()).toString()).isSuccess());
    ASSERT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, u"DemoStep"_s}}).isSuccess());
    ASSERT_TRUE(call(u"flush"_s).isSuccess());

    ASSERT_TRUE(test::waitUntil([&] { return client.queuedCount() == 0; }, kCollectorBound))
        << log.lines().join(u'\n').toStdString();
    const QJsonArray events = FakeAnalyticsCollector::events(gateway);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].toObject().value(u"event"_s).toString(), u"DemoStep"_s);
    // The queue would also empty after a refusal and a retry, so only the missing warning shows
    // that the first post was taken.
    EXPECT_FALSE(log.contains(LogLevel::Warning, u"Analytics", u"collector did not take")) << "no retries";
}

TEST_F(AnalyticsChannelTest, EventsAreSentAgainOnceTheCollectorIsBack)
{
    ScopedFakeClock clock;
    // The retry pauses pass on the fake clock, but not while a batch is out:
    // the request's own time-outs run on that clock too. The bound only stops a
    // hung collector.
    const auto deliveredAll = [&] {
        return test::waitUntil(
            [&] {
                // Each step is the longest retry delay, so one step covers whichever pause the
                // client is in. The condition moves the clock itself and is meant to be polled
                // repeatedly.
                if (!client.isSending())
                    clock->advance(AnalyticsClient::kLongestRetryDelay);
                return client.queuedCount() == 0;
            },
            kCollectorBound);
    };

    // The collector refuses twice, then takes the batch.
    gateway.routeSequence("POST", kCollectPath,
                          {FakeResponse::json(QJsonObject {}, 503), FakeResponse::json(QJsonObject {}, 503),
                           FakeResponse::json(QJsonObject {{u"ok"_s, true}})});
    ASSERT_TRUE(initialize(u"pro"_s, collector()).isSuccess());
    ASSERT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, u"First"_s}}).isSuccess());
    ASSERT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, u"Second"_s}}).isSuccess());
    ASSERT_TRUE(call(u"flush"_s).isSuccess());
    ASSERT_TRUE(deliveredAll());
    const QList<RecordedRequest> posts = gateway.requestsTo(kCollectPath);
    // Two refusals and one acceptance make exactly three posts.
    ASSERT_EQ(posts.size(), 3);
    const QJsonArray taken = posts.last().json().array();
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken[0].toObject().value(u"event"_s).toString(), u"First"_s);
    EXPECT_EQ(taken[1].toObject().value(u"event"_s).toString(), u"Second"_s);
    // Comparing whole bodies shows that a retry sends the events as first written, with nothing
    // added or stamped anew.
    EXPECT_EQ(posts.first().body, posts.last().body) << "the same batch, unchanged";

    // The collector is not there at all for a while (nothing listens on its port), then comes back.
    quint16 port = 0;
    {
        FakeGateway gone;
        // Listening for a moment obtains a port number that was free; the gateway is destroyed at
        // the end of the block, which closes the port again.
        ASSERT_TRUE(gone.listen());
        port = gone.port();
    }
    const QString downUrl = u"http://127.0.0.1:"_s + QString::number(port) + kCollectPath;
    ASSERT_TRUE(initialize(u"pre"_s, downUrl).isSuccess());
    ASSERT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, u"Offline"_s}}).isSuccess());
    ASSERT_TRUE(call(u"flush"_s).isSuccess());
    // One retry delay passes with the port closed, and the event must still count as queued.
    clock->advance(AnalyticsClient::kFirstRetryDelay);
    EXPECT_EQ(client.queuedCount(), 1) << "kept while nothing takes it";
    FakeGateway back;
    // The client still holds the address built from the old port, so the new gateway has to listen
    // on that same port.
    ASSERT_TRUE(back.listen(port));
    back.route("POST", kCollectPath, FakeResponse::json(QJsonObject {{u"ok"_s, true}}));
    ASSERT_TRUE(deliveredAll());
    const QList<RecordedRequest> late = back.requestsTo(kCollectPath);
    ASSERT_FALSE(late.isEmpty());
    const QJsonArray offline = late.last().json().array();
    ASSERT_EQ(offline.size(), 1);
    EXPECT_EQ(offline[0].toObject().value(u"event"_s).toString(), u"Offline"_s);
    EXPECT_EQ(offline[0].toObject().value(u"properties"_s).toObject().value(u"env"_s).toString(), u"pre"_s);
}

TEST_F(AnalyticsChannelTest, AFullQueueDropsTheOldestWithOneLogLine)
{
    // Nothing is sent until the test lets the clock run.
    ScopedFakeClock clock;
    const ScopedLogCapture log;
    ASSERT_TRUE(initialize(u"pro"_s, collector()).isSuccess());
    // Capacity 5: the first three of eight go, with one line for the whole overflow.
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, QString(u"E"_s + QString::number(i))}}).isSuccess());
    EXPECT_EQ(client.queuedCount(), 5);
    // Three events are dropped but only one line is logged, so a long outage does not fill the
    // log.
    EXPECT_EQ(log.lines().filter(u"queue full"_s).size(), 1);
    gateway.route("POST", kCollectPath, FakeResponse::json(QJsonObject {{u"ok"_s, true}}));

    ASSERT_TRUE(call(u"flush"_s).isSuccess());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (!client.isSending())
                clock->advance(AnalyticsClient::kBatchDelay);
            return client.queuedCount() == 0;
        },
        kCollectorBound));
    // All five remaining events fit into one batch; a second post would mean that the queue was
    // split or sent again.
    EXPECT_EQ(gateway.requestsTo(kCollectPath).size(), 1) << "the oldest never went out";
    const QJsonArray events = gateway.requestsTo(kCollectPath).last().json().array();
    ASSERT_EQ(events.size(), 5);
    // E1 to E3 were dropped, so index 0 holds E4 and index 4 holds E8.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(events[i].toObject().value(u"event"_s).toString(), QString(u"E"_s + QString::number(i + 4)));
}

TEST_F(AnalyticsChannelTest, EventsDroppedWhileABatchIsOutAreNotCountedAgainstTheNextOnes)
{
    ScopedFakeClock clock;
    // A failed ASSERT returns from this lambda only; the failure is recorded, but the test goes
    // on.
    const auto track = [&](int i) {
        ASSERT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, QString(u"E"_s + QString::number(i))}}).isSuccess());
    };
    const auto sentEvents = [&] {
        QStringList names;
        for (const QJsonValue &event : takenEvents(gateway))
            names.append(event.toObject().value(u"event"_s).toString());
        return names;
    };
    // The first batch is held at the collector until the test lets it answer.
    FakeResponse held;
    held.streamed = true;
    held.headers = {{"Content-Type", "application/json"}};
    // The request is taken in, but its answer waits at the hold named "collect" until the test
    // releases it, which keeps the batch in flight for as long as needed.
    held.steps = {StreamStep::hold(u"collect"_s), StreamStep::write("{\"ok\":true}"), StreamStep::end()};
    gateway.route("POST", kCollectPath, held);
    ASSERT_TRUE(initialize(u"pro"_s, collector()).isSuccess());
    for (int i = 1; i <= 3; ++i)
        track(i);
    ASSERT_TRUE(call(u"flush"_s).isSuccess());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            clock->advance(AnalyticsClient::kBatchDelay);
            // One held request proves that the batch with E1 to E3 has left, so events tracked
            // from here on cannot join it.
            return gateway.heldCount(u"collect"_s) == 1;
        },
        kCollectorBound));
    // Capacity 5: four more push E1 and E2 out while E1..E3 are on their way.
    for (int i = 4; i <= 7; ++i)
        track(i);
    // Seven tracked less two dropped leaves E3 to E7. E3 is now both in the queue and in the batch
    // under way.
    ASSERT_EQ(client.queuedCount(), 5);
    // The route is replaced before the release, so that the next batch gets a plain answer and not
    // the held one.
    gateway.route("POST", kCollectPath, FakeResponse::json(QJsonObject {{u"ok"_s, true}}));
    gateway.release(u"collect"_s);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (!client.isSending())
                clock->advance(AnalyticsClient::kBatchDelay);
            return client.queuedCount() == 0;
        },
        kCollectorBound));
    // When the first batch is accepted, only E3 of it is still queued, so only one entry may be
    // removed. Taking the batch's full size of three from the front would remove E3, E4 and E5,
    // and the last two would never reach the collector.
    EXPECT_EQ(sentEvents(), (QStringList {u"E1"_s, u"E2"_s, u"E3"_s, u"E4"_s, u"E5"_s, u"E6"_s, u"E7"_s}))
        << "E3 went with the first batch; E4 to E7 were never sent before";
}

TEST_F(AnalyticsChannelTest, WhatIsQueuedIsSentBeforeExit)
{
    gateway.route("POST", kCollectPath, FakeResponse::json(QJsonObject {{u"ok"_s, true}}));
    ASSERT_TRUE(initialize(u"pro"_s, collector()).isSuccess());
    ASSERT_TRUE(call(u"track"_s, QVariantMap {{u"event"_s, u"Last"_s}}).isSuccess());
    // There is no flush call before this, and the requests are read straight after it without
    // another wait: the call itself must send the queue and block until the collector has taken
    // it.
    EXPECT_TRUE(client.flushBeforeExit(kCollectorBound));
    const QJsonArray events = takenEvents(gateway);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].toObject().value(u"event"_s).toString(), u"Last"_s);
}

} // namespace
} // namespace nolk::test
