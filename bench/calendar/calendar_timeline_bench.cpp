// The calendar's week grid over a week of 500 events, 60 of them in one
// Monday hour: placing the cards (lanes, heights, styles) beside copying the
// schedules into their days, and painting a frame of it beside painting its
// cards as plain rounded boxes with a line of text (and the whole grid). Offscreen unless told otherwise.
#include "app/pages/calendar/widgets/calendar_timeline_view.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_widgets_run.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWeekEvents = 500;
constexpr int kOverlapping = 60;

QDateTime benchAt(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 9).addDays(day), QTime(hour, minute)); // a Monday
}

QList<nolk::CalendarSchedule> benchWeek()
{
    QList<nolk::CalendarSchedule> week;
    for (int i = 0; i < kWeekEvents; ++i) {
        nolk::CalendarSchedule s;
        s.scheduleId = u"s-%1"_s.arg(i);
        s.title = i % 2 ? u"产品评审会 %1"_s.arg(i) : u"Design sync %1"_s.arg(i);
        if (i < kOverlapping) {
            s.startTime = benchAt(0, 10, i % 30);
            s.endTime = benchAt(0, 11);
        } else {
            s.startTime = benchAt(i % 7, 7 + i % 14, (i * 7) % 60);
            s.endTime = s.startTime.addSecs(1800 + (i % 4) * 900);
        }
        if (i % 5 == 0)
            s.rsvpStatus = i % 3 ? u"accepted"_s : u"tentative"_s;
        if (i % 7 == 0)
            s.location = u"Room %1"_s.arg(i % 9);
        week.append(s);
    }
    return week;
}

class BenchGrid {
public:
    BenchGrid()
    {
        nolk::NolkThemeScope::install(&grid,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        grid.resize(1200 - 24, 1464);
    }
    nolk::CalendarTimelineGrid grid;
    const QList<QDateTime> days = nolk::calendarWeekDays(benchAt(0, 0), 1);
    const QList<nolk::CalendarSchedule> week = benchWeek();
    const QDateTime now = benchAt(2, 14, 30);
};

void BM_CalendarWeekLayout(benchmark::State &state)
{
    BenchGrid bench;
    for (auto _ : state)
        bench.grid.setDays(bench.days, bench.week, bench.now);
    state.counters["cards"] = static_cast<double>(bench.grid.cards().size());
}
BENCHMARK(BM_CalendarWeekLayout)->Unit(benchmark::kMillisecond);

// The yardstick of the layout: each day's schedules copied out, nothing placed.
void BM_CalendarWeekCopyOnly(benchmark::State &state)
{
    BenchGrid bench;
    for (auto _ : state) {
        QList<QList<nolk::CalendarSchedule>> byDay(7);
        for (const nolk::CalendarSchedule &s : bench.week)
            byDay[bench.days.first().daysTo(s.startTime)].append(s);
        benchmark::DoNotOptimize(byDay);
    }
}
BENCHMARK(BM_CalendarWeekCopyOnly)->Unit(benchmark::kMillisecond);

// A frame: what a viewport of 800 px opened at 08:00 shows, the crowded hour included.
const QRect kFrame(0, 480, 1200 - 24, 800);

void BM_CalendarWeekPaint(benchmark::State &state)
{
    BenchGrid bench;
    bench.grid.setDays(bench.days, bench.week, bench.now);
    QImage target(kFrame.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bench.grid.render(&target, {}, QRegion(kFrame));
        benchmark::ClobberMemory();
    }
}

// The same frame without events: the hour lines and labels alone.
void BM_CalendarWeekPaintEmptyGrid(benchmark::State &state)
{
    BenchGrid bench;
    bench.grid.setDays(bench.days, {}, bench.now);
    QImage target(kFrame.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bench.grid.render(&target, {}, QRegion(kFrame));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalendarWeekPaintEmptyGrid)->Unit(benchmark::kMillisecond);

void BM_CalendarWeekPaintWholeGrid(benchmark::State &state)
{
    BenchGrid bench;
    bench.grid.setDays(bench.days, bench.week, bench.now);
    QImage target(bench.grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bench.grid.render(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalendarWeekPaintWholeGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarWeekPaint)->Unit(benchmark::kMillisecond);

// The yardstick of the paint: the same frame's rectangles as plain rounded boxes with their titles.
void BM_CalendarWeekPaintPlainBoxes(benchmark::State &state)
{
    BenchGrid bench;
    bench.grid.setDays(bench.days, bench.week, bench.now);
    QImage target(kFrame.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-kFrame.topLeft());
        for (const nolk::CalendarTimelineCard *card : bench.grid.cards()) {
            if (!card->rect.intersects(kFrame))
                continue;
            painter.setBrush(Qt::lightGray);
            painter.drawRoundedRect(card->rect, 4, 4);
            painter.drawText(card->rect, card->title);
        }
        painter.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalendarWeekPaintPlainBoxes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
