#pragma once

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QMarginsF>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QTime>

namespace nolk {

// Where a picker's control is: the distances from the overlay's left, top,
// right and bottom edges to the same edges of the control.
using CalendarPopoverAnchor = QMarginsF;

// The anchor of a control that is not laid out: a 200 x 160 box in the
// middle of the window.
CalendarPopoverAnchor calendarPopoverFallbackAnchor(const QSizeF &window);

enum class CalendarPopoverAlign {
    // The popover's left edge on the control's (time and date pickers).
    left,
    // Its right edge on the control's (choice lists).
    right,
};

// The popover's top-left corner in the overlay: 8 below the control, or 8
// above it when it does not fit below, kept 8 inside the overlay's edges.
QPointF calendarPopoverOrigin(const CalendarPopoverAnchor &anchor, const QSizeF &overlay, const QSizeF &popover,
                              CalendarPopoverAlign align);

// The 48 half hours of a day, 00:00 to 23:30.
QList<QTime> calendarComposerTimeSlots();

// The 42 days (6 weeks) of the compact month of `month`'s month, from the
// week start (1 Monday, 7 Sunday) on or before its first day.
QList<QDate> calendarComposerMonthGrid(QDate month, int firstWeekday);

// Where the time list scrolls to show `selected` as its third row: 0 for the
// first slot or a time off the half-hour grid.
qreal calendarComposerTimeListOffset(QTime selected, qreal rowHeight, qreal maximum);

} // namespace nolk
