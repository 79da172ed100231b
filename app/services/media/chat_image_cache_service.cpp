/*
 * Keeps chat pictures on disk under names derived from their URLs and hands back file paths.
 * Attachments are found or downloaded by URL and file name, while image bytes already in hand are
 * stored, found and forgotten by URL alone. The public coroutines work out the name, run a
 * blocking helper on a pool thread through QtConcurrent and await it. An empty result means that
 * there is no copy to use, whether it was not found, not fetched or not kept.
 */
#include "app/services/media/chat_image_cache_service.h"

#include "app/services/media/media_disk_cache.h"
#include "app/services/media/media_url_cache_keys.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kChatImageCacheTag = u"ChatImageCache";

// Built anew for each helper call, so pool threads do not share one folder object, and all of them
// work by the same rules.
MediaDiskCacheFolder chatImageCacheFolder()
{
    return MediaDiskCacheFolder(ChatImageCacheService::folder(),
                                MediaDiskCacheRules {ChatImageCacheService::kIndexName.toString(), true,
                                                     ChatImageCacheService::kLegacyIndexName.toString(),
                                                     ChatImageCacheService::kMaxTotalBytes,
                                                     ChatImageCacheService::kMaxAgeMs});
}

std::optional<QString> chatImageLookupNow(QString name, QString hash, qint64 nowMs)
{
    return chatImageCacheFolder().lookup(name, hash, nowMs);
}

bool chatImageMakeRoomNow(qint64 reservation, qint64 nowMs)
{
    return chatImageCacheFolder().makeRoom(reservation, nowMs);
}

// After a download: a missing file or one over the limit is no copy.
std::optional<QString> chatImageKeepNow(QString name, qint64 nowMs)
{
    const MediaDiskCacheFolder cache = chatImageCacheFolder();
    const QFileInfo file(cache.pathOf(name));
    if (!file.isFile())
        return std::nullopt;
    // The size can be judged only now: the reservation made before the download was the caller's
    // figure or a default.
    if (file.size() > ChatImageCacheService::kMaxFileBytes) {
        cache.remove(name);
        return std::nullopt;
    }
    cache.markCached(name, nowMs);
    // Room was made for an estimated size, so the total is enforced again with the real file in
    // place.
    cache.enforceMaxTotal(nowMs);
    return cache.pathOf(name);
}

void chatImageRemoveNow(QString name)
{
    chatImageCacheFolder().remove(name);
}

// A processed variant gets a name of its own: the hash covers its instruction.
std::optional<QString> chatImageNameForImage(const QString &url)
{
    // The empty file name makes the result depend on the URL alone, which is all that storing,
    // finding and forgetting an image have in common.
    const std::optional<QString> name = mediaUrlCacheFilename(url, QString());
    if (!name)
        return std::nullopt;
    const std::optional<QString> process = mediaUrlOssImageProcess(url);
    if (!process)
        return name;
    const QByteArray key = mediaUrlImageCacheKey(url).toUtf8();
    // An MD5 digest is 32 hex digits, so it replaces the first 32 characters of the plain name and
    // keeps what follows: a name ending in ".png" after its hash still ends in ".png".
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex()) + name->mid(32);
}

std::optional<QString> chatImageLookupExactNow(QString name, qint64 nowMs)
{
    // The hash prefix of a processed variant matches nothing else.
    return chatImageCacheFolder().lookup(name, name.left(32) + u'.', nowMs);
}

std::optional<QString> chatImageStoreNow(QString name, QByteArray bytes, qint64 nowMs)
{
    // Tested before room is asked for, so a picture that is too large does not cost other files
    // their place.
    if (bytes.size() > ChatImageCacheService::kMaxFileBytes)
        return std::nullopt;
    const MediaDiskCacheFolder cache = chatImageCacheFolder();
    if (!cache.makeRoom(bytes.size(), nowMs)) {
        Log::warning(kChatImageCacheTag, u"chat_image_cache_full"_s);
        return std::nullopt;
    }
    // An empty string means the write succeeded; only then is the name marked as cached.
    if (const QString error = writeMediaCacheFileNow(cache.pathOf(name), bytes); !error.isEmpty()) {
        Log::warning(kChatImageCacheTag, u"picture not kept: "_s + error);
        return std::nullopt;
    }
    cache.markCached(name, nowMs);
    cache.enforceMaxTotal(nowMs);
    return cache.pathOf(name);
}

} // namespace

ChatImageCacheService &ChatImageCacheService::instance()
{
    static ChatImageCacheService *const service = new ChatImageCacheService;
    return *service;
}

QString ChatImageCacheService::folder()
{
    return StandardPaths::applicationSupport() + u'/' + kFolderName;
}

