/*
 * Reports the desktop's proxy settings for HTTP, HTTPS and SOCKS together with the hosts that
 * bypass them. Each "getSettings" call reads afresh: GNOME through the settings portal, then KDE's
 * configuration file, then the environment variables. The first source that names a proxy is used
 * alone; sources are not merged. All three are brought into one dictionary with keys such as
 * "HTTPEnable" and "HTTPProxy", which readSettings() checks and turns into the reply.
 */
#include "host/desktop/desktop_system_proxy_channel.h"

#include "host/desktop/desktop_channel_support.h"
#include "runtime/async/sleep.h"
#include "runtime/log/log.h"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kSystemProxyTag = u"SystemProxy";

// One row ties together the names that a single endpoint has everywhere: `name` is its key in the
// reply and the prefix of its GNOME keys, the next three are its keys in the shared dictionary,
// and `kind` is both the reported type and the scheme assumed for a bare address.
struct SystemProxyEndpointKeys {
    QString name;
    QString enable;
    QString host;
    QString port;
    QString kind;
    QStringList variables; // the environment variables, first match wins
    QString kdeKey;
};

const QList<SystemProxyEndpointKeys> &systemProxyEndpointKeys()
{
    // The "https" row has the kind "http" because the row is about the traffic that is proxied,
    // while the proxy itself is spoken to over plain HTTP.
    static const QList<SystemProxyEndpointKeys> keys {
        {u"http"_s,
         u"HTTPEnable"_s,
         u"HTTPProxy"_s,
         u"HTTPPort"_s,
         u"http"_s,
         {u"http_proxy"_s, u"HTTP_PROXY"_s},
         u"httpProxy"_s},
        {u"https"_s,
         u"HTTPSEnable"_s,
         u"HTTPSProxy"_s,
         u"HTTPSPort"_s,
         u"http"_s,
         {u"https_proxy"_s, u"HTTPS_PROXY"_s},
         u"httpsProxy"_s},
        {u"socks"_s,
         u"SOCKSEnable"_s,
         u"SOCKSProxy"_s,
         u"SOCKSPort"_s,
         u"socks"_s,
         {u"all_proxy"_s, u"ALL_PROXY"_s},
         u"socksProxy"_s},
    };
    return keys;
}

