#pragma once

#include "app/network/reachability/connectivity_monitor.h"
#include "runtime/state/provider_container.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"

#include <QtCore/QStringList>

#include <memory>
#include <vector>

namespace nolk {
class AuthService;
} // namespace nolk

namespace nolk::test {

// Holds every thread of the global pool, where the disk copies are read and
// written, until released: work queued there meanwhile waits.
class GlobalPoolHold final {
public:
    GlobalPoolHold();
    ~GlobalPoolHold() { release(); }
    GlobalPoolHold(const GlobalPoolHold &) = delete;
    GlobalPoolHold &operator=(const GlobalPoolHold &) = delete;
    void release();

private:
    struct Gates;
    // Shared with the held threads, which may still be leaving it when the hold ends.
    std::shared_ptr<Gates> m_gates;
    int m_threads = 0;
};

// A connectivity monitor that settles on online or offline.
std::shared_ptr<ConnectivityMonitor> makeSettledConnectivityMonitor(bool offline);

// A signed-out engine on a fake gateway with the account and meeting
// services, a window's container over a real auth service, and the session
// side effects of unbuilt subsystems recorded in `events` in their order.
class AppStateTest : public NetworkTestFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new container (the previous one ends first), with `overrides` after the test's own.
    void makeContainer(bool offline = false, std::vector<Override> overrides = {});
    // Logs in through the account service and tells the auth state.
    void signIn();
    QString cacheFolder(const QString &userId) const;
    QStringList cacheFiles(const QString &userId) const;
    // Lets queued work (deliveries, microtasks, detached steps) run.
    void settle();
    // The orphaned-draft saves the meeting service sent so far.
    QList<RecordedRequest> orphanDraftSaves() const;

    std::unique_ptr<ScopedDeploymentOnGateway> deployment;
    std::shared_ptr<FakeAccountService> account;
    std::shared_ptr<FakeMeetingService> meetings;
    std::shared_ptr<AuthService> auth;
    std::unique_ptr<ProviderContainer> container;
    QStringList events;
};

} // namespace nolk::test
