#pragma once

#include "app/services/calendar/calendar_schedule.h"
#include "app/utils/display_helpers.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace nolk {

class OrderedJsonObject;

// One attachment as a schedule write sends it.
struct CalendarDraftAttachment {
    QString name;
    qint64 size = 0;
    QString type; // MIME type
    QString url; // access URL
    QString thumbUrl; // empty when there is none

    // The uid of a read attachment is not written back.
    static CalendarDraftAttachment fromAttachment(const CalendarAttachment &attachment);
    // "thumbUrl" only when there is one.
    OrderedJsonObject toJson() const;

    friend bool operator==(const CalendarDraftAttachment &, const CalendarDraftAttachment &) = default;
};

inline constexpr QStringView kCalendarDefaultIcon = u"![icon](General)";

// The write model of one schedule.
struct CalendarEntryDraft {
    QString title;
    QDateTime startTime; // local
    QDateTime endTime;
    int type = -1;
    QString icon = kCalendarDefaultIcon.toString();
    bool isDaily = false;
    bool isRepeat = false;
    QStringList repeatTime;
    QString repeatUnit;
    bool isRemind = false;
    int remindTime = 10;
    QString remindUnit;
    bool isCreateAiSuggestion = false;
    QString participant;
    CalendarLocationInfo locationInfo;
    QString remark;
    QList<CalendarDraftAttachment> fileList;
    QJsonObject data; // sent back as it was read

    struct Options {
        int type = -1;
        QString icon = kCalendarDefaultIcon.toString();
        bool isCreateAiSuggestion = false;
        QString location; // a plain place, name and address alike, when locationInfo is none
        std::optional<CalendarLocationInfo> locationInfo;
        QList<CalendarDraftAttachment> attachments;
        QJsonObject data;
    };
    static CalendarEntryDraft schedule(QDateTime start, QDateTime end, QString title, bool isDaily, bool isRepeat,
                                       QStringList repeatTime, QString repeatUnit, bool isRemind, int remindTime,
                                       QString remindUnit, QString participant, QString remark, Options options);
    static CalendarEntryDraft schedule(QDateTime start, QDateTime end, QString title, bool isDaily, bool isRepeat,
                                       QStringList repeatTime, QString repeatUnit, bool isRemind, int remindTime,
                                       QString remindUnit, QString participant, QString remark)
    {
        return schedule(std::move(start), std::move(end), std::move(title), isDaily, isRepeat, std::move(repeatTime),
                        std::move(repeatUnit), isRemind, remindTime, std::move(remindUnit), std::move(participant),
                        std::move(remark), Options {});
    }
    // The editable draft of a read schedule.
    static CalendarEntryDraft fromSchedule(const CalendarSchedule &schedule);

    // The first reason the draft may not be sent.
    std::optional<CalendarEntryValidationError> validationError() const;

    friend bool operator==(const CalendarEntryDraft &, const CalendarEntryDraft &) = default;
};

// The body of a create or update: local dates and times without a zone (the
// common headers carry the user's zone), keys in the order the backend
// documents; the optional ones only when they apply.
OrderedJsonObject calendarScheduleBody(const CalendarEntryDraft &draft);

// The week start and the lunar switch as the server keeps them.
struct CalendarSchedulePreference {
    int firstDayOfWeek = 0; // 0 Sunday, 1 Monday
    bool showLunarCalendar = false;

    static CalendarSchedulePreference fromJson(const std::optional<QJsonObject> &json);
    // firstWeekday is an ISO weekday: 7 (Sunday) is sent as 0, any other as 1.
    static QJsonObject toPutBody(std::optional<int> firstWeekday, std::optional<bool> showLunarCalendar);

    friend bool operator==(const CalendarSchedulePreference &, const CalendarSchedulePreference &) = default;
};

} // namespace nolk
