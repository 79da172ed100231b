/*
 * Fetches the agenda, month or year data for one view and anchor day from the calendar repository.
 * Day, month and year each map to a single repository call. The backend's weeks begin on Sunday,
 * so a displayed week that begins on another day can span two of them; both are then read and
 * merged. The merge trims entries to the displayed days, drops repeated ids, sorts again, and
 * records a failed half as a partial failure instead of discarding the other half.
 */
#include "app/services/calendar/calendar_agenda_loader.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/calendar_service.h"

#include <QtCore/QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A result with neither an error nor data is no success either, so the merge treats it like a
// failed week.
bool isSuccess(const CalendarAgendaResult &result)
{
    return !result.errorMessage && (result.agenda || result.monthDays || result.yearBusy);
}

// Keeps the first entry of each key, in the order met.
template<typename T, typename Key, typename Passes>
void collect(QList<T> &entries, Key key, Passes passes, QList<T> &into, QSet<QString> &seen)
{
    for (T &entry : entries) {
        if (!passes(entry))
            continue;
        // This may refer into the entry itself, so the id has to go into `seen` before the entry
        // is moved away. An entry that fails `passes` is not marked, which lets a later copy that
        // passes still be taken.
        const QString &id = key(entry);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        into.append(std::move(entry));
    }
}

// The schedules inside [lower, upper), each id once; their starts go to `startMs`.
void collectSchedules(QList<CalendarSchedule> &entries, qint64 lower, qint64 upper, QList<CalendarSchedule> &into,
                      std::vector<qint64> &startMs, QSet<QString> &seen)
{
    // The test is for overlap, not for the start alone. With a window from Monday 00:00, a
    // schedule from Sunday 23:00 to Monday 01:00 is kept, while one ending at Monday 00:00 is left
    // out.
    for (CalendarSchedule &entry : entries) {
        const qint64 start = calendar_json::LocalTimeReadScope::toEpochMs(entry.startTime);
        if (!(start < upper && calendar_json::LocalTimeReadScope::toEpochMs(entry.endTime) > lower)
            || seen.contains(entry.scheduleId))
            continue;
        seen.insert(entry.scheduleId);
        // Pushed together with the append below, so that startMs[i] stays the start of into[i], as
        // the later sort requires.
        startMs.push_back(start);
        into.append(std::move(entry));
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
    // The copy lives in the coroutine's frame and keeps the repository alive while a read is
    // suspended. Members are read before the first suspension and not after it.
    const std::shared_ptr<const CalendarRepository> service = m_service;
    const QDate date = calendar_json::localDate(m_anchor);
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
    // Reached by a view value outside the enum, which is reported as a failed load.
    co_return CalendarAgendaResult::failure(S::current().calendarScheduleLoadFailed());
}

// For a displayed week from Monday 6 to Sunday 12, the Sundays are 5 and 12, so two backend weeks
// are read. For Sunday 5 to Saturday 11 both are 5, and one read is enough.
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
    // The last displayed day is passed before the first; both have the same type, so the compiler
    // would not notice a swap. The earlier week must lead the list, because the merge prefers the
    // first result for duplicates, the briefing and the error message.
    co_return mergeWeeklyAgendaResults({std::move(earlierResult), std::move(laterResult)}, last, first);
}

// Takes the results by value because the entries are moved out of them into the merged lists.
CalendarAgendaResult mergeWeeklyAgendaResults(QList<CalendarAgendaResult> results, const QDateTime &lastDisplayDay,
                                              const QDateTime &firstDisplayDay)
{
    if (results.isEmpty())
        return CalendarAgendaResult::failure(S::current().calendarWeekLoadFailed());
    // With no success at all there is nothing to merge, and the first result goes back unchanged
    // with whatever message it carries.
    const auto success = std::find_if(results.begin(), results.end(), isSuccess);
    if (success == results.end())
        return results.first();
    // Schedules of both weeks share their times: each is converted once.
    const calendar_json::LocalTimeReadScope times;
    const QDate firstDate = calendar_json::localDate(firstDisplayDay);
    const QDate lastDate = calendar_json::localDate(lastDisplayDay);
    const qint64 lower = calendarDayStart(firstDate).toMSecsSinceEpoch();
    // Midnight after the last displayed day, found by calendar day and not by adding 24 hours, so
    // a last day of 23 or 25 hours is covered exactly. The bound itself lies outside the window.
    const qint64 upper = calendarDayStart(lastDate.addDays(1)).toMSecsSinceEpoch();
    // Tasks are matched by the local day they end on, with both the first and the last displayed
    // day included.
    const auto taskInWindow = [&](const CalendarTask &t) {
        const QDate due = calendar_json::localDate(t.endTime);
        return due >= firstDate && due <= lastDate;
    };
    const auto taskKey = [](const CalendarTask &t) -> const QString & { return t.taskId; };

    CalendarAgenda merged;
    // Each list has its own set, so a timed schedule does not suppress an all-day one with the
    // same id.
    QSet<QString> timedSeen;
    QSet<QString> allDaySeen;
    QSet<QString> taskSeen;
    std::optional<QString> partialFailure;
    // Reserved once: growing a list of records copies them all.
    qsizetype timedCount = 0;
    qsizetype allDayCount = 0;
    qsizetype taskCount = 0;
    for (const CalendarAgendaResult &result : std::as_const(results)) {
        if (result.agenda) {
            timedCount += result.agenda->scheduleList.size();
            allDayCount += result.agenda->dailyScheduleList.size();
            taskCount += result.agenda->taskList.size();
        }
    }
    merged.scheduleList.reserve(timedCount);
    merged.dailyScheduleList.reserve(allDayCount);
    merged.taskList.reserve(taskCount);
    std::vector<qint64> timedStarts;
    std::vector<qint64> allDayStarts;
    timedStarts.reserve(size_t(timedCount));
    allDayStarts.reserve(size_t(allDayCount));
    timedSeen.reserve(timedCount);
    for (CalendarAgendaResult &result : results) {
        if (!isSuccess(result)) {
            // An incomplete week must not read as a whole one.
            if (!partialFailure)
                partialFailure = result.errorMessage.value_or(S::current().calendarWeekLoadFailed());
            continue;
        }
        if (!result.agenda)
            continue;
        CalendarAgenda &agenda = *result.agenda;
        // The first briefing met wins, which is the earlier week's if it has one.
        if (!merged.briefing && agenda.briefing)
            merged.briefing = agenda.briefing;
        collectSchedules(agenda.scheduleList, lower, upper, merged.scheduleList, timedStarts, timedSeen);
        collectSchedules(agenda.dailyScheduleList, lower, upper, merged.dailyScheduleList, allDayStarts, allDaySeen);
        collect(agenda.taskList, taskKey, taskInWindow, merged.taskList, taskSeen);
    }
    // The starts gathered while collecting serve as sort keys, so no time is converted again. They
    // must still be in the order of the lists here.
    sortSchedulesByStart(merged.scheduleList, timedStarts);
    sortSchedulesByStart(merged.dailyScheduleList, allDayStarts);
    sortTasksByEnd(merged.taskList);
    CalendarAgendaResult result;
    result.agenda = std::move(merged);
    // errorMessage stays unset, so a merge with one failed week answers isPartial() with true and
    // isFailure() with false.
    result.partialFailureMessage = std::move(partialFailure);
    return result;
}

} // namespace nolk
