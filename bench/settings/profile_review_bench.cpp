// The review of a spoken introduction with 10, 40 and 160 extracted details:
// one check mark toggled (the review rebuilt with its layout and an offscreen
// render) and the worst turn of the event loop on the way, so that the cost
// of a toggle and its growth with the rows show.
#include "app/pages/onboarding/ai_extraction_step.h"
#include "app/providers/app_providers.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_signed_in_gateway.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/state/provider_container.h"
#include "tests/support/fake_gateway/fake_gateway_onboarding.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

nolk::ProfileVoiceOrganizeResult profileReviewBenchResult(int rows)
{
    nolk::ProfileVoiceOrganizeResult result;
    // The transcript has the same length for each row count, so a difference between the runs
    // comes from the details alone.
    result.transcript = u"我负责企业软件的销售，每周一上午九点和团队开例会。"_s.repeated(4);
    for (int i = 0; i < rows; ++i)
        result.extra.emplace_back(u"detail"_s + QString::number(i),
                                  i % 2 ? u"企业客户的续约和新签项目"_s : u"Renewals for enterprise customers"_s);
    return result;
}

// Turns of the event loop until nothing is pending; the longest one is kept.
double profileReviewBenchSpin()
{
    double worst = 0;
    // The number of turns is fixed at 20. The 5 ms limit is checked between events, so one slow
    // handler runs to its end and its whole cost lands in that turn.
    for (int i = 0; i < 20; ++i) {
        const auto t0 = nolk::bench::BenchClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents leaves deleteLater requests pending when no event loop is running, so they
        // are sent by hand; otherwise replaced widgets would pile up and their destruction would
        // go unmeasured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        worst = std::max(worst, nolk::bench::elapsedMs(t0));
    }
    return worst;
}

void BM_ProfileReviewToggle(benchmark::State &state)
{
    const int rows = int(state.range(0));
    nolk::bench::SignedInGateway backend(
        [](nolk::test::FakeGateway &gateway) { nolk::test::addOnboardingDemoRoutes(gateway); });
    nolk::ProviderContainer container({nolk::authServiceProvider.overrideWithValue(backend.auth)});
    nolk::AudioRecorderService recorder;
    // Declared after the backend, container and recorder, the window is destroyed before them and
    // takes the step with it while everything the step was given still exists.
    QWidget window;
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    window.resize(1280, 800);
    auto *layout = new QVBoxLayout(&window);
    nolk::AiExtractionStep::Params params;
    params.result = profileReviewBenchResult(rows);
    auto *step = new nolk::AiExtractionStep(container, std::move(params), recorder, {}, &window);
    layout->addWidget(step);
    window.show();
    // The first build and layout happen here, outside the samples.
    profileReviewBenchSpin();
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    std::vector<double> toggles;
    for (auto _ : state) {
        // Looked up again on each pass, because a toggle rebuilds the review and a pointer kept
        // from the pass before could dangle.
        auto *check = step->findChild<nolk::NolkCheckbox *>(u"onboarding-review-row-0-check"_s);
        if (!check) {
            state.SkipWithError("the review shows no rows");
            return;
        }
        const auto t0 = nolk::bench::BenchClock::now();
        QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
        // A frame sample is the longest single piece of the click handler, the turns and the
        // render. A click of 3 ms, a longest turn of 7 and a render of 5 give a frame of 7, while
        // the toggle sample spans all three, with the 20 turns in full.
        double worst = nolk::bench::elapsedMs(t0);
        worst = std::max(worst, profileReviewBenchSpin());
        const auto r0 = nolk::bench::BenchClock::now();
        window.render(&target);
        worst = std::max(worst, nolk::bench::elapsedMs(r0));
        toggles.push_back(nolk::bench::elapsedMs(t0));
        frames.push_back(worst);
    }
    // Taking the maximum needs at least one sample; the fixed iteration count provides 30.
    state.counters["worst_frame_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["p95_frame_ms"] = nolk::bench::percentile(frames, 0.95);
    state.counters["toggle_ms"] = nolk::bench::percentile(toggles, 0.5);
    // Read from the step and not from the argument, so the report shows how many rows the review
    // really holds.
    state.counters["rows"] = double(step->rows().size());
    state.SetLabel("goal: worst frame < 16 ms at 10 and 40 rows");
}
BENCHMARK(BM_ProfileReviewToggle)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
