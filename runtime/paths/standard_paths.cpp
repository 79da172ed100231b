/*
 * Resolves the per-user folders and creates or narrows them on every call, since no result is
 * cached. The data and configuration roots come from Qt's locations and go through a check that
 * follows links. The documents, shared and fallback temporary folders hang below the data root, so
 * that root is made first and an empty result from it ends the call. Those children and the
 * temporary folder pass a stricter check that refuses links and other owners.
 */
#include "runtime/paths/standard_paths.h"

#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kStandardPathsTag = u"StandardPaths";

// The program's own folder, made and kept at 0700: only the user lists what
// the program keeps. One an older run made open is narrowed; a symbolic link
// the user put in its place is followed.
QString ensuredOwnerOnly(const QString &path)
{
    if (path.isEmpty())
        return {};
    // Without a trailing slash, the parent taken below is the real one: "/a/b/" becomes "/a/b",
    // whose parent is "/a".
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    struct stat st { };
    if (::stat(native.constData(), &st) != 0) {
        const QString parent = QFileInfo(clean).path();
        // Only the parents go through mkpath(), so the last folder is born 0700. EEXIST covers
        // another process making it first; a dangling link gives it too, and the second stat()
        // then fails.
        if (!QDir().mkpath(parent) || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            || ::stat(native.constData(), &st) != 0) {
            Log::warning(kStandardPathsTag, u"cannot create folder "_s + clean);
            return {};
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        Log::warning(kStandardPathsTag, u"not a folder: "_s + clean);
        return {};
    }
    // A failed chmod() is only logged here and the path is still returned, unlike in
    // ensurePrivateDirectory().
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        Log::warning(kStandardPathsTag,
                     u"cannot make folder owner-only: "_s + clean + u": "_s + qt_error_string(error));
    }
    return clean;
}

QString withAppName(QStandardPaths::StandardLocation location, const QString &fallbackChild)
{
    QString path = QStandardPaths::writableLocation(location);
    // Qt appends the application name itself once it is set; the child stands in only while it is
    // empty.
    if (QCoreApplication::applicationName().isEmpty() && !fallbackChild.isEmpty())
        path += u'/' + fallbackChild;
    return path;
}

} // namespace

QString StandardPaths::applicationSupport()
{
    return ensuredOwnerOnly(withAppName(QStandardPaths::AppDataLocation, u"Nolk"_s));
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
    return ensuredOwnerOnly(withAppName(QStandardPaths::AppConfigLocation, u"Nolk"_s));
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
    // For user id 1000 under /tmp this gives /tmp/nolk-1000.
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
    // lstat() describes a link itself, so one fails the S_ISDIR test below.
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
