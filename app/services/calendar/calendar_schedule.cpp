/*
 * Builds schedule, task and meeting-preparation records from backend JSON and computes local day
 * and week boundaries for them. The fromJson functions read through the lenient calendar_json
 * readers, so a wrong type yields a default; a missing identity is what makes a schedule, task,
 * linked task or attachment fail. Inside nested lists parseList drops such failures, so one bad
 * element does not cost the whole record. CalendarSchedule::fromJson ties the record types
 * together and, for some keys, falls back to the nested data object. The day functions all rest on
 * calendarDayStart, and scheduleDaySegment uses it to clip a schedule to one day.
 */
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
    // Compared as qint64 before narrowing: 3,000,000,000 exceeds the int range and gives the
    // fallback instead of a wrapped number.
    return read < std::numeric_limits<int>::min() || read > std::numeric_limits<int>::max() ? fallback : int(read);
}

// The key at the top level, else the one inside data, when the first is absent or null.
QJsonValue ownOrData(const QJsonObject &json, const QJsonObject &data, QLatin1StringView key)
{
    const QJsonValue own = json.value(key);
    // Any present value wins, even an empty one: a top-level "fileList" of [] hides the list
    // inside data. readTime differs, as it moves on when the value does not read.
    return isAbsent(own) ? data.value(key) : own;
}

// An unreadable top-level time falls back to the one inside data.
std::optional<QDateTime> readTime(const QJsonObject &json, const QJsonObject &data, QLatin1StringView key)
{
    std::optional<QDateTime> own = asDateTime(json.value(key));
    return own ? own : asDateTime(data.value(key));
}

bool isCompletedStatus(const QJsonObject &element)
{
    // A false flag does not settle the question: {"isCompleted": false, "status": 2} still counts
    // as completed through the status below.
    if (asBool(eitherKey(element, "isCompleted"_L1, "completed"_L1)))
        return true;
    const QJsonValue status = element.value("status"_L1);
    if (isAbsent(status))
        return false;
    // The fallback -1 differs from 2, so a status that is a word falls through to the word
    // comparison.
    if (asInteger(status, -1) == 2)
        return true;
    const QString word = jsonTextOrEmpty(status).trimmed().toLower();
    return word == u"completed"_s || word == u"done"_s || word == u"success"_s || word == u"已完成"_s;
}

