/*
 * Measures the calendar agenda's data path with made-up data instead of a backend. The week
 * benchmarks decode the JSON text from benchWeekAnswers, first alone as a yardstick and then with
 * the parse and merge, and the month benchmarks put a snapshot built from the same text through
 * its disk form. The last benchmark runs the real providers in a container over a temporary
 * folder, with a signed-in user and a local fetch, and spins the event loop until each visited
 * week is on disk. Inputs for the week and month runs are built before the timed loops.
 */
#include "app/providers/app_providers.h"
#include "app/providers/calendar/calendar_agenda_providers.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/local_data_cache_provider.h"
#include "app/services/calendar/calendar_agenda.h"
#include "app/services/calendar/calendar_agenda_loader.h"
#include "app/services/calendar/calendar_agenda_snapshot.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "bench/support/bench_measure.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Sets both the size of the week answers and the cap on the month's schedule list, so the two
// workloads change together.
constexpr int kWeekSchedules = 2000;

// Offsets count from Sunday 1 June 2025 in the machine's time zone: 1 is Monday 2 June, 7 is
// Sunday 8 June and 29 is 30 June.
QDateTime benchDay(int offset, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 6, 1).addDays(offset), QTime(hour, minute));
}

// The two backend weeks a Monday week touches (Sunday 1 June and Sunday 8
// June 2025), as their answers come: 2,000 schedules over the display week,
// a fifth of them with the companions a meeting carries, every tenth all-day,
// and those across the Sunday's midnight delivered by both weeks.
std::pair<QByteArray, QByteArray> benchWeekAnswers()
{
    QJsonArray first;
    QJsonArray second;
    // Midnight at the start of Sunday 8 June, where the first backend week ends and the second
    // begins.
    const QDateTime split = benchDay(7, 0);
    for (int i = 0; i < kWeekSchedules; ++i) {
        // Days run from 1 (Monday) to 7 (the closing Sunday) and never 0, so the first answer has
        // nothing on its own Sunday.
        const int day = 1 + i % 7;
        const QDateTime start = benchDay(day, 7 + i % 14, (i * 7) % 60);
        // Every 97th schedule lasts six hours so that some cross the split; the others last 30 to
        // 75 minutes and end on the day they start. Schedule 194, for example, runs from Saturday
        // 19:38 to Sunday 01:38.
        const QDateTime end = i % 97 == 0 ? start.addSecs(6 * 3600) : start.addSecs(1800 + (i % 4) * 900);
        // Both times are epoch milliseconds, but the start is a JSON number and the end a string,
        // so the reader meets both forms in each schedule.
        QJsonObject schedule {{u"scheduleId"_s, u"s-%1"_s.arg(i)},
                              {u"title"_s, i % 2 ? u"产品评审会 %1"_s.arg(i) : u"Design sync %1"_s.arg(i)},
                              {u"type"_s, i % 3},
                              {u"startTime"_s, start.toMSecsSinceEpoch()},
                              {u"endTime"_s, QString::number(end.toMSecsSinceEpoch())},
                              {u"isRemind"_s, u"1"_s},
                              {u"remindTime"_s, 10},
                              {u"isDaily"_s, i % 10 == 0}};
        if (i % 5 == 0) {
            schedule.insert(u"locationInfo"_s,
                            QJsonObject {{u"name"_s, u"Room %1"_s.arg(i % 9)},
                                         {u"location"_s, u"望京 SOHO T2"_s},
                                         {u"longitude"_s, 116.48},
                                         {u"latitude"_s, 39.99}});
            schedule.insert(u"attendeeList"_s,
                            QJsonArray {QJsonObject {{u"name"_s, u"李雷"_s}, {u"rsvpStatus"_s, u"accepted"_s}},
                                        QJsonObject {{u"name"_s, u"Anna"_s}}});
            schedule.insert(
                u"aiDetail"_s,
                QJsonObject {{u"title"_s, u"Bring the numbers"_s}, {u"highLightList"_s, QJsonArray {u"a"_s, u"b"_s}}});
            schedule.insert(u"data"_s, QJsonObject {{u"meetingUrl"_s, u"https://meet.example.com/x"_s}});
        }
        // Two separate tests, not an else, put a schedule that spans the split into both lists.
        // Here these are 194 and 1552, so the answers hold 1,715 and 287 entries. The strict
        // comparisons would keep one that ends exactly at the split in the first week alone.
        if (start < split)
            first.append(schedule);
        if (end > split)
            second.append(schedule);
    }
    // Wraps a list as a whole answer; the readers below take its resContent object and do not look
    // at resCode.
    const auto answer = [](const QJsonArray &schedules) {
        const QJsonObject content {{u"scheduleList"_s, schedules},
                                   {u"taskList"_s, QJsonArray()},
                                   {u"weeklyBriefing"_s, QJsonObject {{u"title"_s, u"Busy"_s}}}};
        return QJsonDocument(QJsonObject {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, content}})
            .toJson(QJsonDocument::Compact);
    };
    return {answer(first), answer(second)};
}

