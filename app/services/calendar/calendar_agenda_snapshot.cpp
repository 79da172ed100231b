/*
 * Keys, compares and trims the agenda state that a holder keeps. A query counts by its view, the
 * local date of its anchor and its week start; equality, order, hash and disk key read these same
 * parts and so agree on what one key is. Snapshots come from a fetch result or from parsed JSON,
 * and a comparison falls back to the disk text when the fields differ. The removal functions work
 * on copies and return nothing when the id matched no entry, so a caller can tell a change from a
 * no-op.
 */
#include "app/services/calendar/calendar_agenda_snapshot.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonArray>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace nolk {

using namespace calendar_json;

namespace {

// Keeps the order of the remaining entries. The result is shorter than the input exactly when the
// id was found, which is how the caller below detects a removal.
QList<CalendarSchedule> withoutSchedule(const QList<CalendarSchedule> &schedules, const QString &scheduleId)
{
    QList<CalendarSchedule> kept;
    kept.reserve(schedules.size());
    for (const CalendarSchedule &schedule : schedules) {
        if (schedule.scheduleId != scheduleId)
            kept.append(schedule);
    }
    return kept;
}

} // namespace

QString CalendarAgendaQuery::diskKey() const
{
    const QDate date = localDate(anchor);
    // Padding gives a date one spelling of fixed width: 2 June 2025 becomes 2025-06-02, not
    // 2025-6-2.
    return u"calendar/agenda/"_s + calendarRangeViewName(view) + u'_'
        + u"%1-%2-%3"_s.arg(date.year(), 4, 10, QLatin1Char('0'))
              .arg(date.month(), 2, 10, QLatin1Char('0'))
              .arg(date.day(), 2, 10, QLatin1Char('0'))
        + u'_' + QString::number(weekStart);
}

bool operator==(const CalendarAgendaQuery &a, const CalendarAgendaQuery &b)
{
    return a.view == b.view && localDate(a.anchor) == localDate(b.anchor) && a.weekStart == b.weekStart;
}

bool operator<(const CalendarAgendaQuery &a, const CalendarAgendaQuery &b)
{
    // Compares the same three parts as ==, so of two equal queries neither sorts before the other
    // and an ordered map treats them as one key.
    return std::tuple(int(a.view), localDate(a.anchor), a.weekStart)
        < std::tuple(int(b.view), localDate(b.anchor), b.weekStart);
}

size_t qHash(const CalendarAgendaQuery &query, size_t seed)
{
    const QDate date = localDate(query.anchor);
    // Takes in the date and not the anchor itself: 08:00 and 17:00 of one day are equal queries
    // and must hash alike.
    return qHashMulti(seed, int(query.view), date.year(), date.month(), date.day(), query.weekStart);
}

CalendarAgendaSnapshot CalendarAgendaSnapshot::fromResult(const CalendarAgendaResult &result)
{
    // Filled by position, so this order must follow the field order of the struct.
    return {result.agenda, result.monthDays, result.yearBusy, result.errorMessage};
}

CalendarAgendaSnapshot CalendarAgendaSnapshot::fromJson(const QJsonObject &json)
{
    CalendarAgendaSnapshot snapshot;
    if (const std::optional<QJsonObject> agenda = asMap(json.value("agenda"_L1)))
        snapshot.agenda = CalendarAgenda::fromJson(*agenda);
    const QJsonValue monthDays = json.value("monthDays"_L1);
    if (monthDays.isArray()) {
        QList<CalendarMonthDaySummary> days;
        const QJsonArray elements = monthDays.toArray();
        for (const QJsonValue &element : elements) {
            // An element that is no object is dropped and the others stay. An array without usable
            // elements still gives a present, empty list, which is not the same as an absent one.
            if (element.isObject())
                days.append(CalendarMonthDaySummary::fromJson(element.toObject()));
        }
        snapshot.monthDays = std::move(days);
    }
    const QJsonValue yearBusy = json.value("yearBusy"_L1);
    if (!isAbsent(yearBusy))
        snapshot.yearBusy = CalendarYearBusyMap::fromJson(yearBusy);
    // A message of blanks only reads as no message.
    const QString error = jsonTextOrEmpty(json.value("errorMessage"_L1)).trimmed();
    if (!error.isEmpty())
        snapshot.errorMessage = error;
    return snapshot;
}

bool calendarAgendaSnapshotEquals(const std::optional<CalendarAgendaSnapshot> &a, const CalendarAgendaSnapshot &b)
{
    // With no earlier snapshot the answer is false, even when the new one is empty.
    if (!a || a->errorMessage != b.errorMessage)
        return false;
    // Equal fields write equal text (times are written as instants): a reply
    // that repeats what is shown is known without writing both.
    if (a->agenda == b.agenda && a->monthDays == b.monthDays && a->yearBusy == b.yearBusy)
        return true;
    // One writer with a fixed order: equal encodings are equal structures,
    // and the text ignores what the disk leaves out.
    return a->toJsonText() == b.toJsonText();
}

std::optional<CalendarAgenda> calendarAgendaRemovingSchedule(const CalendarAgenda &agenda, const QString &scheduleId)
{
    QList<CalendarSchedule> timed = withoutSchedule(agenda.scheduleList, scheduleId);
    QList<CalendarSchedule> allDay = withoutSchedule(agenda.dailyScheduleList, scheduleId);
    // The copies can only shrink, so two unchanged sizes prove that nothing was removed.
    if (timed.size() == agenda.scheduleList.size() && allDay.size() == agenda.dailyScheduleList.size())
        return std::nullopt;
    return CalendarAgenda {agenda.briefing, std::move(timed), std::move(allDay), agenda.taskList};
}

std::optional<QList<CalendarMonthDaySummary>>
calendarMonthDaysRemovingSchedule(const QList<CalendarMonthDaySummary> &monthDays, const QString &scheduleId)
{
    QList<CalendarMonthDaySummary> days;
    days.reserve(monthDays.size());
    bool changed = false;
    for (const CalendarMonthDaySummary &day : monthDays) {
        CalendarMonthDaySummary kept = day;
        kept.items.removeIf([&](const CalendarMonthDayItem &item) { return item.scheduleId == scheduleId; });
        if (kept.items.size() != day.items.size()) {
            // Lowered from the stored total and not recounted from the items, so a total above the
            // listed number keeps its surplus: 5 with 3 listed becomes 4 with 2. It stops at zero.
            kept.totalCount = std::max(0, day.totalCount - 1);
            changed = true;
        }
        days.append(std::move(kept));
    }
    if (!changed)
        return std::nullopt;
    return days;
}

std::optional<CalendarAgendaSnapshot> calendarAgendaSnapshotRemovingSchedule(const CalendarAgendaSnapshot &snapshot,
                                                                             const QString &scheduleId)
{
    const std::optional<CalendarAgenda> agenda
        = snapshot.agenda ? calendarAgendaRemovingSchedule(*snapshot.agenda, scheduleId) : std::nullopt;
    const std::optional<QList<CalendarMonthDaySummary>> monthDays
        = snapshot.monthDays ? calendarMonthDaysRemovingSchedule(*snapshot.monthDays, scheduleId) : std::nullopt;
    if (!agenda && !monthDays)
        return std::nullopt;
    // Starting from a copy carries over the busy days, the error message and whichever part had no
    // match.
    CalendarAgendaSnapshot removed = snapshot;
    if (agenda)
        removed.agenda = agenda;
    if (monthDays)
        removed.monthDays = monthDays;
    return removed;
}

} // namespace nolk
