/*
 * Does the geometry and the calendar arithmetic behind the composer's pickers: where a popover
 * goes, which times and days it lists, and how far the time list scrolls. The functions keep no
 * state, and the scroll offset is worked out from the same slot list the picker gets, so the two
 * agree on row numbers.
 */
#include "app/services/calendar/composer/calendar_composer_layout.h"

#include <algorithm>

namespace nolk {

namespace {

constexpr qreal kMargin = 8;

// Clamped to [low, high], the low bound winning in an overlay too small for both.
qreal clampInside(qreal value, qreal low, qreal high)
{
    // std::clamp is undefined when low exceeds high, which happens here once a popover is larger
    // than its overlay.
    return std::max(low, std::min(value, high));
}

} // namespace

CalendarPopoverAnchor calendarPopoverFallbackAnchor(const QSizeF &window)
{
    const qreal x = window.width() / 2 - 100;
    const qreal y = window.height() / 2 - 80;
    return CalendarPopoverAnchor(x, y, x, y);
}

QPointF calendarPopoverOrigin(const CalendarPopoverAnchor &anchor, const QSizeF &overlay, const QSizeF &popover,
                              CalendarPopoverAlign align)
{
    const qreal w = popover.width();
    const qreal h = popover.height();
    // The anchor's right is a distance from the overlay's right edge: in an 800 wide overlay, a
    // right of 100 and a popover 200 wide give x = 500, so both right edges are at 700.
    const qreal wantedX = align == CalendarPopoverAlign::left ? anchor.left() : overlay.width() - anchor.right() - w;
    const qreal x = clampInside(wantedX, kMargin, overlay.width() - w - kMargin);
    qreal y = overlay.height() - anchor.bottom() + kMargin;
    if (y + h > overlay.height() - kMargin)
        y = anchor.top() - h - kMargin;
    y = clampInside(y, kMargin, overlay.height() - h - kMargin);
    return QPointF(x, y);
}

QList<QTime> calendarComposerTimeSlots()
{
    QList<QTime> slots;
    slots.reserve(48);
    for (int minutes = 0; minutes < 24 * 60; minutes += 30)
        slots.append(QTime(minutes / 60, minutes % 60));
    return slots;
}

QList<QDate> calendarComposerMonthGrid(QDate month, int firstWeekday)
{
    const QDate first(month.year(), month.month(), 1);
    const int start = firstWeekday == 7 ? 7 : 1;
    // Days to show before the 1st. For a 1st on a Wednesday (3), a Monday start gives (3 - 1 + 7)
    // % 7 = 2 and a Sunday start (3 - 7 + 7) % 7 = 3; adding 7 keeps the remainder from going
    // negative.
    const int lead = (first.dayOfWeek() - start + 7) % 7;
    QList<QDate> days;
    days.reserve(42);
    for (int i = 0; i < 42; ++i)
        days.append(first.addDays(i - lead));
    return days;
}

qreal calendarComposerTimeListOffset(QTime selected, qreal rowHeight, qreal maximum)
{
    const QList<QTime> slots = calendarComposerTimeSlots();
    const qsizetype index = slots.indexOf(QTime(selected.hour(), selected.minute()));
    if (index <= 0)
        return 0;
    // With rows of 40, 09:00 is index 18 and scrolls to 720 - 80 = 640. Index 1 would give -40 and
    // is raised to 0. A negative maximum is lifted to 0 so that the clamp's bounds stay in order.
    return std::clamp(index * rowHeight - 2 * rowHeight, 0.0, std::max(0.0, maximum));
}

} // namespace nolk
