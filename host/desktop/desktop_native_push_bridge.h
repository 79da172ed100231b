#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringView>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk {

class BinaryMessenger;
class EventChannel;
class EventSink;
class MethodChannel;
class MethodResult;
struct MethodCall;

// The push channels of the process. Linux has no remote push service, so no
// device token ever exists and a registration ends in "registerError". The
// host's own notifications go to the desktop's notification service
// (org.freedesktop.Notifications); a click on one reaches the application
// library as a "notification" event with the source "open", kept until
// someone listens when nobody does.
class DesktopNativePushBridge final : public QObject {
    Q_OBJECT

public:
    static constexpr QStringView kPushMethodChannelName = kNativePushMethodChannel;
    static constexpr QStringView kPushEventChannelName = kPushNotificationEventChannel;
    static constexpr QStringView kNoRemotePushMessage = u"remote notifications are not available on this system";

    // `session` carries the notification service.
    DesktopNativePushBridge(BinaryMessenger &messenger, QDBusConnection session);
    ~DesktopNativePushBridge() override;

    // The bridge of the process on the session bus, created on the first call
    // (the main engine's messenger) and kept for the life of the process.
    static DesktopNativePushBridge &registerPushChannels(BinaryMessenger &messenger);
    // That bridge, or none before registerPushChannels().
    static DesktopNativePushBridge *shared();

    // Shows a notification; a click on it sends `userInfo` to the
    // application library. The service's id, or none when it did not show it.
    [[nodiscard]] QCoro::Task<std::optional<quint32>> presentNotification(QString title, QString body,
                                                                          QVariantMap userInfo);

    void sendRegisterError(const QString &message);
    void sendNotificationToApp(const QVariantMap &userInfo, const QString &source);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    [[nodiscard]] QCoro::Task<MethodResult> handlePushMethodCall(MethodCall call);
    [[nodiscard]] QCoro::Task<MethodResult> requestNotificationPermissionAndRegister();
    void onListen(EventSink sink);
    void onCancel();
    bool hasListener() const;

    QDBusConnection m_session;
    std::unique_ptr<MethodChannel> m_methodChannel;
    std::unique_ptr<EventChannel> m_eventChannel;
    std::unique_ptr<EventSink> m_pushNotificationEventSink;
    std::optional<QVariantMap> m_cachedNotificationUserInfo;
    QString m_cachedNotificationSource;
    // What a click on each shown notification hands over.
    QHash<quint32, QVariantMap> m_presentedUserInfo;
    // Some notification servers report one click twice.
    QString m_lastOpenForwardKey;
    std::optional<std::chrono::milliseconds> m_lastOpenForwardAt;
};

} // namespace nolk
