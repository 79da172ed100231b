/*
 * Carries real-time audio calls to the host over a method channel and brings engine events and
 * audio frames back over an event channel. DingRtcBridge is a facade without handlers of its own;
 * it forwards each call to the platform currently in the slot, by default
 * MethodChannelDingRtcBridge. There, outgoing calls pass through invokeMethod(), which turns a
 * host failure into a log line and an empty value. Incoming events are put into map form, then
 * dispatched by their type text to the stored handlers. The event channel is listened to only
 * while at least one handler is set.
 */
#include "app/services/translation/ding_rtc_bridge.h"

#include "app/common/channels/channel_names.h"
#include "app/common/environment/app_constant.h"
#include "app/services/translation/ding_rtc_demo_bridge.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kDingRtcTag = u"DingRtcBridge";

// Holds the platform that is shared by the whole process. It is returned by reference so that
// instance() can fill it on first use and setInstance() can replace it.
std::unique_ptr<DingRtcBridgePlatform> &platformSlot()
{
    static std::unique_ptr<DingRtcBridgePlatform> platform;
    return platform;
}

void logChannelError(const QString &name, const QString &failure)
{
    Log::debug(kDingRtcTag, u"ding_rtc_bridge."_s + name + u": "_s + failure);
}

// Only for a result that is not a success.
QString failureText(const MethodResult &result)
{
    if (result.isNotImplemented())
        return u"not implemented"_s;
    return result.error().code + u": "_s + result.error().message;
}

// The local demo gateway has no real-time engine behind it.
bool isLocalDemoGateway()
{
    const QUrl base(AppConstant::getBaseUrl());
    const QHostAddress host(base.host());
    // The name localhost is compared separately because QHostAddress parses only numeric addresses
    // and does not resolve names. A loopback host over https does not count as the demo gateway.
    return base.scheme() == u"http"_s && (host.isLoopback() || base.host() == u"localhost"_s);
}

} // namespace

QVariantMap DingRtcAuthInfoParams::toMap() const
{
    return {{u"channelId"_s, channelId}, {u"userId"_s, userId}, {u"appId"_s, appId}, {u"token"_s, token}};
}

// Strict about the samples, lenient about their description: without a byte array there is no
// frame, but a missing or unreadable number becomes 0. A handler should therefore check the sizes
// before dividing by them.
std::optional<DingRtcObservedAudioFrame> DingRtcObservedAudioFrame::tryParse(const QVariantMap &event)
{
    const QVariant data = event.value(u"data"_s);
    // The type is compared exactly, because QVariant would otherwise convert a string to bytes and
    // pass it off as audio.
    if (data.metaType() != QMetaType::fromType<QByteArray>())
        return std::nullopt;
    DingRtcObservedAudioFrame frame;
    frame.data = data.toByteArray();
    frame.numOfSamples = MethodChannelDingRtcBridge::asInt(event.value(u"numOfSamples"_s));
    frame.bytesPerSample = MethodChannelDingRtcBridge::asInt(event.value(u"bytesPerSample"_s));
    frame.numOfChannels = MethodChannelDingRtcBridge::asInt(event.value(u"numOfChannels"_s));
    frame.samplesPerSec = MethodChannelDingRtcBridge::asInt(event.value(u"samplesPerSec"_s));
    return frame;
}

// Decides, together with the frame handlers, whether the event channel is listened to. A new
// handler has to be added here too, or setting it alone would not start the subscription.
bool DingRtcEngineHandlers::isEmpty() const
{
    return !onJoinChannelResult && !onOccurError && !onConnectionLost && !onLeaveChannelResult && !onOccurWarning
        && !onConnectionStatusChanged && !onRemoteUserOnLineNotify && !onRemoteUserOffLineNotify
        && !onAudioVolumeIndication;
}

bool DingRtcAudioFrameHandlers::isEmpty() const
{
    return !onCapturedAudioFrame && !onProcessCapturedAudioFrame && !onPublishAudioFrame && !onPlaybackAudioFrame
        && !onRemoteUserAudioFrame;
}

// --- the platform in use ---

