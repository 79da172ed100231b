/*
 * Checks both directions of the calendar converter, host event map to sync value and back, and
 * then the JSON that carries those values. hostEvent and schedule build a valid starting value, so
 * a test has to change just the fields it is about. Texts without an offset mean the local time of
 * the process, which is why the converter tests share a fixture that sets Berlin time first. The
 * later tests need no zone: they cover what the models accept when read, and the ordered JSON
 * writer, which is measured against Qt's own output.
 */
#include "app/models/calendar/system_calendar_sync_models.h"
#include "app/services/system_calendar/system_calendar_event_converter.h"
#include "tests/unit/system_calendar/system_calendar_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class SystemCalendarConverterTest : public ::testing::Test {
protected:
    // Runs before each test body. The expected texts and milliseconds below hold in Berlin's zone
    // alone: 1774429200000 is 10:00 there but 09:00 in UTC.
    void SetUp() override { useBerlinTime(); }
};

// A usable event with the entries of extra laid over it. An invalid QVariant in extra removes the
// key, which is how a test asks for a missing field; an empty string is a valid QVariant and stays
// in the map as an empty text.
QVariantMap hostEvent(QVariantMap extra = {})
{
    QVariantMap event {
        {u"eventId"_s, u"E-1"_s},
        {u"calendarId"_s, u"work"_s},
        {u"eventTitle"_s, u"Standup"_s},
        // 2026-03-25 10:00 and 10:30 in Berlin (UTC+1).
        {u"eventStartDate"_s, qint64(1774429200000)},
        {u"eventEndDate"_s, qint64(1774431000000)},
        {u"eventAllDay"_s, false},
        {u"availability"_s, u"BUSY"_s},
        {u"eventStatus"_s, u"CONFIRMED"_s},
    };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.value().isValid())
            event.insert(it.key(), it.value());
        else
            event.remove(it.key());
    }
    return event;
}

// Goes through the written text, so the result is what a receiver would parse. QJsonObject sorts
// its keys, so this serves to compare values but can't show the order they were written in.
QJsonObject jsonOf(const OrderedJsonObject &object)
{
    return QJsonDocument::fromJson(object.toJson()).object();
}

// Reading is lenient inside lists and optional texts: odd elements cost just themselves, and the
// event still converts.
TEST_F(SystemCalendarConverterTest, AHostEventBecomesASyncValue)
{
    const std::optional<SysScheduleVal> schedule = SystemCalendarEventConverter::fromDeviceEventJson(
        hostEvent({
            {u"eventDescription"_s, u"Notes"_s},
            {u"eventURL"_s, u"https://example.com/m"_s},
            {u"eventLocation"_s, u""_s},
            {u"reminders"_s, QVariantList {QVariantMap {{u"minutes"_s, 15}}, QVariantMap {{u"minutes"_s, u"x"_s}}, 3}},
            {u"attendees"_s,
             QVariantList {
                 QVariantMap {{u"name"_s, u"Ana"_s}, {u"emailAddress"_s, u"ana@example.com"_s}, {u"role"_s, 1}},
                 u"not a map"_s}},
        }),
        u"Europe/Berlin"_s);
    // Stops the test here, since the lines below dereference the optional and its nested parts.
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->localSystemId, u"E-1"_s);
    EXPECT_FALSE(schedule->cloudEventId);
    EXPECT_FALSE(schedule->version);
    // 1774429200000 ms is 09:00 UTC, written as Berlin's 10:00 with three digits of milliseconds
    // and no offset. The zone's name travels apart from it, in ianaTimezone.
    EXPECT_EQ(schedule->scheduleInfo->startTime, u"2026-03-25T10:00:00.000"_s);
    EXPECT_EQ(schedule->scheduleInfo->endTime, u"2026-03-25T10:30:00.000"_s);
    EXPECT_EQ(schedule->scheduleInfo->ianaTimezone, u"Europe/Berlin"_s);
    EXPECT_EQ(schedule->basicInfo->title, u"Standup"_s);
    EXPECT_EQ(schedule->basicInfo->description, u"Notes"_s);
    EXPECT_EQ(schedule->basicInfo->url, u"https://example.com/m"_s);
    EXPECT_FALSE(schedule->basicInfo->locationName) << "an empty text is none";
    // An unreadable reminder keeps its place as an empty entry: minutes 15 gives 15, while the
    // text "x" and the bare 3 each give nullopt. Attendees differ, as an element that isn't a map
    // is dropped and two elements become one.
    EXPECT_EQ(schedule->reminders, (QList<std::optional<qint64>> {15, std::nullopt, std::nullopt}));
    ASSERT_EQ(schedule->attendees->size(), 1);
    EXPECT_EQ(schedule->attendees->first(), (SysScheduleAttendee {u"Ana"_s, u"ana@example.com"_s, 1}));
    EXPECT_EQ(schedule->extInfo->availability, 0);
    EXPECT_EQ(schedule->extInfo->status, u"CONFIRMED"_s);
    EXPECT_EQ(schedule->extInfo->sourceApp, u"system"_s);
    EXPECT_FALSE(schedule->recurrence);
}

