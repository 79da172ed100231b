/*
 * Gives the app-state tests a container over a real auth service that talks to a fake gateway,
 * with connectivity already settled. Setup redirects the deployment to the gateway, creates the
 * auth service, puts recorders in place of the session side effects and creates the container
 * last, so the order of steps in a session change can be read from the events list. Signing in
 * goes through the service first and the container's auth state second. A separate hold blocks the
 * global thread pool, so a test can keep work queued there waiting.
 */
#include "tests/unit/app_state/app_state_test_support.h"

#include "app/common/environment/app_constant.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/local_data_cache_provider.h"
#include "app/services/auth/auth_service.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class SettledSystemConnectivity final : public SystemConnectivity {
public:
    explicit SettledSystemConnectivity(bool offline)
        : m_kinds(offline ? QStringList {u"none"_s} : QStringList {u"ethernet"_s})
    {
    }
    QCoro::Task<std::optional<QStringList>> check() override
    {
        const std::optional<QStringList> kinds = m_kinds;
        co_return kinds;
    }

private:
    QStringList m_kinds;
};

QCoro::Task<bool> appStateProbeReachable()
{
    co_return true;
}

QCoro::Task<bool> appStateProbeUnreachable()
{
    co_return false;
}

} // namespace

// The first semaphore counts the jobs that have reached the hold; the second is what they then
// wait on.
struct GlobalPoolHold::Gates {
    QSemaphore running;
    QSemaphore gate;
};

GlobalPoolHold::GlobalPoolHold()
    : m_gates(std::make_shared<Gates>())
{
    QThreadPool *pool = QThreadPool::globalInstance();
    // One blocking job goes to each pool thread: with a maximum of 4, four jobs start and the
    // constructor waits for four signals. It returns once all of them occupy a thread, so it also
    // waits for any earlier work that still keeps a thread busy.
    m_threads = pool->maxThreadCount();
    for (int i = 0; i < m_threads; ++i) {
        pool->start([gates = m_gates] {
            gates->running.release();
            gates->gate.acquire();
        });
    }
    m_gates->running.acquire(m_threads);
}

void GlobalPoolHold::release()
{
    // The exchange makes a repeated call harmless: with 4 threads held, the first call frees 4,
    // and the destructor's later call frees 0.
    m_gates->gate.release(std::exchange(m_threads, 0));
}

std::shared_ptr<ConnectivityMonitor> makeSettledConnectivityMonitor(bool offline)
{
    // Both sources agree: offline pairs the kind "none" with a failing probe, online pairs
    // "ethernet" with a succeeding one.
    auto monitor = std::make_shared<ConnectivityMonitor>(std::make_shared<SettledSystemConnectivity>(offline),
                                                         offline ? &appStateProbeUnreachable : &appStateProbeReachable);
    monitor->start();
    const NetworkConnectivityStatus wanted
        = offline ? NetworkConnectivityStatus::offline : NetworkConnectivityStatus::online;
    // Waiting here keeps the monitor's first status change from happening in the middle of a test.
    waitUntil([&] { return monitor->status() == wanted; });
    return monitor;
}

void AppStateTest::SetUp()
{
    NetworkTestFixture::SetUp();
    // The environment a start-up would have persisted before the root view.
    ASSERT_TRUE(test::waitFor(AppConstant::persistEnv(u"pro"_s)));
    deployment = std::make_unique<ScopedDeploymentOnGateway>(gateway);
    account = FakeAccountService::install(gateway);
    meetings = FakeMeetingService::install(gateway);
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    seam::AppStateSessionServices &s = seam::AppStateSessionServices::replaceForTesting();
    s.pushSessionBindingTryBind = [this](std::shared_ptr<AuthService>) { events.append(u"push.bind"_s); };
    s.pushSessionBindingUnbind = [this](std::shared_ptr<AuthService>) -> QCoro::Task<Result<void, QString>> {
        events.append(u"push.unbind"_s);
        // The outer lambda is a plain function that records the event at once and returns the task
        // of an inner coroutine. The inner lambda captures nothing because captures live in the
        // lambda object, not in the coroutine's frame, and this temporary object is gone once the
        // call returns.
        return []() -> QCoro::Task<Result<void, QString>> { co_return Result<void, QString>::success(); }();
    };
    s.silentPushBusClear = [this] {
        events.append(u"bus.clear"_s);
        return Result<void, QString>::success();
    };
    s.offlineAudioFlushAllPending = [this](std::shared_ptr<AuthService>) { events.append(u"audio.flush"_s); };
    // Each group of holders a session change invalidates is recorded by its
    // first holder that is not built yet.
    seam::AppStateNeighbourServices::replaceForTesting().invalidateHolder
        = [this](ProviderContainer &, seam::NeighbourHolder holder) {
              // One holder stands for each group, so invalidating a whole group adds one event;
              // the other holders are passed over.
              if (holder == seam::NeighbourHolder::calendarAgenda)
                  events.append(u"lists.invalidate"_s);
              else if (holder == seam::NeighbourHolder::billingPlans)
                  events.append(u"billing.invalidate"_s);
          };
    s.refreshSignedInAccountState = [this](Ref) -> QCoro::Task<> {
        events.append(u"account.refresh"_s);
        return []() -> QCoro::Task<> { co_return; }();
    };
    makeContainer();
}

QList<RecordedRequest> AppStateTest::orphanDraftSaves() const
{
    return gateway.requestsTo(FakeMeetingService::kOrphanDraftPath.toString());
}

void AppStateTest::TearDown()
{
    // The container holds the auth service through an override, so it goes first; the redirect
    // ends before the base fixture takes down its gateway.
    container.reset();
    auth.reset();
    deployment.reset();
    NetworkTestFixture::TearDown();
}

void AppStateTest::makeContainer(bool offline, std::vector<Override> overrides)
{
    // The old container ends before anything of the new one is made. The auth service is handed
    // on, so a session survives the change while the container's own state starts afresh.
    container.reset();
    std::shared_ptr<ConnectivityMonitor> monitor = makeSettledConnectivityMonitor(offline);
    overrides.insert(
        overrides.begin(),
        {authServiceProvider.overrideWithValue(auth), connectivityMonitorProvider.overrideWithValue(monitor)});
    container = std::make_unique<ProviderContainer>(std::move(overrides));
}

void AppStateTest::signIn()
{
    const std::optional<ApiResponse> login = test::waitFor(auth->login(u"123456"_s, u"13800000000"_s));
    ASSERT_TRUE(login && login->isSuccess());
    // The container's auth state learns of the login through this call, which also starts the
    // session steps the tests look for.
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
    settle();
}

QString AppStateTest::cacheFolder(const QString &userId) const
{
    return container->read(localDataCacheProvider)->_userDirectory(userId);
}

QStringList AppStateTest::cacheFiles(const QString &userId) const
{
    return QDir(cacheFolder(userId)).entryList(QDir::Files);
}

void AppStateTest::settle()
{
    // Work run in one pass can queue more for the next, so a single pass would not be enough. Five
    // is a fixed number of passes and not a wait for quiet: a result from another thread or a
    // gateway reply may need waitUntil().
    for (int i = 0; i < 5; ++i) {
        container->flush();
        QCoreApplication::processEvents();
    }
}

} // namespace nolk::test
