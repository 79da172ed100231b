/*
 * Checks PCM byte alignment, the reading of an audio config from a map, and a stream player that
 * feeds queued bytes to an engine. In the player tests a fake clock stands in for time, so queued
 * audio moves only when a test advances it. The fake engine writes its calls as strings into a
 * script shared with the test, which compares them in order. A session runs from start through
 * feedDelta to finish, and its end reaches the listeners once playOut has let the fake engine play
 * everything.
 */
#include "app/services/audio/app_audio_module.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/voice/fake_pcm_playback_engine.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The first two byte arrays go in and the last two are expected back. In each row, aligned
// followed by newCarry equals carry followed by bytes, so no byte is lost or moved.
struct AlignCase {
    const char *name;
    QByteArray bytes;
    QByteArray carry;
    QByteArray aligned;
    QByteArray newCarry;
};

TEST(PcmAlignTest, JoinsTheCarryAndKeepsTheOddByte)
{
    // The carry goes in front of the new bytes: "z" and "abc" make four bytes, which all go out as
    // "zabc". "z" and "ab" make three, so "za" goes out and "b" waits.
    const AlignCase cases[] = {
        {"nothing", {}, {}, {}, {}},
        {"even", "abcd", {}, "abcd", {}},
        {"odd", "abc", {}, "ab", "c"},
        {"one byte", "a", {}, {}, "a"},
        {"carry only", {}, "z", {}, "z"},
        {"carry makes it even", "abc", "z", "zabc", {}},
        {"carry makes it odd", "ab", "z", "za", "b"},
    };
    for (const AlignCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [aligned, carry] = alignPcm16LeBytes(c.bytes, c.carry);
        EXPECT_EQ(aligned, c.aligned);
        EXPECT_EQ(carry, c.newCarry);
    }
}

TEST(PcmAudioConfigTest, ReadsNumbersAndKeepsTheDefaultsOtherwise)
{
    // The fraction is cut off, so 16000.7 reads as 16000. The "8" is a string and not a number, so
    // bitsPerSample keeps its default of 16.
    const PcmAudioConfig read
        = PcmAudioConfig::fromMap({{u"sampleRate"_s, 16000.7}, {u"channel"_s, 2}, {u"bitsPerSample"_s, u"8"_s}});
    EXPECT_EQ(read.sampleRate, 16000);
    EXPECT_EQ(read.channel, 2);
    EXPECT_EQ(read.bitsPerSample, 16);
    const PcmAudioConfig defaults = PcmAudioConfig::fromMap({});
    EXPECT_EQ(defaults.sampleRate, 24000);
    EXPECT_EQ(defaults.channel, 1);
}

class PcmStreamPlayerTest : public ::testing::Test {
protected:
    PcmStreamPlayerTest()
    {
        player.addPlaybackEndedListener(this, [this] { ++ended; });
    }

    // The cast holds because the factory given to the player below makes only this engine type.
    FakePcmPlaybackEngine &engine() { return *static_cast<FakePcmPlaybackEngine *>(player.engine()); }
    void start(const QString &id = u"s1"_s) { ASSERT_TRUE(succeeds(player.start(id))); }
    // The calls since the last look.
    QStringList takeCalls() { return std::exchange(script->calls, {}); }

    // Declared before the player, so the fake clock is in place when the player is built and is
    // still there when it is destroyed.
    ScopedFakeClock clock;
    std::shared_ptr<FakePcmEngineScript> script = std::make_shared<FakePcmEngineScript>();
    PcmStreamPlayer player {[script = script] { return std::make_unique<FakePcmPlaybackEngine>(script); }};
    int ended = 0;
};

TEST_F(PcmStreamPlayerTest, ABigQueueIsFedInHalfSecondSlicesEvery16ms)
{
    start();
    EXPECT_EQ(takeCalls(), QStringList {u"create 1 1ch 24000Hz"_s});
    // One second is 24000 samples of 2 bytes, or 48000 bytes, so a half-second slice is 24000.
    // 100000 bytes give four full slices and a rest of 4000.
    player.feedDelta(QByteArray(100000, 'x'));
    EXPECT_TRUE(takeCalls().isEmpty());
    QStringList fed;
    for (int drain = 0; drain < 5; ++drain) {
        // Stopping 1 ms short shows that the feed is not early: the count must still equal the
        // number of drains already finished.
        clock->advance(15ms);
        EXPECT_EQ(player.feeds(), drain) << "fed before its 16 ms";
        clock->advance(1ms);
        fed += takeCalls();
    }
    EXPECT_EQ(fed,
              (QStringList {u"add 1 24000"_s, u"play 1"_s, u"add 1 24000"_s, u"add 1 24000"_s, u"add 1 24000"_s,
                            u"add 1 4000"_s}));
    clock->advance(100ms);
    EXPECT_TRUE(takeCalls().isEmpty()) << "nothing to drain: no timer runs";
    EXPECT_EQ(player.drains(), 5);
}

