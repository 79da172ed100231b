/*
 * Scrolls an area by dragging its viewport with the left button, through an event filter that
 * keeps its state from press to release. The press is only noted; moves go on to the viewport
 * until the drag distance is reached, then each one shifts both scroll bars and is consumed. The
 * filter is a child of the area, so parent() leads back to it and no separate pointer is kept.
 */
#include "app/widgets/desktop/nolk_desktop_scroll_behavior.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

namespace nolk {

NolkDesktopScrollBehavior *NolkDesktopScrollBehavior::install(QAbstractScrollArea *area)
{
    return new NolkDesktopScrollBehavior(area);
}

NolkDesktopScrollBehavior::NolkDesktopScrollBehavior(QAbstractScrollArea *area)
    : QObject(area)
{
    area->viewport()->installEventFilter(this);
}

bool NolkDesktopScrollBehavior::eventFilter(QObject *watched, QEvent *event)
{
    // Not a QPointer to the area: while the area is being destroyed its
    // viewport still sends events, and the area is no scroll area any more.
    auto *area = qobject_cast<QAbstractScrollArea *>(parent());
    if (!area || watched != area->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_dragging = false;
            m_pressPosition = m_lastPosition = mouse->position().toPoint();
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The held buttons are checked too: if the release never reached the viewport, m_pressed
        // would still be set and plain hovering would scroll.
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPoint position = mouse->position().toPoint();
        if (!m_dragging) {
            // manhattanLength adds both axes: with a drag distance of 10, a move of 6 across and 4
            // down starts the drag, 9 straight down does not.
            if ((position - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
                return false;
            m_dragging = true;
        }
        // On the move that starts the drag, m_lastPosition is still the press position, so the
        // list catches up the whole distance at once.
        const QPoint delta = position - m_lastPosition;
        m_lastPosition = position;
        QScrollBar *vertical = area->verticalScrollBar();
        QScrollBar *horizontal = area->horizontalScrollBar();
        // Subtracting makes the content follow the pointer: at value 100, a move 12 down gives 88.
        // setValue keeps the result inside the bar's range.
        vertical->setValue(vertical->value() - delta.y());
        horizontal->setValue(horizontal->value() - delta.x());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const bool wasDragging = m_dragging;
        m_pressed = false;
        m_dragging = false;
        // A drag ends without the click it would otherwise complete.
        return wasDragging;
    }
    default: return false;
    }
}

} // namespace nolk
