/*
 * Carries notifications between the app's push channels and the session bus's notification
 * service. presentNotification sends one and keeps its user info under the id the service returns;
 * a click comes back as a bus signal with that id, is looked up, and goes out as an event unless
 * it repeats the last forwarded one too soon. Events go to a single sink. A notification that
 * finds no listener waits for the next onListen, while a registration error is dropped.
 */
#include "host/desktop/desktop_native_push_bridge.h"

#include "host/desktop/desktop_channel_support.h"
#include "runtime/async/signal_latch.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr auto kNativePushLogTag = u"MacosNativePush";
// Serves as both the bus name and the interface name in the calls below.
const QString kNotificationsService = u"org.freedesktop.Notifications"_s;
const QString kNotificationsPath = u"/org/freedesktop/Notifications"_s;
// The limit is exclusive: a repeat 999 ms after the forwarded click is skipped, one at exactly
// 1000 ms passes.
constexpr std::chrono::milliseconds kNativePushOpenDedupeWindow = 1s;

// Never deleted: it serves until the process ends, past the application object.
DesktopNativePushBridge *&nativePushBridgeOfProcess()
{
    static DesktopNativePushBridge *bridge = nullptr;
    return bridge;
}

// The same map always gives the same text: map keys are ordered.
QString nativePushUserInfoText(const QVariantMap &userInfo)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(userInfo)).toJson(QJsonDocument::Compact));
}

QVariantMap nativePushNotificationEvent(const QVariantMap &userInfo, const QString &source)
{
    return {{u"type"_s, u"notification"_s}, {u"userInfo"_s, userInfo}, {u"source"_s, source}};
}

} // namespace

DesktopNativePushBridge::DesktopNativePushBridge(BinaryMessenger &messenger, QDBusConnection session)
    : m_session(std::move(session))
    , m_methodChannel(std::make_unique<MethodChannel>(kPushMethodChannelName.toString(), messenger))
    , m_eventChannel(std::make_unique<EventChannel>(kPushEventChannelName.toString(), messenger))
{
    // The handler holds the bridge weakly and answers "not implemented" once it is gone.
    m_methodChannel->setMethodCallHandler([self = QPointer(this)](MethodCall call) -> QCoro::Task<MethodResult> {
        if (!self)
            return desktopImmediateReply(MethodResult::notImplemented());
        return self->handlePushMethodCall(std::move(call));
    });
    StreamHandler handler;
    // Both stream lambdas hold a bare this, so the event channel must not outlive the bridge; the
    // destructor therefore resets it explicitly.
    handler.onListen = [this](const QVariant &, EventSink sink) -> std::optional<MethodError> {
        onListen(std::move(sink));
        return std::nullopt;
    };
    handler.onCancel = [this](const QVariant &) -> std::optional<MethodError> {
        onCancel();
        return std::nullopt;
    };
    m_eventChannel->setStreamHandler(std::move(handler));
    // Only the service's owner is heard: the bus matches the sender.
    m_session.connect(kNotificationsService, kNotificationsPath, kNotificationsService, u"ActionInvoked"_s, this,
                      SLOT(onActionInvoked(uint, QString)));
    m_session.connect(kNotificationsService, kNotificationsPath, kNotificationsService, u"NotificationClosed"_s, this,
                      SLOT(onNotificationClosed(uint, uint)));
}

DesktopNativePushBridge::~DesktopNativePushBridge()
{
    // The channels go first, so that no call reaches a half-destroyed bridge.
    m_eventChannel.reset();
    m_methodChannel.reset();
}

// Later calls return the bridge of the first one and leave their own messenger unused. Nothing
// locks the pointer, so calls must not run at the same time on different threads.
DesktopNativePushBridge &DesktopNativePushBridge::registerPushChannels(BinaryMessenger &messenger)
{
    DesktopNativePushBridge *&bridge = nativePushBridgeOfProcess();
    if (!bridge)
        bridge = new DesktopNativePushBridge(messenger, QDBusConnection::sessionBus());
    return *bridge;
}

// Null until registerPushChannels has run.
DesktopNativePushBridge *DesktopNativePushBridge::shared()
{
    return nativePushBridgeOfProcess();
}

QCoro::Task<MethodResult> DesktopNativePushBridge::handlePushMethodCall(MethodCall call)
{
    if (call.method == u"registerForRemoteNotifications"_s)
        return requestNotificationPermissionAndRegister();
    // No token ever exists here.
    if (call.method == u"getDeviceToken"_s)
        return desktopImmediateReply(MethodResult::success());
    return desktopImmediateReply(MethodResult::notImplemented());
}

QCoro::Task<MethodResult> DesktopNativePushBridge::requestNotificationPermissionAndRegister()
{
    // The bridge may be destroyed during the wait, so self is tested before any member is used
    // again. The worker gets a copy of the connection and never touches the bridge.
    QPointer<DesktopNativePushBridge> self(this);
    // Permission here is the notification service being there.
    QFuture<bool> asking
        = QtConcurrent::run([session = m_session] { return desktopBusServiceKnown(session, kNotificationsService); });
    const bool granted = co_await std::move(asking);
    if (!self)
        co_return MethodResult::success();
    if (!granted) {
        // The method call still succeeds; the refusal travels as an event, sent here before the
        // reply and not queued like the one below.
        sendRegisterError(u"notification permission denied"_s);
        co_return MethodResult::success();
    }
    // The registration fails as a platform callback would, after the reply.
    QMetaObject::invokeMethod(
        this, [this] { sendRegisterError(kNoRemotePushMessage.toString()); }, Qt::QueuedConnection);
    co_return MethodResult::success();
}