// A variable that is set but blank is passed over, so an empty http_proxy still lets HTTP_PROXY
// count.
QString firstSystemProxyVariable(const QProcessEnvironment &environment, const QStringList &names)
{
    for (const QString &name : names) {
        const QString value = environment.value(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// One endpoint from a proxy URL or "host:port"; only host and port are kept,
// so a user name and password stay out of every reply.
void insertSystemProxyEndpoint(QVariantMap &system, const SystemProxyEndpointKeys &keys, const QString &text,
                               std::optional<int> separatePort = std::nullopt)
{
    // A bare "host:port" is read as a URL of the endpoint's kind.
    const QUrl url = QUrl(text.contains(u"://"_s) ? text : keys.kind + u"://"_s + text);
    const int port = separatePort.value_or(url.port());
    // Only the host decides here. An endpoint with port 0 is still marked enabled in the
    // dictionary, and readSettings() is what reports it as off.
    system.insert(keys.enable, url.isValid() && !url.host().isEmpty());
    system.insert(keys.host, url.host());
    system.insert(keys.port, qint64(qMax(port, 0)));
}

// Blank pieces are dropped: "localhost, ,.lan" split at the commas leaves "localhost" and ".lan".
QVariantList bypassEntries(const QStringList &entries)
{
    QVariantList exceptions;
    for (const QString &entry : entries) {
        const QString host = entry.trimmed();
        if (!host.isEmpty())
            exceptions.append(host);
    }
    return exceptions;
}

// Decides whether readSystemDictionary() stops at a source. Bypass hosts alone do not count as a
// proxy.
bool namesAProxy(const QVariantMap &system)
{
    for (const SystemProxyEndpointKeys &keys : systemProxyEndpointKeys()) {
        if (system.value(keys.enable).toBool())
            return true;
    }
    return false;
}

// --- GNOME, through the desktop portal's settings ---

const QString kPortalService = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kPortalInterface = u"org.freedesktop.portal.Settings"_s;
// The endpoints live in child schemas, reached by appending the kind, as in
// "org.gnome.system.proxy.http".
const QString kGnomeProxySchema = u"org.gnome.system.proxy"_s;
// A proxy refresh runs before requests; a portal that does not answer must not hold them up.
constexpr std::chrono::milliseconds kPortalTimeout = 500ms;

// The portal's Read wraps its answer in a variant inside another variant, so the layers are peeled
// off until a plain value is left.
QVariant unwrapPortalValue(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// The arguments are taken by value so that they live in the coroutine's frame while it is
// suspended.
QCoro::Task<QDBusMessage> callPortalRead(QDBusConnection bus, QString ns, QString key)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, u"Read"_s);
    message << ns << key;
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, int(kPortalTimeout.count())));
    // A call can be over already, for instance when it failed at once, and then there is nothing
    // to wait for.
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

// The key's value; none when the portal has no such setting or does not answer.
QCoro::Task<std::optional<QVariant>> readGnomeKey(QDBusConnection bus, QString ns, QString key)
{
    // The limit applies twice: D-Bus ends the call with an error reply, and withTimeout() bounds
    // the wait for the coroutine itself.
    QCoro::Task<std::optional<QDBusMessage>> call = withTimeout(callPortalRead(bus, ns, key), kPortalTimeout);
    const std::optional<QDBusMessage> reply = co_await std::move(call);
    // A timeout, an error reply and a reply without arguments all count as "no value", so callers
    // have one case to handle.
    if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
        co_return std::nullopt;
    co_return unwrapPortalValue(reply->arguments().constFirst());
}

// GNOME's keys as gnomeDictionary() takes them; empty when the portal has no proxy settings.
QCoro::Task<QVariantMap> readGnomeProxyKeys(QDBusConnection bus)
{
    QVariantMap keys;
    if (!bus.isConnected())
        co_return keys;
    // The mode is read first because it settles most of the work: unless it is "manual", the seven
    // other reads are skipped. A silent portal therefore costs one timeout and not eight.
    QCoro::Task<std::optional<QVariant>> modeRead = readGnomeKey(bus, kGnomeProxySchema, u"mode"_s);
    const std::optional<QVariant> mode = co_await std::move(modeRead);
    if (!mode || mode->toString() != u"manual"_s)
        co_return keys;
    keys.insert(u"mode"_s, *mode);
    QCoro::Task<std::optional<QVariant>> ignoredRead = readGnomeKey(bus, kGnomeProxySchema, u"ignore-hosts"_s);
    const std::optional<QVariant> ignored = co_await std::move(ignoredRead);
    if (ignored)
        keys.insert(u"ignore-hosts"_s, *ignored);
    // The results are stored flat, as "http.host" or "socks.port", which are the keys that
    // gnomeDictionary() looks up. A failed read just leaves its key out.
    for (const QString &kind : {u"http"_s, u"https"_s, u"socks"_s}) {
        for (const QString &key : {u"host"_s, u"port"_s}) {
            QCoro::Task<std::optional<QVariant>> read = readGnomeKey(bus, kGnomeProxySchema + u'.' + kind, key);
            const std::optional<QVariant> value = co_await std::move(read);
            if (value)
                keys.insert(kind + u'.' + key, *value);
        }
    }
    co_return keys;
}

// --- KDE ---

constexpr int kKdeManualProxy = 1;

// "http://host:port", "http://host port" (KDE's own form) or "host:port".
void insertKdeEndpoint(QVariantMap &system, const SystemProxyEndpointKeys &keys, const QString &value)
{
    QString text = value.trimmed();
    if (text.isEmpty())
        return;
    std::optional<int> port;
    const qsizetype blank = text.lastIndexOf(u' ');
    if (blank > 0) {
        bool ok = false;
        const int separate = text.mid(blank + 1).trimmed().toInt(&ok);
        // Text after the space that is not a number gives port 0, which replaces even a port
        // inside the address. Without a space `port` stays empty and the port in the address
        // counts.
        port = ok ? separate : 0;
        text = text.left(blank).trimmed();
    }
    insertSystemProxyEndpoint(system, keys, text, port);
}

} // namespace

