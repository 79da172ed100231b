/*
 * Runs a large generated reading through the converter and the payload writer and checks the
 * result in three ways: against a stored size and hash, against the text put together from the
 * records' own objects, and against events converted one at a time in several time zones. The
 * events come from a seeded generator, so the stored numbers belong to this generator as much as
 * to the converter. The fixture builds the events anew for each test and sets Berlin time before
 * the body runs.
 */
#include "app/models/calendar/system_calendar_sync_models.h"
#include "app/services/system_calendar/system_calendar_event_converter.h"
#include "tests/unit/system_calendar/system_calendar_test_support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QVariantList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A fixed pseudo-random walk, so every run reads the same events.
class PayloadEventDice final {
public:
    quint32 next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the walk relies on. The low 8 bits are
        // dropped, leaving values from 0 to 16,777,215: the first step gives 127 * 1,664,525 +
        // 1,013,904,223 = 1,225,298,898, returned as 4,786,323.
        m_state = m_state * 1'664'525u + 1'013'904'223u;
        return m_state >> 8;
    }
    // Gives 0 to bound - 1. The bound must be above zero, since it is the divisor, so pick needs
    // at least one choice.
    int below(int bound) { return int(next() % quint32(bound)); }
    template<typename T>
    T pick(std::initializer_list<T> choices)
    {
        return *(choices.begin() + below(int(choices.size())));
    }

private:
    quint32 m_state = 127;
};

