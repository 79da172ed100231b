#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringView>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class BinaryMessenger;
class MethodChannel;
class MethodResult;
struct MethodCall;

// Reports the proxy settings of the environment (http_proxy, https_proxy,
// all_proxy, no_proxy and their upper-case forms): host and port only, never
// the credentials a proxy URL may carry. The desktop's own proxy settings are
// read by the application itself from the desktop portal.
class DesktopSystemProxyChannel final {
public:
    static constexpr QStringView kChannelName = u"nolk.desktop/system_proxy";

    DesktopSystemProxyChannel() = delete;

    [[nodiscard]] static std::unique_ptr<MethodChannel> registerWith(BinaryMessenger &messenger);
    [[nodiscard]] static QCoro::Task<MethodResult> handle(MethodCall call);

    // The system's proxy dictionary built from the environment: "HTTPEnable",
    // "HTTPProxy", "HTTPPort" and the same for HTTPS and SOCKS, "ExceptionsList".
    static QVariantMap systemDictionary(const QProcessEnvironment &environment);
    // The reply of "getSettings" for a system dictionary; a non-map gives `emptyPayload`.
    static QVariantMap readSettings(const QVariant &system);
    static QVariantMap emptyPayload();
    static bool boolValue(const QVariant &value);
    static int intValue(const QVariant &value);
};

} // namespace nolk
