// The design-system catalogue's colours section (98 semantic swatches, 62
// palette entries and the ten styles' axis) rebuilt for every style and
// brightness in turn: each switch with its layout and an offscreen render
// of the visible pane, the worst and p99 switch.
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

#include <vector>

using namespace Qt::StringLiterals;

namespace {

void BM_DesignSystemColoursStyleSwitch(benchmark::State &state)
{
    QWidget window;
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    window.resize(1280, 800);
    auto *page = new nolk::DesignSystemPage(&window);
    page->resize(window.size());
    window.show();
    page->selectCategory(u"colors"_s);
    QCoreApplication::processEvents();
    const QList<nolk::NolkThemeStyle> &styles = nolk::NolkThemeStyles::values();
    // Every theme is built once before the figures.
    for (const nolk::NolkThemeStyle style : styles) {
        nolk::NolkTheme::cached(nolk::Brightness::Light, style);
        nolk::NolkTheme::cached(nolk::Brightness::Dark, style);
    }
    QImage target(page->contentPane()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> switches;
    int step = 0;
    for (auto _ : state) {
        const auto t0 = nolk::bench::BenchClock::now();
        ++step;
        if (step % 2)
            page->selectStyle(styles.at((step / 2) % styles.size()));
        else
            page->selectBrightness(page->previewedBrightness() == nolk::Brightness::Light ? nolk::Brightness::Dark
                                                                                          : nolk::Brightness::Light);
        QCoreApplication::processEvents();
        page->contentPane()->viewport()->render(&target);
        switches.push_back(nolk::bench::elapsedMs(t0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::ClobberMemory();
    }
    state.counters["worst_switch_ms"] = switches.empty() ? 0 : *std::max_element(switches.begin(), switches.end());
    state.counters["p99_switch_ms"] = nolk::bench::percentile(switches, 0.99);
    state.SetLabel("goal worst frame < 16 ms");
}
BENCHMARK(BM_DesignSystemColoursStyleSwitch)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
