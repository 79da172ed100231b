// The iCalendar store on real files: what common producers write, recurrences
// across daylight-saving changes, removing one or later occurrences, files
// that do not parse, failed writes and two processes writing at once.
#include "host/calendar/calendar_ics_store.h"
#include "tests/integration/host/calendar_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::calendarLocal;
using test::calendarMillis;
using test::millisOf;
using test::secondsOf;
using test::startsOf;

// Each test gets an empty folder and opens its own store on it. Times in the store are seconds,
// while the calendar helpers give milliseconds, hence the conversions through secondsOf and
// millisOf.
class CalendarIcsStoreTest : public ::testing::Test {
protected:
    // Fixes the zone that all-day dates are read in, so that midnight means the same moment on any
    // machine.
    void SetUp() override { CalendarIcsStore::setSystemTimeZoneForTesting("Europe/Berlin"); }

    test::CalendarStoreFolder folder;
};

// The file name without its ending is the id, and the list is ordered by it. The text file must
// not show up, which is why four files give three calendars.
TEST_F(CalendarIcsStoreTest, ListsOneCalendarPerFileWithProducersNamesAndColours)
{
    folder.addFixture(u"google_work.ics"_s);
    folder.addFixture(u"apple_home.ics"_s);
    folder.addFixture(u"outlook_team.ics"_s);
    folder.write(u"notes.txt"_s, "not a calendar");
    CalendarIcsStore store(folder.path());

    const QList<CalendarStoreCalendar> calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 3);
    EXPECT_EQ(calendars[0].id, u"apple_home"_s);
    EXPECT_EQ(calendars[0].name, u"Home"_s);
    EXPECT_EQ(calendars[0].color, 0xFFFF0000LL);
    EXPECT_EQ(calendars[1].name, u"Work"_s);
    // A colour of 0 means that the file names none. A real colour carries a full alpha byte, as
    // the one above does, so the two cannot be confused.
    EXPECT_EQ(calendars[1].color, 0);
    EXPECT_EQ(calendars[2].name, u"Team"_s);
    for (const CalendarStoreCalendar &calendar : calendars)
        EXPECT_FALSE(calendar.readOnly) << calendar.id.toStdString();
    EXPECT_TRUE(store.isReadable());
    // A folder that does not exist is reported as unreadable. An existing folder without calendars
    // is a different case.
    EXPECT_FALSE(CalendarIcsStore(folder.filePath(u"missing"_s)).isReadable());
}

