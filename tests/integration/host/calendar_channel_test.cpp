// The calendar channel end to end over real iCalendar files: listing and
// selection, window and identifier reads, the event map in both directions,
// the order of the write refusals, overwrites and the two removal spans.
#include "host/calendar/calendar_ics_store.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/integration/host/calendar_test_support.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::calendarMillis;

// Builds the arguments for a write call from a few fields. The calendar and start passed as
// parameters win over the same keys in fields, while an end already in fields is kept. Without one
// the event lasts an hour: a start of 0 gives an end of 3600000, since dates travel as
// milliseconds.
QVariantMap eventMap(const QString &calendarId, qint64 start, QVariantMap fields = {})
{
    fields.insert(u"calendarId"_s, calendarId);
    fields.insert(u"eventStartDate"_s, start);
    // Only a missing end is filled in, so a test can send its own, as the all-day update does with
    // 23:59 on the following day.
    if (!fields.contains(u"eventEndDate"_s))
        fields.insert(u"eventEndDate"_s, start + 3600000);
    return fields;
}

// Reads by time window, with both ends in milliseconds. A reply with another code fails the test
// but does not stop it: the caller still gets the events list, which is empty if the key is
// missing, so callers assert the size before they index into it.
QVariantList windowRead(test::CalendarChannelHarness &channel, const QString &calendarId, qint64 start, qint64 end)
{
    const QVariantMap reply = channel.call(
        u"retrieveEvents"_s, QVariantMap {{u"calendarId"_s, calendarId}, {u"startDate"_s, start}, {u"endDate"_s, end}});
    EXPECT_EQ(reply.value(u"code"_s), QVariant(qint64(0))) << reply.value(u"message"_s).toString().toStdString();
    return reply.value(u"events"_s).toList();
}

// Each test starts with two producer files and one empty file in a folder of its own, and talks to
// the store only through channel calls. The folder is declared before the channel, so it is built
// first and destroyed last.
class CalendarChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The system zone decides where all-day events begin and which zone replaces an unknown
        // one, so it is fixed here. Without this the expected times would depend on the machine
        // running the test.
        CalendarIcsStore::setSystemTimeZoneForTesting("Europe/Berlin");
        folder.addFixture(u"google_work.ics"_s);
        folder.addFixture(u"apple_home.ics"_s);
        // An empty file counts as a writable calendar with no events. The write tests use it
        // because whatever they read back there they must have created themselves.
        folder.write(u"blank.ics"_s, "");
        // Comes last so that the channel sees the folder with its files in place. The test for
        // denied access points the preference elsewhere and calls this again to get back.
        folder.makeCurrent();
    }

    // Sends a create or an update, depending on whether the map has an eventId, and returns the id
    // from the reply. For an update that is the id sent, which the test that moves an event relies
    // on.
    QString create(const QVariantMap &map)
    {
        const QVariantMap reply = channel.call(u"createOrUpdateEvent"_s, map);
        EXPECT_EQ(reply.value(u"code"_s), QVariant(qint64(0))) << reply.value(u"message"_s).toString().toStdString();
        return reply.value(u"eventId"_s).toString();
    }

    test::CalendarStoreFolder folder;
    test::CalendarChannelHarness channel;
};

