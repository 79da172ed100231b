#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

namespace analytics_detail {
struct InitFlight;
}

// The engine's one client of the host's analytics channel: initialises the
// host's analytics once per backend environment, binds the signed-in user and
// sends events. Nothing is sent before the first user is bound. Never fails
// its caller.
class DesktopAnalyticsService final : public QObject {
    Q_OBJECT
public:
    static DesktopAnalyticsService &instance();
    static void resetForTesting();
    ~DesktopAnalyticsService() override;

    [[nodiscard]] QCoro::Task<> track(QString event, QVariantMap properties = {});
    [[nodiscard]] QCoro::Task<> bindUser(std::optional<QString> userId);
    [[nodiscard]] QCoro::Task<> unbindUser();
    // Re-initialises after an environment change, once an initialisation has happened.
    [[nodiscard]] QCoro::Task<> syncEnvironment();

    // "pro" while developer mode is off, else the persisted environment.
    static QString currentEnv();
    static QString collectorUrlFor(const QString &env);
    // The properties sent with "initialize", empty values removed.
    [[nodiscard]] static QCoro::Task<QVariantMap> initializationProperties(QString env);

    static constexpr QStringView kChannelName = kDesktopAnalyticsChannel;
    static constexpr QStringView kAppStartEvent = u"DesktopAppStart";
    static constexpr QStringView kPageViewEvent = u"DesktopPageView";

private:
    DesktopAnalyticsService() = default;

    [[nodiscard]] QCoro::Task<bool> ensureInitialized();
    [[nodiscard]] QCoro::Task<bool> initializeAfter(std::shared_ptr<analytics_detail::InitFlight> previous,
                                                    QString env);
    [[nodiscard]] static QCoro::Task<bool> initialize(QString env);

    std::shared_ptr<analytics_detail::InitFlight> m_initFuture;
    std::optional<QString> m_initEnv;
    std::optional<QString> m_boundUserId;
    bool m_appStartTracked = false;
};

} // namespace nolk
