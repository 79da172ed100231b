#pragma once

#include <QtCore/QString>

namespace nolk {

// Where the connector service lives: the build's development override when it
// names an https origin, else the deployment's connector origin for the
// current gateway (production for the production gateway, pre-release for
// every other environment).
class ConnectorConfig final {
public:
    // Without a trailing "/".
    static QString baseUrl();
    static QString getBaseUrl();
    // The override as the build set it (NOLK_CONNECTOR_BASE_URL_OVERRIDE),
    // trimmed; empty in a delivered build.
    static QString overrideValue();
    // Tests stand in for the build setting; restored after the case.
    static void setOverrideForTesting(const QString &value);
};

} // namespace nolk
