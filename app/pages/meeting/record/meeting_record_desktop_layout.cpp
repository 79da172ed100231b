/*
 * Computes the record window's column widths and places the main and side views by hand, without a
 * Qt layout. A new view, size, theme or direction leads to relayout, which takes the padding off
 * the width, lets MeetingDesktopGridLayout::resolve split the rest, stores the slot and divider
 * rectangles and emits laidOut. A slot is a column's nominal place; the view in it may be wider by
 * its outsets to reach into the padding. Painting uses the stored divider rectangle but works out
 * the divider's extension afresh.
 */
#include "app/pages/meeting/record/meeting_record_desktop_layout.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace nolk {

MeetingLayoutScope MeetingLayoutScope::of(const QWidget *widget)
{
    return MeetingLayoutScope(nolkFoundation(widget));
}

qreal MeetingLayoutScope::getWidthForSpan(int spans) const
{
    // Without this, zero spans would give minus one gap.
    if (spans <= 0)
        return 0;
    // Gaps lie only between spans, so there is one fewer of them. With a gap of 16, four spans
    // give 4 * 73 + 3 * 16 = 340.
    return spans * kSpanUnit + (spans - 1) * m_foundation.spaceSectionDefault;
}

qreal MeetingDesktopGridLayout::shellRightMarginBorrow(const NolkFoundation &foundation, bool hasSideColumn,
                                                       bool sideIsInterpretColumn)
{
    // The docked word panel keeps the whole margin: its own edge needs no scroll bar strip.
    if (hasSideColumn && !sideIsInterpretColumn)
        return 0;
    return foundation.spacePageGutter;
}

MeetingDesktopGridLayout MeetingDesktopGridLayout::resolve(const NolkFoundation &foundation, bool hasSideColumn,
                                                           bool sideIsInterpretColumn, qreal maxWidth)
{
    const MeetingLayoutScope scope(foundation);
    const qreal side = hasSideColumn ? foundation.spaceSectionDefault + 1 + scope.interpretWidth() : 0;
    MeetingDesktopGridLayout layout;
    layout.hasSideColumn = hasSideColumn;
    layout.rightMarginBorrow = shellRightMarginBorrow(foundation, hasSideColumn, sideIsInterpretColumn);
    // With a section spacing of 16 and a gutter of 24, a side column costs 16 + 1 + 340 = 357, so
    // an offer of 1000 leaves 1000 - (357 + 24) = 619. Below the minimum the transcript stays at
    // 100 and the columns run past the offered width.
    layout.transcriptWidth = std::max(kMinTranscriptWidth, maxWidth - (side + layout.rightMarginBorrow));
    layout.mainOutsetStart = foundation.spaceInsetCard;
    layout.mainOutsetEnd = hasSideColumn ? 0 : foundation.spacePageGutter;
    layout.sideOutsetEnd = hasSideColumn && sideIsInterpretColumn ? foundation.spacePageGutter : 0;
    return layout;
}

MeetingRecordDesktopGrid::MeetingRecordDesktopGrid(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("meeting-record-desktop-grid"));
}

void MeetingRecordDesktopGrid::setMainView(QWidget *view)
{
    if (m_main == view)
        return;
    // The replaced main view is deleted, but through the event loop, so a call made from one of
    // its own handlers does not destroy it midway.
    if (m_main) {
        m_main->hide();
        m_main->deleteLater();
    }
    m_main = view;
    if (view) {
        // setParent hides a widget, so show must follow it.
        view->setParent(this);
        view->show();
    }
    relayout();
}

void MeetingRecordDesktopGrid::setSideView(QWidget *view, bool sideIsInterpretColumn)
{
    m_sideIsInterpretColumn = sideIsInterpretColumn;
    if (m_side != view) {
        // Unlike the main view, a side view that leaves is only hidden, so a caller can swap
        // between two views and put the first one back.
        if (m_side)
            m_side->hide();
        m_side = view;
        if (view) {
            view->setParent(this);
            view->show();
        }
    }
    relayout();
}

bool MeetingRecordDesktopGrid::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LayoutDirectionChange)
        relayout();
    return QWidget::event(event);
}

void MeetingRecordDesktopGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void MeetingRecordDesktopGrid::relayout()
{
    const NolkFoundation foundation = nolkFoundation(this);
    const bool hasSide = !m_side.isNull();
    const qreal startPad = foundation.spaceSectionDefault;
    const qreal borrow = MeetingDesktopGridLayout::shellRightMarginBorrow(foundation, hasSide, m_sideIsInterpretColumn);
    // The borrow taken off here is subtracted again in resolve, so the two cancel: the last slot
    // ends one section spacing from the window's edge as long as the transcript is above its
    // minimum. The borrowed strip is reached only through the outsets. The padding may be negative
    // when the gutter is wider than the section spacing.
    const qreal endPad = foundation.spaceSectionDefault - borrow;
    const qreal offered = std::max<qreal>(0, width() - startPad - endPad);
    m_layout = MeetingDesktopGridLayout::resolve(foundation, hasSide, m_sideIsInterpretColumn, offered);
    const int h = height();
    const int top = nolkPx(foundation.spaceStackRelated);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Rectangles in left-to-right order, mirrored for right-to-left.
    const auto place = [this, rtl](qreal x, qreal w, int y, int hh) {
        QRect r(nolkPx(x), y, nolkPx(w), hh);
        // In a width of 1000, a rectangle at 16 that is 600 wide moves to 1000 - 16 - 600 = 384.
        if (rtl)
            r.moveLeft(width() - r.left() - r.width());
        return r;
    };
    qreal x = startPad;
    m_mainSlot = place(x, m_layout.transcriptWidth, 0, h);
    if (m_main)
        m_main->setGeometry(place(x - m_layout.mainOutsetStart,
                                  m_layout.transcriptWidth + m_layout.mainOutsetStart + m_layout.mainOutsetEnd, top,
                                  std::max(0, h - top)));
    x += m_layout.transcriptWidth;
    if (hasSide) {
        m_dividerRect = place(x, 1, 0, h);
        x += 1 + foundation.spaceSectionDefault;
        const qreal sideWidth = MeetingLayoutScope(foundation).interpretWidth();
        m_sideSlot = place(x, sideWidth, 0, h);
        m_side->setGeometry(place(x, sideWidth + m_layout.sideOutsetEnd, top, std::max(0, h - top)));
        m_side->raise();
    } else {
        m_dividerRect = {};
        m_sideSlot = {};
    }
    update();
    Q_EMIT laidOut();
}

void MeetingRecordDesktopGrid::setMainDividerExtension(QWidget *divider, qreal extent)
{
    m_extendedDivider = divider;
    m_dividerExtent = extent;
    // The line moves with its own and its parent's geometry.
    for (QWidget *watched : {divider, divider ? divider->parentWidget() : nullptr})
        if (watched)
            watched->installEventFilter(this);
    update();
}

QRect MeetingRecordDesktopGrid::mainDividerExtensionRect() const
{
    // mapTo needs the grid to be an ancestor of the divider, so a divider that sits elsewhere
    // gives no extension.
    if (!m_extendedDivider || !m_extendedDivider->isVisibleTo(this) || !isAncestorOf(m_extendedDivider))
        return {};
    const QRect line(m_extendedDivider->mapTo(this, QPoint(0, 0)), m_extendedDivider->size());
    const int extent = nolkPx(m_dividerExtent);
    // QRect::right() is the last pixel inside, hence the + 1. For a line at 40 that is 300 wide
    // and an extent of 24, the strip starts at 16, or at 340 when right-to-left.
    return layoutDirection() == Qt::RightToLeft ? QRect(line.right() + 1, line.top(), extent, line.height())
                                                : QRect(line.left() - extent, line.top(), extent, line.height());
}

bool MeetingRecordDesktopGrid::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    // The divider can move without a relayout, so its extension needs a repaint of its own. The
    // event is only observed and still reaches the watched widget.
    case QEvent::Hide: update(); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingRecordDesktopGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor line = nolk(this).borderDefault;
    if (!m_dividerRect.isEmpty())
        painter.fillRect(m_dividerRect, line);
    if (const QRect extension = mainDividerExtensionRect(); !extension.isEmpty())
        painter.fillRect(extension, line);
}

} // namespace nolk