TEST_F(CalendarChannelTest, ListsTheFilesAsCalendarsAndRemembersTheSelection)
{
    // The method takes no arguments, so a text in their place must not make it fail.
    QVariantMap reply = channel.call(u"listCalendars"_s, u"ignored"_s);
    EXPECT_EQ(reply.value(u"code"_s), QVariant(qint64(0)));
    EXPECT_FALSE(reply.value(u"deviceId"_s).toString().isEmpty());
    QVariantList calendars = reply.value(u"calendars"_s).toList();
    // The checks below index into the list, so a wrong size has to stop the test here. Calendars
    // come in order of file name: apple_home, blank, google_work.
    ASSERT_EQ(calendars.size(), 3);
    const QVariantMap home = calendars[0].toMap();
    EXPECT_EQ(home.value(u"id"_s), QVariant(u"apple_home"_s));
    EXPECT_EQ(home.value(u"name"_s), QVariant(u"Home"_s));
    // The file holds the colour as #FF0000. The channel reports it with a full alpha byte in
    // front, hence 0xFFFF0000, and as a 64-bit number because that value does not fit a signed
    // 32-bit one.
    EXPECT_EQ(home.value(u"color"_s), QVariant(qint64(0xFFFF0000LL)));
    EXPECT_EQ(home.value(u"isDefault"_s), QVariant(true));
    EXPECT_EQ(home.value(u"isReadOnly"_s), QVariant(false));
    EXPECT_EQ(home.value(u"accountType"_s), QVariant(u"Local"_s));
    // With no selection stored yet, each calendar counts as selected.
    for (const QVariant &calendar : calendars)
        EXPECT_EQ(calendar.toMap().value(u"selected"_s), QVariant(true));

    // Entries without a text id are skipped; the rest is stored in order.
    const QVariantList choice {QVariantMap {{u"id"_s, u"google_work"_s}, {u"selected"_s, true}},
                               QVariantMap {{u"selected"_s, true}}, QVariantMap {{u"id"_s, 7}, {u"selected"_s, true}},
                               QVariantMap {{u"id"_s, u"apple_home"_s}, {u"selected"_s, false}}};
    // Four entries go in and one id is stored. The second has no id and the third has the number 7
    // as its id, so both are skipped without failing the call; apple_home is valid but not
    // selected, so it is left out.
    EXPECT_EQ(channel.call(u"selectCalendars"_s, QVariantMap {{u"calendars"_s, choice}}).value(u"code"_s),
              QVariant(qint64(0)));
    EXPECT_EQ(PreferencesStore::instance().getStringList(DesktopCalendarChannel::kSelectedIdsKey.toString()),
              QStringList {u"google_work"_s});
    // The stored list now decides the flags: index 0 is apple_home, which was left out, and index
    // 2 is google_work, which was kept.
    calendars = channel.call(u"listCalendars"_s).value(u"calendars"_s).toList();
    EXPECT_EQ(calendars[0].toMap().value(u"selected"_s), QVariant(false));
    EXPECT_EQ(calendars[2].toMap().value(u"selected"_s), QVariant(true));

    // Nothing selected means every calendar again.
    const QVariantList none {QVariantMap {{u"id"_s, u"google_work"_s}, {u"selected"_s, false}}};
    channel.call(u"selectCalendars"_s, QVariantMap {{u"calendars"_s, none}});
    for (const QVariant &calendar : channel.call(u"listCalendars"_s).value(u"calendars"_s).toList())
        EXPECT_EQ(calendar.toMap().value(u"selected"_s), QVariant(true));

    // A wrong shape refuses the whole call: no arguments, no calendars key, a number instead of a
    // list, or a list entry that is not a map. That differs from the choice above, where an entry
    // that is a map but lacks a text id is merely skipped.
    for (const QVariant &bad : {QVariant(), QVariant(QVariantMap {}), QVariant(QVariantMap {{u"calendars"_s, 3}}),
                                QVariant(QVariantMap {{u"calendars"_s, QVariantList {1}}})}) {
        const QVariantMap refused = channel.call(u"selectCalendars"_s, bad);
        EXPECT_EQ(refused.value(u"code"_s), QVariant(qint64(1)));
        EXPECT_EQ(refused.value(u"message"_s), QVariant(u"invalid arguments"_s));
    }
    // A method name the channel does not know must be answered as not implemented, which is a
    // different reply from a map with an error code.
    EXPECT_TRUE(channel.rawCall(u"listEvents"_s).isNotImplemented());
}

