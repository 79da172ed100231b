/*
 * Stands in for the analytics collector: it accepts posted JSON arrays and keeps no store of its
 * own. The events are read back from the requests the gateway recorded on the same path.
 */
#include "tests/support/fake_gateway/fake_gateway_analytics.h"

#include "runtime/deploy/deployment_settings.h"

#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk::test {

QString FakeAnalyticsCollector::path()
{
    return QUrl(DeploymentSettings::defaults().analyticsProductionCollectorUrl()).path();
}

void FakeAnalyticsCollector::install(FakeGateway &gateway)
{
    gateway.route("POST", path(), [](const RecordedRequest &request) {
        // A batch is a JSON array of events; anything else is refused as the collector would.
        if (!request.json().isArray())
            return FakeResponse::json(QJsonObject {{u"error"_s, u"not a batch of events"_s}}, 400);
        return FakeResponse::json(QJsonObject {{u"ok"_s, true}});
    });
}

QJsonArray FakeAnalyticsCollector::events(const FakeGateway &gateway)
{
    QJsonArray events;
    // Requests are flattened in the order the gateway returns them: batches of two and three
    // events give five entries. A body that is not an array yields an empty one and adds nothing.
    const QList<RecordedRequest> requests = gateway.requestsTo(path());
    for (const RecordedRequest &request : requests) {
        for (const QJsonValue &event : request.json().array())
            events.append(event);
    }
    return events;
}

} // namespace nolk::test
