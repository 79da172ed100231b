#include "app/services/calendar/calendar_schedule.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace nolk {

using namespace calendar_json;

namespace {

int asInt(const QJsonValue &value, int fallback)
{
    const qint64 read = asInteger(value, fallback);
    return read < std::numeric_limits<int>::min() || read > std::numeric_limits<int>::max() ? fallback : int(read);
}

// The key at the top level, else the one inside data, when the first is absent or null.
QJsonValue ownOrData(const QJsonObject &json, const QJsonObject &data, const QString &key)
{
    const QJsonValue own = json.value(key);
    return isAbsent(own) ? data.value(key) : own;
}

// An unreadable top-level time falls back to the one inside data.
std::optional<QDateTime> readTime(const QJsonObject &json, const QJsonObject &data, const QString &key)
{
    std::optional<QDateTime> own = asDateTime(json.value(key));
    return own ? own : asDateTime(data.value(key));
}

bool isCompletedStatus(const QJsonObject &element)
{
    if (asBool(eitherKey(element, u"isCompleted"_s, u"completed"_s)))
        return true;
    const QJsonValue status = element.value(u"status"_s);
    if (isAbsent(status))
        return false;
    if (asInteger(status, -1) == 2)
        return true;
    const QString word = jsonTextOrEmpty(status).trimmed().toLower();
    return word == u"completed"_s || word == u"done"_s || word == u"success"_s || word == u"已完成"_s;
}

QList<CalendarMeetingBriefItem> parseMeetingBriefItems(const QJsonObject &body)
{
    const QJsonValue focus = nestedValue(body.value(u"yourFocus"_s), u"item"_s);
    const QJsonValue sources[]
        = {body.value(u"todoList"_s),        body.value(u"taskList"_s), body.value(u"checkList"_s),
           body.value(u"preparationList"_s), body.value(u"items"_s),    focus};
    QList<CalendarMeetingBriefItem> items;
    QSet<QString> seen;
    for (const QJsonValue &source : sources) {
        if (!source.isArray())
            continue;
        const QJsonArray elements = source.toArray();
        for (const QJsonValue &element : elements) {
            const bool isMap = element.isObject();
            const QJsonObject map = element.toObject();
            const QString text = isMap
                ? firstText({map.value(u"title"_s), map.value(u"content"_s), map.value(u"name"_s),
                             map.value(u"subtitle"_s), map.value(u"kernel"_s), map.value(u"question"_s),
                             map.value(u"suggestion"_s)})
                : asString(element);
            if (text.isEmpty() || seen.contains(text))
                continue;
            seen.insert(text);
            items.append({text, isMap && isCompletedStatus(map)});
        }
    }
    return items;
}

} // namespace

CalendarLocationInfo CalendarLocationInfo::fromJson(const std::optional<QJsonObject> &json)
{
    if (!json)
        return {};
    return {asString(json->value(u"name"_s)), asString(json->value(u"location"_s)),
            asDouble(json->value(u"longitude"_s)).value_or(0.0), asDouble(json->value(u"latitude"_s)).value_or(0.0)};
}

OrderedJsonObject CalendarLocationInfo::toJson() const
{
    OrderedJsonObject json;
    json.insert(u"name"_s, name.trimmed())
        .insert(u"location"_s, location.trimmed())
        .insert(u"longitude"_s, longitude)
        .insert(u"latitude"_s, latitude);
    return json;
}

QString CalendarLocationInfo::displayText() const
{
    const QString place = name.trimmed();
    return place.isEmpty() ? location.trimmed() : place;
}

bool CalendarLocationInfo::isEmpty() const
{
    return name.trimmed().isEmpty() && location.trimmed().isEmpty();
}

Result<CalendarAttachment, CalendarFormatError> CalendarAttachment::fromJson(const QJsonObject &json)
{
    CalendarAttachment attachment;
    attachment.uid = asString(json.value(u"uid"_s));
    attachment.name = asString(json.value(u"name"_s));
    if (attachment.uid.isEmpty() && attachment.name.isEmpty())
        return CalendarFormatError {u"attachment identity is required"_s};
    attachment.size = asInteger(json.value(u"size"_s), 0);
    attachment.type = asString(json.value(u"type"_s));
    attachment.url = asString(json.value(u"url"_s));
    attachment.thumbUrl = asString(json.value(u"thumbUrl"_s));
    return attachment;
}

CalendarAttendee CalendarAttendee::fromJson(const QJsonObject &json)
{
    return {asString(json.value(u"name"_s)), asString(json.value(u"email"_s))};
}

