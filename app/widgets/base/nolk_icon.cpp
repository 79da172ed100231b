/*
 * Draws tinted SVG icons and a turning busy indicator, both as widgets and through static paint
 * functions for other controls. An icon passes through three caches: a parsed renderer per asset,
 * an untinted image per pixel size, and a tinted pixmap per colour, so repeated paints only copy
 * pixels. These caches are shared by the whole process and hold no lock, so painting belongs on
 * the GUI thread, which QPixmap needs anyway. Colour, size and mirroring are resolved at paint
 * time, which lets ambient theme values apply without being copied into the widget.
 */
#include "app/widgets/base/nolk_icon.h"

#include "app/theme/nolk_theme_context.h"
#include "runtime/clock/clock.h"

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtSvg/QSvgRenderer>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

QString nolkIcon(const char *name)
{
    return u"assets/icons/nolk/"_s + QString::fromLatin1(name) + u".svg"_s;
}

// Built on first use. Entries are full asset paths made by nolkIcon(), because the lookup compares
// the whole path and not the bare name.
const QSet<QString> &mirroredPaths()
{
    static const QSet<QString> paths = [] {
        QSet<QString> set;
        for (const char *name : {"back", "chevron-right", "send-left", "send-right", "sidebar-collapse",
                                 "editor-indent", "editor-outdent"})
            set.insert(nolkIcon(name));
        return set;
    }();
    return paths;
}

// Paths listed here are drawn in their own colours: both effectiveColor() and NolkIcon::paint()
// drop the tint for them.
const QSet<QString> &brandPaths()
{
    static const QSet<QString> paths = [] {
        QSet<QString> set;
        for (const char *name :
             {"alipay",      "caldav",       "dingtalk",     "dropbox",       "exchange",        "feishu",
              "figma",       "github",       "gmail",        "google",        "google-calendar", "google-contacts",
              "google-docs", "google-drive", "google-forms", "google-sheets", "google-slides",   "icloud-calendar",
              "jira",        "notion",       "outlook",      "salesforce",    "slack",           "teams",
              "wechat",      "wecom",        "zoom"})
            set.insert(u"assets/icons/nolk/brand-"_s + QString::fromLatin1(name) + u".svg"_s);
        return set;
    }();
    return paths;
}

// Parses each asset once. A renderer that failed to load stays in the map too, so it is not tried
// again, and the caller gets null. Entries are never removed, so a returned pointer stays valid.
QSvgRenderer *rendererFor(const QString &asset)
{
    // Never destroyed: the renderers are QObjects, which must not outlive the application's destruction.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> *const cache
        = new QHash<QString, std::shared_ptr<QSvgRenderer>>;
    QHash<QString, std::shared_ptr<QSvgRenderer>> &renderers = *cache;
    auto it = renderers.find(asset);
    if (it == renderers.end())
        it = renderers.insert(asset, std::make_shared<QSvgRenderer>(NolkIcons::resourcePath(asset)));
    return it->get()->isValid() ? it->get() : nullptr;
}

// The asset drawn once per pixel size, in its own colours: every tint of it starts from this.
QImage shapeFor(const QString &asset, int pixels)
{
    // The limit counts bytes, as each entry costs pixels * pixels * 4: a 32-pixel icon costs 4096,
    // so 1024 of them fit.
    static QCache<QString, QImage> cache(4 * 1024 * 1024);
    const QString key = asset + u'/' + QString::number(pixels);
    if (QImage *hit = cache.object(key))
        return *hit;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Clearing it also makes an asset that cannot be loaded
    // come out as an empty picture.
    image.fill(Qt::transparent);
    if (QSvgRenderer *renderer = rendererFor(asset)) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer->render(&p, QRectF(0, 0, pixels, pixels));
    }
    // The cache owns the heap copy and may evict it on a later insert, so callers get the local
    // image, which shares the same pixels.
    cache.insert(key, new QImage(image), pixels * pixels * 4);
    return image;
}

