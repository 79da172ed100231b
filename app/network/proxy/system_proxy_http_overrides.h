#pragma once

#include "app/network/proxy/system_proxy_settings.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkProxy;

namespace nolk {

class SystemProxySettingsSource;

// Reads one environment variable; nothing when it is not set.
using ProxyEnvironment = std::function<std::optional<QString>(const QString &name)>;
// The process's own environment, read at each call.
ProxyEnvironment processProxyEnvironment();

// The standard reading of the proxy variables: "https_proxy" for https and
// wss, "http_proxy" for http and ws (either letter case, lower first), with
// "no_proxy" exclusions. "DIRECT", "PROXY host:port" or "SOCKS host:port".
QString readEnvironmentProxy(const QUrl &url, const ProxyEnvironment &environment);

// True when NOLK_DISABLE_SYSTEM_PROXY is exactly "1" (read on every call).
bool isSystemProxyDisabled();

// The engine's proxy hook: installed as the application's proxy factory, it
// is asked for every connection that Qt makes without a proxy of its own.
// Its settings are replaced in place by each refresh.
class NolkHttpOverrides final {
public:
    explicit NolkHttpOverrides(std::optional<SystemProxySettings> settings);

    std::optional<SystemProxySettings> settings() const;
    void setSettings(std::optional<SystemProxySettings> settings);

    // The environment's rule when it is not "DIRECT", else the system settings'.
    // Without an environment the process's own is read.
    QString findProxyFromEnvironment(const QUrl &url, const ProxyEnvironment &environment = {}) const;

    // The installed hook; nothing before the first refresh or while disabled.
    static std::shared_ptr<NolkHttpOverrides> installed();

private:
    std::shared_ptr<const std::optional<SystemProxySettings>> snapshot() const;

    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// Reads the system settings at start-up, before the engine's first client.
[[nodiscard]] QCoro::Task<> installSystemProxyHttpOverrides();
// Re-reads the system settings at most once a second; concurrent callers
// share the refresh in progress. Awaited before every request and WebSocket.
[[nodiscard]] QCoro::Task<> refreshSystemProxyHttpOverrides(bool force = false);

// The system settings to use now: nothing when disabled, when the settings
// cannot be read, or when their proxy does not accept a TCP connection.
[[nodiscard]] QCoro::Task<std::optional<SystemProxySettings>> resolveLiveSystemProxySettings();
// A TCP connection to the https endpoint, else http, else socks, within
// 800 ms. Every failure, whatever its kind, is false.
[[nodiscard]] QCoro::Task<bool> isSystemProxyReachable(SystemProxySettings settings);

class SystemProxyBridge final {
public:
    // The settings from the system's source; the empty settings when it has
    // none or cannot be reached.
    [[nodiscard]] static QCoro::Task<SystemProxySettings> fetchSettings();
    // Nothing restores the host's channel.
    static void setSourceForTesting(std::shared_ptr<SystemProxySettingsSource> source);
};

// The rule for one connection: the installed hook's, else the environment's.
QString resolveNolkProxy(const QUrl &url);
// "wss" becomes "https", "ws" becomes "http"; other schemes stay.
QUrl webSocketHandshakeUri(const QUrl &url);
// The proxy a WebSocket handshake to `url` goes through.
QNetworkProxy nolkWebSocketProxy(const QUrl &url);
// "DIRECT" and anything unreadable give no proxy.
QNetworkProxy networkProxyFromRule(const QString &rule);

// Forgets the hook, the throttle and the source.
void resetSystemProxyForTesting();

} // namespace nolk
