// The minutes editor dialog over minutes of 50 and 200 topic sections (a
// table every tenth, 40 action items): opening it on the topics (both
// editors decoded and laid out, the task rows built, the first frame
// painted), a keystroke in the topics editor through the merged undo and
// the toolbar's refresh to the repainted view, and the body scrolled through
// (median, p99 and worst of each).
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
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
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using namespace nolk::bench;

nolk::MeetingMinutesEditableDocument minutesOf(int sections)
{
    nolk::MeetingMinutes minutes;
    minutes.overview = u"本次会议确认了**新版首页**的排期，and the release plan for next week.\n\n"_s.repeated(4);
    for (int s = 0; s < sections; ++s) {
        minutes.topicsMarkdown += u"## 议题 "_s + QString::number(s) + u"\n\n- 讨论要点 one\n- 讨论要点 two\n\n"_s;
        if (s % 10 == 0)
            minutes.topicsMarkdown
                += u"| 事项 | 负责人 | 截止 |\n| --- | --- | --- |\n| 设计 | 李娜 | 周三 |\n| 接口 | 陈晨 | 今天 |\n\n"_s;
    }
    for (int t = 0; t < 40; ++t)
        minutes.todos.append({QString(u"t-"_s + QString::number(t)), QString(u"跟进事项 "_s + QString::number(t)),
                              u"王磊"_s, u"2025-03-07"_s, t % 3 == 0, 0, false});
    return nolk::MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"周会"_s);
}

void BM_MinutesEditorDialogOpen(benchmark::State &state)
{
    const nolk::MeetingMinutesEditableDocument document = minutesOf(int(state.range(0)));
    double openMs = 0;
    double addedMb = 0;
    for (auto _ : state) {
        const double before = residentMb();
        const auto start = BenchClock::now();
        OpenedMinutesEditorDialog opened = openMinutesEditorDialog(document);
        openMs = elapsedMs(start);
        addedMb = residentMb() - before;
        nolk::dismissAllNolkDialogs();
        QCoreApplication::processEvents();
    }
    state.counters["open_ms"] = openMs;
    state.counters["added_mb"] = addedMb;
}
BENCHMARK(BM_MinutesEditorDialogOpen)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MinutesEditorDialogKeystroke(benchmark::State &state)
{
    OpenedMinutesEditorDialog opened = openMinutesEditorDialog(minutesOf(int(state.range(0))));
    nolk::RichTextEditorWidget *editor = opened.dialog->topicsEditor()->editor();
    editor->setFocus();
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < 200; ++i) {
            const QChar c = i % 2 ? u'字' : u'a';
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
            const auto start = BenchClock::now();
            QCoreApplication::sendEvent(editor, &press);
            // The toolbar's refresh and the section's height pass run on the next turns.
            QCoreApplication::processEvents();
            opened.dialog->repaint();
            times.push_back(elapsedMs(start));
        }
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
    nolk::dismissAllNolkDialogs();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_MinutesEditorDialogKeystroke)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MinutesEditorDialogScroll(benchmark::State &state)
{
    OpenedMinutesEditorDialog opened = openMinutesEditorDialog(minutesOf(int(state.range(0))));
    QScrollBar *bar = opened.dialog->scrollArea()->verticalScrollBar();
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int value = 0; value <= bar->maximum(); value += 120) {
            const auto start = BenchClock::now();
            bar->setValue(value);
            opened.dialog->repaint();
            times.push_back(elapsedMs(start));
        }
    }
    state.counters["frames"] = double(times.size());
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["worst_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    nolk::dismissAllNolkDialogs();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_MinutesEditorDialogScroll)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