// Points the folder preference at a path that does not exist. Reads and writes are then denied,
// while the selection still works because it lives in the preferences and not in the calendar
// files.
TEST_F(CalendarChannelTest, WithoutAReadableStoreEveryCallButSelectionIsDenied)
{
    // A store chosen in the settings is never created.
    test::CalendarStoreFolder other;
    const QString missing = other.filePath(u"absent"_s);
    // The preference is written asynchronously, so the test waits for the result before asking for
    // the status. A wait that ends without a result counts as a failure.
    ASSERT_TRUE(test::waitFor(
                    PreferencesStore::instance().setString(CalendarIcsStore::kFolderPreferenceKey.toString(), missing))
                    .value_or(false));
    EXPECT_EQ(DesktopCalendarChannel::accessStatus(), u"denied"_s);

    const QVariantMap list = channel.call(u"listCalendars"_s);
    EXPECT_EQ(list.value(u"code"_s), QVariant(qint64(1)));
    EXPECT_EQ(list.value(u"message"_s), QVariant(u"calendar permission denied"_s));
    // A denied listing still carries an empty calendars list and the device id, so a caller can
    // read the same keys as on success.
    EXPECT_EQ(list.value(u"calendars"_s), QVariant(QVariantList {}));
    EXPECT_FALSE(list.value(u"deviceId"_s).toString().isEmpty());
    // The calendar named here does not exist in the missing folder either, yet the answer is the
    // denial and not that the calendar was not found. Access is therefore checked before the
    // calendar is looked up.
    for (const QString &method : {u"retrieveEvents"_s, u"createOrUpdateEvent"_s, u"deleteEvent"_s}) {
        const QVariantMap reply = channel.call(method, eventMap(u"apple_home"_s, 0));
        EXPECT_EQ(reply.value(u"message"_s), QVariant(u"calendar permission denied"_s)) << method.toStdString();
    }
    // No calendar has the id x, and the selection is accepted all the same: ids are not checked
    // against the files.
    const QVariantList entries {QVariantMap {{u"id"_s, u"x"_s}, {u"selected"_s, true}}};
    EXPECT_EQ(channel.call(u"selectCalendars"_s, QVariantMap {{u"calendars"_s, entries}}).value(u"code"_s),
              QVariant(qint64(0)));

    // The status follows the preference at once, with no new channel needed. The preferences are a
    // shared instance, so this also ends the denied state the test set up.
    folder.makeCurrent();
    EXPECT_EQ(DesktopCalendarChannel::accessStatus(), u"granted"_s);
}

