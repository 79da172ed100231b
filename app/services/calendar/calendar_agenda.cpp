/*
 * Turns calendar JSON into briefing, agenda, month-day and busy-day values, and puts schedules and
 * tasks in time order. Reading is lenient: a timed schedule or month-day item that is not an
 * object is skipped and the rest are kept. An agenda is read list by list and then sorted, all
 * within one time read scope, so the sorts reuse the instants converted during parsing. The sorts
 * share one helper that orders pairs of time and index before it moves a record.
 */
#include "app/services/calendar/calendar_agenda.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonArray>

#include <algorithm>
#include <utility>
#include <vector>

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
    // Reached by a value outside the enum, such as one cast from an integer; without it the
    // function would run off its end.
    return u"day"_s;
}

CalendarBriefing CalendarBriefing::fromJson(const QJsonObject &json)
{
    CalendarBriefing briefing;
    const QJsonValue loads = json.value("loadValList"_L1);
    if (loads.isArray()) {
        const QJsonArray elements = loads.toArray();
        // An element that yields no number counts as 0, so the loads after it keep their
        // positions. Numbers are clamped: 1.7 becomes 1 and -0.2 becomes 0.
        for (const QJsonValue &element : elements)
            briefing.loadValList.append(std::clamp(asDouble(element).value_or(0.0), 0.0, 1.0));
    }
    briefing.tips = asString(json.value("tips"_L1));
    briefing.summaryText = asString(json.value("summaryText"_L1));
    briefing.title = asString(json.value("title"_L1));
    briefing.description = asString(json.value("description"_L1));
    return briefing;
}

// Zero loads alone are no content: empty texts with loads 0, 0 give false, and
// CalendarAgenda::fromJson then leaves the briefing unset.
bool CalendarBriefing::hasContent() const
{
    return !tips.isEmpty() || !summaryText.isEmpty() || !title.isEmpty() || !description.isEmpty()
        || std::any_of(loadValList.begin(), loadValList.end(), [](double load) { return load > 0; });
}

namespace {

// Records are large: the order is found over their times alone (each read
// once, through the thread's read scope: a local time's instant is not free) and the records are moved into
// place along the permutation's cycles, with no second list.
template<typename T>
void stableSortByKeys(QList<T> &items, std::vector<std::pair<qint64, qsizetype>> keys)
{
    // `keys` needs one pair per item, the time first and the item's present index second, as both
    // are indexed up to this count.
    const qsizetype count = items.size();
    // Pairs compare by time, then by index. The callers number items upwards, so equal times in
    // their present order pass as sorted and no record is moved.
    if (std::is_sorted(keys.begin(), keys.end()))
        return;
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    T *data = items.data();
    std::vector<bool> placed(size_t(count), false);
    // After the sort, keys[i].second is where the record for place i lies now. Times 30, 10, 20
    // give the sources 1, 2, 0: record 0 is held, 1 moves to place 0, 2 to place 1, and the held
    // one fills place 2.
    for (qsizetype start = 0; start < count; ++start) {
        if (placed[size_t(start)] || keys[size_t(start)].second == start)
            continue;
        // Lifted out first because its place is overwritten next, while the last place of the
        // cycle still needs it.
        T held = std::move(data[start]);
        qsizetype at = start;
        while (true) {
            placed[size_t(at)] = true;
            const qsizetype from = keys[size_t(at)].second;
            if (from == start) {
                data[at] = std::move(held);
                break;
            }
            data[at] = std::move(data[from]);
            at = from;
        }
    }
}

template<typename T, typename TimeOf>
void stableSortByTime(QList<T> &items, TimeOf timeOf)
{
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.emplace_back(LocalTimeReadScope::toEpochMs(timeOf(items.at(i))), i);
    stableSortByKeys(items, std::move(keys));
}

} // namespace

void sortSchedulesByStart(QList<CalendarSchedule> &schedules)
{
    stableSortByTime(schedules, [](const CalendarSchedule &s) { return s.startTime; });
}

// startMs[i] must belong to schedules[i] and the lengths must match, since each index becomes a
// record's source position in stableSortByKeys.
void sortSchedulesByStart(QList<CalendarSchedule> &schedules, const std::vector<qint64> &startMs)
{
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(startMs.size());
    for (size_t i = 0; i < startMs.size(); ++i)
        keys.emplace_back(startMs[i], qsizetype(i));
    stableSortByKeys(schedules, std::move(keys));
}

void sortTasksByEnd(QList<CalendarTask> &tasks)
{
    stableSortByTime(tasks, [](const CalendarTask &t) { return t.endTime; });
}

CalendarAgenda CalendarAgenda::fromJson(const QJsonObject &content)
{
    // The sorts below find the instants the reads converted.
    const LocalTimeReadScope times;
    CalendarAgenda agenda;
    agenda.dailyScheduleList
        = parseList<CalendarSchedule>(content.value("dailyScheduleList"_L1), CalendarSchedule::fromJson);
    // A timed entry marked all-day joins the all-day list.
    const QJsonArray timed = content.value("scheduleList"_L1).toArray();
    agenda.scheduleList.reserve(timed.size());
    for (const QJsonValue &element : timed) {
        if (!element.isObject())
            continue;
        Result<CalendarSchedule, CalendarFormatError> read = CalendarSchedule::fromJson(element.toObject());
        if (!read.isSuccess())
            continue;
        (read.value().isDaily ? agenda.dailyScheduleList : agenda.scheduleList).append(std::move(read).value());
    }
    // Sorting has to wait until the timed entries are distributed: those marked all-day were
    // appended behind the all-day list's own entries.
    sortSchedulesByStart(agenda.scheduleList);
    sortSchedulesByStart(agenda.dailyScheduleList);
    agenda.taskList = parseList<CalendarTask>(content.value("taskList"_L1), CalendarTask::fromJson);
    sortTasksByEnd(agenda.taskList);
    const std::optional<QJsonObject> weekly = asMap(content.value("weeklyBriefing"_L1));
    const std::optional<QJsonObject> daily = asMap(content.value("dailyBriefing"_L1));
    // The choice is made before the content is looked at, so a weekly object without content
    // leaves the briefing unset even if the daily one has some.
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
    const QString dateText = asString(json.value("date"_L1));
    QDate date = QDate::fromString(dateText, Qt::ISODate);
    // Text that reads as neither a date nor a timestamp falls back to the day of epochDateTime().
    if (!date.isValid()) {
        const QDateTime time = QDateTime::fromString(dateText, Qt::ISODateWithMs);
        date = time.isValid() ? time.toLocalTime().date() : epochDateTime().date();
    }
    day.date = calendarDayStart(date);
    const QJsonArray items = json.value("items"_L1).toArray();
    for (const QJsonValue &element : items) {
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        CalendarMonthDayItem read {asString(item.value("scheduleId"_L1)), asString(item.value("title"_L1))};
        if (!read.scheduleId.isEmpty() || !read.title.isEmpty())
            day.items.append(std::move(read));
    }
    // The fallback is the number of items kept, so this must follow the loop: three elements, one
    // of them blank, give 2.
    day.totalCount = int(asInteger(json.value("totalCount"_L1), day.items.size()));
    return day;
}

CalendarYearBusyMap CalendarYearBusyMap::fromJson(const QJsonValue &content)
{
    CalendarYearBusyMap busy;
    const std::optional<QJsonObject> map = asMap(content);
    if (!map)
        return busy;
    // Only days with a true value are stored, so a day marked false and a day not listed look the
    // same to a reader. Keys are taken over without being parsed as dates.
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
