// The message center with 5,000 messages: one push merged in, the day groups
// and the cached-page comparison, beside a plain copy of the list as the
// yardstick; and the page's list scrolled from end to end, the worst frame.
#include "app/models/lists/list_fingerprints.h"
#include "app/pages/message_center/message_center_page.h"
#include "app/providers/app_providers.h"
#include "app/providers/message_center/message_center_page_state.h"
#include "app/providers/message_center/message_center_providers.h"
#include "app/services/push/message_center_list.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMessageCenterBenchRows = 5000;

// `count` messages, newest first, 7 minutes apart, from a fixed day; every third unread.
QList<nolk::MessageCenterItem> messageCenterBenchItems(int count, const QString &prefix = u"msg-"_s)
{
    const QDateTime newest(QDate(2026, 12, 28), QTime(18, 0));
    QList<nolk::MessageCenterItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        nolk::MessageCenterItem item;
        item.messageId = prefix + QString::number(i);
        item.type = i % 2 ? u"meeting"_s : u"system"_s;
        item.title = u"Minutes ready: weekly product sync #"_s + QString::number(i);
        item.body = u"The minutes, transcript and action items are ready to read."_s;
        item.createdAt = newest.addSecs(-qint64(i) * 420).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        if (i % 3 != 0)
            item.readAt = item.createdAt;
        items.append(item);
    }
    return items;
}

// One push merged into the shown list, the list grouped by day, and the
// server's first page compared with the held one, as one change of the page does.
void BM_MessageCenterMergeGroupCompare(benchmark::State &state)
{
    const QList<nolk::MessageCenterItem> shown = messageCenterBenchItems(kMessageCenterBenchRows);
    const QList<nolk::MessageCenterItem> pushed = messageCenterBenchItems(1, u"pushed-"_s);
    QList<nolk::MessageCenterItem> fetched = shown;
    fetched.last().relatedTitle = u"renamed"_s;
    const QDate today(2026, 12, 28);
    double stepMs = 0;
    double yardstickMs = 0;
    for (auto _ : state) {
        auto t0 = nolk::bench::BenchClock::now();
        QList<nolk::MessageCenterItem> merged = nolk::mergeSilentPushMessageItems(shown, pushed);
        QList<nolk::MessageCenterGroup> groups = nolk::messageCenterGroups(merged, today);
        const bool same = nolk::messageCenterListFingerprintEquals(shown, fetched);
        stepMs += nolk::bench::elapsedMs(t0);
        benchmark::DoNotOptimize(groups);
        benchmark::DoNotOptimize(same);
        // The yardstick: the same list copied item by item.
        t0 = nolk::bench::BenchClock::now();
        QList<nolk::MessageCenterItem> copy;
        copy.reserve(merged.size());
        for (const nolk::MessageCenterItem &item : std::as_const(merged)) {
            nolk::MessageCenterItem one = item;
            one.title.detach();
            copy.append(std::move(one));
        }
        yardstickMs += nolk::bench::elapsedMs(t0);
        benchmark::DoNotOptimize(copy);
    }
    const double iterations = double(state.iterations());
    state.counters["step_ms"] = stepMs / iterations;
    state.counters["copy_ms"] = yardstickMs / iterations;
    state.counters["ratio_to_copy"] = yardstickMs > 0 ? stepMs / yardstickMs : 0;
    state.SetLabel("goal < 5 ms");
}
BENCHMARK(BM_MessageCenterMergeGroupCompare)->Unit(benchmark::kMillisecond);

QCoro::Task<nolk::MessageCenterFirstPageSnapshot> messageCenterBenchPage()
{
    nolk::MessageCenterFirstPageSnapshot snapshot;
    snapshot.items = messageCenterBenchItems(kMessageCenterBenchRows);
    snapshot.pageSize = kMessageCenterBenchRows;
    snapshot.totalCount = kMessageCenterBenchRows;
    co_return snapshot;
}

void messageCenterBenchSettle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The page of a signed-out container whose first page is the canned one.
struct MessageCenterBenchScene {
    MessageCenterBenchScene()
        : container({nolk::authServiceProvider.overrideWithValue(nullptr),
                     nolk::messageCenterFirstPageLoaderProvider.overrideWithValue(
                         nolk::MessageCenterFirstPageLoader([] { return messageCenterBenchPage(); }))})
    {
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        window.resize(900, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nolk::MessageCenterPage::Params params;
        params.container = &container;
        params.service = std::make_shared<nolk::MessageCenterService>(nullptr);
        page = new nolk::MessageCenterPage(std::move(params), &window);
        layout->addWidget(page);
        window.show();
        for (int i = 0; i < 200 && page->state()->items().size() < kMessageCenterBenchRows; ++i) {
            container.flush();
            messageCenterBenchSettle();
        }
        messageCenterBenchSettle();
    }

    nolk::ProviderContainer container;
    QWidget window;
    nolk::MessageCenterPage *page = nullptr;
};

// Scrolling by a wheel notch a frame from the top to the end: each frame's
// layout, painting of the rows in view and render offscreen.
void BM_MessageCenterScroll(benchmark::State &state)
{
    MessageCenterBenchScene scene;
    if (scene.page->state()->items().size() != kMessageCenterBenchRows) {
        state.SkipWithError("the page did not show its rows");
        return;
    }
    QListView *list = scene.page->list();
    QScrollBar *bar = list->verticalScrollBar();
    QImage target(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        const auto t0 = nolk::bench::BenchClock::now();
        bar->setValue(bar->maximum() > 0 ? (step * 120) % (bar->maximum() + 1) : 0);
        ++step;
        QCoreApplication::processEvents();
        list->viewport()->render(&target);
        frames.push_back(nolk::bench::elapsedMs(t0));
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = double(scene.page->state()->model()->rowCount());
    state.counters["worst_frame_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["p99_frame_ms"] = nolk::bench::percentile(frames, 0.99);
    state.SetLabel("goal worst frame < 16 ms");
}
BENCHMARK(BM_MessageCenterScroll)->Iterations(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
