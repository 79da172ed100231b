/*
 * Builds the signed-in gateway setup that connector tests start from, and picks the connector
 * calls out of everything the gateway has recorded.
 */
#include "tests/unit/connectors/connector_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

void ConnectorServiceTest::SetUp()
{
    NetworkTestFixture::SetUp();
    useGatewayDeployment();
    signInHeaders();
    // Installed last, once the base fixture, deployment and headers are in place.
    connectors = FakeConnectorService::install(gateway, catalogueApps());
}

QJsonArray ConnectorServiceTest::catalogueApps()
{
    return {fakeConnectorApp(u"notion"_s, u"notion"_s, u"Notion"_s),
            fakeConnectorApp(u"gmail"_s, u"google"_s, u"Gmail"_s, u"connected"_s, u"me@example.com"_s),
            fakeConnectorApp(u"slack"_s, u"slack"_s, u"Slack"_s, u"partial"_s, u"T-1"_s)};
}

QList<RecordedRequest> ConnectorServiceTest::connectorRequests() const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : gateway.requests()) {
        // The closing slash is part of the match, so a target such as "/connectors" is left out.
        if (request.target.startsWith("/connector/"))
            found.append(request);
    }
    return found;
}

} // namespace nolk::test
