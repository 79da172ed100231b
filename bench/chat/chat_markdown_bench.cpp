// Chat markdown: a 200 KB reply streamed in 16-byte chunks, the block
// stream's parse alone (total and worst update) beside re-parsing the whole
// text at 256-byte chunks, and the markdown view's update, layout and paint
// per chunk at 50 and 200 KB (total, p99 and worst frame) on a page already shown, beside what the
// process paid once before its first reply; one long paragraph's frames at 1 and 4 KB, with
// how often its piece is laid out a frame; the
// stream's growth over 50 to 200 KB; and
// hostile shapes (deep quotes, unclosed delimiters, huge tables) at n and 4n,
// so that a super-linear pass shows as its complexity.
#include "app/markdown/chat_markdown_document.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/markdown/chat_markdown_warm_up.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using BenchClock = std::chrono::steady_clock;

double elapsedMs(BenchClock::time_point since)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - since).count();
}

// A reply of about `bytes` UTF-8 bytes: headings, paragraphs, lists, tables,
// code, quotes and formulas in turn.
QString benchReply(qsizetype bytes)
{
    static const QString section
        = u"## 第 N 部分\n\n这一部分讨论**预算**与进度，并给出 `inline` 代码和公式 \\(a^2+b^2\\)。"
          u"More text follows with a [link](https://example.org) and *emphasis*.\n\n"
          u"1. 第一项\n2. 第二项\n   - 子项\n\n"
          u"| 项目 | 负责人 | 状态 |\n|---|---|---|\n| A | 张三 | 进行中 |\n| B | 李四 | 完成 |\n\n"
          u"```cpp\nint main() {\n    return 0;\n}\n```\n\n"
          u"> 引用一段话。\n\n$$\n\\frac{1}{2}\n$$\n\n"_s;
    QString reply;
    while (reply.toUtf8().size() < bytes)
        reply += section;
    return reply;
}

// The reply cut into deltas of `bytes` UTF-8 bytes each, at character boundaries.
QList<QString> benchChunks(const QString &reply, qsizetype bytes)
{
    QList<QString> chunks;
    QString current;
    qsizetype size = 0;
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const bool pair = reply[i].isHighSurrogate() && i + 1 < reply.size();
        const QString c = reply.mid(i, pair ? 2 : 1);
        i += pair ? 1 : 0;
        current += c;
        size += c.toUtf8().size();
        if (size >= bytes) {
            chunks.append(current);
            current.clear();
            size = 0;
        }
    }
    if (!current.isEmpty())
        chunks.append(current);
    return chunks;
}

