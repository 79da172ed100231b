// Find and replace in the minutes editor dialog over topics of 1,250 and
// 5,000 blocks, a common word three times in each: a new query found and
// all its matches highlighted to the repainted dialog (scan and paint apart
// too), a keystroke while find is open (its rescan and repaint), and the
// body scrolled through under the highlights (median, p99 and worst; the
// frames and keystrokes also in the thread's CPU time, which leaves out the
// waits of a loaded machine, and as the program paints them: only what they
// asked to repaint rather than the whole dialog).
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_bar.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_minutes_editor_dialog.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using namespace nolk::bench;

nolk::MeetingMinutesEditableDocument minutesOf(int blocks)
{
    nolk::MeetingMinutes minutes;
    minutes.overview = u"The overview of the week."_s;
    for (int b = 0; b < blocks; ++b)
        minutes.topicsMarkdown
            += u"Point "_s + QString::number(b) + u": the team reviewed the plan and the budget for 本周的发布.\n\n"_s;
    for (int t = 0; t < 20; ++t)
        minutes.todos.append({QString(u"t-"_s + QString::number(t)), QString(u"Check the item "_s + QString::number(t)),
                              u"王磊"_s, u"2025-03-07"_s, false, 0, false});
    return nolk::MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"周会"_s);
}

struct OpenedDialog {
    OpenedMinutesEditorDialog opened;
    nolk::MeetingMinutesEditorDialog *dialog = nullptr;
    nolk::MeetingMinutesFindController *find = nullptr;
};

// Opened on the topics with find open and empty.
OpenedDialog openDialog(int blocks)
{
    OpenedDialog opened {openMinutesEditorDialog(minutesOf(blocks))};
    opened.dialog = opened.opened.dialog;
    opened.find = opened.dialog->findScope()->controller();
    opened.find->open();
    QCoreApplication::processEvents();
    opened.dialog->repaint();
    return opened;
}

void close(OpenedDialog &)
{
    nolk::dismissAllNolkDialogs();
    QCoreApplication::processEvents();
}

