/*
 * Times reading and writing iCalendar files through nolk::CalendarIcsStore, next to libical's bare
 * parse of the same text as a yardstick. Two generators build the same calendar text on every run,
 * and two fixtures write it to a temporary folder and report the outcome in ok, which has to be
 * checked before anything is read from the folder. The folder is removed with its fixture, so the
 * fixture is declared before the store that uses its path. A read that finds no occurrences ends
 * as an error, so an empty result cannot pass for a fast one.
 */
#include "host/calendar/calendar_ics_store.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <libical/ical.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCalendarBenchFiles = 5;
constexpr int kCalendarBenchEventsPerFile = 1000;
// Sets the spacing of the series, not a separate batch: 1000 / 100 makes every tenth event recur.
// It must stay between 1 and the events per file, or the modulo in calendarBenchFile divides by
// zero.
constexpr int kCalendarBenchRecurringPerFile = 100;
// 2026-03-01 00:00 UTC: the window is March 2026, across Berlin's change to summer time.
constexpr double kCalendarBenchWindowStart = 1'772'323'200;
// 1,772,323,200 + 2,678,400 = 1,775,001,600, which is 2026-04-01 00:00 UTC.
constexpr double kCalendarBenchWindowEnd = kCalendarBenchWindowStart + 31 * 86400.0;

// The TZID here must match the one the generators put on DTSTART, DTEND and EXDATE. The change
// falls on the last Sunday of March, the 29th in 2026, so an 08:00 event is at 07:00 UTC before it
// and at 06:00 UTC from that day on.
const char kCalendarBenchZone[] = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
                                  "TZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
                                  "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
                                  "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
                                  "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// One calendar as a producer exports it: single events spread over 2025-2027,
// every tenth a weekly or monthly series begun in 2025.
QByteArray calendarBenchFile(int file)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nX-WR-CALNAME:Bench\r\n";
    text += kCalendarBenchZone;
    for (int i = 0; i < kCalendarBenchEventsPerFile; ++i) {
        // 7 and 1090 share no factor, so the 1000 events of a file fall on 1000 different days,
        // and the file number shifts the pattern by a day. For file 0, i = 156 gives 1092 % 1090 =
        // 2, which is 2025-01-03.
        const QDate day = QDate(2025, 1, 1).addDays((i * 7 + file) % 1090);
        const QByteArray date = day.toString(u"yyyyMMdd"_s).toLatin1();
        // Start hours run from 08 to 17. The padding keeps the two digits the iCalendar time
        // format requires: 8 becomes "08", and with "0000" behind it 080000.
        const QByteArray hour = QByteArray::number(8 + i % 10).rightJustified(2, '0');
        // The file number keeps UIDs distinct across the whole store, not just within one
        // calendar.
        text += "BEGIN:VEVENT\r\nUID:bench-" + QByteArray::number(file) + '-' + QByteArray::number(i) + "\r\n";
        text += "DTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Berlin:" + date + 'T' + hour + "0000\r\n";
        text += "DTEND;TZID=Europe/Berlin:" + date + 'T' + hour + "3000\r\n";
        if (i % (kCalendarBenchEventsPerFile / kCalendarBenchRecurringPerFile) == 0) {
            // Multiples of 20 become weekly series without an end, so only the window limits their
            // expansion; the other multiples of 10 stop after 40 occurrences.
            text += i % 20 == 0 ? "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n" : "RRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=40\r\n";
            // An exclusion has to equal an occurrence's start exactly, hence the same zone and
            // hour. 2 March 2026 is a Monday, so it can drop an occurrence of the weekly series,
            // while the monthly ones fall on second Tuesdays and lose nothing.
            text += "EXDATE;TZID=Europe/Berlin:20260302T" + hour + "0000\r\n";
        }
        text += "SUMMARY:Event " + QByteArray::number(i) + "\r\nLOCATION:Room " + QByteArray::number(i % 30) + "\r\n";
        text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n";
        text += "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

struct CalendarBenchStore {
    QTemporaryDir folder;
    bool ok = true;

    CalendarBenchStore()
    {
        for (int file = 0; file < kCalendarBenchFiles; ++file) {
            QFile out(folder.filePath(u"bench-"_s + QString::number(file) + u".ics"_s));
            // After the first failure the && chain skips the remaining files. Each QFile closes at
            // the end of its pass, so its data is flushed before a benchmark reads it.
            ok = ok && out.open(QIODevice::WriteOnly) && out.write(calendarBenchFile(file)) > 0;
        }
    }
};

// The channel's window read: every calendar of the store, recurrences expanded.
void BM_CalendarStoreWindowRead(benchmark::State &state)
{
    CalendarBenchStore bench;
    if (!bench.ok) {
        state.SkipWithError("store not written");
        return;
    }
    nolk::CalendarIcsStore store(bench.folder.path());
    qsizetype occurrences = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the occurrences of one window read and not a
        // sum that grows with the iterations.
        occurrences = 0;
        for (const nolk::CalendarStoreCalendar &calendar : store.calendars())
            occurrences += store.events(calendar.id, kCalendarBenchWindowStart, kCalendarBenchWindowEnd).size();
        benchmark::DoNotOptimize(occurrences);
    }
    if (occurrences == 0)
        state.SkipWithError("no occurrences in the window");
    state.counters["occurrences"] = double(occurrences);
}
BENCHMARK(BM_CalendarStoreWindowRead)->Unit(benchmark::kMillisecond);

