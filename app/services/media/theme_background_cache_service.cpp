/*
 * Looks up and fetches background images as plain files on disk, with no index beside them and no
 * state in memory. A lookup derives the file name from the URL, then a worker thread checks the
 * file's age. Ensuring a file runs that same lookup first and downloads when it finds nothing.
 */
#include "app/services/media/theme_background_cache_service.h"

#include "app/services/media/media_disk_cache.h"
#include "app/services/media/media_url_cache_keys.h"
#include "runtime/clock/clock.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <qcoro/qcorofuture.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The fresh file at `path`; an old one is deleted.
std::optional<QString> themeBackgroundFreshNow(QString path, qint64 nowMicroseconds)
{
    // Partials are cleared before the age check, so a lookup that finds nothing still tidies the
    // folder.
    removeLeftoverMediaCachePartials(QFileInfo(path).absolutePath());
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
    // A file aged exactly the limit still counts as fresh, and so does one dated in the future,
    // since its age is negative.
    if (nowMicroseconds - modified <= ThemeBackgroundCacheService::kMaxAgeMicroseconds)
        return path;
    QFile::remove(path);
    return std::nullopt;
}

qint64 themeBackgroundNowMicroseconds()
{
    const QDateTime now = Clock::current().now();
    return now.toMSecsSinceEpoch() * 1000;
}

} // namespace

QString ThemeBackgroundCacheService::folder()
{
    return StandardPaths::applicationSupport() + u'/' + kFolderName;
}

QCoro::Task<std::optional<QString>> ThemeBackgroundCacheService::cachedPathForUrl(QString url, QString fileName)
{
    const std::optional<QString> name = mediaUrlCacheFilename(url, fileName);
    if (!name)
        co_return std::nullopt;
    const QString path = folder() + u'/' + *name;
    // The clock is read here on the calling thread, and the worker gets the time as a plain value.
    QFuture<std::optional<QString>> fresh
        = QtConcurrent::run(&themeBackgroundFreshNow, path, themeBackgroundNowMicroseconds());
    co_return co_await fresh;
}

QCoro::Task<std::optional<QString>> ThemeBackgroundCacheService::ensureCached(QString fileName, QString url)
{
    const QString trimmed = url.trimmed();
    const std::optional<QString> name = mediaUrlCacheFilename(trimmed, fileName);
    if (trimmed.isEmpty() || !name)
        co_return std::nullopt;
    // This lookup also deletes an expired copy, so when the download below fails the caller gets
    // nothing rather than the old picture.
    QCoro::Task<std::optional<QString>> looking = cachedPathForUrl(trimmed, fileName);
    if (std::optional<QString> hit = co_await std::move(looking))
        co_return hit;
    QDir().mkpath(folder());
    const QString target = folder() + u'/' + *name;
    QCoro::Task<bool> downloading = downloadMediaCacheFile(trimmed, target, u"ThemeBackgroundCache"_s);
    if (!co_await std::move(downloading))
        co_return std::nullopt;
    co_return target;
}

} // namespace nolk
