// The minutes editor dialog over minutes of 50 and 200 topic sections (a
// table every tenth, 40 action items): opening it on the topics (both
// editors decoded and laid out, the task rows built, the first frame
// painted), a keystroke in the topics editor through the merged undo and
// the toolbar's refresh to the repainted view, and the body scrolled through
// (median, p99 and worst of each). Then the dialog opened on an overview of
// one long line.
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_minutes_editor_dialog.h"
#include "bench/support/bench_widgets_run.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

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

// The dialog opened on minutes whose overview is one long line of
// formatted text (100 KB, 1 MB and 4 MB): the whole open, the longest turn
// of the event loop in it (the dialog built, then each turn until the
// line is read, written into the editor and shown whole) and the turns it
// took, with the process's peak memory over the line's size and what it
// holds once the line shows (both over what it held before, a first
// dialog opened and closed); then in the
// line's middle keys typed, an Enter, a Backspace that joins the halves
// again and the undo of that, each the longest turn from the key until the
// editor shows all of its text again; and the body scrolled through it.
void BM_MinutesEditorDialogLongLineOpen(benchmark::State &state)
{
    nolk::MeetingMinutes minutes;
    const qsizetype bytes = qsizetype(state.range(0)) * 1024;
    for (qsizetype i = 0, size = 0; size < bytes; ++i) {
        const QString piece = u"预算 **复核** `code` _第"_s + QString::number(i) + u"项_ text "_s;
        size += piece.toUtf8().size();
        minutes.overview += piece;
    }
    minutes.topicsMarkdown = u"## 议题\n\n下一步"_s;
    const auto document = nolk::MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"周会"_s);
    const double lineMb = double(minutes.overview.toUtf8().size()) / (1024.0 * 1024.0);
    double openMs = 0;
    double worstTurnMs = 0;
    int turns = 0;
    double peakMb = 0;
    double heldMb = 0;
    std::vector<double> keys;
    double enterMs = 0;
    double joinMs = 0;
    double undoMs = 0;
    double scrollWorstMs = 0;
    for (auto _ : state) {
        QWidget window;
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        new QVBoxLayout(&window);
        window.resize(1280, 900);
        window.show();
        QCoreApplication::processEvents();
        // What any dialog costs the first time (fonts, styles) is paid before the measure.
        {
            const OpenedMinutesEditorDialog first = openMinutesEditorDialog(minutesOf(1));
            nolk::dismissAllNolkDialogs();
            QCoreApplication::processEvents();
        }
        // The peak from here, over what the process holds before the dialog.
        nolk::test::resetPeakResident();
        const double before = residentMb();
        nolk::NolkDialogRoute::Setup setup;
        setup.barrierDismissible = false;
        setup.maxWidth = nolk::MeetingMinutesEditorChrome::kWidth;
        setup.maxHeightFactor = nolk::MeetingMinutesEditorChrome::kMaxHeightFactor;
        nolk::MeetingMinutesEditorDialog *dialog = nullptr;
        const auto start = BenchClock::now();
        static_cast<void>(nolk::NolkDialogRoute::present(
            &window,
            [&](nolk::NolkDialogRoute &route) -> QWidget * {
                dialog = new nolk::MeetingMinutesEditorDialog(route, document, nolk::MeetingMinutesSectionId::overview,
                                                              u"周会"_s, {});
                return dialog;
            },
            setup));
        worstTurnMs = elapsedMs(start);
        nolk::RichTextEditorWidget *editor = dialog->overviewEditor()->editor();
        // Each turn until the editor shows all of its text, the longest.
        const auto untilShown = [&](int least) {
            double worst = 0;
            int count = 0;
            for (; count < 20000 && (dialog->loading() || !editor->showsAllText() || count < least); ++count) {
                const auto turnStart = BenchClock::now();
                // The read runs on a worker: a turn with nothing to do waits for it, not counted as a turn's work.
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                worst = std::max(worst, elapsedMs(turnStart));
                if (dialog->loading())
                    QThread::usleep(200);
            }
            return std::pair(worst, count);
        };
        // Until the whole line shows, then some turns more for what follows it.
        const auto [openWorst, openTurns] = untilShown(50);
        worstTurnMs = std::max(worstTurnMs, openWorst);
        turns = openTurns;
        openMs = elapsedMs(start);
        peakMb = nolk::test::peakResidentKb().toDouble() / 1024.0 - before;
        heldMb = residentMb() - before;
        nolk::RichTextEditorState *editorState = dialog->overviewEditorState();
        const int middle = editorState->document().textLength({0}) / 2;
        editorState->setSelection(nolk::RichTextSelection::collapsed({0}, middle));
        QCoreApplication::processEvents();
        keys.clear();
        for (int i = 0; i < 5; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
            const auto keyStart = BenchClock::now();
            QCoreApplication::sendEvent(editor, &press);
            QCoreApplication::processEvents();
            keys.push_back(elapsedMs(keyStart));
        }
        // A key and the turns it leaves, as the longest turn.
        const auto keyTurns = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
            const auto keyStart = BenchClock::now();
            QCoreApplication::sendEvent(editor, &press);
            double worst = elapsedMs(keyStart);
            worst = std::max(worst, untilShown(3).first);
            return worst;
        };
        editor->setFocus();
        enterMs = keyTurns(Qt::Key_Return, Qt::NoModifier, u"\r"_s);
        joinMs = keyTurns(Qt::Key_Backspace, Qt::NoModifier, {});
        undoMs = keyTurns(Qt::Key_Z, Qt::ControlModifier, {});
        // The body scrolled through the line in a hundred steps, each to its repainted frame.
        QScrollBar *bar = dialog->scrollArea()->verticalScrollBar();
        scrollWorstMs = 0;
        for (int step = 0; step <= 100; ++step) {
            const auto frameStart = BenchClock::now();
            bar->setValue(bar->maximum() * step / 100);
            QCoreApplication::processEvents();
            dialog->repaint();
            scrollWorstMs = std::max(scrollWorstMs, elapsedMs(frameStart));
        }
        nolk::dismissAllNolkDialogs();
        QCoreApplication::processEvents();
    }
    state.counters["open_ms"] = openMs;
    state.counters["worst_turn_ms"] = worstTurnMs;
    state.counters["turns"] = turns;
    state.counters["peak_x_line"] = lineMb > 0 ? peakMb / lineMb : 0;
    state.counters["held_x_line"] = lineMb > 0 ? heldMb / lineMb : 0;
    state.counters["key_median_ms"] = percentile(keys, 0.5);
    state.counters["key_worst_ms"] = *std::max_element(keys.begin(), keys.end());
    state.counters["enter_ms"] = enterMs;
    state.counters["join_ms"] = joinMs;
    state.counters["undo_join_ms"] = undoMs;
    state.counters["scroll_worst_ms"] = scrollWorstMs;
}
BENCHMARK(BM_MinutesEditorDialogLongLineOpen)
    ->Arg(100)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
