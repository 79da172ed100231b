// The detail page's translation tab while a whole-meeting translation streams
// in from the loopback gateway: transcripts of 250 to 4,000 turns, the
// translations arriving five a frame. Reported: the frame that applies them
// and paints (p99 and worst), which should not grow with the transcript, the
// list's first frame when the stream starts, the median and worst of the
// steps that make the remaining rows (a step a frame), and a scroll through the finished list.
#include "app/pages/meeting/detail/widgets/meeting_detail_translation_tab.h"
#include "app/services/meeting/detail/meeting_detail_translation_controller.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_signed_in_gateway.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/async/spawn.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using nolk::bench::BenchClock;
using nolk::bench::elapsedMs;

namespace {

// 40 frames of 5 translations are 200 turns, fewer than the smallest transcript of 250, so every
// measured frame has five new ones to apply.
constexpr int kFramesMeasured = 40;
constexpr int kPerFrame = 5;

// Runs the event loop until the condition holds or 120 s have passed, so a stalled stream does not
// hang the run. The condition is asked once more at the end, and that answer is returned.
bool waitFor(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(std::chrono::seconds(120));
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// One frame of the tab: what is pending applied, laid out and painted.
void renderFrame(nolk::MeetingDetailTranslationTab &tab)
{
    tab.flush();
    // Laying out one level can post a request for the level above, hence three rounds. The call
    // sends layout requests only, so it lets no timer or network event into the measured frame.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    tab.repaint();
}

// The transcript and the scripted stream both take their ids from here, so that a translation
// matches its turn.
QString segmentId(int i)
{
    return u"s-"_s + QString::number(i);
}

void BM_TranslationTabStream(benchmark::State &state)
{
    const int turns = int(state.range(0));
    std::shared_ptr<nolk::test::FakeMeetingInterpretService> service;
    // The callback installs the fake service while the gateway is being made and hands it out
    // through `service`, which the scripting below needs.
    nolk::bench::SignedInGateway backend([&service](nolk::test::FakeGateway &gateway) {
        service = nolk::test::FakeMeetingInterpretService::install(gateway);
    });
    // This answer says that nothing is translated yet, so the translations have to come from the
    // stream.
    service->scriptTranslateStatus([](const QJsonObject &) {
        return nolk::test::FakeResponse::envelope(QJsonObject {{u"complete"_s, false}, {u"segments"_s, QJsonArray()}});
    });
    // Five translations behind each gate, the rest at once after the last.
    service->scriptTranslate([turns](const QJsonObject &) {
        std::vector<nolk::test::StreamStep> steps;
        for (int i = 0; i < turns; ++i) {
            // Gates frame-0 to frame-40 stand before turns 0, 5 and so on up to 200. With 250
            // turns the last gate lets 50 through at once, with 4,000 turns 3,800.
            if (i % kPerFrame == 0 && i / kPerFrame <= kFramesMeasured)
                steps.push_back(nolk::test::StreamStep::hold(u"frame-"_s + QString::number(i / kPerFrame)));
            const QString text = u"The team agreed to move the release to Friday, turn "_s + QString::number(i);
            const QJsonObject data {
                {u"segmentId"_s, segmentId(i)}, {u"targetLanguage"_s, u"en-US"_s}, {u"translatedText"_s, text}};
            steps.push_back(nolk::test::StreamStep::write(
                nolk::test::FakeMeetingInterpretService::frame(u"message"_s, QJsonValue(data))));
        }
        steps.push_back(nolk::test::StreamStep::write(
            nolk::test::FakeMeetingInterpretService::frame(u"message"_s, QJsonObject {{u"end"_s, true}})));
        steps.push_back(nolk::test::StreamStep::end());
        return nolk::test::FakeResponse::eventStream(std::move(steps));
    });
    QList<nolk::MeetingTranscriptSegment> segments;
    for (int i = 0; i < turns; ++i)
        segments.append({segmentId(i),
                         u"大家好，我们来过一下本周的计划，第 "_s + QString::number(i) + u" 段。"_s,
                         {},
                         i % 2 ? u"李娜"_s : u"王磊"_s});

    std::vector<double> frames, scrolls, buildSteps;
    double firstFrameMs = 0;
    for (auto _ : state) {
        frames.clear();
        scrolls.clear();
        // Declared before the tab, which is given a plain pointer to it, so the tab is destroyed
        // first.
        nolk::MeetingDetailTranslationController controller(
            std::make_shared<const nolk::MeetingTranslateHttpService>(backend.auth));
        controller.hydrateFromDetail(u"m-bench"_s, segments, u"zh"_s, u"en"_s);
        nolk::MeetingDetailTranslationTab::Params params;
        params.controller = &controller;
        nolk::MeetingDetailTranslationTab tab(std::move(params));
        tab.resize(900, 800);
        tab.show();
        nolk::spawn(u"bench"_s, u"load"_s, controller.loadForTarget(nolk::MeetingTranslationTarget::enUS));
        // The gate before turn 0 is still closed, so the stream is open with no translation in it,
        // and the next frame shows the cost of the list alone.
        waitFor([&] { return controller.streaming(); });
        const auto building = BenchClock::now();
        renderFrame(tab);
        firstFrameMs = elapsedMs(building);
        // The rest of the rows, a step a frame, as the tab's own timer would make them.
        buildSteps.clear();
        if (nolk::MeetingDetailTranslationBilingualBody *body = tab.bilingualBody()) {
            // Carried to its end before the first gate opens, so that making rows does not mix
            // with applying translations. Timers are not run in this loop, so the tab's own timer
            // cannot take a step in between.
            while (body->isBuilding()) {
                const auto step = BenchClock::now();
                body->buildStep();
                for (int pass = 0; pass < 3; ++pass)
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                tab.repaint();
                buildSteps.push_back(elapsedMs(step));
            }
        }
        for (int frame = 0; frame < kFramesMeasured; ++frame) {
            backend.gateway.release(u"frame-"_s + QString::number(frame));
            // The stream is in order, so when the last turn of the frame is there, the four before
            // it are too: frame 0 waits for turn 4, frame 39 for turn 199. The waiting stays
            // outside the timing.
            const int last = std::min(turns, (frame + 1) * kPerFrame) - 1;
            waitFor([&] { return !controller.items().at(last).translation.isEmpty(); });
            const auto start = BenchClock::now();
            renderFrame(tab);
            frames.push_back(elapsedMs(start));
        }
        // Opens the last gate. What remains is applied outside the timing, as the scroll is
        // measured on the finished list.
        backend.gateway.release(u"frame-"_s + QString::number(kFramesMeasured));
        waitFor([&] { return controller.complete(); });
        tab.flush();
        if (nolk::MeetingDetailTranslationBilingualBody *body = tab.bilingualBody()) {
            QScrollBar *bar = body->scrollArea()->verticalScrollBar();
            // Keeps the scroll to about a hundred frames: a range of 48,000 gives steps of 480 and
            // 101 frames, a range of 5,000 keeps steps of 120 and gives 42.
            const int step = std::max(120, bar->maximum() / 100);
            for (int y = 0; y <= bar->maximum(); y += step) {
                const auto start = BenchClock::now();
                bar->setValue(y);
                body->scrollArea()->viewport()->repaint();
                scrolls.push_back(elapsedMs(start));
            }
        }
    }
    state.counters["frame_p99_ms"] = nolk::bench::percentile(frames, 0.99);
    // For an empty list max_element gives end(), which must not be dereferenced.
    state.counters["frame_worst_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["list_first_frame_ms"] = firstFrameMs;
    state.counters["build_step_worst_ms"]
        = buildSteps.empty() ? 0 : *std::max_element(buildSteps.begin(), buildSteps.end());
    state.counters["build_step_p50_ms"] = nolk::bench::percentile(buildSteps, 0.5);
    state.counters["build_steps"] = double(buildSteps.size());
    state.counters["scroll_p99_ms"] = nolk::bench::percentile(scrolls, 0.99);
    state.counters["scroll_worst_ms"] = scrolls.empty() ? 0 : *std::max_element(scrolls.begin(), scrolls.end());
}
// One iteration plays the whole stream with its waits, so the results are in the counters and not
// in the iteration's time.
BENCHMARK(BM_TranslationTabStream)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
