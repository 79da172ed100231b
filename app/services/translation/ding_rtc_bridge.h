#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class EventChannel;
class MethodChannel;

struct DingRtcAuthInfoParams {
    QString channelId;
    QString userId;
    QString appId;
    QString token;

    QVariantMap toMap() const;
};

enum class DingRtcAudioProfile { defaultProfile = 0, highQuality = 1 };
enum class DingRtcAudioScenario { defaultMode = 0 };
enum class DingRtcAudioDenoiseMode { off = 0, standard = 1, enhance = 2 };

// One audio frame the engine reported.
struct DingRtcObservedAudioFrame {
    QByteArray data;
    qint64 numOfSamples = 0;
    qint64 bytesPerSample = 0;
    qint64 numOfChannels = 0;
    qint64 samplesPerSec = 0;

    // None when the event carries no bytes.
    static std::optional<DingRtcObservedAudioFrame> tryParse(const QVariantMap &event);
};

// The engine's events; a handler left empty is skipped.
struct DingRtcEngineHandlers {
    std::function<void(qint64 result, const QString &channel, const QString &userId, qint64 elapsed)>
        onJoinChannelResult;
    std::function<void(qint64 error, const QString &message)> onOccurError;
    std::function<void()> onConnectionLost;
    // The events this application reads nothing of, with the event as it came.
    std::function<void(const QVariantMap &event)> onLeaveChannelResult;
    std::function<void(const QVariantMap &event)> onOccurWarning;
    std::function<void(const QVariantMap &event)> onConnectionStatusChanged;
    std::function<void(const QVariantMap &event)> onRemoteUserOnLineNotify;
    std::function<void(const QVariantMap &event)> onRemoteUserOffLineNotify;
    std::function<void(const QVariantMap &event)> onAudioVolumeIndication;

    bool isEmpty() const;
};

struct DingRtcAudioFrameHandlers {
    std::function<void(const DingRtcObservedAudioFrame &)> onCapturedAudioFrame;
    std::function<void(const DingRtcObservedAudioFrame &)> onProcessCapturedAudioFrame;
    std::function<void(const DingRtcObservedAudioFrame &)> onPublishAudioFrame;
    std::function<void(const DingRtcObservedAudioFrame &)> onPlaybackAudioFrame;
    std::function<void(const DingRtcObservedAudioFrame &)> onRemoteUserAudioFrame;

    bool isEmpty() const;
};

// The replaceable implementation of the bridge. Integer results are the
// engine's codes: 0 is success, and -1 stands for a call nothing answered.
class DingRtcBridgePlatform {
public:
    virtual ~DingRtcBridgePlatform() = default;

    // The implementation in use, made on first use: over the platform
    // channels, which the demo engine answers when the gateway is the local demo's.
    static DingRtcBridgePlatform &instance();
    // Replaces it (tests, the demo); the old one goes.
    static void setInstance(std::unique_ptr<DingRtcBridgePlatform> platform);

    [[nodiscard]] virtual QCoro::Task<> initEngine() = 0;
    [[nodiscard]] virtual QCoro::Task<> destroyEngine() = 0;
    [[nodiscard]] virtual QCoro::Task<int> joinChannel(DingRtcAuthInfoParams params) = 0;
    [[nodiscard]] virtual QCoro::Task<int> leaveChannel() = 0;
    [[nodiscard]] virtual QCoro::Task<int> setAudioProfile(DingRtcAudioProfile profile, DingRtcAudioScenario scenario)
        = 0;
    [[nodiscard]] virtual QCoro::Task<int> setAudioDenoise(DingRtcAudioDenoiseMode mode) = 0;
    [[nodiscard]] virtual QCoro::Task<int> subscribeAllRemoteAudioStreams(bool subscribe) = 0;
    [[nodiscard]] virtual QCoro::Task<int> subscribeAllRemoteVideoStreams(bool subscribe) = 0;
    [[nodiscard]] virtual QCoro::Task<int> publishLocalAudioStream(bool enabled) = 0;
    [[nodiscard]] virtual QCoro::Task<int> publishLocalVideoStream(bool enabled) = 0;
    [[nodiscard]] virtual QCoro::Task<int> enableAudioVolumeIndication(int intervalMs, int smooth, int reportVad) = 0;
    [[nodiscard]] virtual QCoro::Task<bool> isInCall() = 0;
    // Sets the three handlers the screen uses (others keep theirs).
    virtual void setEngineCallback(DingRtcEngineHandlers handlers) = 0;
    virtual void setAudioFrameCallbacks(DingRtcAudioFrameHandlers handlers) = 0;
    virtual void clearEngineCallbacks() = 0;
    virtual void clearAudioFrameCallbacks() = 0;
};

// The bridge over the method channel "ding_rtc_bridge" and the event channel
// "ding_rtc_bridge_events". A call that fails (nothing answers, a native
// error, a result of the wrong type) is logged and gives its default.
class MethodChannelDingRtcBridge final : public DingRtcBridgePlatform {
public:
    MethodChannelDingRtcBridge();
    ~MethodChannelDingRtcBridge() override;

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

    bool isSubscribedToEvents() const { return m_subscribed; }
    // One raw event off the event channel (also what tests feed).
    void onRawRtcEvent(const QVariant &event);

    static qint64 asInt(const QVariant &value);
    static QString asString(const QVariant &value);

private:
    [[nodiscard]] QCoro::Task<std::optional<QVariant>> invokeMethod(QString method, QVariantMap arguments);
    [[nodiscard]] QCoro::Task<int> invokeInt(QString method, QVariantMap arguments);
    void syncChannelSubscription();
    void dispatchRtcEvent(const QVariantMap &event);

    std::unique_ptr<MethodChannel> m_methods;
    std::unique_ptr<EventChannel> m_events;
    bool m_subscribed = false;
    DingRtcEngineHandlers m_engine;
    DingRtcAudioFrameHandlers m_frames;
    // Lets a late listen or cancel know that this bridge went.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// What callers use: one per process, each call forwarded to the platform in use.
class DingRtcBridge final {
public:
    static DingRtcBridge &instance();

    [[nodiscard]] QCoro::Task<> initEngine();
    [[nodiscard]] QCoro::Task<> destroyEngine();
    [[nodiscard]] QCoro::Task<int> joinChannel(DingRtcAuthInfoParams params);
    [[nodiscard]] QCoro::Task<int> leaveChannel();
    [[nodiscard]] QCoro::Task<int> setAudioProfile(DingRtcAudioProfile profile, DingRtcAudioScenario scenario);
    [[nodiscard]] QCoro::Task<int> setAudioDenoise(DingRtcAudioDenoiseMode mode);
    [[nodiscard]] QCoro::Task<int> subscribeAllRemoteAudioStreams(bool subscribe);
    [[nodiscard]] QCoro::Task<int> subscribeAllRemoteVideoStreams(bool subscribe);
    [[nodiscard]] QCoro::Task<int> publishLocalAudioStream(bool enabled);
    [[nodiscard]] QCoro::Task<int> publishLocalVideoStream(bool enabled);
    [[nodiscard]] QCoro::Task<int> enableAudioVolumeIndication(int intervalMs, int smooth, int reportVad);
    [[nodiscard]] QCoro::Task<bool> isInCall();
    void setEngineCallback(DingRtcEngineHandlers handlers);
    void clearEngineCallbacks();
    void clearAudioFrameCallbacks();
};

} // namespace nolk