// Reads one real series in full: expansion by rule, excluded dates, the change to summer time, and
// the fields of a single occurrence. The separate lunch in the same file shows that the two events
// are merged in order of start.
TEST_F(CalendarIcsStoreTest, ReadsAGoogleSeriesWithItsZoneExceptionsAttendeesAndAlarm)
{
    folder.addFixture(u"google_work.ics"_s);
    CalendarIcsStore store(folder.path());
    const QList<CalendarStoreEvent> events
        = store.events(u"google_work"_s, secondsOf(calendarMillis("UTC", 2026, 3, 1, 0)),
                       secondsOf(calendarMillis("UTC", 2026, 5, 1, 0)));

    // COUNT=8 counts the two excluded Wednesdays; Berlin moves to summer time on 29 March.
    const QList<qint64> expected {
        calendarMillis("Europe/Berlin", 2026, 3, 16, 9), calendarMillis("Europe/Berlin", 2026, 3, 23, 9),
        calendarMillis("Europe/Berlin", 2026, 3, 30, 9), calendarMillis("Europe/Berlin", 2026, 4, 1, 9),
        calendarMillis("UTC", 2026, 4, 1, 12),           calendarMillis("Europe/Berlin", 2026, 4, 6, 9),
        calendarMillis("Europe/Berlin", 2026, 4, 8, 9),
    };
    // The rule gives 16, 18, 23, 25 and 30 March and 1, 6 and 8 April, eight in all. Excluding 18
    // and 25 March leaves six, and the lunch on 1 April makes seven. Had the excluded days not
    // used up the count, the series would run on past 8 April.
    ASSERT_EQ(startsOf(events), expected);
    // Checks the helper itself: 09:00 in Berlin is 08:00 UTC before the change on 29 March and
    // 07:00 after it. Without these two lines a helper that ignored the change could hide the same
    // mistake in the store.
    EXPECT_EQ(calendarMillis("Europe/Berlin", 2026, 3, 16, 9), calendarMillis("UTC", 2026, 3, 16, 8));
    EXPECT_EQ(calendarMillis("Europe/Berlin", 2026, 3, 30, 9), calendarMillis("UTC", 2026, 3, 30, 7));

    const CalendarStoreEvent &standup = events[0];
    EXPECT_EQ(standup.eventId, u"standup-1@google.com"_s);
    EXPECT_EQ(standup.title, u"Stand-up"_s);
    EXPECT_EQ(standup.notes, u"Daily sync, short\nbring notes"_s);
    EXPECT_EQ(standup.location, u"Room 4"_s);
    EXPECT_EQ(standup.timeZone, u"Europe/Berlin"_s);
    EXPECT_EQ(standup.endSeconds - standup.startSeconds, 1800);
    EXPECT_EQ(standup.alarmOffsets, QList<double> {-600});
    EXPECT_EQ(standup.status, CalendarEventStatus::confirmed);
    EXPECT_EQ(standup.availability, CalendarAvailability::busy);
    ASSERT_EQ(standup.attendees.size(), 2);
    EXPECT_EQ(standup.attendees[0].name, u"Ann Example"_s);
    // The store hands the address over as written, still percent-encoded. Decoding is left to the
    // channel.
    EXPECT_EQ(standup.attendees[0].url, u"mailto:ann%2Bwork@example.com"_s);
    EXPECT_EQ(standup.attendees[0].role, 1);
    EXPECT_EQ(standup.attendees[0].status, 2);
    EXPECT_EQ(standup.attendees[1].role, 2);
    EXPECT_EQ(standup.attendees[1].status, 4);
    ASSERT_TRUE(standup.recurrence.has_value());
    EXPECT_EQ(standup.recurrence->frequency, 1);
    EXPECT_EQ(standup.recurrence->occurrenceCount, 8);
    // Weekdays count from Sunday as 1, so 2 and 4 are Monday and Wednesday. Week 0 means each such
    // day and not a certain one in the month.
    EXPECT_EQ(standup.recurrence->daysOfWeek,
              (QList<CalendarRecurrenceDay> {{.weekday = 2, .week = 0}, {.weekday = 4, .week = 0}}));

    // Index 4 because the lunch at 12:00 UTC is 14:00 in Berlin, after the stand-up at 09:00 on
    // the same day.
    const CalendarStoreEvent &lunch = events[4];
    EXPECT_EQ(lunch.timeZone, u"UTC"_s);
    EXPECT_EQ(lunch.url, u"https://example.com/lunch?x=1"_s);
    EXPECT_EQ(lunch.availability, CalendarAvailability::free);
    EXPECT_FALSE(lunch.recurrence.has_value());
    // A missing text is no value at all, not an empty string, which lets the channel leave the key
    // out.
    EXPECT_FALSE(lunch.notes.has_value());
}

