#include "runtime/paths/standard_paths.h"

#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kStandardPathsTag = u"StandardPaths";

QString ensured(const QString &path)
{
    if (path.isEmpty())
        return {};
    if (!QDir().mkpath(path)) {
        Log::warning(kStandardPathsTag, u"cannot create folder "_s + path);
        return {};
    }
    return QDir::cleanPath(path);
}

QString withAppName(QStandardPaths::StandardLocation location, const QString &fallbackChild)
{
    QString path = QStandardPaths::writableLocation(location);
    if (QCoreApplication::applicationName().isEmpty() && !fallbackChild.isEmpty())
        path += u'/' + fallbackChild;
    return path;
}

} // namespace

QString StandardPaths::applicationSupport()
{
    return ensured(withAppName(QStandardPaths::AppDataLocation, u"Nolk"_s));
}

QString StandardPaths::documents()
{
    // The program's own documents live with its data, never in the user's ~/Documents.
    const QString support = applicationSupport();
    if (support.isEmpty())
        return {};
    const QString path = support + u"/Documents"_s;
    return ensurePrivateDirectory(path) ? path : QString();
}

QString StandardPaths::configuration()
{
    return ensured(withAppName(QStandardPaths::AppConfigLocation, u"Nolk"_s));
}

QString StandardPaths::appGroupContainer()
{
    const QString support = applicationSupport();
    if (support.isEmpty())
        return {};
    const QString path = support + u"/app_group"_s;
    return ensurePrivateDirectory(path) ? path : QString();
}

QString StandardPaths::privateTemp()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString candidate = base + u"/nolk-"_s + QString::number(::getuid());
    if (ensurePrivateDirectory(candidate))
        return candidate;
    // Someone else holds the name in the shared folder: stay inside our own data.
    Log::warning(kStandardPathsTag, u"shared temporary folder unusable, using application data"_s);
    const QString support = applicationSupport();
    if (support.isEmpty())
        return {};
    const QString fallback = support + u"/tmp"_s;
    return ensurePrivateDirectory(fallback) ? fallback : QString();
}

bool StandardPaths::ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    if (::lstat(native.constData(), &st) != 0) {
        if (!QDir().mkpath(path))
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        Log::warning(kStandardPathsTag, u"refusing folder not owned by us: "_s + path);
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace nolk
