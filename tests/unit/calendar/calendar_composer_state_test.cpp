/*
 * Checks the state behind the calendar's event editor and the arithmetic that places its popovers
 * and lists. A state is made with forNew or forEdit, changed by picks and selections, checked with
 * validate and turned into a draft with toDraft. Picks of a start may move the end, while a bad
 * end is left for validate to report. An edited schedule keeps the values the editor cannot show,
 * or whose row was not used. The layout tests are plain functions of sizes, times and dates.
 */
#include "app/common/text/ordered_json.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/composer/calendar_composer_layout.h"
#include "app/services/calendar/composer/calendar_event_composer_state.h"
#include "tests/unit/calendar/calendar_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

QDateTime at(int day, int hour, int minute = 0)
{
    return calendarLocal(2026, 3, day, hour, minute); // 2 March 2026 is a Monday
}

// The 15-minute reminder matches one of the editor's own choices; tests that need an unlisted
// value overwrite it.
CalendarSchedule schedule(const QDateTime &start, const QDateTime &end)
{
    CalendarSchedule s;
    s.scheduleId = u"s-1"_s;
    s.scheduleRuleId = u"rule-1"_s;
    s.title = u"Design review"_s;
    s.startTime = start;
    s.endTime = end;
    s.isRemind = true;
    s.remindTime = 15;
    s.remindUnit = u"MM"_s;
    return s;
}

class CalendarComposerStateTest : public ::testing::Test {
protected:
    // Lives as long as the fixture object, so it is in place before a test body builds its first
    // local time and goes after the body ends.
    ScopedCalendarZone zone;
};

TEST_F(CalendarComposerStateTest, ANewScheduleStartsAtTheNextHalfHourForOneHour)
{
    struct Case {
        QDateTime now;
        std::optional<QDate> day;
        QDateTime start;
    };
    // The start is the next half hour strictly after now: 14:29 gives 14:30, but 14:30 itself
    // gives 15:00. From 23:30 on it is midnight of the following day, which also carries over the
    // end of March, and a chosen day rolls over in the same way: 23:31 for the 20th gives the 21st
    // at 00:00.
    const Case cases[] = {
        {at(10, 10, 0), std::nullopt, at(10, 10, 30)},
        {at(10, 14, 29), std::nullopt, at(10, 14, 30)},
        {at(10, 14, 30), std::nullopt, at(10, 15, 0)},
        {at(10, 14, 59), std::nullopt, at(10, 15, 0)},
        {at(10, 23, 40), std::nullopt, at(11, 0, 0)},
        {at(10, 23, 45), std::nullopt, at(11, 0, 0)},
        {at(31, 23, 50), std::nullopt, calendarLocal(2026, 4, 1)},
        // The chosen day keeps the time of now.
        {at(10, 9, 10), QDate(2026, 3, 20), at(20, 9, 30)},
        {at(10, 23, 31), QDate(2026, 3, 20), at(21, 0, 0)},
    };
    for (const Case &c : cases) {
        const CalendarEventComposerState state = CalendarEventComposerState::forNew(c.now, c.day);
        EXPECT_EQ(state.start(), c.start) << c.now.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(state.end(), c.start.addSecs(3600)) << c.now.toString(Qt::ISODate).toStdString();
        EXPECT_FALSE(state.allDay());
        EXPECT_EQ(state.repeat(), u"none");
        EXPECT_EQ(state.reminder(), CalendarComposerReminder::m5);
        EXPECT_FALSE(state.isEditing());
    }
}

