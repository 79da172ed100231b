#include "app/services/meeting/recordings/meeting_audio_media_player.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace nolk::test {
namespace {

constexpr QStringView kPlayerTag = u"MeetingAudioMediaPlayer";

// The watch over a position the test moves, on a clock the test moves; a
// reseek lands 1 ms before the stall, as the real player's does.
class StallWatchRig {
public:
    void start(milliseconds at, bool running = true)
    {
        position = at;
        watch.setRunning(running);
    }
    // `span` of playing, the position going on by `step` at every poll.
    void play(milliseconds span, milliseconds step)
    {
        for (milliseconds gone {0}; gone < span; gone += MeetingAudioStallWatch::kPollInterval) {
            position += step;
            clock->advance(MeetingAudioStallWatch::kPollInterval);
        }
    }

    ScopedFakeClock clock;
    ScopedLogCapture log;
    milliseconds position {0};
    std::vector<milliseconds> reseeks;
    MeetingAudioStallWatch watch {[this] { return position; },
                                  [this](milliseconds at) {
                                      reseeks.push_back(at);
                                      position = at - 1ms;
                                      return position;
                                  }};
};

TEST(MeetingAudioStallWatchTest, APlayerThatPlaysOnOrIsPausedIsLeftAlone)
{
    struct Case {
        const char *name;
        bool running;
        milliseconds step;
    };
    // Moving once a second, the position stands still for less than the stall time.
    const Case cases[] = {{"playing", true, 1000ms}, {"paused", false, 0ms}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StallWatchRig rig;
        rig.start(30000ms, c.running);
        for (int i = 0; i < 10; ++i) {
            rig.play(1s, 0ms);
            rig.position += c.step;
        }
        EXPECT_TRUE(rig.reseeks.empty());
        EXPECT_EQ(rig.log.count(LogLevel::Warning, kPlayerTag), 0);
    }
}

TEST(MeetingAudioStallWatchTest, AStallIsSoughtOnceAndLoggedWithItsPosition)
{
    StallWatchRig rig;
    rig.start(30000ms);
    rig.play(1s, 250ms);
    rig.position = 30384ms;

    rig.play(MeetingAudioStallWatch::kStallTime - MeetingAudioStallWatch::kPollInterval, 0ms);
    EXPECT_TRUE(rig.reseeks.empty());
    rig.play(MeetingAudioStallWatch::kPollInterval * 2, 0ms);
    EXPECT_EQ(rig.reseeks, std::vector<milliseconds> {30384ms});
    EXPECT_TRUE(rig.log.contains(LogLevel::Warning, kPlayerTag, u"stalled at 30384 ms"));

    // A seek that does not clear it is not repeated: the stall stays for the user to see.
    rig.play(10s, 0ms);
    EXPECT_EQ(rig.reseeks.size(), 1U);
    EXPECT_EQ(rig.log.count(LogLevel::Warning, kPlayerTag), 1);
}

TEST(MeetingAudioStallWatchTest, EachStallAfterPlayingOnOrANewPlayIsSoughtAgain)
{
    StallWatchRig rig;
    rig.start(1000ms);
    rig.play(2s, 0ms);
    ASSERT_EQ(rig.reseeks.size(), 1U);

    // The seek cleared it: playing on, then standing still again further on.
    rig.play(5s, 250ms);
    EXPECT_EQ(rig.reseeks.size(), 1U);
    const milliseconds further = rig.position;
    rig.play(2s, 0ms);
    EXPECT_EQ(rig.reseeks, (std::vector<milliseconds> {1000ms, further}));

    // Not cleared this time; a pause and a play try once more.
    rig.play(5s, 0ms);
    rig.watch.setRunning(false);
    rig.watch.setRunning(true);
    rig.play(2s, 0ms);
    EXPECT_EQ(rig.reseeks, (std::vector<milliseconds> {1000ms, further, further - 1ms}));
    EXPECT_EQ(rig.log.count(LogLevel::Warning, kPlayerTag), 3);
}

} // namespace
} // namespace nolk::test
