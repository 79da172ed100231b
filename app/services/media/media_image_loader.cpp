/*
 * Gets a decoded picture for a URL from the nearest place that has it: the memory cache, then the
 * disk copy, then a download that is stored on disk once it has decoded. Loads with the same image
 * key join one flight, and each caller that gets a good result makes sure it is in memory.
 * Decoding runs on a worker thread, while the cache and the flights are used without a lock on the
 * thread that calls the loader, so those calls belong on one thread.
 */
#include "app/services/media/media_image_loader.h"

#include "app/network/http/api_http_transport.h"
#include "app/services/media/chat_image_cache_service.h"
#include "app/services/media/media_url_cache_keys.h"
#include "runtime/async/single_flight.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QCache>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QThread>
#include <QtGui/QImageReader>

#include <qcoro/qcorofuture.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace media_image_loader_internal {

constexpr auto kMediaImageTag = u"MediaImage";
// Decoded pictures kept in memory, by their size in KiB.
constexpr int kMediaImageCacheKiB = 192 * 1024;

QString mediaImageLogUrl(const QString &url)
{
    // Signatures stay out of the log.
    return mediaUrlCacheStableKey(url);
}

// Access addresses are made https; the local demo's object store, which the
// deployment names with a plain http origin, is reached on that origin.
QString mediaReachableUrl(const QString &url, const QUrl &target)
{
    const QUrl store(DeploymentSettings::current().objectStoreOrigin());
    // Both sides must name the same explicit port, since a URL without one reports -1. With a
    // store on http port 9000, an https URL on that host and port keeps everything after its first
    // six characters, "https:", and gets "http:" in front. The path and the signed query stay
    // untouched.
    if (store.scheme() == u"http"_s && target.scheme() == u"https"_s && target.host() == store.host()
        && store.port() != -1 && target.port() == store.port() && url.startsWith(u"https:"_s))
        return u"http:"_s + url.mid(6);
    return url;
}

} // namespace media_image_loader_internal

QCoro::Task<MediaDownloadResult> downloadMediaBytes(QString url, qint64 maxBytes, MediaProgress progress)
{
    const QString trimmed = url.trimmed();
    const QUrl target(trimmed);
    // Text without a scheme is refused here, before any request, with the same error as a blank
    // URL.
    if (!target.isValid() || target.scheme().isEmpty())
        co_return MediaDownloadResult {{}, MediaImageError::empty};
    ApiHttpRequest request;
    request.path = mediaReachableUrl(trimmed, target);
    request.options.method = u"GET"_s;
    request.options.responseType = ApiHttpResponseType::bytes;
    request.maxBodyBytes = maxBytes;
    // The transport stops at the bound and reports the size that passed it first.
    auto tooLarge = std::make_shared<bool>(false);
    // The flag is shared with the callback because the callback moves away with the request. A
    // body of exactly maxBytes still passes, and the report that crosses the bound is not handed
    // on to the caller's progress.
    request.onReceiveProgress = [tooLarge, maxBytes, progress](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            *tooLarge = true;
        else if (progress)
            progress(received, total);
    };
    QCoro::Task<ApiHttpResult> fetching = ApiHttpTransport::perform(std::move(request), ApiHttpConfig {});
    const ApiHttpResult result = co_await std::move(fetching);
    // Asked before the result itself, because a transfer stopped at the bound would otherwise be
    // reported as a network failure.
    if (*tooLarge)
        co_return MediaDownloadResult {{}, MediaImageError::tooLarge};
    if (!result.isSuccess())
        co_return MediaDownloadResult {{}, MediaImageError::network};
    co_return MediaDownloadResult {result.value().rawBody, MediaImageError::none};
}

// A non-empty path wins and the bytes are then ignored. The two async decoders fill in one of the
// two and leave the other empty.
MediaImageResult decodeMediaImageNow(const QByteArray &bytes, const QString &path, qint64 maxPixels)
{
    // Declared before the reader, so it outlives the reader that points at it.
    QBuffer buffer;
    QImageReader reader;
    if (path.isEmpty()) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(path);
    }
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is asked for before the pixels are decoded, so an oversized picture costs no memory
    // for them. The product needs 64 bits: 50000 x 50000 is 2.5 billion, more than an int holds.
    // Under the default limit 10000 x 10000 just passes and 12000 x 9000 does not.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {{}, MediaImageError::tooLarge};
    QImage image = reader.read();
    if (image.isNull())
        return {{}, MediaImageError::undecodable};
    // Some formats give no size up front; for those this is the first check that can apply.
    if (qint64(image.width()) * image.height() > maxPixels)
        return {{}, MediaImageError::tooLarge};
    return {std::move(image), MediaImageError::none};
}

