/*
 * Gives each test case a temporary root folder and points the process's home, settings, temp and
 * deployment paths into it. beginTest() creates the root, redirects the environment variables and
 * selects a deployment whose hosts all refuse connections; a test may then switch to another
 * deployment. endTest() renews the engine's stores and deletes the root. The variables and the
 * root belong to the whole process, so only one case can be active at a time.
 */
#include "tests/support/test_environment.h"

#include "runtime/clock/clock.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/secrets/secret_store.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The current case's root; null between endTest() and the next beginTest().
std::unique_ptr<QTemporaryDir> g_root;
// The temp folder from before the first redirection, kept for the life of the process.
QByteArray g_baseTemp;

void setFolder(const char *variable, const QString &path)
{
    QDir().mkpath(path);
    // Owner-only access, which the XDG rules demand of the runtime folder.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
}

// Bound without listening, for the life of the process: nobody else can
// listen there, and a connection is refused. Not inherited by children.
quint16 bindClosedPort()
{
    // The descriptor is deliberately kept open on success, since closing it would give the port
    // back.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0 at bind(), so the kernel chooses one, and getsockname()
    // reads back which.
    if (held < 0 || ::bind(held, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(held, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("test environment: no closed port");
        std::abort();
    }
    return ntohs(address.sin_port);
}

} // namespace

QString TestEnvironment::root()
{
    return g_root ? g_root->path() : QString();
}
QString TestEnvironment::home()
{
    return root() + u"/home"_s;
}

quint16 TestEnvironment::closedPort()
{
    // Bound at the first call and then the same for every case in the process.
    static const quint16 port = bindClosedPort();
    return port;
}

void TestEnvironment::useClosedDeployment()
{
    const QString path = root() + u"/closed-deployment.json"_s;
    // The root is new for each case, so the first call writes the file and later calls in that
    // case only select it again.
    if (!QFile::exists(path) && !writeDeploymentOn(path, u"http://127.0.0.1:"_s + QString::number(closedPort()))) {
        std::perror("test environment: no deployment file");
        std::abort();
    }
    // The variable must be set before the reload for the new file to be the one read.
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(path));
    DeploymentSettings::reload();
}

QJsonObject TestEnvironment::deploymentOn(const QString &baseUrl)
{
    // Every environment gets the same base address, so whichever one the engine picks, its
    // requests reach one server; the paths tell some of the services apart.
    QJsonObject environments;
    for (const QString &name : DeploymentSettings::environmentNames())
        environments.insert(
            name, QJsonObject {{u"gatewayBaseUrl"_s, baseUrl}, {u"shareSiteUrl"_s, QString(baseUrl + u"/qora/"_s)}});
    return QJsonObject {
        {u"environments"_s, environments},
        {u"mapService"_s, QJsonObject {{u"host"_s, baseUrl}}},
        {u"analytics"_s,
         QJsonObject {{u"productionCollectorUrl"_s, QString(baseUrl + u"/sa"_s)},
                      {u"preProductionCollectorUrl"_s, QString(baseUrl + u"/sa"_s)}}},
        // Where the fake gateway keeps its object store.
        {u"objectStore"_s, QJsonObject {{u"origin"_s, QString(baseUrl + u"/oss"_s)}}},
        {u"staticAssets"_s, QJsonObject {{u"origin"_s, baseUrl}}},
        {u"connectorService"_s, QJsonObject {{u"productionOrigin"_s, baseUrl}, {u"preReleaseOrigin"_s, baseUrl}}},
    };
}

bool TestEnvironment::writeDeployment(const QString &path, const QJsonObject &deployment)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(deployment).toJson());
    // Closing flushes buffered data, so a write that fails late, as on a full disk, shows up in
    // the error checked afterwards.
    file.close();
    return file.error() == QFileDevice::NoError;
}

bool TestEnvironment::writeDeploymentOn(const QString &path, const QString &baseUrl)
{
    return writeDeployment(path, deploymentOn(baseUrl));
}

// Unlike deploymentOn(), this gives each environment its own host, so a test can tell which one
// was chosen. `extraFields` is pasted directly after the opening brace: it must be empty or
// complete members ending in a comma, such as "extra": 1, with that last comma. On failure the
// current deployment stays selected.
bool TestEnvironment::useDeploymentWithOwnHosts(const QByteArray &extraFields)
{
    const QString path = root() + QStringLiteral("/deployment.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("{" + extraFields + R"("environments": {
        "pro": {"gatewayBaseUrl": "https://gw.pro.test", "shareSiteUrl": "https://www.pro.test/qora/"},
        "canal": {"gatewayBaseUrl": "https://gw.canal.test", "shareSiteUrl": "https://www.canal.test/qora/"},
        "pre": {"gatewayBaseUrl": "https://gw.pre.test", "shareSiteUrl": "https://www.pre.test/qora/"},
        "dev": {"gatewayBaseUrl": "https://gw.dev.test", "shareSiteUrl": "https://www.dev.test/qora/"}},
        "mapService": {"host": "https://map.test"},
        "analytics": {"productionCollectorUrl": "https://sa.test/sa", "preProductionCollectorUrl": "https://sa-pre.test/sa"}})");
    file.close();
    if (file.error() != QFileDevice::NoError)
        return false;
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(path));
    DeploymentSettings::reload();
    return true;
}

void TestEnvironment::beginTest()
{
    // A case that was not ended is closed first, so its stores are renewed before its folder goes.
    if (g_root)
        endTest();
    // Read only once, because TMPDIR is redirected below; reading it again during a case would
    // nest new roots inside the old one.
    if (g_baseTemp.isEmpty()) {
        g_baseTemp = qgetenv("TMPDIR");
        if (g_baseTemp.isEmpty())
            g_baseTemp = "/tmp";
    }
    g_root = std::make_unique<QTemporaryDir>(QFile::decodeName(g_baseTemp) + u"/nolk-test-XXXXXX"_s);
    const QString r = g_root->path();
    setFolder("HOME", r + u"/home"_s);
    setFolder("XDG_CONFIG_HOME", r + u"/home/.config"_s);
    setFolder("XDG_DATA_HOME", r + u"/home/.local/share"_s);
    setFolder("XDG_CACHE_HOME", r + u"/home/.cache"_s);
    setFolder("XDG_RUNTIME_DIR", r + u"/runtime"_s);
    setFolder("TMPDIR", r + u"/tmp"_s);
    // Qt looks its settings folder up once per process.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, r + u"/home/.config"_s);
    // No secret service or desktop portal in tests: a bus address nobody serves
    // fails at once. Unset, libdbus would fork to autolaunch a bus, and a child
    // forked from a sanitized, threaded process can hang in malloc before exec.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(u"unix:path="_s + r + u"/runtime/no-session-bus"_s));
    // Comes after the root exists, since the deployment file is written into it.
    useClosedDeployment();
}

void TestEnvironment::endTest()
{
    // Drops whatever clock the case installed, so that it does not carry over into the next.
    Clock::setCurrent(nullptr);
    // The engine's stores keep paths in this case's folders: they are renewed
    // with them (what is queued still lands here), so that the next case's
    // stores and settings read its own folders.
    PreferencesStore::resetForTesting();
    SecretStore::resetForTesting();
    DeploymentSettings::reload();
    // Later temp files must not be aimed at the folder about to be deleted. If TMPDIR was unset at
    // the start, it is now /tmp.
    qputenv("TMPDIR", g_baseTemp);
    // Deletes the folder with its contents, so it comes after the stores above have let go of
    // their paths.
    g_root.reset();
}

} // namespace nolk::test
