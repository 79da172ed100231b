// Chat markdown: replies built from hostile long input, each the one reply of
// a conversation opened in the chat's message list offscreen and then
// scrolled from its top to its bottom: one paragraph of 100 KB of code spans,
// `*a` 50,000 times, a 5.9 MB line of words and a table of 50,000 rows. For
// each, the longest turn of the event loop from the open until the reply is
// built and idle, the longest scroll frame, and the peak resident memory the
// reply added, beyond what a short reply's row adds opened the same way in
// the same run, against the reply's own size (its UTF-8 bytes): the window
// must answer within 100 ms a turn and the reply take under ten times its size.
// The first reply of a kind in a process also loads code and fonts that every
// later one shares: the "warmed" runs open a reply of the input's first
// thirty-second before, so that their figure is the reply's own memory. The
// parse runs read the input alone, without a view. Run one benchmark a
// process: memory freed by an earlier one is reused.
#include "app/markdown/chat_markdown_document.h"
#include "app/widgets/business/markdown/chat_markdown_table.h"
#include "bench/support/bench_chat_list_scene.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using nolk::bench::BenchClock;
using nolk::bench::chatListBenchMessage;
using nolk::bench::ChatListBenchScene;
using nolk::bench::elapsedMs;

enum class LongInput { yardstick, codeSpans, emphasis, line, table };

QString longBenchInput(LongInput input)
{
    QString text;
    switch (input) {
    case LongInput::yardstick: text = u"A short reply with **bold** and `code`."_s; break;
    case LongInput::codeSpans:
        while (text.size() < 100 * 1024)
            text += u"`a` b "_s;
        break;
    case LongInput::emphasis: text = u"*a"_s.repeated(50000); break;
    case LongInput::line: {
        const QString words = u"the quick brown fox jumps over the lazy dog and keeps on running "_s;
        text = words.repeated(int(5.9 * 1024 * 1024 / double(words.size())) + 1);
        break;
    }
    case LongInput::table:
        text = u"| Row | Name | Value |\n|---|---|---|\n"_s;
        for (int row = 0; row < 50000; ++row)
            text += u"| "_s + QString::number(row) + u" | item "_s + QString::number(row * 7) + u" | "_s
                + QString::number(row * 0.25) + u" |\n"_s;
        break;
    }
    return text;
}

// The process's peak resident memory since the last reset, in megabytes.
double peakResidentMb()
{
    return nolk::test::peakResidentKb().toDouble() / 1024.0;
}

bool longBenchBuilt(const nolk::ChatMessageList *list)
{
    const QList<nolk::ChatMessageItem *> items = list->builtItems();
    return !items.isEmpty() && std::all_of(items.begin(), items.end(), [](const nolk::ChatMessageItem *item) {
        return item->isComplete();
    });
}

struct LongBenchFigures {
    double openMs = 0;
    double longestTurnMs = 0;
    double longestScrollFrameMs = 0;
    double meanScrollFrameMs = 0;
    double peakAddedMb = 0;
    double openPeakAddedMb = 0;
    double residentAddedMb = 0;
    int turns = 0;
};

// The conversation of one question and the reply `body` opened, built and
// scrolled through.
LongBenchFigures longBenchOpen(const QString &body)
{
    LongBenchFigures figures;
    ChatListBenchScene scene;
    nolk::ChatMessageListInputs inputs;
    inputs.messages = {chatListBenchMessage(0, {}), chatListBenchMessage(1, body)};
    inputs.hasMoreOlder = false;
    nolk::bench::chatListBenchSettle();
    const double before = nolk::bench::residentMb();
    nolk::test::resetPeakResident();
    const auto opened = BenchClock::now();
    auto turn = BenchClock::now();
    scene.list->setInputs(inputs);
    // The turns until the reply is built, and a few idle ones after.
    int idle = 0;
    while (idle < 20 && elapsedMs(opened) < 600000) {
        QCoreApplication::processEvents();
        figures.longestTurnMs = std::max(figures.longestTurnMs, elapsedMs(turn));
        ++figures.turns;
        idle = longBenchBuilt(scene.list) ? idle + 1 : 0;
        turn = BenchClock::now();
    }
    figures.openMs = elapsedMs(opened);
    figures.openPeakAddedMb = peakResidentMb() - before;
    figures.residentAddedMb = nolk::bench::residentMb() - before;
    // From the reply's top to its bottom, 400 pixels a frame.
    scene.list->jumpTo(scene.list->maxOffset());
    QCoreApplication::processEvents();
    int frames = 0;
    for (qreal offset = scene.list->maxOffset(); offset >= 0; offset -= 400) {
        const auto frame = BenchClock::now();
        scene.list->jumpTo(offset);
        QCoreApplication::processEvents();
        const double frameMs = elapsedMs(frame);
        figures.longestScrollFrameMs = std::max(figures.longestScrollFrameMs, frameMs);
        figures.meanScrollFrameMs += frameMs;
        ++frames;
    }
    figures.meanScrollFrameMs /= std::max(1, frames);
    figures.peakAddedMb = peakResidentMb() - before;
    return figures;
}