// All-day events have no zone and run from midnight to midnight in the system zone. The Outlook
// series has a zone of its own, which must be followed even though the system is set to Berlin.
TEST_F(CalendarIcsStoreTest, ReadsAppleAllDayDatesAndAnOutlookZoneAcrossNewYorksChange)
{
    folder.addFixture(u"apple_home.ics"_s);
    folder.addFixture(u"outlook_team.ics"_s);
    CalendarIcsStore store(folder.path());

    // The window reaches to 2031, beyond the end of the rule, so a series that ignored its UNTIL
    // would give too many events. Four birthdays or holidays are not assumed here: four yearly
    // occurrences from 2026 to 2029 and one trip make five.
    const QList<CalendarStoreEvent> home
        = store.events(u"apple_home"_s, secondsOf(calendarMillis("UTC", 2026, 1, 1, 0)),
                       secondsOf(calendarMillis("UTC", 2031, 1, 1, 0)));
    // UNTIL=20290704 as a date keeps its last day; the trip runs three whole days.
    ASSERT_EQ(home.size(), 5);
    EXPECT_EQ(millisOf(home[0].startSeconds), calendarMillis("Europe/Berlin", 2026, 7, 4, 0));
    // The end is the midnight after the last day, so a single day ends on the 5th.
    EXPECT_EQ(millisOf(home[0].endSeconds), calendarMillis("Europe/Berlin", 2026, 7, 5, 0));
    EXPECT_TRUE(home[0].allDay);
    EXPECT_FALSE(home[0].timeZone.has_value());
    // Fifteen hours before midnight is 09:00 on the day before.
    EXPECT_EQ(home[0].alarmOffsets, QList<double> {-15 * 3600});
    EXPECT_EQ(home[0].availability, CalendarAvailability::free);
    EXPECT_EQ(home[1].title, u"Trip"_s);
    // Three whole days, 10 to 12 July, end at midnight on the 13th.
    EXPECT_EQ(millisOf(home[1].endSeconds), calendarMillis("Europe/Berlin", 2026, 7, 13, 0));
    EXPECT_EQ(millisOf(home[4].startSeconds), calendarMillis("Europe/Berlin", 2029, 7, 4, 0));

    // The rule ends on 1 February 2027, so the second Monday of that month, the 8th, is already
    // out. The window runs on to June to show that nothing follows.
    const QList<CalendarStoreEvent> team
        = store.events(u"outlook_team"_s, secondsOf(calendarMillis("UTC", 2026, 10, 1, 0)),
                       secondsOf(calendarMillis("UTC", 2027, 6, 1, 0)));
    // The second Monday at 10:00 New York time, before and after the clocks go back on 1 November.
    const QList<qint64> expected {
        calendarMillis("America/New_York", 2026, 10, 12, 10), calendarMillis("America/New_York", 2026, 11, 9, 10),
        calendarMillis("America/New_York", 2026, 12, 14, 10), calendarMillis("America/New_York", 2027, 1, 11, 10)};
    EXPECT_EQ(startsOf(team), expected);
    // Pins the expected values to UTC: 10:00 in New York is 14:00 UTC in October and 15:00 in
    // November, so the wall clock stays and the distance to UTC changes.
    EXPECT_EQ(expected[0], calendarMillis("UTC", 2026, 10, 12, 14));
    EXPECT_EQ(expected[1], calendarMillis("UTC", 2026, 11, 9, 15));
    // The comparison above only records a failure, so this stops the test before an empty list is
    // indexed.
    ASSERT_FALSE(team.isEmpty());
    EXPECT_EQ(team[0].availability, CalendarAvailability::unavailable);
    EXPECT_EQ(team[0].alarmOffsets, QList<double> {-900});
    ASSERT_TRUE(team[0].recurrence.has_value());
    EXPECT_EQ(team[0].recurrence->daysOfWeek, (QList<CalendarRecurrenceDay> {{.weekday = 2, .week = 2}}));
    // The end of the rule is a moment in UTC; 15:00 is 10:00 in New York on that winter day.
    EXPECT_EQ(millisOf(*team[0].recurrence->endSeconds), calendarMillis("UTC", 2027, 2, 1, 15));
}

// One rule with its first start, given as local time in the zone, and the local dates it must
// produce.
struct CalendarDstCase {
    const char *zone;
    CalendarRecurrence rule;
    int year, month, day, hour, minute;
    QList<QDate> localDates; // every occurrence, at the same wall-clock time
};

