/*
 * Decides which origin connector requests go to. An override comes first, a test's value ahead of
 * the build macro, and counts only when it parses strictly as an https URL with a host. Otherwise
 * getBaseUrl() picks one of two deployment origins by the gateway in use. The choice is made again
 * on each call; the test override is the one piece of state kept here.
 */
#include "app/services/connector/connector_config.h"

#include "app/common/environment/app_constant.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QUrl>

#include <optional>

using namespace Qt::StringLiterals;

// A development build may point the connectors elsewhere; delivered builds leave it empty.
#ifndef NOLK_CONNECTOR_BASE_URL_OVERRIDE
#define NOLK_CONNECTOR_BASE_URL_OVERRIDE ""
#endif

namespace nolk {
namespace {

constexpr QStringView kConnectorConfigTag = u"ConnectorConfig";

// A set but empty value still hides the macro, so a test can switch a build's override off.
std::optional<QString> &connectorOverrideForTesting()
{
    static std::optional<QString> value;
    return value;
}

// Takes off one slash at most: "x/" becomes "x", but "x//" becomes "x/".
QString withoutTrailingSlash(QString url)
{
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

} // namespace

QString ConnectorConfig::overrideValue()
{
    const std::optional<QString> &forTesting = connectorOverrideForTesting();
    return (forTesting ? *forTesting : QString::fromUtf8(NOLK_CONNECTOR_BASE_URL_OVERRIDE)).trimmed();
}

QString ConnectorConfig::baseUrl()
{
    const QString value = overrideValue();
    if (value.isEmpty())
        return getBaseUrl();
    // The origin receives the user's session token: only over TLS, to a real host.
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty()) {
        Log::warning(kConnectorConfigTag, u"ignoring a connector base URL override that is not an https URL"_s);
        return getBaseUrl();
    }
    return withoutTrailingSlash(value);
}

QString ConnectorConfig::getBaseUrl()
{
    const DeploymentSettings settings = DeploymentSettings::current();
    // Compared as exact text, so both sides must be spelled alike for the production origin to be
    // chosen.
    const bool production = AppConstant::getBaseUrl() == settings.environment(u"pro"_s).gatewayBaseUrl;
    return withoutTrailingSlash(production ? settings.connectorProductionOrigin()
                                           : settings.connectorPreReleaseOrigin());
}

void ConnectorConfig::setOverrideForTesting(const QString &value)
{
    static bool undoPending = false;
    TestHooks::onResetOnce(undoPending, [] { connectorOverrideForTesting().reset(); });
    connectorOverrideForTesting() = value;
}

} // namespace nolk
