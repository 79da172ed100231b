#pragma once

#include "app/services/calendar/calendar_schedule.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace nolk {

// The calendar's range views, in this order; their names are part of the
// agenda's disk keys.
enum class CalendarRangeView { day, week, month, year };

QString calendarRangeViewName(CalendarRangeView view);

// The briefing that comes with an agenda.
struct CalendarBriefing {
    QString tips;
    QString summaryText;
    QString title;
    QString description;
    QList<double> loadValList; // each within 0..1

    static CalendarBriefing fromJson(const QJsonObject &json);
    bool hasContent() const;

    friend bool operator==(const CalendarBriefing &, const CalendarBriefing &) = default;
};

// The agenda of a day or a week.
struct CalendarAgenda {
    std::optional<CalendarBriefing> briefing;
    QList<CalendarSchedule> scheduleList; // timed, by start
    QList<CalendarSchedule> dailyScheduleList; // all-day, by start
    QList<CalendarTask> taskList; // by end

    // A timed schedule marked all-day moves to the all-day list; the weekly
    // briefing wins over the daily one whenever it is an object.
    static CalendarAgenda fromJson(const QJsonObject &content);

    friend bool operator==(const CalendarAgenda &, const CalendarAgenda &) = default;
};

struct CalendarMonthDayItem {
    QString scheduleId;
    QString title;

    friend bool operator==(const CalendarMonthDayItem &, const CalendarMonthDayItem &) = default;
};

// One day of the month view.
struct CalendarMonthDaySummary {
    QDateTime date; // local midnight
    int totalCount = 0;
    QList<CalendarMonthDayItem> items;

    static CalendarMonthDaySummary fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarMonthDaySummary &, const CalendarMonthDaySummary &) = default;
};

// The busy days of the year view, keyed as the backend writes them.
struct CalendarYearBusyMap {
    QSet<QString> days;

    static CalendarYearBusyMap fromJson(const QJsonValue &content);

    friend bool operator==(const CalendarYearBusyMap &, const CalendarYearBusyMap &) = default;
};

// Earliest first; the order of equal times is kept.
void sortSchedulesByStart(QList<CalendarSchedule> &schedules);
// The same with each schedule's start as epoch milliseconds at hand.
void sortSchedulesByStart(QList<CalendarSchedule> &schedules, const std::vector<qint64> &startMs);
void sortTasksByEnd(QList<CalendarTask> &tasks);

// The answer of an agenda read: a failure carries only its message.
struct CalendarAgendaResult {
    std::optional<CalendarAgenda> agenda;
    std::optional<QList<CalendarMonthDaySummary>> monthDays;
    std::optional<CalendarYearBusyMap> yearBusy;
    std::optional<QString> errorMessage;
    // A week merged from two backend weeks of which one failed: the message of
    // the failed half. The entries shown are incomplete, so the result is
    // shown with a warning and never kept as a snapshot.
    std::optional<QString> partialFailureMessage;

    static CalendarAgendaResult failure(QString message);
    bool isFailure() const { return errorMessage.has_value(); }
    bool isPartial() const { return partialFailureMessage.has_value(); }

    friend bool operator==(const CalendarAgendaResult &, const CalendarAgendaResult &) = default;
};

} // namespace nolk