Result<CalendarLinkedTask, CalendarFormatError> CalendarLinkedTask::fromJson(const QJsonObject &json)
{
    CalendarLinkedTask task;
    task.id = asString(eitherKey(json, u"taskId"_s, u"id"_s));
    if (task.id.isEmpty())
        return CalendarFormatError {u"linked task id is required"_s};
    task.title = asString(json.value(u"title"_s));
    task.endTime = asDateTime(json.value(u"endTime"_s));
    task.status = asInt(json.value(u"status"_s), 0);
    return task;
}

CalendarAiDetail CalendarAiDetail::fromJson(const std::optional<QJsonObject> &json)
{
    if (!json)
        return {};
    return {asString(json->value(u"aiType"_s)), asString(json->value(u"title"_s)),
            asStringList(json->value(u"highLightList"_s))};
}

std::optional<CalendarMeetingSync> CalendarMeetingSync::fromJson(const std::optional<QJsonObject> &json)
{
    if (!json)
        return std::nullopt;
    CalendarMeetingSync sync {asString(json->value(u"meetingId"_s)), asString(json->value(u"meetingTitle"_s)),
                              asString(json->value(u"meetingTodoId"_s))};
    if (!sync.hasContent())
        return std::nullopt;
    return sync;
}

std::optional<CalendarMeetingBrief> CalendarMeetingBrief::fromJson(const std::optional<QJsonObject> &json)
{
    if (!json)
        return std::nullopt;
    const QJsonObject body = mapOrEmpty(json->value(u"meetingBriefVal"_s));
    const QJsonValue prepare = body.value(u"prepareInfo"_s);
    const QJsonValue goal = body.value(u"yourGoal"_s);
    CalendarMeetingBrief brief;
    brief.status = asInt(json->value(u"meetingBriefStatus"_s), 0);
    brief.summary = firstText({body.value(u"summary"_s), body.value(u"description"_s), body.value(u"goal"_s),
                               nestedValue(prepare, u"goal"_s), nestedValue(goal, u"title"_s)});
    brief.items = parseMeetingBriefItems(body);
    return brief;
}

bool CalendarMeetingBrief::hasDisplayContent() const
{
    return status == 1 || status == 2 || !summary.trimmed().isEmpty() || !items.isEmpty();
}

