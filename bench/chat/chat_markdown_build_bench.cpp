// Chat markdown: what one reply's view costs to build, polish, lay out and
// paint in the app's theme, the part of a reply's row that idle time builds
// before the row is scrolled into view; with the widgets the view makes.
#include "app/widgets/business/markdown/chat_markdown.h"
#include "bench/support/bench_app_theme.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

using nolk::bench::BenchClock;
using nolk::bench::elapsedMs;

// A reply of about 1 KB: paragraphs, a list, a table, code and a formula.
QString buildBenchReply()
{
    return u"The migration finished on every node, and the slowest region caught up within the hour. "_s
           u"Nothing was lost while the old cluster drained.\n\n"_s
           u"- Nodes moved: 48\n- Downtime: none\n- Rollbacks: 1, on *staging*\n\n"_s
           u"| Stage | Start | End |\n|---|---|---|\n| Drain | 09:00 | 09:40 |\n| Copy | 09:40 | 10:55 |\n\n"_s
           u"```cpp\nint lag(int a, int b) {\n    return b - a;\n}\n```\n\n"_s
           u"迁移在所有节点上完成，最慢的区域一小时内追上进度，旧集群排空期间没有丢失数据。\n\n"_s
           u"The remaining lag follows $$L = \\frac{b - a}{t}$$ over the copy window.\n\n"_s
           u"1. Check the replicas\n2. Retire the old cluster\n3. Tell the **on-call** team\n"_s;
}

void BM_ChatMarkdownReplyBuild(benchmark::State &state)
{
    QWidget window;
    nolk::bench::themeBenchWindowAsTheApp(window);
    window.resize(760, 900);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    QCoreApplication::processEvents();
    const QString reply = buildBenchReply();
    QImage target(760, 900, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> builds;
    std::vector<double> layouts;
    std::vector<double> paints;
    int widgets = 0;
    for (auto _ : state) {
        // Made in the shown window's column and built in parts, as a reply's text is in its row.
        const auto t0 = BenchClock::now();
        auto *markdown = new nolk::ChatMarkdown(&window);
        layout->addWidget(markdown);
        markdown->setTextInParts(reply);
        markdown->completeBuild();
        builds.push_back(elapsedMs(t0));
        const auto t1 = BenchClock::now();
        const int height = markdown->heightForWidth(760);
        markdown->setGeometry(0, 0, 760, height);
        markdown->show();
        QCoreApplication::processEvents();
        layouts.push_back(elapsedMs(t1));
        const auto t2 = BenchClock::now();
        markdown->render(&target);
        paints.push_back(elapsedMs(t2));
        widgets = int(markdown->findChildren<QWidget *>().size());
        delete markdown;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["build_ms_p50"] = nolk::bench::percentile(builds, 0.5);
    state.counters["layout_ms_p50"] = nolk::bench::percentile(layouts, 0.5);
    state.counters["paint_ms_p50"] = nolk::bench::percentile(paints, 0.5);
    std::vector<double> totals;
    for (size_t i = 0; i < builds.size(); ++i)
        totals.push_back(builds[i] + layouts[i] + paints[i]);
    state.counters["total_ms_p50"] = nolk::bench::percentile(totals, 0.5);
    state.counters["total_ms_p90"] = nolk::bench::percentile(totals, 0.9);
    state.counters["widgets"] = widgets;
}
BENCHMARK(BM_ChatMarkdownReplyBuild)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