QCoro::Task<MediaImageResult> decodeMediaImageBytes(QByteArray bytes, qint64 maxPixels)
{
    if (bytes.isEmpty())
        co_return MediaImageResult {{}, MediaImageError::undecodable};
    QFuture<MediaImageResult> work = QtConcurrent::run(&decodeMediaImageNow, std::move(bytes), QString(), maxPixels);
    co_return co_await work;
}

QCoro::Task<MediaImageResult> decodeMediaImageFile(QString path, qint64 maxPixels)
{
    // Passed on, an empty path would make the decoder read the empty bytes and report undecodable
    // instead of empty.
    if (path.isEmpty())
        co_return MediaImageResult {{}, MediaImageError::empty};
    QFuture<MediaImageResult> work = QtConcurrent::run(&decodeMediaImageNow, QByteArray(), std::move(path), maxPixels);
    co_return co_await work;
}

inline namespace media_image_loader_internal {

QByteArray mediaSvgFileBytes(const QString &path)
{
    QFile file(path);
    // The size is checked before reading, so a huge file is never pulled into memory. A file that
    // can't be opened and one that is too large look the same to the caller.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMediaSvgMaxBytes)
        return {};
    return file.readAll();
}

} // namespace media_image_loader_internal

QCoro::Task<QByteArray> readMediaSvgFile(QString path)
{
    QFuture<QByteArray> read = QtConcurrent::run(&mediaSvgFileBytes, std::move(path));
    co_return co_await read;
}

// Cache costs are in KiB, matching the bound. A flight's entry stays only while its key is being
// loaded; load() removes it.
struct MediaImageLoader::State {
    QCache<QString, QImage> decoded {kMediaImageCacheKiB};
    QHash<QString, SingleFlight<MediaImageResult>> flights;
};

MediaImageLoader &MediaImageLoader::instance()
{
    // Never deleted, so the plain pointer that running loads hold stays valid until the process
    // ends.
    static MediaImageLoader *const loader = new MediaImageLoader;
    return *loader;
}

MediaImageLoader::MediaImageLoader()
    : m_state(new State)
{
}

inline namespace media_image_loader_internal {

// The disk copy kept from an earlier load, decoded; an unreadable one goes.
QCoro::Task<std::optional<MediaImageResult>> mediaImageFromDisk(QString url, qint64 maxPixels)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QString>> looking = ChatImageCacheService::instance().cachedPathForImage(url);
    const std::optional<QString> path = co_await std::move(looking);
    if (!path)
        co_return std::nullopt;
    QCoro::Task<MediaImageResult> decode = decodeMediaImageFile(*path, maxPixels);
    MediaImageResult decoded = co_await std::move(decode);
    // Every failed decode counts as unreadable, also a picture over the pixel limit. The file is
    // forgotten before the download, and nullopt tells the caller to go on to the network.
    if (decoded.ok())
        co_return decoded;
    Log::warning(kMediaImageTag, u"disk copy not readable, loaded again: "_s + mediaImageLogUrl(url));
    QCoro::Task<> forgetting = ChatImageCacheService::instance().forgetImage(url);
    co_await std::move(forgetting);
    co_return std::nullopt;
}

// Progress is reported only when the network is used; a disk hit returns without calling it.
QCoro::Task<MediaImageResult> mediaImageFetchAndDecode(QString url, MediaImageLimits limits, MediaProgress progress)
{
    QCoro::Task<std::optional<MediaImageResult>> fromDisk = mediaImageFromDisk(url, limits.maxPixels);
    if (std::optional<MediaImageResult> kept = co_await std::move(fromDisk))
        co_return std::move(*kept);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<MediaDownloadResult> download = downloadMediaBytes(url, limits.maxBytes, std::move(progress));
    MediaDownloadResult body = co_await std::move(download);
    if (body.error != MediaImageError::none) {
        Log::warning(kMediaImageTag,
                     u"download failed ("_s + QString::number(int(body.error)) + u"): "_s + mediaImageLogUrl(url));
        co_return MediaImageResult {{}, body.error};
    }
    // A second handle on the same shared data, not a deep copy: the decoder takes the first, and
    // the original bytes are still needed for the disk.
    const QByteArray bytes = body.bytes;
    QCoro::Task<MediaImageResult> decode = decodeMediaImageBytes(std::move(body.bytes), limits.maxPixels);
    MediaImageResult decoded = co_await std::move(decode);
    // Storing comes after this check, so a body that does not decode is not kept on disk.
    if (!decoded.ok()) {
        Log::warning(kMediaImageTag,
                     u"picture not shown ("_s + QString::number(int(decoded.error)) + u"): "_s + mediaImageLogUrl(url));
        co_return decoded;
    }
    // Kept on disk, so the next start shows it without a download.
    QCoro::Task<std::optional<QString>> storing = ChatImageCacheService::instance().storeImage(url, bytes);
    // The outcome of storing is ignored: a picture that could not be saved is still shown.
    co_await std::move(storing);
    co_return decoded;
}

} // namespace media_image_loader_internal