TEST_F(PcmStreamPlayerTest, AnOddByteWaitsForTheNextPieceAndIsDroppedAtTheEnd)
{
    start();
    // Of these 3 bytes 2 go out and 1 is carried. With the next 5 that makes 6, and the single
    // byte after them never finds a partner.
    player.feedDelta(QByteArray(3, 'a'));
    clock->advance(16ms);
    player.feedDelta(QByteArray(5, 'b'));
    clock->advance(16ms);
    player.feedDelta(QByteArray(1, 'c'));
    player.finish();
    clock->advance(16ms);
    EXPECT_EQ(takeCalls(),
              (QStringList {u"create 1 1ch 24000Hz"_s, u"add 1 2"_s, u"play 1"_s, u"add 1 6"_s, u"end 1"_s}));
    EXPECT_EQ(script->data.value(1), "aaabbbbb" + QByteArray());
}

TEST_F(PcmStreamPlayerTest, AudioThatCameWithItsFinishPlaysToItsEnd)
{
    start();
    player.feedDelta(QByteArray(14400, 'a')); // 0.3 s
    player.finish();
    clock->advance(16ms);
    // One drain adds the audio, starts it and then ends the input, so a finish already waiting
    // does not cut off the queue.
    EXPECT_EQ(takeCalls(), (QStringList {u"create 1 1ch 24000Hz"_s, u"add 1 14400"_s, u"play 1"_s, u"end 1"_s}));
    EXPECT_TRUE(player.isActive());
    EXPECT_EQ(ended, 0);
    ASSERT_TRUE(engine().playOut(1));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(player.isActive());
    EXPECT_EQ(takeCalls(), QStringList {u"dispose 1"_s});
    // Nothing more is taken after the end.
    player.feedDelta(QByteArray(100, 'z'));
    clock->advance(50ms);
    EXPECT_TRUE(takeCalls().isEmpty());
}

TEST_F(PcmStreamPlayerTest, AFinishWithoutAudioReleasesTheSessionWithoutPlaying)
{
    start();
    player.finish();
    clock->advance(16ms);
    EXPECT_EQ(takeCalls(), (QStringList {u"create 1 1ch 24000Hz"_s, u"dispose 1"_s}));
    EXPECT_EQ(ended, 0);
}

TEST_F(PcmStreamPlayerTest, AnUnderrunBeforeTheFinishIsNotAnEnd)
{
    start();
    player.feedDelta(QByteArray(4800, 'a'));
    clock->advance(16ms);
    clock->advance(2s); // the engine ran dry meanwhile
    // playOut succeeds only after the input was ended, so running dry between two pieces must not
    // count as the end.
    EXPECT_FALSE(engine().playOut(1)) << "its data has not ended";
    player.feedDelta(QByteArray(4800, 'b'));
    player.finish();
    clock->advance(16ms);
    ASSERT_TRUE(engine().playOut(1));
    EXPECT_EQ(script->data.value(1).size(), 9600);
    EXPECT_EQ(ended, 1);
}

TEST_F(PcmStreamPlayerTest, AStopSilencesAtOnceAndANewStartIsClean)
{
    start();
    player.feedDelta(QByteArray(48000, 'a'));
    clock->advance(16ms);
    ASSERT_TRUE(player.isPlaying());
    ASSERT_TRUE(test::waitFor(player.stop()));
    // The first three calls are create, add and play. The numbers share one count: source 1, its
    // playback 2, hence source 3 for the next session.
    EXPECT_EQ(takeCalls().mid(3), (QStringList {u"stop 2"_s, u"dispose 1"_s}));
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(player.isActive());
    clock->advance(100ms);
    // Only 24000 of the 48000 bytes had been fed, so a queue that outlived the stop would show up
    // here as another add.
    EXPECT_TRUE(takeCalls().isEmpty()) << "the stopped session's queue is gone";

    player.feedDelta(QByteArray(100, 'z')); // outside a session
    start(u"s2"_s);
    player.feedDelta(QByteArray(200, 'b'));
    player.finish();
    clock->advance(16ms);
    EXPECT_EQ(takeCalls(), (QStringList {u"create 3 1ch 24000Hz"_s, u"add 3 200"_s, u"play 3"_s, u"end 3"_s}));
    EXPECT_EQ(player.sessionId(), u"s2"_s);
}