TEST_F(CalendarComposerStateTest, AllDayOnAndOffKeepsTheTimesItHadAndEndsAfterTheStart)
{
    CalendarEventComposerState state = CalendarEventComposerState::forNew(at(10, 8, 50)); // 09:00-10:00
    // All-day runs from 00:00 to 23:59 of the same day, not to the next midnight. The old 09:00
    // and 10:00 have to be remembered, since these values no longer contain them.
    state.setAllDay(true);
    EXPECT_EQ(state.start(), at(10, 0, 0));
    EXPECT_EQ(state.end(), at(10, 23, 59));
    state.setAllDay(false);
    EXPECT_EQ(state.start(), at(10, 9, 0));
    EXPECT_EQ(state.end(), at(10, 10, 0));

    // Opened all-day: off again gives the times of its all-day values.
    CalendarSchedule allDay = schedule(at(12, 0, 0), at(13, 23, 59));
    allDay.isDaily = true;
    state = CalendarEventComposerState::forEdit(allDay);
    EXPECT_TRUE(state.allDay());
    state.setAllDay(false);
    EXPECT_EQ(state.start(), at(12, 0, 0));
    EXPECT_EQ(state.end(), at(13, 23, 59));

    // An end that is not after the start becomes the start plus an hour.
    CalendarSchedule sameDay = schedule(at(12, 0, 0), at(12, 0, 0));
    sameDay.isDaily = true;
    state = CalendarEventComposerState::forEdit(sameDay);
    state.setAllDay(false);
    EXPECT_EQ(state.end(), at(12, 1, 0));

    // Setting the value it has changes nothing, not even the error.
    state = CalendarEventComposerState::forNew(at(10, 8, 50));
    // The state is 09:00 to 10:00, so an end of 08:00 makes the range invalid and validate() sets
    // the error.
    state.pickTime(false, QTime(8, 0));
    EXPECT_FALSE(state.validate().ok());
    // Already off, so the call must return before it clears anything; the real change two lines
    // below does clear the error.
    state.setAllDay(false);
    EXPECT_TRUE(state.rangeError().has_value());
    state.setAllDay(true);
    EXPECT_FALSE(state.rangeError().has_value());
}

TEST_F(CalendarComposerStateTest, PickingKeepsTheEndAfterTheStartAsEachRuleSays)
{
    // A moved start repairs the end only when the end is no longer after it. A start of 16:00
    // against an end of 15:30 gives 16:30, half an hour on; a start moved to the 12th at 15:00
    // gives 16:00, an hour on; an all-day start gives 23:59 of its own day. A picked end is not
    // corrected, so it may lie before the start until validate() is called.
    struct Case {
        const char *name;
        bool allDay;
        // The first argument of pickTime and pickDate tells which side is meant: true for the
        // start, false for the end.
        std::function<void(CalendarEventComposerState &)> pick;
        QDateTime start;
        QDateTime end;
    };
    // Every case starts from 15:00-15:30 on the 10th (or all-day on the 10th).
    const Case cases[] = {
        {"start time after the end moves the end 30 minutes on", false, [](auto &s) { s.pickTime(true, QTime(16, 0)); },
         at(10, 16), at(10, 16, 30)},
        {"start time before the end keeps it", false, [](auto &s) { s.pickTime(true, QTime(14, 0)); }, at(10, 14),
         at(10, 15, 30)},
        {"end time is taken as it is", false, [](auto &s) { s.pickTime(false, QTime(9, 0)); }, at(10, 15), at(10, 9)},
        {"start date after the end moves the end an hour on", false,
         [](auto &s) { s.pickDate(true, QDate(2026, 3, 12)); }, at(12, 15), at(12, 16)},
        {"start date before the end keeps it", false, [](auto &s) { s.pickDate(true, QDate(2026, 3, 9)); }, at(9, 15),
         at(10, 15, 30)},
        {"end date is taken as it is", false, [](auto &s) { s.pickDate(false, QDate(2026, 3, 8)); }, at(10, 15),
         at(8, 15, 30)},
        {"all-day start after the end ends that day", true, [](auto &s) { s.pickDate(true, QDate(2026, 3, 12)); },
         at(12, 0), at(12, 23, 59)},
        {"all-day start before the end keeps it", true, [](auto &s) { s.pickDate(true, QDate(2026, 3, 9)); }, at(9, 0),
         at(10, 23, 59)},
    };
    for (const Case &c : cases) {
        // A new state for each row, so one pick does not affect the next.
        CalendarEventComposerState state = CalendarEventComposerState::forEdit(schedule(at(10, 15), at(10, 15, 30)));
        if (c.allDay)
            state.setAllDay(true);
        c.pick(state);
        EXPECT_EQ(state.start(), c.start) << c.name;
        EXPECT_EQ(state.end(), c.end) << c.name;
    }
}

TEST_F(CalendarComposerStateTest, TheTimeListMarksTheValueRoundedDownToTheHalfHour)
{
    // The list has only half hours, so 10:10 marks 10:00 and 11:59 marks 11:30. The times
    // themselves are not rounded.
    const CalendarEventComposerState state
        = CalendarEventComposerState::forEdit(schedule(at(10, 10, 10), at(10, 11, 59)));
    EXPECT_EQ(state.timePickerSelection(true), QTime(10, 0));
    EXPECT_EQ(state.timePickerSelection(false), QTime(11, 30));
}

