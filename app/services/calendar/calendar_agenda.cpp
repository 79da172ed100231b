#include "app/services/calendar/calendar_agenda.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

using namespace calendar_json;

QString calendarRangeViewName(CalendarRangeView view)
{
    switch (view) {
    case CalendarRangeView::day: return u"day"_s;
    case CalendarRangeView::week: return u"week"_s;
    case CalendarRangeView::month: return u"month"_s;
    case CalendarRangeView::year: return u"year"_s;
    }
    return u"day"_s;
}

CalendarBriefing CalendarBriefing::fromJson(const QJsonObject &json)
{
    CalendarBriefing briefing;
    const QJsonValue loads = json.value(u"loadValList"_s);
    if (loads.isArray()) {
        const QJsonArray elements = loads.toArray();
        for (const QJsonValue &element : elements)
            briefing.loadValList.append(std::clamp(asDouble(element).value_or(0.0), 0.0, 1.0));
    }
    briefing.tips = asString(json.value(u"tips"_s));
    briefing.summaryText = asString(json.value(u"summaryText"_s));
    briefing.title = asString(json.value(u"title"_s));
    briefing.description = asString(json.value(u"description"_s));
    return briefing;
}

bool CalendarBriefing::hasContent() const
{
    return !tips.isEmpty() || !summaryText.isEmpty() || !title.isEmpty() || !description.isEmpty()
        || std::any_of(loadValList.begin(), loadValList.end(), [](double load) { return load > 0; });
}

void sortSchedulesByStart(QList<CalendarSchedule> &schedules)
{
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const CalendarSchedule &a, const CalendarSchedule &b) { return a.startTime < b.startTime; });
}

void sortTasksByEnd(QList<CalendarTask> &tasks)
{
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const CalendarTask &a, const CalendarTask &b) { return a.endTime < b.endTime; });
}

CalendarAgenda CalendarAgenda::fromJson(const QJsonObject &content)
{
    CalendarAgenda agenda;
    const QList<CalendarSchedule> timed
        = parseList<CalendarSchedule>(content.value(u"scheduleList"_s), CalendarSchedule::fromJson);
    agenda.dailyScheduleList
        = parseList<CalendarSchedule>(content.value(u"dailyScheduleList"_s), CalendarSchedule::fromJson);
    agenda.scheduleList.reserve(timed.size());
    for (const CalendarSchedule &schedule : timed) {
        if (schedule.isDaily)
            agenda.dailyScheduleList.append(schedule);
        else
            agenda.scheduleList.append(schedule);
    }
    sortSchedulesByStart(agenda.scheduleList);
    sortSchedulesByStart(agenda.dailyScheduleList);
    agenda.taskList = parseList<CalendarTask>(content.value(u"taskList"_s), CalendarTask::fromJson);
    sortTasksByEnd(agenda.taskList);
    const std::optional<QJsonObject> weekly = asMap(content.value(u"weeklyBriefing"_s));
    const std::optional<QJsonObject> daily = asMap(content.value(u"dailyBriefing"_s));
    if (const std::optional<QJsonObject> source = weekly ? weekly : daily) {
        CalendarBriefing briefing = CalendarBriefing::fromJson(*source);
        if (briefing.hasContent())
            agenda.briefing = std::move(briefing);
    }
    return agenda;
}

CalendarMonthDaySummary CalendarMonthDaySummary::fromJson(const QJsonObject &json)
{
    CalendarMonthDaySummary day;
    const QString dateText = asString(json.value(u"date"_s));
    QDate date = QDate::fromString(dateText, Qt::ISODate);
    if (!date.isValid()) {
        const QDateTime time = QDateTime::fromString(dateText, Qt::ISODateWithMs);
        date = time.isValid() ? time.toLocalTime().date() : epochDateTime().date();
    }
    day.date = calendarDayStart(date);
    const QJsonArray items = json.value(u"items"_s).toArray();
    for (const QJsonValue &element : items) {
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        CalendarMonthDayItem read {asString(item.value(u"scheduleId"_s)), asString(item.value(u"title"_s))};
        if (!read.scheduleId.isEmpty() || !read.title.isEmpty())
            day.items.append(std::move(read));
    }
    day.totalCount = int(asInteger(json.value(u"totalCount"_s), day.items.size()));
    return day;
}

CalendarYearBusyMap CalendarYearBusyMap::fromJson(const QJsonValue &content)
{
    CalendarYearBusyMap busy;
    const std::optional<QJsonObject> map = asMap(content);
    if (!map)
        return busy;
    for (auto it = map->begin(); it != map->end(); ++it) {
        if (asBool(it.value()))
            busy.days.insert(it.key());
    }
    return busy;
}

CalendarAgendaResult CalendarAgendaResult::failure(QString message)
{
    CalendarAgendaResult result;
    result.errorMessage = std::move(message);
    return result;
}

} // namespace nolk
