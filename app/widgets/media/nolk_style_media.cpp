/*
 * Paints the two kinds of window backdrop: a theme's picture over the canvas colour, and a pair of
 * soft colour blobs that drift behind the content. The picture canvas resolves its media from the
 * design pack, looks the source up in a coroutine and hands SVG parsing and rendering to workers;
 * a generation number makes results of an abandoned lookup fall away. The ambient background
 * advances a frame time on a timer, draws one shared frame for that time, and lets opaque
 * descendants paint their own part of the same frame. Theme changes reach both widgets through
 * event().
 */
#include "app/widgets/media/nolk_style_media.h"

#include "app/common/text/text_values.h"
#include "app/services/media/media_image_loader.h"
#include "app/services/media/media_url_cache_keys.h"
#include "app/services/media/theme_background_cache_service.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QEasingCurve>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QBoxLayout>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace nolk_style_media_internal {

constexpr auto kStyleMediaTag = u"NolkCanvasBackground";

// Renders of an SVG background kept per canvas, in KiB: a few window sizes.
constexpr int kCanvasSvgRenderCacheKiB = 48 * 1024;

struct CanvasSvgSource {
    QByteArray bytes;
    QSizeF size;
};

// On a worker: the document and the size it asks for; empty when it does not parse.
CanvasSvgSource canvasSvgSourceNow(const QByteArray &bytes)
{
    // The view box wins over the default size when it has an area. A document with no usable size
    // is rejected as well, because fitting it later would divide by its width and height. Empty
    // bytes in the result mean that there is no SVG to show.
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid())
        return {};
    const QSizeF size = renderer.viewBoxF().isEmpty() ? QSizeF(renderer.defaultSize()) : renderer.viewBoxF().size();
    if (size.isEmpty())
        return {};
    return {bytes, size};
}

// On a worker: the part of the fitted document that falls on the canvas.
QImage canvasSvgRenderNow(const QByteArray &bytes, QSize canvas, QRectF target, qreal dpr)
{
    // The worker parses its own renderer from the bytes, so no renderer object is shared between
    // threads. The canvas and target are both in device pixels, and under a cover fit the target
    // is larger than the canvas, hence the clip.
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid() || canvas.isEmpty())
        return {};
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRect(QPoint(), canvas));
    renderer.render(&painter, target);
    painter.end();
    // Set after painting: a ratio set earlier would scale the painter's coordinates, while the
    // target is already in device pixels.
    image.setDevicePixelRatio(dpr);
    return image;
}

// On a worker: a copy that does not decode is no copy.
void canvasForgetBackgroundNow(const QString &path)
{
    QFile::remove(path);
}

QCoro::Task<MediaImageResult> canvasLoadNetworkBackground(QString url)
{
    const QString fileName = QUrl(url).fileName();
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QString>> ensuring = ThemeBackgroundCacheService::ensureCached(fileName, url);
    const std::optional<QString> path = co_await std::move(ensuring);
    if (!path)
        co_return MediaImageResult {{}, MediaImageError::network};
    QCoro::Task<MediaImageResult> decode = decodeMediaImageFile(*path, MediaImageLoader::instance().limits().maxPixels);
    MediaImageResult result = co_await std::move(decode);
    // The cached file is removed when decoding fails, so the broken copy is not what the next
    // lookup finds. The wait on the removal means the file has been dealt with before the caller
    // gets its result.
    if (!result.ok()) {
        QFuture<void> forgetting = QtConcurrent::run(&canvasForgetBackgroundNow, *path);
        co_await forgetting;
    }
    co_return result;
}

// Edge of the cached blob pictures: the blob is soft, so a small picture
// scaled up looks the same as a full-size gradient and costs far less.
constexpr int kAmbientBlobPictureEdge = 192;
// The gradient's last stop: the part of a blob's circle that has colour.
constexpr qreal kAmbientBlobCore = 0.64;

// One blob's path. The alignment places its layout box in the widget, with -1 and 1 at the two
// edges and 0 at the centre. The drift is the shift in logical pixels at full progress, the scales
// apply at progress 0 and 1, and the period is the time of one sweep, so a round trip takes twice
// as long.
struct AmbientBlobShape {
    QColor NolkColors::*color;
    QPointF alignment;
    QPointF drift;
    qreal startScale;
    qreal endScale;
    int periodMs;
};