// Covers the two ways to read: by window, which expands a series into its occurrences, and by
// identifier, which returns one entry per event found. If identifiers are given, the window is not
// used.
TEST_F(CalendarChannelTest, WindowAndIdentifierReadsFollowTheirRules)
{
    const qint64 from = calendarMillis("UTC", 2026, 3, 1, 0);
    const qint64 to = calendarMillis("UTC", 2026, 5, 1, 0);
    const QVariantList all = windowRead(channel, u"google_work"_s, from, to);
    // Six occurrences of the stand-up and one lunch fall between 1 March and 1 May.
    ASSERT_EQ(all.size(), 7);
    const QVariantMap first = all[0].toMap();
    EXPECT_EQ(first.value(u"eventId"_s), QVariant(u"standup-1@google.com"_s));
    EXPECT_EQ(first.value(u"calendarId"_s), QVariant(u"google_work"_s));
    EXPECT_EQ(first.value(u"eventStartDate"_s), QVariant(calendarMillis("Europe/Berlin", 2026, 3, 16, 9)));
    EXPECT_EQ(first.value(u"eventStartTimeZone"_s), QVariant(u"Europe/Berlin"_s));
    EXPECT_EQ(first.value(u"eventStatus"_s), QVariant(u"CONFIRMED"_s));
    // The store keeps the alarm as -600 seconds relative to the start; the channel reports it as
    // 600 / 60 = 10 minutes before.
    EXPECT_EQ(first.value(u"reminders"_s), QVariant(QVariantList {QVariantMap {{u"minutes"_s, qint64(10)}}}));
    const QVariantMap ann = first.value(u"attendees"_s).toList().value(0).toMap();
    // The address is stored percent-encoded as ann%2Bwork, so this also shows that it is decoded
    // and the plus sign survives.
    EXPECT_EQ(ann.value(u"emailAddress"_s), QVariant(u"ann+work@example.com"_s));
    EXPECT_EQ(ann.value(u"name"_s), QVariant(u"Ann Example"_s));
    EXPECT_EQ(ann.value(u"isCurrentUser"_s), QVariant(false));
    EXPECT_EQ(ann.value(u"role"_s), QVariant(qint64(1)));
    EXPECT_EQ(ann.value(u"attendanceStatus"_s), QVariant(qint64(2)));
    const QVariantMap bob = first.value(u"attendees"_s).toList().value(1).toMap();
    // The name key must be there with an empty text. Were it missing, value() would give an
    // invalid QVariant, which does not equal an empty string.
    EXPECT_EQ(bob.value(u"name"_s), QVariant(u""_s));
    EXPECT_EQ(bob.value(u"emailAddress"_s), QVariant(u"bob@example.com"_s));

    // An event without notes, location, link, zone or rule carries exactly ten keys.
    const QVariantMap trip = channel
                                 .call(u"retrieveEvents"_s,
                                       QVariantMap {{u"calendarId"_s, u"apple_home"_s},
                                                    {u"eventIds"_s, QVariantList {u"5C1E0B7A-0002-4D6E-9A0E-TRIP"_s}}})
                                 .value(u"events"_s)
                                 .toList()
                                 .value(0)
                                 .toMap();
    // Optional fields are left out of the map instead of being sent empty, so the number of keys
    // is part of the contract. On a mismatch the keys are printed to show which one is extra or
    // missing.
    EXPECT_EQ(trip.size(), 10) << trip.keys().join(u',').toStdString();
    EXPECT_EQ(trip.value(u"eventAllDay"_s), QVariant(true));
    EXPECT_EQ(trip.value(u"eventStatus"_s), QVariant(u"NONE"_s));

    // Fills in the calendar so that the calls below show only the arguments under test.
    const auto read = [&](QVariantMap arguments) {
        arguments.insert(u"calendarId"_s, u"google_work"_s);
        return channel.call(u"retrieveEvents"_s, arguments);
    };
    // The window alone would give seven events. The identifier list takes over and leaves one.
    EXPECT_EQ(
        read({{u"startDate"_s, from}, {u"endDate"_s, to}, {u"eventIds"_s, QVariantList {u"lunch-2@google.com"_s}}})
            .value(u"events"_s)
            .toList()
            .size(),
        1);
    // An empty identifier list is still a list: it asks for nothing and gets nothing, and does not
    // fall back to the window, which would return seven events.
    EXPECT_TRUE(read({{u"startDate"_s, from}, {u"endDate"_s, to}, {u"eventIds"_s, QVariantList {}}})
                    .value(u"events"_s)
                    .toList()
                    .isEmpty());
    // An identifier read keeps the order asked for, and only this calendar's events.
    const QVariantList byId = read({{u"startDate"_s, from},
                                    {u"eventIds"_s,
                                     QVariantList {u"lunch-2@google.com"_s, u"nothing"_s,
                                                   u"5C1E0B7A-0002-4D6E-9A0E-TRIP"_s, u"standup-1@google.com"_s}}})
                                  .value(u"events"_s)
                                  .toList();
    // Four identifiers give two events. One is unknown and the trip belongs to apple_home, and
    // both are dropped without an error. The start date sent without an end has no effect.
    ASSERT_EQ(byId.size(), 2);
    EXPECT_EQ(byId[0].toMap().value(u"eventId"_s), QVariant(u"lunch-2@google.com"_s));
    // A series read by identifier appears once, as its first occurrence on 16 March at 09:00.
    EXPECT_EQ(byId[1].toMap().value(u"eventStartDate"_s), QVariant(calendarMillis("Europe/Berlin", 2026, 3, 16, 9)));
    // Dates sent as text are not converted to numbers. The read succeeds with no events, whereas a
    // write with a text date is refused.
    const QVariantMap textDates = read({{u"startDate"_s, u"1"_s}, {u"endDate"_s, u"2"_s}});
    EXPECT_EQ(textDates.value(u"code"_s), QVariant(qint64(0)));
    EXPECT_TRUE(textDates.value(u"events"_s).toList().isEmpty());

    // Missing arguments, an id with a path in it and a number as id end with the same message. The
    // reply still holds an empty events list.
    for (const QVariant &bad : {QVariant(), QVariant(QVariantMap {{u"calendarId"_s, u"../google_work"_s}}),
                                QVariant(QVariantMap {{u"calendarId"_s, 4}})}) {
        const QVariantMap reply = channel.call(u"retrieveEvents"_s, bad);
        EXPECT_EQ(reply.value(u"message"_s), QVariant(u"calendar not found"_s));
        EXPECT_EQ(reply.value(u"events"_s), QVariant(QVariantList {}));
    }
}

// One row of the round-trip table: what is sent, what must come back, and which keys must be
// missing. The keys in reported are compared one by one, so other keys in the reply do not fail a
// case.
struct CalendarRoundTripCase {
    const char *name;
    QVariantMap sent; // merged into the event map
    QVariantMap reported; // what the read must show for the same keys
    QStringList absent; // keys the read must not carry
};

