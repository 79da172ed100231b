#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// Downloaded chat pictures on disk, named by the hash of their URL without
// its signature, kept 7 days in a folder of at most 200 MiB that loses its
// least recently used files first. Folder work runs on a worker thread.
class ChatImageCacheService final {
public:
    static constexpr qint64 kMaxTotalBytes = 209715200;
    static constexpr qint64 kMaxFileBytes = 209715200;
    static constexpr qint64 kMaxAgeMs = 604800000;
    static constexpr qint64 kPreviewReservation = 8388608;
    static constexpr qint64 kDefaultReservation = 524288;
    static constexpr QStringView kFolderName = u"chat_image_cache";
    static constexpr QStringView kIndexName = u".cache_meta.json";
    static constexpr QStringView kLegacyIndexName = u".lru_access.json";

    static ChatImageCacheService &instance();
    static QString folder();

    [[nodiscard]] QCoro::Task<std::optional<QString>> cachedPathForUrl(QString url, QString fileName);
    [[nodiscard]] QCoro::Task<std::optional<QString>>
    ensureCached(QString fileName, QString url, qint64 expectedSizeBytes = 0, bool forPreview = false);
    [[nodiscard]] QCoro::Task<std::optional<QString>> resolveForPreview(QString fileName,
                                                                        std::optional<qint64> sizeBytes, QString url);

    // Pictures the views downloaded themselves, by their image key: an
    // image-processed variant (a thumbnail) is a file of its own, the plain
    // picture the same file as its chat copy.
    [[nodiscard]] QCoro::Task<std::optional<QString>> cachedPathForImage(QString url);
    // Keeps `bytes` as the copy of `url`; none when they do not fit.
    [[nodiscard]] QCoro::Task<std::optional<QString>> storeImage(QString url, QByteArray bytes);
    // A copy that turned out unreadable goes.
    [[nodiscard]] QCoro::Task<> forgetImage(QString url);

private:
    ChatImageCacheService() = default;
};

} // namespace nolk
