/*
 * Draws the panels that other widgets sit on: a rounded fill, an optional border, a shadow and an
 * optional rounded clip of the single child. The shadow lies outside the panel's own rectangle, so
 * a sibling widget stacked beneath paints it, and syncUnderlay keeps that sibling aligned.
 * Clipping masks the child to fully covered pixels and lays small corner widgets over the arcs,
 * all recomputed by syncClip. Colours, radius and padding are looked up when needed, with explicit
 * overrides ahead of the variant's theme values. The divider, header and menu build on the same
 * theme lookups and refresh their metrics on theme events.
 */
#include "app/widgets/base/nolk_surface.h"

#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"

#include <QtGui/QImage>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/qdrawutil.h>

#include <cmath>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Paints its surface's shadow from behind it.
class ShadowUnderlay final : public QWidget {
public:
    ShadowUnderlay(NolkSurface *surface, QWidget *parent)
        : QWidget(parent)
        , m_surface(surface)
    {
        // The underlay reaches past the surface over the host's area, so without this it would
        // take clicks meant for widgets lying under the shadow.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("nolk-surface-shadow"));
    }
    // Distance in pixels from the surface's edge to the underlay's edge. syncUnderlay sets it
    // together with the geometry, and the two must agree or the shadow shifts against the surface.
    qreal reach = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The surface's destructor only schedules this widget for deletion, so a paint can still
        // arrive after the surface is gone.
        if (!m_surface)
            return;
        QPainter painter(this);
        // Recovers the surface's rectangle in local coordinates: with a reach of 12, a 100x60
        // surface has a 124x84 underlay and the box is 100x60 at (12, 12).
        const QRectF box = QRectF(reach, reach, width() - 2 * reach, height() - 2 * reach);
        // A plain surface fills its box opaquely over the shadow but for its
        // rounded corners: the shadow's middle under it is never seen.
        const NolkSurface &surface = *m_surface;
        const qreal radius = surface.radius();
        // The exact type is compared because a subclass may paint something else, and a graphics
        // effect or translucent fill can let the shadow show through. A subclass such as NolkMenu
        // therefore gets its full shadow painted.
        const bool covers
            = typeid(surface) == typeid(NolkSurface) && !surface.graphicsEffect() && surface.fill().alpha() == 255;
        // Inset by the whole radius so the corners stay outside the covered part: 100x60 with
        // radius 8 leaves 84x44. An empty rectangle claims no coverage.
        const QRectF covered = covers ? box.adjusted(radius, radius, -radius, -radius) : QRectF();
        NolkShadowPainter::paint(painter, box, radius, surface.shadow(), covered);
    }

private:
    QPointer<NolkSurface> m_surface;
};

// One rounded corner of a clipped surface. The child is masked to the
// pixels the shape covers whole, which it paints itself; this draws it over
// the pixels along the arc, blended by how much of each the shape covers, so
// the edge is smooth (a mask alone would cut it to whole pixels) and no
// repaint draws the whole child into a pixmap first.
class RoundedCorner final : public QWidget {
public:
    explicit RoundedCorner(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("nolk-surface-corner"));
    }
    // `square` and `arc` in the child's coordinates, `shape` too.
    void place(QWidget *child, const QRect &square, const QRegion &arc, const QRectF &shape, qreal radius)
    {
        m_child = child;
        m_square = square;
        // The arc and shape are moved so that the square's top left becomes the origin, matching
        // this widget's own coordinates.
        m_arc = arc.translated(-square.topLeft());
        m_shape = shape.translated(-square.topLeft());
        m_radius = radius;
        // This widget is the child's sibling, so the child's position is added to turn child
        // coordinates into the surface's.
        setGeometry(square.translated(child->pos()));
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Limits the work to the arc pixels that need repainting, so an update elsewhere in the
        // square renders nothing.
        const QRegion dirty = event->region() & m_arc;
        if (!m_child || dirty.isEmpty())
            return;
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels to stay sharp: a 20 px square at ratio 1.5 needs 30.
        QPixmap pixmap((QSizeF(size()) * dpr).toSize());
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        // IgnoreMask is essential, since the child's mask removes exactly the pixels wanted here.
        // The window background is not drawn either, so places the child leaves unpainted stay
        // transparent and show the surface's fill.
        m_child->render(&pixmap, QPoint(), QRegion(m_square), QWidget::DrawChildren | QWidget::IgnoreMask);
        QPainter painter(this);
        // Pixels inside the arc's curve are already painted by the child; drawing them twice would
        // make translucent content look denser.
        painter.setClipRegion(dirty);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // With the rendered child as brush, antialiasing of the rounded shape does the blending: a
        // pixel the shape covers by half gets half of the child's colour.
        painter.setBrush(QBrush(pixmap));
        painter.drawRoundedRect(m_shape, m_radius, m_radius);
    }