// The same files read and parsed by libical alone, nothing expanded.
void BM_CalendarLibicalParseOnly(benchmark::State &state)
{
    CalendarBenchStore bench;
    if (!bench.ok) {
        state.SkipWithError("store not written");
        return;
    }
    // Listed once outside the loop: opening, reading, parsing and freeing are timed, the directory
    // scan is not.
    const QStringList files = QDir(bench.folder.path()).entryList({u"*.ics"_s}, QDir::Files, QDir::Name);
    for (auto _ : state) {
        for (const QString &name : files) {
            QFile file(bench.folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("file not read");
                return;
            }
            const QByteArray bytes = file.readAll();
            // The parser takes a C string, which works because a QByteArray filled by readAll ends
            // in a null byte. The caller owns the returned component, so it is freed in the same
            // pass and that cost is timed too.
            icalcomponent *calendar = icalparser_parse_string(bytes.constData());
            benchmark::DoNotOptimize(calendar);
            icalcomponent_free(calendar);
        }
    }
}
BENCHMARK(BM_CalendarLibicalParseOnly)->Unit(benchmark::kMillisecond);

// A calendar of about 10 MB: 25,000 events over 2025-2027 with notes, every
// twentieth a weekly series of 30.
constexpr int kCalendarBenchLargeEvents = 25000;
constexpr double kCalendarBenchDayStart = 1'780'272'000; // 2026-06-01 00:00 UTC

