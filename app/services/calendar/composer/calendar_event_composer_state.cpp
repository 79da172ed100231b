/*
 * Holds what the quick composer edits and turns it into the draft that is written. A state starts
 * from the clock or from an existing schedule, the setters keep start and end consistent as the
 * user picks, and validate() sets the errors that later changes clear. Since the composer offers
 * only a few repeat rules and reminders, two touched flags record whether the user chose one.
 * Until then the labels, the selections and the draft follow the schedule's own values, so saving
 * an unrelated change does not simplify them.
 */
#include "app/services/calendar/composer/calendar_event_composer_state.h"

#include "app/generated/l10n/l10n.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace nolk {

namespace repeat = calendar_composer_repeat;

namespace {

// Sets the order of the reminder list, and is what the lookups search: a reminder missing here
// could be neither offered nor recognised.
constexpr CalendarComposerReminder kReminders[]
    = {CalendarComposerReminder::m5, CalendarComposerReminder::m15, CalendarComposerReminder::m30,
       CalendarComposerReminder::h1, CalendarComposerReminder::h2};

// Built in local time, as QDateTime does when given no zone.
QDateTime at(QDate day, QTime time)
{
    return QDateTime(day, time);
}

// Drops seconds and milliseconds, so that picked and remembered times are whole minutes.
QTime hourAndMinute(const QDateTime &time)
{
    return QTime(time.time().hour(), time.time().minute());
}

// Takes Qt's day numbers, 1 for Monday to 7 for Sunday, the latter through the default.
QString weekdayLabel(int weekday)
{
    const S &s = S::current();
    switch (weekday) {
    case 1: return s.calendarWeekdayMon();
    case 2: return s.calendarWeekdayTue();
    case 3: return s.calendarWeekdayWed();
    case 4: return s.calendarWeekdayThu();
    case 5: return s.calendarWeekdayFri();
    case 6: return s.calendarWeekdaySat();
    default: return s.calendarWeekdaySun();
    }
}

QString ordinalLabel(int n)
{
    const S &s = S::current();
    switch (std::clamp(n, 1, 5)) {
    case 1: return s.calendarOrdinal1();
    case 2: return s.calendarOrdinal2();
    case 3: return s.calendarOrdinal3();
    case 4: return s.calendarOrdinal4();
    default: return s.calendarOrdinal5();
    }
}

QString reminderLabelOf(CalendarComposerReminder reminder)
{
    const CalendarComposerReminderCode code = calendarComposerReminderCode(reminder);
    return code.remindUnit == u"H" ? S::current().calendarRemindHoursBefore(code.remindTime)
                                   : S::current().calendarRemindMinutesBefore(code.remindTime);
}

// The composer's choice a read rule is exactly, if any.
std::optional<QString> repeatChoiceOf(const CalendarSchedule &schedule)
{
    if (!schedule.isRepeat)
        return repeat::kNone.toString();
    // Only an interval of exactly one matches. A schedule repeating every "2" weeks has no choice
    // here, and neither has a yearly one; both must be shown and written back from the schedule
    // itself.
    if (schedule.repeatTime != QStringList {u"1"_s})
        return std::nullopt;
    if (schedule.repeatUnit == u"D")
        return repeat::kDaily.toString();
    if (schedule.repeatUnit == u"W")
        return repeat::kWeekly.toString();
    if (schedule.repeatUnit == u"M")
        return repeat::kMonthlyDay.toString();
    return std::nullopt;
}

// Matches number and unit literally, without conversion: 60 "MM" is not taken for 1 "H", and 10
// "MM" matches nothing.
std::optional<CalendarComposerReminder> reminderChoiceOf(const CalendarSchedule &schedule)
{
    if (!schedule.isRemind)
        return std::nullopt;
    for (const CalendarComposerReminder reminder : kReminders) {
        const CalendarComposerReminderCode code = calendarComposerReminderCode(reminder);
        if (code.remindTime == schedule.remindTime && code.remindUnit == schedule.remindUnit)
            return reminder;
    }
    return std::nullopt;
}

} // namespace

