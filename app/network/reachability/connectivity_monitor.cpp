/*
 * Works out whether the backend can be reached and keeps one status for it. The system's
 * connection kinds arrive as change signals or as answers to a check, and both end in
 * onConnectivityResults: "none" means offline at once, anything else starts a TCP probe that
 * decides. Status changes go through setStatus, which also keeps the offline recheck timer in
 * step. The Qt backend behind the system's answers waits for a gate that opens once. The
 * coroutines hold the monitor weakly and look again after each wait whether it still exists and
 * runs.
 */
#include "app/network/reachability/connectivity_monitor.h"

#include "app/network/http/api_http_manager.h"
#include "app/network/reachability/network_reachability.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtNetwork/QNetworkInformation>

#include <functional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kConnectivityMonitorTag = u"ConnectivityMonitor";

// Only the exact list "none" counts as disconnected. The empty list gives true, so a missing
// service leads to a probe and not to offline; "none" together with "wifi" would give true as
// well.
bool isConnected(const QStringList &kinds)
{
    return !(kinds.size() == 1 && kinds.constFirst() == u"none"_s);
}

// Opened once per engine, after its first frame; what waits for it is
// called then.
struct BackendGate {
    bool open = false;
    std::vector<std::function<void()>> waiting;

    static BackendGate &instance()
    {
        // Allocated and never freed, so the gate stays usable while other statics are being
        // destroyed at exit.
        static BackendGate *const gate = new BackendGate;
        return *gate;
    }
};

class QtSystemConnectivity final : public SystemConnectivity {
public:
    QtSystemConnectivity()
    {
        BackendGate &gate = BackendGate::instance();
        if (gate.open) {
            loadBackend();
            return;
        }
        // The list may outlive this object, so the entry holds it weakly and does nothing once it
        // is gone.
        gate.waiting.push_back([self = QPointer(this)] {
            // Queued: the frame is flushed first.
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self)
                            self->loadBackend();
                    },
                    Qt::QueuedConnection);
        });
    }

    // Answers without suspending and never with nullopt: while the backend is not loaded the
    // answer is the empty list, not a failure.
    QCoro::Task<std::optional<QStringList>> check() override { co_return kinds(); }

private:
    void loadBackend()
    {
        if (m_loaded)
            return;
        // Set before the attempt, so a backend that fails to load is not tried again by this
        // object, and the signals below are connected only once.
        m_loaded = true;
        if (!QNetworkInformation::instance()
            && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            Log::info(kConnectivityMonitorTag, u"no network information service; the TCP probe decides"_s);
            return;
        }
        QNetworkInformation *info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { Q_EMIT connectivityChanged(kinds()); });
        connect(info, &QNetworkInformation::transportMediumChanged, this,
                [this] { Q_EMIT connectivityChanged(kinds()); });
        // What was answered so far stood for a missing service.
        if (const QStringList now = kinds(); !now.isEmpty())
            Q_EMIT connectivityChanged(now);
    }

    static QStringList kinds()
    {
        const QNetworkInformation *info = QNetworkInformation::instance();
        if (!info)
            return {};
        // Unknown reachability gives the empty list, the same answer as no service. Local, site
        // and online reachability all go on to the medium, so a network without internet access
        // still counts as connected until the probe says otherwise.
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Disconnected: return {u"none"_s};
        case QNetworkInformation::Reachability::Unknown: return {};
        default: break;
        }
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi: return {u"wifi"_s};
        case QNetworkInformation::TransportMedium::Ethernet: return {u"ethernet"_s};
        case QNetworkInformation::TransportMedium::Cellular: return {u"mobile"_s};
        case QNetworkInformation::TransportMedium::Bluetooth: return {u"bluetooth"_s};
        default: return {u"other"_s};
        }
    }

    bool m_loaded = false;
};

} // namespace

std::shared_ptr<SystemConnectivity> createSystemConnectivity()
{
    return std::make_shared<QtSystemConnectivity>();
}

void allowSystemConnectivityBackend()
{
    BackendGate &gate = BackendGate::instance();
    if (gate.open)
        return;
    gate.open = true;
    TestHooks::onReset([] { BackendGate::instance().open = false; });
    // The list is taken out before the calls, so a callback that adds an entry cannot disturb the
    // loop, and no entry is called twice.
    const std::vector<std::function<void()>> waiting = std::exchange(gate.waiting, {});
    for (const std::function<void()> &wake : waiting)
        wake();
}

ConnectivityMonitor::ConnectivityMonitor(std::shared_ptr<SystemConnectivity> system, Probe probe, QObject *parent)
    : QObject(parent)
    , m_system(std::move(system))
    , m_probe(std::move(probe))
{
}

ConnectivityMonitor::~ConnectivityMonitor()
{
    stop();
}

QCoro::Task<bool> ConnectivityMonitor::defaultProbe()
{
    // The base URL is read on each call, so a changed client configuration counts from the next
    // probe on.
    ApiHttpManager &http = ApiHttpManager::instance();
    const QUrl base(http.client()->config().baseUrl);
    QCoro::Task<bool> check = NetworkReachability::check(base);
    co_return co_await std::move(check);
}

bool ConnectivityMonitor::isOfflineRecheckRunning() const
{
    return m_offlineRecheckTimer != nullptr;
}

void ConnectivityMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    // Forgets the list from an earlier run; otherwise the first event after a restart could be
    // dropped as a repeat.
    m_lastKinds.reset();
    if (m_system) {
        m_subscription.append(connect(m_system.get(), &SystemConnectivity::connectivityChanged, this,
                                      &ConnectivityMonitor::onSubscriptionEvent));
        m_subscription.append(connect(m_system.get(), &SystemConnectivity::streamFailed, this, [this] {
            spawn(kConnectivityMonitorTag, u"evaluateFromSystem"_s, evaluateFromSystem(this));
        }));
    }
    spawn(kConnectivityMonitorTag, u"evaluateFromSystem"_s, evaluateFromSystem(this));
}

void ConnectivityMonitor::stop()
{
    // Cleared first: coroutines still waiting see it when they resume and leave the status alone.
    // The last status itself is kept.
    m_started = false;
    for (const QMetaObject::Connection &connection : std::as_const(m_subscription))
        disconnect(connection);
    m_subscription.clear();
    delete m_offlineRecheckTimer;
    m_offlineRecheckTimer = nullptr;
}

void ConnectivityMonitor::refresh()
{
    spawn(kConnectivityMonitorTag, u"evaluateFromSystem"_s, evaluateFromSystem(this));
}

void ConnectivityMonitor::reportReachable()
{
    // Needs no probe, since an answer is proof enough. A probe already running still sets its own
    // result afterwards.
    if (m_started)
        setStatus(NetworkConnectivityStatus::online);
}

void ConnectivityMonitor::dismissOfflineBanner()
{
    if (m_offlineBannerDismissed)
        return;
    m_offlineBannerDismissed = true;
    Q_EMIT changed();
}

QCoro::Task<> ConnectivityMonitor::evaluateFromSystem(QPointer<ConnectivityMonitor> self)
{
    if (!self || !self->m_started || !self->m_system)
        co_return;
    // Keeps the service alive during the check even if the monitor is destroyed meanwhile.
    const std::shared_ptr<SystemConnectivity> system = self->m_system;
    QCoro::Task<std::optional<QStringList>> checking = system->check();
    const std::optional<QStringList> kinds = co_await std::move(checking);
    if (!self || !self->m_started)
        co_return;
    // A failed check means offline without a probe, unlike the empty list, which is passed on and
    // probed.
    if (!kinds) {
        self->setStatus(NetworkConnectivityStatus::offline);
        co_return;
    }
    self->onConnectivityResults(*kinds);
}

void ConnectivityMonitor::onSubscriptionEvent(const QStringList &kinds)
{
    // One network change can raise several signals with equal kinds; dropping repeats saves a
    // probe each. Answers from evaluateFromSystem bypass this, so a recheck with unchanged kinds
    // still probes.
    if (m_lastKinds && *m_lastKinds == kinds)
        return;
    m_lastKinds = kinds;
    onConnectivityResults(kinds);
}

void ConnectivityMonitor::onConnectivityResults(const QStringList &kinds)
{
    if (!m_started)
        return;
    if (isConnected(kinds))
        spawn(kConnectivityMonitorTag, u"verifyReachability"_s, verifyReachability(this));
    else
        setStatus(NetworkConnectivityStatus::offline);
}

QCoro::Task<> ConnectivityMonitor::verifyReachability(QPointer<ConnectivityMonitor> self)
{
    if (!self || !self->m_started)
        co_return;
    if (self->m_probing) {
        // The running probe repeats once for every burst of requests.
        self->m_reprobeRequested = true;
        co_return;
    }
    self->m_probing = true;
    // The copy keeps the callable and its captures alive while its task is suspended, even when
    // the monitor goes away.
    const Probe probe = self->m_probe;
    while (true) {
        // Cleared before the probe starts, so a request made during the wait survives to the test
        // at the loop's end. Three requests during one probe lead to one more round.
        self->m_reprobeRequested = false;
        // Without a probe the empty URL is checked, which has no host and so gives true: the
        // status becomes online.
        QCoro::Task<bool> probing = probe ? probe() : NetworkReachability::check(QUrl());
        const bool reachable = co_await std::move(probing);
        if (!self)
            co_return;
        if (!self->m_started)
            break;
        self->setStatus(reachable ? NetworkConnectivityStatus::online : NetworkConnectivityStatus::offline);
        if (!self->m_reprobeRequested || !self->m_started)
            break;
    }
    self->m_probing = false;
}

void ConnectivityMonitor::setStatus(NetworkConnectivityStatus status)
{
    // The timer is synced even when nothing changed. After a stop and a start while offline, the
    // status is still offline but the timer is gone, and this brings it back.
    if (status == m_status) {
        syncOfflineRecheckTimer();
        return;
    }
    const NetworkConnectivityStatus previous = m_status;
    m_status = status;
    if (previous == NetworkConnectivityStatus::offline)
        m_offlineBannerDismissed = false;
    // Comes before the signal, so a receiver of changed() finds isOfflineRecheckRunning() in line
    // with the new status.
    syncOfflineRecheckTimer();
    Q_EMIT changed();
}

void ConnectivityMonitor::syncOfflineRecheckTimer()
{
    if (m_started && m_status == NetworkConnectivityStatus::offline) {
        // A running timer is not restarted: with offline set at 0 s and again at 3 s, the next
        // recheck still comes at 5 s.
        if (m_offlineRecheckTimer)
            return;
        m_offlineRecheckTimer = new Timer(this);
        connect(m_offlineRecheckTimer, &Timer::timeout, this,
                [this] { spawn(kConnectivityMonitorTag, u"evaluateFromSystem"_s, evaluateFromSystem(this)); });
        m_offlineRecheckTimer->start(kOfflineRecheckInterval);
        return;
    }
    delete m_offlineRecheckTimer;
    m_offlineRecheckTimer = nullptr;
}

} // namespace nolk