DingRtcBridgePlatform &DingRtcBridgePlatform::instance()
{
    std::unique_ptr<DingRtcBridgePlatform> &slot = platformSlot();
    // The base URL is looked at only when the slot is empty, so a later change of it does not
    // switch an existing platform.
    if (!slot) {
        if (isLocalDemoGateway()) {
            Log::info(kDingRtcTag, u"local demo gateway: the demo engine joins every channel"_s);
            // Being static, the demo host is made once at most, even if the slot is emptied and
            // filled again.
            [[maybe_unused]] static DemoDingRtcHost demo;
        }
        slot = std::make_unique<MethodChannelDingRtcBridge>();
    }
    return *slot;
}

// The former platform is destroyed here, so a reference taken from instance() earlier must not be
// used afterwards. Passing null makes the next instance() call build the default again.
void DingRtcBridgePlatform::setInstance(std::unique_ptr<DingRtcBridgePlatform> platform)
{
    platformSlot() = std::move(platform);
}

// --- over the platform channels ---

MethodChannelDingRtcBridge::MethodChannelDingRtcBridge()
    : m_methods(std::make_unique<MethodChannel>(kDingRtcBridgeChannel.toString()))
    , m_events(std::make_unique<EventChannel>(kDingRtcBridgeEventsChannel.toString()))
{
}

// Clearing the flag stops the event listener, which may still be held by the channel, from calling
// into this object.
MethodChannelDingRtcBridge::~MethodChannelDingRtcBridge()
{
    *m_alive = false;
}

// Reads a number from an event whatever form the host sent it in, with 0 for anything unusable.
// Fractions are cut towards zero, so 3.9 gives 3 and -3.9 gives -3. Text has to be a whole decimal
// number: "42" gives 42, while "4x" and "3.9" give 0, as does a missing value.
qint64 MethodChannelDingRtcBridge::asInt(const QVariant &value)
{
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<qint64>() || type == QMetaType::fromType<int>()
        || type == QMetaType::fromType<quint64>())
        return value.toLongLong();
    if (type == QMetaType::fromType<double>() || type == QMetaType::fromType<float>()) {
        const double real = value.toDouble();
        // Converting a double outside the range of qint64 is undefined in C++. The bound lies just
        // below the type's limit of about 9.22e18.
        if (!std::isfinite(real) || std::abs(real) >= 9.2e18)
            return 0;
        return qint64(std::trunc(real));
    }
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

QString MethodChannelDingRtcBridge::asString(const QVariant &value)
{
    return value.isValid() ? value.toString() : QString();
}

// An empty optional means that the call failed and has been logged. A success without a value is
// still a filled optional, holding an invalid QVariant, so callers can tell the two apart.
QCoro::Task<std::optional<QVariant>> MethodChannelDingRtcBridge::invokeMethod(QString method, QVariantMap arguments)
{
    // A call without arguments sends a null value, not an empty map.
    QCoro::Task<MethodResult> call
        = m_methods->invokeMethod(method, arguments.isEmpty() ? QVariant() : QVariant(arguments));
    const MethodResult result = co_await std::move(call);
    if (!result.isSuccess()) {
        logChannelError(method, failureText(result));
        co_return std::nullopt;
    }
    co_return result.value();
}

// Gives -1 when the call fails or answers with something other than an integer, so a caller cannot
// tell these from a host that itself returns -1. The log line tells them apart.
QCoro::Task<int> MethodChannelDingRtcBridge::invokeInt(QString method, QVariantMap arguments)
{
    QCoro::Task<std::optional<QVariant>> call = invokeMethod(method, std::move(arguments));
    const std::optional<QVariant> value = co_await std::move(call);
    if (!value)
        co_return -1;
    // Unlike asInt(), nothing is converted here: a double, a boolean or a null answer is treated
    // as a broken reply instead of a plausible status code.
    if (value->metaType() != QMetaType::fromType<qint64>()) {
        logChannelError(method, u"the result is not an integer"_s);
        co_return -1;
    }
    co_return int(value->toLongLong());
}

// Completes in the same way whether or not the host succeeded; a failure shows only in the log.
QCoro::Task<> MethodChannelDingRtcBridge::initEngine()
{
    QCoro::Task<std::optional<QVariant>> call = invokeMethod(u"initEngine"_s, {{u"extras"_s, QString()}});
    co_await std::move(call);
}

