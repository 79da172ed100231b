#include "host/desktop/desktop_system_proxy_channel.h"

#include "host/desktop/desktop_channel_support.h"
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

struct SystemProxyEndpointKeys {
    QString name;
    QString enable;
    QString host;
    QString port;
    QString kind;
    QStringList variables; // the environment variables, first match wins
};

const QList<SystemProxyEndpointKeys> &systemProxyEndpointKeys()
{
    static const QList<SystemProxyEndpointKeys> keys {
        {u"http"_s, u"HTTPEnable"_s, u"HTTPProxy"_s, u"HTTPPort"_s, u"http"_s, {u"http_proxy"_s, u"HTTP_PROXY"_s}},
        {u"https"_s,
         u"HTTPSEnable"_s,
         u"HTTPSProxy"_s,
         u"HTTPSPort"_s,
         u"http"_s,
         {u"https_proxy"_s, u"HTTPS_PROXY"_s}},
        {u"socks"_s, u"SOCKSEnable"_s, u"SOCKSProxy"_s, u"SOCKSPort"_s, u"socks"_s, {u"all_proxy"_s, u"ALL_PROXY"_s}},
    };
    return keys;
}

QString firstSystemProxyVariable(const QProcessEnvironment &environment, const QStringList &names)
{
    for (const QString &name : names) {
        const QString value = environment.value(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

std::unique_ptr<MethodChannel> DesktopSystemProxyChannel::registerWith(BinaryMessenger &messenger)
{
    return desktopMethodChannel(kChannelName, messenger, &handle);
}

QCoro::Task<MethodResult> DesktopSystemProxyChannel::handle(MethodCall call)
{
    if (call.method != u"getSettings"_s)
        return desktopImmediateReply(MethodResult::notImplemented());
    return desktopImmediateReply(
        MethodResult::success(readSettings(systemDictionary(QProcessEnvironment::systemEnvironment()))));
}

QVariantMap DesktopSystemProxyChannel::systemDictionary(const QProcessEnvironment &environment)
{
    QVariantMap system;
    for (const SystemProxyEndpointKeys &keys : systemProxyEndpointKeys()) {
        const QString text = firstSystemProxyVariable(environment, keys.variables);
        if (text.isEmpty())
            continue;
        // A bare "host:port" is read as a URL of the endpoint's kind.
        const QUrl url = QUrl(text.contains(u"://"_s) ? text : keys.kind + u"://"_s + text);
        // Only host and port are kept: the user name and password stay out of every reply.
        system.insert(keys.enable, url.isValid() && !url.host().isEmpty());
        system.insert(keys.host, url.host());
        system.insert(keys.port, qint64(qMax(url.port(), 0)));
    }
    const QString bypass = firstSystemProxyVariable(environment, {u"no_proxy"_s, u"NO_PROXY"_s});
    QVariantList exceptions;
    for (const QString &entry : bypass.split(u',', Qt::SkipEmptyParts)) {
        const QString host = entry.trimmed();
        if (!host.isEmpty())
            exceptions.append(host);
    }
    if (!exceptions.isEmpty())
        system.insert(u"ExceptionsList"_s, exceptions);
    return system;
}

QVariantMap DesktopSystemProxyChannel::readSettings(const QVariant &system)
{
    if (system.typeId() != QMetaType::QVariantMap)
        return emptyPayload();
    const QVariantMap dictionary = system.toMap();
    QVariantMap payload;
    QVariantList bypass;
    const QVariant exceptions = dictionary.value(u"ExceptionsList"_s);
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
    return readSettings(QVariantMap {});
}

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