CalendarComposerReminderCode calendarComposerReminderCode(CalendarComposerReminder reminder)
{
    switch (reminder) {
    case CalendarComposerReminder::m5: return {5, u"MM"_s};
    case CalendarComposerReminder::m15: return {15, u"MM"_s};
    case CalendarComposerReminder::m30: return {30, u"MM"_s};
    case CalendarComposerReminder::h1: return {1, u"H"_s};
    case CalendarComposerReminder::h2: return {2, u"H"_s};
    }
    // Reached only by a value outside the enumerators, since the switch covers all five.
    return {5, u"MM"_s};
}

QString calendarComposerReminderValue(CalendarComposerReminder reminder)
{
    switch (reminder) {
    case CalendarComposerReminder::m5: return u"m5"_s;
    case CalendarComposerReminder::m15: return u"m15"_s;
    case CalendarComposerReminder::m30: return u"m30"_s;
    case CalendarComposerReminder::h1: return u"h1"_s;
    case CalendarComposerReminder::h2: return u"h2"_s;
    }
    return u"m5"_s;
}

std::optional<CalendarComposerReminder> calendarComposerReminderOfValue(const QString &value)
{
    for (const CalendarComposerReminder reminder : kReminders) {
        if (calendarComposerReminderValue(reminder) == value)
            return reminder;
    }
    return std::nullopt;
}

// Unlike the exact match above, this always gives a choice, if need be a rough one: 3 "H" becomes
// h2 and 10 "MM" becomes m5. It must not be written back for a schedule whose reminder the user
// left alone.
CalendarComposerReminder calendarComposerReminderFrom(int time, const QString &unit, bool isRemind)
{
    if (!isRemind)
        return CalendarComposerReminder::m5;
    if (unit == u"H")
        return time < 2 ? CalendarComposerReminder::h1 : CalendarComposerReminder::h2;
    if (time == 15)
        return CalendarComposerReminder::m15;
    if (time == 30)
        return CalendarComposerReminder::m30;
    return CalendarComposerReminder::m5;
}

QString calendarComposerTimezoneCaption(const QTimeZone &zone, const QDateTime &at)
{
    const int seconds = zone.offsetFromUtc(at);
    // The sign is taken from the seconds later, so hours and minutes are split from a positive
    // number: -12600 s is 210 minutes and prints as "GMT-3:30", while 3600 s prints as "GMT+1".
    const int minutes = std::abs(seconds) / 60;
    QString offset = u"GMT"_s;
    if (minutes != 0) {
        offset += (seconds < 0 ? u'-' : u'+') + QString::number(minutes / 60);
        if (minutes % 60 != 0)
            offset += u':' + QString::number(minutes % 60).rightJustified(2, u'0');
    }
    const QTimeZone::TimeType type = zone.isDaylightTime(at) ? QTimeZone::DaylightTime : QTimeZone::StandardTime;
    QString name = zone.displayName(type, QTimeZone::LongName, QLocale());
    // Not every zone has a display name; its id then stands in.
    if (name.isEmpty())
        name = QString::fromUtf8(zone.id());
    return name + u" · "_s + offset;
}

int calendarComposerWeekdayOrdinal(int dayOfMonth)
{
    // Counts which one of its weekday a day is in the month: days 1 to 7 give 1, the 8th gives 2,
    // and the 29th to 31st give 5.
    return std::clamp((dayOfMonth - 1) / 7 + 1, 1, 5);
}

