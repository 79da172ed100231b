// Minutes import: minutes markdown holding one table of 1,000 and of 5,000
// rows (four columns, a cell line break every tenth row) read into an editor
// state, and written back; the two sizes run side by side, so the per-row
// time of the larger against the smaller shows whether the work grows with
// the rows alone. Then a 1 MB line (formatted text, code spans and
// formulas in one paragraph) read and written, its time per kilobyte beside
// that of the 5,000-row table; the line at 100 KB, 1 MB and 4 MB read (with
// the memory the read adds against the line's size) and opened in the
// editor, laid out to its first frame.
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "bench/meeting/minutes_editor_open.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using namespace nolk::bench;

QString tableMarkdown(int rows)
{
    QString markdown = u"## 表格\n\n| 项目 | 负责人 | 状态 | 备注 |\n| --- | --- | --- | --- |\n"_s;
    for (int row = 0; row < rows; ++row) {
        markdown += u"| 事项 "_s + QString::number(row) + u" | Ann | **进行中** | "_s
            + (row % 10 == 0 ? u"待评审<br>下周"_s : u"$x_"_s + QString::number(row) + u'$') + u" |\n"_s;
    }
    return markdown + u"\n下一步\n"_s;
}

QString longLineMarkdown(qsizetype bytes)
{
    QString line;
    qsizetype size = 0;
    for (int i = 0; size < bytes; ++i) {
        const QString piece = u"预算 **复核** `code` $x^2$ _第"_s + QString::number(i) + u"项_ text "_s;
        size += piece.toUtf8().size();
        line += piece;
    }
    return line + u'\n';
}

struct Timing {
    double readMs = 0;
    double writeMs = 0;
};

Timing importAndWrite(const QString &markdown)
{
    Timing timing;
    const auto start = BenchClock::now();
    const auto state = nolk::MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
    timing.readMs = elapsedMs(start);
    const auto writeStart = BenchClock::now();
    benchmark::DoNotOptimize(nolk::MeetingMinutesEditorCodec::markdownFromEditorState(*state));
    timing.writeMs = elapsedMs(writeStart);
    return timing;
}

// Both sizes read and written in each iteration; counters for each size and
// the ratios of the larger's times to the smaller's.
void measureGrowth(benchmark::State &state, const QString &small, const QString &large, const std::string &smallName,
                   const std::string &largeName)
{
    Timing smallTiming;
    Timing largeTiming;
    for (auto _ : state) {
        smallTiming = importAndWrite(small);
        largeTiming = importAndWrite(large);
    }
    const std::string ratio = "_ratio_" + largeName + "_to_" + smallName;
    state.counters["read_" + smallName + "_ms"] = smallTiming.readMs;
    state.counters["read_" + largeName + "_ms"] = largeTiming.readMs;
    state.counters["read" + ratio] = largeTiming.readMs / std::max(smallTiming.readMs, 1e-3);
    state.counters["write_" + largeName + "_ms"] = largeTiming.writeMs;
    state.counters["write" + ratio] = largeTiming.writeMs / std::max(smallTiming.writeMs, 1e-3);
}

// About 5 when the import grows with the rows alone, 25 when quadratic.
void BM_MinutesTableImportGrowth(benchmark::State &state)
{
    measureGrowth(state, tableMarkdown(1000), tableMarkdown(5000), "1000_rows", "5000_rows");
}
BENCHMARK(BM_MinutesTableImportGrowth)->Unit(benchmark::kMillisecond)->Iterations(3);

// About 5 when a line's cost grows with its length alone.
void BM_MinutesLongLineImport(benchmark::State &state)
{
    measureGrowth(state, longLineMarkdown(200 * 1024), longLineMarkdown(1024 * 1024), "200kb_line", "1mb_line");
}
BENCHMARK(BM_MinutesLongLineImport)->Unit(benchmark::kMillisecond)->Iterations(2);