void DesktopNativePushBridge::sendRegisterError(const QString &message)
{
    // Nobody listening: the error is dropped, never stored.
    if (hasListener())
        m_pushNotificationEventSink->success(QVariantMap {{u"type"_s, u"registerError"_s}, {u"message"_s, message}});
}

void DesktopNativePushBridge::sendNotificationToApp(const QVariantMap &userInfo, const QString &source)
{
    if (!hasListener()) {
        // Only the latest waits for a listener.
        m_cachedNotificationUserInfo = userInfo;
        // Kept beside the user info so that onListen can build the same event later.
        m_cachedNotificationSource = source;
        return;
    }
    m_pushNotificationEventSink->success(nativePushNotificationEvent(userInfo, source));
}

// Shows one notification and returns the id the service gave it, or none when the bus call fails
// or the bridge goes meanwhile. The parameters are values because the coroutine must still own
// them after the wait: userInfo is stored only then.
QCoro::Task<std::optional<quint32>> DesktopNativePushBridge::presentNotification(QString title, QString body,
                                                                                 QVariantMap userInfo)
{
    QPointer<DesktopNativePushBridge> self(this);
    QDBusMessage notify
        = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService, u"Notify"_s);
    // The "default" action is a click on the notification itself.
    notify.setArguments({QCoreApplication::applicationName(), quint32(0), QString(), title, body,
                         QStringList {u"default"_s, QString()}, QVariantMap(), qint32(-1)});
    QDBusPendingReply<quint32> reply = m_session.asyncCall(notify);
    // A child of the bridge, so it is deleted with it if the answer never comes.
    auto *watcher = new QDBusPendingCallWatcher(reply, this);
    // The bridge's end lets the wait go too: its watcher goes with it without a word.
    auto answered = std::make_shared<SignalLatch>();
    // Each lambda shares ownership of the latch, so firing it is valid even if this coroutine no
    // longer exists.
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answered] { answered->fire(); });
    connect(this, &QObject::destroyed, watcher, [answered] { answered->fire(); });
    if (!watcher->isFinished())
        co_await qCoro(answered.get(), &SignalLatch::fired);
    // This test comes before any use of watcher, which is deleted along with the bridge.
    if (!self)
        co_return std::nullopt;
    watcher->deleteLater();
    if (reply.isError()) {
        Log::warning(kNativePushLogTag, u"notification not shown: "_s + reply.error().name());
        co_return std::nullopt;
    }
    const quint32 id = reply.value();
    // Stored only now because the service chooses the id; from here on onActionInvoked can match a
    // click to it.
    m_presentedUserInfo.insert(id, userInfo);
    co_return id;
}

void DesktopNativePushBridge::onActionInvoked(uint id, const QString &)
{
    // Other programs' notifications are none of ours.
    const auto presented = m_presentedUserInfo.constFind(id);
    if (presented == m_presentedUserInfo.constEnd())
        return;
    // The entry stays in the map, so a further click on the same notification is handled too,
    // until the service reports it closed.
    const QVariantMap userInfo = presented.value();
    const QString key = nativePushUserInfoText(userInfo);
    Log::info(kNativePushLogTag, u"didReceiveResponse silent=false userInfo="_s + key);
    // Monotonic time, so that setting the system clock neither stretches nor shortens the window.
    const std::chrono::milliseconds now = Clock::current().monotonic();
    // Clicks are compared by content, not by id: two notifications with equal user info, clicked
    // within the window, give one event.
    if (m_lastOpenForwardAt && key == m_lastOpenForwardKey
        && now - *m_lastOpenForwardAt < kNativePushOpenDedupeWindow) {
        Log::info(kNativePushLogTag, u"open dedupe skip"_s);
        return;
    }
    // Only a forwarded click restarts the window. Of equal clicks at 0, 0.6 and 1.2 seconds, the
    // first and the third are forwarded.
    m_lastOpenForwardKey = key;
    m_lastOpenForwardAt = now;
    sendNotificationToApp(userInfo, u"open"_s);
}

void DesktopNativePushBridge::onNotificationClosed(uint id, uint)
{
    // Keeps the map from growing with every notification shown. An id that is not in it, such as
    // another program's, changes nothing.
    m_presentedUserInfo.remove(id);
}

void DesktopNativePushBridge::onListen(EventSink sink)
{
    // A new listener replaces the sink of the one before.
    m_pushNotificationEventSink = std::make_unique<EventSink>(std::move(sink));
    if (m_cachedNotificationUserInfo) {
        // The waiting notification is sent as soon as the sink exists and then forgotten, so a
        // later listener does not get it again.
        m_pushNotificationEventSink->success(
            nativePushNotificationEvent(*m_cachedNotificationUserInfo, m_cachedNotificationSource));
        m_cachedNotificationUserInfo.reset();
        m_cachedNotificationSource.clear();
    }
}

void DesktopNativePushBridge::onCancel()
{
    // From here until the next onListen, notifications are held and registration errors are lost.
    m_pushNotificationEventSink.reset();
}

bool DesktopNativePushBridge::hasListener() const
{
    // A listener that went without cancelling leaves a sink that sends nothing.
    return m_pushNotificationEventSink && m_pushNotificationEventSink->isActive();
}

} // namespace nolk