// The yardstick: Qt decoding the same two answers, nothing read from them.
void BM_CalendarWeekJsonDecodeOnly(benchmark::State &state)
{
    const auto [first, second] = benchWeekAnswers();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(first));
        benchmark::DoNotOptimize(QJsonDocument::fromJson(second));
    }
    state.counters["kb"] = double(first.size() + second.size()) / 1024.0;
    state.SetLabel("yardstick");
}
BENCHMARK(BM_CalendarWeekJsonDecodeOnly)->Unit(benchmark::kMillisecond);

// Both answers decoded, read into agendas and merged into the display week.
void BM_CalendarWeekParseAndMerge(benchmark::State &state)
{
    const auto [first, second] = benchWeekAnswers();
    const QDateTime monday = benchDay(1, 0);
    const QDateTime sunday = benchDay(7, 0);
    qsizetype listed = 0;
    for (auto _ : state) {
        // Made again in each round because the merge takes the list by move and leaves nothing to
        // reuse.
        QList<nolk::CalendarAgendaResult> answers;
        for (const QByteArray *body : {&first, &second}) {
            nolk::CalendarAgendaResult answer;
            answer.agenda = nolk::CalendarAgenda::fromJson(
                QJsonDocument::fromJson(*body).object().value(u"resContent"_s).toObject());
            answers.append(std::move(answer));
        }
        const nolk::CalendarAgendaResult week = nolk::mergeWeeklyAgendaResults(std::move(answers), sunday, monday);
        // Timed and all-day schedules sit in separate lists, so the count needs both.
        listed = week.agenda->scheduleList.size() + week.agenda->dailyScheduleList.size();
        benchmark::DoNotOptimize(week);
    }
    state.counters["schedules"] = double(listed);
    state.SetLabel("goal: < 15 ms");
}
BENCHMARK(BM_CalendarWeekParseAndMerge)->Unit(benchmark::kMillisecond);

// A month's snapshot: the agenda of 2,000 schedules the month's days hold and
// the day summaries of the month view, written to its disk form and read back.
nolk::CalendarAgendaSnapshot benchMonthSnapshot()
{
    const auto [first, second] = benchWeekAnswers();
    nolk::CalendarAgendaSnapshot snapshot;
    nolk::CalendarAgenda agenda;
    for (const QByteArray *body : {&first, &second}) {
        const nolk::CalendarAgenda week
            = nolk::CalendarAgenda::fromJson(QJsonDocument::fromJson(*body).object().value(u"resContent"_s).toObject());
        // The weeks are simply joined, without the merge, so a schedule that both answers deliver
        // is not reduced to one here.
        agenda.scheduleList += week.scheduleList;
        agenda.dailyScheduleList += week.dailyScheduleList;
    }
    // The min keeps resize from padding a shorter list with empty schedules. All-day schedules are
    // not capped.
    agenda.scheduleList.resize(std::min<qsizetype>(agenda.scheduleList.size(), kWeekSchedules));
    snapshot.agenda = std::move(agenda);
    QList<nolk::CalendarMonthDaySummary> days;
    // One summary for each day of June: day 1 gives offset 0 and day 30 gives offset 29.
    for (int day = 1; day <= 30; ++day)
        days.append({benchDay(day - 1, 0), 60, {{u"s-%1"_s.arg(day), u"Design sync"_s}, {u"s-x"_s, u"产品评审会"_s}}});
    snapshot.monthDays = std::move(days);
    return snapshot;
}

