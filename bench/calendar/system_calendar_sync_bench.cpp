// System calendar: 10,000 host events (every tenth a weekly series, with
// reminders and an attendee) converted to sync values and written as the
// upload's JSON (goal: under 50 ms), with the peak resident memory it takes;
// beside Qt's own JSON of the same maps, the yardstick.
#include "app/models/calendar/system_calendar_sync_models.h"
#include "app/services/system_calendar/system_calendar_event_converter.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QVariantList>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSyncBenchEvents = 10'000;

// Two years of events from 2026-01-01, as the host's retrieveEvents lists them.
QVariantList syncBenchHostEvents()
{
    QVariantList events;
    events.reserve(kSyncBenchEvents);
    const qint64 start = 1'767'225'600'000;
    for (int i = 0; i < kSyncBenchEvents; ++i) {
        const qint64 begins = start + qint64(i) * 6 * 3'600'000;
        QVariantMap event {
            {u"eventId"_s, QString(u"EV-"_s + QString::number(i))},
            {u"calendarId"_s, u"work"_s},
            {u"eventTitle"_s, QString(u"Event "_s + QString::number(i))},
            {u"eventStartDate"_s, begins},
            {u"eventEndDate"_s, begins + 1'800'000},
            {u"eventAllDay"_s, i % 25 == 0},
            {u"eventLocation"_s, QString(u"Room "_s + QString::number(i % 30))},
            {u"eventDescription"_s,
             QString(u"Agenda for the meeting\nLink: https://example.com/m/"_s + QString::number(i))},
            {u"availability"_s, i % 3 == 0 ? u"FREE"_s : u"BUSY"_s},
            {u"eventStatus"_s, u"CONFIRMED"_s},
            {u"reminders"_s, QVariantList {QVariantMap {{u"minutes"_s, 10}}}},
            {u"attendees"_s,
             QVariantList {
                 QVariantMap {{u"name"_s, u"Ana"_s}, {u"emailAddress"_s, u"ana@example.com"_s}, {u"role"_s, 1}}}},
        };
        if (i % 10 == 0) {
            event.insert(u"recurrenceRule"_s,
                         QVariantMap {{u"recurrenceFrequency"_s, 1},
                                      {u"interval"_s, 1},
                                      {u"daysOfWeek"_s, QVariantList {1, 3, 5}},
                                      {u"totalOccurrences"_s, 20}});
        }
        events.append(event);
    }
    return events;
}

const QVariantList &syncBenchEvents()
{
    static const QVariantList events = syncBenchHostEvents();
    return events;
}

double syncBenchResidentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// One upload of the events: sync values, then their JSON text.
QByteArray syncBenchPayloadJson(const QVariantList &events)
{
    nolk::SystemCalendarConversion conversion
        = nolk::SystemCalendarEventConverter::fromDeviceEvents(events, u"Europe/Berlin"_s);
    nolk::SystemCalendarVal calendar;
    calendar.calendarInfo = nolk::SystemCalendarInfo {u"work"_s, u"Work"_s, false, u"Local"_s, u"Local"_s};
    calendar.scheduleList = std::move(conversion.schedules);
    nolk::SystemCalendarSyncPayload payload {u"DEVICE"_s, 0, {}};
    payload.calendarList.append(std::move(calendar));
    return payload.toJson();
}

// What one upload holds at its peak, sync values and text together: measured
// on a heap that handed back what it had freed, so that it counts what the
// upload touches, not what happened to stay resident.
double syncBenchPeakMbAbove(const QVariantList &events)
{
    malloc_trim(0);
    nolk::test::resetPeakResident();
    const double before = syncBenchResidentMb();
    nolk::SystemCalendarConversion conversion
        = nolk::SystemCalendarEventConverter::fromDeviceEvents(events, u"Europe/Berlin"_s);
    nolk::SystemCalendarSyncPayload payload {u"DEVICE"_s, 0, {nolk::SystemCalendarVal {conversion.schedules, {}}}};
    const QByteArray json = payload.toJson();
    benchmark::DoNotOptimize(json.constData());
    return nolk::test::peakResidentKb().toDouble() / 1024.0 - before;
}

void BM_SystemCalendarSyncPayload(benchmark::State &state)
{
    const QVariantList &events = syncBenchEvents();
    const double peakAbove = syncBenchPeakMbAbove(events);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray json = syncBenchPayloadJson(events);
        bytes = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    state.counters["events"] = double(events.size());
    state.counters["jsonBytes"] = double(bytes);
    state.counters["peakMbAbove"] = peakAbove;
}
BENCHMARK(BM_SystemCalendarSyncPayload)->Unit(benchmark::kMillisecond);

// The conversion alone, without the JSON.
void BM_SystemCalendarConvertOnly(benchmark::State &state)
{
    const QVariantList &events = syncBenchEvents();
    for (auto _ : state) {
        const nolk::SystemCalendarConversion conversion
            = nolk::SystemCalendarEventConverter::fromDeviceEvents(events, u"Europe/Berlin"_s);
        benchmark::DoNotOptimize(conversion.schedules.constData());
    }
}
BENCHMARK(BM_SystemCalendarConvertOnly)->Unit(benchmark::kMillisecond);

// The yardstick: Qt's JSON of the host's maps as they are, no conversion.
void BM_SystemCalendarQtJsonYardstick(benchmark::State &state)
{
    const QVariantList &events = syncBenchEvents();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray json = QJsonDocument::fromVariant(events).toJson(QJsonDocument::Compact);
        bytes = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    state.counters["jsonBytes"] = double(bytes);
}
BENCHMARK(BM_SystemCalendarQtJsonYardstick)->Unit(benchmark::kMillisecond);

} // namespace