QCoro::Task<std::optional<QString>> ChatImageCacheService::cachedPathForUrl(QString url, QString fileName)
{
    const std::optional<QString> name = mediaUrlCacheFilename(url, fileName);
    const QString hash = name ? name->left(32) : QString();
    if (!name)
        co_return std::nullopt;
    // The time is read here and passed along, and the strings are copied into the task, so the
    // worker needs nothing from this coroutine.
    QFuture<std::optional<QString>> lookup
        = QtConcurrent::run(&chatImageLookupNow, *name, hash, Clock::current().nowMs());
    co_return co_await lookup;
}

QCoro::Task<std::optional<QString>> ChatImageCacheService::ensureCached(QString fileName, QString url,
                                                                        qint64 expectedSizeBytes, bool forPreview)
{
    const QString trimmed = url.trimmed();
    const std::optional<QString> name = mediaUrlCacheFilename(trimmed, fileName);
    if (trimmed.isEmpty() || !name)
        co_return std::nullopt;
    // The trimmed URL is used for the lookup, the name and the download alike, so stray spaces do
    // not lead to a second copy.
    QCoro::Task<std::optional<QString>> looking = cachedPathForUrl(trimmed, fileName);
    if (std::optional<QString> hit = co_await std::move(looking))
        co_return hit;
    // A known size of 5000 reserves 5000 bytes. Zero or a negative size counts as unknown and
    // takes the preview or the default reservation.
    const qint64 reservation
        = expectedSizeBytes >= 1 ? expectedSizeBytes : (forPreview ? kPreviewReservation : kDefaultReservation);
    // Room is made before the download starts, so a full cache costs no network traffic.
    QFuture<bool> room = QtConcurrent::run(&chatImageMakeRoomNow, reservation, Clock::current().nowMs());
    if (!co_await room) {
        Log::warning(kChatImageCacheTag, u"chat_image_cache_full"_s);
        co_return std::nullopt;
    }
    // chatImageKeepNow looks for this same name in the same folder, so the two must stay in step.
    const QString target = folder() + u'/' + *name;
    QCoro::Task<bool> downloading = downloadMediaCacheFile(trimmed, target, QString::fromUtf16(kChatImageCacheTag));
    if (!co_await std::move(downloading)) {
        // Clears whatever a failed download may have left under the name, and is awaited so that
        // the caller hears of the failure only afterwards.
        QFuture<void> removing = QtConcurrent::run(&chatImageRemoveNow, *name);
        co_await removing;
        co_return std::nullopt;
    }
    // The clock is read again because the download may have taken long; the file is marked with
    // the time it was finished.
    QFuture<std::optional<QString>> keeping = QtConcurrent::run(&chatImageKeepNow, *name, Clock::current().nowMs());
    co_return co_await keeping;
}

QCoro::Task<std::optional<QString>> ChatImageCacheService::cachedPathForImage(QString url)
{
    const std::optional<QString> name = chatImageNameForImage(url);
    if (!name)
        co_return std::nullopt;
    QFuture<std::optional<QString>> lookup
        = QtConcurrent::run(&chatImageLookupExactNow, *name, Clock::current().nowMs());
    co_return co_await lookup;
}

QCoro::Task<std::optional<QString>> ChatImageCacheService::storeImage(QString url, QByteArray bytes)
{
    // Finding, storing and forgetting share this naming function; a change to it in one place only
    // would leave files the others cannot find.
    const std::optional<QString> name = chatImageNameForImage(url);
    // Empty bytes are refused, so an empty picture never replaces a stored one.
    if (!name || bytes.isEmpty())
        co_return std::nullopt;
    QFuture<std::optional<QString>> storing
        = QtConcurrent::run(&chatImageStoreNow, *name, std::move(bytes), Clock::current().nowMs());
    co_return co_await storing;
}

QCoro::Task<> ChatImageCacheService::forgetImage(QString url)
{
    const std::optional<QString> name = chatImageNameForImage(url);
    if (!name)
        co_return;
    QFuture<void> removing = QtConcurrent::run(&chatImageRemoveNow, *name);
    co_await removing;
}

QCoro::Task<std::optional<QString>>
ChatImageCacheService::resolveForPreview(QString fileName, std::optional<qint64> sizeBytes, QString url)
{
    const QString name = fileName.trimmed().isEmpty() ? u"image.jpg"_s : fileName;
    QCoro::Task<std::optional<QString>> looking = cachedPathForUrl(url, name);
    if (std::optional<QString> hit = co_await std::move(looking))
        co_return hit;
    // An unknown size becomes 0, which makes ensureCached take the preview reservation.
    QCoro::Task<std::optional<QString>> ensuring = ensureCached(name, url, sizeBytes.value_or(0), true);
    co_return co_await std::move(ensuring);
}

} // namespace nolk