private:
    QPointer<QWidget> m_child;
    QRect m_square;
    QRegion m_arc;
    QRectF m_shape;
    qreal m_radius = 0;
};

// The pixels of `square` that the rounded `shape` does not cover whole.
QRegion partlyOutside(const QRect &square, const QRectF &shape, qreal radius)
{
    // White drawn on transparent with antialiasing leaves each pixel's coverage in its alpha, and
    // 255 means covered whole.
    QImage coverage(square.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image's scan lines are read.
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(shape.translated(-square.topLeft()), radius, radius);
    }
    QRegion out;
    for (int y = 0; y < coverage.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        // The step is left out because the body advances x, either by one covered pixel or by a
        // whole run of others.
        for (int x = 0; x < coverage.width();) {
            if (qAlpha(line[x]) == 255) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < coverage.width() && qAlpha(line[x]) != 255)
                ++x;
            // One rectangle for each run keeps the region small: alphas 0, 90, 255, 255 give a
            // single rectangle two pixels wide at the row's start.
            out += QRect(square.left() + from, square.top() + y, x - from, 1);
        }
    }
    return out;
}

} // namespace

NolkSurface::NolkSurface(NolkSurfaceVariant variant, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_variant(variant)
    , m_layout(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_StyledBackground, false);
    applyMetrics();
    if (child)
        setChild(child);
}

NolkSurface::~NolkSurface()
{
    // The underlay is a child of the host, not of this surface, so it would outlive the surface if
    // it were not deleted here.
    if (m_underlay)
        m_underlay->deleteLater();
}

// Takes over the child and deletes the previous one, so callers must not keep using the old
// pointer. Null leaves the surface empty.
void NolkSurface::setChild(QWidget *child)
{
    if (m_child) {
        // Out of the layout and out of sight now: the panel measures and
        // shows only its new child, whenever the loop gets to deleting the old.
        m_layout->removeWidget(m_child);
        m_child->hide();
        m_child->deleteLater();
    }
    m_child = child;
    if (child) {
        m_layout->addWidget(child);
        // The layout moves and resizes the child without telling the surface, and the clip is
        // computed in the child's coordinates, so eventFilter has to see those changes.
        child->installEventFilter(this);
    }
    syncClip();
}

void NolkSurface::setVariant(NolkSurfaceVariant variant)
{
    m_variant = variant;
    // The shadow may follow the variant and is painted by another widget, which update() on this
    // one would not refresh.
    syncUnderlay();
    update();
}

void NolkSurface::setPadding(std::optional<QMargins> padding)
{
    // An empty optional returns to the theme's card inset. Margins that move or resize the child
    // bring syncClip in through eventFilter.
    m_padding = padding;
    applyMetrics();
}

void NolkSurface::setBorderRadius(std::optional<qreal> radius)
{
    m_radius = radius;
    syncClip();
    update();
}

void NolkSurface::setClip(bool clip)
{
    m_clip = clip;
    syncClip();
    update();
}

