/*
 * Builds drafts of calendar schedules, checks them and writes them out as the JSON body of a
 * create or update; it also maps the week-start and lunar preferences from and to JSON. A read
 * schedule enters through fromSchedule, which settles the fallbacks for icon and location and
 * leaves the field-by-field filling to schedule. The draft keeps its texts as given: trimming and
 * the repeat defaults are applied only when calendarScheduleBody writes them. That function does
 * not call validationError, so a caller has to ask for the error before sending.
 */
#include "app/services/calendar/calendar_entry_draft.h"

#include "app/common/text/ordered_json.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {

using namespace calendar_json;

CalendarDraftAttachment CalendarDraftAttachment::fromAttachment(const CalendarAttachment &attachment)
{
    // The values are matched by position to the struct's field order; four of the five fields are
    // strings, so a swapped pair could still compile.
    return {attachment.name, attachment.size, attachment.type, attachment.url, attachment.thumbUrl};
}

OrderedJsonObject CalendarDraftAttachment::toJson() const
{
    OrderedJsonObject json;
    json.insert(u"name"_s, name).insert(u"size"_s, size).insert(u"type"_s, type).insert(u"url"_s, url);
    if (!thumbUrl.isEmpty())
        json.insert(u"thumbUrl"_s, thumbUrl);
    return json;
}

CalendarEntryDraft CalendarEntryDraft::schedule(QDateTime start, QDateTime end, QString title, bool isDaily,
                                                bool isRepeat, QStringList repeatTime, QString repeatUnit,
                                                bool isRemind, int remindTime, QString remindUnit, QString participant,
                                                QString remark, Options options)
{
    CalendarEntryDraft draft;
    draft.title = std::move(title);
    draft.startTime = std::move(start);
    draft.endTime = std::move(end);
    draft.type = options.type;
    draft.icon = std::move(options.icon);
    draft.isDaily = isDaily;
    draft.isRepeat = isRepeat;
    draft.repeatTime = std::move(repeatTime);
    draft.repeatUnit = std::move(repeatUnit);
    draft.isRemind = isRemind;
    draft.remindTime = remindTime;
    draft.remindUnit = std::move(remindUnit);
    draft.isCreateAiSuggestion = options.isCreateAiSuggestion;
    draft.participant = std::move(participant);
    // A locationInfo that is set wins even if it is empty; the plain location counts only when the
    // optional holds nothing.
    draft.locationInfo = options.locationInfo.value_or(CalendarLocationInfo {options.location, options.location});
    draft.remark = std::move(remark);
    draft.fileList = std::move(options.attachments);
    draft.data = std::move(options.data);
    return draft;
}

CalendarEntryDraft CalendarEntryDraft::fromSchedule(const CalendarSchedule &s)
{
    Options options;
    options.type = s.type;
    options.icon = s.icon.isEmpty() ? kCalendarDefaultIcon.toString() : s.icon;
    options.isCreateAiSuggestion = s.isCreateAiSuggestion;
    // The empty case is settled here because schedule falls back only on an absent locationInfo,
    // not on an empty one.
    options.locationInfo = s.locationInfo.isEmpty() ? CalendarLocationInfo {s.location, s.location} : s.locationInfo;
    for (const CalendarAttachment &attachment : s.attachments)
        options.attachments.append(CalendarDraftAttachment::fromAttachment(attachment));
    options.data = s.data;
    return schedule(s.startTime, s.endTime, s.title, s.isDaily, s.isRepeat, s.repeatTime, s.repeatUnit, s.isRemind,
                    s.remindTime, s.remindUnit, s.participant, s.remark, std::move(options));
}

// The title is checked before the range, so a draft failing both reports titleRequired.
std::optional<CalendarEntryValidationError> CalendarEntryDraft::validationError() const
{
    if (title.trimmed().isEmpty())
        return CalendarEntryValidationError::titleRequired;
    // An all-day draft compares dates only: 15:00 to 09:00 on the same day passes here, while a
    // timed draft with those values is an invalidRange.
    if (isDaily) {
        if (localDate(endTime) < localDate(startTime))
            return CalendarEntryValidationError::invalidRange;
    } else if (!(endTime > startTime)) {
        // Equal start and end fail too, so a timed entry must have a positive length.
        return CalendarEntryValidationError::invalidRange;
    }
    return std::nullopt;
}

