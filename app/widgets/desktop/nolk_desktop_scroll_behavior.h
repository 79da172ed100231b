#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>

class QAbstractScrollArea;

namespace nolk {

// Lets the mouse drag-scroll a list as a finger would on a touch screen. A
// press passes through untouched (clicks still select); once the pointer has
// moved past the drag distance the list follows it and the move is not
// passed on.
class NolkDesktopScrollBehavior final : public QObject {
    Q_OBJECT
public:
    // The behaviour lives as long as the area.
    static NolkDesktopScrollBehavior *install(QAbstractScrollArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit NolkDesktopScrollBehavior(QAbstractScrollArea *area);

    QPoint m_pressPosition;
    QPoint m_lastPosition;
    bool m_pressed = false;
    bool m_dragging = false;
};

} // namespace nolk
