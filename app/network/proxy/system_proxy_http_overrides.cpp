/*
 * Picks the proxy for a connection from two layers: the environment variables first, then the
 * system settings held by a hook that also backs Qt's application proxy factory. A refresh reads
 * the settings source, probes an endpoint over TCP and then creates the hook or swaps its settings
 * in place, so the factory given to Qt survives refreshes. Both layers answer with a text rule,
 * which networkProxyFromRule turns into a QNetworkProxy. The hook, the source and the throttle
 * live in one process-wide state without a lock; only the hook's settings are guarded by a mutex.
 */
#include "app/network/proxy/system_proxy_http_overrides.h"

#include "app/network/proxy/system_proxy_source.h"
#include "app/network/reachability/network_reachability.h"
#include "runtime/async/single_flight.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcessEnvironment>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkProxyFactory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace system_proxy_http_overrides_internal {

// Counted from the end of the last refresh; a forced one ignores it.
constexpr std::chrono::milliseconds kRefreshInterval = 1000ms;
constexpr std::chrono::milliseconds kProxyProbeTimeout = 800ms;

// `host` must already be in lower case. "example.com", ".example.com" and "*.example.com" mean the
// same here: each matches example.com and a.example.com, but not badexample.com, since the suffix
// is compared with its dot.
bool matchesNoProxy(const QString &host, const QString &noProxy)
{
    for (const QString &raw : noProxy.split(u',')) {
        QString entry = raw.trimmed().toLower();
        if (entry.isEmpty())
            continue;
        if (entry == u"*"_s)
            return true;
        // Exactly one colon is host:port, and the port is dropped: "example.com:8080" excludes
        // example.com on all ports. More colons mean an IPv6 address, which must stay whole.
        if (entry.count(u':') == 1)
            entry = entry.section(u':', 0, 0);
        if (entry.startsWith(u"*."_s))
            entry = entry.mid(2);
        else if (entry.startsWith(u'.'))
            entry = entry.mid(1);
        if (!entry.isEmpty() && (host == entry || host.endsWith(u'.' + entry)))
            return true;
    }
    return false;
}

// "PROXY host:port" or "SOCKS host:port" from a variable's value; nothing
// for a value that names no usable proxy.
std::optional<QString> ruleFromProxyVariable(const QString &value)
{
    // Without a scheme the value counts as http: "p.local:3128" ends as "PROXY p.local:3128".
    const QString text = value.contains(u"://"_s) ? value : u"http://"_s + value;
    const QUrl proxy(text, QUrl::StrictMode);
    if (!proxy.isValid() || proxy.host().isEmpty())
        return std::nullopt;
    const QString scheme = proxy.scheme().toLower();
    QString kind;
    if (scheme == u"http"_s || scheme == u"https"_s)
        kind = u"PROXY"_s;
    else if (scheme.startsWith(u"socks"_s))
        kind = u"SOCKS"_s;
    else
        return std::nullopt;
    const int port = proxy.port(1080);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return kind + u' ' + proxy.host() + u':' + QString::number(port);
}

// The application proxy factory; Qt owns it, the hook's state is shared.
class OverridesProxyFactory final : public QNetworkProxyFactory {
public:
    explicit OverridesProxyFactory(std::shared_ptr<NolkHttpOverrides> hook)
        : m_hook(std::move(hook))
    {
    }

    // The list has a single entry, so Qt gets no direct connection to fall back on when the proxy
    // fails.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return {networkProxyFromRule(m_hook->findProxyFromEnvironment(query.url()))};
    }

private:
    std::shared_ptr<NolkHttpOverrides> m_hook;
};

// Lives as long as the process and is used without a lock, so its users must not run at the same
// time on different threads.
struct ProxyState {
    // Ownership is shared with the factory, which keeps its own pointer to the same hook.
    std::shared_ptr<NolkHttpOverrides> installed;
    std::optional<std::chrono::milliseconds> lastRefresh; // monotonic, at completion
    SingleFlight<bool> refresh;
    std::shared_ptr<SystemProxySettingsSource> source;
    // Kept so that a refresh that finds nothing new logs nothing.
    QString lastSummary;
    QString lastUnavailableReason;
};

ProxyState &proxyState()
{
    static ProxyState state;
    return state;
}

// Created on first use, so a source set beforehand by a test is kept and the host's is not built.
std::shared_ptr<SystemProxySettingsSource> currentSource()
{
    ProxyState &state = proxyState();
    if (!state.source)
        state.source = createHostSystemProxySource();
    return state.source;
}

// Clears Qt's factory only when a hook was installed here, so a factory set elsewhere is left
// alone. Qt deletes the old factory, while a caller still holding the hook keeps it alive.
void uninstall()
{
    ProxyState &state = proxyState();
    if (state.installed) {
        state.installed.reset();
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }
}