TEST_F(CalendarComposerStateTest, ValidationNeedsATitleAndAnEndAfterTheStart)
{
    struct Case {
        const char *name;
        QString title;
        bool allDay;
        QDateTime start;
        QDateTime end;
        bool titleMissing;
        bool rangeInvalid;
    };
    // The title is judged after trimming, so a space and a tab count as blank. An end equal to the
    // start is invalid. The "both" row shows that a missing title does not stop the range check.
    const Case cases[] = {
        {"valid", u"Review"_s, false, at(10, 9), at(10, 10), false, false},
        {"blank title", u" \t "_s, false, at(10, 9), at(10, 10), true, false},
        {"end equal to the start", u"Review"_s, false, at(10, 9), at(10, 9), false, true},
        {"end before the start", u"Review"_s, false, at(10, 9), at(10, 8), false, true},
        {"both", QString(), false, at(10, 9), at(10, 8), true, true},
        {"all-day on one day", u"Trip"_s, true, at(10, 0), at(10, 23, 59), false, false},
        {"all-day ending the day before", u"Trip"_s, true, at(10, 0), at(9, 23, 59), false, true},
    };
    for (const Case &c : cases) {
        CalendarSchedule s = schedule(c.start, c.end);
        // Set before forEdit, which reads the flag when the state is made.
        s.isDaily = c.allDay;
        CalendarEventComposerState state = CalendarEventComposerState::forEdit(s);
        // Has to come before validate(), because setting a title clears the title's error.
        state.setTitle(c.title);
        const CalendarEventComposerState::Validation result = state.validate();
        EXPECT_EQ(result.titleMissing, c.titleMissing) << c.name;
        EXPECT_EQ(result.rangeInvalid, c.rangeInvalid) << c.name;
        EXPECT_EQ(result.ok(), !c.titleMissing && !c.rangeInvalid) << c.name;
        EXPECT_EQ(state.titleError(),
                  c.titleMissing ? std::optional(S::current().calendarComposerMissingTitle()) : std::nullopt)
            << c.name;
        EXPECT_EQ(state.rangeError(),
                  c.rangeInvalid ? std::optional(S::current().calendarInvalidRange()) : std::nullopt)
            << c.name;
    }
    // Typing clears the title's error, not the range's.
    CalendarEventComposerState state = CalendarEventComposerState::forNew(at(10, 9));
    // The new schedule runs from 09:30 to 10:30; an end at 07:00 makes the range wrong while the
    // title is being typed.
    state.pickTime(false, QTime(7, 0));
    state.validate();
    state.setTitle(u"R"_s);
    EXPECT_FALSE(state.titleError());
    EXPECT_TRUE(state.rangeError());
}

