// Chat bubble build: a finished reply's bubble made as the message list makes a
// row near the view, in the app's theme and style sheet: its frame and chrome
// at once, then polished and measured, then its markdown view by view, each
// part measured; the mean per reply of each step and of the whole, and the
// widgets a reply makes. In turn with it, as yardstick, the reply's markdown
// view alone built the same way: what the bubble adds to it is the chrome.
#include "app/models/chat/chat_message.h"
#include "app/widgets/business/chat_reply/chat_bubble.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "bench/support/bench_app_theme.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

using nolk::bench::BenchClock;
using nolk::bench::elapsedMs;

constexpr int kBuildWidth = 860;
constexpr int kBuildRounds = 60;

// A typical reply of about 900 bytes: a paragraph, a list, a table, code and Chinese text.
const QString &buildBenchReply()
{
    static const QString text
        = u"The review found steady growth in each region; the north gained the most while costs held.\n\n"
          u"- Revenue: up 11 %\n- Costs: flat\n- Headcount: 42 people\n\n"
          u"| Region | Q1 | Q2 |\n|---|---|---|\n| North | 120 | 134 |\n| South | 98 | 101 |\n\n"
          u"```python\ndef growth(a, b):\n    return (b - a) / a\n```\n\n"
          u"季度复盘显示各地区均稳步增长，北部增幅最大。成本持平，收入增长百分之十一。\n\n"
          u"The plan for the next quarter keeps hiring flat and moves budget to the south, where demand rose "
          u"fastest after the launch; the team reviews it again in June.\n\n"
          u"- Next review: June\n- Owner: finance\n\n"_s;
    return text;
}

nolk::ChatMessage buildBenchMessage(int index)
{
    const nolk::ChatMessage base(nolk::ChatMessage::Fields {
        .id = u"bench-"_s + QString::number(index),
        .messageId = u"server-"_s + QString::number(index),
        .role = nolk::MessageRole::assistant,
        .timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 0)),
    });
    return nolk::ChatMessage::replyFromBlocks(
        base, {nolk::ChatContentBlock(u"text"_s, u"body"_s, buildBenchReply(), std::nullopt)}, false);
}

// What the message list gives a finished reply that is not the newest.
nolk::ChatBubbleInputs buildBenchInputs()
{
    nolk::ChatBubbleInputs inputs;
    inputs.onFeedback = [](nolk::AssistantMessageFeedback) {};
    inputs.onDelete = [] {};
    inputs.onRegenerate = [] {};
    return inputs;
}

void buildBenchMeasure(QWidget *widget)
{
    if (QLayout *layout = widget->layout(); layout && layout->hasHeightForWidth())
        layout->totalHeightForWidth(kBuildWidth);
}

// The app's theme, style and style sheet on a shown window the bubbles are made in.
struct BuildBenchScene {
    BuildBenchScene()
    {
        nolk::bench::themeBenchWindowAsTheApp(window);
        window.resize(kBuildWidth + 40, 800);
        window.show();
        QCoreApplication::processEvents();
    }
    QWidget window;
};

struct BuildBenchTimes {
    double frameMs = 0;
    double polishMs = 0;
    double partsMs = 0;
    double markdownMs = 0;
    int widgets = 0;
    int markdownWidgets = 0;
};

// One reply's bubble as the list builds it; the steps' times are added to `sum`.
void buildBenchBubble(QWidget *window, int index, BuildBenchTimes &sum)
{
    const nolk::ChatMessage message = buildBenchMessage(index);
    const auto made = BenchClock::now();
    auto *bubble = new nolk::ChatBubble(message, buildBenchInputs(), nolk::ChatBubbleBuild::inParts, window);
    sum.frameMs += elapsedMs(made);
    const auto polished = BenchClock::now();
    bubble->ensurePolished();
    buildBenchMeasure(bubble);
    sum.polishMs += elapsedMs(polished);
    const auto parts = BenchClock::now();
    while (!bubble->isComplete()) {
        bubble->buildNextPart(std::chrono::milliseconds(0));
        buildBenchMeasure(bubble);
    }
    sum.partsMs += elapsedMs(parts);
    sum.widgets = int(bubble->findChildren<QWidget *>().size());
    delete bubble;
}

// The yardstick: the reply's markdown view alone, in parts the same way.
void buildBenchMarkdown(QWidget *window, BuildBenchTimes &sum)
{
    const auto made = BenchClock::now();
    auto *markdown = new nolk::ChatMarkdown(window);
    markdown->setTextInParts(buildBenchReply());
    markdown->ensurePolished();
    buildBenchMeasure(markdown);
    while (!markdown->isComplete()) {
        markdown->buildNextViews(std::chrono::milliseconds(0));
        buildBenchMeasure(markdown);
    }
    sum.markdownMs += elapsedMs(made);
    sum.markdownWidgets = int(markdown->findChildren<QWidget *>().size()) + 1;
    delete markdown;
}

// The bubble and its yardstick in turn, so that a busy machine slows both alike.
void BM_ChatBubbleBuildReply(benchmark::State &state)
{
    BuildBenchScene scene;
    BuildBenchTimes sum;
    int built = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBuildRounds; ++i) {
            buildBenchBubble(&scene.window, i, sum);
            buildBenchMarkdown(&scene.window, sum);
            ++built;
        }
        QCoreApplication::processEvents();
    }
    const double n = double(built);
    const double total = sum.frameMs + sum.polishMs + sum.partsMs;
    state.counters["frame_us"] = 1000 * sum.frameMs / n;
    state.counters["polish_us"] = 1000 * sum.polishMs / n;
    state.counters["parts_us"] = 1000 * sum.partsMs / n;
    state.counters["total_us"] = 1000 * total / n;
    state.counters["markdown_alone_us"] = 1000 * sum.markdownMs / n;
    // What a reply's bubble costs against its markdown view alone.
    state.counters["over_markdown"] = total / sum.markdownMs;
    state.counters["widgets"] = sum.widgets;
    state.counters["markdown_widgets"] = sum.markdownWidgets;
}
BENCHMARK(BM_ChatBubbleBuildReply)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