// An event needs a non-empty id and a start and end that can be read as times. A recurrence end
// out of range also rejects the whole event, not just its rule.
TEST_F(SystemCalendarConverterTest, UnusableHostEventsGiveNothingAndASkippedCount)
{
    const QList<QVariantMap> unusable {
        hostEvent({{u"eventId"_s, QVariant()}}),
        hostEvent({{u"eventId"_s, u""_s}}),
        hostEvent({{u"eventStartDate"_s, u"soon"_s}}),
        hostEvent({{u"eventEndDate"_s, QVariant()}}),
        // Beyond the range a date-time can name.
        hostEvent({{u"eventStartDate"_s, qint64(9'000'000'000'000'000)}}),
        hostEvent({{u"recurrenceRule"_s,
                    QVariantMap {{u"recurrenceFrequency"_s, 1}, {u"endDate"_s, qint64(-9'000'000'000'000'000)}}}}),
    };
    QVariantList reading;
    for (const QVariantMap &event : unusable) {
        EXPECT_FALSE(SystemCalendarEventConverter::fromDeviceEventJson(event, u"Europe/Berlin"_s))
            << event.keys().join(u',').toStdString();
        reading.append(event);
    }
    // Good events sit between and after the bad ones, so the pass has to go on after a failure and
    // keep the order of what it accepts.
    reading.insert(2, hostEvent());
    reading.append(u"not a map"_s);
    reading.append(hostEvent({{u"eventId"_s, u"E-2"_s}}));
    const SystemCalendarConversion conversion = SystemCalendarEventConverter::fromDeviceEvents(reading, u"UTC"_s);
    ASSERT_EQ(conversion.schedules.size(), 2) << "one bad event does not end the pass";
    EXPECT_EQ(conversion.schedules[0].localSystemId, u"E-1"_s);
    EXPECT_EQ(conversion.schedules[1].localSystemId, u"E-2"_s);
    // The reading has nine entries: six unusable events, one text that is no map, and two good
    // events. So 2 are converted and 6 + 1 = 7 are skipped.
    EXPECT_EQ(conversion.skipped, int(unusable.size()) + 1);
}

TEST_F(SystemCalendarConverterTest, AvailabilityTextsAndNumbersReadAsTheBusinessNumbers)
{
    // Words match in either case and fractions are cut, so 2.7 gives 2. A digit in a text is not a
    // number here: "1" gives nullopt, as an unknown word does. The QVariant() case has no
    // availability key at all, because hostEvent removes it.
    const QList<std::pair<QVariant, std::optional<qint64>>> cases {
        {u"free"_s, 1},
        {u"Free"_s, 1},
        {u"TENTATIVE"_s, 2},
        {u"unavailable"_s, 3},
        {u"busy"_s, 0},
        {u"maybe"_s, std::nullopt},
        {2, 2},
        {2.7, 2},
        {QVariant(), std::nullopt},
        {u"1"_s, std::nullopt},
    };
    for (const auto &[value, expected] : cases) {
        const std::optional<SysScheduleVal> schedule
            = SystemCalendarEventConverter::fromDeviceEventJson(hostEvent({{u"availability"_s, value}}), u"UTC"_s);
        ASSERT_TRUE(schedule);
        EXPECT_EQ(schedule->extInfo->availability, expected) << value.toString().toStdString();
    }
}

// The host counts weekdays from 0, the sync value has 7 for that day, and 1 stays 1. In the end
// condition, kind 1 is a count held as text and kind 2 is a local date-time text.
TEST_F(SystemCalendarConverterTest, RecurrenceRulesReadWithBusinessWeekdaysAndACountEndWinning)
{
    struct Case {
        QVariantMap rule;
        std::optional<SysScheduleRecurrence> expected;
    };
    // With 5 occurrences and an end date both given, the result is kind 1 with "5" and the date is
    // ignored. A missing interval becomes 1, and an empty weekday list reads as no list. Without a
    // frequency there is no recurrence, though the event itself is still read.
    const QList<Case> cases {
        {{{u"recurrenceFrequency"_s, 1}, {u"daysOfWeek"_s, QVariantList {0, 1, u"x"_s}}},
         SysScheduleRecurrence {1, 1, QList<std::optional<qint64>> {7, 1, std::nullopt}, std::nullopt}},
        {{{u"recurrenceFrequency"_s, 0},
          {u"interval"_s, 2},
          {u"totalOccurrences"_s, 5},
          {u"endDate"_s, qint64(1774429200000)}},
         SysScheduleRecurrence {0, 2, std::nullopt, SysScheduleRecurrenceEnd {1, u"5"_s}}},
        {{{u"recurrenceFrequency"_s, 2}, {u"endDate"_s, qint64(1774429200000)}, {u"daysOfWeek"_s, QVariantList {}}},
         SysScheduleRecurrence {2, 1, std::nullopt, SysScheduleRecurrenceEnd {2, u"2026-03-25T10:00:00.000"_s}}},
        {{{u"interval"_s, 2}}, std::nullopt},
    };
    for (const Case &c : cases) {
        // UTC is passed as the zone, yet the end date above is expected as 10:00, Berlin's time.
        // The argument doesn't shift the times; they follow the zone of the process.
        const std::optional<SysScheduleVal> schedule
            = SystemCalendarEventConverter::fromDeviceEventJson(hostEvent({{u"recurrenceRule"_s, c.rule}}), u"UTC"_s);
        ASSERT_TRUE(schedule);
        EXPECT_EQ(schedule->recurrence, c.expected);
    }
}

// Fills the two parts that writing can't do without, basicInfo and scheduleInfo. The times are
// kept as given and not checked here, so tests can pass malformed ones too.
SysScheduleVal schedule(QString start, QString end)
{
    SysScheduleVal value;
    value.basicInfo = SysScheduleBasicInfo {};
    value.basicInfo->title = u"Review"_s;
    value.scheduleInfo = SysScheduleInfo {std::move(start), std::move(end), false, u"Europe/Berlin"_s};
    return value;
}

// Compares the whole map, so an extra key fails the test just as a missing one does. The
// description is written even when empty.
TEST_F(SystemCalendarConverterTest, ASyncValueBecomesTheHostsArguments)
{
    // The end has a space instead of T and no seconds, and still reads as 10:30 local time.
    SysScheduleVal value = schedule(u"2026-03-25T10:00:00.000"_s, u"2026-03-25 10:30"_s);
    value.localSystemId = u"E-1"_s;
    value.basicInfo->locationName = u"Room 4"_s;
    // Only reminders above zero are written: 0, the empty entry and -5 fall away and 15 remains.
    value.reminders = QList<std::optional<qint64>> {0, 15, std::nullopt, -5};
    // The reverse of reading: 7 goes out as 0, the empty weekday is dropped, and the missing
    // interval becomes 1. The end date carries a Z, so it is midnight UTC, 1777507200000, and not
    // Berlin's midnight.
    value.recurrence = SysScheduleRecurrence {1, std::nullopt, QList<std::optional<qint64>> {7, 1, std::nullopt},
                                              SysScheduleRecurrenceEnd {2, u"2026-04-30T00:00:00Z"_s}};
    value.extInfo = SysScheduleExtInfo {1, std::nullopt, std::nullopt};
    const std::optional<QVariantMap> args = SystemCalendarEventConverter::toDeviceEventArgs(value, u"work"_s);
    ASSERT_TRUE(args);
    const QVariantMap expected {
        {u"calendarId"_s, u"work"_s},
        {u"eventId"_s, u"E-1"_s},
        {u"eventTitle"_s, u"Review"_s},
        {u"eventDescription"_s, u""_s},
        {u"eventStartDate"_s, qint64(1774429200000)},
        {u"eventEndDate"_s, qint64(1774431000000)},
        {u"eventAllDay"_s, false},
        {u"eventLocation"_s, u"Room 4"_s},
        {u"eventStartTimeZone"_s, u"Europe/Berlin"_s},
        {u"reminders"_s, QVariantList {QVariantMap {{u"minutes"_s, qint64(15)}}}},
        {u"recurrenceRule"_s,
         QVariantMap {{u"recurrenceFrequency"_s, qint64(1)},
                      {u"interval"_s, qint64(1)},
                      {u"daysOfWeek"_s, QVariantList {qint64(0), qint64(1)}},
                      {u"endDate"_s, qint64(1777507200000)}}},
        {u"availability"_s, u"FREE"_s},
    };
    EXPECT_EQ(*args, expected);
}

// Covers the fallbacks of writing. Bad optional parts are left out or replaced by a default, while
// a missing part or an unreadable time leaves no arguments at all.
TEST_F(SystemCalendarConverterTest, WritingRulesForTimesRemindersEndsAndAvailability)
{
    const auto write
        = [](SysScheduleVal value) { return SystemCalendarEventConverter::toDeviceEventArgs(value, u"work"_s); };
    // An offset in the text wins over local time. 09:30:00.5 at -01:00 is 10:30:00.5 UTC, so the
    // end is 1,800,500 ms after the start at 10:00 UTC, and .5 means 500 ms.
    SysScheduleVal utc = schedule(u"2026-03-25T10:00:00Z"_s, u"2026-03-25T09:30:00.5-01:00"_s);
    EXPECT_EQ(write(utc)->value(u"eventStartDate"_s), qint64(1774432800000)) << "Z names that instant";
    EXPECT_EQ(write(utc)->value(u"eventEndDate"_s), qint64(1774434600500));
    SysScheduleVal zeroReminder = schedule(u"2026-03-25"_s, u"2026-03-26"_s);
    // When no reminder is left to write, the key is absent rather than an empty list.
    zeroReminder.reminders = QList<std::optional<qint64>> {0};
    EXPECT_FALSE(write(zeroReminder)->contains(u"reminders"_s));
    EXPECT_EQ(write(zeroReminder)->value(u"eventStartDate"_s), qint64(1774393200000))
        << "a date alone is local midnight";
    SysScheduleVal counted = schedule(u"2026-03-25T10:00"_s, u"2026-03-25T11:00"_s);
    // A count that isn't a number is written as 0 occurrences, whereas an unreadable end date
    // below just leaves endDate out.
    counted.recurrence = SysScheduleRecurrence {0, 3, std::nullopt, SysScheduleRecurrenceEnd {1, u"many"_s}};
    EXPECT_EQ(write(counted)->value(u"recurrenceRule"_s).toMap(),
              (QVariantMap {{u"recurrenceFrequency"_s, qint64(0)},
                            {u"interval"_s, qint64(3)},
                            {u"totalOccurrences"_s, qint64(0)}}));
    counted.recurrence->endCondition = SysScheduleRecurrenceEnd {2, u"someday"_s};
    EXPECT_FALSE(write(counted)->value(u"recurrenceRule"_s).toMap().contains(u"endDate"_s));
    // A rule can't be written without its frequency, so the whole recurrenceRule goes. The same
    // value is changed step by step from here on, so the order of these lines matters.
    counted.recurrence->frequency.reset();
    EXPECT_FALSE(write(counted)->contains(u"recurrenceRule"_s));
    // 9 is no known availability number, and such a number is written as BUSY.
    counted.extInfo = SysScheduleExtInfo {9, std::nullopt, std::nullopt};
    EXPECT_EQ(write(counted)->value(u"availability"_s), u"BUSY"_s);

    EXPECT_FALSE(write(schedule(u""_s, u"2026-03-25T11:00"_s)));
    // 30 February is refused and not rolled over into March.
    EXPECT_FALSE(write(schedule(u"2026-02-30T10:00"_s, u"2026-03-25T11:00"_s)));
    SysScheduleVal noTimes = schedule(u"2026-03-25T10:00"_s, u"2026-03-25T11:00"_s);
    noTimes.scheduleInfo.reset();
    EXPECT_FALSE(write(noTimes));
    SysScheduleVal noBasics = schedule(u"2026-03-25T10:00"_s, u"2026-03-25T11:00"_s);
    noBasics.basicInfo.reset();
    EXPECT_FALSE(write(noBasics));
}

// The host gets one notes text, built from the description, a Link line and a Memo line. A line
// already in the description isn't added again, as otherwise each sync of a read-back event would
// make the notes longer.
TEST_F(SystemCalendarConverterTest, TheNotesHoldTheDescriptionLinkAndMemoOnce)
{
    struct Case {
        std::optional<QString> description, url, memo;
        QString expected;
    };
    // A present but blank url still gives a bare "Link:" line, while an absent one gives none.
    // Blanks around the description are trimmed, so "  D  " becomes "D" and a description of one
    // space becomes an empty text.
    const QList<Case> cases {
        {u"D"_s, u"https://u"_s, std::nullopt, u"D\nLink: https://u"_s},
        {std::nullopt, std::nullopt, u"M"_s, u"Memo: M"_s},
        {u"  D  "_s, u" "_s, u"M"_s, u"D\nLink:\nMemo: M"_s},
        {u" "_s, std::nullopt, std::nullopt, u""_s},
        // The host's notes read back already hold both lines.
        {u"D\nLink: https://u\nMemo: M"_s, u"https://u"_s, u"M"_s, u"D\nLink: https://u\nMemo: M"_s},
    };
    for (const Case &c : cases) {
        SysScheduleVal value = schedule(u"2026-03-25T10:00"_s, u"2026-03-25T11:00"_s);
        value.basicInfo->description = c.description;
        value.basicInfo->url = c.url;
        value.basicInfo->appMemo = c.memo;
        EXPECT_EQ(SystemCalendarEventConverter::toDeviceEventArgs(value, u"work"_s)->value(u"eventDescription"_s),
                  c.expected);
    }
}

// What a host gives back for what it was asked to write.
QVariantMap hostEcho(const QVariantMap &args)
{
    QVariantMap event = args;
    // With this key gone, the zone name in the second write can't be a copy of the event's own
    // entry and has to come from the reading.
    event.remove(u"eventStartTimeZone"_s);
    if (event.value(u"eventDescription"_s).toString().isEmpty())
        event.remove(u"eventDescription"_s);
    // Stands for the id a host gives to a new event. An event can't be read without one, and the
    // first write has none.
    if (!event.contains(u"eventId"_s))
        event.insert(u"eventId"_s, u"E-9"_s);
    return event;
}

// Guards against drift: reading back what was written and writing it again must change nothing, or
// repeated syncs would keep altering the event.
TEST_F(SystemCalendarConverterTest, WriteReadWriteGivesTheSameArguments)
{
    SysScheduleVal value = schedule(u"2026-03-22T09:00:00.000"_s, u"2026-03-22T10:00:00.000"_s);
    value.basicInfo->description = u"Agenda"_s;
    value.basicInfo->url = u"https://example.com/call"_s;
    value.basicInfo->appMemo = u"Bring slides"_s;
    // The 0 is lost in the first write already, so the maps are compared with each other and not
    // the read value with the original.
    value.reminders = QList<std::optional<qint64>> {10, 0};
    value.recurrence
        = SysScheduleRecurrence {1, 1, QList<std::optional<qint64>> {7, 3}, SysScheduleRecurrenceEnd {1, u"6"_s}};
    value.extInfo = SysScheduleExtInfo {2, std::nullopt, std::nullopt};
    const std::optional<QVariantMap> first = SystemCalendarEventConverter::toDeviceEventArgs(value, u"work"_s);
    ASSERT_TRUE(first);
    const std::optional<SysScheduleVal> read
        = SystemCalendarEventConverter::fromDeviceEventJson(hostEcho(*first), u"Europe/Berlin"_s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->recurrence->daysOfWeek, (QList<std::optional<qint64>> {7, 3}));
    std::optional<QVariantMap> second = SystemCalendarEventConverter::toDeviceEventArgs(*read, u"work"_s);
    ASSERT_TRUE(second);
    // The echo's id E-9 came back through the reading. The first write had none, so it has to go
    // before the comparison.
    second->remove(u"eventId"_s);
    EXPECT_EQ(*second, *first);
    // And once more: the notes stay as they are.
    const std::optional<SysScheduleVal> again
        = SystemCalendarEventConverter::fromDeviceEventJson(hostEcho(*second), u"Europe/Berlin"_s);
    EXPECT_EQ(SystemCalendarEventConverter::toDeviceEventArgs(*again, u"work"_s)->value(u"eventDescription"_s),
              u"Agenda\nLink: https://example.com/call\nMemo: Bring slides"_s);
}

// Reading and writing of times meet at Berlin's spring change of 2026, where the local hour from
// 02:00 to 03:00 doesn't exist.
TEST_F(SystemCalendarConverterTest, LocalTimeTextsHaveMillisecondsAndNoZone)
{
    // The second and third cases are one millisecond apart, yet the text goes from 01:59:59.999 to
    // 03:00:00.000. The last is one past 8,640,000,000,000,000 ms, which is 100,000,000 days, and
    // gives no text.
    const QList<std::pair<qint64, std::optional<QString>>> cases {
        {0, u"1970-01-01T01:00:00.000"_s},
        {1774745999999, u"2026-03-29T01:59:59.999"_s},
        {1774746000000, u"2026-03-29T03:00:00.000"_s},
        {8'640'000'000'000'001, std::nullopt},
    };
    for (const auto &[msecs, text] : cases)
        EXPECT_EQ(SystemCalendarEventConverter::localDateTimeText(msecs), text) << msecs;
    EXPECT_EQ(SystemCalendarEventConverter::parseDateTimeText(u"2026-03-29T03:00:00.000"_s), 1774746000000);
    // Digits beyond milliseconds are cut and not rounded, so .0009 adds nothing. The offset in the
    // next line may lack its colon: 01:00 at +0100 is midnight UTC.
    EXPECT_EQ(SystemCalendarEventConverter::parseDateTimeText(u"2026-03-29T03:00:00.0009"_s), 1774746000000);
    EXPECT_EQ(SystemCalendarEventConverter::parseDateTimeText(u"2026-03-29T01:00:00+0100"_s), 1774742400000);
    EXPECT_FALSE(SystemCalendarEventConverter::parseDateTimeText(u"29.03.2026"_s));
}

// The models read JSON by stricter rules than the converter reads host maps. A nested object of
// the wrong type counts as absent, but a plain field of the wrong type fails the whole value.
TEST(SystemCalendarSyncModelsTest, ReadingRules)
{
    const auto object = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    // Numbers are accepted where an id text is expected, so 42 becomes "42", and a fractional
    // version is cut from 3.9 to 3. The null reminder stays as an empty entry, while the attendee
    // "x" is dropped.
    const std::optional<SysScheduleVal> read = SysScheduleVal::fromJson(object(R"({
        "cloudEventId": 42, "localSystemId": "L", "version": 3.9,
        "basicInfo": {"title": "T", "longitude": 1, "latitude": 2.5},
        "scheduleInfo": {"isDaily": true, "startTime": "2026-03-25T10:00:00.000"},
        "recurrence": "weekly", "reminders": [5, null], "attendees": [{"name": "A", "role": 2}, "x"],
        "extInfo": {"availability": 1}})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cloudEventId, u"42"_s);
    EXPECT_EQ(read->version, 3);
    EXPECT_EQ(read->basicInfo->latitude, 2.5);
    EXPECT_TRUE(read->scheduleInfo->isAllDay) << "isDaily counts as all-day";
    EXPECT_FALSE(read->recurrence) << "a nested value that is not a map is absent";
    EXPECT_EQ(read->reminders, (QList<std::optional<qint64>> {5, std::nullopt}));
    EXPECT_EQ(read->attendees->size(), 1);

    // Each object has one text where a number belongs. Even "3" isn't converted, and the error
    // reaches the top from inside a list or a nested object.
    for (const char *wrong :
         {R"({"version": "3"})", R"({"reminders": ["5"]})", R"({"scheduleInfo": {}, "extInfo": {"availability": "1"}})",
          R"({"attendees": [{"role": "chair"}]})"})
        EXPECT_FALSE(SysScheduleVal::fromJson(object(wrong))) << wrong;
    EXPECT_FALSE(SystemCalendarInfo::fromJson(object(R"({"isReadOnly": "true"})")));
    // Ids in the list may be numbers and become texts; the empty one is dropped, so three entries
    // give two.
    EXPECT_EQ(SystemCalendarDeleteVal::fromJson(object(R"({"calendarId": "c", "sysIdList": ["a", "", 7]})"))->sysIdList,
              (QStringList {u"a"_s, u"7"_s}));

    // An empty answer is a valid one. Callers have to look at each field, as success alone doesn't
    // mean that a list is there.
    const std::optional<SystemCalendarSyncResult> empty = SystemCalendarSyncResult::fromJson({});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->updateCalendarList || empty->deleteCalendarList || empty->calendarList || empty->lastSyncTime
                 || empty->deviceId);
    const std::optional<SystemCalendarSyncResult> answer = SystemCalendarSyncResult::fromJson(object(R"({
        "lastSyncTime": 1700000000000, "updateCalendarList": [{"calendarInfo": {"calendarId": "c"}, "scheduleList": [{}]}],
        "deleteCalendarList": [{"calendarId": "c", "sysIdList": ["x"]}]})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->lastSyncTime, 1700000000000);
    EXPECT_EQ(answer->updateCalendarList->first().calendarInfo->calendarId, u"c"_s);
    EXPECT_EQ(answer->deleteCalendarList->first().sysIdList, QStringList {u"x"_s});
}

TEST(SystemCalendarSyncModelsTest, WritingKeepsTheKeyOrderAndLeavesAbsentFieldsOut)
{
    SystemCalendarVal calendar;
    calendar.calendarInfo = SystemCalendarInfo {u"c"_s, u"Work"_s, false, u"Local"_s, u"Local"_s};
    SysScheduleVal value;
    value.localSystemId = u"L"_s;
    // A default scheduleInfo still writes isAllDay as false, while its unset texts are left out.
    // Absent reminders in a list are different again: they are written as null, so the other
    // entries keep their places.
    value.scheduleInfo = SysScheduleInfo {};
    value.reminders = QList<std::optional<qint64>> {5, std::nullopt};
    calendar.scheduleList = QList<SysScheduleVal> {value};
    SystemCalendarSyncPayload payload {u"DEV"_s, 0, {calendar}};
    EXPECT_TRUE(payload.hasSchedules());
    // Compared as bytes, because parsing first would lose the key order this test is about.
    EXPECT_EQ(
        payload.toJson(),
        QByteArray(
            R"({"deviceId":"DEV","lastSyncTime":0,"calendarList":[{"calendarInfo":{"calendarId":"c",)"
            R"("name":"Work","isReadOnly":false,"accountName":"Local","accountType":"Local"},)"
            R"("scheduleList":[{"localSystemId":"L","scheduleInfo":{"isAllDay":false},"reminders":[5,null]}]}]})"));
    EXPECT_EQ(SystemCalendarVal::fromJson(jsonOf(calendar.toJson())), calendar);
    // A calendar without a schedule list doesn't count, so a payload can have a calendar and still
    // no schedules.
    EXPECT_FALSE((SystemCalendarSyncPayload {u"DEV"_s, 0, {SystemCalendarVal {}}}.hasSchedules()));
}

} // namespace
} // namespace nolk

namespace nolk {
namespace {

// The writer's own texts and numbers are what Qt's documents write.
TEST(OrderedJsonTest, ValuesAreWrittenAsQtWritesThem)
{
    // Picked for escaping and number forms. 9007199254740993 is 2^53 + 1, which a double can't
    // hold, so it shows that integers aren't written by way of a double.
    const QList<QJsonValue> values {
        u"plain"_s,
        u""_s,
        u"quote \" and \\ backslash"_s,
        u"line\nbreak\ttab\u0001"_s,
        u"日程 é 😀"_s,
        u"/path"_s,
        qint64(0),
        qint64(-42),
        qint64(9007199254740993),
        0.1,
        5.9,
        -1e300,
        true,
        false,
        QJsonValue(QJsonValue::Null),
        QJsonArray {1, u"a"_s},
        QJsonObject {{u"k"_s, 2}},
    };
    for (const QJsonValue &value : values) {
        // A Qt document holds an array or an object, not a bare value, so the value is wrapped in
        // an array and the two brackets are cut off: [true] becomes true.
        const QByteArray qt = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(jsonValueText(value), qt.mid(1, qt.size() - 2)) << qt.toStdString();
        OrderedJsonObject object;
        // The key has a quote in it, so keys have to be escaped as well as values for the text to
        // parse back.
        object.insert(u"k\"ey"_s, value);
        EXPECT_EQ(QJsonDocument::fromJson(object.toJson()).object().value(u"k\"ey"_s), value) << qt.toStdString();
    }
    OrderedJsonObject outer;
    // b comes before a on purpose: a QJsonObject would sort them, the ordered writer must not.
    outer.insert(u"b"_s, 1).insertArray(u"a"_s, {OrderedJsonObject {}, OrderedJsonObject {}.insert(u"x"_s, u"y"_s)});
    EXPECT_EQ(outer.toJson(), QByteArray(R"({"b":1,"a":[{},{"x":"y"}]})"));
}

} // namespace
} // namespace nolk

namespace nolk {
namespace {

// Ties the typed inserts to the general insert byte by byte, so callers can swap one for the other
// without changing the text.
TEST(OrderedJsonTest, TheShortFormsWriteAsInsertDoes)
{
    for (const QString &text : {u"plain"_s, u"q\"uote"_s, u"日程"_s, u""_s}) {
        OrderedJsonObject viaValue;
        OrderedJsonObject viaText;
        viaValue.insert(u"k"_s, text).insert(u"n"_s, qint64(-7)).insert(u"b"_s, true);
        viaText.insertText(u"k"_s, text).insertInteger(u"n"_s, -7).insertBool(u"b"_s, true);
        // An empty entry in the integer list has to come out as null, like Qt's Null value.
        viaValue.insert(u"l"_s, QJsonArray {1, QJsonValue(QJsonValue::Null), -2});
        viaText.insertIntegers(u"l"_s, {1, std::nullopt, -2});
        EXPECT_EQ(viaText.toJson(), viaValue.toJson());
    }
}

} // namespace
} // namespace nolk
