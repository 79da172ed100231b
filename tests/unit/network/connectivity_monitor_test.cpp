/*
 * Drives ConnectivityMonitor with a scripted system service, scripted probes and a fake clock,
 * then tries the real service and a real reachability check. A report or check of "none" makes the
 * monitor offline without a probe; other answers lead to a probe whose result sets the status.
 * While offline, a recheck runs every five seconds, and an HTTP answer from the backend turns the
 * status online without a probe. The tests share the scripts with the monitor, so changing a
 * script's fields alters the next answer, and the call counters show which route was taken.
 */
#include "app/network/reachability/connectivity_monitor.h"
#include "app/network/reachability/network_reachability.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInformation>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Status = NetworkConnectivityStatus;

// The system's connectivity as the test scripts it.
class FakeSystemConnectivity final : public SystemConnectivity {
public:
    // What the next check answers. No value stands for a check that failed, which the monitor
    // takes as offline; an empty list counts as connected.
    std::optional<QStringList> current = QStringList {u"wifi"_s};
    int checks = 0;

    QCoro::Task<std::optional<QStringList>> check() override
    {
        ++checks;
        // A copy: GCC 12 moves from a member named in co_return.
        const std::optional<QStringList> answer = current;
        co_return answer;
    }
    // The new kinds are stored before the signal goes out, so a check made in response to it gives
    // the same answer as the report.
    void report(const QStringList &kinds)
    {
        current = kinds;
        Q_EMIT connectivityChanged(kinds);
    }
    // Leaves the current answer alone: the stream fails, while a check can still succeed.
    void failStream() { Q_EMIT streamFailed(); }
};

// Probes that answer at once, or wait until the test answers them.
struct ProbeScript {
    // Owned jointly by the script and the waiting coroutine, so the latch survives its removal
    // from the queue until the waiter has resumed.
    struct Pending {
        SignalLatch latch;
        bool result = false;
    };
    bool answerAtOnce = true;
    bool answer = true;
    int calls = 0;
    std::vector<std::shared_ptr<Pending>> pending;

    // Answers the oldest waiting probe. The result is set before the latch fires, because the
    // waiter reads it on resuming. With no probe waiting, the assertion fails and the call returns
    // without touching the queue.
    void finish(bool result)
    {
        ASSERT_FALSE(pending.empty());
        const std::shared_ptr<Pending> next = pending.front();
        pending.erase(pending.begin());
        next->result = result;
        next->latch.fire();
    }
};

// The script is taken by value so that the coroutine frame keeps it alive across the suspension; a
// reference could dangle by the time the probe is answered.
QCoro::Task<bool> runProbe(std::shared_ptr<ProbeScript> script)
{
    // Counted before the first suspension, so a test can check the count straight after the step
    // that triggers a probe.
    ++script->calls;
    if (script->answerAtOnce)
        co_return script->answer;
    auto pending = std::make_shared<ProbeScript::Pending>();
    // Queued before the wait begins; otherwise finish() would have nothing to answer.
    script->pending.push_back(pending);
    co_await qCoro(&pending->latch, &SignalLatch::fired);
    co_return pending->result;
}

// Member order matters here. The fake clock is in place before the monitor is built and outlives
// it, and the system and probe must be initialised before the monitor, whose constructor arguments
// use them. The lambda holds its own share of the script.
class ConnectivityMonitorTest : public ::testing::Test {
protected:
    ConnectivityMonitorTest()
        : system(std::make_shared<FakeSystemConnectivity>())
        , probe(std::make_shared<ProbeScript>())
        , monitor(system, [script = probe] { return runProbe(script); })
    {
        QObject::connect(&monitor, &ConnectivityMonitor::changed, [this] { ++notifications; });
    }

    ScopedFakeClock clock;
    std::shared_ptr<FakeSystemConnectivity> system;
    std::shared_ptr<ProbeScript> probe;
    ConnectivityMonitor monitor;
    int notifications = 0;
};

