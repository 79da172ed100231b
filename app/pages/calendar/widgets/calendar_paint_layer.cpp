#include "app/pages/calendar/widgets/calendar_paint_layer.h"

#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

#include <cmath>

namespace nolk {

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
            // Memory made ready for a larger picture holds this one in its
            // top left, its lines as long as that one's; the picture is its
            // own size all the same, so it draws as one made to size.
            const bool within = m_memory.width() >= pixels.width() && m_memory.height() >= pixels.height()
                && m_memory.width() * m_memory.height() <= 2 * pixels.width() * pixels.height();
            if (within) {
                m_picture = QImage(m_memory.bits(), pixels.width(), pixels.height(), m_memory.bytesPerLine(),
                                   QImage::Format_ARGB32_Premultiplied);
            } else {
                m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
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
