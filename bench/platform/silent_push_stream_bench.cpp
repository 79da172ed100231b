/*
 * Sends a million server-sent events from a fake gateway through the push service to the shared
 * bus, and reports the frame rate and the growth in resident memory. The gateway's route serves
 * prepared steps, the service reads them while the benchmark runs the event loop, and a bus
 * listener counts what arrives.
 */
#include "app/services/push/silent_push_bus.h"
#include "app/services/push/sse/sse_silent_push_service.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_signed_in_gateway.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStreamBenchFrames = 1'000'000;
constexpr int kStreamBenchFramesPerChunk = 1000;

// A million distinct message frames in chunks of a thousand, CRLF line ends
// and keep-alive comments among them, then the stream stays open.
std::vector<nolk::test::StreamStep> streamBenchSteps()
{
    std::vector<nolk::test::StreamStep> steps;
    // 1,000,000 / 1000 = 1000 writes, and one more step for the hold at the end.
    steps.reserve(kStreamBenchFrames / kStreamBenchFramesPerChunk + 1);
    for (int chunk = 0; chunk < kStreamBenchFrames / kStreamBenchFramesPerChunk; ++chunk) {
        QByteArray bytes = ": keep-alive\r\n\r\n";
        for (int i = 0; i < kStreamBenchFramesPerChunk; ++i) {
            // Ids run on across chunks, so none repeats: chunk 2 with i = 5 gives 2005.
            const QByteArray id = QByteArray::number(chunk * kStreamBenchFramesPerChunk + i);
            bytes += "event: message\r\ndata: {\"messageId\":\"p" + id
                + "\",\"action\":\"action.meeting.status\",\"params\":{\"meetingId\":\"m1\",\"summaryStatus\":0}}"
                  "\r\n\r\n";
        }
        steps.push_back(nolk::test::StreamStep::write(std::move(bytes)));
    }
    // The cleanup in the benchmark releases this hold by the same name.
    steps.push_back(nolk::test::StreamStep::hold(u"open"_s));
    return steps;
}

// The goal: every frame reaches the bus, and the resident memory after the
// millionth is what it was after the first hundred thousand.
void BM_SilentPushStreamMillionFrames(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        nolk::bench::SignedInGateway signedIn([](nolk::test::FakeGateway &gateway) {
            gateway.route("GET", nolk::ApiHttpManager::kSubscribePath.toString(),
                          nolk::test::FakeResponse::eventStream(streamBenchSteps()));
        });
        qint64 published = 0;
        double warmMb = 0;
        nolk::SilentPushBus &bus = nolk::SilentPushBus::instance();
        // The bus outlives the iteration, and this listener refers to the iteration's locals, so
        // it has to be removed before they go out of scope.
        const quint64 listener = bus.addListener([&](const std::optional<nolk::SilentPushEvent> &event) {
            // A call without an event is not counted. The memory sample is taken once, when the
            // count reaches exactly 100,000.
            if (event && ++published == kStreamBenchFrames / 10)
                warmMb = nolk::bench::residentMb();
        });
        nolk::SseSilentPushService &service = nolk::SseSilentPushService::instance();
        service.setAuthService(signedIn.auth);
        state.ResumeTiming();
        service.start();
        bool done = false;
        // A lost frame ends in an error after five minutes instead of an endless loop.
        const QDeadlineTimer deadline(std::chrono::minutes(5));
        while (published < kStreamBenchFrames && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Equality also rejects a surplus: 1,000,001 events would count as a failure.
        done = published == kStreamBenchFrames;
        state.PauseTiming();
        // If fewer than 100,000 events arrived, warmMb is still 0 and this is the whole resident
        // size.
        const double growthMb = nolk::bench::residentMb() - warmMb;
        service.stop();
        signedIn.gateway.release(u"open"_s);
        bus.removeListener(listener);
        state.ResumeTiming();
        if (!done)
            state.SkipWithError("not every frame reached the bus");
        state.counters["growth_mb"] = growthMb;
    }
    state.counters["frames_per_s"]
        = benchmark::Counter(double(kStreamBenchFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("goal: growth_mb near 0");
}
BENCHMARK(BM_SilentPushStreamMillionFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