QCoro::Task<> MethodChannelDingRtcBridge::destroyEngine()
{
    QCoro::Task<std::optional<QVariant>> call = invokeMethod(u"destroyEngine"_s, {});
    co_await std::move(call);
}

// The host receives one key more than toMap() gives, since userName is not part of the parameters.
QCoro::Task<int> MethodChannelDingRtcBridge::joinChannel(DingRtcAuthInfoParams params)
{
    QVariantMap arguments = params.toMap();
    arguments.insert(u"userName"_s, QString());
    return invokeInt(u"joinChannel"_s, std::move(arguments));
}

QCoro::Task<int> MethodChannelDingRtcBridge::leaveChannel()
{
    return invokeInt(u"leaveChannel"_s, {});
}

// The enumerators travel as their numeric values, so renumbering them changes what the host is
// told.
QCoro::Task<int> MethodChannelDingRtcBridge::setAudioProfile(DingRtcAudioProfile profile, DingRtcAudioScenario scenario)
{
    return invokeInt(u"setAudioProfile"_s, {{u"profile"_s, qint64(profile)}, {u"scenario"_s, qint64(scenario)}});
}

QCoro::Task<int> MethodChannelDingRtcBridge::setAudioDenoise(DingRtcAudioDenoiseMode mode)
{
    return invokeInt(u"setAudioDenoise"_s, {{u"mode"_s, qint64(mode)}});
}

QCoro::Task<int> MethodChannelDingRtcBridge::subscribeAllRemoteAudioStreams(bool subscribe)
{
    return invokeInt(u"subscribeAllRemoteAudioStreams"_s, {{u"subscribe"_s, subscribe}});
}

QCoro::Task<int> MethodChannelDingRtcBridge::subscribeAllRemoteVideoStreams(bool subscribe)
{
    return invokeInt(u"subscribeAllRemoteVideoStreams"_s, {{u"subscribe"_s, subscribe}});
}

QCoro::Task<int> MethodChannelDingRtcBridge::publishLocalAudioStream(bool enabled)
{
    return invokeInt(u"publishLocalAudioStream"_s, {{u"enabled"_s, enabled}});
}

QCoro::Task<int> MethodChannelDingRtcBridge::publishLocalVideoStream(bool enabled)
{
    return invokeInt(u"publishLocalVideoStream"_s, {{u"enabled"_s, enabled}});
}

// The integers are widened to qint64, the same integer type that invokeInt() requires of answers.
QCoro::Task<int> MethodChannelDingRtcBridge::enableAudioVolumeIndication(int intervalMs, int smooth, int reportVad)
{
    return invokeInt(
        u"enableAudioVolumeIndication"_s,
        {{u"intervalMs"_s, qint64(intervalMs)}, {u"smooth"_s, qint64(smooth)}, {u"reportVad"_s, qint64(reportVad)}});
}

// False also covers a failed call and an answer that is not a boolean, so it does not prove that
// no call is running.
QCoro::Task<bool> MethodChannelDingRtcBridge::isInCall()
{
    QCoro::Task<std::optional<QVariant>> call = invokeMethod(u"isInCall"_s, {});
    const std::optional<QVariant> value = co_await std::move(call);
    if (!value)
        co_return false;
    if (value->metaType() != QMetaType::fromType<bool>()) {
        logChannelError(u"isInCall"_s, u"the result is not a boolean"_s);
        co_return false;
    }
    co_return value->toBool();
}

// An empty handler in the argument replaces one that was set, so passing an empty set can also end
// the subscription.
void MethodChannelDingRtcBridge::setEngineCallback(DingRtcEngineHandlers handlers)
{
    m_engine.onJoinChannelResult = std::move(handlers.onJoinChannelResult);
    m_engine.onOccurError = std::move(handlers.onOccurError);
    m_engine.onConnectionLost = std::move(handlers.onConnectionLost);
    syncChannelSubscription();
}

// Replaces the whole set: a frame handler left empty here is removed, not kept from before.
void MethodChannelDingRtcBridge::setAudioFrameCallbacks(DingRtcAudioFrameHandlers handlers)
{
    m_frames = std::move(handlers);
    syncChannelSubscription();
}

// The channel stays subscribed if frame handlers remain.
void MethodChannelDingRtcBridge::clearEngineCallbacks()
{
    m_engine = {};
    syncChannelSubscription();
}