// Host events of every shape the converter meets: times from 1960 to 2060 and
// around Berlin's clock changes, texts that need escaping, numbers as texts,
// odd list elements, rules with every kind of end, and a few unusable events.
QVariantList payloadTestHostEvents(int count)
{
    // Everything below draws from this one state. Adding or removing a draw, or changing a bound
    // or a list of choices, can change the events and with them the stored count, size and hash.
    PayloadEventDice dice;
    // The first three are 01:00 UTC on the days Berlin changed its clocks in March 2026, October
    // 2026 and March 2016. The last lies in 1969, so negative times are drawn as well.
    const QList<qint64> clockChanges {1774746000000, 1792890000000, 1'459'040'400'000, -16'000'000'000};
    QVariantList events;
    for (int i = 0; i < count; ++i) {
        qint64 start = 0;
        switch (dice.below(3)) {
        case 0: start = qint64(dice.next()) * 200'000 - 315'000'000'000 + dice.below(1000); break;
        // The offset runs from one hour before the chosen time to one millisecond short of an hour
        // after it, so starts fall on both sides of a change.
        case 1: start = clockChanges[dice.below(int(clockChanges.size()))] + (dice.below(7'200'000) - 3'600'000); break;
        // One event per hour from 2026-01-01 00:00 UTC. The cast is needed, as in 32 bits the
        // product would overflow from i = 597 on.
        default: start = 1'767'225'600'000 + qint64(i) * 3'600'000 + dice.below(1000); break;
        }
        QVariantMap event {
            {u"calendarId"_s, u"work"_s},
            {u"eventStartDate"_s, start},
            {u"eventEndDate"_s, start + dice.below(3) * 1'800'000},
        };
        // Of twelve outcomes one leaves the id out, one gives a number, one an empty text, and the
        // other nine a text such as EV-7.
        switch (dice.below(12)) {
        case 0: break;
        case 1: event.insert(u"eventId"_s, i); break;
        case 2: event.insert(u"eventId"_s, u""_s); break;
        default: event.insert(u"eventId"_s, QString(u"EV-"_s + QString::number(i))); break;
        }
        // insert replaces an earlier value, so this and the next two steps overwrite the plain
        // times above. When both start steps hit, the fractional number wins over the text.
        if (dice.below(40) == 0)
            event.insert(u"eventEndDate"_s, qint64(9'000'000'000'000'000));
        if (dice.below(30) == 0)
            event.insert(u"eventStartDate"_s, QString::number(start));
        if (dice.below(30) == 0)
            event.insert(u"eventStartDate"_s, double(start) + 0.75);
        // Drawn even when the title is then left out, so the number of draws doesn't depend on
        // that choice.
        const QString title = dice.pick<QString>({u"Standup"_s, u"Say \"hi\" \\ there"_s, u"line\nbreak\ttab\u0001"_s,
                                                  u"日程 é 😀"_s, u""_s, u"del\u007f"_s, u"/path"_s});
        if (dice.below(8) != 0)
            event.insert(u"eventTitle"_s, QString(title + QString::number(i)));
        if (dice.below(10) == 0)
            event.insert(u"eventTitle"_s, 42);
        if (dice.below(3) != 0)
            event.insert(u"eventDescription"_s,
                         QString(u"Agenda\nLink: https://example.com/m/"_s + QString::number(i)));
        if (dice.below(4) == 0)
            event.insert(u"eventURL"_s, u"https://example.com/x?a=1&b=\"2\""_s);
        if (dice.below(2) == 0)
            event.insert(u"eventLocation"_s, dice.pick<QString>({u"Room 1"_s, u""_s, u"Café"_s}));
        // An invalid QVariant is stored under its key here, so the converter meets a key without a
        // value, which is a different case from a missing key.
        event.insert(u"eventAllDay"_s, dice.pick<QVariant>({true, false, u"true"_s, QVariant()}));
        event.insert(u"availability"_s,
                     dice.pick<QVariant>({u"free"_s, u"Busy"_s, u"tentative"_s, u"UNAVAILABLE"_s, u"x"_s, 2, 1.7,
                                          QVariant(), u"FREE"_s}));
        if (dice.below(5) != 0)
            event.insert(u"eventStatus"_s, dice.pick<QString>({u"CONFIRMED"_s, u"TENTATIVE"_s, u""_s, u"CANCELED"_s}));
        if (dice.below(3) != 0) {
            QVariantList reminders;
            // The length is drawn once, before the loop, and may be 0, so empty lists turn up too.
            for (int r = dice.below(4); r > 0; --r)
                reminders.append(
                    dice.pick<QVariant>({QVariantMap {{u"minutes"_s, 10}}, QVariantMap {{u"minutes"_s, 2.9}},
                                         QVariantMap {{u"minutes"_s, u"5"_s}}, 3, QVariantMap {}}));
            event.insert(u"reminders"_s, reminders);
        }
        if (dice.below(3) != 0) {
            QVariantList attendees;
            for (int a = dice.below(3); a > 0; --a)
                attendees.append(dice.pick<QVariant>(
                    {QVariantMap {{u"name"_s, u"Ana"_s}, {u"emailAddress"_s, u"ana@example.com"_s}, {u"role"_s, 1}},
                     QVariantMap {{u"name"_s, u"Zoë \"Z\""_s}, {u"role"_s, u"2"_s}}, QVariantMap {{u"role"_s, 3.5}},
                     u"not a map"_s}));
            event.insert(u"attendees"_s, attendees);
        }
        if (dice.below(4) == 0) {
            QVariantMap rule;
            rule.insert(u"recurrenceFrequency"_s, dice.pick<QVariant>({0, 1, u"2"_s, 3, QVariant()}));
            if (dice.below(2) == 0)
                rule.insert(u"interval"_s, dice.pick<QVariant>({1, 2, u"3"_s}));
            if (dice.below(2) == 0)
                rule.insert(
                    u"daysOfWeek"_s,
                    dice.pick<QVariant>({QVariantList {0, 1, 6}, QVariantList {}, QVariantList {u"x"_s, 3}, u"mon"_s}));
            if (dice.below(2) == 0)
                rule.insert(u"totalOccurrences"_s, dice.pick<QVariant>({20, u"7"_s, u"many"_s}));
            // Up to 399 days after the start, and independent of the count above, so some rules
            // have both ends. The cast keeps the product in 64 bits; in 32 it would overflow from
            // 25 days on.
            if (dice.below(2) == 0)
                rule.insert(u"endDate"_s, start + qint64(dice.below(400)) * 86'400'000);
            event.insert(u"recurrenceRule"_s, rule);
        }
        events.append(event);
    }
    // One entry that is no map, so 3000 events make a reading of 3001 entries.
    events.append(u"not a map"_s);
    return events;
}

// The quotes in the calendar's name have to be escaped, and the empty second calendar tests the
// comma between calendars and the leaving out of absent fields.
SystemCalendarSyncPayload payloadTestPayload(const QList<SysScheduleVal> &schedules)
{
    SystemCalendarVal calendar;
    calendar.calendarInfo = SystemCalendarInfo {u"work"_s, u"Work \"W\""_s, false, u"Local"_s, u"Local"_s};
    calendar.scheduleList = schedules;
    return SystemCalendarSyncPayload {u"DEVICE"_s, 1'767'225'600'000, {calendar, SystemCalendarVal {}}};
}

// The upload as the records' own objects write it, one object per record.
QByteArray payloadByRecordObjects(const SystemCalendarSyncPayload &payload)
{
    // The device id is put in as it is, so this expects an id that needs no escaping, such as
    // DEVICE.
    QByteArray json = R"({"deviceId":")" + payload.deviceId.toUtf8() + R"(","lastSyncTime":)"
        + QByteArray::number(payload.lastSyncTime) + R"(,"calendarList":[)";
    for (qsizetype i = 0; i < payload.calendarList.size(); ++i)
        json += (i > 0 ? "," : "") + payload.calendarList[i].toJson().toJson();
    return json + "]}";
}

class SystemCalendarPayloadTest : public ::testing::Test {
protected:
    void SetUp() override { useBerlinTime(); }

    // Initialised while the fixture is constructed, before SetUp sets the zone. That works because
    // the generator does plain arithmetic and never asks for local time.
    const QVariantList m_events = payloadTestHostEvents(3000);
};

// The upload's text of these events as the converter and writer wrote it
// before they were made to write in one pass: its size and SHA-256.
TEST_F(SystemCalendarPayloadTest, ThePayloadOfGeneratedEventsIsTheOneWrittenBefore)
{
    const SystemCalendarConversion conversion
        = SystemCalendarEventConverter::fromDeviceEvents(m_events, u"Europe/Berlin"_s);
    // 584 of 3001 entries are skipped, which leaves 2417 schedules. A wrong count here points to
    // the conversion, a right count with a wrong hash to the field values or the written text.
    EXPECT_EQ(conversion.skipped, 584);
    const QByteArray json = payloadTestPayload(conversion.schedules).toJson();
    EXPECT_EQ(json.size(), 921'929);
    EXPECT_EQ(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex(),
              QByteArray("486c5b87a928d7c9468a7dfba0d10b576547ff8be802fe7bf6d57bf4f60c54ef"));
}

TEST_F(SystemCalendarPayloadTest, TheOnePassTextIsWhatTheRecordObjectsWrite)
{
    const SystemCalendarConversion conversion
        = SystemCalendarEventConverter::fromDeviceEvents(m_events, u"Europe/Berlin"_s);
    const SystemCalendarSyncPayload payload = payloadTestPayload(conversion.schedules);
    const QByteArray json = payload.toJson();
    const QByteArray expected = payloadByRecordObjects(payload);
    // With equal sizes known, the loop covers both texts to the end. Comparing 4096 bytes at a
    // time keeps a failure message short and tells where the texts part.
    ASSERT_EQ(json.size(), expected.size());
    for (qsizetype at = 0; at < json.size(); at += 4096)
        ASSERT_EQ(json.mid(at, 4096), expected.mid(at, 4096)) << "from byte " << at;
}

// A reading's times come from the zone's offsets it keeps; a single event's
// from the C library's local time, which the reading must match to the
// millisecond: across clock changes and far from them, in zones that gave up
// summer time, change by half an hour, or never change.
TEST_F(SystemCalendarPayloadTest, AReadingsTimesAreTheLocalTimesOfSingleEvents)
{
    for (const char *zone : {"Europe/Berlin", "America/Sao_Paulo", "Australia/Lord_Howe", "Asia/Kolkata", "UTC"}) {
        // tzset makes the C library take up the changed TZ, so both have to come before the
        // conversions. The zone name passed to the converter stays Europe/Berlin throughout, as it
        // is not what is tested.
        qputenv("TZ", zone);
        tzset();
        const SystemCalendarConversion conversion
            = SystemCalendarEventConverter::fromDeviceEvents(m_events, u"Europe/Berlin"_s);
        QList<SysScheduleVal> single;
        for (const QVariant &event : m_events) {
            // The text entry at the end turns into an empty map, has no id and gives nothing, so
            // both ways leave out the same entries and the indexes below match.
            if (std::optional<SysScheduleVal> schedule
                = SystemCalendarEventConverter::fromDeviceEventJson(event.toMap(), u"Europe/Berlin"_s))
                single.append(std::move(*schedule));
        }
        ASSERT_EQ(conversion.schedules.size(), single.size()) << zone;
        for (qsizetype i = 0; i < single.size(); ++i) {
            // Times are compared one by one first, so a failure names the zone and the index; the
            // comparison of the full lists after the loop covers the other fields.
            ASSERT_EQ(conversion.schedules[i].scheduleInfo, single[i].scheduleInfo) << zone << " " << i;
            ASSERT_EQ(conversion.schedules[i].recurrence, single[i].recurrence) << zone << " " << i;
        }
        EXPECT_EQ(conversion.schedules, single) << zone;
    }
    // TZ belongs to the whole process. Without this, later code that relies on local time would
    // run in UTC, the last zone of the list.
    useBerlinTime();
}

} // namespace
} // namespace nolk