TEST_F(PcmStreamPlayerTest, AStartStopsThePreviousSessionFirst)
{
    start();
    player.feedDelta(QByteArray(4800, 'a'));
    clock->advance(16ms);
    takeCalls();
    start(u"s2"_s);
    EXPECT_EQ(takeCalls(), (QStringList {u"stop 2"_s, u"dispose 1"_s, u"create 3 1ch 24000Hz"_s}));
    EXPECT_EQ(ended, 0);
}

TEST_F(PcmStreamPlayerTest, AnEngineThatRefusesDataEndsTheInputWithoutThrowing)
{
    start();
    script->failAdd = true;
    player.feedDelta(QByteArray(4800, 'a'));
    clock->advance(16ms);
    // The engine would accept data again from here on, so the missing add below shows that the
    // player itself stopped feeding after the refusal.
    script->failAdd = false;
    player.feedDelta(QByteArray(4800, 'b'));
    player.finish();
    clock->advance(50ms);
    EXPECT_EQ(takeCalls(), QStringList {u"create 1 1ch 24000Hz"_s});
    EXPECT_TRUE(player.isActive()) << "stays open until stopped";
}

TEST(PcmStreamPlayerStartTest, StartFailsWhenTheEngineCannotBeMadeOrInitialised)
{
    PcmStreamPlayer without([] { return std::unique_ptr<PcmPlaybackEngine>(); });
    const std::optional<Result<void, QString>> missing = test::waitFor(without.start(u"a"_s));
    ASSERT_TRUE(missing && !missing->isSuccess());
    EXPECT_EQ(missing->error(), kAppAudioUnavailable.toString());
    EXPECT_FALSE(without.isActive());

    auto script = std::make_shared<FakePcmEngineScript>();
    script->failInitialize = true;
    PcmStreamPlayer failing([script] { return std::make_unique<FakePcmPlaybackEngine>(script); });
    const std::optional<Result<void, QString>> refused = test::waitFor(failing.start(u"b"_s));
    ASSERT_TRUE(refused && !refused->isSuccess());
    EXPECT_EQ(refused->error(), u"no device"_s);
    // Feeding a failed session does nothing.
    failing.feedDelta(QByteArray(10, 'a'));
    EXPECT_TRUE(script->calls.isEmpty());
}

TEST(PcmStreamPlayerListenerTest, AListenerIsAddedOnceAndCanBeRemoved)
{
    ScopedFakeClock clock;
    auto script = std::make_shared<FakePcmEngineScript>();
    PcmStreamPlayer player([script] { return std::make_unique<FakePcmPlaybackEngine>(script); });
    int heard = 0;
    int key = 0;
    player.addPlaybackEndedListener(&key, [&] { ++heard; });
    // The second listener has the same key and is ignored; had it been taken, one end would bring
    // the count to 100 or 101 instead of 1.
    player.addPlaybackEndedListener(&key, [&] { heard += 100; });
    ASSERT_TRUE(succeeds(player.start(u"a"_s)));
    player.feedDelta(QByteArray(10, 'a'));
    player.finish();
    clock->advance(16ms);
    auto *engine = static_cast<FakePcmPlaybackEngine *>(player.engine());
    ASSERT_TRUE(engine->playOut(1));
    EXPECT_EQ(heard, 1);
    player.removePlaybackEndedListener(&key);
    ASSERT_TRUE(succeeds(player.start(u"b"_s)));
    player.feedDelta(QByteArray(10, 'a'));
    player.finish();
    clock->advance(16ms);
    // The engine pointer from the first session still serves the second, whose source is number 3
    // after source 1 and playback 2.
    ASSERT_TRUE(engine->playOut(3));
    EXPECT_EQ(heard, 1);
}

} // namespace
} // namespace nolk::test
