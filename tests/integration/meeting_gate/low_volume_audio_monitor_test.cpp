/*
 * Feeds volumes to the monitor one chunk at a time and compares the alarm after each chunk with an
 * expected string of flags. In these cases volumes up to 5 count as low, 6 to 11 leave count and
 * alarm as they are, and 12 or more clear both. The last test puts the microphone's state and the
 * banner's present state on top of the monitor, through resolveMeetingLowVolumeFlag.
 */
#include "app/services/meeting/recording/low_volume_audio_monitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace nolk::test {
namespace {

std::vector<int> repeated(int volume, int times)
{
    return std::vector<int>(size_t(times), volume);
}

// A part written as `{8}` is a vector holding the one value 8, not eight zeros, because the
// initializer-list constructor is preferred.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const std::vector<int> &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(LowVolumeAudioMonitorTest, SixteenLowChunksRaiseTheAlarmAndOneLoudChunkClearsIt)
{
    struct Case {
        const char *name;
        std::vector<int> volumes;
        // The flag after each chunk, as a string of 0 and 1.
        std::string flags;
    };
    // In the third case the 8 adds a sixteenth 0 without touching the count of 15, and the 5 after
    // it is the sixteenth low chunk. In the last case the 50 splits twenty low chunks into two
    // runs of ten, so all 21 flags stay 0.
    const Case cases[] = {
        {"fifteen low chunks are not enough", repeated(5, 15), std::string(15, '0')},
        {"the sixteenth low chunk raises it", repeated(0, 16), std::string(15, '0') + "1"},
        {"middling chunks neither count nor clear", joined({repeated(5, 15), {8}, {5}}), std::string(16, '0') + "1"},
        {"middling chunks keep a raised alarm", joined({repeated(3, 16), {6, 11, 9}}), std::string(15, '0') + "1111"},
        {"a loud chunk clears it and starts the count anew", joined({repeated(5, 16), {12}, repeated(5, 16)}),
         std::string(15, '0') + "1" + "0" + std::string(15, '0') + "1"},
        {"a loud chunk before sixteen starts the count anew", joined({repeated(4, 10), {50}, repeated(4, 10)}),
         std::string(21, '0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LowVolumeAudioMonitor monitor;
        std::string flags;
        for (const int volume : c.volumes)
            flags += monitor.addVolume(volume) ? '1' : '0';
        EXPECT_EQ(flags, c.flags);
        // The stored state must agree with what the last addVolume returned.
        EXPECT_EQ(monitor.isActive(), c.flags.back() == '1');
    }
}

TEST(LowVolumeAudioMonitorTest, ResetForgetsTheCountAndTheAlarm)
{
    LowVolumeAudioMonitor monitor;
    for (int i = 0; i < 16; ++i)
        monitor.addVolume(1);
    ASSERT_TRUE(monitor.isActive());
    monitor.reset();
    EXPECT_FALSE(monitor.isActive());
    EXPECT_EQ(monitor.lowFrameCount(), 0);
    // The first low chunk of a new run; had the count survived, it would be the seventeenth and
    // raise the alarm.
    EXPECT_FALSE(monitor.addVolume(1));
}

TEST(LowVolumeAudioMonitorTest, TheBannerFollowsTheMicrophoneState)
{
    struct Case {
        const char *name;
        bool bannerShown;
        bool inGrace;
        bool micUnavailable;
        int volume;
        bool shows;
    };
    // Each case starts after fifteen low chunks, so a volume of 0 is the sixteenth. The last two
    // cases would show the banner but for the microphone's state. In the first, 11 does not count
    // as low, so the banner stays because it was already shown, not because the monitor's alarm is
    // raised.
    const Case cases[] = {
        {"a shown banner stays below the recovery level", true, false, false, 11, true},
        {"a shown banner stays during a switch", true, true, false, 0, true},
        {"a loud chunk hides it", true, false, false, 12, false},
        {"the sixteenth low chunk shows it", false, false, false, 0, true},
        {"not while the microphone is switched", false, true, false, 0, false},
        {"not while the microphone is unavailable", false, false, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LowVolumeAudioMonitor monitor;
        for (int i = 0; i < 15; ++i)
            monitor.addVolume(0);
        EXPECT_EQ(resolveMeetingLowVolumeFlag(monitor, c.bannerShown, c.inGrace, c.micUnavailable, c.volume), c.shows);
    }
    // Hiding the banner starts the count anew.
    LowVolumeAudioMonitor monitor;
    for (int i = 0; i < 16; ++i)
        monitor.addVolume(0);
    // Here the alarm is really raised, and 40 is loud enough to clear it together with the count.
    EXPECT_FALSE(resolveMeetingLowVolumeFlag(monitor, true, false, false, 40));
    EXPECT_EQ(monitor.lowFrameCount(), 0);
}

} // namespace
} // namespace nolk::test
