#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <optional>

class QUrl;

namespace nolk {

// The log tag of the proxy chooser and its refresh.
inline constexpr auto kSystemProxyLogTag = u"SystemProxy";

enum class SystemProxyKind { http, socks };

struct SystemProxyEndpoint {
    QString host; // trimmed, not empty
    int port = 0; // 1..65535
    SystemProxyKind kind = SystemProxyKind::http;

    // Nothing unless `enabled` is the boolean true, the host is not blank and
    // the port (a number, truncated, or a numeric text) lies in 1..65535.
    static std::optional<SystemProxyEndpoint> fromMap(const QVariant &value);

    friend bool operator==(const SystemProxyEndpoint &, const SystemProxyEndpoint &) = default;
};

// The system's proxy settings: one endpoint per kind of traffic and the hosts
// that go direct.
struct SystemProxySettings {
    std::optional<SystemProxyEndpoint> http;
    std::optional<SystemProxyEndpoint> https;
    std::optional<SystemProxyEndpoint> socks;
    QStringList bypassHosts; // trimmed, none empty

    bool hasEndpoint() const { return http || https || socks; }

    // The map the settings source answers: "http", "https", "socks" (each
    // enabled, host, port, kind) and "bypassHosts".
    static SystemProxySettings fromMap(const QVariantMap &map);

    // "DIRECT", or "PROXY host:port" / "SOCKS host:port".
    QString findProxy(const QUrl &url) const;
    bool shouldBypass(const QString &host) const;
    // "http=h:p, https=h:p, socks=h:p, bypass=N", or "none".
    QString debugSummary() const;

    friend bool operator==(const SystemProxySettings &, const SystemProxySettings &) = default;
};

} // namespace nolk