CalendarEventComposerState CalendarEventComposerState::forNew(const QDateTime &now, std::optional<QDate> initialDate)
{
    CalendarEventComposerState state;
    // Only the day follows initialDate; the hour still comes from the clock. At 14:10 the start is
    // 14:30 on that day, at 14:45 it is 15:00.
    const QDate day = initialDate.value_or(now.date());
    const int hour = now.time().hour();
    // The next half hour; 23:30 and later roll into the next day.
    state.m_start = now.time().minute() > 29 ? at(day.addDays((hour + 1) / 24), QTime((hour + 1) % 24, 0))
                                             : at(day, QTime(hour, 30));
    state.m_end = state.m_start.addSecs(3600);
    state.m_timedStart = hourAndMinute(state.m_start);
    state.m_timedEnd = hourAndMinute(state.m_end);
    return state;
}

CalendarEventComposerState CalendarEventComposerState::forEdit(const CalendarSchedule &schedule)
{
    CalendarEventComposerState state;
    state.m_schedule = schedule;
    state.title = schedule.title;
    state.guests = schedule.participant;
    state.location = schedule.locationInfo.isEmpty() ? schedule.location : schedule.locationInfo.displayText();
    state.notes = schedule.remark;
    state.m_start = schedule.startTime;
    state.m_end = schedule.endTime;
    state.m_allDay = schedule.isDaily;
    state.m_timedStart = hourAndMinute(state.m_start);
    state.m_timedEnd = hourAndMinute(state.m_end);
    // A rule the composer cannot express is held as "none" here; the untouched flag below keeps
    // that from being shown or saved.
    state.m_repeat = repeatChoiceOf(schedule).value_or(repeat::kNone.toString());
    state.m_reminder = calendarComposerReminderFrom(schedule.remindTime, schedule.remindUnit, schedule.isRemind);
    // Until their rows are used, an edit writes the schedule's own rule and reminder back.
    state.m_repeatTouched = false;
    state.m_reminderTouched = false;
    return state;
}

void CalendarEventComposerState::setTitle(QString text)
{
    title = std::move(text);
    m_titleError.reset();
}

void CalendarEventComposerState::setAllDay(bool allDay)
{
    // Without this, a second switch to all-day would overwrite the remembered times with 00:00 and
    // 23:59.
    if (allDay == m_allDay)
        return;
    if (allDay) {
        m_timedStart = hourAndMinute(m_start);
        m_timedEnd = hourAndMinute(m_end);
        m_start = at(m_start.date(), QTime(0, 0));
        m_end = at(m_end.date(), QTime(23, 59));
        if (!(m_end > m_start))
            m_end = at(m_start.date(), QTime(23, 59));
    } else {
        m_start = at(m_start.date(), m_timedStart);
        m_end = at(m_end.date(), m_timedEnd);
        // The dates may have changed while the times were hidden. With 22:00 and 01:00 remembered
        // and both dates now the same day, the end would precede the start, so it becomes 23:00.
        if (!(m_end > m_start))
            m_end = m_start.addSecs(3600);
    }
    m_allDay = allDay;
    m_rangeError.reset();
}

void CalendarEventComposerState::pickDate(bool isStart, QDate day)
{
    if (isStart) {
        m_start = at(day, hourAndMinute(m_start));
        // The end moves only when the new start reaches or passes it: 09:00 to 10:00 on the 10th,
        // with the start moved to the 12th, ends at 10:00 on the 12th. Moving the start earlier
        // lengthens the event instead.
        if (!(m_end > m_start)) {
            if (!m_allDay)
                m_end = m_start.addSecs(3600);
            else if (m_end < m_start)
                m_end = at(day, QTime(23, 59));
        }
    } else {
        // A picked end is kept even if it lies before the start; validate() reports that rather
        // than moving the start.
        m_end = at(day, hourAndMinute(m_end));
    }
    m_rangeError.reset();
}

void CalendarEventComposerState::pickTime(bool isStart, QTime time)
{
    const QTime picked(time.hour(), time.minute());
    if (isStart) {
        m_start = at(m_start.date(), picked);
        // Picking a start time leaves half an hour, not the full hour used when a date is picked:
        // with an end at 10:00, a start of 10:30 gives 11:00.
        if (!(m_end > m_start))
            m_end = m_start.addSecs(30 * 60);
    } else {
        m_end = at(m_end.date(), picked);
    }
    m_rangeError.reset();
}

