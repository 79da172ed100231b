#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonArray>

namespace nolk::test {

// The analytics collector at the path of the built-in deployment ("/sa"):
// it takes every batch the analytics client posts, as the real one does.
struct FakeAnalyticsCollector {
    static QString path();
    static void install(FakeGateway &gateway);
    // Every event posted to it so far, in order.
    static QJsonArray events(const FakeGateway &gateway);
};

} // namespace nolk::test