// start() makes the first check itself, so the count is 1 before time moves. At 4999 ms nothing
// has happened; the next millisecond completes the five seconds and brings the second check. It
// finds the same status, so the notification count stays at 1.
TEST_F(ConnectivityMonitorTest, NoConnectionIsOfflineWithoutAProbeAndRechecksEveryFiveSeconds)
{
    system->current = QStringList {u"none"_s};
    monitor.start();
    EXPECT_EQ(monitor.status(), Status::offline);
    EXPECT_EQ(probe->calls, 0);
    EXPECT_TRUE(monitor.isOfflineRecheckRunning());
    EXPECT_EQ(system->checks, 1);

    clock->advance(4999ms);
    EXPECT_EQ(system->checks, 1);
    clock->advance(1ms);
    EXPECT_EQ(system->checks, 2);
    EXPECT_EQ(probe->calls, 0) << "the system still reports no connection";
    EXPECT_EQ(notifications, 1) << "the same status again notifies nobody";
}

// Here the system reports wifi but the probe fails, so a recheck costs one check and one probe:
// two probes after 5 s, three after 10 s. The third succeeds and ends the rechecks; the 20 s that
// follow would otherwise have room for four more.
TEST_F(ConnectivityMonitorTest, AConnectionWithoutARouteStaysOfflineUntilAProbeSucceeds)
{
    probe->answer = false;
    monitor.start();
    EXPECT_EQ(monitor.status(), Status::offline);
    EXPECT_EQ(probe->calls, 1);

    clock->advance(5s);
    EXPECT_EQ(system->checks, 2);
    EXPECT_EQ(probe->calls, 2);
    EXPECT_EQ(monitor.status(), Status::offline);

    probe->answer = true;
    clock->advance(5s);
    EXPECT_EQ(probe->calls, 3);
    EXPECT_EQ(monitor.status(), Status::online);
    EXPECT_FALSE(monitor.isOfflineRecheckRunning());
    clock->advance(20s);
    EXPECT_EQ(probe->calls, 3) << "no rechecks while online";
}

TEST_F(ConnectivityMonitorTest, AnyHttpAnswerIsOnlineAtOnce)
{
    probe->answer = false;
    monitor.start();
    ASSERT_EQ(monitor.status(), Status::offline);
    // The hook is shared static state registered under an owner's address, so a test has to clear
    // it before the objects it captures go away.
    NetworkReachability::setSuccessHook(&monitor, [this] { monitor.reportReachable(); });
    NetworkReachability::reportHttpSuccessEvidence(); // a 500 counts as much as a 200
    EXPECT_EQ(monitor.status(), Status::online);
    EXPECT_EQ(probe->calls, 1) << "no probe for an answer";
    EXPECT_FALSE(monitor.isOfflineRecheckRunning());
    NetworkReachability::clearSuccessHook(&monitor);

    NetworkReachability::setSuccessHook(this, [] {});
    NetworkReachability::clearSuccessHook(&monitor);
    // The counter proves that the hook survived a clear by a different owner: one report raises it
    // to 1. The hook refers to this local variable, hence the clear under the right owner at the
    // end.
    int other = 0;
    NetworkReachability::setSuccessHook(this, [&other] { ++other; });
    NetworkReachability::clearSuccessHook(&monitor); // not its hook: stays
    NetworkReachability::reportHttpSuccessEvidence();
    EXPECT_EQ(other, 1);
    NetworkReachability::clearSuccessHook(this);
}

// The dismissal lasts for one offline period. A recheck that still finds no connection keeps it,
// going online drops it, and the next loss starts with the banner undismissed.
TEST_F(ConnectivityMonitorTest, ADismissedBannerShowsAgainInTheNextOfflinePeriod)
{
    system->current = QStringList {u"none"_s};
    monitor.start();
    monitor.dismissOfflineBanner();
    EXPECT_TRUE(monitor.offlineBannerDismissed());
    const int afterDismissal = notifications;
    monitor.dismissOfflineBanner();
    EXPECT_EQ(notifications, afterDismissal) << "dismissed once";

    clock->advance(5s);
    EXPECT_TRUE(monitor.offlineBannerDismissed()) << "still the same offline period";

    system->report({u"ethernet"_s});
    EXPECT_EQ(monitor.status(), Status::online);
    EXPECT_FALSE(monitor.offlineBannerDismissed());
    system->report({u"none"_s});
    EXPECT_EQ(monitor.status(), Status::offline);
    EXPECT_FALSE(monitor.offlineBannerDismissed());
}

