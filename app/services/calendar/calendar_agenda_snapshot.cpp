#include "app/services/calendar/calendar_agenda_snapshot.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonArray>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace nolk {

using namespace calendar_json;

namespace {

OrderedJsonObject scheduleToJson(const CalendarSchedule &s)
{
    OrderedJsonObject json;
    json.insert(u"scheduleId"_s, s.scheduleId)
        .insert(u"scheduleRuleId"_s, s.scheduleRuleId)
        .insert(u"title"_s, s.title)
        .insert(u"type"_s, s.type)
        .insert(u"startTime"_s, s.startTime.toMSecsSinceEpoch())
        .insert(u"endTime"_s, s.endTime.toMSecsSinceEpoch())
        .insert(u"status"_s, s.status)
        .insert(u"tag"_s, s.tag)
        .insert(u"icon"_s, s.icon)
        .insert(u"isDaily"_s, s.isDaily)
        .insert(u"isRemind"_s, s.isRemind)
        .insert(u"isRepeat"_s, s.isRepeat)
        .insert(u"repeatTime"_s, QJsonArray::fromStringList(s.repeatTime))
        .insert(u"repeatUnit"_s, s.repeatUnit)
        .insert(u"remindTime"_s, s.remindTime)
        .insert(u"remindUnit"_s, s.remindUnit)
        .insert(u"isCreateAiSuggestion"_s, s.isCreateAiSuggestion)
        .insert(u"participant"_s, s.participant)
        .insert(u"remark"_s, s.remark)
        .insert(u"isSysSync"_s, s.isSysSync)
        .insert(u"isReadOnly"_s, s.isReadOnly)
        .insert(u"hasConflict"_s, s.hasConflict)
        .insert(u"conflictSuggestion"_s, s.conflictSuggestion)
        .insert(u"auxiliaryInfo"_s, s.auxiliaryInfo)
        .insert(u"aiSuggestion"_s, s.aiSuggestion)
        .insert(u"locationInfo"_s, s.locationInfo.toJson());
    return json;
}

OrderedJsonObject taskToJson(const CalendarTask &t)
{
    OrderedJsonObject json;
    json.insert(u"taskId"_s, t.taskId)
        .insert(u"title"_s, t.title)
        .insert(u"endTime"_s, t.endTime.toMSecsSinceEpoch())
        .insert(u"status"_s, t.status)
        .insert(u"isRemind"_s, t.isRemind)
        .insert(u"remindTime"_s, t.remindTime)
        .insert(u"remindUnit"_s, t.remindUnit)
        .insert(u"isCreateAiSuggestion"_s, t.isCreateAiSuggestion)
        .insert(u"aiSuggestion"_s, t.aiSuggestion)
        .insert(u"participant"_s, t.participant)
        .insert(u"remark"_s, t.remark);
    return json;
}

template<typename T, typename Write>
QList<OrderedJsonObject> eachToJson(const QList<T> &items, Write write)
{
    QList<OrderedJsonObject> objects;
    objects.reserve(items.size());
    for (const T &item : items)
        objects.append(write(item));
    return objects;
}

OrderedJsonObject agendaToJson(const CalendarAgenda &agenda)
{
    OrderedJsonObject json;
    if (agenda.briefing) {
        // Tips and load values stay out: the agenda views draw neither.
        OrderedJsonObject briefing;
        briefing.insert(u"title"_s, agenda.briefing->title)
            .insert(u"summaryText"_s, agenda.briefing->summaryText)
            .insert(u"description"_s, agenda.briefing->description);
        json.insert(u"dailyBriefing"_s, briefing);
    }
    json.insert(u"scheduleList"_s, eachToJson(agenda.scheduleList, scheduleToJson))
        .insert(u"dailyScheduleList"_s, eachToJson(agenda.dailyScheduleList, scheduleToJson))
        .insert(u"taskList"_s, eachToJson(agenda.taskList, taskToJson));
    return json;
}

OrderedJsonObject monthDayToJson(const CalendarMonthDaySummary &day)
{
    QJsonArray items;
    for (const CalendarMonthDayItem &item : day.items)
        items.append(QJsonObject {{u"scheduleId"_s, item.scheduleId}, {u"title"_s, item.title}});
    OrderedJsonObject json;
    json.insert(u"date"_s, day.date.toLocalTime().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s))
        .insert(u"totalCount"_s, day.totalCount)
        .insert(u"items"_s, items);
    return json;
}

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
    return std::tuple(int(a.view), localDate(a.anchor), a.weekStart)
        < std::tuple(int(b.view), localDate(b.anchor), b.weekStart);
}

size_t qHash(const CalendarAgendaQuery &query, size_t seed)
{
    const QDate date = localDate(query.anchor);
    return qHashMulti(seed, int(query.view), date.year(), date.month(), date.day(), query.weekStart);
}

CalendarAgendaSnapshot CalendarAgendaSnapshot::fromResult(const CalendarAgendaResult &result)
{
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
            if (element.isObject())
                days.append(CalendarMonthDaySummary::fromJson(element.toObject()));
        }
        snapshot.monthDays = std::move(days);
    }
    const QJsonValue yearBusy = json.value("yearBusy"_L1);
    if (!isAbsent(yearBusy))
        snapshot.yearBusy = CalendarYearBusyMap::fromJson(yearBusy);
    const QString error = jsonTextOrEmpty(json.value("errorMessage"_L1)).trimmed();
    if (!error.isEmpty())
        snapshot.errorMessage = error;
    return snapshot;
}

OrderedJsonObject CalendarAgendaSnapshot::toJson() const
{
    OrderedJsonObject json;
    if (agenda)
        json.insert(u"agenda"_s, agendaToJson(*agenda));
    if (monthDays)
        json.insert(u"monthDays"_s, eachToJson(*monthDays, monthDayToJson));
    if (yearBusy) {
        QStringList days(yearBusy->days.begin(), yearBusy->days.end());
        // A set has no order of its own; the encoding must have one.
        std::sort(days.begin(), days.end());
        OrderedJsonObject busy;
        for (const QString &day : std::as_const(days))
            busy.insert(day, true);
        json.insert(u"yearBusy"_s, busy);
    }
    if (errorMessage)
        json.insert(u"errorMessage"_s, *errorMessage);
    return json;
}

bool calendarAgendaSnapshotEquals(const std::optional<CalendarAgendaSnapshot> &a, const CalendarAgendaSnapshot &b)
{
    if (!a || a->errorMessage != b.errorMessage)
        return false;
    // One writer with a fixed order: equal encodings are equal structures.
    return a->toJson().toJson() == b.toJson().toJson();
}

std::optional<CalendarAgenda> calendarAgendaRemovingSchedule(const CalendarAgenda &agenda, const QString &scheduleId)
{
    QList<CalendarSchedule> timed = withoutSchedule(agenda.scheduleList, scheduleId);
    QList<CalendarSchedule> allDay = withoutSchedule(agenda.dailyScheduleList, scheduleId);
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
    CalendarAgendaSnapshot removed = snapshot;
    if (agenda)
        removed.agenda = agenda;
    if (monthDays)
        removed.monthDays = monthDays;
    return removed;
}

} // namespace nolk
