/*
 * Counts quiet chunks until an alarm goes up, and keeps the alarm or the banner up until a loud
 * chunk comes.
 */
#include "app/services/meeting/recording/low_volume_audio_monitor.h"

namespace nolk {

bool LowVolumeAudioMonitor::addVolume(int volume)
{
    if (volume >= kRecoveryThreshold) {
        reset();
        return false;
    }
    // Chunks between the two thresholds neither count nor clear.
    if (volume <= kLowThreshold) {
        ++m_lowFrames;
        // Fifteen low chunks, one of volume 8 and another low one raise the alarm, as the 8 leaves
        // the count at fifteen.
        if (!m_active && m_lowFrames >= kAlarmFrameCount)
            m_active = true;
    }
    return m_active;
}

void LowVolumeAudioMonitor::reset()
{
    m_lowFrames = 0;
    m_active = false;
}

bool resolveMeetingLowVolumeFlag(LowVolumeAudioMonitor &monitor, bool bannerShown, bool inGrace, bool micUnavailable,
                                 int volume)
{
    // A banner already up ignores grace and microphone state, and the monitor is not fed
    // meanwhile.
    if (bannerShown) {
        if (volume < LowVolumeAudioMonitor::kRecoveryThreshold)
            return true;
        monitor.reset();
        return false;
    }
    if (!inGrace && !micUnavailable)
        return monitor.addVolume(volume);
    return false;
}

} // namespace nolk