Result<CalendarSchedule, CalendarFormatError> CalendarSchedule::fromJson(const QJsonObject &json)
{
    CalendarSchedule s;
    s.scheduleId = asString(json.value(u"scheduleId"_s));
    if (s.scheduleId.isEmpty())
        return CalendarFormatError {u"scheduleId is required"_s};
    const QJsonObject data = mapOrEmpty(json.value(u"data"_s));
    s.scheduleRuleId = asString(json.value(u"scheduleRuleId"_s));
    s.title = asString(json.value(u"title"_s));
    s.type = asInt(json.value(u"type"_s), -1);
    // An unreadable top-level time falls back to the one inside data.
    s.startTime = readTime(json, data, u"startTime"_s).value_or(epochDateTime());
    s.endTime = readTime(json, data, u"endTime"_s).value_or(s.startTime);
    s.status = asInt(json.value(u"status"_s), 0);
    s.tag = asInt(json.value(u"tag"_s), 0);
    s.icon = asString(json.value(u"icon"_s));
    s.auxiliaryInfo = asString(json.value(u"auxiliaryInfo"_s));
    s.aiDetail = CalendarAiDetail::fromJson(asMap(json.value(u"aiDetail"_s)));
    s.aiSuggestion = asString(json.value(u"aiSuggestion"_s));
    if (s.aiSuggestion.isEmpty())
        s.aiSuggestion = !s.aiDetail.title.isEmpty() ? s.aiDetail.title : s.aiDetail.highLightList.value(0);
    s.isRemind = asBool(json.value(u"isRemind"_s));
    s.hasConflict = asBool(json.value(u"hasConflict"_s));
    s.conflictSuggestion = asString(json.value(u"conflictSuggestion"_s));
    s.isSysSync = asBool(json.value(u"isSysSync"_s));
    s.isDaily = asBool(json.value(u"isDaily"_s));
    s.isReadOnly = asBool(json.value(u"isReadOnly"_s));
    s.isRepeat = asBool(json.value(u"isRepeat"_s));
    s.repeatTime = asStringList(json.value(u"repeatTime"_s));
    s.repeatUnit = asString(json.value(u"repeatUnit"_s));
    s.remindTime = asInt(json.value(u"remindTime"_s), 10);
    s.remindUnit = asString(json.value(u"remindUnit"_s), u"MM"_s);
    s.isCreateAiSuggestion = asBool(eitherKey(json, u"isCreateAiSuggestion"_s, u"is_ai_suggestion"_s));
    s.participant
        = firstText({json.value(u"participant"_s), json.value(u"participants"_s), data.value(u"participant"_s)});
    const QJsonValue place = eitherKey(json, u"locationInfo"_s, u"location"_s);
    if (const std::optional<QJsonObject> placeMap = asMap(place)) {
        s.locationInfo = CalendarLocationInfo::fromJson(placeMap);
        s.location = s.locationInfo.displayText();
    } else {
        s.location = asString(place);
    }
    s.remark = asString(eitherKey(json, u"remark"_s, u"description"_s));
    s.attachments = parseList<CalendarAttachment>(ownOrData(json, data, u"fileList"_s), CalendarAttachment::fromJson);
    s.meetingSync = CalendarMeetingSync::fromJson(asMap(ownOrData(json, data, u"meetingSyncVal"_s)));
    s.meetingBrief
        = CalendarMeetingBrief::fromJson(asMap(eitherKey(json, u"meetingBriefData"_s, u"meetingBriefInfo"_s)));
    s.relatedTasks = parseList<CalendarLinkedTask>(json.value(u"relatedTaskList"_s), CalendarLinkedTask::fromJson);
    s.meetingUrl = firstText({json.value(u"meetingUrl"_s), data.value(u"meetingUrl"_s)});
    s.data = data;
    const QJsonValue attendeeList = ownOrData(json, data, u"attendeeList"_s);
    s.attendees = parseList<CalendarAttendee>(attendeeList, [](const QJsonObject &o) {
        return Result<CalendarAttendee, CalendarFormatError>(CalendarAttendee::fromJson(o));
    });
    const QJsonArray attendeeElements = attendeeList.toArray();
    for (const QJsonValue &attendee : attendeeElements) {
        if (std::optional<QString> rsvp = nullableString(nestedValue(attendee, u"rsvpStatus"_s))) {
            s.rsvpStatus = std::move(rsvp);
            break;
        }
    }
    s.pendingSyncStatus = asInt(json.value(u"pendingSyncStatus"_s), 0);
    s.isDeleted = asBool(eitherKey(json, u"isDeleted"_s, u"deleted"_s));
    return s;
}

Result<CalendarTask, CalendarFormatError> CalendarTask::fromJson(const QJsonObject &json)
{
    CalendarTask task;
    task.taskId = asString(json.value(u"taskId"_s));
    if (task.taskId.isEmpty())
        return CalendarFormatError {u"taskId is required"_s};
    task.title = asString(json.value(u"title"_s));
    task.endTime = asDateTime(json.value(u"endTime"_s)).value_or(epochDateTime());
    task.status = asInt(json.value(u"status"_s), 0);
    task.isRemind = asBool(json.value(u"isRemind"_s));
    task.remindTime = asInt(json.value(u"remindTime"_s), 10);
    task.remindUnit = asString(json.value(u"remindUnit"_s), u"MM"_s);
    task.isCreateAiSuggestion = asBool(json.value(u"isCreateAiSuggestion"_s));
    task.aiSuggestion = asString(json.value(u"aiSuggestion"_s));
    task.participant = asString(json.value(u"participant"_s));
    task.remark = asString(json.value(u"remark"_s));
    return task;
}

CalendarFocusDeepRisk CalendarFocusDeepRisk::fromJson(const QJsonObject &json)
{
    return {firstText({json.value(u"title"_s), json.value(u"risk"_s), json.value(u"name"_s)}),
            firstText({json.value(u"action"_s), json.value(u"suggestion"_s), json.value(u"desc"_s)})};
}

CalendarFocusDeepMeeting CalendarFocusDeepMeeting::fromJson(const QJsonObject &json)
{
    return {asString(json.value(u"meetingId"_s)), asString(eitherKey(json, u"meetingTitle"_s, u"title"_s))};
}

