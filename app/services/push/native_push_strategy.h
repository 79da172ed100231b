#pragma once

#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// The platform's push binding of the signed-in user.
class PushStrategy {
public:
    virtual ~PushStrategy() = default;
    [[nodiscard]] virtual QCoro::Task<> initAndBind(QString userId) = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> getDeviceToken() = 0;
    [[nodiscard]] virtual QCoro::Task<> unbind(QString userId) = 0;
};

// One wait for a device token, ended by a token event, a registration error or 2 s.
class NativePushTokenCompleter final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCompleted() const { return m_completed; }
    const std::optional<QString> &value() const { return m_value; }
    void complete(const std::optional<QString> &token);

Q_SIGNALS:
    void completed();

private:
    bool m_completed = false;
    std::optional<QString> m_value;
};

// Native push notifications through the host: obtains the device token,
// uploads the pair of user and token once per pair, logs the visible
// notifications and hands every notification to the dispatcher. A host
// without remote notifications answers no token and sends a registration
// error, which ends the wait for a token at once. One per engine.
class MacosNativePushStrategy final : public QObject, public PushStrategy {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTokenWait {2000};

    static MacosNativePushStrategy &instance();

    [[nodiscard]] QCoro::Task<> initAndBind(QString userId) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> getDeviceToken() override;
    [[nodiscard]] QCoro::Task<> unbind(QString userId) override;

    const std::optional<QString> &deviceToken() const { return m_deviceToken; }
    const std::optional<QString> &boundUserId() const { return m_boundUserId; }

    // The silent-payload test: an "aps" map with "content-available" the number 1 and no "alert".
    static bool isSilentPayload(const QVariant &userInfo);

private:
    MacosNativePushStrategy();

    void ensureListening();
    void onEvent(const QVariant &event);
    void handleDeviceToken(const QString &token);
    void completeToken(const std::optional<QString> &token);
    void forwardNotification(const QVariant &userInfo, bool openFromNotification);
    [[nodiscard]] QCoro::Task<std::optional<QString>> registerAndFetch();
    [[nodiscard]] QCoro::Task<std::optional<QString>> waitForTokenEvent();

    MethodChannel m_methods;
    EventChannel m_events;
    bool m_listening = false;
    bool m_registerFailed = false; // since the last registration asked
    std::optional<QString> m_deviceToken;
    std::optional<QString> m_boundUserId;
    std::optional<QString> m_lastMappingKey;
    NativePushTokenCompleter *m_tokenCompleter = nullptr;
};

// The push strategy of the platform: the native one, kept from first use.
class PushStrategyFactory final {
public:
    static PushStrategy &instance();
};

// Registers a pair of user and device token with the backend. Stateless.
class DeviceTokenMappingService final {
public:
    static constexpr QStringView kPath = u"/pellax-management/api/v0/device-token";

    static DeviceTokenMappingService &instance();
    // False without a request for a blank token or user, and for any failure.
    [[nodiscard]] QCoro::Task<bool> uploadDeviceTokenMapping(QString deviceToken, QString userId) const;
};

} // namespace nolk