// The line read at each size: the time per kilobyte stays level when the
// read grows with the line alone; the memory the read adds at its peak, and
// what the editor state still holds once the freed heap is given back, as
// multiples of the line's UTF-8 size.
void BM_MinutesLongLineReadGrowth(benchmark::State &state)
{
    const QString markdown = longLineMarkdown(qsizetype(state.range(0)) * 1024);
    const double kilobytes = double(markdown.toUtf8().size()) / 1024.0;
    double readMs = 0;
    double addedMb = 0;
    double heldMb = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMb();
        const auto start = BenchClock::now();
        auto editorState = nolk::MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
        readMs = elapsedMs(start);
        // The most over the runs: a later one reuses the heap an earlier one freed.
        addedMb = std::max(addedMb, residentMb() - before);
        // What the state holds, once the heap the read freed is given back.
        malloc_trim(0);
        heldMb = std::max(heldMb, residentMb() - before);
        benchmark::DoNotOptimize(editorState->document().childCount({}));
    }
    state.counters["read_ms"] = readMs;
    state.counters["read_ms_per_kb"] = readMs / kilobytes;
    state.counters["added_to_input"] = addedMb * 1024.0 / kilobytes;
    state.counters["held_to_input"] = heldMb * 1024.0 / kilobytes;
}
BENCHMARK(BM_MinutesLongLineReadGrowth)->Arg(100)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(2);

// The line read and shown in the editor: the read, then the editor laid
// out to its first frame (its whole height, as the section showing it
// measures it), then the turns in which it shows the rest of the line a few
// pieces a turn (the longest, and all of them), with the memory the editor
// adds against the line's size; then keys typed in the line's middle (each
// the key through its transaction to the repainted view), and Enter there.
void BM_MinutesLongLineOpenInEditor(benchmark::State &state)
{
    const QString markdown = longLineMarkdown(qsizetype(state.range(0)) * 1024);
    const double kilobytes = double(markdown.toUtf8().size()) / 1024.0;
    double readMs = 0;
    double layoutMs = 0;
    double addedMb = 0;
    double worstShowTurnMs = 0;
    double showAllMs = 0;
    int showTurns = 0;
    double enterMs = 0;
    std::vector<double> keys;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMb();
        const OpenedMinutesEditor opened = openMinutesEditor(markdown);
        readMs = opened.readMs;
        layoutMs = opened.layoutMs;
        const auto showStart = BenchClock::now();
        worstShowTurnMs = 0;
        for (showTurns = 0; !opened.editor->showsAllText(); ++showTurns) {
            const auto turnStart = BenchClock::now();
            QCoreApplication::processEvents();
            worstShowTurnMs = std::max(worstShowTurnMs, elapsedMs(turnStart));
        }
        showAllMs = elapsedMs(showStart);
        malloc_trim(0);
        addedMb = residentMb() - before;
        opened.state->setSelection(
            nolk::RichTextSelection::collapsed({0}, opened.state->document().textLength({0}) / 2));
        keys.clear();
        for (int i = 0; i < 5; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
            const auto start = BenchClock::now();
            QCoreApplication::sendEvent(opened.editor.get(), &press);
            opened.editor->viewport()->repaint();
            keys.push_back(elapsedMs(start));
        }
        // Enter there: the line's second half becomes a paragraph of its own.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        const auto enterStart = BenchClock::now();
        QCoreApplication::sendEvent(opened.editor.get(), &enter);
        opened.editor->viewport()->repaint();
        enterMs = elapsedMs(enterStart);
    }
    state.counters["read_ms"] = readMs;
    state.counters["layout_first_frame_ms"] = layoutMs;
    state.counters["show_worst_turn_ms"] = worstShowTurnMs;
    state.counters["show_all_ms"] = showAllMs;
    state.counters["show_turns"] = showTurns;
    state.counters["editor_added_to_input"] = addedMb * 1024.0 / kilobytes;
    state.counters["key_median_ms"] = percentile(keys, 0.5);
    state.counters["key_worst_ms"] = *std::max_element(keys.begin(), keys.end());
    state.counters["enter_ms"] = enterMs;
}
BENCHMARK(BM_MinutesLongLineOpenInEditor)->Arg(100)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
