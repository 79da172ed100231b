#pragma once

#include "app/services/calendar/calendar_entry_draft.h"
#include "app/services/calendar/calendar_schedule.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTime>
#include <QtCore/QTimeZone>

#include <optional>

namespace nolk {

// The five reminders the composer offers, in list order; there is no "none".
enum class CalendarComposerReminder { m5, m15, m30, h1, h2 };

struct CalendarComposerReminderCode {
    int remindTime = 5;
    QString remindUnit;
};
CalendarComposerReminderCode calendarComposerReminderCode(CalendarComposerReminder reminder);
QString calendarComposerReminderValue(CalendarComposerReminder reminder);
std::optional<CalendarComposerReminder> calendarComposerReminderOfValue(const QString &value);
// The choice a read reminder opens with: 5 minutes unless it is on; hours
// below 2 are 1 hour, others 2; minutes other than 15 and 30 are 5.
CalendarComposerReminder calendarComposerReminderFrom(int time, const QString &unit, bool isRemind);

// The repeat choices, in list order. Both monthly choices write the same rule.
namespace calendar_composer_repeat {
inline constexpr QStringView kNone = u"none";
inline constexpr QStringView kDaily = u"daily";
inline constexpr QStringView kWeekly = u"weekly";
inline constexpr QStringView kMonthlyWeekday = u"monthly-weekday";
inline constexpr QStringView kMonthlyDay = u"monthly-day";
} // namespace calendar_composer_repeat

// One row of a choice list: its label in the user's language and its value.
struct CalendarComposerChoice {
    QString label;
    QString value;

    friend bool operator==(const CalendarComposerChoice &, const CalendarComposerChoice &) = default;
};

// The zone's name and its offset at `at` in the caption's shape: "China
// Standard Time · GMT+8", "India Standard Time · GMT+5:30", "… · GMT".
QString calendarComposerTimezoneCaption(const QTimeZone &zone, const QDateTime &at);

// 1-5: the n-th occurrence of its weekday in its month that a day of the month is.
int calendarComposerWeekdayOrdinal(int dayOfMonth);

// The quick composer's values and the rules that keep start and end
// consistent. Texts are the user's as typed; times are local.
class CalendarEventComposerState {
public:
    // A new schedule on `initialDate` (today without one): the next half hour
    // after `now` for an hour.
    static CalendarEventComposerState forNew(const QDateTime &now, std::optional<QDate> initialDate = std::nullopt);
    static CalendarEventComposerState forEdit(const CalendarSchedule &schedule);

    bool isEditing() const { return m_schedule.has_value(); }
    const std::optional<CalendarSchedule> &editingSchedule() const { return m_schedule; }

    QString title;
    QString guests;
    QString location;
    QString notes;

    const QDateTime &start() const { return m_start; }
    const QDateTime &end() const { return m_end; }
    bool allDay() const { return m_allDay; }
    const QString &repeat() const { return m_repeat; }
    CalendarComposerReminder reminder() const { return m_reminder; }
    // An edit keeps the schedule's own rule until its row is used.
    bool repeatTouched() const { return m_repeatTouched; }
    bool reminderTouched() const { return m_reminderTouched; }
    const std::optional<QString> &titleError() const { return m_titleError; }
    const std::optional<QString> &rangeError() const { return m_rangeError; }

    // Only clears the title's error.
    void setTitle(QString text);
    void setAllDay(bool allDay);
    void pickDate(bool isStart, QDate day);
    void pickTime(bool isStart, QTime time);
    void selectRepeat(const QString &value);
    void selectReminder(CalendarComposerReminder reminder);

    // What the time list marks: the hour and the minute rounded down to the half hour.
    QTime timePickerSelection(bool isStart) const;

    // Labels follow the start: moving it renames the weekly and monthly choices.
    QList<CalendarComposerChoice> repeatOptions() const;
    QList<CalendarComposerChoice> reminderOptions() const;
    QString repeatLabel() const;
    QString reminderLabel() const;
    // The value the list marks; empty when the kept rule is none of the choices.
    QString repeatSelection() const;
    QString reminderSelection() const;

    struct Validation {
        bool titleMissing = false;
        bool rangeInvalid = false;
        bool ok() const { return !titleMissing && !rangeInvalid; }
    };
    // Sets or clears both errors.
    Validation validate();

    CalendarEntryDraft toDraft() const;

private:
    CalendarEventComposerState() = default;

    std::optional<CalendarSchedule> m_schedule;
    QDateTime m_start;
    QDateTime m_end;
    bool m_allDay = false;
    QTime m_timedStart;
    QTime m_timedEnd;
    QString m_repeat = calendar_composer_repeat::kNone.toString();
    CalendarComposerReminder m_reminder = CalendarComposerReminder::m5;
    bool m_repeatTouched = true;
    bool m_reminderTouched = true;
    std::optional<QString> m_titleError;
    std::optional<QString> m_rangeError;
};

} // namespace nolk
