/*
 * Works out which hosts the process talks to: built-in local addresses, overlaid by one JSON file
 * if there is one. current() loads on first use and returns copies of a single cached value
 * guarded by a mutex; reload() just drops that value, so the next current() reads the disk again.
 * A file that cannot be opened, is too large or is not a JSON object leaves the defaults in force,
 * while a bad URL costs only its own field.
 */
#include "runtime/deploy/deployment_settings.h"

#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QUrl>

#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kDeploymentSettingsTag = u"DeploymentSettings";
// 1,048,576 bytes; a file of exactly this size is still read.
constexpr qint64 kMaxFileBytes = 1 << 20;

QMutex &mutex()
{
    static QMutex m;
    return m;
}

// Touch this only while holding mutex(). Empty means not loaded yet, or dropped by reload().
std::optional<DeploymentSettings> &cached()
{
    static std::optional<DeploymentSettings> settings;
    return settings;
}

int indexOf(const QString &name)
{
    const int index = static_cast<int>(DeploymentSettings::environmentNames().indexOf(name));
    // An unknown name gives -1, which would index before the array; it goes to slot 3, "dev",
    // instead.
    return index < 0 ? 3 : index;
}

// Only absolute http(s) URLs with a host are taken: a typo must not send
// requests somewhere unexpected.
bool takeUrl(const QJsonObject &object, QStringView field, QString &target, const QString &context)
{
    const QJsonValue value = object.value(field);
    // An absent field is no error: the target keeps the value it had.
    if (value.isUndefined())
        return true;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!value.isString() || !url.isValid() || url.host().isEmpty()
        || (url.scheme() != u"https"_s && url.scheme() != u"http"_s)) {
        Log::warning(kDeploymentSettingsTag, u"ignoring "_s + context + u'.' + field + u": not an http(s) URL"_s);
        return false;
    }
    // Stored as written, not in QUrl's normalised form.
    target = value.toString();
    return true;
}

} // namespace

DeploymentSettings DeploymentSettings::loadFromDisk()
{
    DeploymentSettings settings = DeploymentSettings::defaults();
    const QString path = DeploymentSettings::deploymentFilePath();
    // Having no file is a normal case, so nothing is logged.
    if (path.isEmpty())
        return settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warning(kDeploymentSettingsTag,
                     u"cannot read deployment file "_s + path + u": "_s + file.errorString() + u"; using defaults"_s);
        return settings;
    }
    if (file.size() > kMaxFileBytes) {
        Log::warning(kDeploymentSettingsTag, u"deployment file too large, using defaults: "_s + path);
        return settings;
    }
    QString error;
    if (!DeploymentSettings::applyJson(settings, file.readAll(), &error)) {
        Log::warning(kDeploymentSettingsTag,
                     u"malformed deployment file "_s + path + u" ("_s + error + u"); using defaults"_s);
        return DeploymentSettings::defaults();
    }
    Log::info(kDeploymentSettingsTag, u"deployment settings from "_s + path);
    // Set only after a successful load, so loadedFromFile() stays false on each fallback above.
    settings.m_sourcePath = path;
    return settings;
}

const QStringList &DeploymentSettings::environmentNames()
{
    // The position is the slot in m_environments, which has four. A change here must keep that
    // array's size and the fallback index in indexOf() in step.
    static const QStringList names {u"pro"_s, u"canal"_s, u"pre"_s, u"dev"_s};
    return names;
}

DeploymentSettings DeploymentSettings::defaults()
{
    DeploymentSettings settings;
    const QString local = u"http://127.0.0.1:"_s + QString::number(kDemoGatewayPort);
    for (auto &environment : settings.m_environments)
        environment = {local, local + u"/qora/"_s};
    settings.m_mapServiceHost = local;
    settings.m_analyticsProduction = local + u"/sa"_s;
    settings.m_analyticsPreProduction = local + u"/sa"_s;
    settings.m_staticAssetsOrigin = local;
    settings.m_connectorProduction = local;
    settings.m_connectorPreRelease = local;
    return settings;
}