// Three reports arrive while the first probe is waiting and together cause a single repeat, so the
// total is two probes. The status runs online (backend answer), offline (first probe), online
// (second probe): a probe's result is applied even after newer evidence from the backend.
TEST_F(ConnectivityMonitorTest, ChangesDuringAProbeFoldIntoOneRepetition)
{
    probe->answerAtOnce = false;
    monitor.start();
    ASSERT_EQ(probe->calls, 1);
    EXPECT_TRUE(monitor.isProbing());

    system->report({u"ethernet"_s});
    system->report({u"wifi"_s});
    system->report({u"ethernet"_s, u"wifi"_s});
    EXPECT_EQ(probe->calls, 1);

    // An answer from the backend during the probe counts at once; the probe's own result follows it.
    monitor.reportReachable();
    EXPECT_EQ(monitor.status(), Status::online);

    // A finished probe resumes its waiter from the event loop.
    probe->finish(false);
    ASSERT_TRUE(waitUntil([&] { return probe->calls == 2; })) << "one extra probe for three changes";
    EXPECT_EQ(monitor.status(), Status::offline);
    probe->finish(true);
    ASSERT_TRUE(waitUntil([&] { return !monitor.isProbing(); }));
    EXPECT_EQ(monitor.status(), Status::online);
    EXPECT_EQ(probe->calls, 2);
    EXPECT_TRUE(probe->pending.empty());
}

// The state found by start() is not a report, so the first wifi report still probes and makes the
// count 2. An identical second report is dropped; a different list probes again.
TEST_F(ConnectivityMonitorTest, EqualConsecutiveReportsAreDropped)
{
    monitor.start();
    ASSERT_EQ(probe->calls, 1);
    system->report({u"wifi"_s});
    EXPECT_EQ(probe->calls, 2);
    system->report({u"wifi"_s});
    EXPECT_EQ(probe->calls, 2);
    system->report({u"wifi"_s, u"ethernet"_s});
    EXPECT_EQ(probe->calls, 3);
    system->report(QStringList {});
    EXPECT_EQ(probe->calls, 4) << "an empty list counts as connected";
}

TEST_F(ConnectivityMonitorTest, FailuresOfTheSystemAreAnswers)
{
    system->current = std::nullopt;
    monitor.start();
    EXPECT_EQ(monitor.status(), Status::offline) << "a failing check counts as offline";
    EXPECT_EQ(probe->calls, 0);

    // An error on the change stream evaluates afresh instead of ending the subscription.
    system->current = QStringList {u"wifi"_s};
    // The failure triggers a new check, which now finds wifi and goes on to a probe. The report
    // after it shows that the monitor is still subscribed.
    system->failStream();
    EXPECT_EQ(monitor.status(), Status::online);
    system->report({u"none"_s});
    EXPECT_EQ(monitor.status(), Status::offline);
}

