// The Feedback entry's home list: one frame that builds, lays out and paints
// the cards of a page of feedback (the server sends at most 20), and how that
// frame grows with the number of cards.

#include "app/pages/settings/feedback/feedback_panel.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/bench_widgets_run.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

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

// Building the list's cards in a shown window, its layout and one paint.
void BM_FeedbackListFrame(benchmark::State &state)
{
    const QList<QJsonObject> items = feedbackItems(int(state.range(0)));
    QWidget window;
    window.resize(1000, 700);
    auto *layout = new QVBoxLayout(&window);
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    window.show();
    for (auto _ : state) {
        QList<QWidget *> cards;
        for (const QJsonObject &item : items)
            cards.append(new nolk::FeedbackCard(item, [] {}));
        auto *view = new nolk::SettingsPanelScrollView(cards);
        layout->addWidget(view);
        view->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(window.grab());
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FeedbackListFrame)->Arg(5)->Arg(20)->Arg(80)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    nolk::Log::setConsoleEnabled(false);
    return nolk::bench::runWidgetBenchmarks(argc, argv);
}
