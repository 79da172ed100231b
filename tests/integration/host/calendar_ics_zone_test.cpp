// Zones of the iCalendar store on real files: Outlook's Windows zone names on
// reads and on the writes that send them back, and wall-clock times that a
// daylight-saving change skips or shows twice.
#include "host/calendar/calendar_ics_store.h"
#include "tests/integration/host/calendar_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::calendarMillis;
using test::draftOf;
using test::millisOf;
using test::secondsOf;
using test::startsOf;

QList<CalendarStoreEvent> eventsOf(const CalendarIcsStore &store, const QString &calendarId, const QString &eventId)
{
    QList<CalendarStoreEvent> found;
    for (const CalendarStoreEvent &event : store.events(calendarId, secondsOf(calendarMillis("UTC", 2026, 1, 1, 0)),
                                                        secondsOf(calendarMillis("UTC", 2027, 1, 1, 0)))) {
        if (event.eventId == eventId)
            found.append(event);
    }
    return found;
}

const QString kPlanning = u"040000008200E00074C5B7101A82E00800000000B1C2D3E4"_s;
const QString kCall = u"040000008200E00074C5B7101A82E00800000000C2D3E4F5"_s;

class CalendarZoneTest : public ::testing::Test {
protected:
    // A system zone far from the file's, so that falling back to it shows.
    void SetUp() override { CalendarIcsStore::setSystemTimeZoneForTesting("Asia/Tokyo"); }

    // Mondays at 09:00 Berlin time from 19 October 2026, across the change of 25 October.
    static QList<qint64> planningStarts()
    {
        return {calendarMillis("UTC", 2026, 10, 19, 7), calendarMillis("UTC", 2026, 10, 26, 8),
                calendarMillis("UTC", 2026, 11, 2, 8), calendarMillis("UTC", 2026, 11, 9, 8)};
    }

    test::CalendarStoreFolder folder;
};

TEST_F(CalendarZoneTest, WindowsZoneNamesReadAsTheirIanaZones)
{
    folder.addFixture(u"outlook_windows_zones.ics"_s);
    const CalendarIcsStore store(folder.path());

    const QList<CalendarStoreEvent> planning = eventsOf(store, u"outlook_windows_zones"_s, kPlanning);
    EXPECT_EQ(startsOf(planning), planningStarts());
    ASSERT_FALSE(planning.isEmpty());
    EXPECT_EQ(planning[0].timeZone, u"Europe/Berlin"_s);

    // No definition in the file: the name alone says New York (standard time from 1 November).
    const QList<CalendarStoreEvent> call = eventsOf(store, u"outlook_windows_zones"_s, kCall);
    ASSERT_EQ(call.size(), 1);
    EXPECT_EQ(millisOf(call[0].startSeconds), calendarMillis("UTC", 2026, 11, 3, 20));
    EXPECT_EQ(call[0].timeZone, u"America/New_York"_s);
}

TEST_F(CalendarZoneTest, AnEditThatSendsTheZoneBackKeepsEveryOccurrenceAndTheFilesZone)
{
    // The zone as a read reports it, and as Outlook's file names it.
    for (const QString &zoneName : {QString(), u"W. Europe Standard Time"_s}) {
        SCOPED_TRACE(zoneName.toStdString());
        folder.addFixture(u"outlook_windows_zones.ics"_s);
        CalendarIcsStore store(folder.path());
        const QList<CalendarStoreEvent> before = eventsOf(store, u"outlook_windows_zones"_s, kPlanning);
        ASSERT_FALSE(before.isEmpty());
        CalendarEventDraft draft = draftOf(before[0]);
        draft.title = u"Planning (renamed)"_s;
        if (!zoneName.isEmpty())
            draft.timeZone = zoneName;
        ASSERT_TRUE(store.save(u"outlook_windows_zones"_s, kPlanning, draft).ok);

        const QList<CalendarStoreEvent> after
            = eventsOf(CalendarIcsStore(folder.path()), u"outlook_windows_zones"_s, kPlanning);
        EXPECT_EQ(startsOf(after), planningStarts());
        ASSERT_FALSE(after.isEmpty());
        EXPECT_EQ(after[0].title, u"Planning (renamed)"_s);
        EXPECT_EQ(after[0].timeZone, u"Europe/Berlin"_s);
        const QByteArray file = folder.read(u"outlook_windows_zones.ics"_s);
        EXPECT_EQ(file.count("BEGIN:VTIMEZONE"), 1) << file.toStdString();
        EXPECT_FALSE(file.contains("Asia/Tokyo"));
    }
}

