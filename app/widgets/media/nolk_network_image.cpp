/*
 * Loads one picture from a local file, the network or an SVG document and paints it in a widget.
 * The constructor starts the load, and static coroutines do the waiting; after a wait they check
 * that the widget still exists and that their generation is current before touching it. Raster
 * loads step down from local file to URL to fallback URL, SVG loads from local file to URL. A load
 * that is still current ends by setting the phase, asking for a repaint and emitting a signal, and
 * paintEvent picks what to draw by that phase.
 */
#include "app/widgets/media/nolk_network_image.h"

#include "app/common/text/text_values.h"
#include "app/services/media/media_url_cache_keys.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kNolkMediaImageTag = u"NolkMediaImage";

const QString kNolkMediaAlbumIcon = u"assets/icons/nolk/album.svg"_s;

} // namespace

// The key is built from the member because the parameter has already been moved from. This relies
// on m_url being declared before m_stableKey in the class.
NolkStableNetworkImage::NolkStableNetworkImage(QString url, qreal scale)
    : m_url(std::move(url))
    , m_scale(scale)
    , m_stableKey(mediaUrlImageCacheKey(m_url))
{
}

QString NolkStableNetworkImage::toString() const
{
    return u"NolkStableNetworkImage(\""_s + m_stableKey + u"\", scale: "_s + QString::number(m_scale) + u')';
}

QCoro::Task<MediaImageResult> NolkStableNetworkImage::load(MediaProgress progress) const
{
    return MediaImageLoader::instance().load(m_url, std::move(progress));
}

size_t qHash(const NolkStableNetworkImage &image, size_t seed)
{
    // Equality compares the key alone, so pictures that differ just in scale must hash alike.
    // Hashing image.scale() instead of the constant would break that rule for hashed containers.
    return qHashMulti(seed, image.stableKey(), 1.0);
}

NolkMediaImage::NolkMediaImage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"nolk-media-image"_s);
    start();
}

// Defaulted here, where QSvgRenderer is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
NolkMediaImage::~NolkMediaImage() = default;

void NolkMediaImage::start()
{
    // A coroutine that resumes with a number other than the current one drops its result.
    const int generation = ++m_generation;
    const QString url = trimmedOrEmpty(m_params.url);
    const QString local = trimmedOrEmpty(m_params.localPath);
    const QPointer<NolkMediaImage> self(this);
    if (isSvgMediaSource(m_params.fileName, m_params.mimeType, m_params.localPath, m_params.url)) {
        // A URL that isOssImageProcessUrl accepts is not used as an SVG source, so without a local
        // file it ends as "empty", just like a blank URL.
        const QString network = url.isEmpty() || isOssImageProcessUrl(url) ? QString() : url;
        if (local.isEmpty() && network.isEmpty()) {
            fail(u"empty"_s);
            return;
        }
        spawn(kNolkMediaImageTag, u"loadSvg"_s, loadSvg(self, local, network, generation));
        return;
    }
    if (!local.isEmpty()) {
        spawn(kNolkMediaImageTag, u"loadLocal"_s, loadLocal(self, local, generation));
        return;
    }
    if (url.isEmpty()) {
        fail(u"empty"_s);
        return;
    }
    spawn(kNolkMediaImageTag, u"loadNetwork"_s, loadNetwork(self, url, generation));
}

void NolkMediaImage::showPicture(QImage picture)
{
    // The picture and phase are stored before the signal goes out, so a slot that reads phase() or
    // picture() sees the finished state.
    m_picture = std::move(picture);
    m_phase = Phase::picture;
    update();
    Q_EMIT loaded();
}

void NolkMediaImage::fail(const QString &error)
{
    m_phase = Phase::failed;
    m_error = error;
    update();
    Q_EMIT failed(error);
}

QCoro::Task<> NolkMediaImage::loadLocal(QPointer<NolkMediaImage> self, QString path, int generation)
{
    QCoro::Task<MediaImageResult> decode = decodeMediaImageFile(path, MediaImageLoader::instance().limits().maxPixels);
    MediaImageResult result = co_await std::move(decode);
    // The pointer is tested first: the widget may have been destroyed during the wait, and then
    // m_generation cannot be read.
    if (!self || self->m_generation != generation)
        co_return;
    if (result.ok()) {
        self->showPicture(result.image);
        co_return;
    }
    Log::warning(kNolkMediaImageTag, u"local picture not shown: "_s + QFileInfo(path).fileName());
    const QString url = trimmedOrEmpty(self->m_params.url);
    if (url.isEmpty()) {
        self->fail(u"local"_s);
        co_return;
    }
    // The network attempt keeps the same generation, since it continues this load rather than
    // starting a new one.
    spawn(kNolkMediaImageTag, u"loadNetwork"_s, loadNetwork(self, url, generation));
}

