// The sidebar's recent section holding 2,000 conversations beside an empty
// one: the frame of a scrolled list rendered offscreen, and the memory the
// rows take (resident set and heap in use).
#include "app/pages/shell/sidebar_conversation_list.h"
#include "app/providers/app_providers.h"
#include "app/providers/chat/sidebar_conversations_first_page_notifier.h"
#include "app/services/chat/conversation_service.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

void sidebarBenchSettle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The resident set of this process in KiB, from /proc.
double sidebarBenchRssKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// The bytes malloc has handed out and not taken back, in KiB: unlike the
// resident set, it does not hide what reuses memory freed before.
double sidebarBenchHeapKb()
{
    return double(mallinfo2().uordblks) / 1024.0;
}

nolk::ConversationFirstPageSnapshot sidebarBenchPage(int count)
{
    nolk::ConversationFirstPageSnapshot page;
    const qint64 newest = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        nolk::Conversation row;
        row.conversationId = u"bench-"_s + QString::number(i);
        row.title = u"Conversation about the quarterly plan #"_s + QString::number(i);
        row.isRead = i % 3 != 0;
        row.updatedAtMs = newest - qint64(i) * 60'000;
        page.items.append(row);
    }
    page.pageSize = count;
    page.totalCount = count;
    return page;
}

QCoro::Task<std::optional<nolk::ConversationFirstPageSnapshot>> sidebarBenchNoPage()
{
    co_return std::nullopt;
}

// The list in a sidebar-wide scroll area, as the shell holds it; signed out,
// so that only the rows the benchmark applies show.
struct SidebarBenchScene {
    explicit SidebarBenchScene(int rows)
        : container({nolk::authServiceProvider.overrideWithValue(nullptr),
                     nolk::conversationFirstPageLoaderProvider.overrideWithValue(
                         nolk::ConversationFirstPageLoader([] { return sidebarBenchNoPage(); }))})
    {
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        window.resize(236, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list = new nolk::SidebarConversationList(container, nullptr, nolk::SidebarConversationListActions {});
        scroll->setWidget(list);
        layout->addWidget(scroll);
        window.show();
        list->applyConversationFirstPage(sidebarBenchPage(rows), false);
        sidebarBenchSettle();
        window.layout()->activate();
        sidebarBenchSettle();
    }

    nolk::ProviderContainer container;
    QWidget window;
    QScrollArea *scroll = nullptr;
    nolk::SidebarConversationList *list = nullptr;
};

void BM_SidebarConversationListScroll(benchmark::State &state)
{
    const int rows = int(state.range(0));
    // Fonts, theme and styles load once, outside either figure.
    static const bool warmed = [] {
        SidebarBenchScene warm(20);
        return true;
    }();
    (void)warmed;
    const double rssBefore = sidebarBenchRssKb();
    const double heapBefore = sidebarBenchHeapKb();
    auto scene = std::make_unique<SidebarBenchScene>(rows);
    const double rssAfter = sidebarBenchRssKb();
    const double heapAfter = sidebarBenchHeapKb();
    if (scene->list->tiles().size() != rows) {
        state.SkipWithError("the list did not show its rows");
        return;
    }
    QScrollBar *bar = scene->scroll->verticalScrollBar();
    QImage target(scene->scroll->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    using Clock = std::chrono::steady_clock;
    double frameMs = 0;
    int step = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // A wheel notch each frame, back to the top at the end.
        const int next = bar->maximum() > 0 ? (step * 120) % (bar->maximum() + 1) : 0;
        ++step;
        bar->setValue(next);
        QCoreApplication::processEvents();
        scene->scroll->viewport()->render(&target);
        const auto t1 = Clock::now();
        benchmark::ClobberMemory();
        frameMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    }
    state.counters["rows"] = rows;
    state.counters["scroll_frame_ms"] = frameMs / double(state.iterations());
    state.counters["rss_delta_MiB"] = (rssAfter - rssBefore) / 1024.0;
    state.counters["heap_delta_MiB"] = (heapAfter - heapBefore) / 1024.0;
    state.counters["list_height_px"] = scene->list->height();
}
BENCHMARK(BM_SidebarConversationListScroll)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
