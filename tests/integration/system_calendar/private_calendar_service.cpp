/*
 * Runs a bus daemon and two Evolution Data Server programs as child processes in a temporary
 * folder, and hands out a single instance of that setup to the whole process. shared() makes one
 * attempt to start; start() checks the programs, writes the bus configuration, launches the daemon
 * and reads its address, and then launches the programs through startProgram(), which needs both
 * the folder and the address. When start() fails, the object is dropped and its destructor stops
 * whatever was already running. The static slot is the one owner, emptied by stopShared().
 */
#include "tests/integration/system_calendar/private_calendar_service.h"

#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <sys/prctl.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kServicePrograms = u"/usr/libexec/"_s;

std::unique_ptr<PrivateCalendarService> &sharedSlot()
{
    static std::unique_ptr<PrivateCalendarService> slot;
    return slot;
}

// Children go with the test, even one that crashes.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace

PrivateCalendarService *PrivateCalendarService::shared()
{
    // The flag is set before the attempt, so a failed start is not tried again: later calls return
    // null at once instead of waiting for the timeouts anew. It also stays set after stopShared(),
    // so the service does not come back.
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::unique_ptr<PrivateCalendarService> service(new PrivateCalendarService);
        if (service->start())
            sharedSlot() = std::move(service);
    }
    return sharedSlot().get();
}

void PrivateCalendarService::stopShared()
{
    sharedSlot().reset();
}

PrivateCalendarService::~PrivateCalendarService()
{
    // The connection made in start() stays registered under this name until it is dropped here,
    // even though the local handle there is long gone.
    QDBusConnection::disconnectFromBus(u"nolk-private-calendar"_s);
    for (const std::unique_ptr<QProcess> &program : m_programs) {
        // The programs go before the daemon, as they are clients of its bus. Each gets five
        // seconds to end after the request; one still running then is killed when its QProcess is
        // destroyed.
        program->terminate();
        program->waitForFinished(5000);
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

void PrivateCalendarService::useAsSessionBus() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

bool PrivateCalendarService::start()
{
    // Checked before anything is created, so a machine without the programs leaves with no folder
    // and no process.
    for (const char *program : {"evolution-source-registry", "evolution-calendar-factory"}) {
        if (!QFileInfo(kServicePrograms + QLatin1StringView(program)).isExecutable())
            return false;
    }
    // Beside the cases' own folders, not in one: each case's go when it ends.
    m_dir = std::make_unique<QTemporaryDir>(QFileInfo(TestEnvironment::root()).absolutePath()
                                            + u"/nolk-calendar-service-XXXXXX"_s);
    if (!m_dir->isValid())
        return false;
    for (const char *folder : {"home", "config", "data", "cache", "runtime"})
        QDir(m_dir->path()).mkpath(QLatin1StringView(folder));
    // The XDG rules ask for a runtime folder that its owner alone can enter.
    QFile::setPermissions(m_dir->filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(m_dir->filePath(u"bus.conf"_s));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write("<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(m_dir->path())
                 + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                   "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>");
    // Closing flushes the buffered text, which must be on disk before the daemon reads it.
    config.close();
    m_daemon.setChildProcessModifier(&dieWithParent);
    // With --nofork the daemon stays the direct child, so terminate() and the parent-death signal
    // reach it.
    m_daemon.start(u"dbus-daemon"_s, {u"--config-file="_s + config.fileName(), u"--print-address"_s, u"--nofork"_s});
    if (!m_daemon.waitForStarted() || !waitUntil([this] { return m_daemon.canReadLine(); }))
        return false;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (!startProgram(u"evolution-source-registry"_s) || !startProgram(u"evolution-calendar-factory"_s))
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, u"nolk-private-calendar"_s);
    const auto registered = [&bus](const QString &name) {
        // isConnected() comes first because interface() is null on a connection that failed.
        return bus.isConnected() && bus.interface()->isServiceRegistered(name).value();
    };
    // A started process has not yet claimed its bus name, so success means that both names are
    // owned.
    return waitUntil(
        [&] {
            return registered(u"org.gnome.evolution.dataserver.Sources5"_s)
                && registered(u"org.gnome.evolution.dataserver.Calendar8"_s);
        },
        20s);
}

bool PrivateCalendarService::startProgram(const QString &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, m_dir->filePath(u"home"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, m_dir->filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, m_dir->filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, m_dir->filePath(u"cache"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_dir->filePath(u"runtime"_s));
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
    // Settings in memory: the user's own settings database is never touched.
    environment.insert(u"GSETTINGS_BACKEND"_s, u"memory"_s);
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setChildProcessModifier(&dieWithParent);
    process->start(kServicePrograms + program, {});
    if (!process->waitForStarted())
        return false;
    // Kept only once it runs; the destructor then stops it.
    m_programs.push_back(std::move(process));
    return true;
}

} // namespace nolk::test