TEST_F(CalendarChannelTest, RecurrenceRemindersAndAvailabilityRoundTrip)
{
    // 1 June 2026 is a Monday. Some rules below do not fall on that day, such as the last Friday
    // of the month, but the event must still come back with this start.
    const qint64 start = calendarMillis("Europe/Berlin", 2026, 6, 1, 10);
    const qint64 until = calendarMillis("UTC", 2026, 12, 31, 12);
    // Many rows send input that gets normalised. A frequency of 2.7 is cut to 2, and a reminder of
    // 1.5 minutes to 1. An interval of -3, or none, becomes 1. When both an end date and a count
    // are sent, the date wins and the count is dropped. Inside a list, a weekday or minute value
    // sent as text is left out alone, but a reminder entry that is not a map empties the whole
    // list.
    const QList<CalendarRoundTripCase> cases {
        {"weekly on two days",
         {{u"recurrenceRule"_s,
           QVariantMap {{u"recurrenceFrequency"_s, 1},
                        {u"interval"_s, 2},
                        {u"totalOccurrences"_s, 10},
                        {u"daysOfWeek"_s, QVariantList {1, u"x"_s, 3}}}}},
         {{u"recurrenceRule"_s,
           QVariantMap {{u"recurrenceFrequency"_s, qint64(1)},
                        {u"interval"_s, qint64(2)},
                        {u"totalOccurrences"_s, qint64(10)},
                        {u"daysOfWeek"_s, QVariantList {qint64(1), qint64(3)}}}}},
         {}},
        {"monthly on the last Friday until a date",
         {{u"recurrenceRule"_s,
           QVariantMap {{u"recurrenceFrequency"_s, 2.7},
                        {u"daysOfWeek"_s, QVariantList {5}},
                        {u"weekOfMonth"_s, -1},
                        {u"endDate"_s, until},
                        {u"totalOccurrences"_s, 4}}}},
         {{u"recurrenceRule"_s,
           QVariantMap {{u"recurrenceFrequency"_s, qint64(2)},
                        {u"interval"_s, qint64(1)},
                        {u"endDate"_s, until},
                        {u"daysOfWeek"_s, QVariantList {qint64(5)}},
                        {u"weekOfMonth"_s, qint64(-1)}}}},
         {}},
        {"yearly on a day of a month, interval below two",
         {{u"recurrenceRule"_s,
           QVariantMap {
               {u"recurrenceFrequency"_s, 3}, {u"interval"_s, -3}, {u"dayOfMonth"_s, 1}, {u"monthOfYear"_s, 6}}}},
         {{u"recurrenceRule"_s,
           QVariantMap {{u"recurrenceFrequency"_s, qint64(3)},
                        {u"interval"_s, qint64(1)},
                        {u"dayOfMonth"_s, qint64(1)},
                        {u"monthOfYear"_s, qint64(6)}}}},
         {}},
        {"a rule without a frequency is no rule",
         {{u"recurrenceRule"_s, QVariantMap {{u"interval"_s, 2}}}},
         {},
         {u"recurrenceRule"_s}},
        {"reminders in whole and part minutes",
         {{u"reminders"_s,
           QVariantList {QVariantMap {{u"minutes"_s, 15}}, QVariantMap {{u"minutes"_s, 1.5}},
                         QVariantMap {{u"minutes"_s, u"5"_s}}}}},
         {{u"reminders"_s,
           QVariantList {QVariantMap {{u"minutes"_s, qint64(15)}}, QVariantMap {{u"minutes"_s, qint64(1)}}}}},
         {}},
        {"reminders that are not a list of maps",
         {{u"reminders"_s, QVariantList {QVariantMap {{u"minutes"_s, 5}}, 3}}},
         {{u"reminders"_s, QVariantList {}}},
         {}},
        {"free as lower-case text", {{u"availability"_s, u"free"_s}}, {{u"availability"_s, u"FREE"_s}}, {}},
        {"free as a number", {{u"availability"_s, 1}}, {{u"availability"_s, u"FREE"_s}}, {}},
        {"tentative", {{u"availability"_s, 2}}, {{u"availability"_s, u"TENTATIVE"_s}}, {}},
        {"unavailable", {{u"availability"_s, u"Unavailable"_s}}, {{u"availability"_s, u"UNAVAILABLE"_s}}, {}},
        {"other numbers are busy", {{u"availability"_s, 4}}, {{u"availability"_s, u"BUSY"_s}}, {}},
        {"no availability is busy", {}, {{u"availability"_s, u"BUSY"_s}}, {}},
        {"texts and a link",
         {{u"eventTitle"_s, u"Plan; review, \\ ok"_s},
          {u"eventDescription"_s, u""_s},
          {u"eventLocation"_s, u"Hall 2"_s},
          {u"eventURL"_s, u"https://example.com/a?b=c"_s},
          {u"eventStartTimeZone"_s, u"America/New_York"_s}},
         {{u"eventTitle"_s, u"Plan; review, \\ ok"_s},
          {u"eventDescription"_s, u""_s},
          {u"eventLocation"_s, u"Hall 2"_s},
          {u"eventURL"_s, u"https://example.com/a?b=c"_s},
          {u"eventStartTimeZone"_s, u"America/New_York"_s}},
         {}},
        {"an empty link and an unknown zone",
         {{u"eventURL"_s, u""_s}, {u"eventStartTimeZone"_s, u"Mars/Olympus"_s}},
         {{u"eventStartTimeZone"_s, u"Europe/Berlin"_s}, {u"eventTitle"_s, u""_s}},
         {u"eventURL"_s, u"eventDescription"_s, u"eventLocation"_s}},
    };
    // The cases share one calendar, so events pile up in it. Each case reads back only the id it
    // has just created, which keeps them independent.
    for (const CalendarRoundTripCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = create(eventMap(u"blank"_s, start, c.sent));
        ASSERT_FALSE(id.isEmpty());
        // Reading by identifier gives a recurring event once, as its first occurrence. A window
        // read would return several and make the comparison depend on the rule.
        const QVariantMap reply = channel.call(
            u"retrieveEvents"_s, QVariantMap {{u"calendarId"_s, u"blank"_s}, {u"eventIds"_s, QVariantList {id}}});
        const QVariantMap read = reply.value(u"events"_s).toList().value(0).toMap();
        // Start and end are checked for each case, because no rule, reminder or zone may shift
        // them.
        EXPECT_EQ(read.value(u"eventStartDate"_s), QVariant(start));
        EXPECT_EQ(read.value(u"eventEndDate"_s), QVariant(start + 3600000));
        for (auto it = c.reported.begin(); it != c.reported.end(); ++it)
            EXPECT_EQ(read.value(it.key()), it.value()) << it.key().toStdString();
        // Uses contains() because an empty value and a missing key are different answers: an empty
        // description is kept as a key, while an empty link is dropped.
        for (const QString &key : c.absent)
            EXPECT_FALSE(read.contains(key)) << key.toStdString();
    }
}

