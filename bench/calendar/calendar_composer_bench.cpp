// The quick composer's frames: the half-hour list scrolled a row at a time,
// the compact month stepped a month at a time (its 42 days made again), and
// the whole composer built and drawn once, beside drawing it again unchanged.
// Offscreen unless told otherwise.
#include "app/pages/calendar/composer/calendar_composer_pickers.h"
#include "app/pages/calendar/composer/calendar_event_composer.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// A themed window the view under test fills.
class BenchHost {
public:
    // The layout makes the view a child of the window, so the view must be allocated with new and
    // is deleted together with the host.
    explicit BenchHost(QWidget *view, QSize size)
    {
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(size);
        window.show();
        // Handling one round of events can post further ones, so a few rounds let showing and
        // layout settle before anything is measured.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QWidget window;
};

void BM_ComposerTimeListScrollFrame(benchmark::State &state)
{
    auto *list = new nolk::ComposerTimeList(QTime(9, 0), [](QTime) {});
    BenchHost host(list, QSize(144, 168));
    QScrollBar *bar = list->scrollArea()->verticalScrollBar();
    QImage target(host.window.size(), QImage::Format_ARGB32_Premultiplied);
    const int step = static_cast<int>(list->rowHeight());
    int value = 0;
    for (auto _ : state) {
        // Goes back to the top before a step would pass the end, so the bar is not held at its
        // maximum for a frame. With a step of 30 and a maximum of 100 the values run 30, 60, 90,
        // 0.
        value = value + step > bar->maximum() ? 0 : value + step;
        bar->setValue(value);
        host.window.render(&target);
        // Makes the compiler treat the drawn pixels as used, so the drawing cannot be optimised
        // away.
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = static_cast<double>(list->rows().size());
}
BENCHMARK(BM_ComposerTimeListScrollFrame)->Unit(benchmark::kMillisecond);

void BM_ComposerCompactCalendarMonthStep(benchmark::State &state)
{
    auto *calendar = new nolk::ComposerCompactCalendar(QDate(2026, 3, 12), QDate(2026, 3, 12), 1, [](QDate) {});
    BenchHost host(calendar, QSize(248, 300));
    QImage target(host.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The month keeps moving forward, so no round can reuse the days of the one before.
        calendar->showMonth(calendar->displayedMonth().addMonths(1));
        // No event loop runs between rounds, so widgets released with deleteLater would pile up
        // without this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Lays out at once instead of waiting for a posted request, so the frame includes the
        // layout's cost.
        host.window.layout()->activate();
        host.window.render(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposerCompactCalendarMonthStep)->Unit(benchmark::kMillisecond);

void BM_ComposerBuildAndDraw(benchmark::State &state)
{
    QImage target(QSize(800, 860), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto *composer = new nolk::CalendarEventComposer(nullptr, {});
        // The host lives inside the loop, so the time also covers theming, showing and destroying
        // the window.
        BenchHost host(composer->panel(), target.size());
        host.window.render(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposerBuildAndDraw)->Unit(benchmark::kMillisecond);

// The yardstick: the same composer drawn again without a change.
void BM_ComposerDrawOnly(benchmark::State &state)
{
    // Built once outside the loop; the gap to the benchmark above is roughly what building and
    // showing cost.
    auto *composer = new nolk::CalendarEventComposer(nullptr, {});
    BenchHost host(composer->panel(), QSize(800, 860));
    QImage target(host.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        host.window.render(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposerDrawOnly)->Unit(benchmark::kMillisecond);

} // namespace

// The BENCHMARK lines register themselves before main starts, so only the arguments are passed on.
int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
