#pragma once

#include "app/services/translation/ding_rtc_bridge.h"
#include "app/services/translation/translation_ws_messages.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

namespace nolk {

// One translation screen's use of the real-time engine: an audio-only call
// in the channel the conversation names, joined with this application's id.
class DingRtcAdapter final {
public:
    // The shipped configuration's application id.
    static constexpr QStringView kDefaultAppId = u"k7qm4vtp";

    explicit DingRtcAdapter(QString appId = kDefaultAppId.toString(),
                            DingRtcBridge &bridge = DingRtcBridge::instance());

    const QString &appId() const { return m_appId; }

    [[nodiscard]] QCoro::Task<> initEngine();
    [[nodiscard]] QCoro::Task<> setupAudioOnly();
    void setEngineCallback(DingRtcEngineHandlers handlers);
    [[nodiscard]] QCoro::Task<int> joinChannel(RtcInfo rtcInfo);
    [[nodiscard]] QCoro::Task<int> publishLocalAudioStream(bool enabled);
    [[nodiscard]] QCoro::Task<int> subscribeAllRemoteAudioStreams(bool subscribe);
    [[nodiscard]] QCoro::Task<int> leaveChannel();
    [[nodiscard]] QCoro::Task<> destroyEngine();
    void clearCallbacks();
    [[nodiscard]] QCoro::Task<bool> isInCall();

private:
    QString m_appId;
    DingRtcBridge &m_bridge;
};

} // namespace nolk