// The hostile reply, and as yardstick a short one opened the same way before
// it: what a reply's row costs whatever its length.
void longBenchOpen(benchmark::State &state, LongInput input, bool warmed = false)
{
    const QString body = longBenchInput(input);
    const double inputMb = double(body.toUtf8().size()) / (1024.0 * 1024.0);
    LongBenchFigures figures;
    LongBenchFigures yardstick;
    // The first row of a run loads fonts and styles: it is left out.
    longBenchOpen(longBenchInput(LongInput::yardstick));
    nolk::bench::chatListBenchSettle();
    if (warmed) {
        longBenchOpen(body.first(body.size() / 32));
        nolk::bench::chatListBenchSettle();
    }
    for (auto _ : state) {
        yardstick = longBenchOpen(longBenchInput(LongInput::yardstick));
        nolk::bench::chatListBenchSettle();
        figures = longBenchOpen(body);
        nolk::bench::chatListBenchSettle();
        benchmark::ClobberMemory();
    }
    state.counters["input_mb"] = inputMb;
    state.counters["open_ms"] = figures.openMs;
    state.counters["turns"] = figures.turns;
    // Under 100: the window answers within 100 ms at every turn.
    state.counters["longest_turn_ms"] = figures.longestTurnMs;
    state.counters["longest_scroll_frame_ms"] = figures.longestScrollFrameMs;
    state.counters["mean_scroll_frame_ms"] = figures.meanScrollFrameMs;
    state.counters["yardstick_longest_turn_ms"] = yardstick.longestTurnMs;
    state.counters["peak_added_mb"] = figures.peakAddedMb;
    state.counters["yardstick_peak_added_mb"] = yardstick.peakAddedMb;
    // Under 10: beyond what a short reply's row takes, the reply takes less than ten times its size.
    state.counters["peak_over_input"] = (figures.peakAddedMb - yardstick.peakAddedMb) / inputMb;
    // Where the peak is reached: by the time the reply is built, and what it holds then.
    state.counters["open_peak_over_input"] = (figures.openPeakAddedMb - yardstick.peakAddedMb) / inputMb;
    state.counters["built_resident_over_input"] = figures.residentAddedMb / inputMb;
}

// The chain from the pre-passes to the blocks alone, after a short read of
// the same input: its peak and what it keeps against the input's size.
void longBenchParse(benchmark::State &state, LongInput input)
{
    const QString body = longBenchInput(input);
    const double inputMb = double(body.toUtf8().size()) / (1024.0 * 1024.0);
    nolk::ChatMarkdownBlockStream(false).update(body.first(body.size() / 32));
    double peakMb = 0;
    double keptMb = 0;
    for (auto _ : state) {
        const double before = nolk::bench::residentMb();
        nolk::test::resetPeakResident();
        nolk::ChatMarkdownBlockStream stream(false);
        stream.update(body);
        keptMb = nolk::bench::residentMb() - before;
        peakMb = peakResidentMb() - before;
        benchmark::DoNotOptimize(stream.blocks().size());
    }
    state.counters["input_mb"] = inputMb;
    state.counters["parse_peak_over_input"] = peakMb / inputMb;
    state.counters["parse_resident_over_input"] = keptMb / inputMb;
}