TEST_F(CalendarIcsStoreTest, WeeklyAndMonthlyRulesKeepTheirWallClockTimeAcrossDaylightSavingChanges)
{
    // Each row crosses a clock change: 29 March and 25 October 2026 in Berlin, 1 November 2026 and
    // 14 March 2027 in New York. Weekday 6 with week -1 is the last Friday, which falls on 26
    // February, 26 March and 30 April, so the distance between occurrences varies as well.
    const QList<CalendarDstCase> cases {
        {"Europe/Berlin",
         {.frequency = 1, .occurrenceCount = 4, .daysOfWeek = {{.weekday = 1}}},
         2026,
         3,
         22,
         9,
         0,
         {QDate(2026, 3, 22), QDate(2026, 3, 29), QDate(2026, 4, 5), QDate(2026, 4, 12)}},
        {"Europe/Berlin",
         {.frequency = 2, .occurrenceCount = 3, .daysOfMonth = {15}},
         2026,
         9,
         15,
         18,
         30,
         {QDate(2026, 9, 15), QDate(2026, 10, 15), QDate(2026, 11, 15)}},
        {"America/New_York",
         {.frequency = 1, .interval = 1, .occurrenceCount = 3, .daysOfWeek = {{.weekday = 2}}},
         2026,
         10,
         26,
         9,
         0,
         {QDate(2026, 10, 26), QDate(2026, 11, 2), QDate(2026, 11, 9)}},
        {"America/New_York",
         {.frequency = 2, .occurrenceCount = 3, .daysOfWeek = {{.weekday = 6, .week = -1}}},
         2027,
         2,
         26,
         8,
         0,
         {QDate(2027, 2, 26), QDate(2027, 3, 26), QDate(2027, 4, 30)}},
    };
    folder.write(u"dst.ics"_s, "");
    CalendarIcsStore store(folder.path());
    for (const CalendarDstCase &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.month));
        CalendarEventDraft draft;
        draft.title = u"dst"_s;
        draft.timeZone = QString::fromLatin1(c.zone);
        draft.startSeconds = secondsOf(calendarMillis(c.zone, c.year, c.month, c.day, c.hour, c.minute));
        draft.endSeconds = draft.startSeconds + 3600;
        draft.recurrence = c.rule;
        // Without an event id the store creates a new event and returns the id it chose, which is
        // needed below to pick the event out again.
        const CalendarWriteResult saved = store.save(u"dst"_s, QString(), draft);
        ASSERT_TRUE(saved.ok) << saved.error.toStdString();

        QList<QDateTime> locals;
        // The window opens a second before the first start and stays open for 400 days, far beyond
        // the last date of each rule. An occurrence too many would therefore be seen.
        for (const CalendarStoreEvent &event :
             store.events(u"dst"_s, draft.startSeconds - 1, draft.startSeconds + 400 * 86400.0)) {
            // The four series live in one file and their windows overlap, so events of earlier
            // rows turn up here too.
            if (event.eventId == saved.eventId) {
                locals.append(calendarLocal(c.zone, millisOf(event.startSeconds)));
                EXPECT_EQ(event.timeZone, QString::fromLatin1(c.zone));
                // The rule must survive the way through the file unchanged, including the fields
                // left at their defaults.
                EXPECT_EQ(event.recurrence, c.rule);
            }
        }
        ASSERT_EQ(locals.size(), c.localDates.size());
        for (qsizetype i = 0; i < locals.size(); ++i) {
            EXPECT_EQ(locals[i].date(), c.localDates[i]);
            // Stepping by a fixed 7 * 86400 seconds would fail here: from 09:00 on 22 March in
            // Berlin it would reach 10:00 on 29 March.
            EXPECT_EQ(locals[i].time(), QTime(c.hour, c.minute));
        }
    }
    // Other producers find the zone in the file itself.
    const QByteArray written = folder.read(u"dst.ics"_s);
    // TZID may stand directly after the BEGIN line or further down in the zone block, so either
    // form is accepted.
    EXPECT_TRUE(written.contains("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin")
                || written.contains("TZID:Europe/Berlin\r\n"));
    // The start must be written as local time with its zone. Written in UTC, the rule would be
    // expanded at a fixed UTC time and drift by an hour after the change.
    EXPECT_TRUE(written.contains("DTSTART;TZID=America/New_York:20261026T090000"));
}

// Adds a known weekly series to the fixture. The tests name occurrences by week number, from 0 to
// 9, and compare the starts that are left.
class CalendarRemovalTest : public CalendarIcsStoreTest {
protected:
    // Ten Mondays at 09:00 Berlin time from 2 March 2026.
    QString seedSeries(CalendarIcsStore &store)
    {
        folder.write(u"series.ics"_s, "");
        CalendarEventDraft draft;
        draft.title = u"Weekly"_s;
        draft.timeZone = u"Europe/Berlin"_s;
        draft.startSeconds = secondsOf(monday(0));
        draft.endSeconds = draft.startSeconds + 3600;
        // No weekday is given, so it follows from the start, which is a Monday.
        draft.recurrence = CalendarRecurrence {.frequency = 1, .occurrenceCount = 10};
        const CalendarWriteResult saved = store.save(u"series"_s, QString(), draft);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed save is only
        // recorded here.
        EXPECT_TRUE(saved.ok);
        return saved.eventId;
    }
    // Adds days to a date and only then converts to a moment, so 09:00 holds across the change on
    // 29 March: week 3 is 08:00 UTC and week 4 is 07:00 UTC.
    static qint64 monday(int week)
    {
        const QDate day = QDate(2026, 3, 2).addDays(7 * week);
        return calendarMillis("Europe/Berlin", day.year(), day.month(), day.day(), 9);
    }
    // Looks ten weeks past the last occurrence, so a rule that lost its end would show up as extra
    // starts.
    QList<qint64> starts(CalendarIcsStore &store)
    {
        return startsOf(store.events(u"series"_s, secondsOf(monday(0)) - 1, secondsOf(monday(20))));
    }
};

