#include "app/services/translation/ding_rtc_demo_bridge.h"

#include <QtCore/QMetaObject>

namespace nolk {

DemoDingRtcBridge::DemoDingRtcBridge() = default;

QCoro::Task<> DemoDingRtcBridge::initEngine()
{
    co_return;
}

QCoro::Task<> DemoDingRtcBridge::destroyEngine()
{
    m_inCall = false;
    co_return;
}

QCoro::Task<int> DemoDingRtcBridge::joinChannel(DingRtcAuthInfoParams params)
{
    m_inCall = true;
    QMetaObject::invokeMethod(
        this,
        [this, channel = params.channelId, userId = params.userId] {
            if (m_engine.onJoinChannelResult)
                m_engine.onJoinChannelResult(0, channel, userId, 0);
        },
        Qt::QueuedConnection);
    co_return 0;
}

QCoro::Task<int> DemoDingRtcBridge::leaveChannel()
{
    m_inCall = false;
    co_return 0;
}

QCoro::Task<int> DemoDingRtcBridge::setAudioProfile(DingRtcAudioProfile, DingRtcAudioScenario)
{
    co_return 0;
}

QCoro::Task<int> DemoDingRtcBridge::setAudioDenoise(DingRtcAudioDenoiseMode)
{
    co_return 0;
}

QCoro::Task<int> DemoDingRtcBridge::subscribeAllRemoteAudioStreams(bool)
{
    co_return 0;
}

QCoro::Task<int> DemoDingRtcBridge::subscribeAllRemoteVideoStreams(bool)
{
    co_return 0;
}

QCoro::Task<int> DemoDingRtcBridge::publishLocalAudioStream(bool)
{
    co_return 0;
}

QCoro::Task<int> DemoDingRtcBridge::publishLocalVideoStream(bool)
{
    co_return 0;
}

QCoro::Task<int> DemoDingRtcBridge::enableAudioVolumeIndication(int, int, int)
{
    co_return 0;
}

QCoro::Task<bool> DemoDingRtcBridge::isInCall()
{
    co_return m_inCall;
}

void DemoDingRtcBridge::setEngineCallback(DingRtcEngineHandlers handlers)
{
    m_engine.onJoinChannelResult = std::move(handlers.onJoinChannelResult);
    m_engine.onOccurError = std::move(handlers.onOccurError);
    m_engine.onConnectionLost = std::move(handlers.onConnectionLost);
}

void DemoDingRtcBridge::setAudioFrameCallbacks(DingRtcAudioFrameHandlers)
{
}

void DemoDingRtcBridge::clearEngineCallbacks()
{
    m_engine = {};
}

void DemoDingRtcBridge::clearAudioFrameCallbacks()
{
}

} // namespace nolk
