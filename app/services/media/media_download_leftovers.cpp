#include "app/services/media/media_download_leftovers.h"

#include "app/services/media/chat_image_cache_service.h"
#include "app/services/media/file_preview_service.h"
#include "app/services/media/media_disk_cache.h"
#include "app/services/media/theme_background_cache_service.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace nolk {

void removeStaleMediaDownloads()
{
    // The caches are looked at only when they exist: the sweep makes none of them.
    const QStringList caches {ChatImageCacheService::folder(), FilePreviewService::folder(),
                              ThemeBackgroundCacheService::folder()};
    for (const QString &folder : caches) {
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink())
            removeLeftoverMediaCachePartials(folder);
    }
    // Checked to be ours (0700, not a link) before anything in it goes.
    const QString temporary = FilePreviewService::tempFolder();
    if (!temporary.isEmpty())
        removeLeftoverMediaCachePartials(temporary);
}

} // namespace nolk
