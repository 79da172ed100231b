#pragma once

#include "app/services/calendar/calendar_json.h"
#include "runtime/async/result.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace nolk {

class OrderedJsonObject;

// A place: its name, its address and where it is.
struct CalendarLocationInfo {
    QString name;
    QString location; // the address
    double longitude = 0.0;
    double latitude = 0.0;

    static CalendarLocationInfo fromJson(const std::optional<QJsonObject> &json);
    // Name and address trimmed, in the order the backend documents.
    OrderedJsonObject toJson() const;
    // The name when it is not blank, else the address, trimmed.
    QString displayText() const;
    // Name and address blank; the coordinates do not count.
    bool isEmpty() const;

    friend bool operator==(const CalendarLocationInfo &, const CalendarLocationInfo &) = default;
};

// One entry of a schedule's file list.
struct CalendarAttachment {
    QString uid;
    QString name;
    qint64 size = 0;
    QString type;
    QString url;
    QString thumbUrl;

    // Refused when uid and name are both empty.
    static Result<CalendarAttachment, CalendarFormatError> fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarAttachment &, const CalendarAttachment &) = default;
};

struct CalendarAttendee {
    QString name;
    QString email;

    static CalendarAttendee fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarAttendee &, const CalendarAttendee &) = default;
};

// A task linked to a schedule or a deep preparation.
struct CalendarLinkedTask {
    QString id;
    QString title;
    std::optional<QDateTime> endTime;
    int status = 0;

    static Result<CalendarLinkedTask, CalendarFormatError> fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarLinkedTask &, const CalendarLinkedTask &) = default;
};

struct CalendarAiDetail {
    QString aiType;
    QString title;
    QStringList highLightList;

    static CalendarAiDetail fromJson(const std::optional<QJsonObject> &json);
    bool hasContent() const { return !aiType.isEmpty() || !title.isEmpty() || !highLightList.isEmpty(); }

    friend bool operator==(const CalendarAiDetail &, const CalendarAiDetail &) = default;
};

// The link of a schedule to a recorded meeting.
struct CalendarMeetingSync {
    QString meetingId;
    QString meetingTitle;
    QString meetingTodoId;

    // None for a missing object or one whose three texts are empty.
    static std::optional<CalendarMeetingSync> fromJson(const std::optional<QJsonObject> &json);
    bool hasContent() const { return !meetingId.isEmpty() || !meetingTitle.isEmpty() || !meetingTodoId.isEmpty(); }

    friend bool operator==(const CalendarMeetingSync &, const CalendarMeetingSync &) = default;
};

struct CalendarMeetingBriefItem {
    QString text;
    bool completed = false;

    friend bool operator==(const CalendarMeetingBriefItem &, const CalendarMeetingBriefItem &) = default;
};

// The brief the backend prepares before a meeting.
struct CalendarMeetingBrief {
    int status = 0;
    QString summary;
    QList<CalendarMeetingBriefItem> items;

    static std::optional<CalendarMeetingBrief> fromJson(const std::optional<QJsonObject> &json);
    bool hasDisplayContent() const;

    friend bool operator==(const CalendarMeetingBrief &, const CalendarMeetingBrief &) = default;
};

// One schedule: a meeting, an appointment, an all-day event or an occurrence
// of a repeating series. Times are local wall-clock date-times.
struct CalendarSchedule {
    QString scheduleId;
    QString scheduleRuleId; // empty outside a series
    QString title;
    int type = -1;
    QDateTime startTime;
    QDateTime endTime;
    int status = 0;
    int tag = 0;
    QString icon;
    QString auxiliaryInfo;
    QString aiSuggestion;
    CalendarAiDetail aiDetail;
    bool isRemind = false;
    bool hasConflict = false;
    QString conflictSuggestion;
    bool isSysSync = false;
    bool isDaily = false; // all-day
    bool isReadOnly = false;
    bool isRepeat = false;
    QStringList repeatTime;
    QString repeatUnit;
    int remindTime = 10;
    QString remindUnit;
    bool isCreateAiSuggestion = false;
    QString participant;
    QString location;
    CalendarLocationInfo locationInfo;
    QString remark;
    QList<CalendarAttachment> attachments;
    std::optional<CalendarMeetingSync> meetingSync;
    std::optional<CalendarMeetingBrief> meetingBrief;
    QList<CalendarLinkedTask> relatedTasks;
    QString meetingUrl;
    QJsonObject data; // sent back whole when the schedule is written
    QList<CalendarAttendee> attendees;
    int pendingSyncStatus = 0;
    std::optional<QString> rsvpStatus;
    bool isDeleted = false;

    // Refused with "scheduleId is required" when the id is missing; values the
    // top level lacks are taken from its "data" object where the format allows.
    static Result<CalendarSchedule, CalendarFormatError> fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarSchedule &, const CalendarSchedule &) = default;
};

// One task of an agenda.
struct CalendarTask {
    QString taskId;
    QString title;
    QDateTime endTime;
    int status = 0;
    bool isRemind = false;
    int remindTime = 10;
    QString remindUnit;
    bool isCreateAiSuggestion = false;
    QString aiSuggestion;
    QString participant;
    QString remark;

    static Result<CalendarTask, CalendarFormatError> fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarTask &, const CalendarTask &) = default;
};

struct CalendarFocusDeepRisk {
    QString title;
    QString action;

    static CalendarFocusDeepRisk fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarFocusDeepRisk &, const CalendarFocusDeepRisk &) = default;
};

struct CalendarFocusDeepMeeting {
    QString meetingId;
    QString title;

    static CalendarFocusDeepMeeting fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarFocusDeepMeeting &, const CalendarFocusDeepMeeting &) = default;
};

// The deep preparation of one meeting.
struct CalendarFocusDeep {
    QString title;
    QString summary;
    QStringList agenda;
    QList<CalendarFocusDeepRisk> risks;
    QList<CalendarFocusDeepMeeting> meetings;
    QList<CalendarAttachment> files;
    QList<CalendarLinkedTask> relatedTasks;

    static CalendarFocusDeep fromJson(const QJsonObject &json);
    bool hasContent() const;

    friend bool operator==(const CalendarFocusDeep &, const CalendarFocusDeep &) = default;
};

// The part of a schedule inside one day.
struct CalendarScheduleDaySegment {
    CalendarSchedule schedule;
    QDateTime start;
    QDateTime end;
    bool startsBeforeDay = false;
    bool endsAfterDay = false;
};

// Local calendar-day arithmetic; weekdays run 1 (Monday) to 7 (Sunday).
// The local midnight that begins the date's day (its first moment when a
// time-zone change skips midnight).
QDateTime calendarDayStart(const QDateTime &date);
QDateTime calendarDayStart(QDate date);
// The local midnight that begins the week holding the date.
QDateTime calendarWeekStart(const QDateTime &date, int firstWeekday = 1);
// That week's seven local midnights, one calendar day apart.
QList<QDateTime> calendarWeekDays(const QDateTime &date, int firstWeekday);
// The schedule clipped to the day; none when it has no time inside it.
std::optional<CalendarScheduleDaySegment> scheduleDaySegment(const CalendarSchedule &schedule, const QDateTime &day);
bool scheduleOverlapsDay(const CalendarSchedule &schedule, const QDateTime &day);

} // namespace nolk
