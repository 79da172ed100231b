#include "app/services/push/silent_push_dispatcher.h"
#include "bench/support/bench_measure.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QStringList>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSilentPushBenchFrames = 100'000;
constexpr int kSilentPushBenchListeners = 6;

// A stream's mix: meeting status, focus, a web message with its item, a
// conversation update and an unknown action; every frame with its own id.
QStringList silentPushBenchFrames()
{
    QStringList frames;
    frames.reserve(kSilentPushBenchFrames);
    for (int i = 0; i < kSilentPushBenchFrames; ++i) {
        const QString id = QString::number(i);
        switch (i % 5) {
        case 0:
            frames.append(
                uR"({"messageId":"m)"_s + id
                + uR"(","action":"action.meeting.status","params":{"meetingId":"mt-1","pipelineStatus":"analyzing","summaryStatus":0}})"_s);
            break;
        case 1:
            frames.append(
                uR"({"messageId":"m)"_s + id
                + uR"(","type":"FOCUS","params":{"scheduleId":"s-9","startTime":1767225600000,"endTime":1767229200000}})"_s);
            break;
        case 2:
            frames.append(
                uR"({"action":"action.web.message","params":{"messageId":"m)"_s + id
                + uR"(","action":"message","data":{"messageId":"n)"_s + id
                + uR"(","type":"meeting","title":"Minutes ready","landingPage":"/meeting/detail/mt-1","totalUnread":3}}})"_s);
            break;
        case 3:
            frames.append(
                uR"({"messageId":"m)"_s + id
                + uR"(","action":"action.conversation.updated","params":"{\"conversationId\":\"c1\",\"reason\":\"ai_done\"}"})"_s);
            break;
        default: frames.append(uR"({"messageId":"m)"_s + id + uR"(","action":"promo.spring","params":{"x":1}})"_s);
        }
    }
    return frames;
}

// Six listeners that read the bus as the screens do: the version, then the event's kind.
struct SilentPushBenchListeners {
    explicit SilentPushBenchListeners(nolk::SilentPushBus &bus)
    {
        for (int i = 0; i < kSilentPushBenchListeners; ++i)
            bus.addListener([&bus, this, i](const std::optional<nolk::SilentPushEvent> &) {
                if (bus.version() == seen[i])
                    return;
                seen[i] = bus.version();
                if (const std::optional<nolk::SilentPushEvent> &event = bus.lastEvent())
                    handled += event->kind.size();
            });
    }

    quint64 seen[kSilentPushBenchListeners] = {};
    qint64 handled = 0;
};

// The goal: frames per second through the dispatcher to six listeners, as a
// ratio to the yardstick below (decoding the same frames alone).
void BM_SilentPushDispatch(benchmark::State &state)
{
    const QStringList frames = silentPushBenchFrames();
    for (auto _ : state) {
        state.PauseTiming();
        nolk::SilentPushBus bus;
        SilentPushBenchListeners listeners(bus);
        nolk::SilentPushDispatcher dispatcher(bus);
        state.ResumeTiming();
        for (const QString &frame : frames)
            dispatcher.dispatchMessageData(frame, u"sse"_s);
        benchmark::DoNotOptimize(listeners.handled);
        if (bus.version() != quint64(frames.size()))
            state.SkipWithError("a frame was not published");
    }
    state.counters["frames_per_s"]
        = benchmark::Counter(double(frames.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("goal: frames_per_s at least a third of the decode yardstick's");
}
BENCHMARK(BM_SilentPushDispatch)->Unit(benchmark::kMillisecond);

// The yardstick: decoding the same frames, which no dispatcher can skip.
void BM_SilentPushDecodeOnly(benchmark::State &state)
{
    const QStringList frames = silentPushBenchFrames();
    for (auto _ : state) {
        qsizetype keys = 0;
        for (const QString &frame : frames)
            keys += QJsonDocument::fromJson(frame.toUtf8()).object().size();
        benchmark::DoNotOptimize(keys);
    }
    state.counters["frames_per_s"]
        = benchmark::Counter(double(frames.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SilentPushDecodeOnly)->Unit(benchmark::kMillisecond);

// A million distinct ids: the seen set stays at its bound, and the resident
// memory after the million is what it was after the first hundred thousand.
void BM_SilentPushDistinctIds(benchmark::State &state)
{
    constexpr int kIds = 1'000'000;
    double growthMb = 0;
    qsizetype seen = 0;
    for (auto _ : state) {
        nolk::SilentPushBus bus;
        nolk::SilentPushDispatcher dispatcher(bus);
        double warmMb = 0;
        for (int i = 0; i < kIds; ++i) {
            dispatcher.dispatchPayload(QJsonObject {{u"messageId"_s, QString(u"id-"_s + QString::number(i))},
                                                    {u"action"_s, u"action.cloud.capacity"_s}},
                                       u"sse"_s);
            if (i == kIds / 10)
                warmMb = nolk::bench::residentMb();
        }
        growthMb = nolk::bench::residentMb() - warmMb;
        seen = dispatcher.seenCount();
    }
    state.counters["ids_per_s"] = benchmark::Counter(double(kIds), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["growth_mb"] = growthMb;
    state.counters["seen_ids"] = double(seen);
    state.SetLabel("goal: seen_ids 200 and growth_mb near 0");
}
BENCHMARK(BM_SilentPushDistinctIds)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
