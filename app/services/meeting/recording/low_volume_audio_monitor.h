#pragma once

namespace nolk {

// Notices a microphone that delivers near silence: 16 low chunks of 320 ms
// (about five seconds, not necessarily in a row) raise the alarm, one loud
// chunk clears it. Volumes are on the 0 to 100 scale of the PCM frames.
class LowVolumeAudioMonitor final {
public:
    static constexpr int kAlarmFrameCount = 16;
    static constexpr int kLowThreshold = 5;
    static constexpr int kRecoveryThreshold = 12;

    // Whether the alarm is up after this chunk.
    bool addVolume(int volume);
    void reset();

    bool isActive() const { return m_active; }
    int lowFrameCount() const { return m_lowFrames; }

private:
    int m_lowFrames = 0;
    bool m_active = false;
};

// Whether the low-volume banner shows after a captured chunk: once up it
// stays until a loud chunk; it is not raised while the microphone is being
// switched or is flagged unavailable.
bool resolveMeetingLowVolumeFlag(LowVolumeAudioMonitor &monitor, bool bannerShown, bool inGrace, bool micUnavailable,
                                 int volume);

} // namespace nolk
