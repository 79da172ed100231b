#pragma once

#include "app/services/core/desktop_views.h"
#include "runtime/state/provider_container.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/chat/fake_gateway_connectors.h"
#include "tests/support/fake_gateway/fake_gateway_app_state.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <memory>

namespace nolk::test {

// A signed-in user on a fake gateway with the app-state and connector
// endpoints (the demo data sets), the toasts the holders show and the holders of other
// subsystems they reach recorded in order.
class AppStateHoldersTest : public AppStateTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The provider's state once it stops loading.
    template<typename P>
    typename P::Value loaded(const P &provider)
    {
        waitUntil([&] { return !container->read(provider).isLoading(); });
        return container->read(provider);
    }
    // How often listeners of the provider were told of a change from now on.
    template<typename P>
    std::shared_ptr<int> countChanges(const P &provider)
    {
        auto count = std::make_shared<int>(0);
        subscriptions.push_back(
            container->listen(provider, [count](const typename P::Value &, const typename P::Value &) { ++*count; }));
        return count;
    }
    // Requests to the path since the user signed in.
    int requestsTo(QStringView path) const;
    // The JSON bodies of every POST to the path, in order.
    QList<QJsonObject> postBodies(QStringView path) const;
    // The paths of the requests from now on, in the order they arrived.
    void markRequests() { requestMark = gateway.requestCount(); }
    QStringList pathsSinceMark() const;

    std::shared_ptr<FakeAppStateService> appState;
    std::shared_ptr<FakeConnectorService> connectors;
    QStringList toasts;
    QStringList neighbours; // "invalidate:<provider>", "points.balance:<n>", ...
    std::vector<ProviderSubscription> subscriptions;
    int requestMark = 0;
    int requestBaseline = 0;

private:
    DesktopViews m_viewsBefore;
};

} // namespace nolk::test