TEST_F(CalendarComposerStateTest, RepeatChoicesFollowTheStartAndWriteTheirRule)
{
    // The start becomes 08:30 on Monday the 9th. The weekday's place in the month is (9 - 1) / 7 +
    // 1 = 2 in whole numbers, so the label says the second Monday.
    CalendarEventComposerState state = CalendarEventComposerState::forNew(at(9, 8)); // Monday the 9th
    const S s = S::current();
    QList<CalendarComposerChoice> options = state.repeatOptions();
    // The order is fixed: none, daily, weekly, monthly by weekday, monthly by day. The checks
    // below rely on these positions.
    ASSERT_EQ(options.size(), 5);
    EXPECT_EQ(options.at(2).label, s.calendarRepeatWeeklyOn(s.calendarWeekdayMon()));
    EXPECT_EQ(options.at(3).label, s.calendarRepeatMonthlyNthWeekday(s.calendarOrdinal2(), s.calendarWeekdayMon()));
    EXPECT_EQ(options.at(4).label, s.calendarRepeatMonthlyOnDay(9));
    // The 30th is the fifth Monday.
    state.pickDate(true, QDate(2026, 3, 30));
    EXPECT_EQ(state.repeatOptions().at(3).label,
              s.calendarRepeatMonthlyNthWeekday(s.calendarOrdinal5(), s.calendarWeekdayMon()));
    // Day 28 still ends the fourth group of seven days; day 29 opens the fifth.
    EXPECT_EQ(calendarComposerWeekdayOrdinal(29), 5);
    EXPECT_EQ(calendarComposerWeekdayOrdinal(28), 4);
    EXPECT_EQ(calendarComposerWeekdayOrdinal(1), 1);

    struct Case {
        QStringView value;
        bool isRepeat;
        QStringList times;
        QString unit;
    };
    // Both monthly choices write the same unit and count, so the draft does not tell them apart. A
    // schedule read back with "M" therefore opens as "monthly-day", as the edit test below shows.
    const Case cases[] = {
        {u"none", false, {}, QString()},          {u"daily", true, {u"1"_s}, u"D"_s},
        {u"weekly", true, {u"1"_s}, u"W"_s},      {u"monthly-weekday", true, {u"1"_s}, u"M"_s},
        {u"monthly-day", true, {u"1"_s}, u"M"_s},
    };
    for (const Case &c : cases) {
        state.selectRepeat(c.value.toString());
        const CalendarEntryDraft draft = state.toDraft();
        EXPECT_EQ(draft.isRepeat, c.isRepeat) << c.value.toString().toStdString();
        EXPECT_EQ(draft.repeatTime, c.times) << c.value.toString().toStdString();
        EXPECT_EQ(draft.repeatUnit, c.unit) << c.value.toString().toStdString();
    }
}

