#pragma once

#include "app/services/connector/connector_api_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/chat/fake_gateway_connectors.h"
#include "tests/support/network/network_test_fixture.h"

#include <memory>

namespace nolk::test {

// A signed-in user's cached headers, and the connector service's origin on a
// fake gateway that serves the connector catalogue below.
class ConnectorServiceTest : public NetworkTestFixture {
protected:
    void SetUp() override;

    // The catalogue the fake service starts with: notion, gmail (connected), slack (partial).
    static QJsonArray catalogueApps();
    // Requests that reached the connector service's paths so far.
    QList<RecordedRequest> connectorRequests() const;

    ConnectorApiService api;
    std::shared_ptr<FakeConnectorService> connectors;
};

} // namespace nolk::test