// Removing one occurrence leaves the rule alone and adds an exception for that start. The
// remaining nine must keep their times.
TEST_F(CalendarRemovalTest, RemovingThisOccurrenceAddsAnExdateAndKeepsTheRest)
{
    CalendarIcsStore store(folder.path());
    const QString id = seedSeries(store);
    ASSERT_EQ(starts(store).size(), 10);

    // Week 5 is 2 March plus 35 days, 6 April, which is the date expected in the EXDATE line. It
    // is written in local time with the zone, matching the form of the start.
    ASSERT_TRUE(store.remove(id, secondsOf(monday(5)), CalendarSpan::thisEvent).ok);
    QList<qint64> expected;
    for (int week = 0; week < 10; ++week) {
        if (week != 5)
            expected.append(monday(week));
    }
    EXPECT_EQ(starts(store), expected);
    EXPECT_TRUE(folder.read(u"series.ics"_s).contains("EXDATE;TZID=Europe/Berlin:20260406T090000"));

    // Without an occurrence named, the first one goes.
    ASSERT_TRUE(store.remove(id, std::nullopt, CalendarSpan::thisEvent).ok);
    // The first occurrence is removed the same way, with an exception, so the event itself stays.
    expected.removeFirst();
    EXPECT_EQ(starts(store), expected);
    ASSERT_TRUE(store.event(id).has_value());
    // The event as looked up by id must now begin with the first occurrence still left, 9 March,
    // and not with the start written in the file.
    EXPECT_EQ(millisOf(store.event(id)->first.startSeconds), monday(1));
}

TEST_F(CalendarRemovalTest, RemovingFutureOccurrencesEndsTheRuleBeforeThemAndFromTheFirstRemovesTheEvent)
{
    CalendarIcsStore store(folder.path());
    const QString id = seedSeries(store);
    // Places an exception at week 8 first, so that the cut at week 4 has something behind it to
    // clear away.
    ASSERT_TRUE(store.remove(id, secondsOf(monday(8)), CalendarSpan::thisEvent).ok);

    ASSERT_TRUE(store.remove(id, secondsOf(monday(4)), CalendarSpan::futureEvents).ok);
    EXPECT_EQ(starts(store), (QList<qint64> {monday(0), monday(1), monday(2), monday(3)}));
    const QByteArray file = folder.read(u"series.ics"_s);
    // Week 4 starts on 30 March at 09:00 in Berlin, which is 07:00 UTC. The rule ends one second
    // earlier, so week 4 is out and week 3 stays in.
    EXPECT_TRUE(file.contains("UNTIL=20260330T065959Z")) << file.toStdString();
    // A rule may have a count or an end date but not both, so COUNT has to go when UNTIL is
    // written.
    EXPECT_FALSE(file.contains("COUNT="));
    // The exception after the new end went with it.
    EXPECT_FALSE(file.contains("EXDATE"));
    EXPECT_EQ(store.event(id)->first.recurrence->endSeconds, secondsOf(monday(4)) - 1);

    // With no occurrence named, the cut begins at the first one. Nothing would remain, so the
    // event is deleted instead of keeping a rule without occurrences.
    ASSERT_TRUE(store.remove(id, std::nullopt, CalendarSpan::futureEvents).ok);
    EXPECT_TRUE(starts(store).isEmpty());
    EXPECT_FALSE(store.event(id).has_value());
    // The id is gone, so a further removal reports failure.
    EXPECT_FALSE(store.remove(id, std::nullopt, CalendarSpan::futureEvents).ok);
}

