#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// Downloaded desktop backgrounds of the visual styles, kept 30 days by their
// modification time; named by the hash of the URL without its signature.
// Folder work runs on a worker thread.
class ThemeBackgroundCacheService final {
public:
    static constexpr qint64 kMaxAgeMicroseconds = qint64(2592000) * 1000000;
    static constexpr QStringView kFolderName = u"theme_background_cache";

    static QString folder();

    [[nodiscard]] static QCoro::Task<std::optional<QString>> cachedPathForUrl(QString url, QString fileName);
    [[nodiscard]] static QCoro::Task<std::optional<QString>> ensureCached(QString fileName, QString url);
};

} // namespace nolk
