#pragma once

#include "app/services/calendar/calendar_agenda.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The month grid: six weeks of seven days.
inline constexpr int kCalendarMonthGridDays = 42;
// Chips a month cell shows before it counts the rest.
inline constexpr int kCalendarMonthCellChips = 2;
inline constexpr qreal kCalendarPeriodPickerWidth = 200;

// The 42 local midnights of the grid that shows the month of `date`, from
// the week start (ISO weekday 1 or 7) of that month's first day.
QList<QDateTime> calendarMonthGridDays(const QDateTime &date, int firstWeekday);
// How many days of the previous month lead the month's grid.
int calendarMonthGridLead(QDate month, int firstWeekday);

// What one day cell of the month grid lists.
struct CalendarMonthCellEntries {
    std::optional<CalendarMonthDaySummary> summary;
    QList<CalendarSchedule> events; // all-day first, then timed, in the agenda's order

    // The entries the cell does not show as chips.
    int hiddenCount() const;
    // Chips shown: a summary's first items, else the first events.
    int chipCount() const;
};

// Whether the server's month view answers for the grid: it has days, and
// every one of them is a day of the grid. A list of another shape (days of
// another month, unreadable dates) is dropped so that the agenda shows alone
// rather than an empty month.
bool calendarMonthSummariesAnswer(const QList<CalendarMonthDaySummary> &summaries, const QList<QDateTime> &gridDays);

// The entries of each grid day: summaries when they answer, else the
// agenda's entries on their start day. One pass over the agenda.
QList<CalendarMonthCellEntries> calendarMonthCellEntries(const QList<QDateTime> &gridDays, const CalendarAgenda &agenda,
                                                         const QList<CalendarMonthDaySummary> &summaries);

// The six rows of seven days of a mini month; days outside the month are
// invalid dates.
QList<QDate> calendarMiniMonthDays(int year, int month, int firstWeekday);

// Top left of the period picker card in the pane. With the title control
// laid out, under it and clamped into the pane (in right-to-left, its right
// edge meets the control's); before that, `spacing` from the leading edge
// and 56 from the top.
QPointF calendarPeriodPickerOrigin(qreal paneWidth, const std::optional<QRectF> &anchorInPane, qreal spacing,
                                   bool rightToLeft = false);

// The calendar locale of the current UI locale (the default QLocale, which
// each load of a catalogue sets).
QString calendarCurrentLocaleTag();

} // namespace nolk