void MethodChannelDingRtcBridge::clearAudioFrameCallbacks()
{
    m_frames = {};
    syncChannelSubscription();
}

// Has to run after every change to the handlers; it compares what they need with the current state
// and acts only on a difference. Setting engine handlers starts listening, adding frame handlers
// changes nothing, clearing the engine set still changes nothing, and clearing the frames as well
// cancels.
void MethodChannelDingRtcBridge::syncChannelSubscription()
{
    const bool wanted = !m_engine.isEmpty() || !m_frames.isEmpty();
    if (wanted == m_subscribed)
        return;
    // Recorded before the channel answers, so a second change made while listening is still
    // starting does not start it twice.
    m_subscribed = wanted;
    if (!wanted) {
        // Not awaited, as the callers are plain functions. An event that still arrives meanwhile
        // finds no handler and is dropped in dispatchRtcEvent().
        spawn(kDingRtcTag, u"rtcEvents cancel"_s, m_events->cancel());
        return;
    }
    // The listener may outlive this object, so it holds a weak reference to the flag and checks it
    // before touching any member. Capturing this alone would leave a dangling pointer.
    const std::weak_ptr<bool> alive = m_alive;
    EventListener listener;
    listener.onEvent = [this, alive](const QVariant &event) {
        if (const std::shared_ptr<bool> live = alive.lock(); live && *live)
            onRawRtcEvent(event);
    };
    // Captures nothing, so it needs no such check.
    listener.onError
        = [](const MethodError &error) { logChannelError(u"rtcEvents"_s, error.code + u": "_s + error.message); };
    spawn(kDingRtcTag, u"rtcEvents listen"_s, m_events->listen({}, std::move(listener)));
}

// An event that is not a map is wrapped as type "unknown", which no branch of dispatchRtcEvent()
// matches, so it ends there without reaching a handler.
void MethodChannelDingRtcBridge::onRawRtcEvent(const QVariant &event)
{
    QVariantMap normalised;
    if (event.metaType() == QMetaType::fromType<QVariantMap>())
        normalised = event.toMap();
    else
        normalised = {{u"type"_s, u"unknown"_s}, {u"raw"_s, event}};
    dispatchRtcEvent(normalised);
}

// Routes one event by its type text, which has to match the host's spelling exactly. Unknown types
// and events without a handler are ignored silently. Handlers run directly within the channel's
// callback, so slow work in one holds up its return.
void MethodChannelDingRtcBridge::dispatchRtcEvent(const QVariantMap &event)
{
    const QString type = asString(event.value(u"type"_s));
    // For events passed on as the raw map: the handler reads the fields itself.
    const auto other = [&event](const std::function<void(const QVariantMap &)> &handler) {
        if (handler)
            handler(event);
    };
    // The handler is tested first so that audio nobody listens to is not parsed. A frame without
    // usable bytes is dropped without a log line.
    const auto frame = [&event](const std::function<void(const DingRtcObservedAudioFrame &)> &handler) {
        if (!handler)
            return;
        if (const std::optional<DingRtcObservedAudioFrame> parsed = DingRtcObservedAudioFrame::tryParse(event))
            handler(*parsed);
    };
    // Fields missing from the event arrive as 0 or empty text, so a result of 0 may also mean that
    // the host sent none.
    if (type == u"onJoinChannelResult") {
        if (m_engine.onJoinChannelResult)
            m_engine.onJoinChannelResult(asInt(event.value(u"result"_s)), asString(event.value(u"channel"_s)),
                                         asString(event.value(u"userId"_s)), asInt(event.value(u"elapsed"_s)));
    } else if (type == u"onOccurError") {
        if (m_engine.onOccurError)
            m_engine.onOccurError(asInt(event.value(u"error"_s)), asString(event.value(u"message"_s)));
    } else if (type == u"onConnectionLost") {
        if (m_engine.onConnectionLost)
            m_engine.onConnectionLost();
    } else if (type == u"onLeaveChannelResult") {
        other(m_engine.onLeaveChannelResult);
    } else if (type == u"onOccurWarning") {
        other(m_engine.onOccurWarning);
    } else if (type == u"onConnectionStatusChanged") {
        other(m_engine.onConnectionStatusChanged);
    } else if (type == u"onRemoteUserOnLineNotify") {
        other(m_engine.onRemoteUserOnLineNotify);
    } else if (type == u"onRemoteUserOffLineNotify") {
        other(m_engine.onRemoteUserOffLineNotify);
    } else if (type == u"onAudioVolumeIndication") {
        other(m_engine.onAudioVolumeIndication);
    } else if (type == u"onCapturedAudioFrame") {
        frame(m_frames.onCapturedAudioFrame);
    } else if (type == u"onProcessCapturedAudioFrame") {
        frame(m_frames.onProcessCapturedAudioFrame);
    } else if (type == u"onPublishAudioFrame") {
        frame(m_frames.onPublishAudioFrame);
    } else if (type == u"onPlaybackAudioFrame") {
        frame(m_frames.onPlaybackAudioFrame);
    } else if (type == u"onRemoteUserAudioFrame") {
        frame(m_frames.onRemoteUserAudioFrame);
    }
}

