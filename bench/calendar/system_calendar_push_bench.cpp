// System calendar: one push pass over 5,000 events of a folder calendar,
// through the host's channel in this process, to the loopback gateway's
// sys-sync and back: its total time, the peak resident memory above the start
// and the longest turn of the event loop while it runs (goal: under 16 ms).
#include "app/services/calendar_sync/calendar_sync_repository.h"
#include "app/services/calendar_sync/system_calendar_push_service.h"
#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_signed_in_gateway.h"
#include "host/calendar/calendar_ics_store.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar_sync.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using nolk::bench::BenchClock;
using nolk::bench::elapsedMs;

namespace {

constexpr int kPushBenchEvents = 5000;

// 5,000 events over the next 300 days, every tenth a weekly series.
QByteArray pushBenchCalendar()
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nX-WR-CALNAME:Work\r\n";
    const QDate today = QDate::currentDate();
    for (int i = 0; i < kPushBenchEvents; ++i) {
        // Days count from today, so the events lie ahead whenever the bench runs. Event 0 falls on
        // tomorrow, event 299 on the 300th day and event 300 on tomorrow again, which gives the
        // first 200 days 17 events and the rest 16. As 300 is a multiple of 10, the events of one
        // day share their start hour.
        const QByteArray day = today.addDays(1 + i % 300).toString(u"yyyyMMdd"_s).toLatin1();
        const QByteArray hour = QByteArray::number(8 + i % 10).rightJustified(2, '0');
        text += "BEGIN:VEVENT\r\nUID:push-" + QByteArray::number(i) + "\r\nDTSTAMP:20260101T000000Z\r\n";
        text += "DTSTART:" + day + 'T' + hour + "0000Z\r\nDTEND:" + day + 'T' + hour + "3000Z\r\n";
        // 500 series of four occurrences beside 4,500 single events, so 6,500 occurrences in all;
        // a series that starts on day 291 runs on to day 312.
        if (i % 10 == 0)
            text += "RRULE:FREQ=WEEKLY;COUNT=4\r\n";
        text += "SUMMARY:Event " + QByteArray::number(i) + "\r\nLOCATION:Room " + QByteArray::number(i % 30) + "\r\n";
        text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n";
        text += "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

void BM_SystemCalendarPushPass(benchmark::State &state)
{
    // Declared ahead of the gateway, whose route handler counts into it by reference, so that it
    // outlives the handler.
    int uploads = 0;
    nolk::bench::SignedInGateway signedIn([&uploads](nolk::test::FakeGateway &gateway) {
        nolk::test::FakeCalendarSyncService::install(gateway);
        // The upload taken without reading it: the gateway runs on this
        // loop, and its parse of megabytes would be counted as the app's.
        gateway.route("POST", nolk::test::FakeCalendarSyncService::kPrefix + u"/sys-sync/u-1001"_s,
                      [&uploads](const nolk::test::RecordedRequest &) {
                          ++uploads;
                          return nolk::test::FakeResponse::envelope(QJsonObject {});
                      });
    });
    QTemporaryDir folder;
    QFile file(folder.filePath(u"work.ics"_s));
    // Checked in order: the file is opened only once there is a session, and a write that fails
    // gives -1, which ends the set-up too.
    if (!signedIn.auth->session() || !file.open(QIODevice::WriteOnly) || file.write(pushBenchCalendar()) <= 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Closing flushes QFile's buffer, so the whole calendar is on disk before the pass.
    file.close();
    bool stored = false;
    // The lambda captures nothing, because its closure is gone after this statement while the
    // coroutine may still be suspended; what it needs comes as parameters, which live in the
    // coroutine's frame.
    [](QString path, bool *done) -> QCoro::Task<> {
        QCoro::Task<bool> storing = nolk::PreferencesStore::instance().setString(
            nolk::CalendarIcsStore::kFolderPreferenceKey.toString(), std::move(path));
        co_await std::move(storing);
        *done = true;
    }(folder.path(), &stored);
    nolk::bench::spinUntil(stored);
    const std::unique_ptr<nolk::MethodChannel> channel
        = nolk::DesktopCalendarChannel::registerWith(nolk::BinaryMessenger::platform());
    const nolk::DesktopSystemCalendarBridge bridge(nolk::BinaryMessenger::app());
    // Each object is made after those it is handed, so on return the users are destroyed before
    // what they were given.
    nolk::DesktopCalendarDeviceId deviceIds(nolk::PreferencesStore::instance(), &bridge);
    const auto repository = std::make_shared<nolk::CalendarSyncRepository>(signedIn.auth, &deviceIds);
    const nolk::SystemCalendarPushService service(signedIn.auth, repository, bridge, deviceIds,
                                                  nolk::PreferencesStore::instance());
    double longestTurnMs = 0;
    double peakAbove = 0;
    int code = -1;
    for (auto _ : state) {
        // Reset before each pass, so that a higher peak from the set-up or an earlier pass does
        // not count.
        nolk::test::resetPeakResident();
        const double before = nolk::bench::residentMb();
        bool done = false;
        [](const nolk::SystemCalendarPushService *pushing, int *result, bool *flag) -> QCoro::Task<> {
            QCoro::Task<nolk::SystemCalendarPushResult> pass = pushing->push();
            *result = (co_await std::move(pass)).code;
            *flag = true;
        }(&service, &code, &done);
        auto turn = BenchClock::now();
        while (!done) {
            // The 5 ms limit is looked at between events and cannot cut a handler short: many
            // short handlers read as a turn of about 5 ms, a single one of 40 ms as at least 40.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            longestTurnMs = std::max(longestTurnMs, elapsedMs(turn));
            turn = BenchClock::now();
        }
        // The highest of all passes, not their mean; a peak of 204,800 KB over 150 MB at the start
        // gives 50.
        peakAbove = std::max(peakAbove, nolk::test::peakResidentKb().toDouble() / 1024.0 - before);
    }
    // A result code of 0 is not enough: with no upload counted, the times would describe a pass
    // that sent nothing.
    if (code != 0 || uploads == 0)
        state.SkipWithError("the pass failed");
    state.counters["events"] = kPushBenchEvents;
    state.counters["longestTurnMs"] = longestTurnMs;
    state.counters["peakMbAbove"] = peakAbove;
}
// The fixed count keeps the library from calling the function again to find one, so the set-up
// runs once for the three passes.
BENCHMARK(BM_SystemCalendarPushPass)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
