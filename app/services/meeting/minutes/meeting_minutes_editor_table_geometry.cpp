/*
 * Turns section widths, cell content heights and the controller's picked cell into the rectangles
 * and points that place a minutes table, its handles and its line menu. Column widths and row
 * heights come first; compute() combines them with the controller's indices and mode, and its two
 * rectangles feed the handle origins and the menu offset. Those start from table coordinates,
 * while the final menu placement compares position, anchor and viewport directly, so all three
 * must share one coordinate system. Nothing here keeps state, so results go stale as soon as the
 * table or the controller changes.
 */
#include "app/services/meeting/minutes/meeting_minutes_editor_table_geometry.h"

#include <algorithm>
#include <cmath>

namespace nolk {

// With 700 available, 3 columns and a gutter of 24, the target is 652, each column (652 - 2) / 3,
// about 216.67, and the table 652 again.
MeetingMinutesTableWidths MeetingMinutesTableWidths::of(qreal available, int columns, qreal gutter)
{
    using Style = MeetingMinutesTableStyle;
    MeetingMinutesTableWidths widths;
    // The minimum bounds the whole target, not each column: 60 available with a gutter of 24
    // leaves 12, raised to 48. A width that is not finite or not positive passes through
    // unchanged.
    widths.target = !std::isfinite(available) || available <= 0
        ? available
        : std::max(available - 2 * gutter, Style::minimumColumnWidth);
    if (columns <= 0) {
        widths.columnWidth = Style::defaultColumnWidth;
        widths.tableWidth = 0;
        return widths;
    }
    // Only the borders between columns count here. The floor of 1 keeps widths positive when
    // borders use up the target, at the price of a table wider than it: 60 columns in 48 give 60 +
    // 59 = 119.
    widths.columnWidth = std::max((widths.target - Style::borderWidth * (columns - 1)) / columns, qreal(1));
    widths.tableWidth = widths.columnWidth * columns + Style::borderWidth * (columns - 1);
    return widths;
}

// Heights that are not finite or not positive are skipped, and with none left the row gets the
// default 36. With a padding of 8, contents of 20 and 50 give 50 + 16 + 1 = 67, while a lone 10
// gives 27 and is raised to 36.
qreal meetingMinutesTableRowHeight(const QList<qreal> &contentHeights, qreal cellPadding)
{
    std::optional<qreal> tallest;
    for (qreal height : contentHeights) {
        if (std::isfinite(height) && height > 0)
            tallest = std::max(tallest.value_or(0), height + 2 * cellPadding);
    }
    if (!tallest)
        return MeetingMinutesTableStyle::defaultRowHeight;
    return std::max(MeetingMinutesTableStyle::defaultRowHeight, *tallest + 1);
}

bool meetingMinutesTableLayoutIsOff(qreal stored, qreal wanted)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, counts as off.
    return !(std::abs(stored - wanted) <= 0.5);
}

std::optional<MeetingMinutesTableLayoutMetrics>
MeetingMinutesTableLayoutMetrics::compute(const QList<qreal> &rowHeights, int columns,
                                          const MeetingMinutesTableInteractionController &controller, qreal borderWidth,
                                          qreal columnWidth, qreal tableWidth)
{
    const std::optional<int> row = controller.rowIndex();
    const std::optional<int> column = controller.columnIndex();
    // The indices can outlive a deleted row or column until the controller is reconciled, so they
    // are checked before rowHeights is indexed.
    if (controller.activeTableId().isEmpty() || !row || !column || *row < 0 || *row >= rowHeights.size() || *column < 0
        || *column >= columns)
        return std::nullopt;
    // The height has a border before the first row and after each one, while row and column
    // offsets start at 0. Rows of 36 and 50 with a border of 1 give a height of 89 and put row 1
    // at 37.
    qreal height = borderWidth;
    for (qreal h : rowHeights)
        height += h + borderWidth;
    qreal top = 0;
    for (int i = 0; i < *row; ++i)
        top += rowHeights[i] + borderWidth;
    const qreal left = *column * (borderWidth + columnWidth);
    MeetingMinutesTableLayoutMetrics metrics;
    metrics.tableRect = QRectF(0, 0, tableWidth, height);
    switch (controller.selectionMode()) {
    case MeetingMinutesTableSelectionMode::cell:
        metrics.selectionRect = QRectF(left, top, columnWidth, rowHeights[*row]);
        break;
    case MeetingMinutesTableSelectionMode::row:
        metrics.selectionRect = QRectF(0, top, tableWidth, rowHeights[*row]);
        break;
    case MeetingMinutesTableSelectionMode::column: metrics.selectionRect = QRectF(left, 0, columnWidth, height); break;
    }
    return metrics;
}

