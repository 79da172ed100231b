#pragma once

#include "app/common/environment/app_constant.h"

#include <QtCore/QString>

namespace nolk {

// Settings of the engine's HTTP client. The base URL is the gateway of the
// persisted environment at the moment the config is made.
struct ApiHttpConfig {
    QString baseUrl = AppConstant::getBaseUrl();
    int connectTimeout = 30000; // milliseconds
    int sendTimeout = 30000;
    int receiveTimeout = 30000; // the head, and every gap between two chunks
    bool followRedirects = true; // the object store's client answers a redirect as it is

    friend bool operator==(const ApiHttpConfig &, const ApiHttpConfig &) = default;
};

} // namespace nolk