// Each call breaks one rule, or two where the order matters, and the message shows which check
// came first. A write looks at the calendar, then whether it is writable, then the dates, then the
// event.
TEST_F(CalendarChannelTest, WritesAreRefusedInTheirOrder)
{
    // A file with lines that do not parse is never rewritten: it is read-only.
    const QByteArray damaged
        = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:r-1\r\nDTSTART:20260101T100000Z\r\n"
          "DTEND:bad\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // Only the DTEND value is unreadable, yet that makes the whole calendar read-only.
    folder.write(u"readonly.ics"_s, damaged);
    // The second row has no dates at all and still hears that the calendar is read-only, so that
    // check comes before the dates. The unknown event is sent with valid dates, so only the lookup
    // can fail. For a delete, read-only also comes before the event, and an empty id counts as not
    // found.
    const struct {
        const char *name;
        QString method;
        QVariant arguments;
        QString message;
    } cases[] = {
        {"not a map", u"createOrUpdateEvent"_s, QVariant(3), u"calendar not found"_s},
        {"read-only before dates", u"createOrUpdateEvent"_s, QVariantMap {{u"calendarId"_s, u"readonly"_s}},
         u"calendar is read-only"_s},
        {"dates as text", u"createOrUpdateEvent"_s,
         QVariantMap {{u"calendarId"_s, u"blank"_s}, {u"eventStartDate"_s, u"1"_s}, {u"eventEndDate"_s, 2}},
         u"event start and end dates are required"_s},
        {"unknown event", u"createOrUpdateEvent"_s, eventMap(u"blank"_s, 0, {{u"eventId"_s, u"gone"_s}}),
         u"event not found"_s},
        {"delete on read-only", u"deleteEvent"_s,
         QVariantMap {{u"calendarId"_s, u"readonly"_s}, {u"eventId"_s, u"r-1"_s}}, u"calendar is read-only"_s},
        {"delete with an empty id", u"deleteEvent"_s,
         QVariantMap {{u"calendarId"_s, u"blank"_s}, {u"eventId"_s, u""_s}}, u"event not found"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap reply = channel.call(c.method, c.arguments);
        EXPECT_EQ(reply.value(u"code"_s), QVariant(qint64(1)));
        EXPECT_EQ(reply.value(u"message"_s), QVariant(c.message));
    }
    // Compares bytes, because a refused write must not even reformat the file. The blank calendar
    // must stay at zero length, without so much as a calendar header.
    EXPECT_EQ(folder.read(u"readonly.ics"_s), damaged);
    EXPECT_EQ(folder.read(u"blank.ics"_s), QByteArray());
}

// An update is a full replacement and not a merge: a field left out is cleared. The calendar in
// the map is the target, so naming another one moves the event and keeps its id.
TEST_F(CalendarChannelTest, AnUpdateReplacesEveryFieldAndMovesTheEventBetweenCalendars)
{
    const qint64 start = calendarMillis("Europe/Berlin", 2026, 6, 1, 10);
    const QString id = create(
        eventMap(u"blank"_s, start,
                 {{u"eventTitle"_s, u"Full"_s},
                  {u"eventDescription"_s, u"notes"_s},
                  {u"eventLocation"_s, u"Room"_s},
                  {u"reminders"_s, QVariantList {QVariantMap {{u"minutes"_s, 5}}}},
                  {u"availability"_s, u"FREE"_s},
                  {u"recurrenceRule"_s, QVariantMap {{u"recurrenceFrequency"_s, 0}, {u"totalOccurrences"_s, 3}}}}));
    // Frequency 0 is daily, so three occurrences start on 1, 2 and 3 June. The ten-day window
    // would also show a fourth if the count were ignored.
    EXPECT_EQ(windowRead(channel, u"blank"_s, start, start + 10 * 86400000LL).size(), 3);

    // Only dates, in another calendar: everything else clears, and the event moves.
    EXPECT_EQ(create(eventMap(u"apple_home"_s, start, {{u"eventId"_s, id}})), id);
    // A move must take the event out of the old calendar; otherwise the same id would exist in two
    // files.
    EXPECT_TRUE(windowRead(channel, u"blank"_s, start, start + 10 * 86400000LL).isEmpty());
    const QVariantList moved = windowRead(channel, u"apple_home"_s, start, start + 10 * 86400000LL);
    // One entry instead of three shows that the daily rule went too, since the update did not send
    // it.
    ASSERT_EQ(moved.size(), 1);
    const QVariantMap read = moved[0].toMap();
    EXPECT_EQ(read.value(u"eventId"_s), QVariant(id));
    // Cleared fields come back in two ways. Title, reminders and availability keep their keys with
    // a default, while description, location and rule disappear from the map.
    EXPECT_EQ(read.value(u"eventTitle"_s), QVariant(u""_s));
    EXPECT_EQ(read.value(u"reminders"_s), QVariant(QVariantList {}));
    EXPECT_EQ(read.value(u"availability"_s), QVariant(u"BUSY"_s));
    for (const QString &key : {u"eventDescription"_s, u"eventLocation"_s, u"recurrenceRule"_s})
        EXPECT_FALSE(read.contains(key)) << key.toStdString();
    // Fields the channel does not carry stay as the producer wrote them.
    EXPECT_TRUE(folder.read(u"apple_home.ics"_s).contains("X-APPLE-CALENDAR-COLOR:#FF0000"));

    // All-day: whole days in the store, no zone reported even when one is sent.
    const qint64 dayStart = calendarMillis("Europe/Berlin", 2026, 8, 3, 0);
    // The end sent is 23:59 on 4 August, which is not a whole day. It is rounded up to midnight on
    // 5 August, an end that is itself excluded, so the event covers 3 and 4 August.
    create(eventMap(u"apple_home"_s, dayStart,
                    {{u"eventId"_s, id},
                     {u"eventAllDay"_s, true},
                     {u"eventStartTimeZone"_s, u"Asia/Tokyo"_s},
                     {u"eventEndDate"_s, calendarMillis("Europe/Berlin", 2026, 8, 4, 23, 59)}}));
    const QVariantList days = windowRead(channel, u"apple_home"_s, dayStart, dayStart + 86400000);
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].toMap().value(u"eventAllDay"_s), QVariant(true));
    EXPECT_EQ(days[0].toMap().value(u"eventEndDate"_s), QVariant(calendarMillis("Europe/Berlin", 2026, 8, 5, 0)));
    EXPECT_FALSE(days[0].toMap().contains(u"eventStartTimeZone"_s));
    // The file must hold a plain date. A date with a time would tie the all-day event to one zone.
    EXPECT_TRUE(folder.read(u"apple_home.ics"_s).contains("DTSTART;VALUE=DATE:20260803"));
}

