#pragma once

#include "app/common/text/ordered_json.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The one format in which system-calendar events travel between the app, the
// backend and the host. Every field is optional. Readers take the backend's
// loosely typed JSON: a text field takes any value's text form; an integer
// field a number (truncated), and any other kind fails the whole reading
// (none); a nested object only a map; a list of objects only its maps.
// Writers leave absent fields out and keep the backend's key order.

// A number field of the backend's JSON: a number truncated, none for absent
// or null; another kind of value sets `failed`.
std::optional<qint64> syncJsonInteger(const QJsonValue &value, bool &failed);

struct SysScheduleBasicInfo {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> url;
    std::optional<QString> appMemo;
    std::optional<QString> locationName;
    std::optional<double> longitude;
    std::optional<double> latitude;

    static std::optional<SysScheduleBasicInfo> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SysScheduleBasicInfo &) const = default;
};

struct SysScheduleInfo {
    std::optional<QString> startTime; // ISO-8601 local date-time, no zone
    std::optional<QString> endTime;
    bool isAllDay = false; // always written; read from isAllDay, else isDaily
    std::optional<QString> ianaTimezone;

    static std::optional<SysScheduleInfo> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SysScheduleInfo &) const = default;
};

struct SysScheduleRecurrenceEnd {
    std::optional<qint64> type; // 1: after a count, 2: until a date
    std::optional<QString> value; // the count, or the end date-time

    static std::optional<SysScheduleRecurrenceEnd> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SysScheduleRecurrenceEnd &) const = default;
};

struct SysScheduleRecurrence {
    std::optional<qint64> frequency; // 0 daily, 1 weekly, 2 monthly, 3 yearly
    std::optional<qint64> interval;
    std::optional<QList<std::optional<qint64>>> daysOfWeek; // 1 Monday … 7 Sunday
    std::optional<SysScheduleRecurrenceEnd> endCondition;

    static std::optional<SysScheduleRecurrence> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SysScheduleRecurrence &) const = default;
};

struct SysScheduleAttendee {
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<qint64> role;

    static std::optional<SysScheduleAttendee> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SysScheduleAttendee &) const = default;
};

struct SysScheduleExtInfo {
    std::optional<qint64> availability; // 0 busy, 1 free, 2 tentative, 3 unavailable
    std::optional<QString> status;
    std::optional<QString> sourceApp;

    static std::optional<SysScheduleExtInfo> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SysScheduleExtInfo &) const = default;
};

// One event.
struct SysScheduleVal {
    std::optional<QString> cloudEventId;
    std::optional<QString> localSystemId; // the host's event id
    std::optional<qint64> version;
    std::optional<SysScheduleBasicInfo> basicInfo;
    std::optional<SysScheduleInfo> scheduleInfo;
    std::optional<SysScheduleRecurrence> recurrence;
    std::optional<QList<std::optional<qint64>>> reminders; // minutes before the start
    std::optional<QList<SysScheduleAttendee>> attendees;
    std::optional<SysScheduleExtInfo> extInfo;

    static std::optional<SysScheduleVal> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SysScheduleVal &) const = default;
};

// One system calendar as the backend knows it.
struct SystemCalendarInfo {
    std::optional<QString> calendarId;
    std::optional<QString> name;
    std::optional<bool> isReadOnly; // a value that is not a boolean fails the reading
    std::optional<QString> accountName;
    std::optional<QString> accountType;

    static std::optional<SystemCalendarInfo> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SystemCalendarInfo &) const = default;
};

// One calendar with its events.
struct SystemCalendarVal {
    std::optional<QList<SysScheduleVal>> scheduleList;
    std::optional<SystemCalendarInfo> calendarInfo;

    static std::optional<SystemCalendarVal> fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
    bool operator==(const SystemCalendarVal &) const = default;
};

// The events to delete from one calendar (read only).
struct SystemCalendarDeleteVal {
    std::optional<QString> calendarId;
    std::optional<QStringList> sysIdList; // empty ids dropped

    static std::optional<SystemCalendarDeleteVal> fromJson(const QJsonObject &json);
    bool operator==(const SystemCalendarDeleteVal &) const = default;
};

// The upload (written only; every field always written).
struct SystemCalendarSyncPayload {
    QString deviceId;
    qint64 lastSyncTime = 0; // ms since the epoch, 0 before the first sync
    QList<SystemCalendarVal> calendarList;

    bool hasSchedules() const;
    // The upload's JSON text, written in one pass (it can hold many thousand events).
    QByteArray toJson() const;
};

// The backend's answer (read only).
struct SystemCalendarSyncResult {
    std::optional<QString> deviceId;
    std::optional<QList<SystemCalendarVal>> calendarList;
    std::optional<QList<SystemCalendarVal>> updateCalendarList;
    std::optional<QList<SystemCalendarDeleteVal>> deleteCalendarList;
    std::optional<qint64> lastSyncTime;

    static std::optional<SystemCalendarSyncResult> fromJson(const QJsonObject &json);
};

} // namespace nolk
