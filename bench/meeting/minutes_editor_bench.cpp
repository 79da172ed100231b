// Minutes editor: a minutes document of 1,250 and 5,000 blocks (groups,
// items, paragraphs, nested lists, a table every fifty blocks, formulas,
// Chinese and English): opening it (markdown decoded into the document, the
// editor laid out and its first frame painted) with the resident memory it
// adds and the process's peak; a keystroke in its middle (the key event
// through its transaction to the repainted view: median, p99 and worst);
// and writing it back as minutes markdown.
#include "bench/meeting/minutes_editor_open.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

using namespace nolk::bench;

// Minutes markdown of about `blocks` top-level blocks and list items.
QString minutesMarkdown(int blocks)
{
    QString markdown;
    int count = 0;
    for (int group = 0; count < blocks; ++group) {
        markdown += u"## 第 "_s + QString::number(group) + u" 组：Budget review\n\n"_s;
        markdown += u"### 事项 "_s + QString::number(group) + u"\n\n"_s;
        markdown += u"本次会议讨论了**预算**与进度，并约定下周复核 $E=mc^2$ 的推导。"
                    u"The team agreed to ship the _first_ milestone and to keep <u>risks</u> visible.\n\n"_s;
        markdown += u"<!-- align:right -->\n记录人：Ann\n\n"_s;
        markdown += u"- 负责人：张三  \n  截止：周五\n  - 子任务一\n  - 子任务二\n- 风险：依赖外部接口\n"_s;
        markdown += u"1. 发布\n2. 测试\n3. 复盘\n\n"_s;
        count += 12;
        if (group % 4 == 3) {
            markdown += u"<!-- nolk-table:header-column -->\n| 项目 | 负责人 | 状态 |\n| --- | --- | --- |\n"
                        u"| A | 张三 | 进行中<br>待评审 |\n| B | 李四 | 完成 |\n\n"_s;
            ++count;
        }
    }
    return markdown;
}

void BM_MinutesEditorOpen(benchmark::State &state)
{
    const QString markdown = minutesMarkdown(int(state.range(0)));
    double decodeMs = 0;
    double layoutMs = 0;
    double addedMb = 0;
    for (auto _ : state) {
        const double before = residentMb();
        const OpenedMinutesEditor opened = openMinutesEditor(markdown);
        decodeMs = opened.readMs;
        layoutMs = opened.layoutMs;
        addedMb = residentMb() - before;
        benchmark::DoNotOptimize(opened.editor->document()->blockCount());
    }
    state.counters["decode_ms"] = decodeMs;
    state.counters["layout_first_frame_ms"] = layoutMs;
    state.counters["added_mb"] = addedMb;
    state.counters["peak_mb"] = nolk::test::peakResidentKb().toDouble() / 1024.0;
    state.counters["markdown_kb"] = double(markdown.toUtf8().size()) / 1024.0;
}
BENCHMARK(BM_MinutesEditorOpen)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MinutesEditorKeystrokeInTheMiddle(benchmark::State &state)
{
    OpenedMinutesEditor opened = openMinutesEditor(minutesMarkdown(int(state.range(0))));
    const int middle = opened.state->document().childCount({}) / 2;
    std::vector<double> times;
    for (auto _ : state) {
        opened.state->setSelection(nolk::RichTextSelection::collapsed({middle}, 0));
        times.clear();
        for (int i = 0; i < 200; ++i) {
            const QChar c = i % 2 ? u'字' : u'a';
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
            const auto start = BenchClock::now();
            QCoreApplication::sendEvent(opened.editor.get(), &press);
            opened.editor->viewport()->repaint();
            times.push_back(elapsedMs(start));
        }
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_MinutesEditorKeystrokeInTheMiddle)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MinutesEditorEncode(benchmark::State &state)
{
    const auto editorState
        = nolk::MeetingMinutesEditorCodec::createEditorStateFromMarkdown(minutesMarkdown(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(nolk::MeetingMinutesEditorCodec::markdownFromEditorState(*editorState));
}
BENCHMARK(BM_MinutesEditorEncode)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
