/*
 * Runs a RealtimeInterpretController by hand: the tests feed it acknowledgements and packets and
 * watch its signals, its stored choice and the callbacks of a fake connection. The fixture
 * supplies that connection and records what the controller sends, refuses and changes. Stored
 * preferences go through one shared PreferencesStore, which is how a second controller sees what
 * the first one learned. Change notifications wait for the event loop, so a test must process
 * events before it counts them.
 */
#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/translation/realtime_interpret_controller.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

BackMeetingRealtimeInterpretAckData interpretAck(bool enabled, const QString &status, std::optional<QString> code = {},
                                                 std::optional<QString> message = {})
{
    BackMeetingRealtimeInterpretAckData ack;
    ack.enabled = enabled;
    ack.status = status;
    ack.code = std::move(code);
    ack.message = std::move(message);
    return ack;
}

BackMeetingRealtimeInterpretData packet(std::optional<QString> blockId, std::optional<QString> start,
                                        const QString &content)
{
    BackMeetingRealtimeInterpretData data;
    data.blockId = std::move(blockId);
    data.segmentStartTime = std::move(start);
    data.content = content;
    return data;
}

class RealtimeInterpretControllerTest : public ::testing::Test {
protected:
    void bind(RealtimeInterpretController &c)
    {
        // The callbacks write into the fixture, which outlives the controllers because those are
        // locals of the test bodies. A refusal without a code is recorded as an empty string, so
        // it still counts.
        c.bindWs(
            [this] { return ready; },
            [this](const BackMeetingRealtimeInterpretAckData &ack) { refusals.append(ack.code.value_or(QString())); },
            [this] { ++blockChanges; }, [this](bool enabled) { sent.append(enabled); });
    }
    bool ready = true;
    QList<bool> sent;
    QStringList refusals;
    int blockChanges = 0;
};

TEST_F(RealtimeInterpretControllerTest, FollowsTheStoredWishAndEveryAcknowledgement)
{
    PreferencesStore &prefs = PreferencesStore::instance();
    {
        RealtimeInterpretController first;
        bind(first);
        // The connection is ready here, so the missing preference alone holds the send back.
        // Sending earlier could overrule a stored "off".
        first.syncToServer();
        EXPECT_TRUE(sent.isEmpty()) << "nothing before the preference is read";
        first.init();
        EXPECT_EQ(sent, QList<bool> {true}) << "first run: on";

        // A refusal does more than report its code: it switches the controller off and is stored
        // as if the user had chosen it.
        first.onAck(interpretAck(false, u"error"_s, u"INTERPRETATIONS_TIMES_FINISH"_s));
        EXPECT_FALSE(first.isEnabled());
        EXPECT_EQ(refusals, QStringList {u"INTERPRETATIONS_TIMES_FINISH"_s});
        // The writes may land later, and the next controller reads both keys in init(), so the
        // test waits for both before it goes on.
        ASSERT_TRUE(waitUntil([&] {
            return prefs.getBool(RealtimeInterpretController::kUserSetKey.toString()) == true
                && prefs.getBool(RealtimeInterpretController::kUserEnabledKey.toString()) == false;
        }));
    }
    // Only the sends are reset. The one refusal stays in the list, which is why its size is still
    // 1 after the later success.
    sent.clear();
    RealtimeInterpretController next;
    bind(next);
    ready = false;
    next.init();
    EXPECT_FALSE(next.isEnabled()) << "the refusal is remembered";
    EXPECT_TRUE(sent.isEmpty()) << "not ready: skipped silently";
    ready = true;
    // The send skipped in init() is not repeated on top of this one: exactly one false goes out.
    next.syncToServer();
    EXPECT_EQ(sent, QList<bool> {false});

    next.onAck(interpretAck(true, u"success"_s));
    EXPECT_TRUE(next.isEnabled());
    EXPECT_EQ(refusals.size(), 1) << "a success is no refusal";
    ASSERT_TRUE(
        waitUntil([&] { return prefs.getBool(RealtimeInterpretController::kUserEnabledKey.toString()) == true; }));
}

TEST_F(RealtimeInterpretControllerTest, BlocksKeepTheirFirstPlaceAndLastTextAndNotifyOncePerTurn)
{
    RealtimeInterpretController c;
    bind(c);
    c.init();
    QSignalSpy changes(&c, &RealtimeInterpretController::changed);
    QSignalSpy blocks(&c, &RealtimeInterpretController::blockChanged);

    // Block b1 arrives without a start time, gains one in its second packet and lacks one again in
    // its third.
    c.onPacket(packet(u"b1"_s, std::nullopt, u"# One"_s));
    c.onPacket(packet(u"b2"_s, u"75"_s, u"two"_s));
    c.onPacket(packet(u"b1"_s, u"1:02:03"_s, u"# One\n- more"_s));
    c.onPacket(packet(u"b1"_s, std::nullopt, u"# One\n- more\n- again"_s));
    // A missing id and an empty id are both ignored, so the count is 4 packets for b1 and b2 plus
    // 6 for b3, which makes 10.
    c.onPacket(packet(std::nullopt, u"00:10"_s, u"dropped"_s));
    c.onPacket(packet(u""_s, u"00:10"_s, u"dropped"_s));
    for (int i = 0; i < 6; ++i)
        c.onPacket(packet(u"b3"_s, u"00:09"_s, u"x"_s + QString::number(i)));
    EXPECT_EQ(changes.size(), 0) << "coalesced into the next turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.size(), 1) << "ten packets, one notification";
    // Unlike changed, the per-block signal and callback are not merged: each accepted packet
    // counts, even when it updates a known block.
    EXPECT_EQ(blocks.size(), 10);
    EXPECT_EQ(blockChanges, 10);

    EXPECT_EQ(c.blockOrder(), (QStringList {u"b1"_s, u"b2"_s, u"b3"_s}));
    EXPECT_EQ(c.block(u"b1"_s), (MeetingInterpretBlockItem {u"b1"_s, u"01:02:03"_s, u"# One\n- more\n- again"_s}))
        << "a packet without a start time keeps the earlier label";
    // A bare number is taken as seconds: 75 is 1 minute and 15 seconds.
    EXPECT_EQ(c.block(u"b2"_s)->timeLabel, u"01:15"_s);
    EXPECT_EQ(c.block(u"b3"_s)->content, u"x5"_s);

    RealtimeInterpretController fresh;
    // Neither bindWs() nor init() has run here, and the text is empty, yet the packet still
    // creates a block.
    fresh.onPacket(packet(u"z"_s, std::nullopt, QString()));
    EXPECT_EQ(fresh.block(u"z"_s)->timeLabel, u"00:00"_s);
    EXPECT_EQ(fresh.blockCount(), 1);
}

TEST_F(RealtimeInterpretControllerTest, NothingIsAnnouncedAfterDispose)
{
    RealtimeInterpretController c;
    QSignalSpy changes(&c, &RealtimeInterpretController::changed);
    c.onPacket(packet(u"b1"_s, std::nullopt, u"a"_s));
    // The packet's notification is still pending at this point, so dispose() has to silence that
    // one as well as the acknowledgement that follows.
    c.dispose();
    QCoreApplication::processEvents();
    c.onAck(interpretAck(true, u"success"_s));
    EXPECT_EQ(changes.size(), 0);
}

} // namespace
} // namespace nolk::test
