/*
 * Puts four method channels on one engine's messenger and owns them in a vector; the power events
 * are registered last and add nothing to it.
 */
#include "host/desktop/desktop_host_channels.h"

#include "host/desktop/desktop_audio_input_channel.h"
#include "host/desktop/desktop_meeting_detection_channel.h"
#include "host/desktop/desktop_permissions_channel.h"
#include "host/desktop/desktop_recording_power_events.h"
#include "host/desktop/desktop_system_proxy_channel.h"
#include "runtime/channels/method_channel.h"

namespace nolk {

DesktopHostChannels::DesktopHostChannels(BinaryMessenger &messenger)
{
    m_channels.push_back(DesktopPermissionsChannel::registerWith(messenger));
    m_channels.push_back(DesktopSystemProxyChannel::registerWith(messenger));
    m_channels.push_back(DesktopAudioInputChannel::registerWith(messenger));
    m_channels.push_back(DesktopMeetingDetectionChannel::registerWith(messenger));
    DesktopRecordingPowerEvents::registerWith(messenger);
}

// Defined here because destroying the vector needs the complete MethodChannel, which the header
// only declares.
DesktopHostChannels::~DesktopHostChannels() = default;

} // namespace nolk
