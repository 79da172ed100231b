// Theme build for one style and brightness, painting a window of 200 mixed
// controls, and ten toasts over it. Runs on the offscreen platform unless told otherwise.
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "bench/support/bench_widgets_run.h"
#include "tests/views/design_system/design_gallery.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;

namespace {

void loadPackages()
{
    bool done = false;
    [](bool *flag) -> QCoro::Task<> {
        co_await nolk::NolkDesignStyleCatalog::ensureLoaded();
        *flag = true;
    }(&done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// `controls` mixed controls in the classic light theme, shown at 1200 x 900.
void showMixedControls(QWidget &window, int controls)
{
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(nolk::test::makeMixedControls(controls));
    window.resize(1200, 900);
    window.show();
    QCoreApplication::processEvents();
}

void BM_ThemeBuild(benchmark::State &state)
{
    const auto style = static_cast<nolk::NolkThemeStyle>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(nolk::NolkTheme::build(nolk::Brightness::Light, style));
}
BENCHMARK(BM_ThemeBuild)
    ->Arg(static_cast<int>(nolk::NolkThemeStyle::classic))
    ->Arg(static_cast<int>(nolk::NolkThemeStyle::material3));

void BM_PaintMixedControls(benchmark::State &state)
{
    QWidget window;
    showMixedControls(window, static_cast<int>(state.range(0)));
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.render(&target);
        benchmark::ClobberMemory();
    }
    state.counters["controls"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PaintMixedControls)->Arg(200)->Unit(benchmark::kMillisecond);

// Ten toasts at once over the same window: showing them (persistent ones
// stack) and drawing the frame, then taking them down again.
void BM_ShowToasts(benchmark::State &state)
{
    QWidget window;
    showMixedControls(window, 200);
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const auto tone = i % 2 ? std::optional<nolk::NolkTone>(static_cast<nolk::NolkTone>(i % 5)) : std::nullopt;
            nolk::showNolkToast(&window, u"已保存 %1"_s.arg(i),
                                {.tone = tone, .duration = std::chrono::milliseconds::zero()});
        }
        window.render(&target);
        benchmark::ClobberMemory();
        nolk::dismissAllNolkToasts();
        // The removed entries are deleted later, as in the running app.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["toasts"] = static_cast<double>(count);
}
BENCHMARK(BM_ShowToasts)->Arg(10)->Unit(benchmark::kMillisecond);

// A frame of the same window while ten toasts are on screen.
void BM_PaintWithToasts(benchmark::State &state)
{
    QWidget window;
    showMixedControls(window, 200);
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i)
        nolk::showNolkToast(&window, u"已保存 %1"_s.arg(i), {.duration = std::chrono::milliseconds::zero()});
    QCoreApplication::processEvents();
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.render(&target);
        benchmark::ClobberMemory();
    }
    nolk::dismissAllNolkToasts();
    state.counters["toasts"] = static_cast<double>(count);
}
BENCHMARK(BM_PaintWithToasts)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { loadPackages(); });
}