void NolkSurface::syncClip()
{
    if (!m_child)
        return;
    // The surface's outline as the child sees it: a child at (16, 16) in a 200x100 surface gets a
    // shape of that size at (-16, -16).
    const QRectF shape = QRectF(rect()).translated(-m_child->pos());
    // Capped at half the shorter side so opposite corners cannot overlap. With clipping off it is
    // 0, which yields no squares and leads to the clearing path below.
    const qreal r = m_clip ? std::min(radius(), std::min(shape.width(), shape.height()) / 2) : 0;
    // The shape's corner squares, as far as the child reaches into them.
    const int side = static_cast<int>(std::ceil(r));
    const QRect box = shape.toAlignedRect();
    // Padding often keeps the child clear of the corners. With radius 12 and padding 16, the top
    // left square spans -16 to -5 in child coordinates and misses the child; with no padding, a
    // child filling the surface meets all four.
    QList<QRect> squares;
    if (side > 0)
        for (const QRect &square :
             {QRect(box.left(), box.top(), side, side), QRect(box.right() - side + 1, box.top(), side, side),
              QRect(box.left(), box.bottom() - side + 1, side, side),
              QRect(box.right() - side + 1, box.bottom() - side + 1, side, side)})
            if (const QRect reached = square & m_child->rect(); !reached.isEmpty())
                squares.append(reached);
    QRegion outside;
    for (const QRect &square : std::as_const(squares))
        outside += partlyOutside(square, shape, r);
    // Reached when clipping is off, the radius is 0 or the child lies wholly inside the curve. An
    // earlier mask must go, or the child would stay cut.
    if (outside.isEmpty()) {
        if (!m_child->mask().isEmpty())
            m_child->clearMask();
        for (QWidget *corner : std::as_const(m_corners))
            corner->hide();
        return;
    }
    const QRegion mask = QRegion(m_child->rect()) - outside;
    // This runs on each move and resize, so an unchanged mask is not set again.
    if (m_child->mask() != mask)
        m_child->setMask(mask);
    // Corner widgets are kept and reused; the list grows to the largest number needed and the loop
    // below hides the surplus.
    while (m_corners.size() < squares.size())
        m_corners.append(new RoundedCorner(this));
    for (qsizetype i = 0; i < m_corners.size(); ++i) {
        auto *corner = static_cast<RoundedCorner *>(m_corners.at(i));
        if (i >= squares.size()) {
            corner->hide();
            continue;
        }
        corner->place(m_child, squares.at(i), outside & squares.at(i), shape, r);
        // Over the child, which a new child or a raise may have put on top.
        corner->raise();
        corner->show();
    }
}

// Fixes only the axes that are given, rounding to whole pixels, so 10.5 becomes 11. An empty
// optional leaves that axis as it was and does not release an earlier fixed size.
void NolkSurface::setFixedExtent(std::optional<qreal> w, std::optional<qreal> h)
{
    if (w)
        setFixedWidth(static_cast<int>(std::lround(*w)));
    if (h)
        setFixedHeight(static_cast<int>(std::lround(*h)));
}

// Stores which theme colour to use, not its value, so fill() picks up the new theme's colour on
// the next paint.
void NolkSurface::setFillRole(std::optional<QColor NolkColors::*> role)
{
    m_fillRole = role;
    update();
}

void NolkSurface::setBorderRole(std::optional<QColor NolkColors::*> role)
{
    m_borderRole = role;
    update();
}

void NolkSurface::setShadowRole(std::optional<NolkShadowList NolkEffects::*> role)
{
    m_shadowRole = role;
    // The shadow belongs to the underlay, which may have to be created, resized or hidden for the
    // new role; repainting this widget would not do that.
    syncUnderlay();
}

QColor NolkSurface::fill() const
{
    const NolkColors c = nolk(this);
    if (m_fillRole)
        return c.*(*m_fillRole);
    switch (m_variant) {
    case NolkSurfaceVariant::subtle: return c.backgroundSubtle;
    case NolkSurfaceVariant::elevated: return c.backgroundElevated;
    case NolkSurfaceVariant::card:
    case NolkSurfaceVariant::outline: break;
    }
    return c.backgroundSurface;
}

// An empty result means no border at all, and nolkPaintRoundedBox then also drops its half pixel
// inset.
std::optional<QColor> NolkSurface::borderColor() const
{
    if (m_borderRole)
        return nolk(this).*(*m_borderRole);
    if (m_variant == NolkSurfaceVariant::outline)
        return nolk(this).borderDefault;
    return std::nullopt;
}

NolkShadowList NolkSurface::shadow() const
{
    if (m_shadowRole)
        return nolkEffects(this).*(*m_shadowRole);
    switch (m_variant) {
    case NolkSurfaceVariant::card: return nolkEffects(this).card;
    case NolkSurfaceVariant::elevated: return nolkEffects(this).floating;
    case NolkSurfaceVariant::subtle:
    case NolkSurfaceVariant::outline: break;
    }
    // Subtle and outline cast no shadow unless a role is set; the empty list makes syncUnderlay
    // hide the underlay.
    return {};
}