TEST_F(CalendarComposerStateTest, ARemindersOpeningChoiceAndItsEncoding)
{
    struct Case {
        int time;
        QString unit;
        bool on;
        CalendarComposerReminder choice;
    };
    // A reminder that is off, or a number of minutes that is not offered, falls back to m5. Hours
    // other than 1 become h2, as with 3.
    const Case cases[] = {
        {10, u"MM"_s, false, CalendarComposerReminder::m5}, {5, u"MM"_s, true, CalendarComposerReminder::m5},
        {10, u"MM"_s, true, CalendarComposerReminder::m5},  {15, u"MM"_s, true, CalendarComposerReminder::m15},
        {30, u"MM"_s, true, CalendarComposerReminder::m30}, {1, u"H"_s, true, CalendarComposerReminder::h1},
        {3, u"H"_s, true, CalendarComposerReminder::h2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(calendarComposerReminderFrom(c.time, c.unit, c.on), c.choice) << c.time;
    // The other direction: the choice is split into a number and a unit, so two hours are stored
    // with "H" and not as 120 minutes.
    EXPECT_EQ(calendarComposerReminderCode(CalendarComposerReminder::m30).remindTime, 30);
    EXPECT_EQ(calendarComposerReminderCode(CalendarComposerReminder::h2).remindUnit, u"H");

    CalendarEventComposerState state = CalendarEventComposerState::forNew(at(9, 8));
    EXPECT_EQ(state.reminderOptions().size(), 5);
    state.selectReminder(CalendarComposerReminder::h1);
    const CalendarEntryDraft draft = state.toDraft();
    EXPECT_TRUE(draft.isRemind);
    EXPECT_EQ(draft.remindTime, 1);
    EXPECT_EQ(draft.remindUnit, u"H");
}

TEST_F(CalendarComposerStateTest, AnEditKeepsTheSchedulesOwnRepeatAndReminderUntilTheirRowsAreUsed)
{
    // Neither the yearly repeat nor the 10-minute reminder is among the editor's choices, so this
    // schedule shows whether opening it would silently change them.
    CalendarSchedule yearly = schedule(at(10, 9), at(10, 10));
    yearly.isRepeat = true;
    yearly.repeatTime = {u"1"_s};
    yearly.repeatUnit = u"Y"_s;
    yearly.remindTime = 10;
    yearly.remindUnit = u"MM"_s;
    CalendarEventComposerState state = CalendarEventComposerState::forEdit(yearly);
    EXPECT_EQ(state.repeatLabel(), S::current().calendarRepeatYearly());
    EXPECT_EQ(state.reminderLabel(), S::current().calendarRemindMinutesBefore(10));
    // An empty selection means that no row of the list is marked, although the label still
    // describes the schedule's own value.
    EXPECT_EQ(state.repeatSelection(), QString());
    EXPECT_EQ(state.reminderSelection(), QString());
    // An unrelated edit, after which the draft must still carry the old repeat and reminder.
    state.setTitle(u"Renamed"_s);
    CalendarEntryDraft draft = state.toDraft();
    EXPECT_TRUE(draft.isRepeat);
    EXPECT_EQ(draft.repeatUnit, u"Y");
    EXPECT_EQ(draft.repeatTime, QStringList {u"1"_s});
    EXPECT_TRUE(draft.isRemind);
    // Still 10: the stored value is passed through and not mapped to the m5 that
    // calendarComposerReminderFrom would give for it.
    EXPECT_EQ(draft.remindTime, 10);

    // Using the rows writes the choices.
    state.selectRepeat(u"weekly"_s);
    state.selectReminder(CalendarComposerReminder::m30);
    draft = state.toDraft();
    EXPECT_EQ(draft.repeatUnit, u"W");
    EXPECT_EQ(draft.remindTime, 30);

    // A schedule without a reminder keeps none; a monthly one opens on its choice.
    CalendarSchedule monthly = schedule(at(10, 9), at(10, 10));
    monthly.isRemind = false;
    monthly.isRepeat = true;
    monthly.repeatTime = {u"1"_s};
    monthly.repeatUnit = u"M"_s;
    state = CalendarEventComposerState::forEdit(monthly);
    EXPECT_EQ(state.repeat(), u"monthly-day");
    EXPECT_EQ(state.repeatSelection(), u"monthly-day");
    EXPECT_EQ(state.reminderLabel(), QString()) << "no reminder shows no value";
    // Off stays off on an edit, although a new schedule starts with a 5-minute reminder.
    EXPECT_FALSE(state.toDraft().isRemind);
    // One of the five reminders is marked in the list.
    EXPECT_EQ(CalendarEventComposerState::forEdit(schedule(at(10, 9), at(10, 10))).reminderSelection(), u"m15");
}

TEST_F(CalendarComposerStateTest, AnEditSendsBackWhatTheComposerDoesNotShow)
{
    // Fills the fields that the editor passes through. If toDraft dropped one of them, saving a
    // new title would erase it from the schedule.
    CalendarSchedule s = schedule(at(10, 9), at(10, 10));
    s.type = 2;
    s.icon = u"![icon](Meeting)"_s;
    s.isCreateAiSuggestion = true;
    s.data = QJsonObject {{u"meetingUrl"_s, u"https://meet.example/abc"_s}};
    s.locationInfo = CalendarLocationInfo {u"HQ"_s, u"1 Main St"_s, 13.4, 52.5};
    CalendarAttachment file;
    file.uid = u"f1"_s;
    file.name = u"agenda.pdf"_s;
    file.size = 2048;
    file.url = u"https://files.example/agenda.pdf"_s;
    s.attachments = {file};
    CalendarEventComposerState state = CalendarEventComposerState::forEdit(s);
    // The editor shows only the place's name. While that text is unchanged, the draft keeps the
    // full address and coordinates.
    EXPECT_EQ(state.location, u"HQ");
    state.setTitle(u"Renamed"_s);
    CalendarEntryDraft draft = state.toDraft();
    EXPECT_EQ(draft.title, u"Renamed");
    EXPECT_EQ(draft.type, 2);
    EXPECT_EQ(draft.icon, u"![icon](Meeting)");
    EXPECT_TRUE(draft.isCreateAiSuggestion);
    EXPECT_EQ(draft.data, s.data);
    ASSERT_EQ(draft.fileList.size(), 1);
    EXPECT_EQ(draft.fileList.at(0).name, u"agenda.pdf");
    EXPECT_EQ(draft.locationInfo, s.locationInfo);

    // A new place is that text, without the old place's coordinates.
    state.location = u" Cafe "_s;
    // The text is trimmed and used as both name and address. The coordinates go to 0, since the
    // old ones belong to another place.
    draft = state.toDraft();
    EXPECT_EQ(draft.locationInfo, (CalendarLocationInfo {u"Cafe"_s, u"Cafe"_s, 0, 0}));

    // A new schedule has the draft's defaults.
    CalendarEventComposerState fresh = CalendarEventComposerState::forNew(at(10, 9));
    fresh.setTitle(u"New"_s);
    fresh.location = u"Room 2"_s;
    draft = fresh.toDraft();
    // A new schedule has no source to copy from, so type, icon and files are the draft's defaults,
    // in contrast to the 2, the icon and the one file above.
    EXPECT_EQ(draft.type, -1);
    EXPECT_EQ(draft.icon, kCalendarDefaultIcon);
    EXPECT_TRUE(draft.fileList.isEmpty());
    EXPECT_TRUE(draft.isRemind);
    EXPECT_EQ(draft.remindTime, 5);
    EXPECT_EQ(draft.locationInfo, (CalendarLocationInfo {u"Room 2"_s, u"Room 2"_s, 0, 0}));
    // The draft takes the state's all-day times as they are, ending at 23:59.
    fresh.setAllDay(true);
    draft = fresh.toDraft();
    EXPECT_EQ(draft.startTime, at(10, 0));
    EXPECT_EQ(draft.endTime, at(10, 23, 59));
    EXPECT_TRUE(draft.isDaily);
}

TEST_F(CalendarComposerStateTest, TheTimezoneCaptionNamesTheComputersZoneAndOffset)
{
    // The offset depends on the moment as well as the zone, so Berlin is asked once in winter and
    // once in summer.
    const QDateTime winter = at(10, 12);
    const QDateTime summer = calendarLocal(2026, 7, 1, 12);
    const QString berlinWinter = calendarComposerTimezoneCaption(QTimeZone("Europe/Berlin"), winter);
    EXPECT_TRUE(berlinWinter.endsWith(u" · GMT+1")) << berlinWinter.toStdString();
    EXPECT_TRUE(calendarComposerTimezoneCaption(QTimeZone("Europe/Berlin"), summer).endsWith(u" · GMT+2"));
    EXPECT_TRUE(calendarComposerTimezoneCaption(QTimeZone("Asia/Kolkata"), winter).endsWith(u" · GMT+5:30"));
    // January is used because Newfoundland's clocks have already gone forward by 10 March 2026,
    // which would give another offset. It also covers a negative offset with minutes, where the
    // sign must appear once: -3:30 and not -3:-30.
    EXPECT_TRUE(calendarComposerTimezoneCaption(QTimeZone("America/St_Johns"), calendarLocal(2026, 1, 10, 12))
                    .endsWith(u" · GMT-3:30"));
    // A zero offset is written without a number.
    EXPECT_TRUE(calendarComposerTimezoneCaption(QTimeZone("UTC"), winter).endsWith(u" · GMT"));
    // The caption must have a zone name in front of the separator, not just the offset.
    EXPECT_FALSE(berlinWinter.startsWith(u" · "));
}

TEST(CalendarComposerLayout, PopoversOpenBelowOrAboveTheirControlAndStayInsideTheOverlay)
{
    // Popovers keep 8 points from their control and from the overlay's edges. Below a control that
    // ends at 330 the popover starts at 338. The last fit is a control at y = 586: 586 + 30 + 8 +
    // 168 = 792, which is 800 - 8. At 587 it flips above, to 587 - 168 - 8 = 411.
    const QSizeF overlay(1000, 800);
    const QSizeF popover(144, 168);
    struct Case {
        const char *name;
        QRectF control;
        // Decides which edges line up: with right, a control that ends at x = 800 puts the popover
        // at 800 - 144 = 656. Clamping to the margins follows for both, so a control at the left
        // edge still gives x = 8.
        CalendarPopoverAlign align;
        QPointF origin;
    };
    const Case cases[] = {
        {"middle, below", {400, 300, 100, 30}, CalendarPopoverAlign::left, {400, 338}},
        {"top edge", {400, 0, 100, 30}, CalendarPopoverAlign::left, {400, 38}},
        {"bottom edge flips above", {400, 760, 100, 30}, CalendarPopoverAlign::left, {400, 760 - 168 - 8}},
        {"just fits below", {400, 586, 100, 30}, CalendarPopoverAlign::left, {400, 624}},
        {"one more flips", {400, 587, 100, 30}, CalendarPopoverAlign::left, {400, 587 - 176}},
        {"left edge", {0, 300, 100, 30}, CalendarPopoverAlign::left, {8, 338}},
        {"right edge", {950, 300, 50, 30}, CalendarPopoverAlign::left, {1000 - 144 - 8, 338}},
        {"right-aligned follows the right edge", {600, 300, 200, 30}, CalendarPopoverAlign::right, {800 - 144, 338}},
        {"right-aligned at the left edge", {0, 300, 60, 30}, CalendarPopoverAlign::right, {8, 338}},
        {"fits neither way: clamped to the top", {400, 100, 100, 600}, CalendarPopoverAlign::left, {400, 8}},
    };
    for (const Case &c : cases) {
        // The anchor holds the control's distances to the overlay's left, top, right and bottom
        // edges, not its width and height.
        const CalendarPopoverAnchor anchor(c.control.left(), c.control.top(), overlay.width() - c.control.right(),
                                           overlay.height() - c.control.bottom());
        EXPECT_EQ(calendarPopoverOrigin(anchor, overlay, popover, c.align), c.origin) << c.name;
    }
    // A control that is not laid out: 200 x 160 in the middle, so a popover shows just below the middle.
    const CalendarPopoverAnchor fallback = calendarPopoverFallbackAnchor(overlay);
    EXPECT_EQ(fallback, CalendarPopoverAnchor(400, 320, 400, 320));
    EXPECT_EQ(calendarPopoverOrigin(fallback, overlay, popover, CalendarPopoverAlign::left), QPointF(400, 488));
}

TEST(CalendarComposerLayout, TheTimeListHas48HalfHoursAndScrollsTheSelectionToTheThirdRow)
{
    const QList<QTime> slots = calendarComposerTimeSlots();
    ASSERT_EQ(slots.size(), 48);
    EXPECT_EQ(slots.first(), QTime(0, 0));
    EXPECT_EQ(slots.at(1), QTime(0, 30));
    EXPECT_EQ(slots.last(), QTime(23, 30));
    // The offset is (slot - 2) rows, kept between 0 and the extent. Midnight is slot 0 and would
    // give a negative offset, so the list stays at the top.
    EXPECT_EQ(calendarComposerTimeListOffset(QTime(0, 0), 28, 1000), 0);
    EXPECT_EQ(calendarComposerTimeListOffset(QTime(0, 30), 28, 1000), 0);
    // 10:00 is slot 20, so 18 rows of 28 points are scrolled away and two rows stay above the
    // selection.
    EXPECT_EQ(calendarComposerTimeListOffset(QTime(10, 0), 28, 1000), 18 * 28);
    // 23:30 is slot 47; 45 * 28 = 1260 is more than the list can scroll.
    EXPECT_EQ(calendarComposerTimeListOffset(QTime(23, 30), 28, 1176), 1176); // clamped to the extent
    EXPECT_EQ(calendarComposerTimeListOffset(QTime(10, 10), 28, 1000), 0); // off the grid
}

TEST(CalendarComposerLayout, TheCompactMonthIsSixWeeksFromTheWeekStart)
{
    struct Case {
        QDate month;
        int firstWeekday;
        QDate first;
    };
    // The grid starts at the last chosen weekday on or before the first of the month; 1 is Monday
    // and 7 is Sunday. The day passed in does not matter: 15 March still starts from 1 March, a
    // Sunday, and goes back six days to Monday 23 February.
    const Case cases[] = {
        {QDate(2026, 2, 1), 7, QDate(2026, 2, 1)}, // 1 February 2026 is a Sunday
        {QDate(2026, 2, 1), 1, QDate(2026, 1, 26)}, // six days of January first
        {QDate(2026, 3, 15), 1, QDate(2026, 2, 23)}, {QDate(2026, 6, 1), 1, QDate(2026, 6, 1)}, // a Monday
        {QDate(2026, 6, 1), 7, QDate(2026, 5, 31)},
    };
    for (const Case &c : cases) {
        const QList<QDate> days = calendarComposerMonthGrid(c.month, c.firstWeekday);
        // Six rows of seven days for every month here, so the grid keeps its height when the month
        // changes.
        ASSERT_EQ(days.size(), 42);
        EXPECT_EQ(days.first(), c.first) << c.month.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(days.last(), c.first.addDays(41));
    }
    // This February begins on a Sunday and has 28 days, so it fills exactly four rows; the last
    // two rows must still be there, with 1 to 14 March.
    const QList<QDate> february = calendarComposerMonthGrid(QDate(2026, 2, 1), 7);
    EXPECT_EQ(february.at(28), QDate(2026, 3, 1));
    EXPECT_EQ(february.at(41), QDate(2026, 3, 14));
}

} // namespace
} // namespace nolk::test