CalendarFocusDeep CalendarFocusDeep::fromJson(const QJsonObject &json)
{
    const QJsonObject focusInfo = mapOrEmpty(json.value(u"focusInfo"_s));
    const QJsonObject target = mapOrEmpty(json.value(u"meetingTarget"_s));
    const QJsonObject focus = mapOrEmpty(json.value(u"meetingFocus"_s));
    const QJsonObject material = mapOrEmpty(json.value(u"materialList"_s));
    CalendarFocusDeep deep;
    const QJsonArray agenda = focus.value(u"agendaList"_s).toArray();
    for (const QJsonValue &element : agenda) {
        if (element.isString() && !element.toString().trimmed().isEmpty()) {
            deep.agenda.append(element.toString().trimmed());
        } else if (element.isObject()) {
            const QJsonObject item = element.toObject();
            const QString text = firstText(
                {item.value(u"title"_s), item.value(u"content"_s), item.value(u"text"_s), item.value(u"desc"_s)});
            if (!text.isEmpty())
                deep.agenda.append(text);
        }
    }
    const QJsonArray risks = json.value(u"riskActionList"_s).toArray();
    for (const QJsonValue &element : risks) {
        if (!element.isObject())
            continue;
        CalendarFocusDeepRisk risk = CalendarFocusDeepRisk::fromJson(element.toObject());
        if (!risk.title.isEmpty())
            deep.risks.append(std::move(risk));
    }
    const QJsonArray meetings = material.value(u"meetingList"_s).toArray();
    for (const QJsonValue &element : meetings) {
        if (!element.isObject())
            continue;
        CalendarFocusDeepMeeting meeting = CalendarFocusDeepMeeting::fromJson(element.toObject());
        if (!meeting.meetingId.isEmpty() || !meeting.title.isEmpty())
            deep.meetings.append(std::move(meeting));
    }
    deep.files = parseList<CalendarAttachment>(material.value(u"fileList"_s), CalendarAttachment::fromJson);
    deep.relatedTasks = parseList<CalendarLinkedTask>(json.value(u"relatedTaskList"_s), CalendarLinkedTask::fromJson);
    deep.title = firstText({focusInfo.value(u"title"_s), json.value(u"title"_s)});
    deep.summary = firstText(
        {target.value(u"summary"_s), target.value(u"desc"_s), target.value(u"description"_s), target.value(u"goal"_s)});
    return deep;
}

bool CalendarFocusDeep::hasContent() const
{
    return !title.isEmpty() || !summary.isEmpty() || !agenda.isEmpty() || !risks.isEmpty() || !meetings.isEmpty()
        || !files.isEmpty() || !relatedTasks.isEmpty();
}

SystemCalendarDeleteVal SystemCalendarDeleteVal::fromJson(const QJsonObject &json)
{
    SystemCalendarDeleteVal entry;
    entry.calendarId = jsonTextForm(json.value(u"calendarId"_s));
    const QJsonValue ids = json.value(u"sysIdList"_s);
    if (ids.isArray()) {
        QStringList list;
        const QJsonArray elements = ids.toArray();
        for (const QJsonValue &element : elements) {
            const QString text = jsonTextOrEmpty(element);
            if (!text.isEmpty())
                list.append(text);
        }
        entry.sysIdList = std::move(list);
    }
    return entry;
}

QDateTime calendarDayStart(QDate date)
{
    // Not date + 00:00: where a zone change skips midnight the day begins later.
    return date.startOfDay();
}

QDateTime calendarDayStart(const QDateTime &date)
{
    return calendarDayStart(date.toLocalTime().date());
}

QDateTime calendarWeekStart(const QDateTime &date, int firstWeekday)
{
    const QDate day = date.toLocalTime().date();
    const int offset = ((day.dayOfWeek() + 7 - firstWeekday) % 7 + 7) % 7;
    return calendarDayStart(day.addDays(-offset));
}

QList<QDateTime> calendarWeekDays(const QDateTime &date, int firstWeekday)
{
    const QDate first = calendarWeekStart(date, firstWeekday).date();
    QList<QDateTime> days;
    days.reserve(7);
    for (int i = 0; i < 7; ++i)
        days.append(calendarDayStart(first.addDays(i)));
    return days;
}

std::optional<CalendarScheduleDaySegment> scheduleDaySegment(const CalendarSchedule &schedule, const QDateTime &day)
{
    const QDate date = day.toLocalTime().date();
    const QDateTime dayStart = calendarDayStart(date);
    const QDateTime dayEnd = calendarDayStart(date.addDays(1));
    if (!(schedule.startTime < dayEnd && schedule.endTime > dayStart))
        return std::nullopt;
    const QDateTime start = std::max(schedule.startTime, dayStart);
    const QDateTime end = std::min(schedule.endTime, dayEnd);
    if (!(end > start))
        return std::nullopt;
    return CalendarScheduleDaySegment {schedule, start, end, schedule.startTime<dayStart, schedule.endTime> dayEnd};
}

bool scheduleOverlapsDay(const CalendarSchedule &schedule, const QDateTime &day)
{
    return scheduleDaySegment(schedule, day).has_value();
}

} // namespace nolk