QCoro::Task<> NolkMediaImage::loadNetwork(QPointer<NolkMediaImage> self, QString url, int generation)
{
    const NolkStableNetworkImage image(url);
    // The callback holds a QPointer and the generation by value, so a report that arrives after
    // the widget is gone or has moved on is ignored.
    QCoro::Task<MediaImageResult> load = image.load([self, generation](qint64 received, qint64 total) {
        if (self && self->m_generation == generation)
            Q_EMIT self->progressed(received, total);
    });
    MediaImageResult result = co_await std::move(load);
    if (!self || self->m_generation != generation)
        co_return;
    if (result.ok()) {
        self->showPicture(result.image);
        co_return;
    }
    const QString fallback = trimmedOrEmpty(self->m_params.fallbackUrl);
    const bool usable = !fallback.isEmpty() && fallback != trimmedOrEmpty(self->m_params.url);
    // The flag allows a single switch. With URL A and fallback B, a failure of A evicts A and
    // loads B; if B fails too, the flag is already set and the load ends as "network". A fallback
    // equal to the URL is skipped, as it would repeat the same request.
    if (!self->m_usingFallback && usable) {
        self->m_usingFallback = true;
        MediaImageLoader::instance().evict(trimmedOrEmpty(self->m_params.url));
        spawn(kNolkMediaImageTag, u"loadNetwork"_s, loadNetwork(self, fallback, generation));
        co_return;
    }
    self->fail(u"network"_s);
}

QCoro::Task<> NolkMediaImage::loadSvg(QPointer<NolkMediaImage> self, QString path, QString url, int generation)
{
    QByteArray bytes;
    if (!path.isEmpty()) {
        QCoro::Task<QByteArray> read = readMediaSvgFile(path);
        bytes = co_await std::move(read);
        if (!self || self->m_generation != generation)
            co_return;
    }
    auto renderer = std::make_unique<QSvgRenderer>();
    // The local bytes are parsed inside this condition, so a file that loads well skips the
    // download. An absent, empty or unparsable file falls through to the URL when there is one.
    if ((bytes.isEmpty() || !renderer->load(bytes)) && !url.isEmpty()) {
        QCoro::Task<MediaDownloadResult> download = downloadMediaBytes(url, kMediaSvgMaxBytes);
        MediaDownloadResult body = co_await std::move(download);
        if (!self || self->m_generation != generation)
            co_return;
        bytes = body.bytes;
        // A new renderer replaces the one that may have rejected the local bytes. If the download
        // brought nothing it stays invalid, and the check below reports "svg".
        renderer = std::make_unique<QSvgRenderer>();
        if (!bytes.isEmpty())
            renderer->load(bytes);
    }
    if (!renderer->isValid()) {
        Log::warning(kNolkMediaImageTag, u"SVG picture not shown"_s);
        self->fail(u"svg"_s);
        co_return;
    }
    self->m_svg = std::move(renderer);
    self->m_phase = Phase::svg;
    self->update();
    Q_EMIT self->loaded();
}

void NolkMediaImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    const NolkColors colors = nolkColors(this);
    switch (m_phase) {
    case Phase::loading: return;
    case Phase::picture:
        // A cover fit reaches past the box on one axis, so the overflow is clipped.
        painter.setClipRect(box);
        painter.drawImage(nolkMediaFitRect(m_picture.size(), box, m_params.fit), m_picture);
        return;
    case Phase::svg: {
        // An SVG is shown whole on white with a margin, whatever fit the parameters ask for.
        painter.fillRect(box, Qt::white);
        const qreal pad = nolkSpace(this).inlineTight();
        const QRectF inner = box.adjusted(pad, pad, -pad, -pad);
        m_svg->render(&painter, nolkMediaFitRect(m_svg->defaultSize(), inner, NolkMediaFit::contain));
        return;
    }
    case Phase::failed: {
        painter.fillRect(box, colors.backgroundSubtle);
        const qreal edge = nolkIconSize(this).control();
        const QRectF icon(box.center() - QPointF(edge / 2, edge / 2), QSizeF(edge, edge));
        NolkIcon::paint(painter, icon, kNolkMediaAlbumIcon, colors.textSecondary, false);
        return;
    }
    }
}

} // namespace nolk
