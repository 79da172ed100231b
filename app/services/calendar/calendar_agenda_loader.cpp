#include "app/services/calendar/calendar_agenda_loader.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/calendar_service.h"

#include <QtCore/QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

bool isSuccess(const CalendarAgendaResult &result)
{
    return !result.errorMessage && (result.agenda || result.monthDays || result.yearBusy);
}

// Keeps the first entry of each key, in the order met.
template<typename T, typename Key, typename Passes>
void collect(const QList<T> &entries, Key key, Passes passes, QList<T> &into, QSet<QString> &seen)
{
    for (const T &entry : entries) {
        if (!passes(entry))
            continue;
        const QString id = key(entry);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        into.append(entry);
    }
}

} // namespace

CalendarAgendaLoader::CalendarAgendaLoader(std::shared_ptr<const CalendarRepository> service, CalendarRangeView view,
                                           QDateTime anchor, int weekStart)
    : m_service(std::move(service))
    , m_view(view)
    , m_anchor(std::move(anchor))
    , m_weekStart(weekStart)
{
}

QCoro::Task<CalendarAgendaResult> CalendarAgendaLoader::fetchAgenda() const
{
    const std::shared_ptr<const CalendarRepository> service = m_service;
    const QDate date = m_anchor.toLocalTime().date();
    switch (m_view) {
    case CalendarRangeView::day: {
        QCoro::Task<CalendarAgendaResult> reading = service->fetchDaily(m_anchor);
        co_return co_await std::move(reading);
    }
    case CalendarRangeView::week: {
        QCoro::Task<CalendarAgendaResult> reading = fetchWeeklyForDisplayWeek();
        co_return co_await std::move(reading);
    }
    case CalendarRangeView::month: {
        QCoro::Task<CalendarAgendaResult> reading = service->fetchMonthView(date.month(), date.year());
        co_return co_await std::move(reading);
    }
    case CalendarRangeView::year: {
        QCoro::Task<CalendarAgendaResult> reading = service->fetchYearView(date.year());
        co_return co_await std::move(reading);
    }
    }
    co_return CalendarAgendaResult::failure(S::current().calendarScheduleLoadFailed());
}

QCoro::Task<CalendarAgendaResult> CalendarAgendaLoader::fetchWeeklyForDisplayWeek() const
{
    const std::shared_ptr<const CalendarRepository> service = m_service;
    const QList<QDateTime> days = calendarWeekDays(m_anchor, m_weekStart);
    const QDateTime first = days.first();
    const QDateTime last = days.last();
    const QDateTime firstSunday = calendarWeekStart(first, 7);
    const QDateTime lastSunday = calendarWeekStart(last, 7);
    if (firstSunday == lastSunday) {
        QCoro::Task<CalendarAgendaResult> reading = service->fetchWeekly(firstSunday);
        co_return co_await std::move(reading);
    }
    // Both reads are in flight together; they are combined in Sunday order.
    QCoro::Task<CalendarAgendaResult> earlier = service->fetchWeekly(firstSunday);
    QCoro::Task<CalendarAgendaResult> later = service->fetchWeekly(lastSunday);
    CalendarAgendaResult earlierResult = co_await std::move(earlier);
    CalendarAgendaResult laterResult = co_await std::move(later);
    co_return mergeWeeklyAgendaResults({std::move(earlierResult), std::move(laterResult)}, last, first);
}

CalendarAgendaResult mergeWeeklyAgendaResults(const QList<CalendarAgendaResult> &results,
                                              const QDateTime &lastDisplayDay, const QDateTime &firstDisplayDay)
{
    if (results.isEmpty())
        return CalendarAgendaResult::failure(S::current().calendarWeekLoadFailed());
    const auto success = std::find_if(results.begin(), results.end(), isSuccess);
    if (success == results.end())
        return results.first();
    const QDate firstDate = firstDisplayDay.toLocalTime().date();
    const QDate lastDate = lastDisplayDay.toLocalTime().date();
    const QDateTime lower = calendarDayStart(firstDate);
    const QDateTime upper = calendarDayStart(lastDate.addDays(1));
    const auto inWindow = [&](const CalendarSchedule &s) { return s.startTime < upper && s.endTime > lower; };
    const auto taskInWindow = [&](const CalendarTask &t) {
        const QDate due = t.endTime.toLocalTime().date();
        return due >= firstDate && due <= lastDate;
    };
    const auto scheduleKey = [](const CalendarSchedule &s) { return s.scheduleId; };
    const auto taskKey = [](const CalendarTask &t) { return t.taskId; };

    CalendarAgenda merged;
    QSet<QString> timedSeen;
    QSet<QString> allDaySeen;
    QSet<QString> taskSeen;
    std::optional<QString> partialFailure;
    for (const CalendarAgendaResult &result : results) {
        if (!isSuccess(result)) {
            // An incomplete week must not read as a whole one.
            if (!partialFailure)
                partialFailure = result.errorMessage.value_or(S::current().calendarWeekLoadFailed());
            continue;
        }
        if (!result.agenda)
            continue;
        const CalendarAgenda &agenda = *result.agenda;
        if (!merged.briefing && agenda.briefing)
            merged.briefing = agenda.briefing;
        collect(agenda.scheduleList, scheduleKey, inWindow, merged.scheduleList, timedSeen);
        collect(agenda.dailyScheduleList, scheduleKey, inWindow, merged.dailyScheduleList, allDaySeen);
        collect(agenda.taskList, taskKey, taskInWindow, merged.taskList, taskSeen);
    }
    sortSchedulesByStart(merged.scheduleList);
    sortSchedulesByStart(merged.dailyScheduleList);
    sortTasksByEnd(merged.taskList);
    CalendarAgendaResult result;
    result.agenda = std::move(merged);
    result.partialFailureMessage = std::move(partialFailure);
    return result;
}

} // namespace nolk
