/*
 * Starts a dbus-daemon with a configuration written to a temporary folder, reads the address it
 * prints and opens two named connections to it. The destructor goes the other way: connections
 * first, then the daemon.
 */
#include "tests/integration/host/desktop_private_bus.h"

#include "tests/support/coro_wait.h"

#include <QtCore/QFile>
#include <QtDBus/QDBusMessage>

using namespace Qt::StringLiterals;

namespace nolk::test {

DesktopPrivateBus::~DesktopPrivateBus()
{
    // The name is set only once an address has been read, so an empty one means there are no
    // connections to close.
    if (!m_name.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_name + u"-fake"_s);
        QDBusConnection::disconnectFromBus(m_name + u"-host"_s);
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
}

bool DesktopPrivateBus::start(const QString &name)
{
    if (!m_dir.isValid())
        return false;
    QFile config(m_dir.filePath(u"bus.conf"_s));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // The open policy lets a test connection own well-known names such as org.freedesktop.login1.
    config.write("<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(m_dir.path())
                 + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                   "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>");
    config.close();
    // The address comes as the first line of output. With --nofork the daemon stays the process
    // that m_daemon can terminate.
    m_daemon.start(u"dbus-daemon"_s, {u"--config-file="_s + config.fileName(), u"--print-address"_s, u"--nofork"_s});
    if (!m_daemon.waitForStarted() || !waitUntil([this] { return m_daemon.canReadLine(); }))
        return false;
    const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_name = name;
    m_fake = QDBusConnection::connectToBus(address, name + u"-fake"_s);
    m_host = QDBusConnection::connectToBus(address, name + u"-host"_s);
    return m_fake.isConnected() && m_host.isConnected();
}

bool DesktopPrivateBus::sendSignal(const QDBusConnection &from, const QString &path, const QString &interface,
                                   const QString &name, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    // True means the message was queued for sending, not that anyone received it.
    return from.send(message);
}

} // namespace nolk::test
