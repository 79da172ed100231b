// The calendar's month view over a month of 250 to 8,000 events (2,000 is the
// goal's size): laying out its 42 cells beside bucketing the same events by
// day, and painting a frame of it; and a frame of the year's twelve mini
// months. Offscreen unless told otherwise.
#include "app/pages/calendar/month/calendar_month_view.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/bench_widgets_run.h"

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// The day is an offset from 1 March 2026, not a day of the month: 10 gives 11 March and 30 gives
// 31 March, in local time.
QDateTime monthAt(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 1).addDays(day), QTime(hour, minute));
}

nolk::CalendarMonthViewContent benchMonth(int events)
{
    nolk::CalendarMonthViewContent content;
    content.selectedDate = monthAt(10, 0);
    content.now = monthAt(10, 14, 30);
    content.showLunar = true;
    for (int i = 0; i < events; ++i) {
        nolk::CalendarSchedule s;
        s.scheduleId = u"s-%1"_s.arg(i);
        s.title = i % 2 ? u"产品评审会 %1"_s.arg(i) : u"Design sync %1"_s.arg(i);
        // Starts lie between 7:00 and 20:59 and events last 30 to 75 minutes, so none crosses
        // midnight. Of 2,000 events, the first 16 days get 65 each and the other 15 get 64.
        s.startTime = monthAt(i % 31, 7 + i % 14, (i * 7) % 60);
        s.endTime = s.startTime.addSecs(1800 + (i % 4) * 900);
        // Every fifth event carries an answer: 0 and 15 are tentative, 5 and 10 accepted; the
        // others keep the field's default.
        if (i % 5 == 0)
            s.rsvpStatus = i % 3 ? u"accepted"_s : u"tentative"_s;
        // Each event goes into just one of the two lists: of 2,000, 50 are daily and 1,950 go to
        // the schedule list.
        if (i % 40 == 0) {
            s.isDaily = true;
            content.agenda.dailyScheduleList.append(s);
        } else {
            content.agenda.scheduleList.append(s);
        }
    }
    return content;
}

template<typename W>
void installTheme(W &widget)
{
    nolk::NolkThemeScope::install(&widget,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
}

void BM_CalendarMonthLayout(benchmark::State &state)
{
    nolk::MonthCalendarView view;
    installTheme(view);
    view.setLocaleTag(u"zh_CN"_s);
    view.resize(1000, 760);
    // Built ahead of the loop, so that making the events is not timed.
    const nolk::CalendarMonthViewContent content = benchMonth(int(state.range(0)));
    for (auto _ : state)
        view.setContent(content);
    state.counters["events"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CalendarMonthLayout)->Arg(250)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The yardstick of the layout: each event's local start day looked up, nothing placed.
void BM_CalendarMonthBucketOnly(benchmark::State &state)
{
    const nolk::CalendarMonthViewContent content = benchMonth(int(state.range(0)));
    for (auto _ : state) {
        // A new hash each round, so that its growth to 31 days is part of the time.
        QHash<QDate, int> byDay;
        for (const nolk::CalendarSchedule &s : content.agenda.scheduleList)
            ++byDay[s.startTime.toLocalTime().date()];
        benchmark::DoNotOptimize(byDay);
    }
}
BENCHMARK(BM_CalendarMonthBucketOnly)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CalendarMonthPaint(benchmark::State &state)
{
    nolk::MonthCalendarView view;
    installTheme(view);
    view.setLocaleTag(u"zh_CN"_s);
    view.resize(1000, 760);
    view.setContent(benchMonth(2000));
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Paints into the image without the view ever being shown; the content was set before the
        // loop, so its making is not timed.
        view.render(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalendarMonthPaint)->Unit(benchmark::kMillisecond);

void BM_CalendarYearPaint(benchmark::State &state)
{
    nolk::YearCalendarCanvas canvas;
    installTheme(canvas);
    canvas.setLocaleTag(u"zh_CN"_s);
    canvas.setContent(2026, monthAt(10, 14), monthAt(20, 0), 7, {});
    // Asked for after the locale and content are set, and for the width the canvas is given, so
    // that the image made from its size holds the full height.
    canvas.resize(1000, canvas.heightForWidth(1000));
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.render(&target);
        benchmark::ClobberMemory();
    }
    state.counters["height"] = canvas.height();
}
BENCHMARK(BM_CalendarYearPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The benchmarks above are only registered before main; their widgets are made when they run,
    // from within this call.
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
