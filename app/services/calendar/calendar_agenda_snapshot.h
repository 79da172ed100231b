#pragma once

#include "app/services/calendar/calendar_agenda.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The key of one agenda holder: a range view, the anchor's calendar date
// (its time of day never counts) and the week start (1 Monday, 7 Sunday).
struct CalendarAgendaQuery {
    CalendarRangeView view = CalendarRangeView::day;
    QDateTime anchor;
    int weekStart = 1;

    // "calendar/agenda/week_2025-06-02_1": every anchor date has its own key.
    QString diskKey() const;

    friend bool operator==(const CalendarAgendaQuery &a, const CalendarAgendaQuery &b);
    // An order consistent with ==, for ordered maps of holders.
    friend bool operator<(const CalendarAgendaQuery &a, const CalendarAgendaQuery &b);
};

size_t qHash(const CalendarAgendaQuery &query, size_t seed = 0);

// What an agenda holder keeps, on disk too: only what the agenda views draw.
// A schedule's detail (AI detail, attachments, attendees, linked tasks,
// meeting link and brief, data, reply status) is fetched when it is opened.
struct CalendarAgendaSnapshot {
    std::optional<CalendarAgenda> agenda;
    std::optional<QList<CalendarMonthDaySummary>> monthDays;
    std::optional<CalendarYearBusyMap> yearBusy;
    std::optional<QString> errorMessage;

    static CalendarAgendaSnapshot fromResult(const CalendarAgendaResult &result);
    // A malformed part reads as absent.
    static CalendarAgendaSnapshot fromJson(const QJsonObject &json);
    // The disk form read back; none when it is no JSON object. Text in the
    // writer's layout is read in one pass, anything else as fromJson reads it.
    static std::optional<CalendarAgendaSnapshot> fromJsonText(QByteArrayView text);
    // The disk layout as compact JSON text, keys in a fixed order, busy days sorted.
    QByteArray toJsonText() const;
};

// Equal when the error messages and the disk encodings are: fields the disk
// format leaves out never make two snapshots differ.
bool calendarAgendaSnapshotEquals(const std::optional<CalendarAgendaSnapshot> &a, const CalendarAgendaSnapshot &b);

// Without the schedule of that id (exactly); none when nothing was removed.
// Tasks and the year's busy days never change.
std::optional<CalendarAgenda> calendarAgendaRemovingSchedule(const CalendarAgenda &agenda, const QString &scheduleId);
std::optional<QList<CalendarMonthDaySummary>>
calendarMonthDaysRemovingSchedule(const QList<CalendarMonthDaySummary> &monthDays, const QString &scheduleId);
std::optional<CalendarAgendaSnapshot> calendarAgendaSnapshotRemovingSchedule(const CalendarAgendaSnapshot &snapshot,
                                                                             const QString &scheduleId);

} // namespace nolk
