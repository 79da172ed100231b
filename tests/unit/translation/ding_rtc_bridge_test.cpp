/*
 * Checks the RTC bridge in both directions, calls going out and events coming in, together with
 * the adapter that turns one set-up into a series of calls. Outgoing calls run over the method
 * channel and meet no host, a scripted FakeHostChannel or the demo host, while test::waitFor runs
 * the returned task to its result. Incoming events are either handed straight to onRawRtcEvent,
 * where the handlers run before the call returns, or pushed through the event channel and waited
 * for. The bridge instance that the adapter uses is static, so the test that sets it also puts it
 * back to null.
 */
#include "app/common/channels/channel_names.h"
#include "app/services/translation/ding_rtc_adapter.h"
#include "app/services/translation/ding_rtc_bridge.h"
#include "app/services/translation/ding_rtc_demo_bridge.h"
#include "runtime/channels/event_channel.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(DingRtcBridgeTest, WithoutANativeSideEveryCallGivesItsDefaultAndLogsOneLine)
{
    ScopedLogCapture log;
    MethodChannelDingRtcBridge bridge;
    EXPECT_EQ(test::waitFor(bridge.joinChannel({u"ch"_s, u"u"_s, u"app"_s, u"tok"_s})), -1);
    // Taken before the other calls run, so the count of one line belongs to joinChannel alone.
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(u"ding_rtc_bridge.joinChannel: not implemented"_s))
        << lines.first().toStdString();
    // Defaults differ by call: the integer results are -1 and isInCall is false, but initEngine
    // and destroyEngine give true. A true from those two therefore does not prove that a native
    // side exists.
    EXPECT_EQ(test::waitFor(bridge.isInCall()), false);
    EXPECT_EQ(test::waitFor(bridge.publishLocalAudioStream(true)), -1);
    EXPECT_EQ(test::waitFor(bridge.leaveChannel()), -1);
    EXPECT_TRUE(test::waitFor(bridge.initEngine()));
    EXPECT_TRUE(test::waitFor(bridge.destroyEngine()));
}

TEST(DingRtcBridgeTest, CallsCarryTheirArgumentsAndAWrongResultTypeIsAFailure)
{
    FakeHostChannel host(kDingRtcBridgeChannel.toString(), [](const MethodCall &call) {
        if (call.method == u"isInCall")
            return MethodResult::success(true);
        // The text "0" would read as success if it were converted. The -1 expected below shows
        // that call results must have the right type, while event fields are coerced.
        if (call.method == u"leaveChannel")
            return MethodResult::success(u"0"_s);
        // Answers initEngine as well, which is expected to be true although its answer is the
        // integer 0.
        return MethodResult::success(qint64(0));
    });
    MethodChannelDingRtcBridge bridge;
    EXPECT_EQ(test::waitFor(bridge.joinChannel({u"ch-1"_s, u"ru"_s, u"k7qm4vtp"_s, u"tok"_s})), 0);
    EXPECT_EQ(test::waitFor(bridge.leaveChannel()), -1) << "a text is not an integer";
    EXPECT_EQ(test::waitFor(bridge.isInCall()), true);
    EXPECT_TRUE(test::waitFor(bridge.initEngine()));
    // Calls are recorded in the order of the waits above: join is 0, leave 1, isInCall 2 and
    // initEngine 3. The size is asserted first because the lines below index the list.
    ASSERT_EQ(host.calls().size(), 4u);
    // The request named no user name, yet the key travels with an empty string; a map without it
    // would not compare equal.
    EXPECT_EQ(host.calls()[0].arguments.toMap(),
              (QVariantMap {{u"channelId"_s, u"ch-1"_s},
                            {u"userId"_s, u"ru"_s},
                            {u"appId"_s, u"k7qm4vtp"_s},
                            {u"token"_s, u"tok"_s},
                            {u"userName"_s, QString()}}));
    EXPECT_EQ(host.calls()[3].arguments.toMap(), (QVariantMap {{u"extras"_s, QString()}}));
}