TEST_F(CalendarZoneTest, ADraftNamingAWindowsZoneIsWrittenInItsIanaZone)
{
    folder.write(u"new.ics"_s, "");
    CalendarIcsStore store(folder.path());
    CalendarEventDraft draft;
    draft.title = u"Outlook's zone"_s;
    draft.timeZone = u"Eastern Standard Time"_s;
    draft.startSeconds = secondsOf(calendarMillis("UTC", 2026, 7, 1, 14)); // 10:00 in New York
    draft.endSeconds = draft.startSeconds + 3600;
    draft.recurrence = CalendarRecurrence {.frequency = 3, .occurrenceCount = 2};
    const CalendarWriteResult saved = store.save(u"new"_s, QString(), draft);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();

    const QList<CalendarStoreEvent> events = eventsOf(store, u"new"_s, saved.eventId);
    ASSERT_EQ(events.size(), 1); // the second one is in 2027
    EXPECT_EQ(events[0].timeZone, u"America/New_York"_s);
    EXPECT_TRUE(folder.read(u"new.ics"_s).contains("DTSTART;TZID=America/New_York:20260701T100000"));
}

struct CalendarClockChangeCase {
    const char *uid;
    QList<qint64> starts;
    qint64 firstEnd;
};

TEST_F(CalendarZoneTest, TimesInAGapTakeTheOffsetBeforeItAndRepeatedTimesTheirFirstInstant)
{
    folder.addFixture(u"dst_gap_overlap.ics"_s);
    const CalendarIcsStore store(folder.path());
    const QList<CalendarClockChangeCase> cases {
        // 02:30 does not exist on 29 March: +01:00 applies, which is 03:30 summer time.
        {"berlin-gap", {calendarMillis("UTC", 2026, 3, 29, 1, 30)}, calendarMillis("UTC", 2026, 3, 29, 2)},
        // 02:30 comes twice on 25 October: the first is still summer time.
        {"berlin-overlap", {calendarMillis("UTC", 2026, 10, 25, 0, 30)}, calendarMillis("UTC", 2026, 10, 25, 3)},
        {"berlin-daily",
         {calendarMillis("UTC", 2026, 3, 28, 1, 30), calendarMillis("UTC", 2026, 3, 29, 1, 30),
          calendarMillis("UTC", 2026, 3, 30, 0, 30)},
         calendarMillis("UTC", 2026, 3, 28, 2)},
        {"new-york-gap", {calendarMillis("UTC", 2026, 3, 8, 7, 30)}, calendarMillis("UTC", 2026, 3, 8, 7, 30)},
        {"new-york-overlap", {calendarMillis("UTC", 2026, 11, 1, 5, 30)}, calendarMillis("UTC", 2026, 11, 1, 7, 30)},
    };
    for (const CalendarClockChangeCase &c : cases) {
        SCOPED_TRACE(c.uid);
        const QList<CalendarStoreEvent> events = eventsOf(store, u"dst_gap_overlap"_s, QString::fromLatin1(c.uid));
        EXPECT_EQ(startsOf(events), c.starts);
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(millisOf(events[0].endSeconds), c.firstEnd);
    }
}

} // namespace
} // namespace nolk
