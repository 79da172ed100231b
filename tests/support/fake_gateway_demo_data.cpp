#include "tests/support/fake_gateway_demo_data.h"

#include "tests/support/fake_gateway.h"
#include "tests/support/fake_gateway_account.h"
#include "tests/support/fake_gateway_app_state.h"
#include "tests/support/fake_gateway_images.h"

#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {

void addHealthRoute(FakeGateway &gateway)
{
    gateway.routeEnvelope("GET", u"/health"_s, QJsonObject {{u"status"_s, u"up"_s}});
}

// The seeded data set grows here, route by route, as the features that read it land.
void addDemoRoutes(FakeGateway &gateway)
{
    addHealthRoute(gateway);
    // Sign-in: SMS code 123456, the demo Google and Apple tokens, e-mail links
    // that are confirmed on the second status poll.
    FakeAccountService::install(gateway);
    // Object-storage pictures, so that avatars, chat images and the preview have something to show.
    FakeImageRoutes::install(gateway);
    // The signed-in user's profile, plan, usage, models, notification switches and connectors.
    addAppStateDemoRoutes(gateway);
}

} // namespace nolk::test