TEST(DingRtcBridgeTest, TheAdapterSetsUpAnAudioOnlyCallAndJoinsWithItsApplicationId)
{
    FakeHostChannel host(kDingRtcBridgeChannel.toString(),
                         [](const MethodCall &) { return MethodResult::success(qint64(0)); });
    // The adapter is given no bridge, so its calls reach this host through the static instance,
    // which has to be in place before them.
    DingRtcBridgePlatform::setInstance(std::make_unique<MethodChannelDingRtcBridge>());
    DingRtcAdapter adapter;
    EXPECT_EQ(adapter.appId(), u"k7qm4vtp"_s);
    EXPECT_TRUE(test::waitFor(adapter.setupAudioOnly()));
    // The request holds only channel, user and token; the appId in the last expected call is added
    // by the adapter.
    EXPECT_EQ(test::waitFor(adapter.joinChannel({u"ch-2"_s, u"ru-2"_s, u"tok-2"_s})), 0);
    const std::vector<MethodCall> &calls = host.calls();
    // Six calls come from setupAudioOnly and one from joinChannel.
    ASSERT_EQ(calls.size(), 7u);
    // Order counts here, as entry i is compared with call i. The two video entries, both false,
    // are what keep the call to audio.
    const std::vector<std::pair<QString, QVariantMap>> expected {
        {u"setAudioProfile"_s, {{u"profile"_s, qint64(1)}, {u"scenario"_s, qint64(0)}}},
        {u"setAudioDenoise"_s, {{u"mode"_s, qint64(2)}}},
        {u"subscribeAllRemoteAudioStreams"_s, {{u"subscribe"_s, true}}},
        {u"publishLocalVideoStream"_s, {{u"enabled"_s, false}}},
        {u"subscribeAllRemoteVideoStreams"_s, {{u"subscribe"_s, false}}},
        {u"enableAudioVolumeIndication"_s,
         {{u"intervalMs"_s, qint64(100)}, {u"smooth"_s, qint64(3)}, {u"reportVad"_s, qint64(1)}}},
        {u"joinChannel"_s,
         {{u"channelId"_s, u"ch-2"_s},
          {u"userId"_s, u"ru-2"_s},
          {u"appId"_s, u"k7qm4vtp"_s},
          {u"token"_s, u"tok-2"_s},
          {u"userName"_s, QString()}}},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].method, expected[i].first);
        EXPECT_EQ(calls[i].arguments.toMap(), expected[i].second) << expected[i].first.toStdString();
    }
    DingRtcBridgePlatform::setInstance(nullptr);
}

TEST(DingRtcBridgeTest, EventsReachTheirHandlersWithCoercedFields)
{
    MethodChannelDingRtcBridge bridge;
    std::vector<std::tuple<qint64, QString, QString, qint64>> joins;
    std::vector<std::pair<qint64, QString>> errors;
    int lost = 0;
    bridge.setEngineCallback({
        .onJoinChannelResult
        = [&](qint64 r, const QString &c, const QString &u, qint64 e) { joins.emplace_back(r, c, u, e); },
        .onOccurError = [&](qint64 code, const QString &message) { errors.emplace_back(code, message); },
        .onConnectionLost = [&] { ++lost; },
    });
    // Text "0" becomes 0, the real 12.9 is cut to 12, and the absent channel and userId arrive as
    // empty strings.
    bridge.onRawRtcEvent(
        QVariantMap {{u"type"_s, u"onJoinChannelResult"_s}, {u"result"_s, u"0"_s}, {u"elapsed"_s, 12.9}});
    // Text that is no number gives 0, the number 7 becomes the text "7", and -3.7 is cut towards
    // zero to -3, not down to -4.
    bridge.onRawRtcEvent(QVariantMap {{u"type"_s, u"onJoinChannelResult"_s},
                                      {u"result"_s, u"x"_s},
                                      {u"channel"_s, u"ch"_s},
                                      {u"userId"_s, qint64(7)},
                                      {u"elapsed"_s, -3.7}});
    bridge.onRawRtcEvent(
        QVariantMap {{u"type"_s, u"onOccurError"_s}, {u"error"_s, qint64(17)}, {u"message"_s, u"m"_s}});
    bridge.onRawRtcEvent(QVariantMap {{u"type"_s, u"onConnectionLost"_s}});
    // This event and the two after it must change nothing: a value that is no map, an unknown
    // type, and a type for which no handler was set. The counts below stay at two joins, one error
    // and one loss.
    bridge.onRawRtcEvent(u"not a map"_s);
    bridge.onRawRtcEvent(QVariantMap {{u"type"_s, u"onSomethingElse"_s}});
    bridge.onRawRtcEvent(QVariantMap {{u"type"_s, u"onPlaybackAudioFrame"_s}});
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0], std::make_tuple(qint64(0), QString(), QString(), qint64(12)));
    EXPECT_EQ(joins[1], std::make_tuple(qint64(0), u"ch"_s, u"7"_s, qint64(-3)));
    EXPECT_EQ(errors, (std::vector<std::pair<qint64, QString>> {{17, u"m"_s}}));
    EXPECT_EQ(lost, 1);
}

