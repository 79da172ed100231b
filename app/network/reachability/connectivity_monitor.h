#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class Timer;

enum class NetworkConnectivityStatus { unknown, online, offline };

// The operating system's view of the network: the current connection kinds
// ("wifi", "ethernet", ...; exactly "none" when there is no connection) and
// their changes. A missing service answers the empty list, which counts as
// connected and leaves the decision to the TCP probe.
class SystemConnectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Nothing when the check failed.
    [[nodiscard]] virtual QCoro::Task<std::optional<QStringList>> check() = 0;

Q_SIGNALS:
    void connectivityChanged(const QStringList &kinds);
    void streamFailed();
};

// Qt's network information (NetworkManager over the system bus). Its backend
// (a scan of Qt's plug-ins and a system-bus round trip) loads only once the
// engine's first frame is up; until then a check answers the empty list, as
// a missing service does, and the system's first answer comes as a change.
std::shared_ptr<SystemConnectivity> createSystemConnectivity();
// The engine's first frame is up: the system's network service may load.
void allowSystemConnectivityBackend();

// Whether the backend can be reached now: the system's "connected" reports
// are confirmed by a TCP probe of the API host, any HTTP answer counts as
// reachable, and while offline the system is asked again every 5 s.
class ConnectivityMonitor final : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<QCoro::Task<bool>()>;
    static constexpr std::chrono::milliseconds kOfflineRecheckInterval {5000};

    ConnectivityMonitor(std::shared_ptr<SystemConnectivity> system, Probe probe, QObject *parent = nullptr);
    ~ConnectivityMonitor() override;

    // NetworkReachability::check of the engine's HTTP client's base URL.
    [[nodiscard]] static QCoro::Task<bool> defaultProbe();

    NetworkConnectivityStatus status() const { return m_status; }
    bool offlineBannerDismissed() const { return m_offlineBannerDismissed; }
    bool isStarted() const { return m_started; }
    bool isProbing() const { return m_probing; }
    bool isOfflineRecheckRunning() const;

    void start();
    void stop();
    void dispose() { stop(); }
    // Asks the system now (the banner's retry).
    void refresh();
    // The backend answered.
    void reportReachable();
    void dismissOfflineBanner();

Q_SIGNALS:
    // Every status change and the banner's dismissal.
    void changed();

private:
    [[nodiscard]] static QCoro::Task<> evaluateFromSystem(QPointer<ConnectivityMonitor> self);
    [[nodiscard]] static QCoro::Task<> verifyReachability(QPointer<ConnectivityMonitor> self);
    void onConnectivityResults(const QStringList &kinds);
    void onSubscriptionEvent(const QStringList &kinds);
    void setStatus(NetworkConnectivityStatus status);
    void syncOfflineRecheckTimer();

    std::shared_ptr<SystemConnectivity> m_system;
    Probe m_probe;
    NetworkConnectivityStatus m_status = NetworkConnectivityStatus::unknown;
    bool m_offlineBannerDismissed = false;
    bool m_started = false;
    bool m_probing = false;
    bool m_reprobeRequested = false;
    Timer *m_offlineRecheckTimer = nullptr;
    QList<QMetaObject::Connection> m_subscription;
    std::optional<QStringList> m_lastKinds; // consecutive equal lists are dropped
};

} // namespace nolk