// Uses a daily series of four from 1 June. A delete through the channel names no occurrence, so it
// starts at the first one left; the flag decides whether the later ones go as well.
TEST_F(CalendarChannelTest, DeletingTakesTheFirstOccurrenceOrTheWholeSeries)
{
    const qint64 start = calendarMillis("Europe/Berlin", 2026, 6, 1, 10);
    const QVariantMap series
        = eventMap(u"blank"_s, start,
                   {{u"recurrenceRule"_s, QVariantMap {{u"recurrenceFrequency"_s, 0}, {u"totalOccurrences"_s, 4}}}});
    const qint64 end = start + 10 * 86400000LL;

    const QString once = create(series);
    QVariantMap reply = channel.call(
        u"deleteEvent"_s,
        QVariantMap {{u"calendarId"_s, u"blank"_s}, {u"eventId"_s, once}, {u"followingInstances"_s, false}});
    EXPECT_EQ(reply.value(u"deleted"_s), QVariant(true));
    // Three of four remain and the first now starts a day later, on 2 June. The id stays valid,
    // and the next delete uses it.
    const QVariantList left = windowRead(channel, u"blank"_s, start, end);
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left[0].toMap().value(u"eventStartDate"_s), QVariant(start + 86400000LL));

    // Without the flag (or with anything but false) the occurrence and all later ones go,
    // even when the named calendar is another writable one.
    reply = channel.call(
        u"deleteEvent"_s,
        QVariantMap {{u"calendarId"_s, u"apple_home"_s}, {u"eventId"_s, once}, {u"followingInstances"_s, u"no"_s}});
    EXPECT_EQ(reply.value(u"code"_s), QVariant(qint64(0)));
    // The text "no" is not the boolean false, so the rest of the series goes. The event lay in
    // blank although the call named apple_home: it is found by its id, and the calendar named only
    // has to be writable.
    EXPECT_TRUE(windowRead(channel, u"blank"_s, start, end).isEmpty());
    // Nothing is left under this id, so a repeated delete is an error and not a silent success.
    reply = channel.call(u"deleteEvent"_s, QVariantMap {{u"calendarId"_s, u"blank"_s}, {u"eventId"_s, once}});
    EXPECT_EQ(reply.value(u"message"_s), QVariant(u"event not found"_s));
}