QCoro::Task<MediaImageResult> MediaImageLoader::load(QString url, MediaProgress progress)
{
    const QString key = mediaUrlImageCacheKey(url);
    if (key.isEmpty())
        co_return MediaImageResult {{}, MediaImageError::empty};
    // The image is copied out at once, since the cache may delete its own object on a later
    // insert. The copy shares its pixels, and the lookup marks the entry as recently used.
    if (const QImage *hit = m_state->decoded.object(key))
        co_return MediaImageResult {*hit, MediaImageError::none};
    // A case's downloads end before its folders go, rather than suspended
    // when the test process exits.
    static bool finishPending = false;
    TestHooks::onResetOnce(finishPending, [this] { finishLoadsForTesting(); });
    // A copy rather than a reference: other loads can add or remove entries while this one is
    // suspended, which would leave a reference into the hash dangling.
    SingleFlight<MediaImageResult> flight = m_state->flights[key];
    const MediaImageLimits limits = m_limits;
    MediaImageLoader *self = this;
    // The work carries the progress of the caller that starts it, so a caller joining a running
    // flight gets the result but no progress. The counter goes up once for each started flight,
    // disk hits included.
    QCoro::Task<MediaImageResult> shared = flight.run([url, limits, progress, self]() {
        ++self->m_decodes;
        return mediaImageFetchAndDecode(url, limits, progress);
    });
    MediaImageResult result = co_await std::move(shared);
    // Several callers may wake with the same result; the first one inserts it.
    if (result.ok() && !m_state->decoded.contains(key)) {
        // At least 1, so tiny pictures count too, and at most the whole bound, because QCache
        // drops an object that costs more. A 4000 x 3000 picture at 4 bytes a pixel costs 46875
        // KiB, so four of them fit.
        const qint64 kib = std::max<qint64>(1, result.image.sizeInBytes() / 1024);
        m_state->decoded.insert(key, new QImage(result.image), int(std::min<qint64>(kib, kMediaImageCacheKiB)));
    }
    // The entry must stay while a flight runs, or the next load of this key would start a second
    // download. Failures are not cached, so a later load tries again.
    if (!flight.isRunning())
        m_state->flights.remove(key);
    co_return result;
}

std::optional<QImage> MediaImageLoader::cached(const QString &url) const
{
    if (const QImage *hit = m_state->decoded.object(mediaUrlImageCacheKey(url)))
        return *hit;
    return std::nullopt;
}

// Only the memory copy goes. The disk copy stays, and a load still running puts its picture back
// when it ends.
void MediaImageLoader::evict(const QString &url)
{
    m_state->decoded.remove(mediaUrlImageCacheKey(url));
}

void MediaImageLoader::clear()
{
    m_state->decoded.clear();
    m_decodes = 0;
}

int MediaImageLoader::loadsInFlightForTesting() const
{
    int running = 0;
    for (const SingleFlight<MediaImageResult> &flight : std::as_const(m_state->flights))
        running += flight.isRunning() ? 1 : 0;
    return running;
}

void MediaImageLoader::finishLoadsForTesting() const
{
    // Processing events is what lets the suspended loads go on. With up to 10 ms of events and 10
    // ms of sleep a turn, 500 turns give up after roughly 10 seconds.
    for (int turn = 0; turn < 500 && loadsInFlightForTesting() > 0; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (loadsInFlightForTesting() > 0)
            QThread::msleep(10);
    }
}

void MediaImageLoader::setLimitsForTesting(MediaImageLimits limits)
{
    const MediaImageLimits previous = m_limits;
    m_limits = limits;
    // Clearing also drops pictures decoded under the test's limits, so they can't answer a later
    // case.
    TestHooks::onReset([this, previous] {
        m_limits = previous;
        clear();
    });
}

} // namespace nolk
