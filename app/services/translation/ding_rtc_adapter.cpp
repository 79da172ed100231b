/*
 * Narrows the shared real-time bridge to what an audio-only call needs. Apart from
 * setupAudioOnly(), which runs a fixed series of engine settings, the methods forward to the
 * bridge and return its task or result unchanged. The adapter adds only the application id, which
 * it puts into each join.
 */
#include "app/services/translation/ding_rtc_adapter.h"

namespace nolk {

DingRtcAdapter::DingRtcAdapter(QString appId, DingRtcBridge &bridge)
    : m_appId(std::move(appId))
    , m_bridge(bridge)
{
}

QCoro::Task<> DingRtcAdapter::initEngine()
{
    return m_bridge.initEngine();
}

// The results are dropped, so completion does not mean that every setting took effect.
QCoro::Task<> DingRtcAdapter::setupAudioOnly()
{
    // Each step in turn; a step that fails leaves the engine's default.
    DingRtcBridge &bridge = m_bridge;
    QCoro::Task<int> profile
        = bridge.setAudioProfile(DingRtcAudioProfile::highQuality, DingRtcAudioScenario::defaultMode);
    co_await std::move(profile);
    QCoro::Task<int> denoise = bridge.setAudioDenoise(DingRtcAudioDenoiseMode::enhance);
    co_await std::move(denoise);
    QCoro::Task<int> remoteAudio = bridge.subscribeAllRemoteAudioStreams(true);
    co_await std::move(remoteAudio);
    QCoro::Task<int> localVideo = bridge.publishLocalVideoStream(false);
    co_await std::move(localVideo);
    QCoro::Task<int> remoteVideo = bridge.subscribeAllRemoteVideoStreams(false);
    co_await std::move(remoteVideo);
    QCoro::Task<int> volume = bridge.enableAudioVolumeIndication(100, 3, 1);
    co_await std::move(volume);
}

void DingRtcAdapter::setEngineCallback(DingRtcEngineHandlers handlers)
{
    m_bridge.setEngineCallback(std::move(handlers));
}

// The fields are filled by position: channel, user, application id, token. Reordering the
// parameter struct would silently swap these strings.
QCoro::Task<int> DingRtcAdapter::joinChannel(RtcInfo rtcInfo)
{
    return m_bridge.joinChannel({rtcInfo.channelId, rtcInfo.userId, m_appId, rtcInfo.rtcToken});
}

QCoro::Task<int> DingRtcAdapter::publishLocalAudioStream(bool enabled)
{
    return m_bridge.publishLocalAudioStream(enabled);
}

QCoro::Task<int> DingRtcAdapter::subscribeAllRemoteAudioStreams(bool subscribe)
{
    return m_bridge.subscribeAllRemoteAudioStreams(subscribe);
}

QCoro::Task<int> DingRtcAdapter::leaveChannel()
{
    return m_bridge.leaveChannel();
}

QCoro::Task<> DingRtcAdapter::destroyEngine()
{
    return m_bridge.destroyEngine();
}

// Both sets have to go: the bridge's event subscription lasts while either still holds a handler.
void DingRtcAdapter::clearCallbacks()
{
    m_bridge.clearEngineCallbacks();
    m_bridge.clearAudioFrameCallbacks();
}

QCoro::Task<bool> DingRtcAdapter::isInCall()
{
    return m_bridge.isInCall();
}

} // namespace nolk