bool DeploymentSettings::applyJson(DeploymentSettings &base, const QByteArray &json, QString *error)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Two cases end here: a syntax error, which carries the parser's text, and valid JSON with
    // another root, such as "[1]", which has no parse error and needs its own message.
    if (!document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString() : u"not a JSON object"_s;
        return false;
    }
    DeploymentSettings next = base;
    const QJsonObject root = document.object();
    // toObject() gives an empty object for a missing or mistyped section, so the loop runs zero
    // times and the defaults stay. The sections below rely on the same.
    const QJsonObject environments = root.value(u"environments").toObject();
    for (auto it = environments.begin(); it != environments.end(); ++it) {
        // Without this check indexOf() would map the unknown name to slot 3 and its URLs would
        // overwrite those of "dev".
        if (!environmentNames().contains(it.key())) {
            Log::warning(kDeploymentSettingsTag, u"ignoring unknown environment "_s + it.key());
            continue;
        }
        EnvironmentEndpoints &target = next.m_environments[indexOf(it.key())];
        const QJsonObject object = it.value().toObject();
        takeUrl(object, u"gatewayBaseUrl", target.gatewayBaseUrl, it.key());
        takeUrl(object, u"shareSiteUrl", target.shareSiteUrl, it.key());
    }
    const QJsonObject map = root.value(u"mapService").toObject();
    takeUrl(map, u"host", next.m_mapServiceHost, u"mapService"_s);
    if (map.value(u"key").isString())
        next.m_mapServiceKey = map.value(u"key").toString();
    const QJsonObject analytics = root.value(u"analytics").toObject();
    takeUrl(analytics, u"productionCollectorUrl", next.m_analyticsProduction, u"analytics"_s);
    takeUrl(analytics, u"preProductionCollectorUrl", next.m_analyticsPreProduction, u"analytics"_s);
    takeUrl(root.value(u"objectStore").toObject(), u"origin", next.m_objectStoreOrigin, u"objectStore"_s);
    takeUrl(root.value(u"staticAssets").toObject(), u"origin", next.m_staticAssetsOrigin, u"staticAssets"_s);
    const QJsonObject connector = root.value(u"connectorService").toObject();
    takeUrl(connector, u"productionOrigin", next.m_connectorProduction, u"connectorService"_s);
    takeUrl(connector, u"preReleaseOrigin", next.m_connectorPreRelease, u"connectorService"_s);
    // An absolute folder only: a relative one would follow the working directory.
    const QJsonValue calendarFolder = root.value(u"systemCalendar").toObject().value(u"folder");
    // Other values are dropped without a log line. cleanPath() turns "/srv/a/../cal/" into
    // "/srv/cal".
    if (calendarFolder.isString() && QDir::isAbsolutePath(calendarFolder.toString()))
        next.m_systemCalendarFolder = QDir::cleanPath(calendarFolder.toString());
    if (root.value(u"companyDomain").isString())
        next.m_companyDomain = root.value(u"companyDomain").toString().trimmed();
    base = next;
    return true;
}

QString DeploymentSettings::deploymentFilePath()
{
    // The variable wins without an existence check: a wrong path ends in the warning and defaults
    // of loadFromDisk(), not in the user's own file.
    const QString fromEnvironment = qEnvironmentVariable("NOLK_DEPLOYMENT_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString config = StandardPaths::configuration();
    const QString userFile = config + u"/deployment.json"_s;
    // With an empty configuration folder the path would be "/deployment.json" in the root
    // directory, so that case is ruled out first.
    return !config.isEmpty() && QFileInfo::exists(userFile) ? userFile : QString();
}

DeploymentSettings DeploymentSettings::current()
{
    // Held during the load, so threads racing for the first call read the file once. QMutex is not
    // recursive here: nothing reached from loadFromDisk() may call current() or reload().
    QMutexLocker lock(&mutex());
    if (!cached())
        cached() = loadFromDisk();
    return *cached();
}

void DeploymentSettings::reload()
{
    QMutexLocker lock(&mutex());
    cached().reset();
}

EnvironmentEndpoints DeploymentSettings::environment(const QString &name) const
{
    return m_environments[indexOf(name)];
}

} // namespace nolk