// A moved occurrence is a second event block with the same UID, tied to its slot by RECURRENCE-ID.
// The caller names it by the slot, 07:00 on 2 June, and not by 10:00 where it now stands.
TEST_F(CalendarIcsStoreTest, AMovedOccurrenceTakesItsSlotAndGoesByTheStartItReplaced)
{
    const QByteArray moved = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\n"
                             "BEGIN:VEVENT\r\nDTSTART:20260601T070000Z\r\nDTEND:20260601T080000Z\r\n"
                             "RRULE:FREQ=DAILY;COUNT=3\r\nUID:moved-1\r\nSUMMARY:Daily\r\nEND:VEVENT\r\n"
                             "BEGIN:VEVENT\r\nDTSTART:20260602T100000Z\r\nDTEND:20260602T110000Z\r\n"
                             "RECURRENCE-ID:20260602T070000Z\r\nUID:moved-1\r\nSUMMARY:Daily (moved)\r\n"
                             "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const double from = secondsOf(calendarMillis("UTC", 2026, 6, 1, 0));
    const double to = secondsOf(calendarMillis("UTC", 2026, 6, 5, 0));
    // Removed by the start it replaced: alone, or with the occurrences after it.
    const struct {
        CalendarSpan span;
        QList<qint64> left;
        const char *marker;
    } cases[] = {
        {CalendarSpan::thisEvent,
         {calendarMillis("UTC", 2026, 6, 1, 7), calendarMillis("UTC", 2026, 6, 3, 7)},
         "EXDATE:20260602T070000Z"},
        {CalendarSpan::futureEvents, {calendarMillis("UTC", 2026, 6, 1, 7)}, "UNTIL=20260602T065959Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.marker);
        // The removal changes the file, so each case writes it afresh and opens a new store.
        folder.write(u"moved.ics"_s, moved);
        CalendarIcsStore store(folder.path());
        const QList<CalendarStoreEvent> events = store.events(u"moved"_s, from, to);
        // Three starts, not four: the moved block at 10:00 takes the place of the 07:00 occurrence
        // the rule would give on that day.
        ASSERT_EQ(startsOf(events),
                  (QList<qint64> {calendarMillis("UTC", 2026, 6, 1, 7), calendarMillis("UTC", 2026, 6, 2, 10),
                                  calendarMillis("UTC", 2026, 6, 3, 7)}));
        EXPECT_EQ(events[1].title, u"Daily (moved)"_s);
        EXPECT_EQ(events[1].eventId, u"moved-1"_s);

        // Both the moved block and the slot have to go. If only the block were removed, the rule
        // would bring back the occurrence at 07:00.
        ASSERT_TRUE(store.remove(u"moved-1"_s, secondsOf(calendarMillis("UTC", 2026, 6, 2, 7)), c.span).ok);
        EXPECT_EQ(startsOf(store.events(u"moved"_s, from, to)), c.left);
        const QByteArray file = folder.read(u"moved.ics"_s);
        EXPECT_FALSE(file.contains("RECURRENCE-ID")) << file.toStdString();
        EXPECT_TRUE(file.contains(c.marker)) << file.toStdString();
    }
}

// Two degrees of damage: a file that is no calendar at all, and a calendar with one unreadable
// date. Neither may be rewritten, since saving would lose what could not be parsed.
TEST_F(CalendarIcsStoreTest, AFileThatDoesNotParseIsReportedAndLeftByteForByte)
{
    const QByteArray garbage = "this is no calendar\r\n\x01\x02";
    const QByteArray damaged
        = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:d-1\r\nDTSTART:20260101T100000Z\r\n"
          "DTEND:notatime\r\nSUMMARY:Kept\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    folder.write(u"garbage.ics"_s, garbage);
    folder.write(u"damaged.ics"_s, damaged);
    CalendarIcsStore store(folder.path());

    const QList<CalendarStoreCalendar> calendars = store.calendars();
    // The garbage file is left out of the list, while the damaged one is listed as read-only and
    // its event can still be found.
    ASSERT_EQ(calendars.size(), 1);
    EXPECT_EQ(calendars[0].id, u"damaged"_s);
    EXPECT_TRUE(calendars[0].readOnly);
    ASSERT_TRUE(store.event(u"d-1"_s).has_value());

    CalendarEventDraft draft;
    draft.startSeconds = 1'780'000'000;
    draft.endSeconds = draft.startSeconds + 60;
    // Tries each kind of write: a new event, an update, a removal, and a new event in the file
    // that is not listed. The first must also give an error text.
    const CalendarWriteResult saved = store.save(u"damaged"_s, QString(), draft);
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.error.isEmpty());
    EXPECT_FALSE(store.save(u"damaged"_s, u"d-1"_s, draft).ok);
    EXPECT_FALSE(store.remove(u"d-1"_s, std::nullopt, CalendarSpan::futureEvents).ok);
    EXPECT_FALSE(store.save(u"garbage"_s, QString(), draft).ok);
    // Compares whole files, so even a change of line endings or order would be noticed.
    EXPECT_EQ(folder.read(u"garbage.ics"_s), garbage);
    EXPECT_EQ(folder.read(u"damaged.ics"_s), damaged);
}

