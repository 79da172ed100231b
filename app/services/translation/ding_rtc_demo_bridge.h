#pragma once

#include "app/services/translation/ding_rtc_bridge.h"

#include <QtCore/QObject>

namespace nolk {

// The engine of the local demo: every join succeeds at once (its result
// arrives on the next turn of the loop, as a native engine's would), every
// other call answers 0, and no audio goes anywhere.
class DemoDingRtcBridge final : public QObject, public DingRtcBridgePlatform {
    Q_OBJECT
public:
    DemoDingRtcBridge();

    [[nodiscard]] QCoro::Task<> initEngine() override;
    [[nodiscard]] QCoro::Task<> destroyEngine() override;
    [[nodiscard]] QCoro::Task<int> joinChannel(DingRtcAuthInfoParams params) override;
    [[nodiscard]] QCoro::Task<int> leaveChannel() override;
    [[nodiscard]] QCoro::Task<int> setAudioProfile(DingRtcAudioProfile profile, DingRtcAudioScenario scenario) override;
    [[nodiscard]] QCoro::Task<int> setAudioDenoise(DingRtcAudioDenoiseMode mode) override;
    [[nodiscard]] QCoro::Task<int> subscribeAllRemoteAudioStreams(bool subscribe) override;
    [[nodiscard]] QCoro::Task<int> subscribeAllRemoteVideoStreams(bool subscribe) override;
    [[nodiscard]] QCoro::Task<int> publishLocalAudioStream(bool enabled) override;
    [[nodiscard]] QCoro::Task<int> publishLocalVideoStream(bool enabled) override;
    [[nodiscard]] QCoro::Task<int> enableAudioVolumeIndication(int intervalMs, int smooth, int reportVad) override;
    [[nodiscard]] QCoro::Task<bool> isInCall() override;
    void setEngineCallback(DingRtcEngineHandlers handlers) override;
    void setAudioFrameCallbacks(DingRtcAudioFrameHandlers handlers) override;
    void clearEngineCallbacks() override;
    void clearAudioFrameCallbacks() override;

private:
    DingRtcEngineHandlers m_engine;
    bool m_inCall = false;
};

} // namespace nolk
