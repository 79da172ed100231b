#include "app/network/reachability/network_reachability.h"

#include "runtime/async/signal_latch.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QTcpSocket>

#include <qcoro/qcorosignal.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

quint64 g_evidenceCount = 0;
qint64 g_lastEvidenceMs = 0;
const void *g_hookOwner = nullptr;
std::function<void()> g_hook;

// Probes still waiting. A quit, or the end of a test case, ends them as
// unreachable: a probe waiting past the event loop that would end it is never
// freed.
QSet<SignalLatch *> &runningReachabilityProbes()
{
    static QSet<SignalLatch *> probes;
    return probes;
}
bool g_reachabilityProbesEndPending = false;

void endRunningReachabilityProbes()
{
    const QSet<SignalLatch *> probes = runningReachabilityProbes();
    for (SignalLatch *probe : probes)
        probe->fire();
}

void endReachabilityProbesOnQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &endRunningReachabilityProbes);
}

} // namespace

QCoro::Task<bool> NetworkReachability::check(QUrl url)
{
    if (!url.isValid() || url.host().isEmpty())
        co_return true;
    int port = url.port();
    if (port <= 0)
        port = url.scheme().toLower() == u"http"_s ? 80 : 443;
    QCoro::Task<bool> probe = probeTcp(url.host(), quint16(port), kCheckTimeout);
    co_return co_await std::move(probe);
}

QCoro::Task<bool> NetworkReachability::probeTcp(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    // The probe asks whether this host answers, not whether a proxy does.
    socket.setProxy(QNetworkProxy::NoProxy);
    SignalLatch latch;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, &latch, [&] {
        connected = true;
        latch.fire();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &latch, [&latch] { latch.fire(); });
    Timer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &Timer::timeout, &latch, [&latch] { latch.fire(); });
    endReachabilityProbesOnQuit();
    runningReachabilityProbes().insert(&latch);
    // Over a function, not a lambda: a coroutine frame over a closure warns in a unity batch.
    const QScopeGuard<std::function<void()>> stopTracking([&latch] { runningReachabilityProbes().remove(&latch); });
    TestHooks::onResetOnce(g_reachabilityProbesEndPending, &endRunningReachabilityProbes);
    socket.connectToHost(host, port);
    if (!latch.isFired()) {
        timer.start(timeout);
        co_await qCoro(&latch, &SignalLatch::fired);
    }
    socket.abort();
    co_return connected;
}

void NetworkReachability::reportHttpSuccessEvidence()
{
    ++g_evidenceCount;
    g_lastEvidenceMs = Clock::current().nowMs();
    if (g_hook) {
        // A copy: the hook may clear itself.
        const std::function<void()> hook = g_hook;
        hook();
    }
}

quint64 NetworkReachability::httpSuccessEvidenceCount()
{
    return g_evidenceCount;
}

qint64 NetworkReachability::lastHttpSuccessEvidenceMs()
{
    return g_lastEvidenceMs;
}

void NetworkReachability::setSuccessHook(const void *owner, std::function<void()> hook)
{
    g_hookOwner = owner;
    g_hook = std::move(hook);
}

void NetworkReachability::clearSuccessHook(const void *owner)
{
    if (g_hookOwner != owner)
        return;
    g_hookOwner = nullptr;
    g_hook = nullptr;
}

} // namespace nolk