qreal NolkSurface::radius() const
{
    // Tests whether a radius was set, not its value, so an explicit 0 gives square corners instead
    // of the theme's.
    if (m_radius)
        return *m_radius;
    return m_variant == NolkSurfaceVariant::card ? nolkShape(this).containerCard() : nolkShape(this).overlayDialog();
}

QMargins NolkSurface::effectivePadding() const
{
    if (m_padding)
        return *m_padding;
    const int p = static_cast<int>(nolkSpace(this).insetCard());
    return QMargins(p, p, p, p);
}

void NolkSurface::applyMetrics()
{
    m_layout->setContentsMargins(effectivePadding());
}

// Creates, moves, shows or hides the shadow widget to match the surface's current state. It can be
// called repeatedly, and has to run after anything that changes the shadow, geometry, visibility
// or stacking.
void NolkSurface::syncUnderlay()
{
    const NolkShadowList shadows = shadow();
    QWidget *host = parentWidget();
    // A surface without a parent, or one that is its own window, has no host to carry a sibling
    // behind it.
    if (shadows.isEmpty() || !host || isWindow()) {
        if (m_underlay)
            m_underlay->hide();
        return;
    }
    // After the surface moves to another parent, the old underlay sits in the wrong host and
    // cannot be stacked under it, so a new one is made.
    if (!m_underlay || m_underlay->parentWidget() != host) {
        if (m_underlay)
            m_underlay->deleteLater();
        m_underlay = new ShadowUnderlay(this, host);
    }
    auto *underlay = static_cast<ShadowUnderlay *>(m_underlay.data());
    // Rounded up so that the shadow is not cut off and the integer geometry matches the box
    // painted inside it.
    underlay->reach = std::ceil(NolkShadowPainter::extent(shadows));
    const int r = static_cast<int>(underlay->reach);
    // Grows the surface's rectangle on all sides: 100x60 at (20, 30) with a reach of 12 becomes
    // 124x84 at (8, 18).
    underlay->setGeometry(geometry().adjusted(-r, -r, r, r));
    // As a sibling, the underlay does not follow the surface's own show and hide, so its
    // visibility is copied here.
    underlay->setVisible(isVisible());
    underlay->stackUnder(this);
    underlay->update();
}

bool NolkSurface::event(QEvent *event)
{
    // Padding and shadow both come from the theme, so they are refreshed before the clip is
    // recomputed further down.
    if (nolkIsThemeEvent(event)) {
        applyMetrics();
        syncUnderlay();
    }
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    // Raising or lowering the surface leaves the underlay where it was in the stack, so it has to
    // be put back directly beneath.
    case QEvent::ZOrderChange: syncUnderlay(); break;
    default: break;
    }
    if (event->type() == QEvent::Resize || nolkIsThemeEvent(event))
        syncClip();
    return QWidget::event(event);
}

bool NolkSurface::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes the child: the event still goes on to it, as the base class filter does not
    // consume it.
    if (watched == m_child && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        syncClip();
    return QWidget::eventFilter(watched, event);
}

void nolkPaintRoundedBox(QWidget *widget, const QColor &fill, std::optional<QColor> border, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so the inset puts the stroke on whole pixels. A 10x10
    // widget gets a 9x9 box at (0.5, 0.5), and its border fills the outermost pixels.
    const QRectF box = border ? QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(widget->rect());
    const qreal r = std::min(radius, std::min(box.width(), box.height()) / 2);
    painter.setPen(border ? QPen(*border, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, r, r);
}

// Draws the bordered box from a cached nine-part pixmap, so boxes of different sizes but the same
// look share one rendering. Too small a box is drawn directly.
void nolkPaintRoundedBox(QPainter &painter, const QRect &rect, const QColor &fill, const QColor &border, qreal radius)
{
    // The margin has to hold the whole curve plus the half pixel inset: radius 8 gives 9, and two
    // margins around one stretchable pixel make a side of 19.
    const int margin = int(std::ceil(radius)) + 1;
    const int side = 2 * margin + 1;
    const auto outline = [&](QPainter &p, const QRect &box) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    };
    // Below this size the corner pieces would overlap, so the cache is of no use.
    if (rect.width() < side || rect.height() < side) {
        outline(painter, rect);
        return;
    }
    // The corners and a pixel of each edge, rendered once and stretched.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The key has to name everything that changes the rendered piece; a new visual parameter left
    // out of it would bring back a pixmap drawn for other values.
    const QString key = u"nolk-rounded-box/"_s + QString::number(radius) + u'/' + QString::number(fill.rgba(), 16)
        + u'/' + QString::number(border.rgba(), 16) + u'/' + QString::number(ratio);
    QPixmap piece;
    if (!QPixmapCache::find(key, &piece)) {
        piece = QPixmap(QSize(side, side) * ratio);
        piece.setDevicePixelRatio(ratio);
        piece.fill(Qt::transparent);
        QPainter p(&piece);
        outline(p, QRect(0, 0, side, side));
        // Painting must be finished before the pixmap is shared with the cache.
        p.end();
        QPixmapCache::insert(key, piece);
    }
    // The source is in the piece's own pixels.
    const QMargins margins(margin, margin, margin, margin);
    // Target margins are in logical pixels and source margins in device pixels. At ratio 2 the 19
    // px piece is 38 wide, its margins go from 9 to 18, and 2 pixels are left to stretch.
    qDrawBorderPixmap(&painter, rect, margins, piece, QRect(QPoint(), piece.size()), margins * ratio, QTileRules());
}