void BM_MinutesFindAndHighlight(benchmark::State &state)
{
    OpenedDialog opened = openDialog(int(state.range(0)));
    std::vector<double> frames;
    std::vector<double> scans;
    std::vector<double> paints;
    std::vector<double> bare;
    std::vector<double> cpu;
    for (auto _ : state) {
        for (int i = 0; i < 12; ++i) {
            opened.find->changeQuery(QString());
            opened.dialog->repaint();
            // The same frame without highlights, for what they add.
            const auto unhighlighted = BenchClock::now();
            opened.dialog->repaint();
            bare.push_back(elapsedMs(unhighlighted));
            const auto start = BenchClock::now();
            const double startCpu = threadCpuMs();
            opened.find->changeQuery(u"the"_s);
            scans.push_back(elapsedMs(start));
            const auto painting = BenchClock::now();
            opened.dialog->repaint();
            paints.push_back(elapsedMs(painting));
            frames.push_back(elapsedMs(start));
            cpu.push_back(threadCpuMs() - startCpu);
        }
    }
    state.counters["matches"] = double(opened.find->matches().size());
    state.counters["median_ms"] = percentile(frames, 0.5);
    state.counters["worst_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["scan_median_ms"] = percentile(scans, 0.5);
    state.counters["paint_median_ms"] = percentile(paints, 0.5);
    state.counters["paint_without_matches_ms"] = percentile(bare, 0.5);
    state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
    state.counters["cpu_worst_ms"] = *std::max_element(cpu.begin(), cpu.end());
    // The frame as the program paints it: only what the new highlights asked to repaint.
    std::vector<double> appFrames;
    for (int i = 0; i < 12; ++i) {
        opened.find->changeQuery(QString());
        QCoreApplication::processEvents();
        const double startCpu = threadCpuMs();
        opened.find->changeQuery(u"the"_s);
        QCoreApplication::sendPostedEvents(opened.opened.window.get(), QEvent::UpdateRequest);
        appFrames.push_back(threadCpuMs() - startCpu);
        QCoreApplication::processEvents();
    }
    state.counters["app_frame_cpu_median_ms"] = percentile(appFrames, 0.5);
    state.counters["app_frame_cpu_worst_ms"] = *std::max_element(appFrames.begin(), appFrames.end());
    close(opened);
}
BENCHMARK(BM_MinutesFindAndHighlight)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MinutesFindKeystrokeWhileOpen(benchmark::State &state)
{
    OpenedDialog opened = openDialog(int(state.range(0)));
    nolk::RichTextEditorWidget *editor = opened.dialog->topicsEditor()->editor();
    editor->setFocus();
    QTextCursor cursor(editor->document()->findBlockByNumber(editor->document()->blockCount() / 2));
    editor->setTextCursor(cursor);
    const auto type = [&](std::vector<double> &times, std::vector<double> &cpu, bool wholeDialog = true) {
        for (int i = 0; i < 60; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, i % 2 ? u"t"_s : u" "_s);
            const auto start = BenchClock::now();
            const double startCpu = threadCpuMs();
            QCoreApplication::sendEvent(editor, &press);
            QCoreApplication::processEvents();
            if (wholeDialog)
                opened.dialog->repaint();
            times.push_back(elapsedMs(start));
            cpu.push_back(threadCpuMs() - startCpu);
        }
    };
    std::vector<double> closed;
    std::vector<double> open;
    std::vector<double> closedCpu;
    std::vector<double> openCpu;
    std::vector<double> appTimes;
    std::vector<double> appCpu;
    for (auto _ : state) {
        // The same keystrokes with an empty query, then with all matches of a common word to keep.
        type(closed, closedCpu);
        opened.find->changeQuery(u"the"_s);
        type(open, openCpu);
        // As the program paints them: only what the keystroke asked to repaint.
        type(appTimes, appCpu, false);
    }
    state.counters["without_matches_median_ms"] = percentile(closed, 0.5);
    state.counters["median_ms"] = percentile(open, 0.5);
    state.counters["p99_ms"] = percentile(open, 0.99);
    state.counters["worst_ms"] = *std::max_element(open.begin(), open.end());
    state.counters["cpu_without_matches_median_ms"] = percentile(closedCpu, 0.5);
    state.counters["cpu_median_ms"] = percentile(openCpu, 0.5);
    state.counters["cpu_p99_ms"] = percentile(openCpu, 0.99);
    state.counters["app_frame_cpu_median_ms"] = percentile(appCpu, 0.5);
    state.counters["app_frame_cpu_p99_ms"] = percentile(appCpu, 0.99);
    state.counters["app_frame_cpu_worst_ms"] = *std::max_element(appCpu.begin(), appCpu.end());
    close(opened);
}
BENCHMARK(BM_MinutesFindKeystrokeWhileOpen)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MinutesFindScrollHighlighted(benchmark::State &state)
{
    OpenedDialog opened = openDialog(int(state.range(0)));
    opened.find->changeQuery(u"the"_s);
    QScrollBar *bar = opened.dialog->scrollArea()->verticalScrollBar();
    std::vector<double> times;
    std::vector<double> cpu;
    for (auto _ : state) {
        // Every 200th step of the way: the frames are alike, the walk is long.
        const int step = std::max(120, bar->maximum() / 200);
        for (int value = 0; value <= bar->maximum(); value += step) {
            const auto start = BenchClock::now();
            const double startCpu = threadCpuMs();
            bar->setValue(value);
            QCoreApplication::processEvents();
            opened.dialog->repaint();
            times.push_back(elapsedMs(start));
            cpu.push_back(threadCpuMs() - startCpu);
        }
    }
    state.counters["frames"] = double(times.size());
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["worst_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    close(opened);
}
BENCHMARK(BM_MinutesFindScrollHighlighted)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
