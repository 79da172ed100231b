#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

class QPainter;
class QRectF;

namespace nolk {

// What a calendar canvas painted last, kept as a picture of the part in
// sight: a paint that changes nothing (a view shown again, the page drawn
// for a neighbour's sake, a scroll within it) copies the picture rather than
// drawing hundreds of cards and labels again. The canvas says when what it
// shows changed; its size, pixel ratio, direction and theme are checked here.
class CalendarPaintLayer {
public:
    // What the canvas shows changed: the next paint draws it anew.
    void invalidate() { m_valid = false; }
    // Gives the picture's memory back, as a hidden canvas may.
    void release();
    // Makes memory ready for a picture of up to `size` at `ratio`, written
    // once, so that the first paint of a canvas not shown yet does not pay
    // for fresh pages. A picture that fits in it is drawn in it.
    void reserve(const QSize &size, qreal ratio);
    // A new picture is made in memory for one as large as `room`, written
    // only where drawn: canvases of a page shown one at a time hand it on
    // with takeMemory(), and the one shown next draws in pages already
    // written instead of faulting in fresh ones.
    void setRoom(const QWidget *room) { m_room = room; }
    // Takes `other`'s memory when this layer holds none. `other` is out of
    // sight: it draws anew when it is shown again.
    void takeMemory(CalendarPaintLayer &other);
    bool isValid() const { return m_valid; }

    // Paints `exposed` of `widget` from the picture, first drawing `draw`
    // into it, in the widget's coordinates and clipped to the area given,
    // when the picture is stale or does not cover `exposed`. `theme` is the
    // identity of the theme the widget paints in.
    void paint(const QWidget &widget, QPainter &painter, const QRect &exposed, const void *theme,
               const std::function<void(QPainter &, const QRect &area)> &draw);

private:
    QImage m_picture;
    QImage m_memory; // made ready by reserve() or for the room; the picture may be drawn in it
    QPointer<const QWidget> m_room;
    QRect m_area;
    QSize m_size;
    qreal m_ratio = 0;
    const void *m_theme = nullptr;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    bool m_valid = false;
};

// Calls `draw`, which paints within `area`. Qt hands a translucent fill of
// more than about ninety spans (three a row along straight edges, more along
// a curve) to its thread pool and waits for it, which costs a tall card more
// than its pixels: cut in bands of fewer rows, it is filled on this thread,
// with the same pixels. Each band takes the whole shape through the
// rasteriser again, so the bands are as tall as the corners' `radius` lets
// them be. Only under a whole-pixel scale, where a band's edge is a device
// row and no row is painted twice.
void calendarPaintInBands(QPainter &painter, const QRectF &area, bool translucent, const std::function<void()> &draw,
                          qreal radius = 0);

} // namespace nolk