void BM_ChatLongCodeSpans(benchmark::State &state)
{
    longBenchOpen(state, LongInput::codeSpans);
}
BENCHMARK(BM_ChatLongCodeSpans)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongCodeSpansWarmed(benchmark::State &state)
{
    longBenchOpen(state, LongInput::codeSpans, true);
}
BENCHMARK(BM_ChatLongCodeSpansWarmed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongCodeSpansParse(benchmark::State &state)
{
    longBenchParse(state, LongInput::codeSpans);
}
BENCHMARK(BM_ChatLongCodeSpansParse)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongEmphasis(benchmark::State &state)
{
    longBenchOpen(state, LongInput::emphasis);
}
BENCHMARK(BM_ChatLongEmphasis)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongEmphasisWarmed(benchmark::State &state)
{
    longBenchOpen(state, LongInput::emphasis, true);
}
BENCHMARK(BM_ChatLongEmphasisWarmed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongEmphasisParse(benchmark::State &state)
{
    longBenchParse(state, LongInput::emphasis);
}
BENCHMARK(BM_ChatLongEmphasisParse)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongLine(benchmark::State &state)
{
    longBenchOpen(state, LongInput::line);
}
BENCHMARK(BM_ChatLongLine)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongTable(benchmark::State &state)
{
    longBenchOpen(state, LongInput::table);
}
BENCHMARK(BM_ChatLongTable)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongTableWarmed(benchmark::State &state)
{
    longBenchOpen(state, LongInput::table, true);
}
BENCHMARK(BM_ChatLongTableWarmed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatLongTableParse(benchmark::State &state)
{
    longBenchParse(state, LongInput::table);
}
BENCHMARK(BM_ChatLongTableParse)->Unit(benchmark::kMillisecond)->Iterations(1);

// A paragraph of one line of words, `state.range(0)` kilobytes long, opened
// and scrolled through from its end to its start: the longest and the mean
// frame, which stay as they are whatever its length (only the pieces near
// the view are widgets), and the peak memory it adds beyond a short reply's
// against its size.
void BM_ChatLongParagraphScroll(benchmark::State &state)
{
    const QString words = u"the quick brown fox jumps over the lazy dog and keeps on running "_s;
    const QString body = words.repeated(int(state.range(0) * 1024 / words.size()) + 1);
    const double inputMb = double(body.toUtf8().size()) / (1024.0 * 1024.0);
    longBenchOpen(longBenchInput(LongInput::yardstick));
    nolk::bench::chatListBenchSettle();
    LongBenchFigures figures;
    LongBenchFigures yardstick;
    for (auto _ : state) {
        yardstick = longBenchOpen(longBenchInput(LongInput::yardstick));
        nolk::bench::chatListBenchSettle();
        figures = longBenchOpen(body);
        nolk::bench::chatListBenchSettle();
    }
    state.counters["input_mb"] = inputMb;
    state.counters["longest_turn_ms"] = figures.longestTurnMs;
    // Under 16: no frame of the scroll misses the display's.
    state.counters["longest_scroll_frame_ms"] = figures.longestScrollFrameMs;
    state.counters["mean_scroll_frame_ms"] = figures.meanScrollFrameMs;
    state.counters["peak_over_input"] = (figures.peakAddedMb - yardstick.peakAddedMb) / inputMb;
}
BENCHMARK(BM_ChatLongParagraphScroll)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(100)->Arg(400)->Arg(1600);

// The control under a table of 5,000 rows pressed: the longest turn while
// the rows come and the memory they add against the table's size; then the
// longest frame scrolling through them all, and the memory with it.
void BM_ChatLongTableShowAll(benchmark::State &state)
{
    QString body = u"| Row | Name | Value |\n|---|---|---|\n"_s;
    for (int row = 0; row < 5000; ++row)
        body += u"| "_s + QString::number(row) + u" | item "_s + QString::number(row * 7) + u" | "_s
            + QString::number(row * 0.25) + u" |\n"_s;
    const double inputMb = double(body.toUtf8().size()) / (1024.0 * 1024.0);
    double longestTurn = 0;
    double longestScrollFrame = 0;
    double peakMb = 0;
    double scrolledPeakMb = 0;
    for (auto _ : state) {
        ChatListBenchScene scene;
        nolk::ChatMessageListInputs inputs;
        inputs.messages = {chatListBenchMessage(0, {}), chatListBenchMessage(1, body)};
        inputs.hasMoreOlder = false;
        scene.list->setInputs(inputs);
        for (int i = 0; i < 20 || !longBenchBuilt(scene.list); ++i)
            QCoreApplication::processEvents();
        auto *table = scene.window.findChild<nolk::ChatMarkdownTableView *>();
        if (!table || !table->showAllButton()) {
            state.SkipWithError("no table with a control to show all its rows");
            return;
        }
        nolk::bench::chatListBenchSettle();
        const double before = nolk::bench::residentMb();
        nolk::test::resetPeakResident();
        const auto pressed = BenchClock::now();
        auto turn = BenchClock::now();
        table->chrome()->showAll();
        while (table->chrome()->rowCount() < table->chrome()->tableRowCount() && elapsedMs(pressed) < 600000) {
            QCoreApplication::processEvents();
            longestTurn = std::max(longestTurn, elapsedMs(turn));
            turn = BenchClock::now();
        }
        QCoreApplication::processEvents();
        longestTurn = std::max(longestTurn, elapsedMs(turn));
        peakMb = peakResidentMb() - before;
        // Then from the table's top to its bottom, 400 pixels a frame.
        for (qreal offset = 0; offset <= scene.list->maxOffset(); offset += 400) {
            const auto frame = BenchClock::now();
            scene.list->jumpTo(offset);
            QCoreApplication::processEvents();
            longestScrollFrame = std::max(longestScrollFrame, elapsedMs(frame));
        }
        scrolledPeakMb = peakResidentMb() - before;
    }
    state.counters["input_mb"] = inputMb;
    state.counters["longest_turn_ms"] = longestTurn;
    state.counters["longest_scroll_frame_ms"] = longestScrollFrame;
    state.counters["scrolled_peak_added_mb"] = scrolledPeakMb;
    state.counters["peak_added_mb"] = peakMb;
    state.counters["peak_over_input"] = peakMb / inputMb;
}
BENCHMARK(BM_ChatLongTableShowAll)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