QByteArray calendarBenchLargeFile()
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nX-WR-CALNAME:Large\r\n";
    text += kCalendarBenchZone;
    const QByteArray notes = QByteArray(220, 'n');
    for (int i = 0; i < kCalendarBenchLargeEvents; ++i) {
        // Days repeat every 1090 events. 1 June 2026 is offset 516, so events 516, 1606 and so on
        // up to 24496 start there, 23 in all. None of them is a multiple of 20; series reach that
        // day only from earlier weeks.
        const QDate day = QDate(2025, 1, 1).addDays(i % 1090);
        const QByteArray date = day.toString(u"yyyyMMdd"_s).toLatin1();
        const QByteArray hour = QByteArray::number(8 + i % 10).rightJustified(2, '0');
        text += "BEGIN:VEVENT\r\nUID:large-" + QByteArray::number(i) + "\r\nDTSTAMP:20250101T000000Z\r\n";
        text += "DTSTART;TZID=Europe/Berlin:" + date + 'T' + hour + "0000\r\n";
        text += "DTEND;TZID=Europe/Berlin:" + date + 'T' + hour + "3000\r\n";
        if (i % 20 == 0)
            text += "RRULE:FREQ=WEEKLY;COUNT=30\r\n";
        text += "SUMMARY:Event " + QByteArray::number(i) + "\r\nDESCRIPTION:" + notes + "\r\n";
        text += "LOCATION:Room " + QByteArray::number(i % 30) + "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// A store of the large calendar and an empty one beside it.
struct CalendarBenchLargeStore {
    QTemporaryDir folder;
    bool ok = true;
    qint64 bytes = 0;

    CalendarBenchLargeStore()
    {
        QFile large(folder.filePath(u"large.ics"_s));
        const QByteArray text = calendarBenchLargeFile();
        bytes = text.size();
        // Compares against the full size, so a short write also fails the fixture.
        ok = large.open(QIODevice::WriteOnly) && large.write(text) == text.size();
        QFile small(folder.filePath(u"small.ics"_s));
        // Opening for writing is enough to create the file; it stays at zero bytes until a
        // benchmark saves into it.
        ok = ok && small.open(QIODevice::WriteOnly);
    }
};

// One day of the large calendar, as the calendar view asks for it, on a store that has read it before.
void BM_CalendarLargeStoreDayRead(benchmark::State &state)
{
    CalendarBenchLargeStore bench;
    if (!bench.ok) {
        state.SkipWithError("store not written");
        return;
    }
    nolk::CalendarIcsStore store(bench.folder.path());
    // Made before the loop so that the cost of the first read stays out of the timing.
    qsizetype occurrences = store.events(u"large"_s, kCalendarBenchDayStart, kCalendarBenchDayStart + 86400).size();
    for (auto _ : state) {
        occurrences = store.events(u"large"_s, kCalendarBenchDayStart, kCalendarBenchDayStart + 86400).size();
        benchmark::DoNotOptimize(occurrences);
    }
    if (occurrences == 0)
        state.SkipWithError("no occurrences on the day");
    state.counters["occurrences"] = double(occurrences);
    state.counters["calendarBytes"] = double(bench.bytes);
}
BENCHMARK(BM_CalendarLargeStoreDayRead)->Unit(benchmark::kMillisecond);

// A new event in the small calendar beside the large one, the store's lock and file replace included.
void BM_CalendarLargeStoreCreateBeside(benchmark::State &state)
{
    CalendarBenchLargeStore bench;
    if (!bench.ok) {
        state.SkipWithError("store not written");
        return;
    }
    nolk::CalendarIcsStore store(bench.folder.path());
    (void)store.calendars();
    nolk::CalendarEventDraft draft;
    draft.title = u"Created"_s;
    draft.timeZone = u"Europe/Berlin"_s;
    // 09:00 UTC, which is 11:00 in Berlin in June; the event ends half an hour later.
    draft.startSeconds = kCalendarBenchDayStart + 9 * 3600;
    draft.endSeconds = draft.startSeconds + 1800;
    for (auto _ : state) {
        // small.ics is not reset between passes, so what earlier saves wrote is still there for
        // later ones.
        if (!store.save(u"small"_s, QString(), draft).ok) {
            state.SkipWithError("create failed");
            return;
        }
    }
    state.counters["calendarBytes"] = double(bench.bytes);
}
BENCHMARK(BM_CalendarLargeStoreCreateBeside)->Unit(benchmark::kMillisecond);

// The yardstick: libical's parse of the large calendar alone, which every call paid before.
void BM_CalendarLargeLibicalParseOnly(benchmark::State &state)
{
    // Built once in memory, so unlike the parse of the five files no disk read is timed.
    const QByteArray text = calendarBenchLargeFile();
    for (auto _ : state) {
        icalcomponent *calendar = icalparser_parse_string(text.constData());
        benchmark::DoNotOptimize(calendar);
        icalcomponent_free(calendar);
    }
}
BENCHMARK(BM_CalendarLargeLibicalParseOnly)->Unit(benchmark::kMillisecond);

} // namespace