namespace {

QString bodyDate(const QDateTime &time)
{
    const QDate date = localDate(time);
    return u"%1-%2-%3"_s.arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Local 24-hour clock time, zero-padded, with milliseconds dropped: five past nine gives 09:05:00.
QString bodyTime(const QDateTime &time)
{
    const QTime clock = time.toLocalTime().time();
    return u"%1:%2:%3"_s.arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(clock.second(), 2, 10, QLatin1Char('0'));
}

} // namespace

OrderedJsonObject calendarScheduleBody(const CalendarEntryDraft &draft)
{
    QList<OrderedJsonObject> files;
    files.reserve(draft.fileList.size());
    for (const CalendarDraftAttachment &attachment : draft.fileList)
        files.append(attachment.toJson());
    // Elapsed minutes: a day of 23 or 25 hours counts as it is long.
    const qint64 duration = draft.startTime.msecsTo(draft.endTime) / 60000;
    // The integer division above drops a started minute, so 90 seconds count as 1.
    OrderedJsonObject body;
    body.insert(u"title"_s, draft.title.trimmed())
        .insert(u"type"_s, draft.type)
        .insert(u"icon"_s, draft.icon)
        .insert(u"isDaily"_s, draft.isDaily)
        .insert(u"startDate"_s, bodyDate(draft.startTime))
        .insert(u"startTime"_s, bodyTime(draft.startTime))
        .insert(u"endDate"_s, bodyDate(draft.endTime))
        .insert(u"endTime"_s, bodyTime(draft.endTime))
        .insert(u"duration"_s, duration)
        .insert(u"isRepeat"_s, draft.isRepeat)
        .insert(u"isRemind"_s, draft.isRemind)
        .insert(u"isCreateAiSuggestion"_s, draft.isCreateAiSuggestion)
        .insert(u"participant"_s, draft.participant.trimmed())
        .insert(u"remark"_s, draft.remark.trimmed())
        .insert(u"fileList"_s, files)
        .insert(u"data"_s, draft.data);
    if (draft.isRepeat) {
        // Blank entries are dropped and the rest trimmed: " 2 " and "" leave just "2". If nothing
        // remains, "1" is sent, so a repeating entry never carries an empty list.
        QStringList repeat;
        for (const QString &text : draft.repeatTime) {
            if (!text.trimmed().isEmpty())
                repeat.append(text.trimmed());
        }
        if (repeat.isEmpty())
            repeat.append(u"1"_s);
        const QString unit = draft.repeatUnit.trimmed();
        body.insert(u"repeatTime"_s, QJsonArray::fromStringList(repeat))
            .insert(u"repeatUnit"_s, unit.isEmpty() ? u"D"_s : unit);
    }
    // Unlike the repeat unit, the remind unit goes out exactly as the draft holds it, with no
    // trimming or default.
    if (draft.isRemind)
        body.insert(u"remindTime"_s, draft.remindTime).insert(u"remindUnit"_s, draft.remindUnit);
    if (!draft.locationInfo.isEmpty())
        body.insert(u"locationInfo"_s, draft.locationInfo.toJson());
    return body;
}

CalendarSchedulePreference CalendarSchedulePreference::fromJson(const std::optional<QJsonObject> &json)
{
    // Without an object the field defaults apply: week start 0 and lunar display off.
    if (!json)
        return {};
    CalendarSchedulePreference preference;
    preference.firstDayOfWeek = int(asInteger(json->value(u"firstDayOfWeek"_s), 0));
    // Testing for the key first makes a missing one read as false without consulting asBool.
    preference.showLunarCalendar
        = json->contains(u"showLunarCalendar"_s) && asBool(json->value(u"showLunarCalendar"_s));
    return preference;
}

// An absent argument leaves its key out, so one preference can be sent without naming the other;
// with neither, the object is empty.
QJsonObject CalendarSchedulePreference::toPutBody(std::optional<int> firstWeekday,
                                                  std::optional<bool> showLunarCalendar)
{
    QJsonObject body;
    // The numbering differs from the firstDayOfWeek that fromJson stores: passing a stored 0
    // (Sunday) here would send 1, so it must be turned into 7 first.
    if (firstWeekday)
        body.insert(u"firstDayOfWeek"_s, *firstWeekday == 7 ? 0 : 1);
    if (showLunarCalendar)
        body.insert(u"showLunarCalendar"_s, *showLunarCalendar);
    return body;
}

} // namespace nolk
