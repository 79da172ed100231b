// Minutes editor tables: a minutes section holding 5 and 20 tables of 30 x 6
// cells between paragraphs, in the section editor with its table views, on
// a page that scrolls as the editor dialog's does.
// Opening it (markdown decoded, the section laid out, the tables' widths and
// row heights corrected and the first frame painted), and a keystroke in a
// cell of the middle table scrolled into view, in its row 15 (a band in the
// middle of the table) or row 1 (the first band): the key event through its
// transaction, the tables' layout pass after it and the repainted page:
// median, p99, worst; on the wall clock and in the thread's CPU time, which
// leaves out the waits of a loaded machine; and the median and worst of each
// of the three parts.
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using namespace nolk::bench;

constexpr int kRows = 30;
constexpr int kColumns = 6;

QString tablesMarkdown(int tables)
{
    QString markdown;
    for (int t = 0; t < tables; ++t) {
        markdown += u"## 议题 "_s + QString::number(t) + u"\n\n本议题的讨论记录 and the notes of topic "_s
            + QString::number(t) + u".\n\n"_s;
        for (int row = 0; row < kRows; ++row) {
            markdown += u'|';
            for (int column = 0; column < kColumns; ++column)
                markdown += u" 单元格 "_s + QString::number(row) + u'-' + QString::number(column)
                    + (column == 2 ? u" with a longer note"_s : QString()) + u" |"_s;
            markdown += u'\n';
            if (row == 0)
                markdown += u'|' + u" --- |"_s.repeated(kColumns) + u'\n';
        }
        markdown += u'\n';
    }
    return markdown;
}

// The section in a page that scrolls, as the editor dialog holds it.
struct OpenedSection {
    std::unique_ptr<nolk::RichTextEditorState> state;
    std::unique_ptr<QScrollArea> page;
    nolk::MeetingMinutesSectionEditor *section = nullptr;
};

// Until the last table carries its corrected widths: the section is settled.
void settle(const OpenedSection &opened)
{
    const auto tables = opened.state->document().topLevelTables();
    for (int turn = 0; turn < 1000; ++turn) {
        QCoreApplication::processEvents();
        if (tables.isEmpty()
            || nolk::RichTextDocument::cellLayout(tables.last().table->cellAt(0, 0)).contains(u"width"_s))
            break;
    }
    QCoreApplication::processEvents();
}

OpenedSection openSection(const QString &markdown)
{
    OpenedSection opened;
    opened.state = nolk::MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
    opened.page = std::make_unique<QScrollArea>();
    nolk::NolkThemeScope::install(opened.page.get(),
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    opened.section = new nolk::MeetingMinutesSectionEditor(opened.state.get(), content);
    layout->addWidget(opened.section);
    layout->addStretch();
    opened.page->setWidgetResizable(true);
    // A scroll bar that shows up later would lay the whole section out again at a new width.
    opened.page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    opened.page->setWidget(content);
    opened.page->resize(780, 900);
    opened.page->show();
    opened.section->editor()->setFocus();
    settle(opened);
    // The whole section laid out, as its height needs it, then the first frame.
    opened.section->editor()->document()->documentLayout()->documentSize();
    opened.page->viewport()->repaint();
    return opened;
}

void BM_MinutesTablesOpen(benchmark::State &state)
{
    const QString markdown = tablesMarkdown(int(state.range(0)));
    double openMs = 0;
    double addedMb = 0;
    for (auto _ : state) {
        const double before = residentMb();
        const auto start = BenchClock::now();
        OpenedSection opened = openSection(markdown);
        openMs = elapsedMs(start);
        addedMb = residentMb() - before;
        benchmark::DoNotOptimize(opened.section->sectionHeight());
    }
    state.counters["open_ms"] = openMs;
    state.counters["added_mb"] = addedMb;
}
BENCHMARK(BM_MinutesTablesOpen)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MinutesTablesKeystrokeInACell(benchmark::State &state)
{
    OpenedSection opened = openSection(tablesMarkdown(int(state.range(0))));
    const auto tables = opened.state->document().topLevelTables();
    const int middle = tables[tables.size() / 2].index;
    const int row = int(state.range(1));
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> keys;
    std::vector<double> passes;
    std::vector<double> paints;
    for (auto _ : state) {
        // Column 2 of the middle table.
        opened.state->setSelection(nolk::RichTextSelection::collapsed({middle, row * kColumns + 2, 0}, 0),
                                   nolk::RichTextSelectionReason::uiEvent);
        QCoreApplication::processEvents();
        // The page scrolled to the caret, as typing there shows it.
        nolk::RichTextEditorWidget *editor = opened.section->editor();
        const QPoint caret = editor->viewport()->mapTo(opened.page->widget(), editor->cursorRect().center());
        opened.page->ensureVisible(caret.x(), caret.y(), 0, 300);
        QCoreApplication::processEvents();
        times.clear();
        cpu.clear();
        for (int i = 0; i < 200; ++i) {
            const QChar c = i % 2 ? u'字' : u'a';
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
            const auto start = BenchClock::now();
            const double startCpu = threadCpuMs();
            QCoreApplication::sendEvent(opened.section->editor(), &press);
            keys.push_back(elapsedMs(start));
            // The tables' layout pass runs on the next turn of the loop.
            const auto pass = BenchClock::now();
            QCoreApplication::processEvents();
            passes.push_back(elapsedMs(pass));
            const auto paint = BenchClock::now();
            opened.page->viewport()->repaint();
            paints.push_back(elapsedMs(paint));
            times.push_back(elapsedMs(start));
            cpu.push_back(threadCpuMs() - startCpu);
        }
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    state.counters["cpu_worst_ms"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["key_median_ms"] = percentile(keys, 0.5);
    state.counters["key_worst_ms"] = *std::max_element(keys.begin(), keys.end());
    state.counters["pass_median_ms"] = percentile(passes, 0.5);
    state.counters["pass_worst_ms"] = *std::max_element(passes.begin(), passes.end());
    state.counters["paint_median_ms"] = percentile(paints, 0.5);
    state.counters["paint_worst_ms"] = *std::max_element(paints.begin(), paints.end());
}
BENCHMARK(BM_MinutesTablesKeystrokeInACell)
    ->ArgNames({"tables", "row"})
    ->Args({5, 15})
    ->Args({20, 15})
    ->Args({5, 1})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
