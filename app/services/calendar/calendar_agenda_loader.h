#pragma once

#include "app/services/calendar/calendar_agenda.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class CalendarRepository;

// Turns one request of the calendar page (a range view, an anchor date and a
// week start) into the backend reads that range needs. Built for one fetch.
class CalendarAgendaLoader final {
public:
    // weekStart: 1 Monday .. 7 Sunday.
    CalendarAgendaLoader(std::shared_ptr<const CalendarRepository> service, CalendarRangeView view, QDateTime anchor,
                         int weekStart);

    [[nodiscard]] QCoro::Task<CalendarAgendaResult> fetchAgenda() const;

private:
    [[nodiscard]] QCoro::Task<CalendarAgendaResult> fetchWeeklyForDisplayWeek() const;

    std::shared_ptr<const CalendarRepository> m_service;
    CalendarRangeView m_view;
    QDateTime m_anchor;
    int m_weekStart;
};

// The backend's weeks begin on Sunday: the answers of the server weeks that a
// display week touches, in Sunday order, cut to the display week and each
// schedule and task listed once (the earlier week's copy). When some answers
// failed and others did not, the result says so (partialFailureMessage).
// The answers are taken by value: their entries move into the result.
CalendarAgendaResult mergeWeeklyAgendaResults(QList<CalendarAgendaResult> results, const QDateTime &lastDisplayDay,
                                              const QDateTime &firstDisplayDay);

} // namespace nolk