// Calls the static conversion functions directly, without a folder or a channel, to cover input
// that is awkward to send through a whole call.
TEST(CalendarEventJson, ParticipantAddressesAndNumbersFollowTheirRules)
{
    // The mailto scheme is matched in any case, removed, and the rest percent-decoded. An address
    // with another scheme is returned whole. The bytes FF FE are not valid UTF-8, so that address
    // gives no value instead of broken text.
    const struct {
        QString url;
        std::optional<QString> email;
    } addresses[] = {
        {u"mailto:ann%40example.com"_s, u"ann@example.com"_s},
        {u"MAILTO:bob@example.com"_s, u"bob@example.com"_s},
        {u"https://example.com/people/7"_s, u"https://example.com/people/7"_s},
        {u"mailto:%FF%FE"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto &c : addresses) {
        CalendarParticipant participant;
        participant.url = c.url;
        EXPECT_EQ(DesktopCalendarChannel::participantEmail(participant), c.email) << c.url.toStdString();
    }

    // Only real numbers count. QVariant itself would turn the text "3" into 3 and true into 1, so
    // the type has to be checked before converting; NaN is refused because it cannot be used as a
    // date or a count.
    const struct {
        QVariant value;
        std::optional<double> number;
    } numbers[] = {
        {QVariant(qint64(3)), 3.0},
        {QVariant(2.5), 2.5},
        {QVariant(u"3"_s), std::nullopt},
        {QVariant(true), std::nullopt},
        {QVariant(std::nan("")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto &c : numbers)
        EXPECT_EQ(DesktopCalendarChannel::number(c.value), c.number) << c.value.toString().toStdString();

    // The two results differ on purpose: a value that is not a list gives nothing at all, while an
    // empty list is a valid answer meaning no reminders.
    EXPECT_FALSE(DesktopCalendarChannel::alarms(QVariantMap {{u"minutes"_s, 5}}).has_value());
    EXPECT_EQ(DesktopCalendarChannel::alarms(QVariantList {}), QList<double> {});
    // A rule has to arrive as a map, so a list in its place gives no rule.
    EXPECT_FALSE(DesktopCalendarChannel::recurrenceRules(QVariantList {}).has_value());
    // The space makes the host invalid, and the text is rejected instead of being repaired.
    EXPECT_FALSE(DesktopCalendarChannel::url(u"http://exa mple.com"_s).has_value());
}

} // namespace
} // namespace nolk