void BM_ChatMarkdownStreamParse(benchmark::State &state)
{
    const QList<QString> chunks = benchChunks(benchReply(200 * 1024), state.range(0));
    for (auto _ : state) {
        nolk::ChatMarkdownBlockStream stream;
        QString text;
        double worst = 0;
        const auto start = BenchClock::now();
        for (const QString &chunk : chunks) {
            // The reply grows as the session appends each delta.
            text += chunk;
            const auto update = BenchClock::now();
            stream.update(text);
            worst = std::max(worst, elapsedMs(update));
        }
        state.counters["total_ms"] = elapsedMs(start);
        state.counters["worst_update_ms"] = worst;
        state.counters["blocks"] = double(stream.blocks().size());
    }
}
BENCHMARK(BM_ChatMarkdownStreamParse)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatMarkdownFullReparse(benchmark::State &state)
{
    const QList<QString> chunks = benchChunks(benchReply(200 * 1024), state.range(0));
    for (auto _ : state) {
        QString text;
        const auto start = BenchClock::now();
        for (const QString &chunk : chunks) {
            text += chunk;
            benchmark::DoNotOptimize(nolk::buildChatMarkdownBlocks(text, false));
        }
        state.counters["total_ms"] = elapsedMs(start);
    }
}
BENCHMARK(BM_ChatMarkdownFullReparse)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChatMarkdownStreamGrowth(benchmark::State &state)
{
    const QList<QString> chunks = benchChunks(benchReply(state.range(0) * 1024), 64);
    for (auto _ : state) {
        nolk::ChatMarkdownBlockStream stream;
        QString text;
        for (const QString &chunk : chunks) {
            text += chunk;
            stream.update(text);
        }
        benchmark::DoNotOptimize(stream.blocks().size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChatMarkdownStreamGrowth)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// What the chat page has drawn before a reply starts: its window shown, with
// an earlier message of ordinary text above where the reply goes. The column
// sits in the window as the message list places its rows: measured at the
// window's width alone and moved so that its end shows (a scroll area would
// also try its width without a scroll bar, a layout each).
struct ChatPageColumn {
    QWidget window;
    QWidget *column = new QWidget(&window);
    QVBoxLayout *layout = new QVBoxLayout(column);

    ChatPageColumn()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new nolk::ChatMarkdown(u"Here is the plan for the week, step by step."_s, false));
        window.resize(720, 900);
        followEnd();
        window.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    // The column at its height for the window's width, its end at the window's bottom.
    void followEnd()
    {
        const int width = window.width();
        const int height = layout->totalHeightForWidth(width);
        column->setGeometry(0, std::min(0, window.height() - height), width, height);
        layout->activate();
    }
};

// What the process pays once before its first reply, on the UI thread: its
// first window (the font database, the first window shown, ordinary text),
// which the app pays at start-up and the start-up benchmark counts; then the
// markdown warm-up the app runs after its first frame, a worker and then
// short turns of the UI thread. What neither pays (the first view of each
// kind, and with NOLK_BENCH_NO_WARM=1 all the warm-up readies: bold, italic
// and code fonts, the CJK fallback, the formula and highlighting libraries)
// falls in the reply's streamed frames, as it does in the app.
struct ProcessStart {
    double firstWindowMs = 0;
    double warmUpCallMs = 0;
    double warmUpLongestTurnMs = 0;
};

const ProcessStart &processStart()
{
    static const ProcessStart start = [] {
        ProcessStart measured;
        const double cpu = nolk::bench::threadCpuMs();
        ChatPageColumn page;
        measured.firstWindowMs = nolk::bench::threadCpuMs() - cpu;
        if (qEnvironmentVariableIsSet("NOLK_BENCH_NO_WARM"))
            return measured;
        bool warm = false;
        const double asked = nolk::bench::threadCpuMs();
        nolk::warmChatMarkdown(&page.window, [&warm] { warm = true; });
        measured.warmUpCallMs = nolk::bench::threadCpuMs() - asked;
        while (!warm) {
            const double turn = nolk::bench::threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            measured.warmUpLongestTurnMs = std::max(measured.warmUpLongestTurnMs, nolk::bench::threadCpuMs() - turn);
        }
        return measured;
    }();
    return start;
}

// The frames of a reply streamed into the markdown view as the chat shows
// it: in a scrolling column that follows the end, one update, layout and
// paint a chunk.
struct StreamedFrames {
    std::vector<double> wall;
    // The frames' thread CPU time, which waiting for a core on a loaded machine does not inflate.
    std::vector<double> cpu;
    double totalMs = 0;
    qsizetype views = 0;
    // Asked: how often the last text piece was laid out a frame, from the frame after it appeared.
    double lastPieceLayoutsPerFrame = 0;
};

StreamedFrames streamIntoShownPage(const QList<QString> &chunks, bool countLayouts = false)
{
    ChatPageColumn page;
    auto *view = new nolk::ChatMarkdown();
    page.layout->addWidget(view);
    QCoreApplication::processEvents();
    QString text;
    StreamedFrames frames;
    frames.wall.reserve(size_t(chunks.size()));
    frames.cpu.reserve(size_t(chunks.size()));
    QPointer<nolk::SelectableText> watched;
    int layouts = 0;
    int watchedFrames = 0;
    const auto streamed = BenchClock::now();
    for (const QString &chunk : chunks) {
        text += chunk;
        const auto frame = BenchClock::now();
        const double cpu = nolk::bench::threadCpuMs();
        view->setText(text);
        // Laid out, scrolled to the end, then painted, as one frame of the app's loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page.followEnd();
        QCoreApplication::processEvents();
        frames.wall.push_back(elapsedMs(frame));
        frames.cpu.push_back(nolk::bench::threadCpuMs() - cpu);
        if (!countLayouts)
            continue;
        watchedFrames += watched ? 1 : 0;
        const QList<nolk::SelectableText *> pieces = view->findChildren<nolk::SelectableText *>();
        nolk::SelectableText *last = pieces.isEmpty() ? nullptr : pieces.last();
        if (last && last != watched) {
            watched = last;
            QObject::connect(last->document()->documentLayout(), &QAbstractTextDocumentLayout::update, last,
                             [&layouts] { ++layouts; });
        }
    }
    frames.lastPieceLayoutsPerFrame = double(layouts) / std::max(1, watchedFrames);
    frames.totalMs = elapsedMs(streamed);
    frames.views = view->blockViews().size();
    return frames;
}

// The argument is the reply's size in KB (16-byte chunks), so the growth shows beside it.
void BM_ChatMarkdownViewStream(benchmark::State &state)
{
    const QList<QString> chunks = benchChunks(benchReply(state.range(0) * 1024), 16);
    const ProcessStart &start = processStart();
    for (auto _ : state) {
        StreamedFrames streamed = streamIntoShownPage(chunks);
        std::vector<double> &frames = streamed.wall;
        const std::vector<double> &cpuFrames = streamed.cpu;
        state.counters["total_ms"] = streamed.totalMs;
        std::sort(frames.begin(), frames.end());
        state.counters["p99_frame_ms"] = frames[frames.size() * 99 / 100];
        state.counters["worst_frame_ms"] = frames.back();
        state.counters["cpu_total_ms"] = std::accumulate(cpuFrames.begin(), cpuFrames.end(), 0.0);
        state.counters["cpu_p99_frame_ms"] = nolk::bench::percentile(cpuFrames, 0.99);
        state.counters["cpu_worst_frame_ms"] = *std::max_element(cpuFrames.begin(), cpuFrames.end());
        state.counters["cpu_mean_frame_ms"] = state.counters["cpu_total_ms"] / double(cpuFrames.size());
        // The reply's first frame; the first run's reply is the process's first, which meets its
        // fonts and views for the first time. Beside it what the process paid once before it.
        state.counters["cpu_first_frame_ms"] = cpuFrames.front();
        state.counters["cpu_process_first_window_ms"] = start.firstWindowMs;
        state.counters["cpu_warm_up_call_ms"] = start.warmUpCallMs;
        state.counters["cpu_warm_up_longest_turn_ms"] = start.warmUpLongestTurnMs;
        state.counters["views"] = double(streamed.views);
    }
}
BENCHMARK(BM_ChatMarkdownViewStream)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

// One paragraph of the argument's KB streamed alone, marks and CJK all
// through it: its frames should cost what its last lines cost, not grow
// with its length (mean of the last tenth of its frames).
void BM_ChatMarkdownLongParagraph(benchmark::State &state)
{
    QString reply;
    while (reply.toUtf8().size() < state.range(0) * 1024)
        reply += u"这一部分讨论**预算**与进度, and the words go on in *one* long paragraph. "_s;
    const QList<QString> chunks = benchChunks(reply, 16);
    processStart();
    for (auto _ : state) {
        const StreamedFrames streamed = streamIntoShownPage(chunks, true);
        const std::vector<double> &cpu = streamed.cpu;
        state.counters["layouts_per_frame"] = streamed.lastPieceLayoutsPerFrame;
        const size_t tenth = std::max<size_t>(1, cpu.size() / 10);
        state.counters["cpu_last_tenth_mean_frame_ms"]
            = std::accumulate(cpu.end() - qsizetype(tenth), cpu.end(), 0.0) / double(tenth);
        state.counters["cpu_worst_frame_ms"] = *std::max_element(cpu.begin(), cpu.end());
        state.counters["worst_frame_ms"] = *std::max_element(streamed.wall.begin(), streamed.wall.end());
    }
}
BENCHMARK(BM_ChatMarkdownLongParagraph)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

QString hostileText(int shape, qsizetype n)
{
    switch (shape) {
    case 0: return u"> "_s.repeated(n) + u"deep"_s;
    case 1: return u"\\["_s.repeated(n);
    case 2: return u"$$ a "_s.repeated(n);
    case 3: return u"`"_s.repeated(n / 2) + u" x "_s + u"``"_s.repeated(n / 4);
    case 4: return u"<!--"_s.repeated(n) + u"<source-icon \""_s.repeated(n);
    case 5: return u"| a | b | c |\n|---|---|---|\n"_s + u"| 1 | 2 | 3 |\n"_s.repeated(n / 8);
    default: return u"*a "_s.repeated(n) + u"[x]("_s.repeated(n);
    }
}

void BM_ChatMarkdownHostile(benchmark::State &state)
{
    const QString text = hostileText(int(state.range(0)), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(nolk::buildChatMarkdownBlocks(text, true).size());
    state.SetComplexityN(state.range(1));
}
BENCHMARK(BM_ChatMarkdownHostile)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {5'000, 20'000}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