std::unique_ptr<MethodChannel> DesktopSystemProxyChannel::registerWith(BinaryMessenger &messenger)
{
    return desktopMethodChannel(kChannelName, messenger, &handle);
}

DesktopSystemProxyChannel::Sources DesktopSystemProxyChannel::Sources::ofThisSession()
{
    // Gathers everything that depends on the running session; the readers below work only on the
    // sources handed to them.
    return Sources {
        QDBusConnection::sessionBus(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/kioslaverc"_s,
        QProcessEnvironment::systemEnvironment(),
    };
}

QCoro::Task<MethodResult> DesktopSystemProxyChannel::handle(MethodCall call)
{
    if (call.method != u"getSettings"_s)
        co_return MethodResult::notImplemented();
    QCoro::Task<QVariantMap> reading = readSystemDictionary(Sources::ofThisSession());
    const QVariantMap system = co_await std::move(reading);
    co_return MethodResult::success(readSettings(system));
}

QCoro::Task<QVariantMap> DesktopSystemProxyChannel::readSystemDictionary(Sources sources)
{
    QCoro::Task<QVariantMap> gnomeReading = readGnomeProxyKeys(sources.sessionBus);
    // An empty dictionary, whether from an unreachable bus, another mode or no host, names no
    // proxy and lets the next source have its turn.
    const QVariantMap gnome = gnomeDictionary(co_await std::move(gnomeReading));
    if (namesAProxy(gnome))
        co_return gnome;
    const QVariantMap kde = kdeDictionary(readKdeProxyGroup(sources.kdeConfigPath));
    if (namesAProxy(kde))
        co_return kde;
    // The last source is returned even when it names no proxy, so its bypass hosts can appear in a
    // reply whose endpoints are all off.
    co_return systemDictionary(sources.environment);
}

QVariantMap DesktopSystemProxyChannel::gnomeDictionary(const QVariantMap &keys)
{
    QVariantMap system;
    // Checked again here because the function takes any map of keys and must not trust leftover
    // hosts of a mode that is not in use.
    if (keys.value(u"mode"_s).toString() != u"manual"_s)
        return system;
    for (const SystemProxyEndpointKeys &endpoint : systemProxyEndpointKeys()) {
        const QString host = keys.value(endpoint.name + u".host"_s).toString().trimmed();
        // Manual mode may fill in only some endpoints; one without a host adds no keys and later
        // reads as off.
        if (host.isEmpty())
            continue;
        system.insert(endpoint.enable, true);
        system.insert(endpoint.host, host);
        system.insert(endpoint.port, qint64(qMax(keys.value(endpoint.name + u".port"_s).toInt(), 0)));
    }
    const QVariantList exceptions = bypassEntries(keys.value(u"ignore-hosts"_s).toStringList());
    if (!exceptions.isEmpty())
        system.insert(u"ExceptionsList"_s, exceptions);
    return system;
}

QVariantMap DesktopSystemProxyChannel::kdeDictionary(const QMap<QString, QString> &group)
{
    QVariantMap system;
    // A missing or unreadable type converts to 0 and ends here too, which also covers a
    // configuration file that does not exist.
    if (group.value(u"ProxyType"_s).trimmed().toInt() != kKdeManualProxy)
        return system;
    // A reversed list names the only hosts that use the proxy, which a bypass list cannot say.
    if (group.value(u"ReversedException"_s).trimmed().compare(u"true"_s, Qt::CaseInsensitive) == 0) {
        Log::info(kSystemProxyTag, u"KDE's proxy applies to listed hosts only; not followed"_s);
        // The empty result sends readSystemDictionary() on to the environment variables.
        return system;
    }
    for (const SystemProxyEndpointKeys &endpoint : systemProxyEndpointKeys())
        insertKdeEndpoint(system, endpoint, group.value(endpoint.kdeKey));
    const QVariantList exceptions = bypassEntries(group.value(u"NoProxyFor"_s).split(u','));
    if (!exceptions.isEmpty())
        system.insert(u"ExceptionsList"_s, exceptions);
    return system;
}

QMap<QString, QString> DesktopSystemProxyChannel::readKdeProxyGroup(const QString &path)
{
    QMap<QString, QString> group;
    QFile file(path);
    // No file is the normal case outside KDE and gives an empty group, not an error.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return group;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other header ends the group, so keys of the same name in other groups are
            // ignored.
            inGroup = line == u"[Proxy Settings]"_s;
            continue;
        }
        // The line is cut at the first "=", so a value may contain more of them. A line without
        // one, or with nothing before it, is skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals <= 0)
            continue;
        QString key = line.left(equals).trimmed();
        // "key[$e]" marks a value with shell expansions; the key is what counts.
        if (const qsizetype flags = key.indexOf(u'['); flags > 0)
            key.truncate(flags);
        // A key that occurs again replaces the earlier value. Shell expansions are stored as
        // written, not carried out.
        group.insert(key, line.mid(equals + 1).trimmed());
    }
    return group;
}

