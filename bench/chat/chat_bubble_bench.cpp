// Chat bubble: a 100 KB reply (a thought, then the answer) streamed in 5,000
// events, each merged into the reply's blocks as the session does and handed
// to the bubble, which updates in place, is laid out and painted in a scrolled
// view that follows the end, as the message list shows it; the worst frame, and
// the mean update over the first and the last 500 events (an update costs
// what changed, not the reply, so the two stay alike); and the total at 25,
// 50 and 100 KB, whose complexity must be linear; beside it the answer's
// markdown view alone, the same way (what the bubble adds).
#include "app/models/chat/chat_message.h"
#include "app/widgets/business/chat_reply/chat_bubble.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

using BubbleBenchClock = std::chrono::steady_clock;

// An answer of about `bytes` UTF-8 bytes: paragraphs with marks and links,
// lists, a small table and code, in turn.
QString bubbleBenchAnswer(qsizetype bytes)
{
    static const QString part
        = u"### 要点\n\n这是一段较长的说明，包含**重点**、`代码`和一个[链接](https://example.org/a)。"
          u"It goes on in English with *emphasis* and more words to wrap across the line.\n\n"
          u"- 第一条\n- 第二条，稍长一些\n- 第三条\n\n"
          u"| 名称 | 数量 |\n|---|---|\n| 甲 | 1 |\n| 乙 | 2 |\n\n"
          u"```python\nprint('hello')\n```\n\n"_s;
    QString text;
    while (text.toUtf8().size() < bytes)
        text += part;
    return text;
}

// `text` cut into `count` deltas of about the same length, at character boundaries.
QList<QString> bubbleBenchDeltas(const QString &text, int count)
{
    QList<QString> deltas;
    const qsizetype step = std::max<qsizetype>(1, text.size() / count);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(text.size(), at + step);
        if (end < text.size() && text[end].isLowSurrogate())
            ++end;
        deltas.append(text.mid(at, end - at));
        at = end;
    }
    return deltas;
}

struct BubbleBenchRun {
    double totalMs = 0;
    double worstMs = 0;
    double firstFrameMs = 0;
    double p99Ms = 0;
    qsizetype worstAt = 0;
    double firstMeanUs = 0;
    double lastMeanUs = 0;
    qsizetype events = 0;
};

BubbleBenchRun bubbleBenchStream(qsizetype bytes, int events, bool markdownAlone = false)
{
    // As the message list holds it: in a scrolled column that follows the end.
    QScrollArea window;
    window.setWidgetResizable(true);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    const nolk::ChatMessage base(nolk::ChatMessage::Fields {.id = u"ai_bench"_s, .role = nolk::MessageRole::assistant});
    nolk::ChatContentBlock thought(u"text"_s, u"thought"_s, u"先想一想这个问题。"_s, QJsonObject {{u"startTime"_s, 0}});
    nolk::ChatContentBlock answer(u"text"_s, u"body"_s, QString());
    auto *bubble = new nolk::ChatBubble(nolk::ChatMessage::replyFromBlocks(base, {thought}, true),
                                        nolk::ChatBubbleInputs {.streaming = true, .streamingMode = u"Thinking"_s});
    auto *alone = new nolk::ChatMarkdown();
    layout->addWidget(markdownAlone ? static_cast<QWidget *>(alone) : bubble);
    (markdownAlone ? static_cast<QWidget *>(bubble) : alone)->hide();
    layout->addStretch(1);
    window.setWidget(column);
    window.resize(760, 900);
    window.show();
    QCoreApplication::processEvents();

    const QList<QString> deltas = bubbleBenchDeltas(bubbleBenchAnswer(bytes), events);
    std::vector<double> times;
    times.reserve(size_t(deltas.size()) + 1);
    const auto start = BubbleBenchClock::now();
    // The thought ends with the first piece of the answer.
    thought = thought.withExtra(QJsonObject {{u"startTime"_s, 0}, {u"endTime"_s, 1500}});
    for (const QString &delta : deltas) {
        const auto frame = BubbleBenchClock::now();
        answer = answer.copyWithAppended(delta);
        if (markdownAlone)
            alone->setText(answer.text());
        else
            bubble->setMessage(nolk::ChatMessage::replyFromBlocks(base, {thought, answer}, true));
        layout->activate();
        QCoreApplication::processEvents();
        window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::micro>(BubbleBenchClock::now() - frame).count());
    }
    BubbleBenchRun run;
    run.totalMs = std::chrono::duration<double, std::milli>(BubbleBenchClock::now() - start).count();
    // The first frame loads the fonts and builds the views; it is reported apart.
    run.firstFrameMs = times.front() / 1000;
    run.worstMs = *std::max_element(times.begin() + 1, times.end()) / 1000;
    std::vector<double> sorted(times.begin() + 1, times.end());
    std::sort(sorted.begin(), sorted.end());
    run.p99Ms = sorted[size_t(double(sorted.size() - 1) * 0.99)] / 1000;
    run.worstAt = qsizetype(std::max_element(times.begin() + 1, times.end()) - times.begin());
    const size_t tenth = std::max<size_t>(1, times.size() / 10);
    run.firstMeanUs = std::accumulate(times.begin(), times.begin() + qsizetype(tenth), 0.0) / double(tenth);
    run.lastMeanUs = std::accumulate(times.end() - qsizetype(tenth), times.end(), 0.0) / double(tenth);
    run.events = deltas.size();
    return run;
}

void BM_ChatBubbleStream(benchmark::State &state)
{
    for (auto _ : state) {
        const BubbleBenchRun run = bubbleBenchStream(100 * 1024, 5000);
        state.counters["events"] = double(run.events);
        state.counters["total_ms"] = run.totalMs;
        state.counters["worst_frame_ms"] = run.worstMs;
        state.counters["worst_frame_at"] = double(run.worstAt);
        state.counters["p99_frame_ms"] = run.p99Ms;
        state.counters["first_frame_ms"] = run.firstFrameMs;
        state.counters["first_tenth_mean_us"] = run.firstMeanUs;
        state.counters["last_tenth_mean_us"] = run.lastMeanUs;
        state.counters["last_over_first"] = run.lastMeanUs / run.firstMeanUs;
    }
}
BENCHMARK(BM_ChatBubbleStream)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same number of events over longer replies: linear total, so a steady update.
void BM_ChatBubbleStreamGrowth(benchmark::State &state)
{
    for (auto _ : state) {
        const BubbleBenchRun run = bubbleBenchStream(state.range(0) * 1024, int(state.range(0) * 50));
        state.counters["worst_frame_ms"] = run.worstMs;
        state.counters["p99_frame_ms"] = run.p99Ms;
        state.counters["mean_us"] = run.totalMs * 1000 / double(run.events);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChatBubbleStreamGrowth)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

// The answer's markdown view alone in the same place: what the bubble adds to it.
void BM_ChatMarkdownAloneStream(benchmark::State &state)
{
    for (auto _ : state) {
        const BubbleBenchRun run = bubbleBenchStream(state.range(0) * 1024, int(state.range(0) * 50), true);
        state.counters["first_tenth_mean_us"] = run.firstMeanUs;
        state.counters["last_tenth_mean_us"] = run.lastMeanUs;
        state.counters["worst_frame_ms"] = run.worstMs;
        state.counters["p99_frame_ms"] = run.p99Ms;
        state.counters["mean_us"] = run.totalMs * 1000 / double(run.events);
    }
}
BENCHMARK(BM_ChatMarkdownAloneStream)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