const AmbientBlobShape kAmbientBlobs[2] = {
    {&NolkColors::backgroundAmbientStart, {-0.8, -0.15}, {90, -70}, 1.0, 1.28, NolkAmbientBackground::kPrimaryPeriodMs},
    {&NolkColors::backgroundAmbientEnd,
     {-0.35, 0.85},
     {-85, -80},
     1.12,
     0.92,
     NolkAmbientBackground::kSecondaryPeriodMs},
};

// Accepts a JSON number or a string holding one, so " 0.85 " gives 0.85. Anything else gives
// nullopt, which leaves the default to the caller.
std::optional<qreal> styleMediaNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

const QEasingCurve &ambientEaseInOut()
{
    // Built once and shared, since it is read for each blob in each animated frame. The single
    // segment ends at (1, 1), as QEasingCurve requires of a complete spline.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

QVBoxLayout *styleMediaHost(QWidget *owner, QWidget *child)
{
    // Creating the layout with the owner installs it there, and adding the child reparents it to
    // the owner, which then deletes it. A null child leaves an empty layout.
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    return layout;
}

} // namespace nolk_style_media_internal

bool NolkStyleMedia::hasDesktopBackground() const
{
    return !trimmedOrEmpty(desktopBackground).isEmpty();
}

bool NolkStyleMedia::isNetworkSource() const
{
    // Lower-cased for the comparison alone, so a scheme in capitals counts as a network source
    // too.
    const QString lower = trimmedOrEmpty(desktopBackground).toLower();
    return lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s);
}

std::optional<QString> NolkStyleMedia::assetPath() const
{
    // Only a bundled file has an asset path. With pack "dawn" and background "sky.svg" the result
    // is assets/theme_backgrounds/dawn/sky.svg.
    if (!hasDesktopBackground() || isNetworkSource() || packId.isEmpty())
        return std::nullopt;
    return u"assets/theme_backgrounds/"_s + packId + u'/' + trimmedOrEmpty(desktopBackground);
}

QString NolkStyleMedia::suggestedCacheName() const
{
    if (!hasDesktopBackground())
        return u"background.jpg"_s;
    const QString trimmed = trimmedOrEmpty(desktopBackground);
    if (isNetworkSource()) {
        // Taking the URL's path first drops the query, so a path /a/sky.png followed by ?v=2
        // suggests sky.png.
        const QString path = QUrl(trimmed).path();
        const QString last = path.section(u'/', -1);
        if (!last.isEmpty())
            return last;
    }
    return trimmed;
}

NolkStyleMedia resolveNolkStyleMedia(Brightness brightness, NolkThemeStyle style)
{
    const NolkDesignStylePackage *package = NolkDesignStyleCatalog::peek(NolkThemeStyles::designPack(style));
    if (!package)
        return {};
    const BrightnessScheme scheme = brightness == Brightness::Dark ? BrightnessScheme::dark : BrightnessScheme::light;
    NolkStyleMedia media;
    media.packId = package->stylePackId();
    const QJsonValue asset = package->semanticAt(u"media.backgroundAsset"_s, scheme);
    if (asset.isObject()) {
        const QJsonValue desktop = asset.toObject().value(u"desktop"_s);
        // A bare number in the pack is accepted as a name, so 12 becomes "12". Blank text leaves
        // desktopBackground unset.
        const QString text = desktop.isString()
            ? desktop.toString().trimmed()
            : (desktop.isDouble() ? QString::number(desktop.toDouble()) : QString());
        if (!text.isEmpty())
            media.desktopBackground = text;
    }
    const QJsonValue fit = package->semanticAt(u"media.fitCover"_s, scheme);
    // Only the exact string "contain" selects that fit; a missing value, a value of another type
    // or an unknown word means cover.
    media.fit = fit.toString(u"cover"_s) == u"contain" ? NolkMediaFit::contain : NolkMediaFit::cover;
    media.backgroundOpacity
        = styleMediaNumber(package->semanticAt(u"compositing.contentStrong"_s, scheme)).value_or(1.0);
    return media;
}

