// The Feedback entry's home list: the worst frame while a list of cards is
// built, laid out and painted (the server sends at most 20; the list adds a
// few per frame), and how the whole list's cost grows with its cards.

#include "app/pages/settings/feedback/feedback_panel.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QList<QJsonObject> feedbackItems(int count)
{
    QList<QJsonObject> items;
    for (int i = 0; i < count; ++i) {
        QJsonObject item {{u"content"_s,
                           u"会议纪要导出为 Word 时，表格的边框丢失了。The calendar shows my Outlook "
                           u"meetings twice after reconnecting, item %1."_s.arg(i)},
                          {u"createTime"_s, u"2026-12-20 09:12"_s},
                          {u"status"_s, i % 2 ? u"REPLIED"_s : u"PENDING"_s}};
        items.append(item);
    }
    return items;
}

// One frame: what runs on a turn of the event loop, the layout and a paint.
double frameMs(QWidget &window, const std::function<void()> &work)
{
    const double start = nolk::bench::threadCpuMs();
    work();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    benchmark::DoNotOptimize(window.grab());
    return nolk::bench::threadCpuMs() - start;
}

void BM_FeedbackListFrames(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QList<QJsonObject> items = feedbackItems(count);
    QWidget window;
    window.resize(1000, 700);
    auto *layout = new QVBoxLayout(&window);
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    window.show();
    double worst = 0;
    for (auto _ : state) {
        auto *view = new nolk::SettingsPanelScrollView({});
        layout->addWidget(view);
        view->show();
        worst = std::max(
            worst, frameMs(window, [&] { nolk::appendFeedbackCards(view, items, 0, [](const QJsonObject &) {}); }));
        while (view->findChildren<nolk::FeedbackCard *>().size() < count)
            worst = std::max(worst,
                             frameMs(window, [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }));
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
    state.counters["worst_frame_ms"] = worst;
    state.SetComplexityN(count);
}
BENCHMARK(BM_FeedbackListFrames)->Arg(5)->Arg(20)->Arg(80)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    nolk::Log::setConsoleEnabled(false);
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