TEST(DingRtcBridgeTest, FramesParseOnlyWithBytes)
{
    // Without data there is no frame, whatever the other fields say; the next line shows that text
    // does not count as bytes either.
    EXPECT_FALSE(DingRtcObservedAudioFrame::tryParse({{u"numOfSamples"_s, qint64(160)}}));
    EXPECT_FALSE(DingRtcObservedAudioFrame::tryParse({{u"data"_s, u"abc"_s}}));
    // The four bytes match 2 samples of 2 bytes on 1 channel. The counts come as text, real and
    // integer on purpose, and all are read as integers.
    const std::optional<DingRtcObservedAudioFrame> frame
        = DingRtcObservedAudioFrame::tryParse({{u"data"_s, QByteArray(4, 'a')},
                                               {u"numOfSamples"_s, u"2"_s},
                                               {u"bytesPerSample"_s, 2.0},
                                               {u"numOfChannels"_s, qint64(1)},
                                               {u"samplesPerSec"_s, qint64(16000)}});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->data.size(), 4);
    EXPECT_EQ(frame->numOfSamples, 2);
    EXPECT_EQ(frame->bytesPerSample, 2);
    EXPECT_EQ(frame->samplesPerSec, 16000);
}

TEST(DingRtcBridgeTest, TheEventSubscriptionFollowsTheHandlers)
{
    // The platform end of the event channel, counting listens and cancels.
    EventChannel platform(kDingRtcBridgeEventsChannel.toString(), BinaryMessenger::platform());
    int listens = 0;
    int cancels = 0;
    EventSink sink;
    // Set before the bridge exists, so that its first listen finds a platform end. The sink of the
    // latest listen is kept to let the test send events as the platform would.
    platform.setStreamHandler({
        .onListen = [&](const QVariant &, EventSink s) -> std::optional<MethodError> {
            ++listens;
            sink = s;
            return std::nullopt;
        },
        .onCancel = [&](const QVariant &) -> std::optional<MethodError> {
            ++cancels;
            return std::nullopt;
        },
    });
    MethodChannelDingRtcBridge bridge;
    int lost = 0;
    bridge.setEngineCallback({.onConnectionLost = [&] { ++lost; }});
    EXPECT_TRUE(bridge.isSubscribedToEvents());
    // The bridge counts itself subscribed at once, but the listen reaches the platform later.
    // Sending before that would use a sink that was not yet handed over.
    ASSERT_TRUE(waitUntil([&] { return listens == 1; }));
    sink.success(QVariantMap {{u"type"_s, u"onConnectionLost"_s}});
    ASSERT_TRUE(waitUntil([&] { return lost == 1; }));

    // Once both kinds of handler are cleared the subscription ends. Further down clearing the
    // engine handlers is enough, because no audio frame handler was set.
    bridge.clearEngineCallbacks();
    bridge.clearAudioFrameCallbacks();
    EXPECT_FALSE(bridge.isSubscribedToEvents());
    ASSERT_TRUE(waitUntil([&] { return cancels == 1; }));
    // Setting a handler after the cancel has to bring a fresh listen, hence two listens and later
    // two cancels.
    bridge.setEngineCallback({.onConnectionLost = [&] { ++lost; }});
    ASSERT_TRUE(waitUntil([&] { return listens == 2; }));
    bridge.clearEngineCallbacks();
    ASSERT_TRUE(waitUntil([&] { return cancels == 2; }));
}

TEST(DingRtcBridgeTest, TheDemoEngineJoinsOnTheNextTurn)
{
    DemoDingRtcHost host;
    MethodChannelDingRtcBridge demo;
    std::vector<QString> joined;
    demo.setEngineCallback({.onJoinChannelResult = [&](qint64 result, const QString &channel, const QString &, qint64) {
        joined.push_back(QString::number(result) + u' ' + channel);
    }});
    EXPECT_EQ(test::waitFor(demo.joinChannel({u"ch-3"_s, u"u"_s, u"app"_s, u"t"_s})), 0);
    // The 0 from joinChannel does not carry the outcome to the handler; that comes as a separate
    // event, so the test waits for it before it asks isInCall.
    ASSERT_TRUE(waitUntil([&] { return !joined.empty(); }));
    EXPECT_EQ(joined, std::vector {u"0 ch-3"_s});
    EXPECT_EQ(test::waitFor(demo.isInCall()), true);
    EXPECT_EQ(test::waitFor(demo.publishLocalAudioStream(true)), 0);
    EXPECT_EQ(test::waitFor(demo.leaveChannel()), 0);
    EXPECT_EQ(test::waitFor(demo.isInCall()), false);
}

} // namespace
} // namespace nolk::test
