#pragma once

#include "runtime/ui/selection_area.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtGui/QMouseEvent>

namespace nolk::test {

// Presses on one widget and drags to a point of another, as a hand does:
// every move goes to the pressed widget.
inline void dragAcross(QWidget *from, QPoint fromPoint, QWidget *to, QPoint toPoint)
{
    const QPointF pressGlobal = from->mapToGlobal(QPointF(fromPoint));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(fromPoint), pressGlobal, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(from, &press);
    const QPointF global = to->mapToGlobal(QPointF(toPoint));
    QMouseEvent move(QEvent::MouseMove, from->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(from, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, from->mapFromGlobal(global), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(from, &release);
}

// The point just after a piece's offset, on its line.
inline QPoint pointAtOffset(const SelectableText *piece, int offset)
{
    const QRectF rect = piece->rectAt(offset);
    return QPoint(int(rect.x()) + 1, int(rect.center().y()));
}

} // namespace nolk::test
