#pragma once

#include "app/models/rich_text/rich_text_node.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_interaction.h"

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <optional>

namespace nolk {

// The minutes editor's table style.
struct MeetingMinutesTableStyle {
    static constexpr qreal defaultColumnWidth = 120;
    static constexpr qreal defaultRowHeight = 36;
    static constexpr qreal minimumColumnWidth = 48;
    static constexpr qreal borderWidth = 1;
};

// Every column of a table equally wide, sharing what the borders leave of
// the section's width less the handles' gutter on either side.
struct MeetingMinutesTableWidths {
    qreal target = 0;
    qreal columnWidth = 0;
    qreal tableWidth = 0;

    static MeetingMinutesTableWidths of(qreal available, int columns, qreal gutter);
};

// A row's height: its tallest cell content with the cell padding on both
// sides and a border, at least the default row height.
qreal meetingMinutesTableRowHeight(const QList<qreal> &contentHeights, qreal cellPadding);

// Whether a stored layout value is off by more than half a pixel.
bool meetingMinutesTableLayoutIsOff(qreal stored, qreal wanted);

// The outline the chrome draws (the caret's cell, or the picked row or
// column) and the table's box, in table coordinates.
struct MeetingMinutesTableLayoutMetrics {
    QRectF selectionRect;
    QRectF tableRect;

    // Nothing while the controller names no cell inside the table.
    static std::optional<MeetingMinutesTableLayoutMetrics>
    compute(const QList<qreal> &rowHeights, int columns, const MeetingMinutesTableInteractionController &controller,
            qreal borderWidth, qreal columnWidth, qreal tableWidth);
};

// The handles' long side and the top-left corners of the column handle
// (above the table) and the row handle (left of it), in chrome coordinates,
// whose origin lies `gutter` above and left of the table.
qreal meetingMinutesTableHandleLength(qreal inlineTight);
QPointF meetingMinutesColumnHandleOrigin(qreal inlineTight, const MeetingMinutesTableLayoutMetrics &metrics,
                                         qreal gutter);
QPointF meetingMinutesRowHandleOrigin(qreal inlineTight, const MeetingMinutesTableLayoutMetrics &metrics, qreal gutter);

// The line menu: the width its placement assumes, its top-left in table
// coordinates, the rectangle it stays in and where it finally opens.
inline constexpr qreal kMeetingMinutesTableMenuWidth = 220;
inline constexpr qreal kMeetingMinutesTableMenuMinimumWidth = 168;
inline constexpr qreal kMeetingMinutesTableMenuItemHeight = 44;
QPointF meetingMinutesTableMenuOffset(const MeetingMinutesTableLayoutMetrics &metrics,
                                      MeetingMinutesTableSelectionMode mode, qreal gap);
QRectF meetingMinutesTableMenuViewport(const QRectF &screen, qreal paddingTop = 0, qreal paddingBottom = 0);
QPointF resolveMeetingMinutesTableMenuGlobalPosition(RichTextTableAxis axis, const QPointF &position,
                                                     const QRectF &anchorRect, const QRectF &viewport, qreal gap,
                                                     qreal menuHeight);
// Five items for a first line (its header switch first), else four, with a divider between two.
int meetingMinutesTableMenuItemCount(int index);
qreal meetingMinutesTableMenuHeight(int index);

} // namespace nolk