void NolkSurface::paintEvent(QPaintEvent *)
{
    nolkPaintRoundedBox(this, fill(), borderColor(), radius());
}

NolkDivider::NolkDivider(Qt::Orientation axis, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent)
    , m_axis(axis)
    , m_color(std::move(color))
{
    // The thickness is locked at 1 px across the axis, while the expanding policy lets the line
    // fill the length its layout offers.
    if (axis == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

QSize NolkDivider::sizeHint() const
{
    return m_axis == Qt::Horizontal ? QSize(1, 1) : QSize(1, 1);
}

QColor NolkDivider::lineColor() const
{
    // A colour given at construction stays the same across theme changes; without one, the theme
    // is asked at each paint.
    return m_color.value_or(nolk(this).borderDefault);
}

void NolkDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), lineColor());
}

// Both labels are created without a parent and get this widget as parent when the layout takes
// them in.
NolkHeader::NolkHeader(QString title, QString subtitle, QWidget *parent)
    : QWidget(parent)
    , m_title(
          new NolkText(std::move(title), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold))
    , m_subtitle(
          new NolkText(std::move(subtitle), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular))
{
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    m_subtitle->setMaxLines(1);
    m_subtitle->setEllipsis(true);
    auto *column = new QVBoxLayout(this);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    // Comes after the layout is created, because applyMetrics reaches it through layout(), which
    // is null until then.
    applyMetrics();
}

void NolkHeader::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int h = static_cast<int>(space.insetCard());
    const int v = static_cast<int>(space.stackRelated());
    layout()->setContentsMargins(h, v, h, v);
    layout()->setSpacing(static_cast<int>(space.inlineTight()));
    // A minimum, not a fixed height, so the header can still grow with its text.
    setMinimumHeight(static_cast<int>(nolkGeometry(this).minimumTarget()));
}

bool NolkHeader::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

// The base gets no child at first because the item container is built in the body and handed over
// through setChild. The items go into that container's layout, and so end up owned by the menu.
NolkMenu::NolkMenu(const QList<QWidget *> &items, QWidget *parent)
    : NolkSurface(NolkSurfaceVariant::elevated, nullptr, parent)
    , m_items(nullptr)
{
    auto *content = new QWidget;
    m_items = new QVBoxLayout(content);
    m_items->setContentsMargins(0, 0, 0, 0);
    for (QWidget *item : items)
        m_items->addWidget(item);
    setChild(content);
    setFixedWidth(240);
    const int p = static_cast<int>(nolkSpace(this).stackRelated());
    // The explicit padding replaces the base's larger-scope card inset for this menu.
    setPadding(QMargins(p, p, p, p));
    m_items->setSpacing(static_cast<int>(nolkSpace(this).inlineTight()));
}

bool NolkMenu::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) && m_items) {
        // The padding is stored as plain numbers that override the theme's, so the base cannot
        // refresh it and it is worked out again here. This precedes the base handler, which then
        // syncs the shadow and clip with the new margins.
        const int p = static_cast<int>(nolkSpace(this).stackRelated());
        setPadding(QMargins(p, p, p, p));
        m_items->setSpacing(static_cast<int>(nolkSpace(this).inlineTight()));
    }
    return NolkSurface::event(event);
}

} // namespace nolk