// Installs a hook even when there are no settings: the environment is still consulted through it,
// and a later refresh only has to swap the settings.
void applyResolvedSettings(std::optional<SystemProxySettings> settings)
{
    ProxyState &state = proxyState();
    // Must be taken before `settings` is moved from below.
    const QString summary = settings ? settings->debugSummary() : u"none"_s;
    if (summary != state.lastSummary) {
        Log::info(kSystemProxyLogTag, u"system proxy: "_s + summary);
        state.lastSummary = summary;
    }
    if (!state.installed) {
        state.installed = std::make_shared<NolkHttpOverrides>(std::move(settings));
        QNetworkProxyFactory::setApplicationProxyFactory(new OverridesProxyFactory(state.installed));
        return;
    }
    state.installed->setSettings(std::move(settings));
}

// The throttle's time is stamped after the read and the probe, so a slow probe does not use up the
// interval. The result carries no news: it is true whether or not settings were found.
QCoro::Task<bool> runRefresh()
{
    QCoro::Task<std::optional<SystemProxySettings>> resolving = resolveLiveSystemProxySettings();
    std::optional<SystemProxySettings> settings = co_await std::move(resolving);
    applyResolvedSettings(std::move(settings));
    proxyState().lastRefresh = Clock::current().monotonic();
    co_return true;
}

} // namespace system_proxy_http_overrides_internal

// A variable that is set but empty comes back as an empty text, not as nothing;
// readEnvironmentProxy treats the two alike.
ProxyEnvironment processProxyEnvironment()
{
    return [](const QString &name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            return std::nullopt;
        return qEnvironmentVariable(name.toLocal8Bit().constData());
    };
}

QString readEnvironmentProxy(const QUrl &url, const ProxyEnvironment &environment)
{
    const QString host = url.host().toLower();
    if (host.isEmpty() || !environment)
        return u"DIRECT"_s;
    // A blank lower-case variable counts as unset, so the upper-case one is still tried.
    const auto read = [&environment](const QString &lower) {
        std::optional<QString> value = environment(lower);
        if (!value || value->trimmed().isEmpty())
            value = environment(lower.toUpper());
        return value ? value->trimmed() : QString();
    };
    if (matchesNoProxy(host, read(u"no_proxy"_s)))
        return u"DIRECT"_s;
    const QString scheme = url.scheme().toLower();
    QString variable;
    if (scheme == u"https"_s || scheme == u"wss"_s)
        variable = u"https_proxy"_s;
    else if (scheme == u"http"_s || scheme == u"ws"_s)
        variable = u"http_proxy"_s;
    else
        return u"DIRECT"_s;
    const QString value = read(variable);
    if (value.isEmpty())
        return u"DIRECT"_s;
    return ruleFromProxyVariable(value).value_or(u"DIRECT"_s);
}

bool isSystemProxyDisabled()
{
    return qEnvironmentVariable("NOLK_DISABLE_SYSTEM_PROXY") == u"1"_s;
}

// The settings behind the pointer are never changed, only replaced. Readers hold the lock just to
// copy the pointer, and a reader's copy stays valid after a swap.
struct NolkHttpOverrides::Shared {
    mutable QMutex mutex;
    std::shared_ptr<const std::optional<SystemProxySettings>> settings;
};

NolkHttpOverrides::NolkHttpOverrides(std::optional<SystemProxySettings> settings)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->settings = std::make_shared<const std::optional<SystemProxySettings>>(std::move(settings));
}

std::shared_ptr<const std::optional<SystemProxySettings>> NolkHttpOverrides::snapshot() const
{
    // Connections may be resolved off the loop's thread.
    const QMutexLocker lock(&m_shared->mutex);
    return m_shared->settings;
}

std::optional<SystemProxySettings> NolkHttpOverrides::settings() const
{
    return *snapshot();
}

void NolkHttpOverrides::setSettings(std::optional<SystemProxySettings> settings)
{
    // Built before the lock is taken, so connections being resolved do not wait for the
    // allocation.
    auto next = std::make_shared<const std::optional<SystemProxySettings>>(std::move(settings));
    const QMutexLocker lock(&m_shared->mutex);
    m_shared->settings = std::move(next);
}

QString NolkHttpOverrides::findProxyFromEnvironment(const QUrl &url, const ProxyEnvironment &environment) const
{
    const QString fromEnvironment = readEnvironmentProxy(url, environment ? environment : processProxyEnvironment());
    // Any "DIRECT" from the environment, be it from an unset variable or a no_proxy match, leaves
    // the choice to the system settings.
    if (fromEnvironment != u"DIRECT"_s)
        return fromEnvironment;
    const std::shared_ptr<const std::optional<SystemProxySettings>> settings = snapshot();
    return *settings ? (*settings)->findProxy(url) : u"DIRECT"_s;
}

std::shared_ptr<NolkHttpOverrides> NolkHttpOverrides::installed()
{
    return proxyState().installed;
}

QCoro::Task<> installSystemProxyHttpOverrides()
{
    QCoro::Task<> refresh = refreshSystemProxyHttpOverrides(true);
    co_await std::move(refresh);
}