QList<CalendarMeetingBriefItem> parseMeetingBriefItems(const QJsonObject &body)
{
    // The focus entry sits one level deeper, and nestedValue yields undefined when yourFocus is no
    // object, which the array check below then skips.
    const QJsonValue focus = nestedValue(body.value("yourFocus"_L1), "item"_L1);
    const QJsonValue sources[]
        = {body.value("todoList"_L1),        body.value("taskList"_L1), body.value("checkList"_L1),
           body.value("preparationList"_L1), body.value("items"_L1),    focus};
    QList<CalendarMeetingBriefItem> items;
    QSet<QString> seen;
    for (const QJsonValue &source : sources) {
        if (!source.isArray())
            continue;
        const QJsonArray elements = source.toArray();
        for (const QJsonValue &element : elements) {
            const bool isMap = element.isObject();
            // For a plain text element this is an empty object; isMap guards its uses.
            const QJsonObject map = element.toObject();
            // The first key with a non-blank text supplies the item, so the order of the keys is
            // their priority.
            const QString text = isMap
                ? firstText({map.value("title"_L1), map.value("content"_L1), map.value("name"_L1),
                             map.value("subtitle"_L1), map.value("kernel"_L1), map.value("question"_L1),
                             map.value("suggestion"_L1)})
                : asString(element);
            if (text.isEmpty() || seen.contains(text))
                continue;
            seen.insert(text);
            // A plain text element has no status to read and is stored as not completed.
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
    // Values fill the fields in declaration order. Name and location are both texts, so swapping
    // them here or in the struct would compile and mix them up. Missing coordinates become 0.0 and
    // cannot be told from real zeros.
    return {asString(json->value("name"_L1)), asString(json->value("location"_L1)),
            asDouble(json->value("longitude"_L1)).value_or(0.0), asDouble(json->value("latitude"_L1)).value_or(0.0)};
}

OrderedJsonObject CalendarLocationInfo::toJson() const
{
    OrderedJsonObject json;
    // Coordinates are written even when they are 0.0 defaults, so the object has all four keys
    // whatever was read.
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
    attachment.uid = asString(json.value("uid"_L1));
    attachment.name = asString(json.value("name"_L1));
    // Either one is enough: an attachment with a name but no uid is kept.
    if (attachment.uid.isEmpty() && attachment.name.isEmpty())
        return CalendarFormatError {u"attachment identity is required"_s};
    attachment.size = asInteger(json.value("size"_L1), 0);
    attachment.type = asString(json.value("type"_L1));
    attachment.url = asString(json.value("url"_L1));
    attachment.thumbUrl = asString(json.value("thumbUrl"_L1));
    return attachment;
}

CalendarAttendee CalendarAttendee::fromJson(const QJsonObject &json)
{
    // Has no identity check, so an empty object becomes an attendee with two empty texts and stays
    // in the list.
    return {asString(json.value("name"_L1)), asString(json.value("email"_L1))};
}

Result<CalendarLinkedTask, CalendarFormatError> CalendarLinkedTask::fromJson(const QJsonObject &json)
{
    CalendarLinkedTask task;
    // "id" is consulted when "taskId" is absent or null; an empty "taskId" is not replaced and
    // leads to the refusal below.
    task.id = asString(eitherKey(json, "taskId"_L1, "id"_L1));
    if (task.id.isEmpty())
        return CalendarFormatError {u"linked task id is required"_s};
    task.title = asString(json.value("title"_L1));
    // Stays none when it does not read, whereas CalendarTask stores the epoch in that case.
    task.endTime = asDateTime(json.value("endTime"_L1));
    task.status = asInt(json.value("status"_L1), 0);
    return task;
}

CalendarAiDetail CalendarAiDetail::fromJson(const std::optional<QJsonObject> &json)
{
    if (!json)
        return {};
    return {asString(json->value("aiType"_L1)), asString(json->value("title"_L1)),
            asStringList(json->value("highLightList"_L1))};
}

std::optional<CalendarMeetingSync> CalendarMeetingSync::fromJson(const std::optional<QJsonObject> &json)
{
    if (!json)
        return std::nullopt;
    CalendarMeetingSync sync {asString(json->value("meetingId"_L1)), asString(json->value("meetingTitle"_L1)),
                              asString(json->value("meetingTodoId"_L1))};
    // Dropping an object with no texts lets callers take a present value as a link that has
    // content.
    if (!sync.hasContent())
        return std::nullopt;
    return sync;
}

std::optional<CalendarMeetingBrief> CalendarMeetingBrief::fromJson(const std::optional<QJsonObject> &json)
{
    // None stands for a missing object. An object without a readable meetingBriefVal still gives a
    // brief, with its status and empty content, and hasDisplayContent tells whether there is
    // something to show.
    if (!json)
        return std::nullopt;
    const QJsonObject body = mapOrEmpty(json->value("meetingBriefVal"_L1));
    const QJsonValue prepare = body.value("prepareInfo"_L1);
    const QJsonValue goal = body.value("yourGoal"_L1);
    CalendarMeetingBrief brief;
    brief.status = asInt(json->value("meetingBriefStatus"_L1), 0);
    // firstText skips blanks, so a summary of " " gives way to the description, then to the goals,
    // the nested ones last.
    brief.summary = firstText({body.value("summary"_L1), body.value("description"_L1), body.value("goal"_L1),
                               nestedValue(prepare, "goal"_L1), nestedValue(goal, "title"_L1)});
    brief.items = parseMeetingBriefItems(body);
    return brief;
}

bool CalendarMeetingBrief::hasDisplayContent() const
{
    // Statuses 1 and 2 count without any text. With another status, such as the default 0, a
    // non-blank summary or at least one item is needed.
    return status == 1 || status == 2 || !summary.trimmed().isEmpty() || !items.isEmpty();
}

Result<CalendarSchedule, CalendarFormatError> CalendarSchedule::fromJson(const QJsonObject &json)
{
    CalendarSchedule s;
    s.scheduleId = asString(json.value("scheduleId"_L1));
    // Checked first, so a record that will be refused costs no time conversions or list parsing.
    if (s.scheduleId.isEmpty())
        return CalendarFormatError {u"scheduleId is required"_s};
    const QJsonObject data = mapOrEmpty(json.value("data"_L1));
    s.scheduleRuleId = asString(json.value("scheduleRuleId"_L1));
    s.title = asString(json.value("title"_L1));
    s.type = asInt(json.value("type"_L1), -1);
    // An unreadable top-level time falls back to the one inside data.
    // The epoch costs a zone conversion: only a schedule without a time pays it.
    std::optional<QDateTime> start = readTime(json, data, "startTime"_L1);
    // Must be settled before endTime, which falls back to it.
    s.startTime = start ? std::move(*start) : epochDateTime();
    // Without a readable end the schedule has zero length, and scheduleDaySegment then finds no
    // part of it in any day.
    s.endTime = readTime(json, data, "endTime"_L1).value_or(s.startTime);
    s.status = asInt(json.value("status"_L1), 0);
    s.tag = asInt(json.value("tag"_L1), 0);
    s.icon = asString(json.value("icon"_L1));
    s.auxiliaryInfo = asString(json.value("auxiliaryInfo"_L1));
    s.aiDetail = CalendarAiDetail::fromJson(asMap(json.value("aiDetail"_L1)));
    s.aiSuggestion = asString(json.value("aiSuggestion"_L1));
    // Needs aiDetail already read. The title comes before the first highlight, and value(0) gives
    // an empty text when the list is empty.
    if (s.aiSuggestion.isEmpty())
        s.aiSuggestion = !s.aiDetail.title.isEmpty() ? s.aiDetail.title : s.aiDetail.highLightList.value(0);
    s.isRemind = asBool(json.value("isRemind"_L1));
    s.hasConflict = asBool(json.value("hasConflict"_L1));
    s.conflictSuggestion = asString(json.value("conflictSuggestion"_L1));
    s.isSysSync = asBool(json.value("isSysSync"_L1));
    s.isDaily = asBool(json.value("isDaily"_L1));
    s.isReadOnly = asBool(json.value("isReadOnly"_L1));
    s.isRepeat = asBool(json.value("isRepeat"_L1));
    s.repeatTime = asStringList(json.value("repeatTime"_L1));
    s.repeatUnit = asString(json.value("repeatUnit"_L1));
    s.remindTime = asInt(json.value("remindTime"_L1), 10);
    // The unit starts empty in the struct, so "MM" appears by reading, not by default
    // construction; the 10 above matches the field's own initial value.
    s.remindUnit = asString(json.value("remindUnit"_L1), u"MM"_s);
    s.isCreateAiSuggestion = asBool(eitherKey(json, "isCreateAiSuggestion"_L1, "is_ai_suggestion"_L1));
    // Chosen by content, not presence: a blank "participant" moves on to "participants", then to
    // the one inside data.
    s.participant
        = firstText({json.value("participant"_L1), json.value("participants"_L1), data.value("participant"_L1)});
    // The place may be an object or a plain text under either key. An object fills locationInfo
    // and derives location from it; a text fills location alone and leaves locationInfo empty.
    const QJsonValue place = eitherKey(json, "locationInfo"_L1, "location"_L1);
    if (const std::optional<QJsonObject> placeMap = asMap(place)) {
        s.locationInfo = CalendarLocationInfo::fromJson(placeMap);
        s.location = s.locationInfo.displayText();
    } else {
        s.location = asString(place);
    }
    s.remark = asString(eitherKey(json, "remark"_L1, "description"_L1));
    // The list comes whole from one level; the two levels are not merged.
    s.attachments = parseList<CalendarAttachment>(ownOrData(json, data, "fileList"_L1), CalendarAttachment::fromJson);
    s.meetingSync = CalendarMeetingSync::fromJson(asMap(ownOrData(json, data, "meetingSyncVal"_L1)));
    s.meetingBrief
        = CalendarMeetingBrief::fromJson(asMap(eitherKey(json, "meetingBriefData"_L1, "meetingBriefInfo"_L1)));
    s.relatedTasks = parseList<CalendarLinkedTask>(json.value("relatedTaskList"_L1), CalendarLinkedTask::fromJson);
    s.meetingUrl = firstText({json.value("meetingUrl"_L1), data.value("meetingUrl"_L1)});
    s.data = data;
    // Kept as JSON because it is walked twice: once for the attendees and once for rsvpStatus,
    // which CalendarAttendee does not carry.
    const QJsonValue attendeeList = ownOrData(json, data, "attendeeList"_L1);
    s.attendees = parseList<CalendarAttendee>(attendeeList, [](const QJsonObject &o) {
        // parseList asks each result for isSuccess, so the plain attendee is wrapped in a Result
        // that holds a value.
        return Result<CalendarAttendee, CalendarFormatError>(CalendarAttendee::fromJson(o));
    });
    const QJsonArray attendeeElements = attendeeList.toArray();
    for (const QJsonValue &attendee : attendeeElements) {
        // The first attendee with a non-blank status decides: "", "accepted", "declined" gives
        // "accepted". Elements that are no objects read as none and are passed over, and without
        // any status rsvpStatus stays none.
        if (std::optional<QString> rsvp = nullableString(nestedValue(attendee, "rsvpStatus"_L1))) {
            s.rsvpStatus = std::move(rsvp);
            break;
        }
    }
    s.pendingSyncStatus = asInt(json.value("pendingSyncStatus"_L1), 0);
    s.isDeleted = asBool(eitherKey(json, "isDeleted"_L1, "deleted"_L1));
    return s;
}

Result<CalendarTask, CalendarFormatError> CalendarTask::fromJson(const QJsonObject &json)
{
    CalendarTask task;
    task.taskId = asString(json.value("taskId"_L1));
    // Here "taskId" is the one accepted key; the "id" spelling of linked tasks is not tried.
    if (task.taskId.isEmpty())
        return CalendarFormatError {u"taskId is required"_s};
    task.title = asString(json.value("title"_L1));
    std::optional<QDateTime> end = asDateTime(json.value("endTime"_L1));
    // A missing or unreadable end becomes the epoch, so endTime holds a date-time even when the
    // backend sent none.
    task.endTime = end ? std::move(*end) : epochDateTime();
    task.status = asInt(json.value("status"_L1), 0);
    task.isRemind = asBool(json.value("isRemind"_L1));
    task.remindTime = asInt(json.value("remindTime"_L1), 10);
    task.remindUnit = asString(json.value("remindUnit"_L1), u"MM"_s);
    task.isCreateAiSuggestion = asBool(json.value("isCreateAiSuggestion"_L1));
    task.aiSuggestion = asString(json.value("aiSuggestion"_L1));
    task.participant = asString(json.value("participant"_L1));
    task.remark = asString(json.value("remark"_L1));
    return task;
}

CalendarFocusDeepRisk CalendarFocusDeepRisk::fromJson(const QJsonObject &json)
{
    return {firstText({json.value("title"_L1), json.value("risk"_L1), json.value("name"_L1)}),
            firstText({json.value("action"_L1), json.value("suggestion"_L1), json.value("desc"_L1)})};
}

CalendarFocusDeepMeeting CalendarFocusDeepMeeting::fromJson(const QJsonObject &json)
{
    return {asString(json.value("meetingId"_L1)), asString(eitherKey(json, "meetingTitle"_L1, "title"_L1))};
}

// Cannot fail: each missing or mistyped section reads as an empty object or array and leaves its
// fields empty, and hasContent tells afterwards whether anything was found.
CalendarFocusDeep CalendarFocusDeep::fromJson(const QJsonObject &json)
{
    const QJsonObject focusInfo = mapOrEmpty(json.value("focusInfo"_L1));
    const QJsonObject target = mapOrEmpty(json.value("meetingTarget"_L1));
    const QJsonObject focus = mapOrEmpty(json.value("meetingFocus"_L1));
    const QJsonObject material = mapOrEmpty(json.value("materialList"_L1));
    CalendarFocusDeep deep;
    const QJsonArray agenda = focus.value("agendaList"_L1).toArray();
    for (const QJsonValue &element : agenda) {
        // Agenda entries may be texts or objects; numbers and other types are skipped. Texts are
        // trimmed directly, not read by asString, so the word "null" stays an entry. Repeated
        // entries are kept, unlike in meeting brief items.
        if (element.isString() && !element.toString().trimmed().isEmpty()) {
            deep.agenda.append(element.toString().trimmed());
        } else if (element.isObject()) {
            const QJsonObject item = element.toObject();
            const QString text = firstText(
                {item.value("title"_L1), item.value("content"_L1), item.value("text"_L1), item.value("desc"_L1)});
            if (!text.isEmpty())
                deep.agenda.append(text);
        }
    }
    const QJsonArray risks = json.value("riskActionList"_L1).toArray();
    for (const QJsonValue &element : risks) {
        if (!element.isObject())
            continue;
        CalendarFocusDeepRisk risk = CalendarFocusDeepRisk::fromJson(element.toObject());
        // The title is what identifies a risk: one with an action but no title is dropped.
        if (!risk.title.isEmpty())
            deep.risks.append(std::move(risk));
    }
    const QJsonArray meetings = material.value("meetingList"_L1).toArray();
    for (const QJsonValue &element : meetings) {
        if (!element.isObject())
            continue;
        CalendarFocusDeepMeeting meeting = CalendarFocusDeepMeeting::fromJson(element.toObject());
        // An id or a title is enough to keep a meeting.
        if (!meeting.meetingId.isEmpty() || !meeting.title.isEmpty())
            deep.meetings.append(std::move(meeting));
    }
    deep.files = parseList<CalendarAttachment>(material.value("fileList"_L1), CalendarAttachment::fromJson);
    deep.relatedTasks = parseList<CalendarLinkedTask>(json.value("relatedTaskList"_L1), CalendarLinkedTask::fromJson);
    deep.title = firstText({focusInfo.value("title"_L1), json.value("title"_L1)});
    deep.summary = firstText(
        {target.value("summary"_L1), target.value("desc"_L1), target.value("description"_L1), target.value("goal"_L1)});
    return deep;
}

bool CalendarFocusDeep::hasContent() const
{
    // Plain isEmpty suffices for records from fromJson, since its texts arrive trimmed.
    return !title.isEmpty() || !summary.isEmpty() || !agenda.isEmpty() || !risks.isEmpty() || !meetings.isEmpty()
        || !files.isEmpty() || !relatedTasks.isEmpty();
}

QDateTime calendarDayStart(QDate date)
{
    // Not date + 00:00: where a zone change skips midnight the day begins later.
    return date.startOfDay();
}

QDateTime calendarDayStart(const QDateTime &date)
{
    // The local date decides: 23:30 UTC on the 1st is 01:30 on the 2nd in a UTC+2 zone, so the day
    // begins on the 2nd.
    return calendarDayStart(localDate(date));
}

QDateTime calendarWeekStart(const QDateTime &date, int firstWeekday)
{
    const QDate day = localDate(date);
    // Days to step back to the week's first day. Wednesday is 3: with firstWeekday 1 the offset is
    // 2, with 7 it is 3, the Sunday before. The second modulo keeps the offset within 0 to 6 when
    // firstWeekday is out of range: 15 gives -5, then 2.
    const int offset = ((day.dayOfWeek() + 7 - firstWeekday) % 7 + 7) % 7;
    return calendarDayStart(day.addDays(-offset));
}

QList<QDateTime> calendarWeekDays(const QDateTime &date, int firstWeekday)
{
    const QDate first = calendarWeekStart(date, firstWeekday).date();
    QList<QDateTime> days;
    days.reserve(7);
    // Steps by date, not by 24 hours: a day with a clock change lasts 23 or 25 hours, and fixed
    // steps would drift off the day starts.
    for (int i = 0; i < 7; ++i)
        days.append(calendarDayStart(first.addDays(i)));
    return days;
}

std::optional<CalendarScheduleDaySegment> scheduleDaySegment(const CalendarSchedule &schedule, const QDateTime &day)
{
    const QDate date = localDate(day);
    const QDateTime dayStart = calendarDayStart(date);
    // The next day's start rather than 24 hours later, so days with a clock change keep their true
    // length.
    const QDateTime dayEnd = calendarDayStart(date.addDays(1));
    // Both comparisons are strict, so touching a boundary is no overlap: a schedule from 22:00 to
    // 00:00 has no part in the following day.
    if (!(schedule.startTime < dayEnd && schedule.endTime > dayStart))
        return std::nullopt;
    const QDateTime start = std::max(schedule.startTime, dayStart);
    const QDateTime end = std::min(schedule.endTime, dayEnd);
    // Catches schedules of zero length and those whose end lies before their start, which can pass
    // the test above.
    if (!(end > start))
        return std::nullopt;
    // For 22:00 Monday to 02:00 Tuesday, Monday gets 22:00 to 00:00 marked as ending after the
    // day, and Tuesday gets 00:00 to 02:00 marked as starting before it. Ending exactly at dayEnd
    // sets no mark.
    return CalendarScheduleDaySegment {schedule, start, end, schedule.startTime<dayStart, schedule.endTime> dayEnd};
}

bool scheduleOverlapsDay(const CalendarSchedule &schedule, const QDateTime &day)
{
    // Shares the boundary rules of scheduleDaySegment, at the cost of copying the schedule
    // whenever the answer is yes.
    return scheduleDaySegment(schedule, day).has_value();
}

} // namespace nolk
