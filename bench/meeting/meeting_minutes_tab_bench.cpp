// The minutes tab: minutes of 75 to 300 sections with 10 to 40 tables
// rendered from markdown to a laid-out view (build, layout and first frame,
// with the memory it adds) and scrolled through (p99 and worst frame), so
// that its growth shows; and a mind map of 500
// to 2,000 nodes drawn to PNG off screen (time and the process's peak), whose
// picture stays under the renderer's pixel cap.
#include "app/pages/meeting/minutes/meeting_minutes_tab.h"
#include "app/services/meeting/meeting_mind_map_renderer.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using nolk::bench::BenchClock;
using nolk::bench::elapsedMs;
using nolk::bench::residentMb;

namespace {

// Sections of headings, paragraphs and lists, a table in every `tableEvery`th.
QString minutesMarkdown(int sections, int tables)
{
    // 75 sections with 10 tables give one in every 7th: sections 0, 7 and so on up to 70 are
    // eleven candidates, and the countdown of `tables` stops after ten. The two max() calls keep
    // both divisors at 1 or more, so neither this division nor `i % every` meets a zero.
    const int every = std::max(1, sections / std::max(tables, 1));
    QString out;
    for (int i = 0; i < sections; ++i) {
        out += u"## 议题 "_s + QString::number(i)
            + u"\n\n### 讨论\n\n本节讨论**预算**与进度，负责人确认了 `v2` 的排期。\n"
              u"第二行紧跟其后。\n\n- 第一项\n- 第二项\n  - 子项\n\n"_s;
        // The count goes down just in sections that pass the first test, since && stops early.
        if (i % every == 0 && tables-- > 0)
            out += u"<!-- nolk-table:header-column -->\n| 事项 | 负责人 | 截止 |\n| --- | --- | --- |\n"
                   u"| 设计 | 李娜 | 周三 |\n| 接口 | 陈晨 | 今天<br>补齐 |\n| 发布 | 王磊 | **下周二** |\n\n"_s;
        if (i % 7 == 3)
            out += u"<!-- align:right -->\n右对齐的结论。\n\n"_s;
    }
    return out;
}

// The minutes are made once, before the loop. Times, memory and scroll frames are replaced by each
// iteration, so with two iterations the counters show the second.
void BM_MinutesTabRender(benchmark::State &state)
{
    const int sections = int(state.range(0));
    nolk::MeetingMinutes minutes;
    minutes.overview = u"本次会议确认了排期。"_s;
    // One table per 7.5 sections: 75 sections give 10, 300 give 40.
    minutes.topicsMarkdown = minutesMarkdown(sections, sections / 7.5);
    for (int i = 0; i < 20; ++i)
        minutes.todos.append(
            {u"t-"_s + QString::number(i), u"任务 "_s + QString::number(i), u"张三"_s, u"2025-03-07"_s});
    double buildMs = 0, layoutMs = 0, addedMb = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        const double before = residentMb();
        const auto start = BenchClock::now();
        nolk::MeetingMinutesTab::Params params;
        params.minutes = minutes;
        params.todos = minutes.todos;
        auto tab = std::make_unique<nolk::MeetingMinutesTab>(std::move(params));
        // Covers the constructor; sizing, showing and the first painting are timed apart below.
        buildMs = elapsedMs(start);
        const auto laying = BenchClock::now();
        tab->resize(760, 900);
        tab->show();
        QCoreApplication::processEvents();
        tab->repaint();
        layoutMs = elapsedMs(laying);
        // Read while the tab is alive and before it is scrolled, so what scrolling adds is not
        // counted.
        addedMb = residentMb() - before;
        // Scrolled through from top to end, a frame per 120 pixels.
        frames.clear();
        if (auto *scroll = tab->findChild<QScrollArea *>()) {
            QScrollBar *bar = scroll->verticalScrollBar();
            for (int y = 0; y <= bar->maximum(); y += 120) {
                const auto frame = BenchClock::now();
                bar->setValue(y);
                scroll->viewport()->repaint();
                frames.push_back(elapsedMs(frame));
            }
        }
    }
    state.counters["scroll_frames"] = double(frames.size());
    state.counters["scroll_p99_ms"] = nolk::bench::percentile(frames, 0.99);
    state.counters["scroll_worst_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["build_ms"] = buildMs;
    state.counters["layout_first_frame_ms"] = layoutMs;
    state.counters["added_mb"] = addedMb;
    state.counters["markdown_kb"] = double(minutes.topicsMarkdown.toUtf8().size()) / 1024.0;
}
BENCHMARK(BM_MinutesTabRender)->Arg(75)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(2);

// Every tenth node is a branch and the nine after it are its leaves, so 500 nodes make 50 branches
// of 9 leaves under one heading.
void BM_MindMapToPng(benchmark::State &state)
{
    const int nodes = int(state.range(0));
    QString markdown = u"# 周会\n"_s;
    for (int i = 0; i < nodes; ++i)
        markdown += (i % 10 == 0 ? u"- 分支 "_s : u"  - 叶子节点的一段较长文字 "_s) + QString::number(i) + u'\n';
    const nolk::MeetingMindMapColors colors = nolk::MeetingMindMapColors::from(
        nolk::NolkStyleResolver::resolve(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    const QString family = QGuiApplication::font().family();
    // Reset after the markdown and the colours are made, so the peak counts from here. `before` is
    // the size at this point and is taken off the peak at the end.
    nolk::test::resetPeakResident();
    const double before = residentMb();
    // A default QSize is -1 by -1, so the two pixel counters show -1 when no picture comes out.
    QSize pixels;
    for (auto _ : state) {
        const nolk::MeetingMindMapRenderer::Outcome outcome
            = nolk::MeetingMindMapRenderer::renderNow(markdown, colors, family);
        if (outcome.isSuccess() && outcome.value()) {
            // The PNG is decoded again to learn its size in pixels. That happens in this process
            // and inside the loop, so the decoding is part of both the time and the peak.
            QImage image;
            image.loadFromData(outcome.value()->pngBytes, "PNG");
            pixels = image.size();
            state.counters["png_kb"] = double(outcome.value()->pngBytes.size()) / 1024.0;
            state.counters["scale"] = outcome.value()->scale;
        }
    }
    state.counters["peak_added_mb"] = nolk::test::peakResidentKb().toDouble() / 1024.0 - before;
    state.counters["width_px"] = pixels.width();
    state.counters["height_px"] = pixels.height();
}
BENCHMARK(BM_MindMapToPng)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
