#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QMap>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class BinaryMessenger;
class MethodChannel;
class MethodResult;
struct MethodCall;

// Reports the system's manual proxy settings: GNOME's (org.gnome.system.proxy,
// read through the desktop portal), else KDE's (kioslaverc), else the
// environment (http_proxy, https_proxy, all_proxy, no_proxy and their
// upper-case forms). Host and port only, never the credentials a proxy URL
// may carry.
class DesktopSystemProxyChannel final {
public:
    static constexpr QStringView kChannelName = kDesktopSystemProxyChannel;

    // Where the settings are read from.
    struct Sources {
        QDBusConnection sessionBus;
        QString kdeConfigPath; // kioslaverc
        QProcessEnvironment environment;

        // The session bus, the user's kioslaverc and this process's environment.
        static Sources ofThisSession();
    };

    DesktopSystemProxyChannel() = delete;

    [[nodiscard]] static std::unique_ptr<MethodChannel> registerWith(BinaryMessenger &messenger);
    [[nodiscard]] static QCoro::Task<MethodResult> handle(MethodCall call);

    // The first of GNOME's, KDE's and the environment's dictionaries that
    // names a proxy; the environment's when none does.
    [[nodiscard]] static QCoro::Task<QVariantMap> readSystemDictionary(Sources sources);

    // The system's proxy dictionary ("HTTPEnable", "HTTPProxy", "HTTPPort"
    // and the same for HTTPS and SOCKS, "ExceptionsList") built from:
    // GNOME's keys ("mode", "ignore-hosts", "http.host", "http.port" and the
    // same for https and socks); empty unless the mode is "manual".
    static QVariantMap gnomeDictionary(const QVariantMap &keys);
    // KDE's "Proxy Settings" group ("ProxyType", "httpProxy", "httpsProxy",
    // "socksProxy", "NoProxyFor", "ReversedException"); empty unless the type is manual (1).
    static QVariantMap kdeDictionary(const QMap<QString, QString> &group);
    // The "Proxy Settings" group of a kioslaverc file; empty when it has none.
    static QMap<QString, QString> readKdeProxyGroup(const QString &path);
    // The environment's variables.
    static QVariantMap systemDictionary(const QProcessEnvironment &environment);
    // The reply of "getSettings" for a system dictionary; a non-map gives `emptyPayload`.
    static QVariantMap readSettings(const QVariant &system);
    static QVariantMap emptyPayload();
    static bool boolValue(const QVariant &value);
    static int intValue(const QVariant &value);
};

} // namespace nolk
