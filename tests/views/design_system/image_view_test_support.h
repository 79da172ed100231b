#pragma once

#include "app/services/media/media_image_loader.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway_images.h"
#include "tests/views/design_system/design_view_test_support.h"

namespace nolk::test {

// A themed window and the fake gateway's picture routes, with the engine's
// decoded pictures forgotten before and after each case.
class ImageGatewayViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        MediaImageLoader::instance().clear();
        FakeImageRoutes::install(gateway);
        ASSERT_TRUE(gateway.listen());
    }
    void TearDown() override
    {
        // A picture a case opened and closed at once is still downloading:
        // it ends against the gateway, not suspended when the process exits.
        EXPECT_TRUE(waitUntil([] { return MediaImageLoader::instance().loadsInFlightForTesting() == 0; }));
        MediaImageLoader::instance().clear();
        DesignViewTest::TearDown();
    }
    QString url(const QString &path, const QString &query = {}) const
    {
        return gateway.url(query.isEmpty() ? path : path + u'?' + query).toString();
    }

    FakeGateway gateway;
};

} // namespace nolk::test