void BM_CalendarMonthSnapshotEncodeDecode(benchmark::State &state)
{
    const nolk::CalendarAgendaSnapshot snapshot = benchMonthSnapshot();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = snapshot.toJsonText();
        const std::optional<nolk::CalendarAgendaSnapshot> read = nolk::CalendarAgendaSnapshot::fromJsonText(encoded);
        bytes = encoded.size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["kb"] = double(bytes) / 1024.0;
    state.SetLabel("goal: < 10 ms");
}
BENCHMARK(BM_CalendarMonthSnapshotEncodeDecode)->Unit(benchmark::kMillisecond);

// The two halves of the above apart.
void BM_CalendarMonthSnapshotEncode(benchmark::State &state)
{
    const nolk::CalendarAgendaSnapshot snapshot = benchMonthSnapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshot.toJsonText());
}
BENCHMARK(BM_CalendarMonthSnapshotEncode)->Unit(benchmark::kMillisecond);

void BM_CalendarMonthSnapshotDecode(benchmark::State &state)
{
    // Encoded once before the loop, so neither building the snapshot nor writing it counts towards
    // the decode time.
    const QByteArray encoded = benchMonthSnapshot().toJsonText();
    for (auto _ : state)
        benchmark::DoNotOptimize(nolk::CalendarAgendaSnapshot::fromJsonText(encoded));
}
BENCHMARK(BM_CalendarMonthSnapshotDecode)->Unit(benchmark::kMillisecond);

// Signed in from the start, so the holders read and write their user's disk copies.
class BenchSignedInState final : public nolk::AuthStateNotifier {
public:
    nolk::AuthState build(nolk::Ref &) override
    {
        // The benchmark below looks for files under this same user id, so the two must change
        // together.
        return nolk::AuthState {nolk::AuthStatus::signedIn, u"bench-user"_s, nolk::AppEnvironment::pro};
    }
};