TEST_F(ConnectivityMonitorTest, NothingChangesBeforeStartOrAfterStop)
{
    monitor.reportReachable();
    // The signal is emitted directly instead of through report(), which would store "none" as the
    // current answer. start() would then go offline without a probe, and the count of 1 below
    // would fail.
    Q_EMIT system->connectivityChanged({u"none"_s});
    EXPECT_EQ(monitor.status(), Status::unknown);
    EXPECT_EQ(notifications, 0);

    probe->answerAtOnce = false;
    monitor.start();
    monitor.start();
    EXPECT_EQ(probe->calls, 1) << "a second start does nothing";
    monitor.stop();
    // The probe is still open when the monitor stops, and is answered afterwards. The wait gives
    // its coroutine time to finish, so the status check that follows really covers a late result.
    probe->finish(true);
    ASSERT_TRUE(waitUntil([&] { return !monitor.isProbing(); }));
    EXPECT_EQ(monitor.status(), Status::unknown) << "a probe that ends after stop changes nothing";
    monitor.reportReachable();
    system->report({u"none"_s});
    monitor.refresh();
    EXPECT_EQ(monitor.status(), Status::unknown);
    EXPECT_FALSE(monitor.isOfflineRecheckRunning());
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

// The first check is from start(), the second from refresh(). No report is sent, so the new status
// can come from nothing but that second check.
TEST_F(ConnectivityMonitorTest, RefreshAsksTheSystemNow)
{
    system->current = QStringList {u"none"_s};
    monitor.start();
    system->current = QStringList {u"wifi"_s}; // changed without a report
    monitor.refresh();
    EXPECT_EQ(monitor.status(), Status::online);
    EXPECT_EQ(system->checks, 2);
}

// The system's own service: kept off the start, loaded once the engine's first
// frame is up. Before that a check answers as a missing service does, so the
// probe decides.
TEST(SystemConnectivityTest, BeforeTheFirstFrameTheProbeDecidesAndTheServiceLoadsOnlyAfterIt)
{
    // QNetworkInformation is one instance per process and stays loaded, so when the test is
    // repeated in the same process the checks for "not loaded yet" no longer apply.
    const bool loadedByAnEarlierRun = QNetworkInformation::instance() != nullptr;
    auto probe = std::make_shared<ProbeScript>();
    const std::shared_ptr<SystemConnectivity> system = createSystemConnectivity();
    ConnectivityMonitor monitor(system, [probe] { return runProbe(probe); });
    monitor.start();
    EXPECT_EQ(monitor.status(), Status::online);
    EXPECT_EQ(probe->calls, 1);
    if (!loadedByAnEarlierRun) {
        EXPECT_EQ(QNetworkInformation::instance(), nullptr) << "nothing loads before the first frame";
    }

    // Permission does not load the service within this call. The instance must still be missing
    // directly after it and appears once the event loop has run, which is why the wait comes
    // later.
    allowSystemConnectivityBackend();
    if (!loadedByAnEarlierRun) {
        EXPECT_EQ(QNetworkInformation::instance(), nullptr) << "the frame is flushed first";
    }
    if (QNetworkInformation::availableBackends().isEmpty())
        return; // nothing to load here: the probe keeps deciding
    ASSERT_TRUE(waitUntil([] { return QNetworkInformation::instance() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !monitor.isProbing(); }));
    // Whether this machine is online is not known to the test, so it asks just that some status
    // was decided.
    EXPECT_NE(monitor.status(), Status::unknown);
}

TEST(NetworkReachabilityTest, ProbesTheHostOfTheUrl)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Bound but not listening: the socket holds a port that refuses connections, and keeping it
    // bound stops another program from taking that port and answering. Port 0 lets the system
    // choose a free one, here and for the server.
    QTcpSocket deaf;
    ASSERT_TRUE(deaf.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));

    struct Case {
        const char *name;
        QUrl url;
        bool reachable;
    };
    // URLs without a usable host count as reachable, since there is nothing to connect to that
    // could prove otherwise. The other two rows differ in whether something listens on the
    // explicit port.
    const std::vector<Case> cases {
        {"no host", QUrl(u"file:///tmp/x"_s), true},
        {"does not parse", QUrl(u"http://[::1"_s), true},
        {"its explicit port answers", QUrl(u"https://127.0.0.1:"_s + QString::number(server.serverPort()) + u"/a"_s),
         true},
        {"its explicit port refuses", QUrl(u"http://127.0.0.1:"_s + QString::number(deaf.localPort())), false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<bool> reachable = test::waitFor(NetworkReachability::check(row.url));
        // The outer optional tells a check that gave no result from one that found the host
        // unreachable.
        ASSERT_TRUE(reachable);
        EXPECT_EQ(*reachable, row.reachable);
    }
}

} // namespace
} // namespace nolk::test
