#include "app/pages/calendar/widgets/calendar_paint_layer.h"

#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

#include <cmath>

namespace nolk {

namespace {
// Device rows a band of straight edges may have: 31 rows of three spans
// reach the pool's threshold. The rows of a corner hold more spans each.
constexpr int kStraightBandRows = 28;
constexpr int kLeastBandRows = 8;
} // namespace

void calendarPaintInBands(QPainter &painter, const QRectF &area, bool translucent, const std::function<void()> &draw,
                          qreal radius)
{
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m11();
    const bool whole = device.type() <= QTransform::TxScale && scale >= 1 && scale == device.m22()
        && scale == std::floor(scale) && device.dx() == std::floor(device.dx())
        && device.dy() == std::floor(device.dy());
    const int rows = std::max(kLeastBandRows, kStraightBandRows - int(std::ceil(radius * scale / 2)));
    const int step = whole ? std::max(1, rows / int(scale)) : 0;
    // The pen reaches half a pixel past the box, its antialiasing one more.
    const int top = int(std::floor(area.top())) - 2;
    const int bottom = int(std::ceil(area.bottom())) + 2;
    if (!translucent || step == 0 || bottom - top <= step) {
        draw();
        return;
    }
    const int left = int(std::floor(area.left())) - 2;
    const int width = int(std::ceil(area.right())) + 2 - left;
    for (int y = top; y < bottom; y += step) {
        painter.save();
        painter.setClipRect(QRect(left, y, width, std::min(step, bottom - y)), Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

void CalendarPaintLayer::release()
{
    m_picture = QImage();
    m_memory = QImage();
    m_valid = false;
}

void CalendarPaintLayer::reserve(const QSize &size, qreal ratio)
{
    const QSize pixels = size * ratio;
    if (pixels.isEmpty() || (m_picture.width() >= pixels.width() && m_picture.height() >= pixels.height()))
        return;
    m_picture = QImage();
    m_memory = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_memory.fill(Qt::transparent);
    m_valid = false;
}

void CalendarPaintLayer::takeMemory(CalendarPaintLayer &other)
{
    // A picture made to its size owns its memory; one drawn in memory made
    // ready does not.
    // A layer with memory of its own keeps it, and the other its picture.
    QImage &theirs = other.m_memory.isNull() ? other.m_picture : other.m_memory;
    if (&other == this || !m_memory.isNull() || !m_picture.isNull() || theirs.isNull())
        return;
    QImage memory = std::move(theirs);
    other.release();
    m_picture = QImage();
    m_memory = std::move(memory);
    m_valid = false;
}

void CalendarPaintLayer::paint(const QWidget &widget, QPainter &painter, const QRect &exposed, const void *theme,
                               const std::function<void(QPainter &, const QRect &area)> &draw)
{
    const qreal ratio = widget.devicePixelRatioF();
    // A fractional ratio would place the picture between device pixels and blur it.
    if (ratio != std::floor(ratio)) {
        release();
        draw(painter, exposed);
        return;
    }
    const bool same = m_valid && m_size == widget.size() && m_ratio == ratio && m_theme == theme
        && m_direction == widget.layoutDirection();
    const QRect visible = widget.visibleRegion().boundingRect();
    if (same && !m_area.contains(exposed) && !exposed.contains(visible)) {
        // A strip scrolled into sight: drawn as it comes, the rest from the
        // picture, which stays for the next time the part it holds is shown.
        painter.save();
        painter.setClipRegion(QRegion(exposed).subtracted(m_area), Qt::IntersectClip);
        draw(painter, exposed);
        painter.restore();
    } else if (!same || !m_area.contains(exposed)) {
        // The part in sight, so that the next exposure of it draws nothing anew.
        m_area = (visible | exposed) & widget.rect();
        m_size = widget.size();
        m_ratio = ratio;
        m_theme = theme;
        m_direction = widget.layoutDirection();
        m_valid = true;
        if (m_area.isEmpty()) {
            m_picture = QImage();
            return;
        }
        const QSize pixels = m_area.size() * ratio;
        if (m_picture.size() != pixels) {
            // Memory made ready (by reserve(), for the room, or handed on by
            // another canvas) holds the picture when it has room for it and
            // is not far larger; its pages already written stay written. The
            // picture is its own size all the same, so it draws as one made to size.
            constexpr QImage::Format format = QImage::Format_ARGB32_Premultiplied;
            const qsizetype bytes = qsizetype(pixels.width()) * pixels.height() * 4;
            const auto holds = [&](qsizetype memory) { return memory >= bytes && memory <= 2 * bytes; };
            // The last picture made to its size is memory already written: a
            // canvas a little wider or narrower than before (a drawer sliding,
            // a window resized) draws in it rather than in fresh pages.
            if (!holds(m_memory.sizeInBytes()) && m_memory.isNull() && holds(m_picture.sizeInBytes()))
                m_memory = std::move(m_picture);
            if (!holds(m_memory.sizeInBytes()) && m_room) {
                const QSize room = m_room->size() * ratio;
                if (holds(qsizetype(room.width()) * room.height() * 4)) {
                    m_picture = QImage();
                    m_memory = QImage(room, format);
                }
            }
            if (holds(m_memory.sizeInBytes())) {
                m_picture = QImage(m_memory.bits(), pixels.width(), pixels.height(), pixels.width() * 4, format);
            } else {
                m_picture = QImage(pixels, format);
                m_memory = QImage();
            }
        }
        m_picture.setDevicePixelRatio(ratio);
        // Fonts sized in points measure as on the widget.
        m_picture.setDotsPerMeterX(qRound(widget.logicalDpiX() / 0.0254));
        m_picture.setDotsPerMeterY(qRound(widget.logicalDpiY() / 0.0254));
        m_picture.fill(Qt::transparent);
        QPainter layer(&m_picture);
        layer.setRenderHints(painter.renderHints());
        layer.translate(-m_area.topLeft());
        layer.setClipRect(m_area);
        layer.setLayoutDirection(painter.layoutDirection());
        layer.setFont(painter.font());
        draw(layer, m_area);
    }
    if (!m_picture.isNull())
        painter.drawImage(m_area.topLeft(), m_picture);
}

} // namespace nolk