// Tinted rasters per (asset, pixel size, colour): painting a list of icons blits,
// and a new tint (another theme) costs a fill, not another SVG render.
QPixmap rasterFor(const QString &asset, int pixels, const std::optional<QColor> &color)
{
    static QCache<QString, QPixmap> cache(8 * 1024 * 1024);
    // The colour part includes alpha, so an opaque 112233 at 40 pixels ends in "/40/ff112233",
    // while "-" stands for untinted.
    const QString key
        = asset + u'/' + QString::number(pixels) + u'/' + (color ? QString::number(color->rgba(), 16) : u"-"_s);
    if (QPixmap *hit = cache.object(key))
        return *hit;
    // This image shares its pixels with the cached shape, so the tint below must go to a detached
    // copy or the untinted original would be lost.
    QImage image = shapeFor(asset, pixels);
    if (color) {
        // Every painted pixel takes the colour and keeps its own coverage.
        image.detach();
        QPainter p(&image);
        // SourceIn multiplies the fill by the alpha already there: a half-transparent colour on a
        // half-covered pixel gives a quarter alpha, and empty pixels stay empty.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), *color);
    }
    auto *pixmap = new QPixmap(QPixmap::fromImage(image));
    cache.insert(key, pixmap, pixels * pixels * 4);
    return *pixmap;
}

} // namespace

bool NolkIcons::mirrorsInRtl(const QString &path)
{
    return mirroredPaths().contains(path);
}
bool NolkIcons::isBrandAsset(const QString &path)
{
    return brandPaths().contains(path);
}

QString NolkIcons::resourcePath(const QString &assetPath)
{
    // A path that already has the prefix is not given a second one. Such a path matches neither
    // the mirrored nor the brand set, whose entries start with "assets/".
    if (assetPath.startsWith(u":/"))
        return assetPath;
    return u":/"_s + assetPath;
}

NolkIcon::NolkIcon(QString asset, QWidget *parent)
    : QWidget(parent)
    , m_asset(std::move(asset))
{
    nolkInstallAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NolkIcon::setAsset(const QString &asset)
{
    // The edge does not depend on the asset, so a repaint is enough and the layout stays as it is.
    m_asset = asset;
    update();
}

void NolkIcon::setIconSize(std::optional<qreal> size)
{
    m_size = size;
    updateGeometry();
    update();
}

void NolkIcon::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

void NolkIcon::setColorRole(std::optional<QColor NolkColors::*> role)
{
    m_colorRole = role;
    update();
}

void NolkIcon::setSemanticLabel(const QString &label)
{
    m_semanticLabel = label;
}

void NolkIcon::setMatchTextDirection(std::optional<bool> match)
{
    m_matchTextDirection = match;
    update();
}

qreal NolkIcon::edge() const
{
    if (m_size)
        return *m_size;
    return NolkIconTheme::of(this).size.value_or(20);
}

// The first match wins: brand mark, explicit colour, theme role, then the ambient icon theme. An
// empty result means the asset keeps its own colours.
std::optional<QColor> NolkIcon::effectiveColor() const
{
    if (NolkIcons::isBrandAsset(m_asset))
        return std::nullopt;
    if (m_color)
        return m_color;
    if (m_colorRole)
        return nolk(this).*(*m_colorRole);
    return NolkIconTheme::of(this).color;
}

bool nolkMirrorsHere(const QWidget *widget, const QString &asset)
{
    return NolkIcons::mirrorsInRtl(asset) && widget->layoutDirection() == Qt::RightToLeft;
}

bool NolkIcon::mirrored() const
{
    // An explicit setting replaces the lookup in the path set, but even true flips the icon only
    // in a right-to-left layout.
    const bool matches = m_matchTextDirection.value_or(NolkIcons::mirrorsInRtl(m_asset));
    return matches && layoutDirection() == Qt::RightToLeft;
}

QSize NolkIcon::sizeHint() const
{
    // Rounded up so a fractional icon fits: an edge of 18.5 asks for 19, and paintEvent() centres
    // the box with 0.25 to spare on each side.
    const int e = static_cast<int>(std::ceil(edge()));
    return {e, e};
}

NolkSemantics NolkIcon::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::Graphic;
    s.label = m_semanticLabel;
    // An icon without a label is treated as decoration and hidden from accessibility.
    s.hidden = m_semanticLabel.isEmpty();
    return s;
}