QCoro::Task<> refreshSystemProxyHttpOverrides(bool force)
{
    ProxyState &state = proxyState();
    const std::chrono::milliseconds now = Clock::current().monotonic();
    // Tested before the throttle, so switching the proxy off takes effect at the next call even
    // within the interval.
    if (isSystemProxyDisabled()) {
        uninstall();
        state.lastRefresh = now;
        co_return;
    }
    // With a refresh completed at 5000 ms, an unforced call at 5999 returns at once and one at
    // 6000 reads again.
    if (!force && state.lastRefresh && now - *state.lastRefresh < kRefreshInterval)
        co_return;
    // A refresh in progress is shared, forced or not.
    QCoro::Task<bool> flight = state.refresh.run(&runRefresh);
    co_await std::move(flight);
}

QCoro::Task<std::optional<SystemProxySettings>> resolveLiveSystemProxySettings()
{
    if (isSystemProxyDisabled())
        co_return std::nullopt;
    QCoro::Task<SystemProxySettings> fetching = SystemProxyBridge::fetchSettings();
    const SystemProxySettings settings = co_await std::move(fetching);
    // Settings without an endpoint skip the probe, which would answer false and log a proxy that
    // does not exist.
    if (settings.hasEndpoint()) {
        QCoro::Task<bool> probing = isSystemProxyReachable(settings);
        if (!co_await std::move(probing)) {
            Log::warning(kSystemProxyLogTag,
                         u"the system proxy does not answer; going without it ("_s + settings.debugSummary() + u')');
            co_return std::nullopt;
        }
    }
    co_return settings;
}

// One endpoint speaks for all: if it does not answer, the caller drops the whole settings, the
// other endpoints included. The settings are taken by value so that they live in the coroutine's
// frame.
QCoro::Task<bool> isSystemProxyReachable(SystemProxySettings settings)
{
    const std::optional<SystemProxyEndpoint> endpoint
        = settings.https ? settings.https : (settings.http ? settings.http : settings.socks);
    if (!endpoint)
        co_return false;
    QCoro::Task<bool> probe
        = NetworkReachability::probeTcp(endpoint->host, quint16(endpoint->port), kProxyProbeTimeout);
    co_return co_await std::move(probe);
}

QCoro::Task<SystemProxySettings> SystemProxyBridge::fetchSettings()
{
    // The local pointer keeps the source alive during the read, even if another one is set
    // meanwhile.
    const std::shared_ptr<SystemProxySettingsSource> source = currentSource();
    QCoro::Task<SystemProxySourceAnswer> reading = source->read();
    const SystemProxySourceAnswer answer = co_await std::move(reading);
    ProxyState &state = proxyState();
    if (!answer.available) {
        // The same reason is logged once in a row; a successful read clears it, so a later failure
        // is logged again.
        if (answer.reason != state.lastUnavailableReason)
            Log::info(kSystemProxyLogTag, u"no system proxy settings: "_s + answer.reason);
        state.lastUnavailableReason = answer.reason;
        co_return SystemProxySettings {};
    }
    state.lastUnavailableReason.clear();
    co_return SystemProxySettings::fromMap(answer.settings);
}

void SystemProxyBridge::setSourceForTesting(std::shared_ptr<SystemProxySettingsSource> source)
{
    proxyState().source = std::move(source);
}

QString resolveNolkProxy(const QUrl &url)
{
    // The local copy keeps the hook alive through the lookup.
    if (const std::shared_ptr<NolkHttpOverrides> hook = proxyState().installed)
        return hook->findProxyFromEnvironment(url);
    return readEnvironmentProxy(url, processProxyEnvironment());
}

QUrl webSocketHandshakeUri(const QUrl &url)
{
    QUrl handshake = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"wss"_s)
        handshake.setScheme(u"https"_s);
    else if (scheme == u"ws"_s)
        handshake.setScheme(u"http"_s);
    return handshake;
}

QNetworkProxy nolkWebSocketProxy(const QUrl &url)
{
    return networkProxyFromRule(resolveNolkProxy(webSocketHandshakeUri(url)));
}

QNetworkProxy networkProxyFromRule(const QString &rule)
{
    const qsizetype blank = rule.indexOf(u' ');
    if (blank < 0)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString kind = rule.left(blank);
    const QString address = rule.mid(blank + 1).trimmed();
    // The last colon divides host and port, so IPv6 works with or without brackets: "PROXY
    // [::1]:8080" and "PROXY ::1:8080" both give host ::1 and port 8080.
    const qsizetype colon = address.lastIndexOf(u':');
    bool ok = false;
    const int port = colon > 0 ? address.mid(colon + 1).toInt(&ok) : 0;
    QString host = colon > 0 ? address.left(colon) : QString();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // `ok` is still false when no colon was found, so an address without a port ends here too.
    if (!ok || port <= 0 || port > 65535 || host.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (kind == u"PROXY"_s)
        return QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port));
    if (kind == u"SOCKS"_s)
        return QNetworkProxy(QNetworkProxy::Socks5Proxy, host, quint16(port));
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// Await any running refresh first: it is not cancelled here and would install a hook again when it
// ends.
void resetSystemProxyForTesting()
{
    uninstall();
    ProxyState &state = proxyState();
    state.lastRefresh.reset();
    state.source.reset();
    state.lastSummary.clear();
    state.lastUnavailableReason.clear();
}

} // namespace nolk