// --- the facade ---

DingRtcBridge &DingRtcBridge::instance()
{
    static DingRtcBridge bridge;
    return bridge;
}

// The platform is looked up on each call and not kept, so a replacement made through setInstance()
// takes effect from the next call on. The forwarding methods below do the same.
QCoro::Task<> DingRtcBridge::initEngine()
{
    return DingRtcBridgePlatform::instance().initEngine();
}

QCoro::Task<> DingRtcBridge::destroyEngine()
{
    return DingRtcBridgePlatform::instance().destroyEngine();
}

QCoro::Task<int> DingRtcBridge::joinChannel(DingRtcAuthInfoParams params)
{
    return DingRtcBridgePlatform::instance().joinChannel(std::move(params));
}

QCoro::Task<int> DingRtcBridge::leaveChannel()
{
    return DingRtcBridgePlatform::instance().leaveChannel();
}

QCoro::Task<int> DingRtcBridge::setAudioProfile(DingRtcAudioProfile profile, DingRtcAudioScenario scenario)
{
    return DingRtcBridgePlatform::instance().setAudioProfile(profile, scenario);
}

QCoro::Task<int> DingRtcBridge::setAudioDenoise(DingRtcAudioDenoiseMode mode)
{
    return DingRtcBridgePlatform::instance().setAudioDenoise(mode);
}

QCoro::Task<int> DingRtcBridge::subscribeAllRemoteAudioStreams(bool subscribe)
{
    return DingRtcBridgePlatform::instance().subscribeAllRemoteAudioStreams(subscribe);
}

QCoro::Task<int> DingRtcBridge::subscribeAllRemoteVideoStreams(bool subscribe)
{
    return DingRtcBridgePlatform::instance().subscribeAllRemoteVideoStreams(subscribe);
}

QCoro::Task<int> DingRtcBridge::publishLocalAudioStream(bool enabled)
{
    return DingRtcBridgePlatform::instance().publishLocalAudioStream(enabled);
}

QCoro::Task<int> DingRtcBridge::publishLocalVideoStream(bool enabled)
{
    return DingRtcBridgePlatform::instance().publishLocalVideoStream(enabled);
}

QCoro::Task<int> DingRtcBridge::enableAudioVolumeIndication(int intervalMs, int smooth, int reportVad)
{
    return DingRtcBridgePlatform::instance().enableAudioVolumeIndication(intervalMs, smooth, reportVad);
}

QCoro::Task<bool> DingRtcBridge::isInCall()
{
    return DingRtcBridgePlatform::instance().isInCall();
}

// The handlers are stored by the platform in use, not by the facade, so they are not carried over
// when setInstance() puts in another one.
void DingRtcBridge::setEngineCallback(DingRtcEngineHandlers handlers)
{
    DingRtcBridgePlatform::instance().setEngineCallback(std::move(handlers));
}

void DingRtcBridge::clearEngineCallbacks()
{
    DingRtcBridgePlatform::instance().clearEngineCallbacks();
}

// Leaves the engine handlers in place; a full teardown needs clearEngineCallbacks() as well.
void DingRtcBridge::clearAudioFrameCallbacks()
{
    DingRtcBridgePlatform::instance().clearAudioFrameCallbacks();
}

} // namespace nolk
