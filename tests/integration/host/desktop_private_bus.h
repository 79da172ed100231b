#pragma once

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>

namespace nolk::test {

// A bus daemon of the test's own in a temporary folder, standing in for the
// system and the session bus, with two connections to it.
class DesktopPrivateBus final {
public:
    DesktopPrivateBus() = default;
    ~DesktopPrivateBus();

    DesktopPrivateBus(const DesktopPrivateBus &) = delete;
    DesktopPrivateBus &operator=(const DesktopPrivateBus &) = delete;

    // Starts the daemon and connects the fake services' side and the side
    // under test, each named after `name`; false when any of it failed.
    bool start(const QString &name);
    // The connection that owns the fake services and sends their signals.
    QDBusConnection &fake() { return m_fake; }
    // The connection the code under test listens and calls on.
    QDBusConnection &host() { return m_host; }
    // Sends a signal from `from`; false when it could not be sent.
    static bool sendSignal(const QDBusConnection &from, const QString &path, const QString &interface,
                           const QString &name, const QVariantList &arguments);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_name;
    QDBusConnection m_fake {QString()};
    QDBusConnection m_host {QString()};
};

} // namespace nolk::test
