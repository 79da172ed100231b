/*
 * Keeps files in one folder and leaves the index and the trimming to a MediaDiskCacheFolder, built
 * anew for each call. touch() and keep() must give it the same index name and limit, or they would
 * not share one record of use.
 */
#include "app/services/diagram/diagram_disk_cache.h"

#include "app/services/media/media_disk_cache.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace nolk {

DiagramDiskCache::DiagramDiskCache(QString folder, qint64 maxTotalBytes)
    : m_folder(std::move(folder))
    , m_maxTotalBytes(maxTotalBytes)
{
}

void DiagramDiskCache::touch(const QString &name, qint64 nowMs) const
{
    // Not there (evicted meanwhile, or no folder): no entry of its own either.
    if (!QFileInfo(m_folder + u'/' + name).isFile())
        return;
    MediaDiskCacheFolder(m_folder, {kIndexName.toString(), false, {}, m_maxTotalBytes, std::nullopt})
        .touch(name, nowMs);
}

QString DiagramDiskCache::keep(const QString &name, const QByteArray &bytes, qint64 nowMs) const
{
    if (!QDir().mkpath(m_folder))
        return u"cannot make the folder "_s + m_folder;
    const MediaDiskCacheFolder folder(m_folder, {kIndexName.toString(), false, {}, m_maxTotalBytes, std::nullopt});
    if (QString error = writeMediaCacheFileNow(folder.pathOf(name), bytes); !error.isEmpty())
        return error;
    // Noted after the write worked and before the trim, so the trim finds the new file in the
    // index with its time of use.
    folder.markCached(name, nowMs);
    folder.enforceMaxTotal(nowMs);
    return {};
}

} // namespace nolk