QVariantMap DesktopSystemProxyChannel::systemDictionary(const QProcessEnvironment &environment)
{
    QVariantMap system;
    for (const SystemProxyEndpointKeys &keys : systemProxyEndpointKeys()) {
        const QString text = firstSystemProxyVariable(environment, keys.variables);
        if (!text.isEmpty())
            insertSystemProxyEndpoint(system, keys, text);
    }
    const QString bypass = firstSystemProxyVariable(environment, {u"no_proxy"_s, u"NO_PROXY"_s});
    // Splitting an empty text yields one empty piece, which bypassEntries() drops, so no list is
    // stored when neither variable is set.
    const QVariantList exceptions = bypassEntries(bypass.split(u','));
    if (!exceptions.isEmpty())
        system.insert(u"ExceptionsList"_s, exceptions);
    return system;
}

// The reply has the same shape whatever the input: a bypass list and all three endpoints, with the
// ones that are not set up marked as off.
QVariantMap DesktopSystemProxyChannel::readSettings(const QVariant &system)
{
    if (system.typeId() != QMetaType::QVariantMap)
        return emptyPayload();
    const QVariantMap dictionary = system.toMap();
    QVariantMap payload;
    QVariantList bypass;
    const QVariant exceptions = dictionary.value(u"ExceptionsList"_s);
    // Both list types occur, depending on who built the dictionary. Entries that are not text are
    // left out one by one and do not spoil the rest.
    if (exceptions.typeId() == QMetaType::QVariantList || exceptions.typeId() == QMetaType::QStringList) {
        for (const QVariant &entry : exceptions.toList()) {
            if (entry.typeId() == QMetaType::QString)
                bypass.append(entry);
        }
    }
    payload.insert(u"bypassHosts"_s, bypass);
    for (const SystemProxyEndpointKeys &keys : systemProxyEndpointKeys()) {
        const QVariant hostEntry = dictionary.value(keys.host);
        const QString host = hostEntry.typeId() == QMetaType::QString ? hostEntry.toString().trimmed() : QString();
        const int port = intValue(dictionary.value(keys.port));
        // All three conditions must hold. With the enable flag set, the host "proxy.lan" and port
        // 0, the endpoint is off, yet its host is still reported.
        const bool enabled = boolValue(dictionary.value(keys.enable)) && port > 0 && !host.isEmpty();
        payload.insert(
            keys.name,
            QVariantMap {
                {u"enabled"_s, enabled}, {u"host"_s, host}, {u"port"_s, qint64(port)}, {u"kind"_s, keys.kind}});
    }
    return payload;
}

QVariantMap DesktopSystemProxyChannel::emptyPayload()
{
    // The empty map passes the type check in readSettings(), so the two functions do not call each
    // other endlessly.
    return readSettings(QVariantMap {});
}

// Goes by the stored type and converts no text: the string "true" is false, as is a missing value.
bool DesktopSystemProxyChannel::boolValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: return value.toLongLong() != 0;
    default: return false;
    }
}

// As with boolValue(), text is not parsed: "8080" as a string gives 0, which turns the endpoint
// off.
int DesktopSystemProxyChannel::intValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: return int(value.toLongLong());
    default: return 0;
    }
}

} // namespace nolk