void NolkIcon::paint(QPainter &painter, const QRectF &rect, const QString &asset, const std::optional<QColor> &color,
                     bool mirrored)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rasterises at device resolution: a 20-wide rect at ratio 1.5 gives 30 pixels. The minimum of
    // 1 avoids a null image for an empty rect. Only the width counts, so a rect that is not square
    // stretches the icon.
    const int pixels = std::max(1, static_cast<int>(std::lround(rect.width() * dpr)));
    // Brand marks are checked again here because other controls call this directly with a colour
    // of their own.
    QPixmap pixmap = rasterFor(asset, pixels, NolkIcons::isBrandAsset(asset) ? std::nullopt : color);
    pixmap.setDevicePixelRatio(dpr);
    painter.save();
    if (mirrored) {
        // Maps x to twice the centre minus x: for a rect from 10 to 30, the edge at 10 lands on 30
        // and the reverse. The translation must come before the scale.
        painter.translate(rect.center().x() * 2, 0);
        painter.scale(-1, 1);
    }
    painter.drawPixmap(rect, pixmap, QRectF(0, 0, pixmap.width(), pixmap.height()));
    painter.restore();
}

void NolkIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal e = edge();
    const QRectF box((width() - e) / 2, (height() - e) / 2, e, e);
    paint(painter, box, m_asset, effectiveColor(), mirrored());
}

NolkSpinner::NolkSpinner(QWidget *parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    nolkInstallAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(900);
    // A loop count of -1 repeats without end. Nothing in this class stops the animation, so it
    // runs for as long as the widget lives.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Keeps turning under reduced motion too: it is the only sign of progress.
    m_animation->start();
}

NolkSpinner::~NolkSpinner() = default;

void NolkSpinner::setSpinnerSize(std::optional<qreal> size)
{
    m_size = size;
    updateGeometry();
}

void NolkSpinner::setColor(std::optional<QColor> color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

qreal NolkSpinner::edge() const
{
    if (m_size)
        return *m_size;
    return nolkIconSize(this).inlineSize();
}

QColor NolkSpinner::effectiveColor() const
{
    if (m_color)
        return *m_color;
    if (const auto ambient = NolkIconTheme::of(this).color)
        return *ambient;
    return nolk(this).textPrimary;
}

bool NolkSpinner::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QSize NolkSpinner::sizeHint() const
{
    const int e = static_cast<int>(std::ceil(edge()));
    return {e, e};
}

NolkSemantics NolkSpinner::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::Animation;
    s.hidden = true;
    s.busy = true;
    return s;
}

// For an edge of 24 the stroke is 1.8 and the radius 8 - 0.9 = 7.1, so the outer rim lies exactly
// 8 from the centre. Moving the origin to the centre first makes the rotation turn the ring about
// itself.
void NolkSpinner::paint(QPainter &painter, const QRectF &rect, const QColor &color, qreal turns)
{
    const qreal s = std::min(rect.width(), rect.height());
    const qreal w = strokeWidth(s);
    const qreal r = ringRadius(s);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    painter.rotate(turns * 360.0);
    QColor track = color;
    track.setAlphaF(color.alphaF() * 0.25);
    QPen pen(track, w, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring(-r, -r, 2 * r, 2 * r);
    painter.drawEllipse(ring);
    // QPainter holds a copy of the pen, so the new colour takes effect only after the pen is set
    // again.
    pen.setColor(color);
    painter.setPen(pen);
    // From the top, a quarter turn clockwise (Qt counts angles anticlockwise).
    painter.drawArc(ring, 90 * 16, -90 * 16);
    painter.restore();
}

qreal NolkSpinner::currentTurn()
{
    // The remainder gives callers at the same moment the same phase: a count of 2250 leaves 450,
    // half a turn. The widget's own paintEvent() uses its animation instead.
    return static_cast<qreal>(Clock::current().monotonic().count() % 900) / 900.0;
}

void NolkSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal e = edge();
    paint(painter, QRectF((width() - e) / 2, (height() - e) / 2, e, e), effectiveColor(),
          m_animation->currentValue().toReal());
}

} // namespace nolk
