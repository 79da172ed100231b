#pragma once

// The date arithmetic of the calendar page: what each range view shows, the
// push test against it, and the navigation steps that clamp a day.

#include "app/services/calendar/calendar_agenda.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

namespace nolk {

struct CalendarVisibleRange {
    QDateTime start; // local midnight, inclusive
    QDateTime end; // local midnight, exclusive
};

// weekStart: the ISO weekday weeks start on (1 Monday, 7 Sunday).
CalendarVisibleRange calendarViewVisibleRange(int weekStart, CalendarRangeView view, const QDateTime &anchor);
// The range [start, end) meets what the view shows.
bool calendarTimeRangeIntersectsView(const QDateTime &rangeStart, const QDateTime &rangeEnd, int weekStart,
                                     CalendarRangeView view, const QDateTime &anchor);
// A focus upsert reloads the view when its time range meets it; a push
// without times reloads only when its schedule is visible.
bool shouldRefreshCalendarAgendaForFocusSilentPush(int weekStart, const QJsonObject &params, CalendarRangeView view,
                                                   bool visible, const QDateTime &anchor);

// Local midnight of (year, month, day), the day clamped to the month's last.
QDateTime calendarClampedDate(int year, int month, int day);
// Local midnight `days` calendar days away: a daylight-saving change in
// between keeps it at midnight.
QDateTime calendarDaysAway(const QDateTime &date, int days);
// The first of the date's month at local midnight.
QDateTime calendarMonthStart(const QDateTime &date);

} // namespace nolk