NolkStyleMedia NolkStyleMediaContext::nolkMedia(const QWidget *widget)
{
    const NolkColors colors = nolkColors(widget);
    return resolveNolkStyleMedia(colors.brightness, colors.style);
}

QColor NolkStyleMediaContext::nolkScaffoldCanvasColor(const QWidget *widget)
{
    return nolkColors(widget).backgroundCanvas;
}

QColor NolkStyleMediaContext::nolkCanvasBackgroundOverlayColor(const QWidget *widget)
{
    // Over a canvas, its own media decides: that is the picture to let through.
    const NolkCanvasBackground *canvas = nullptr;
    // The walk starts at the widget itself and stops at the nearest canvas. Without one, the
    // theme's media decides.
    for (const QWidget *up = widget; up && !canvas; up = up->parentWidget())
        canvas = qobject_cast<const NolkCanvasBackground *>(up);
    // This asks whether a background is named, not whether it has loaded, so the overlay does not
    // change colour when the picture arrives.
    if (canvas ? canvas->media().hasDesktopBackground() : nolkMedia(widget).hasDesktopBackground())
        return Qt::transparent;
    return nolkColors(widget).backgroundCanvas;
}

QRectF nolkMediaFitRect(const QSizeF &picture, const QRectF &box, NolkMediaFit fit)
{
    // An empty side would mean dividing by zero, so the box itself is returned.
    if (picture.isEmpty() || box.isEmpty())
        return box;
    const qreal sx = box.width() / picture.width();
    const qreal sy = box.height() / picture.height();
    // For a 400x200 picture in a 100x100 box the ratios are 0.25 and 0.5. Cover takes 0.5 and
    // gives 200x100 starting at x = -50, so callers must clip; contain takes 0.25 and gives 100x50
    // starting at y = 25.
    const qreal scale = fit == NolkMediaFit::cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size = picture * scale;
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// ---- NolkCanvasBackground

NolkCanvasBackground::NolkCanvasBackground(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_svgRenders(kCanvasSvgRenderCacheKiB)
{
    setObjectName(u"nolk-canvas-background"_s);
    styleMediaHost(this, child);
    syncMedia();
}

void NolkCanvasBackground::setMediaForTesting(std::optional<NolkStyleMedia> media)
{
    // An override stays in force across theme changes; nullopt goes back to the theme's media.
    m_mediaOverride = std::move(media);
    syncMedia();
}

bool NolkCanvasBackground::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        syncMedia();
    return QWidget::event(event);
}

void NolkCanvasBackground::syncMedia()
{
    const NolkStyleMedia next = m_mediaOverride.value_or(NolkStyleMediaContext::nolkMedia(this));
    // A new lookup is needed only when the source changes. A change of fit or opacity keeps the
    // loaded picture, though an SVG may need a render for the new fit. The test for generation 0
    // makes the first call look up even if the media equals the default.
    const bool restart = next.desktopBackground != m_media.desktopBackground || next.packId != m_media.packId
        || m_lookupGeneration == 0;
    m_media = next;
    if (restart)
        startLookup();
    else
        requestSvgRender();
    update();
}

void NolkCanvasBackground::startLookup()
{
    // Raised before anything is cleared and even when no background follows, so that lookups and
    // renders still under way cannot put the old picture back.
    const int generation = ++m_lookupGeneration;
    m_picture = QImage();
    m_svg.clear();
    m_svgSize = {};
    m_svgRenders.clear();
    m_svgLast = QImage();
    // A render of the previous generation returns without clearing this flag, so it has to be
    // cleared here; otherwise the new document would never be rendered.
    m_svgRendering = false;
    if (!m_media.hasDesktopBackground())
        return;
    // Each lookup takes this back when it ends, provided the canvas still exists.
    ++m_lookupsRunning;
    spawn(kStyleMediaTag, u"lookup"_s, lookup(QPointer<NolkCanvasBackground>(this), m_media, generation));
}

bool NolkCanvasBackground::hasPicture() const
{
    // An SVG counts once a render for the present size and fit is in the cache; the older one that
    // is stretched meanwhile does not.
    if (!m_svg.isEmpty())
        return m_svgRenders.contains(svgRenderKey());
    return !m_picture.isNull();
}

QString NolkCanvasBackground::svgRenderKey() const
{
    // Sizes are in device pixels: 800x600 at a ratio of 1.5 with a cover fit gives
    // "1200x900/cover". Opacity is left out because it is applied while painting, so a change of
    // it needs no new render.
    const QSize canvas = (QSizeF(size()) * devicePixelRatioF()).toSize();
    return QString::number(canvas.width()) + u'x' + QString::number(canvas.height())
        + (m_media.fit == NolkMediaFit::cover ? u"/cover"_s : u"/contain"_s);
}

void NolkCanvasBackground::requestSvgRender()
{
    // One render runs at a time. Requests made meanwhile, as during a drag of the window edge, are
    // dropped, and renderSvg asks again when it finishes, so sizes in between are skipped.
    if (m_svg.isEmpty() || m_svgRendering || size().isEmpty())
        return;
    const QString key = svgRenderKey();
    if (QImage *hit = m_svgRenders.object(key)) {
        // The image is copied, which shares its pixels, because the cache may delete its own entry
        // on a later insert.
        m_svgLast = *hit;
        update();
        return;
    }
    m_svgRendering = true;
    const qreal dpr = devicePixelRatioF();
    // The size, ratio and key are taken together now, so the result is stored under the size it
    // was drawn for even if the canvas changes during the render.
    spawn(kStyleMediaTag, u"renderSvg"_s,
          renderSvg(QPointer<NolkCanvasBackground>(this), m_svg, m_svgSize, m_media.fit,
                    (QSizeF(size()) * dpr).toSize(), dpr, key, m_lookupGeneration));
}

QCoro::Task<> NolkCanvasBackground::renderSvg(QPointer<NolkCanvasBackground> self, QByteArray svg, QSizeF svgSize,
                                              NolkMediaFit fit, QSize canvas, qreal dpr, QString key, int generation)
{
    const QRectF target = nolkMediaFitRect(svgSize, QRectF(QPointF(), QSizeF(canvas)), fit);
    QFuture<QImage> work = QtConcurrent::run(&canvasSvgRenderNow, std::move(svg), canvas, target, dpr);
    QImage image = co_await work;
    // A stale render leaves m_svgRendering alone: startLookup has already reset it, and it may now
    // belong to a newer render.
    if (!self || self->m_lookupGeneration != generation)
        co_return;
    self->m_svgRendering = false;
    if (image.isNull()) {
        // A document that parsed but does not draw shows the canvas colour.
        self->m_svg.clear();
        self->update();
        co_return;
    }
    // The cost is in KiB to match the cache limit, and at least 1. A 1200x900 render takes
    // 4,320,000 bytes and costs 4218, so eleven of them fit within 49152.
    const int costKiB = int(qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    // Kept before the next line moves the image into the cache, so paintEvent has something to
    // stretch while another size renders.
    self->m_svgLast = image;
    self->m_svgRenders.insert(key, new QImage(std::move(image)), costKiB);
    self->update();
    // The canvas may have changed size while this one rendered.
    self->requestSvgRender();
}

void NolkCanvasBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    requestSvgRender();
}

// Picks the loader by source: network URL, bundled SVG or bundled raster picture. The media is a
// copy, so a theme change during a wait cannot alter what this lookup loads. The SVG branch
// finishes on its own because it stores a document to render later, while the others share the
// ending below.
QCoro::Task<> NolkCanvasBackground::lookup(QPointer<NolkCanvasBackground> self, NolkStyleMedia media, int generation)
{
    MediaImageResult result;
    if (media.isNetworkSource()) {
        // The background cache's disk copy, downloaded the first time.
        QCoro::Task<MediaImageResult> load = canvasLoadNetworkBackground(media.desktopBackground->trimmed());
        result = co_await std::move(load);
    } else if (const std::optional<QString> asset = media.assetPath();
               asset && isSvgMediaSource(*asset, std::nullopt, std::nullopt, std::nullopt)) {
        QCoro::Task<QByteArray> read = readMediaSvgFile(NolkIcons::resourcePath(*asset));
        QByteArray bytes = co_await std::move(read);
        QFuture<CanvasSvgSource> parse = QtConcurrent::run(&canvasSvgSourceNow, std::move(bytes));
        CanvasSvgSource source = co_await parse;
        // Counted out before the generation check, so that a superseded lookup leaves the count
        // too.
        if (self)
            --self->m_lookupsRunning;
        if (!self || self->m_lookupGeneration != generation)
            co_return;
        // A missing or broken document shows the canvas colour alone.
        self->m_svg = std::move(source.bytes);
        self->m_svgSize = source.size;
        self->requestSvgRender();
        self->update();
        co_return;
    } else if (asset) {
        QCoro::Task<MediaImageResult> decode
            = decodeMediaImageFile(NolkIcons::resourcePath(*asset), MediaImageLoader::instance().limits().maxPixels);
        result = co_await std::move(decode);
    }
    // As in the SVG branch, the count drops even when the result is about to be discarded.
    if (self)
        --self->m_lookupsRunning;
    if (!self || self->m_lookupGeneration != generation)
        co_return;
    // A failure shows the canvas colour alone.
    self->m_picture = result.ok() ? result.image : QImage();
    self->update();
}

void NolkCanvasBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Painted at full opacity before the picture, because a contain fit leaves margins and a
    // translucent picture lets this colour through.
    painter.fillRect(rect(), nolkColors(this).backgroundCanvas);
    if (!m_media.hasDesktopBackground())
        return;
    // The opacity comes from the design pack unchecked, so it is held to the range 0 to 1 here.
    painter.setOpacity(std::clamp(m_media.backgroundOpacity, 0.0, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    if (!m_svg.isEmpty()) {
        // The render covers the canvas exactly; an older one is stretched until the new size is ready.
        const QImage *current = m_svgRenders.object(svgRenderKey());
        const QImage &shown = current ? *current : m_svgLast;
        if (!shown.isNull())
            painter.drawImage(QRectF(rect()), shown);
        return;
    }
    if (m_picture.isNull())
        return;
    painter.drawImage(nolkMediaFitRect(m_picture.size(), rect(), m_media.fit), m_picture);
}

// ---- NolkAmbientBackground

NolkAmbientBackground::NolkAmbientBackground(bool enabled, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_enabled(enabled)
    , m_frames(new QTimer(this))
    , m_frameAt(Clock::current().monotonic())
{
    setObjectName(u"nolk-ambient-background"_s);
    styleMediaHost(this, child);
    m_frames->setInterval(kNolkAmbientFrameMs);
    connect(m_frames, &QTimer::timeout, this, [this] {
        // Moving the frame time is what makes frame() draw anew; repaints between two ticks reuse
        // the same image.
        m_frameAt = Clock::current().monotonic();
        updateFrame();
    });
    connect(&DesktopAppearance::instance(), &DesktopAppearance::changed, this, [this] {
        // Reduced motion turned on or off moves the blobs: the frame is drawn again.
        m_frameDrawnAt = std::chrono::milliseconds(-1);
        syncMotion();
        updateFrame();
    });
    // The widget is not visible yet, so this does not start the timer; showEvent does.
    syncMotion();
}

NolkAmbientBackground::~NolkAmbientBackground() = default;

void NolkAmbientBackground::setEnabledBlobs(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    syncMotion();
    updateFrame();
}

bool NolkAmbientBackground::drawsBlobs() const
{
    const NolkColors colors = nolkColors(this);
    // One visible colour is enough. With both fully transparent the plain canvas is painted and no
    // timer runs.
    return m_enabled && (colors.backgroundAmbientStart.alpha() > 0 || colors.backgroundAmbientEnd.alpha() > 0);
}

bool NolkAmbientBackground::reducedMotion() const
{
    return DesktopAppearance::instance().reducedMotion();
}

bool NolkAmbientBackground::isAnimating() const
{
    return m_frames->isActive();
}

void NolkAmbientBackground::syncMotion()
{
    const bool run = drawsBlobs() && !reducedMotion() && isVisible();
    if (run && !m_frames->isActive()) {
        // The frame time stood still while the timer was stopped. Taking the clock again puts the
        // first frame at the blobs' present position.
        m_frameAt = Clock::current().monotonic();
        m_frames->start();
    } else if (!run)
        m_frames->stop();
}

qreal NolkAmbientBackground::progressAt(int blob, std::chrono::milliseconds at) const
{
    // A fixed progress holds the blobs in one place, whatever the time.
    if (reducedMotion())
        return kReducedMotionProgress;
    const qint64 period = kAmbientBlobs[blob].periodMs;
    // The phase runs over a sweep there and a sweep back. With a period of 10000 ms, 4000 ms gives
    // 0.4, while 13000 ms is on the way back and gives (20000 - 13000) / 10000 = 0.7. The easing
    // is applied after that, so both directions slow down at their ends.
    const qint64 phase = at.count() % (2 * period);
    const qreal t = phase <= period ? qreal(phase) / period : qreal(2 * period - phase) / period;
    return ambientEaseInOut().valueForProgress(t);
}

qreal NolkAmbientBackground::blobProgress(int blob) const
{
    // Uses the clock as it is now, so the value can be slightly ahead of the frame last drawn.
    return progressAt(blob, Clock::current().monotonic());
}

QRectF NolkAmbientBackground::blobRectAt(int blob, qreal p) const
{
    const AmbientBlobShape &shape = kAmbientBlobs[blob];
    // For a 1000x800 widget the box is 1350x576. Blob 0 starts with its top left at (-35, 95.2)
    // and its centre at (640, 383.2), with an edge of 576. At full progress the drift moves the
    // centre to (730, 313.2) and the scale of 1.28 makes the edge 737.28.
    const QSizeF box(width() * 1.35, height() * 0.72);
    // Aligned as laid out, then moved and scaled about its centre as painted.
    const QPointF topLeft((width() - box.width()) / 2 * (1 + shape.alignment.x()),
                          (height() - box.height()) / 2 * (1 + shape.alignment.y()));
    const QPointF centre = QRectF(topLeft, box).center() + shape.drift * p;
    const qreal scale = shape.startScale + (shape.endScale - shape.startScale) * p;
    const qreal edge = std::min(box.width(), box.height()) * scale;
    return QRectF(centre - QPointF(edge / 2, edge / 2), QSizeF(edge, edge));
}

QRectF NolkAmbientBackground::blobRect(int blob) const
{
    return blobRectAt(blob, blobProgress(blob));
}

const QImage &NolkAmbientBackground::blobPicture(int blob)
{
    const QColor color = nolkColors(this).*kAmbientBlobs[blob].color;
    // The picture depends on the colour alone, since size and place are applied when it is drawn.
    // It is rebuilt when a theme change brings another colour.
    if (m_blobPictures[blob].isNull() || m_blobColors[blob] != color) {
        QImage picture(kAmbientBlobPictureEdge, kAmbientBlobPictureEdge, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        const qreal radius = kAmbientBlobPictureEdge / 2.0;
        QRadialGradient gradient(QPointF(radius, radius), radius);
        // The outer stops keep the blob's own red, green and blue and drop just the alpha, so the
        // edge fades without a shift of hue.
        QColor clear = color;
        clear.setAlpha(0);
        gradient.setColorAt(0, color);
        gradient.setColorAt(kAmbientBlobCore, clear);
        gradient.setColorAt(1, clear);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(picture.rect());
        m_blobPictures[blob] = picture;
        m_blobColors[blob] = color;
    }
    return m_blobPictures[blob];
}

void NolkAmbientBackground::paintFrame(QPainter &painter, std::chrono::milliseconds at)
{
    painter.fillRect(rect(), nolkColors(this).backgroundCanvas);
    if (!drawsBlobs())
        return;
    // Only the picture's coloured core is drawn: past the gradient's last stop it is clear.
    const auto core = [](const QRectF &whole) {
        // Applied to both source and target, so the scale between them stays the same. Of the 192
        // pixel picture the middle 122.88 are read, and a blob with an edge of 576 covers 368.64
        // on screen.
        QRectF middle(QPointF(), whole.size() * kAmbientBlobCore);
        middle.moveCenter(whole.center());
        return middle;
    };
    // Scaled without smoothing: the gradient changes by less than a colour
    // level from one pixel of the picture to the next, and the smooth path
    // costs several times as much a frame.
    for (int blob = 0; blob < 2; ++blob) {
        const QImage &picture = blobPicture(blob);
        painter.drawImage(core(blobRectAt(blob, progressAt(blob, at))), picture, core(QRectF(picture.rect())));
    }
}

// Finds the nearest ambient background above the widget and also registers the widget for repaints
// with its frame. Null means that there is none or that it draws no blobs now; in the second case
// the widget stays registered.
NolkAmbientBackground *NolkAmbientBackground::drawingBlobsBehind(QWidget *widget)
{
    for (QWidget *up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto *ambient = qobject_cast<NolkAmbientBackground *>(up)) {
            // Known before the blobs come: the frame that turns them on paints it too.
            if (!ambient->m_paintsUnder.contains(widget))
                ambient->m_paintsUnder.append(widget);
            return ambient->drawsBlobs() ? ambient : nullptr;
        }
    }
    return nullptr;
}

const QImage &NolkAmbientBackground::frame()
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // Drawn again when the pixel size, the ratio or the frame time differs. Other methods set
    // m_frameDrawnAt to -1 to force this when colours or motion settings change and the time may
    // not.
    if (m_frame.size() != pixels || m_frame.devicePixelRatio() != dpr || m_frameDrawnAt != m_frameAt) {
        // Opaque when the canvas is, so that a paint copies it rather than blends it.
        const QImage::Format format = nolkColors(this).backgroundCanvas.alpha() == 255
            ? QImage::Format_RGB32
            : QImage::Format_ARGB32_Premultiplied;
        // The buffer is reused from frame to frame and allocated again only for a new size or
        // format.
        if (m_frame.size() != pixels || m_frame.format() != format)
            m_frame = QImage(pixels, format);
        // Set before the painter opens, so that paintFrame can work in the widget's logical
        // coordinates.
        m_frame.setDevicePixelRatio(dpr);
        // The frame's canvas fill covers an opaque picture whole.
        if (format != QImage::Format_RGB32)
            m_frame.fill(Qt::transparent);
        QPainter painter(&m_frame);
        paintFrame(painter, m_frameAt);
        m_frameDrawnAt = m_frameAt;
    }
    return m_frame;
}

void NolkAmbientBackground::updateFrame()
{
    // Schedules this widget's own repaint; the descendants are handled below.
    update();
    // An opaque descendant is not painted again with its ancestor: each one
    // that paints the frame itself is asked on its own.
    m_paintsUnder.removeIf([](const QPointer<QWidget> &under) { return under.isNull(); });
    for (const QPointer<QWidget> &under : std::as_const(m_paintsUnder))
        under->update();
}

void NolkAmbientBackground::paintFrameUnder(QPainter &painter, const QWidget *descendant, const QRect &area)
{
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    // The painter works in the descendant's coordinates, so the frame is shifted back by the
    // descendant's offset. For one at (40, 30) the frame is drawn at (-40, -30), which puts the
    // frame's point (40, 30) at its corner. The widget passed in must lie below this one, as mapTo
    // requires.
    painter.drawImage(QPoint() - descendant->mapTo(this, QPoint()), frame());
    painter.restore();
}

void NolkAmbientBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!drawsBlobs()) {
        // Without blobs a plain fill is enough, so the window-sized image is released; frame()
        // allocates it again when they return.
        m_frame = QImage();
        painter.fillRect(rect(), nolkColors(this).backgroundCanvas);
        return;
    }
    painter.drawImage(QPoint(), frame());
}

bool NolkAmbientBackground::event(QEvent *event)
{
    if (nolkIsThemeEvent(event)) {
        // New colours: the frame is drawn again.
        m_frameDrawnAt = std::chrono::milliseconds(-1);
        syncMotion();
        updateFrame();
    }
    return QWidget::event(event);
}

void NolkAmbientBackground::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Visibility is one of the timer's conditions, so the motion is settled again once the widget
    // is shown.
    syncMotion();
}

void NolkAmbientBackground::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The picture of a window-sized frame is not kept while nothing shows it.
    m_frame = QImage();
    // Once the widget counts as hidden this stops the timer, so no frames are timed for a window
    // that nobody sees.
    syncMotion();
}

} // namespace nolk
