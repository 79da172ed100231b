/*
 * Turns a view, an anchor moment and a week start into a half-open span between local midnights,
 * and tests pushes against that span. The push check asks the intersection check, which asks
 * calendarViewVisibleRange. Nothing keeps state, so calls may come in any order.
 */
#include "app/providers/calendar/calendar_view_range.h"

#include "app/services/calendar/calendar_schedule.h"
#include "app/services/push/silent_push_ui.h"

using namespace Qt::StringLiterals;

namespace nolk {

CalendarVisibleRange calendarViewVisibleRange(int weekStart, CalendarRangeView view, const QDateTime &anchor)
{
    const QDate day = anchor.date();
    switch (view) {
    case CalendarRangeView::day: return {calendarDayStart(day), calendarDayStart(day.addDays(1))};
    case CalendarRangeView::week: {
        const QDateTime start = calendarWeekStart(anchor, weekStart);
        // Seven calendar days, not 168 hours: the end stays at midnight across a clock change.
        return {start, calendarDayStart(start.date().addDays(7))};
    }
    case CalendarRangeView::month: {
        const QDate first(day.year(), day.month(), 1);
        return {calendarDayStart(first), calendarDayStart(first.addMonths(1))};
    }
    case CalendarRangeView::year: break;
    }
    return {calendarDayStart(QDate(day.year(), 1, 1)), calendarDayStart(QDate(day.year() + 1, 1, 1))};
}

bool calendarTimeRangeIntersectsView(const QDateTime &rangeStart, const QDateTime &rangeEnd, int weekStart,
                                     CalendarRangeView view, const QDateTime &anchor)
{
    const CalendarVisibleRange visible = calendarViewVisibleRange(weekStart, view, anchor);
    // Both comparisons are strict, so a range that only touches an edge misses: 22:00 to 00:00
    // does not meet the day that begins at that 00:00.
    return rangeStart < visible.end && rangeEnd > visible.start;
}

bool shouldRefreshCalendarAgendaForFocusSilentPush(int weekStart, const QJsonObject &params, CalendarRangeView view,
                                                   bool visible, const QDateTime &anchor)
{
    if (params.contains(u"startTime"_s) || params.contains(u"endTime"_s)) {
        // Times that give no range fall through to the visibility answer.
        if (const std::optional<std::pair<QDateTime, QDateTime>> range = focusScheduleEventRange(params))
            return calendarTimeRangeIntersectsView(range->first, range->second, weekStart, view, anchor);
    }
    return visible;
}

QDateTime calendarClampedDate(int year, int month, int day)
{
    const QDate first(year, month, 1);
    // The month must be 1 to 12. For 2023, 2, 31 the day is clamped to 28.
    return calendarDayStart(QDate(year, month, std::clamp(day, 1, first.daysInMonth())));
}

QDateTime calendarDaysAway(const QDateTime &date, int days)
{
    return calendarDayStart(date.date().addDays(days));
}

QDateTime calendarMonthStart(const QDateTime &date)
{
    return calendarDayStart(QDate(date.date().year(), date.date().month(), 1));
}

} // namespace nolk
