/*
 * Works out what a month view shows: the days of its grid, the entries of each cell, the days of a
 * small month and the place of the period picker. Grid days come first, and the cell functions
 * then map times to cells by their distance in days from the first one. Cells are filled either
 * from day summaries or from the agenda, never from both in one call. Times are converted to local
 * dates before they are compared.
 */
#include "app/pages/calendar/month/calendar_month_layout.h"

#include "app/services/calendar/calendar_date_format.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>

#include <algorithm>

namespace nolk {

// Counts the cells before the 1st, with weekdays numbered as in Qt, Monday 1 to Sunday 7. For a
// 1st on Wednesday and weeks starting on Sunday, (3 - 7 + 7) % 7 = 3; adding 7 keeps the remainder
// from going negative.
int calendarMonthGridLead(QDate month, int firstWeekday)
{
    const QDate first(month.year(), month.month(), 1);
    return (first.dayOfWeek() - firstWeekday + 7) % 7;
}

QList<QDateTime> calendarMonthGridDays(const QDateTime &date, int firstWeekday)
{
    const QDate local = date.toLocalTime().date();
    const QDateTime anchor = calendarDayStart(QDate(local.year(), local.month(), 1));
    const QDate start = calendarWeekStart(anchor, firstWeekday).date();
    QList<QDateTime> days;
    days.reserve(kCalendarMonthGridDays);
    // Steps by calendar date rather than by 24 hours, so a daylight saving change cannot shift a
    // day.
    for (int i = 0; i < kCalendarMonthGridDays; ++i)
        days.append(calendarDayStart(start.addDays(i)));
    return days;
}

int CalendarMonthCellEntries::hiddenCount() const
{
    // A total of 7 with 3 items listed leaves 4 hidden; a total below the listed count gives 0.
    if (summary)
        return std::max(0, summary->totalCount - int(summary->items.size()));
    return std::max(0, int(events.size()) - kCalendarMonthCellChips);
}

int CalendarMonthCellEntries::chipCount() const
{
    const qsizetype listed = summary ? summary->items.size() : events.size();
    return int(std::min<qsizetype>(listed, kCalendarMonthCellChips));
}

// One invalid or out-of-grid date rejects the whole list, as when summaries belong to another
// month; the cells then come from the agenda. An empty list is no answer either.
bool calendarMonthSummariesAnswer(const QList<CalendarMonthDaySummary> &summaries, const QList<QDateTime> &gridDays)
{
    if (summaries.isEmpty() || gridDays.isEmpty())
        return false;
    const QDate first = gridDays.first().date();
    const QDate last = gridDays.last().date();
    return std::all_of(summaries.cbegin(), summaries.cend(), [&](const CalendarMonthDaySummary &summary) {
        const QDate day = summary.date.toLocalTime().date();
        return summary.date.isValid() && day >= first && day <= last;
    });
}

QList<CalendarMonthCellEntries> calendarMonthCellEntries(const QList<QDateTime> &gridDays, const CalendarAgenda &agenda,
                                                         const QList<CalendarMonthDaySummary> &summaries)
{
    QList<CalendarMonthCellEntries> cells(gridDays.size());
    if (gridDays.isEmpty())
        return cells;
    const QDate first = gridDays.first().date();
    // The offset serves as the index, which requires gridDays to be consecutive: with a grid from
    // 29 April, 1 May is cell 2. Invalid times and days outside the grid give -1.
    const auto indexOf = [&](const QDateTime &time) -> qsizetype {
        if (!time.isValid())
            return -1;
        const qint64 offset = first.daysTo(time.toLocalTime().date());
        return offset >= 0 && offset < gridDays.size() ? qsizetype(offset) : -1;
    };
    if (calendarMonthSummariesAnswer(summaries, gridDays)) {
        // The first summary of a day holds for it.
        for (const CalendarMonthDaySummary &summary : summaries) {
            const qsizetype i = indexOf(summary.date);
            if (i >= 0 && !cells[i].summary)
                cells[i].summary = summary;
        }
        // Days without a summary stay empty here, even if the agenda has events for them.
        return cells;
    }
    // Entries of the daily list come first in a cell. A schedule goes only into the cell of its
    // start day.
    for (const QList<CalendarSchedule> *list : {&agenda.dailyScheduleList, &agenda.scheduleList}) {
        for (const CalendarSchedule &schedule : *list) {
            const qsizetype i = indexOf(schedule.startTime);
            if (i >= 0)
                cells[i].events.append(schedule);
        }
    }
    return cells;
}

QList<QDate> calendarMiniMonthDays(int year, int month, int firstWeekday)
{
    const QDate first(year, month, 1);
    const QDate start = first.addDays(-calendarMonthGridLead(first, firstWeekday));
    QList<QDate> days;
    days.reserve(kCalendarMonthGridDays);
    for (int i = 0; i < kCalendarMonthGridDays; ++i) {
        const QDate day = start.addDays(i);
        // Days of neighbouring months become null dates, which keep their places so that the
        // weekday columns still line up.
        days.append(day.month() == month ? day : QDate());
    }
    return days;
}

QPointF calendarPeriodPickerOrigin(qreal paneWidth, const std::optional<QRectF> &anchorInPane, qreal spacing,
                                   bool rightToLeft)
{
    // Zero when the pane is narrower than the picker, which also keeps the clamp's bounds in
    // order.
    const qreal maxLeft = std::max<qreal>(0, paneWidth - kCalendarPeriodPickerWidth);
    if (!anchorInPane)
        return {rightToLeft ? std::max<qreal>(0, maxLeft - spacing) : spacing, 56};
    // The picker lines up with the anchor's leading edge, then is pulled into the pane: if the
    // pane is 200 wider than the picker, an anchor at 250 gives 200.
    const qreal left = rightToLeft ? anchorInPane->right() - kCalendarPeriodPickerWidth : anchorInPane->left();
    return {std::clamp<qreal>(left, 0, maxLeft), anchorInPane->bottom() + spacing};
}

QString calendarCurrentLocaleTag()
{
    const QLocale locale;
    UiLocale ui;
    ui.languageCode = QLocale::languageToCode(locale.language());
    ui.countryCode = QLocale::territoryToCode(locale.territory());
    return calendarIntlLocaleTag(ui);
}

} // namespace nolk
