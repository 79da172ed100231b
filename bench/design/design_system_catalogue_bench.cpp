// The design-system catalogue's colours section (98 semantic swatches, 62
// palette entries and the ten styles' axis) and its icons section (160 icon
// tiles) rebuilt for every style and brightness in turn: each change with its
// layout and an offscreen render of the visible pane, the worst and p99.
#include "app/pages/dev/design_system/design_system_page.h"
#include "app/theme/design_style/nolk_theme_style.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QScrollArea>

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The page in a 1280 × 800 window on `key`, every theme built once before the figures.
struct DsBenchPage {
    explicit DsBenchPage(const QString &key)
    {
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        window.resize(1280, 800);
        page = new nolk::DesignSystemPage(&window);
        page->resize(window.size());
        window.show();
        page->selectCategory(key);
        QCoreApplication::processEvents();
        for (const nolk::NolkThemeStyle style : nolk::NolkThemeStyles::values()) {
            nolk::NolkTheme::cached(nolk::Brightness::Light, style);
            nolk::NolkTheme::cached(nolk::Brightness::Dark, style);
        }
        target = QImage(page->contentPane()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // One change with its layout and an offscreen render of the visible pane, in milliseconds.
    double frame(const std::function<void()> &change)
    {
        const auto t0 = nolk::bench::BenchClock::now();
        change();
        QCoreApplication::processEvents();
        page->contentPane()->viewport()->render(&target);
        const double ms = nolk::bench::elapsedMs(t0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ms;
    }
    // A style on odd steps, the other brightness on even ones.
    void switchTheme(int step)
    {
        const QList<nolk::NolkThemeStyle> &styles = nolk::NolkThemeStyles::values();
        if (step % 2)
            page->selectStyle(styles.at((step / 2) % styles.size()));
        else
            page->selectBrightness(page->previewedBrightness() == nolk::Brightness::Light ? nolk::Brightness::Dark
                                                                                          : nolk::Brightness::Light);
    }

    QWidget window;
    nolk::DesignSystemPage *page = nullptr;
    QImage target;
};

void dsReport(benchmark::State &state, const std::vector<double> &frames, const char *name)
{
    state.counters[name] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["p99_ms"] = nolk::bench::percentile(frames, 0.99);
    state.SetLabel("goal worst frame < 16 ms");
}

void BM_DesignSystemColoursStyleSwitch(benchmark::State &state)
{
    DsBenchPage bench(u"colors"_s);
    std::vector<double> switches;
    int step = 0;
    for (auto _ : state) {
        ++step;
        switches.push_back(bench.frame([&] { bench.switchTheme(step); }));
        benchmark::ClobberMemory();
    }
    dsReport(state, switches, "worst_switch_ms");
}
BENCHMARK(BM_DesignSystemColoursStyleSwitch)->Iterations(100)->Unit(benchmark::kMillisecond);

// The heaviest section: 160 icon tiles (128 tinted monochrome, 27 brand, 5
// tinted device), opened from another category and switched through styles
// and brightnesses, which builds it anew each time.
void BM_DesignSystemIconsOpenAndStyleSwitch(benchmark::State &state)
{
    DsBenchPage bench(u"overview"_s);
    // The first open in a process also reads the 160 SVG files; it is reported on its own.
    const double cold = bench.frame([&] { bench.page->selectCategory(u"icons"_s); });
    bench.page->selectCategory(u"overview"_s);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        ++step;
        if (step % 3 == 1) {
            state.PauseTiming();
            bench.page->selectCategory(u"overview"_s);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
            frames.push_back(bench.frame([&] { bench.page->selectCategory(u"icons"_s); }));
        } else
            frames.push_back(bench.frame([&] { bench.switchTheme(step); }));
        benchmark::ClobberMemory();
    }
    dsReport(state, frames, "worst_frame_ms");
    state.counters["cold_open_ms"] = cold;
}
BENCHMARK(BM_DesignSystemIconsOpenAndStyleSwitch)->Iterations(90)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
