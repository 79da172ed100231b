// The schedule detail of the calendar's inspector: the page makes it again
// from its state at every change (a load, a flag, an AI answer), so its
// worst frame is one build, layout and paint of the whole detail. Measured
// for a schedule with 8, 64 and 256 AI highlights (and as many deep-prep
// agenda lines and attachments) to show how the cost grows with the
// content, beside the parse of the same highlights' markdown alone.
// Offscreen unless told otherwise.
#include "app/pages/calendar/detail/calendar_entry_schedule_detail.h"
#include "app/services/calendar/entry/schedule_markdown.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_widgets_run.h"

#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

nolk::CalendarSchedule benchSchedule(int items)
{
    nolk::CalendarSchedule s;
    s.scheduleId = u"s-1"_s;
    s.title = u"产品评审会 · Quarterly review"_s;
    s.startTime = QDateTime(QDate(2026, 3, 11), QTime(9, 0));
    s.endTime = QDateTime(QDate(2026, 3, 11), QTime(10, 30));
    s.aiDetail.title = u"Acme wants the **renewal** settled this quarter"_s;
    for (int i = 0; i < items; ++i) {
        s.aiDetail.highLightList.append(
            u"%1. Their usage grew 12.5% since March, **bring the chart**;\nask who signs off (%1)"_s.arg(i + 1));
        s.attachments.append({u"f-%1"_s.arg(i),
                              u"Attachment %1.pdf"_s.arg(i),
                              1536 * (i + 1),
                              u"application/pdf"_s,
                              u"https://files.example.com/%1"_s.arg(i),
                              {}});
    }
    for (int i = 0; i < 3; ++i)
        s.relatedTasks.append({u"t-%1"_s.arg(i), u"Task %1"_s.arg(i), std::nullopt, i % 2 ? 2 : 0});
    s.remark = u"评审 3.2 版本的日历改版方案，带上原型链接与上轮反馈。"_s;
    s.attendees = {{u"李雷"_s, u"lilei@example.com"_s}, {u"Anna Berg"_s, u"anna@example.com"_s}};
    return s;
}

nolk::CalendarFocusDeep benchDeep(int items)
{
    nolk::CalendarFocusDeep deep;
    deep.summary = u"就日历改版达成一致"_s;
    for (int i = 0; i < items; ++i) {
        deep.agenda.append(u"Agenda point %1"_s.arg(i));
        deep.risks.append({u"Risk %1"_s.arg(i), u"Act on it"_s});
    }
    return deep;
}

class BenchHost {
public:
    BenchHost()
    {
        nolk::NolkThemeScope::install(&host,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        new QVBoxLayout(&host);
        host.resize(296, 900);
    }
    QWidget host;
};

// One rebuild as the page does it: the detail made, laid out at the
// inspector's width and a viewport of it painted.
void BM_CalendarDetailRebuildFrame(benchmark::State &state)
{
    BenchHost bench;
    const nolk::CalendarSchedule schedule = benchSchedule(int(state.range(0)));
    // The deep preparation fills the meeting prep card beside the AI briefing.
    const std::optional<nolk::CalendarFocusDeep> deep = benchDeep(int(state.range(0)));
    QImage target(bench.host.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto *detail = new nolk::CalendarEntryScheduleDetail(schedule, deep, false, false, false, {}, &bench.host);
        bench.host.layout()->addWidget(detail);
        bench.host.layout()->activate();
        bench.host.render(&target);
        delete detail;
        benchmark::ClobberMemory();
    }
    state.counters["items"] = double(state.range(0));
}
BENCHMARK(BM_CalendarDetailRebuildFrame)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// The yardstick: the highlights' markdown read into runs, nothing built.
void BM_CalendarDetailMarkdownOnly(benchmark::State &state)
{
    const nolk::CalendarSchedule schedule = benchSchedule(int(state.range(0)));
    for (auto _ : state) {
        for (const QString &highlight : schedule.aiDetail.highLightList)
            benchmark::DoNotOptimize(nolk::parseScheduleMarkdown(highlight));
    }
}
BENCHMARK(BM_CalendarDetailMarkdownOnly)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