void CalendarEventComposerState::selectRepeat(const QString &value)
{
    m_repeat = value;
    // Set even when the same value is picked again, so from here on the composer's rule replaces
    // the schedule's own.
    m_repeatTouched = true;
}

void CalendarEventComposerState::selectReminder(CalendarComposerReminder reminder)
{
    m_reminder = reminder;
    m_reminderTouched = true;
}

QTime CalendarEventComposerState::timePickerSelection(bool isStart) const
{
    const QTime time = (isStart ? m_start : m_end).time();
    // Rounds down to a slot of the half-hour list, 09:47 to 09:30. The event's own time is not
    // changed.
    return QTime(time.hour(), time.minute() / 30 * 30);
}

QList<CalendarComposerChoice> CalendarEventComposerState::repeatOptions() const
{
    const S &s = S::current();
    // The labels depend on the start date, so they have to be built again after it changes. A
    // start on Tuesday the 10th offers the second Tuesday and day 10 of the month.
    const QString weekday = weekdayLabel(m_start.date().dayOfWeek());
    const int day = m_start.date().day();
    return {
        {s.calendarRepeatNone(), repeat::kNone.toString()},
        {s.calendarRepeatDaily(), repeat::kDaily.toString()},
        {s.calendarRepeatWeeklyOn(weekday), repeat::kWeekly.toString()},
        {s.calendarRepeatMonthlyNthWeekday(ordinalLabel(calendarComposerWeekdayOrdinal(day)), weekday),
         repeat::kMonthlyWeekday.toString()},
        {s.calendarRepeatMonthlyOnDay(day), repeat::kMonthlyDay.toString()},
    };
}

QList<CalendarComposerChoice> CalendarEventComposerState::reminderOptions() const
{
    QList<CalendarComposerChoice> options;
    for (const CalendarComposerReminder reminder : kReminders)
        options.append({reminderLabelOf(reminder), calendarComposerReminderValue(reminder)});
    return options;
}

QString CalendarEventComposerState::repeatLabel() const
{
    // The schedule's own rule has no matching option, so only its unit is named, in general words
    // and without the interval.
    if (!m_repeatTouched && m_schedule && m_schedule->isRepeat && !repeatChoiceOf(*m_schedule)) {
        const QString &unit = m_schedule->repeatUnit;
        if (unit == u"Y")
            return S::current().calendarRepeatYearly();
        if (unit == u"D")
            return S::current().calendarRepeatDaily();
        if (unit == u"W")
            return S::current().calendarRepeatWeekly();
        if (unit == u"M")
            return S::current().calendarRepeatMonthly();
        return S::current().calendarRepeat();
    }
    for (const CalendarComposerChoice &option : repeatOptions()) {
        if (option.value == m_repeat)
            return option.label;
    }
    return S::current().calendarRepeatNone();
}

QString CalendarEventComposerState::reminderLabel() const
{
    // A reminder that is none of the five is worded from the schedule's own number, such as 3
    // hours before. With a unit other than "H" or "MM" the label falls through to the rough choice
    // in m_reminder.
    if (!m_reminderTouched && m_schedule && !reminderChoiceOf(*m_schedule)) {
        // None set: the row shows no value, and none is written.
        if (!m_schedule->isRemind)
            return {};
        if (m_schedule->remindUnit == u"H")
            return S::current().calendarRemindHoursBefore(m_schedule->remindTime);
        if (m_schedule->remindUnit == u"MM")
            return S::current().calendarRemindMinutesBefore(m_schedule->remindTime);
    }
    return reminderLabelOf(m_reminder);
}

