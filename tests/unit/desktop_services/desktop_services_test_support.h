#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_host_channel.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace nolk::test {

// Points every host of the deployment settings at the fake gateway for the
// scope, with a map-service key, and rebuilds the engine's HTTP client on it.
class ScopedDeploymentOnGateway final {
public:
    explicit ScopedDeploymentOnGateway(const FakeGateway &gateway, const QString &mapKey = kMapKey.toString());
    ~ScopedDeploymentOnGateway();

    static constexpr QStringView kMapKey = u"0123456789abcdef0123456789abcdef";
    static QString productionCollector(const FakeGateway &gateway);
    static QString preProductionCollector(const FakeGateway &gateway);
};

// Records what the URL launcher was asked to open; answers `opens`.
class ScopedUrlLauncher final {
public:
    explicit ScopedUrlLauncher(std::function<bool(const QUrl &)> opens = [](const QUrl &) { return true; });
    ~ScopedUrlLauncher();
    const QList<QUrl> &opened() const { return *m_opened; }

private:
    std::shared_ptr<QList<QUrl>> m_opened = std::make_shared<QList<QUrl>>();
};

// Every desktop service starts afresh, with the keys it stores removed.
class DesktopServicesTest : public ::testing::Test {
public:
    static void resetServices();

protected:
    void SetUp() override;
    void TearDown() override;
};

// The same, with every deployment host on a fake gateway of the test's own.
class GatewayServicesTest : public DesktopServicesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    FakeGateway m_gateway;
    std::unique_ptr<ScopedDeploymentOnGateway> m_deployment;
};

} // namespace nolk::test