// A failed write must leave the old file complete and say why it failed, so that an event is not
// reported as saved when it is not on disk.
TEST_F(CalendarIcsStoreTest, AWriteThatCannotReachTheDiskIsReportedAndTheFileStaysAsItWas)
{
    folder.addFixture(u"google_work.ics"_s);
    const QByteArray before = folder.read(u"google_work.ics"_s);
    CalendarIcsStore store(folder.path());
    CalendarEventDraft draft;
    draft.title = QString(200, u'x');
    draft.startSeconds = 1'780'000'000;
    draft.endSeconds = draft.startSeconds + 60;

    // The helper runs the save under conditions where the data cannot be written out.
    const CalendarWriteResult result = test::saveWithoutRoom(store, u"google_work"_s, draft);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(u"cannot write"_s)) << result.error.toStdString();
    EXPECT_EQ(folder.read(u"google_work.ics"_s), before);
    // Looks for hidden files too, because a temporary file left behind may have a name that begins
    // with a dot.
    EXPECT_EQ(QDir(folder.path()).entryList({u"*tmp*"_s}, QDir::Files | QDir::Hidden), QStringList {});
}

// The calendar in the folder is only a symbolic link. Its id comes from the name of the link,
// synced, and not from the file it points to.
TEST_F(CalendarIcsStoreTest, ACalendarLinkedInFromElsewhereIsWrittenWhereItLives)
{
    test::CalendarStoreFolder elsewhere;
    elsewhere.addFixture(u"apple_home.ics"_s);
    ASSERT_TRUE(QFile::link(elsewhere.filePath(u"apple_home.ics"_s), folder.filePath(u"synced.ics"_s)));
    CalendarIcsStore store(folder.path());
    CalendarEventDraft draft;
    draft.title = u"Through the link"_s;
    draft.startSeconds = 1'780'000'000;
    draft.endSeconds = draft.startSeconds + 60;
    ASSERT_TRUE(store.save(u"synced"_s, QString(), draft).ok);
    // Renaming a new file over the link would replace it with a plain file and cut it off from its
    // source, so the link must still be one after the save.
    EXPECT_TRUE(QFileInfo(folder.filePath(u"synced.ics"_s)).isSymLink());
    EXPECT_TRUE(elsewhere.read(u"apple_home.ics"_s).contains("SUMMARY:Through the link"));
}

// Two separate processes add events to the same file. Each save reads the file and writes it back,
// so without a lock shared between processes one could overwrite what the other had just added.
TEST_F(CalendarIcsStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    folder.addFixture(u"google_work.ics"_s);
    constexpr int kEach = 25;
    QProcess first;
    QProcess second;
    const QString writer = QStringLiteral(NOLK_CALENDAR_WRITER);
    // The writer gets the folder, the calendar, a title prefix and the number of events. Both are
    // started before either is waited for, so that their writes overlap.
    first.start(writer, {folder.path(), u"google_work"_s, u"first"_s, QString::number(kEach)});
    second.start(writer, {folder.path(), u"google_work"_s, u"second"_s, QString::number(kEach)});
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    // An exit code of 0 is expected from both writers, and their error output is shown if it
    // differs.
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    CalendarIcsStore store(folder.path());
    QSet<QString> titles;
    // The window opens in the middle of May 2026, after the last stand-up on 8 April, so only
    // events from the two writers are collected.
    for (const CalendarStoreEvent &event : store.events(u"google_work"_s, 1'779'000'000, 1'790'000'000))
        titles.insert(event.title.value_or(QString()));
    for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(titles.contains(u"first "_s + QString::number(i))) << i;
        EXPECT_TRUE(titles.contains(u"second "_s + QString::number(i))) << i;
    }
    // Two times 25 distinct titles and no others: none was lost, and nothing else lies in the
    // window.
    EXPECT_EQ(titles.size(), 2 * kEach);
    // What was there before survives too.
    EXPECT_TRUE(store.event(u"standup-1@google.com"_s).has_value());
}

} // namespace
} // namespace nolk