QString CalendarEventComposerState::repeatSelection() const
{
    // Empty rather than the held "none", which would mark a row the schedule does not follow.
    if (!m_repeatTouched && m_schedule && !repeatChoiceOf(*m_schedule))
        return {};
    return m_repeat;
}

QString CalendarEventComposerState::reminderSelection() const
{
    if (!m_reminderTouched && m_schedule && !reminderChoiceOf(*m_schedule))
        return {};
    return calendarComposerReminderValue(m_reminder);
}

CalendarEventComposerState::Validation CalendarEventComposerState::validate()
{
    Validation result;
    result.titleMissing = title.trimmed().isEmpty();
    // An all-day event may end at the very moment it starts, as whole days are what counts; a
    // timed one needs an end strictly after its start.
    result.rangeInvalid = m_allDay ? m_end < at(m_start.date(), QTime(0, 0)) : !(m_end > m_start);
    // Both errors are set anew on each call, so one that no longer applies disappears.
    m_titleError = result.titleMissing ? std::optional(S::current().calendarComposerMissingTitle()) : std::nullopt;
    m_rangeError = result.rangeInvalid ? std::optional(S::current().calendarInvalidRange()) : std::nullopt;
    return result;
}

CalendarEntryDraft CalendarEventComposerState::toDraft() const
{
    // All-day events are written from 00:00 to 23:59 whatever times the state holds, which matters
    // for a schedule loaded with others.
    const QDateTime start = m_allDay ? at(m_start.date(), QTime(0, 0)) : m_start;
    const QDateTime end = m_allDay ? at(m_end.date(), QTime(23, 59)) : m_end;

    bool isRepeat = m_repeat != repeat::kNone;
    // The composer's own rules all have an interval of one; other intervals come only from an
    // untouched schedule below.
    QStringList repeatTime = isRepeat ? QStringList {u"1"_s} : QStringList {};
    QString repeatUnit;
    if (m_repeat == repeat::kDaily)
        repeatUnit = u"D"_s;
    else if (m_repeat == repeat::kWeekly)
        repeatUnit = u"W"_s;
    else if (isRepeat)
        repeatUnit = u"M"_s;
    bool isRemind = true;
    CalendarComposerReminderCode remind = calendarComposerReminderCode(m_reminder);

    CalendarEntryDraft::Options options;
    const QString place = location.trimmed();
    if (m_schedule) {
        // What the composer does not show goes back as the schedule has it.
        const CalendarEntryDraft own = CalendarEntryDraft::fromSchedule(*m_schedule);
        options.type = own.type;
        options.icon = own.icon;
        options.isCreateAiSuggestion = own.isCreateAiSuggestion;
        options.attachments = own.fileList;
        options.data = own.data;
        // The place keeps its coordinates while its text is the one it had.
        const QString ownPlace = m_schedule->locationInfo.isEmpty() ? m_schedule->location.trimmed()
                                                                    : m_schedule->locationInfo.displayText();
        // Compared with the text forEdit() put in the field, apart from outer spaces. Any other
        // text drops the old coordinates, which would point to the former place.
        if (place == ownPlace)
            options.locationInfo = own.locationInfo;
        // Each flag is weighed on its own: changing the reminder of a schedule that repeats every
        // two weeks still writes the two-week rule.
        if (!m_repeatTouched) {
            isRepeat = own.isRepeat;
            repeatTime = own.repeatTime;
            repeatUnit = own.repeatUnit;
        }
        if (!m_reminderTouched) {
            isRemind = own.isRemind;
            remind = {own.remindTime, own.remindUnit};
        }
    }
    // The plain text is sent only when no structured place is, which includes an unchanged place
    // that never had one.
    if (!options.locationInfo)
        options.location = place;
    return CalendarEntryDraft::schedule(start, end, title, m_allDay, isRepeat, repeatTime, repeatUnit, isRemind,
                                        remind.remindTime, remind.remindUnit, guests, notes, std::move(options));
}

} // namespace nolk