qreal meetingMinutesTableHandleLength(qreal inlineTight)
{
    return 2 * inlineTight + 24;
}

// Adding the gutter moves table coordinates into chrome coordinates, and half the length centres
// the handle on the selection. With inlineTight 4, gutter 24 and a centre at 100, the origin is
// (24 + 100 - 16, 24 - 12 - 8) = (108, 4).
QPointF meetingMinutesColumnHandleOrigin(qreal inlineTight, const MeetingMinutesTableLayoutMetrics &metrics,
                                         qreal gutter)
{
    const qreal length = meetingMinutesTableHandleLength(inlineTight);
    return {gutter + metrics.selectionRect.center().x() - length / 2, gutter - 12 - 2 * inlineTight};
}

QPointF meetingMinutesRowHandleOrigin(qreal inlineTight, const MeetingMinutesTableLayoutMetrics &metrics, qreal gutter)
{
    const qreal length = meetingMinutesTableHandleLength(inlineTight);
    return {gutter - 12 - 2 * inlineTight, gutter + metrics.selectionRect.center().y() - length / 2};
}

QPointF meetingMinutesTableMenuOffset(const MeetingMinutesTableLayoutMetrics &metrics,
                                      MeetingMinutesTableSelectionMode mode, qreal gap)
{
    const QRectF &s = metrics.selectionRect;
    const QRectF &table = metrics.tableRect;
    if (mode == MeetingMinutesTableSelectionMode::column) {
        qreal x = s.right() + gap;
        // Past the table's right edge it opens left of the column, when there is room.
        if (x + kMeetingMinutesTableMenuWidth > table.right() + gap) {
            // In a table 600 wide with a gap of 8, a column from 400 to 500 would put the menu at
            // 508 to 728, so it moves to 400 - 220 - 8 = 172. If that were negative, the
            // right-hand position stays.
            const qreal left = s.left() - kMeetingMinutesTableMenuWidth - gap;
            if (left >= 0)
                x = left;
        }
        return {x, s.top()};
    }
    return {std::max<qreal>(0, table.right() - kMeetingMinutesTableMenuWidth), s.bottom() + gap};
}

QRectF meetingMinutesTableMenuViewport(const QRectF &screen, qreal paddingTop, qreal paddingBottom)
{
    constexpr qreal margin = 8;
    return QRectF(QPointF(screen.left() + margin, screen.top() + paddingTop + margin),
                  QPointF(screen.right() - margin, screen.bottom() - paddingBottom - margin));
}

QPointF resolveMeetingMinutesTableMenuGlobalPosition(RichTextTableAxis axis, const QPointF &position,
                                                     const QRectF &anchorRect, const QRectF &viewport, qreal gap,
                                                     qreal menuHeight)
{
    qreal y = position.y();
    // Only a row's menu flips above its anchor; a column's is just pushed back inside. With a
    // bottom of 772, y 650 and height 179, an anchor top of 600 and gap of 8 give 413.
    if (axis == RichTextTableAxis::row && y + menuHeight > viewport.bottom())
        y = anchorRect.top() - gap - menuHeight;
    // std::clamp needs an upper bound no lower than the lower one, hence the inner max. A menu
    // larger than the viewport is pinned to its left or top edge.
    const qreal x = std::clamp(position.x(), viewport.left(),
                               std::max(viewport.left(), viewport.right() - kMeetingMinutesTableMenuWidth));
    y = std::clamp(y, viewport.top(), std::max(viewport.top(), viewport.bottom() - menuHeight));
    return {x, y};
}

int meetingMinutesTableMenuItemCount(int index)
{
    return index == 0 ? 5 : 4;
}

qreal meetingMinutesTableMenuHeight(int index)
{
    const int items = meetingMinutesTableMenuItemCount(index);
    // One pixel of divider between items: 44 * 5 + 4 = 224 for index 0, otherwise 44 * 4 + 3 =
    // 179.
    return kMeetingMinutesTableMenuItemHeight * items + (items - 1);
}

} // namespace nolk
