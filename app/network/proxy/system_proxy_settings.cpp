/*
 * Turns the loosely typed map of system proxy settings into checked values and chooses the rule
 * for a URL from them. An endpoint that is disabled, has no host or has a bad port becomes absent
 * instead of failing the whole map, so the remaining entries still count. The choice asks the
 * bypass list first, then takes the endpoint for the URL's scheme, with socks as the last resort.
 * Nothing is kept between calls.
 */
#include "app/network/proxy/system_proxy_settings.h"

#include "runtime/log/log.h"

#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A number truncated, a text parsed; nothing for anything else.
std::optional<qint64> portNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // Keeps the cast below defined: NaN, infinity and values beyond qint64 cannot be
        // converted. 8080.9 passes and becomes 8080.
        if (!std::isfinite(number) || std::abs(number) > 1e15)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    case QMetaType::QString: {
        bool ok = false;
        // The whole text must be an integer: " 8080 " is accepted, "8080.5" and "80a" are not.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

QString endpointText(const SystemProxyEndpoint &endpoint)
{
    return endpoint.host + u':' + QString::number(endpoint.port);
}

// Compares text only, without a name lookup, and expects lower case.
bool isLocalHost(const QString &host)
{
    if (host == u"localhost"_s || host.endsWith(u".local"_s))
        return true;
    if (host.startsWith(u"127."_s) || host.startsWith(u"10."_s) || host.startsWith(u"192.168."_s)
        || host.startsWith(u"169.254."_s))
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() == 4 && parts[0] == u"172"_s) {
        bool ok = false;
        const int second = parts[1].toInt(&ok);
        return ok && second >= 16 && second <= 31;
    }
    return false;
}

} // namespace

std::optional<SystemProxyEndpoint> SystemProxyEndpoint::fromMap(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant enabled = map.value(u"enabled"_s);
    if (enabled.typeId() != QMetaType::Bool || !enabled.toBool())
        return std::nullopt;
    const QString host = map.value(u"host"_s).toString().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    const std::optional<qint64> port = portNumber(map.value(u"port"_s));
    if (!port || *port <= 0)
        return std::nullopt;
    if (*port > 65535) {
        // One bad setting must not send every request to a port that cannot exist.
        Log::warning(kSystemProxyLogTag, u"ignoring a proxy endpoint with port %1 outside 1..65535"_s.arg(*port));
        return std::nullopt;
    }
    // The kind comes from the entry itself, not from the key it stands under, so the "https"
    // endpoint may be a SOCKS proxy. A missing or unknown kind means http.
    const bool socks = map.value(u"kind"_s).toString().toLower() == u"socks"_s;
    return SystemProxyEndpoint {host, int(*port), socks ? SystemProxyKind::socks : SystemProxyKind::http};
}

SystemProxySettings SystemProxySettings::fromMap(const QVariantMap &map)
{
    SystemProxySettings settings;
    if (map.isEmpty())
        return settings;
    settings.http = SystemProxyEndpoint::fromMap(map.value(u"http"_s));
    settings.https = SystemProxyEndpoint::fromMap(map.value(u"https"_s));
    settings.socks = SystemProxyEndpoint::fromMap(map.value(u"socks"_s));
    const QVariant bypass = map.value(u"bypassHosts"_s);
    // Both list types are accepted; toList makes variants of a string list's entries.
    if (bypass.typeId() == QMetaType::QVariantList || bypass.typeId() == QMetaType::QStringList) {
        for (const QVariant &entry : bypass.toList()) {
            const QString text = entry.isNull() ? QString() : entry.toString().trimmed();
            if (!text.isEmpty())
                settings.bypassHosts.append(text);
        }
    }
    return settings;
}

// An https or wss URL falls back from the https endpoint to http and then socks. Other schemes
// start at http and never use the https endpoint: with only https set, an http URL goes direct.
QString SystemProxySettings::findProxy(const QUrl &url) const
{
    const QString host = url.host();
    if (host.isEmpty() || shouldBypass(host))
        return u"DIRECT"_s;
    const QString scheme = url.scheme().toLower();
    std::optional<SystemProxyEndpoint> endpoint;
    if (scheme == u"https"_s || scheme == u"wss"_s)
        endpoint = https ? https : http;
    else
        endpoint = http;
    if (!endpoint)
        endpoint = socks;
    if (!endpoint)
        return u"DIRECT"_s;
    return (endpoint->kind == SystemProxyKind::socks ? u"SOCKS "_s : u"PROXY "_s) + endpointText(*endpoint);
}

// Letter case is ignored on both sides. A plain "example.com" matches that host alone, unlike an
// entry of no_proxy; subdomains need "*.example.com".
bool SystemProxySettings::shouldBypass(const QString &host) const
{
    const QString lower = host.toLower();
    for (const QString &raw : bypassHosts) {
        const QString entry = raw.trimmed().toLower();
        if (entry.isEmpty())
            continue;
        // A marker for a group of hosts, not a name, so the comparisons below are skipped for it.
        if (entry == u"<local>"_s || entry == u"<local>;"_s) {
            if (isLocalHost(lower))
                return true;
            continue;
        }
        if (entry == lower)
            return true;
        // mid(1) keeps the dot: "*.example.com" matches a.example.com, and example.com through
        // mid(2), but not badexample.com.
        if (entry.startsWith(u"*."_s) && (lower == entry.mid(2) || lower.endsWith(entry.mid(1))))
            return true;
    }
    return false;
}

// applyResolvedSettings compares this text to decide whether to log. The bypass list shows only
// its size, so replacing one host by another is applied but not logged.
QString SystemProxySettings::debugSummary() const
{
    QStringList parts;
    if (http)
        parts.append(u"http="_s + endpointText(*http));
    if (https)
        parts.append(u"https="_s + endpointText(*https));
    if (socks)
        parts.append(u"socks="_s + endpointText(*socks));
    if (!bypassHosts.isEmpty())
        parts.append(u"bypass="_s + QString::number(bypassHosts.size()));
    return parts.isEmpty() ? u"none"_s : parts.join(u", "_s);
}

} // namespace nolk