// Runs pending events until the condition holds or the bound has passed. processEvents does not
// sleep when nothing is pending, so this is a busy wait. The condition is tested once more at the
// end, so one that comes true during the last pass still counts as met.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds bound = 10s)
{
    const QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A busy week as the fetch brings it: 300 schedules, about 150 KB on disk.
nolk::CalendarAgendaSnapshot benchWeekSnapshot(const nolk::CalendarAgendaQuery &query)
{
    nolk::CalendarAgenda agenda;
    const QDate first = query.anchor.date();
    for (int i = 0; i < 300; ++i) {
        nolk::CalendarSchedule s;
        // The query's disk key is part of the id, so weeks with different keys do not share
        // schedule ids.
        s.scheduleId = u"%1-%2"_s.arg(query.diskKey()).arg(i);
        s.title = i % 2 ? u"产品评审会 %1"_s.arg(i) : u"Design sync %1"_s.arg(i);
        // Spread over the seven days from the anchor: schedule 13 falls six days after it, from
        // 20:31 to 21:01.
        s.startTime = QDateTime(first.addDays(i % 7), QTime(7 + i % 14, (i * 7) % 60));
        s.endTime = s.startTime.addSecs(1800);
        s.remindUnit = u"MM"_s;
        s.locationInfo = {u"Room %1"_s.arg(i % 9), u"望京 SOHO T2"_s, 116.48, 39.99};
        agenda.scheduleList.append(std::move(s));
    }
    nolk::CalendarAgendaSnapshot snapshot;
    snapshot.agenda = std::move(agenda);
    return snapshot;
}

// The query is taken by value so that the coroutine owns its copy and does not depend on the
// caller's reference.
QCoro::Task<nolk::CalendarAgendaSnapshot> benchFetch(nolk::CalendarAgendaQuery query)
{
    co_return benchWeekSnapshot(query);
}

// The process's resident memory with what malloc keeps for later handed back,
// so that what the holders still hold is what counts.
double trimmedResidentMb()
{
    // Readings before and after the visits both go through this trim, so their difference is not
    // blurred by freed memory that malloc still keeps.
    malloc_trim(0);
    return nolk::bench::residentMb();
}

// The page visiting one anchor date after another (day by day, as arrow keys
// do): each visit makes a holder, shows its disk copy and stores the fetched
// week. The holders stay capped and their disk copies go with them, so the
// resident memory and the files on disk stop growing with the dates visited.
void BM_CalendarAgendaHoldersVisitingAnchorDates(benchmark::State &state)
{
    // Keeps log lines below warning level out of the measured visits.
    nolk::Log::setMinimumLevel(nolk::LogLevel::Warning);
    const int visits = int(state.range(0));
    for (auto _ : state) {
        // Declared before the container, so it is destroyed after it and the folder outlasts the
        // holders that use it.
        QTemporaryDir support;
        nolk::ProviderContainer container({
            nolk::authServiceProvider.overrideWithValue(nullptr),
            nolk::connectivityMonitorProvider.overrideWithValue(nullptr),
            nolk::authStateProvider.overrideWith([] { return std::make_unique<BenchSignedInState>(); }),
            nolk::localDataCacheProvider.overrideWithValue(
                std::make_shared<nolk::LocalDataCache>([path = support.path()] { return path; })),
            nolk::calendarAgendaFetchOverrideProvider.overrideWithValue(
                nolk::CalendarAgendaFetch([](const nolk::CalendarAgendaQuery &query) { return benchFetch(query); })),
        });
        const std::shared_ptr<nolk::LocalDataCache> cache = container.read(nolk::localDataCacheProvider);
        const QDir folder(cache->_userDirectory(u"bench-user"_s));
        const auto files = [&] { return folder.entryList(QDir::Files).size(); };
        // Taken once the container exists, so the growth reported below leaves out the cost of
        // setting it up.
        const double residentBefore = trimmedResidentMb();
        const nolk::bench::BenchClock::time_point started = nolk::bench::BenchClock::now();
        for (int day = 0; day < visits; ++day) {
            const nolk::CalendarAgendaQuery query {nolk::CalendarRangeView::week,
                                                   QDateTime(QDate(2025, 1, 1).addDays(day), QTime(9, 0)), 1};
            container.read(nolk::calendarAgendaProvider(query));
            // Waits for the value and for its file, since the write goes through the cache's
            // worker and may end later. The next visit thus starts only when this week is stored.
            const bool stored = spinUntil([&] {
                const nolk::AsyncValue<nolk::CalendarAgendaSnapshot> value
                    = container.read(nolk::calendarAgendaProvider(query));
                return !value.isLoading() && value.value()
                    && QFileInfo::exists(cache->_fileFor(u"bench-user"_s, query.diskKey()));
            });
            if (!stored) {
                // SkipWithError marks the run as failed but does not leave the function, hence the
                // return.
                state.SkipWithError("a visit did not store its week");
                return;
            }
        }
        // Read before the wait for the last trim, so ms_per_visit covers the visits alone.
        const double elapsed = nolk::bench::elapsedMs(started);
        // The last trim and its file removals run on the loop and the cache's worker.
        const qsizetype cap = nolk::CalendarAgendaHolders::kCap;
        const std::shared_ptr<nolk::CalendarAgendaHolders> holders
            = container.read(nolk::calendarAgendaHoldersProvider);
        // The result is not checked: if the trim has not settled after 5 seconds, the counters
        // below show the higher numbers.
        spinUntil([&] { return holders->size() <= cap && files() <= cap; }, 5s);
        state.counters["visits"] = visits;
        state.counters["holders"] = double(holders->size());
        state.counters["files"] = double(files());
        // The container is still alive here, so memory held by the remaining holders is included.
        state.counters["rss_growth_mb"] = trimmedResidentMb() - residentBefore;
        state.counters["ms_per_visit"] = elapsed / visits;
    }
    // This 64 is plain text while the wait above uses kCap, so a changed cap needs a changed
    // label.
    state.SetLabel("bounded: holders and files <= 64");
}
// One iteration is already a full run of up to 500 visits in a fresh container. Comparing the
// three sizes shows whether holders, files and memory level off.
BENCHMARK(BM_CalendarAgendaHoldersVisitingAnchorDates)
    ->Arg(100)
    ->Arg(250)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
