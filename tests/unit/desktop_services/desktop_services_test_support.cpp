/*
 * Supplies the fixtures and scoped helpers that isolate desktop service tests from each other and
 * from real hosts. The fixtures reset shared service state before and after a test, and the
 * gateway variant also sends deployment hosts to a local fake. The helpers change process-wide
 * state in their constructors and put a neutral state back in their destructors, so their lifetime
 * has to enclose the calls under test.
 */
#include "tests/unit/desktop_services/desktop_services_test_support.h"

#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/network/chain/common_request_headers.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/analytics/desktop_analytics_service.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/location/desktop_geolocation.h"
#include "app/services/location/location_service.h"
#include "app/services/location/user_location_service.h"
#include "app/utils/open_external_url.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {

QString ScopedDeploymentOnGateway::productionCollector(const FakeGateway &gateway)
{
    // Both collectors live on the same gateway and differ only in the project query value, which
    // is how a test tells them apart.
    return gateway.url(u"/sa?project=production"_s).toString();
}

QString ScopedDeploymentOnGateway::preProductionCollector(const FakeGateway &gateway)
{
    return gateway.url(u"/sa?project=preproduction"_s).toString();
}

ScopedDeploymentOnGateway::ScopedDeploymentOnGateway(const FakeGateway &gateway, const QString &mapKey)
{
    const QString base = gateway.baseUrl().toString();
    QJsonObject deployment = TestEnvironment::deploymentOn(base);
    deployment.insert(u"mapService"_s, QJsonObject {{u"host"_s, base}, {u"key"_s, mapKey}});
    deployment.insert(u"analytics"_s,
                      QJsonObject {{u"productionCollectorUrl"_s, productionCollector(gateway)},
                                   {u"preProductionCollectorUrl"_s, preProductionCollector(gateway)}});
    const QString path = TestEnvironment::root() + u"/deployment.json"_s;
    TestEnvironment::writeDeployment(path, deployment);
    // The order matters from here: the variable must name the written file before the settings
    // reload, and the HTTP client is refreshed last so that it picks up the new hosts.
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(path));
    DeploymentSettings::reload();
    ApiHttpManager::instance().refreshFromPersistedEnv();
}

ScopedDeploymentOnGateway::~ScopedDeploymentOnGateway()
{
    // The closed deployment comes first, because the refresh would otherwise rebuild the client on
    // the gateway's hosts.
    TestEnvironment::useClosedDeployment();
    ApiHttpManager::instance().refreshFromPersistedEnv();
}

ScopedUrlLauncher::ScopedUrlLauncher(std::function<bool(const QUrl &)> opens)
{
    // The lambda shares ownership of the list instead of capturing this, so the list lives as long
    // as the installed function.
    ExternalUrlLauncher::setForTesting([opened = m_opened, opens = std::move(opens)](const QUrl &url) {
        // Recorded before the answer is known, so a URL that opens rejects is listed too.
        opened->append(url);
        return opens(url);
    });
}

ScopedUrlLauncher::~ScopedUrlLauncher()
{
    ExternalUrlLauncher::setForTesting({});
}

void DesktopServicesTest::resetServices()
{
    LocationService::resetForTesting();
    UserLocationService::resetForTesting();
    DesktopAnalyticsService::resetForTesting();
    ApiHttpManager::replaceSyncHeaders({});
    CommonRequestHeaders::resetForTesting();
    NolkDevToolsUnlock::listenable().setUnlocked(false);
    AppConstant::resetForTesting();
    // The store outlives a test's private home: drop what these services keep.
    PreferencesStore &prefs = PreferencesStore::instance();
    // Removal is asynchronous, so each key is waited for. Otherwise a test could start while an
    // old value is still stored.
    for (const QStringView key : {UserLocationService::kPreferenceKey, DesktopFilePickerPrefs::kLastOpenDirectoryKey,
                                  AppConstant::kEnvKey, AppConstant::kLegacyEnvKey})
        test::waitFor(prefs.remove(key.toString()));
}

void DesktopServicesTest::SetUp()
{
    resetServices();
}

void DesktopServicesTest::TearDown()
{
    resetServices();
}

void GatewayServicesTest::SetUp()
{
    DesktopServicesTest::SetUp();
    // The gateway must be listening before the deployment is built, since that takes its base URL.
    // A failure here ends the setup and leaves m_deployment null, which the teardown tolerates.
    ASSERT_TRUE(m_gateway.listen());
    m_deployment = std::make_unique<ScopedDeploymentOnGateway>(m_gateway);
}

void GatewayServicesTest::TearDown()
{
    // Released while the gateway member still exists, and before the services are reset.
    m_deployment.reset();
    DesktopServicesTest::TearDown();
}

} // namespace nolk::test
