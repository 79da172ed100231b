// The chat's message list rendered offscreen: a conversation of 100 and 1,000
// messages opened (first frame) and scrolled from its latest end to its
// oldest one (worst and p99 frame, wall clock and the thread's CPU time,
// rows revealed before idle time built them, rows with widgets, the widgets
// of a reply's row), and one reply streamed in 5,000 events to 25 KB and 100 KB
// while the list follows its end (worst and p99 event with its frame, the
// window's own repaint with the pixels it painted again, total CPU), and one
// reply of a single 4 KB paragraph with how often its piece is laid out an
// event, so that the cost can be read against the conversation's and the
// reply's length. The 100 KB stream runs again over the ambient background's
// drifting blobs (the blob frames repaint the view about 30 times a second),
// and the 1,000-message scroll over blobs standing still, where the view is
// painted again on every step instead of moved.
#include "bench/support/bench_chat_list_scene.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/ui/desktop_appearance.h"
#include "runtime/ui/selection_area.h"
#include "tests/support/painted_pixels.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using nolk::bench::BenchClock;
using nolk::bench::chatListBenchMessage;
using nolk::bench::ChatListBenchScene;
using nolk::bench::chatListBenchSettle;
using nolk::bench::elapsedMs;

// A reply's markdown of about `bytes`: paragraphs, a list, a table and code in turn.
QString chatListBenchMarkdown(int bytes)
{
    static const QStringList parts {
        u"The quarterly review shows steady growth in every region, with the strongest gains in the north. "_s
        u"Costs stayed flat while revenue rose by eleven percent.\n\n"_s,
        u"- Revenue: up 11 %\n- Costs: flat\n- Headcount: 42 people\n\n"_s,
        u"| Region | Q1 | Q2 |\n|---|---|---|\n| North | 120 | 134 |\n| South | 98 | 101 |\n\n"_s,
        u"```python\ndef growth(a, b):\n    return (b - a) / a\n```\n\n"_s,
        u"季度复盘显示各地区均稳步增长，北部增幅最大。成本持平，收入增长百分之十一。\n\n"_s,
    };
    QString text;
    for (int i = 0; text.toUtf8().size() < bytes; ++i)
        text += parts.at(i % parts.size());
    return text;
}

using Background = ChatListBenchScene::Background;

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget *widget)
    {
        if (widget)
            widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void chatListOpenAndScroll(benchmark::State &state, Background background)
{
    const int count = int(state.range(0));
    QList<nolk::ChatMessage> messages;
    const QString body = chatListBenchMarkdown(900);
    for (int i = 0; i < count; ++i)
        messages.append(chatListBenchMessage(i, body));
    double openMs = 0;
    std::vector<double> frames;
    std::vector<double> cpuFrames;
    int rowsFinishedInFrame = 0;
    int rowsMadeInFrame = 0;
    std::vector<double> renderedFrames;
    std::vector<double> idleTurns;
    std::vector<double> pixels;
    int rowsWithWidgets = 0;
    int rowWidgets = 0;
    constexpr double kFrameMs = 1000.0 / 60;
    for (auto _ : state) {
        ChatListBenchScene scene(background);
        nolk::ChatMessageListInputs inputs;
        inputs.messages = messages;
        inputs.hasMoreOlder = false;
        const auto opened = BenchClock::now();
        scene.list->setInputs(inputs);
        QCoreApplication::processEvents();
        scene.render();
        openMs += elapsedMs(opened);
        // From the latest end to the oldest, 400 pixels a frame.
        nolk::test::PaintedPixels painted(scene.list->viewport());
        for (qreal offset = 0; offset <= scene.list->maxOffset(); offset += 400) {
            const int made0 = scene.list->itemsMade();
            std::vector<QPointer<nolk::ChatMessageItem>> partial;
            for (nolk::ChatMessageItem *item : scene.list->builtItems()) {
                if (!item->isComplete())
                    partial.emplace_back(item);
            }
            const auto t0 = BenchClock::now();
            const double cpu0 = nolk::bench::threadCpuMs();
            painted.start();
            scene.list->jumpTo(offset);
            // Rows the jump revealed before idle time had built them whole.
            rowsMadeInFrame += scene.list->itemsMade() - made0;
            rowsFinishedInFrame += int(std::count_if(partial.begin(), partial.end(),
                                                     [](const auto &item) { return item && item->isComplete(); }));
            QCoreApplication::processEvents();
            const double frame = elapsedMs(t0);
            frames.push_back(frame);
            cpuFrames.push_back(nolk::bench::threadCpuMs() - cpu0);
            pixels.push_back(double(nolk::test::PaintedPixels::area(painted.stop())));
            scene.render();
            renderedFrames.push_back(elapsedMs(t0));
            // What is left of the window's 60 Hz frame is idle time, where the
            // list may make the widgets of rows near the view; each turn of the
            // loop in it is as long as the next input would wait.
            const auto idle = BenchClock::now();
            while (elapsedMs(idle) < kFrameMs - frame) {
                const auto turn = BenchClock::now();
                QCoreApplication::processEvents();
                idleTurns.push_back(elapsedMs(turn));
            }
        }
        rowsWithWidgets = std::max(rowsWithWidgets, int(scene.list->builtItems().size()));
        for (nolk::ChatMessageItem *item : scene.list->builtItems()) {
            if (item->isComplete())
                rowWidgets = std::max(rowWidgets, int(item->findChildren<QWidget *>().size()));
        }
        benchmark::ClobberMemory();
    }
    state.counters["messages"] = count;
    state.counters["open_first_frame_ms"] = openMs / double(state.iterations());
    // The window's own frame, as on screen: the jump and the repaint it asks for.
    state.counters["scroll_worst_frame_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["scroll_p99_frame_ms"] = nolk::bench::percentile(frames, 0.99);
    // The thread's CPU time of the worst frame and the p99 of it: on a loaded
    // machine the wall clock also counts the time the thread waited for a core.
    const auto worst = std::max_element(frames.begin(), frames.end());
    state.counters["scroll_worst_frame_cpu_ms"] = worst == frames.end() ? 0 : cpuFrames[size_t(worst - frames.begin())];
    state.counters["scroll_cpu_p99_frame_ms"] = nolk::bench::percentile(cpuFrames, 0.99);
    // Rows a frame had to finish or make whole because idle time had not built them.
    state.counters["scroll_rows_finished_in_frame"] = double(rowsFinishedInFrame) / double(state.iterations());
    state.counters["scroll_rows_made_in_frame"] = double(rowsMadeInFrame) / double(state.iterations());
    // The typical frame, to read against the length of the conversation.
    state.counters["scroll_median_frame_ms"] = nolk::bench::percentile(frames, 0.5);
    // The same frames with the whole viewport rendered offscreen after the
    // window's repaint: everything painted twice, the figure of earlier runs.
    state.counters["scroll_rendered_worst_frame_ms"]
        = renderedFrames.empty() ? 0 : *std::max_element(renderedFrames.begin(), renderedFrames.end());
    state.counters["scroll_rendered_p99_frame_ms"] = nolk::bench::percentile(renderedFrames, 0.99);
    state.counters["scroll_rendered_median_frame_ms"] = nolk::bench::percentile(renderedFrames, 0.5);
    // The longest turn of the loop between frames: how long an input may wait for it.
    state.counters["scroll_worst_idle_turn_ms"]
        = idleTurns.empty() ? 0 : *std::max_element(idleTurns.begin(), idleTurns.end());
    state.counters["scroll_frames"] = double(frames.size()) / double(state.iterations());
    // What the window repainted of a 400-pixel step, before the frame's full render.
    state.counters["scroll_painted_px_p50"] = nolk::bench::percentile(pixels, 0.5);
    state.counters["rows_with_widgets"] = rowsWithWidgets;
    // The widgets of the largest row built, a reply's: what building a row makes and polishes.
    state.counters["row_widgets"] = rowWidgets;
}

void BM_ChatMessageListOpenAndScroll(benchmark::State &state)
{
    chatListOpenAndScroll(state, Background::canvas);
}
BENCHMARK(BM_ChatMessageListOpenAndScroll)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Over blobs standing still, as under reduced motion: nothing animates, and
// every step paints the whole view again.
void BM_ChatMessageListScrollOnBlobs(benchmark::State &state)
{
    nolk::DesktopAppearance::instance().setOverride(
        nolk::AppearanceSettings {.brightness = nolk::Brightness::Light, .reducedMotion = true});
    chatListOpenAndScroll(state, Background::blobs);
    nolk::DesktopAppearance::instance().setOverride(std::nullopt);
}
BENCHMARK(BM_ChatMessageListScrollOnBlobs)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

// One paragraph of about `bytes`, which grows as one piece of text.
QString chatListBenchParagraph(int bytes)
{
    QString text;
    while (text.toUtf8().size() < bytes)
        text += u"这一部分讨论**预算**与进度, and the words go on in *one* long paragraph. "_s;
    return text;
}

// Counts the layouts of the last text piece of a message's row, the one that grows.
struct GrowingPieceLayouts {
    QPointer<nolk::SelectableText> piece;
    int layouts = 0;

    void watch(nolk::ChatMessageList *list, const QString &messageId)
    {
        nolk::ChatMessageItem *item = list->itemFor(messageId);
        const QList<nolk::SelectableText *> pieces
            = item ? item->findChildren<nolk::SelectableText *>() : QList<nolk::SelectableText *>();
        nolk::SelectableText *last = pieces.isEmpty() ? nullptr : pieces.last();
        if (!last || last == piece)
            return;
        piece = last;
        QObject::connect(last->document()->documentLayout(), &QAbstractTextDocumentLayout::update, last,
                         [this] { ++layouts; });
    }
};

// The first argument is the reply's size in bytes; the second its shape: the
// mixed reply, or one long paragraph.
void chatListStreamedReply(benchmark::State &state, Background background)
{
    const int bytes = int(state.range(0));
    constexpr int kEvents = 5000;
    const QString full = state.range(1) == 0 ? chatListBenchMarkdown(bytes) : chatListBenchParagraph(bytes);
    QList<nolk::ChatMessage> history;
    for (int i = 0; i < 20; ++i)
        history.append(chatListBenchMessage(i, chatListBenchMarkdown(600)));
    std::vector<double> events;
    std::vector<double> windowFrames;
    std::vector<double> cpuWindowFrames;
    std::vector<double> pixels;
    double viewportPixels = 0;
    double cpuMs = 0;
    GrowingPieceLayouts growing;
    int watchedEvents = 0;
    std::vector<double> ambientFrames;
    int ambientPaints = 0;
    for (auto _ : state) {
        ChatListBenchScene scene(background);
        PaintCounter ambientPainted(scene.ambient);
        nolk::ChatMessageListInputs inputs;
        inputs.messages = history;
        inputs.messages.append(chatListBenchMessage(20, QString()));
        inputs.messages.append(chatListBenchMessage(21, QString()));
        inputs.replyInProgress = true;
        inputs.streamingMessageId = inputs.messages.last().id();
        scene.list->setInputs(inputs);
        chatListBenchSettle();
        const nolk::ChatMessage reply = inputs.messages.last();
        nolk::test::PaintedPixels painted(scene.list->viewport());
        viewportPixels = double(scene.list->viewport()->width()) * scene.list->viewport()->height();
        const std::clock_t cpu0 = std::clock();
        // Every event renders: the worst case of one update per frame. The
        // window's own repaint into its backing store comes first, as on
        // screen, where what the list keeps of the last frame is not painted
        // again; the full render after it is the yardstick.
        for (int e = 1; e <= kEvents; ++e) {
            const int length = int(qint64(full.size()) * e / kEvents);
            const auto t0 = BenchClock::now();
            const double cpu = nolk::bench::threadCpuMs();
            painted.start();
            const int ambientPaints0 = ambientPainted.paints;
            inputs.messages.last() = nolk::ChatMessage::replyFromBlocks(
                reply, {nolk::ChatContentBlock(u"text"_s, u"body"_s, full.left(length), std::nullopt)}, true);
            scene.list->setInputs(inputs);
            QCoreApplication::processEvents();
            pixels.push_back(double(nolk::test::PaintedPixels::area(painted.stop())));
            windowFrames.push_back(elapsedMs(t0));
            cpuWindowFrames.push_back(nolk::bench::threadCpuMs() - cpu);
            if (ambientPainted.paints != ambientPaints0)
                ambientFrames.push_back(windowFrames.back());
            scene.render();
            events.push_back(elapsedMs(t0));
            watchedEvents += growing.piece ? 1 : 0;
            growing.watch(scene.list, reply.id());
        }
        cpuMs += 1000.0 * double(std::clock() - cpu0) / CLOCKS_PER_SEC;
        ambientPaints += ambientPainted.paints;
        benchmark::ClobberMemory();
    }
    state.counters["reply_kb"] = bytes / 1024.0;
    state.counters["events"] = kEvents;
    state.counters["worst_event_frame_ms"] = events.empty() ? 0 : *std::max_element(events.begin(), events.end());
    state.counters["p99_event_frame_ms"] = nolk::bench::percentile(events, 0.99);
    // The window's repaint alone, wall clock and the thread's CPU time.
    state.counters["worst_window_frame_ms"]
        = windowFrames.empty() ? 0 : *std::max_element(windowFrames.begin(), windowFrames.end());
    state.counters["p99_window_frame_ms"] = nolk::bench::percentile(windowFrames, 0.99);
    state.counters["cpu_worst_window_frame_ms"]
        = cpuWindowFrames.empty() ? 0 : *std::max_element(cpuWindowFrames.begin(), cpuWindowFrames.end());
    state.counters["cpu_p99_window_frame_ms"] = nolk::bench::percentile(cpuWindowFrames, 0.99);
    // Of the viewport's pixels, how many the window's repaint painted again.
    state.counters["viewport_px"] = viewportPixels;
    state.counters["painted_px_p50"] = nolk::bench::percentile(pixels, 0.5);
    state.counters["painted_px_p99"] = nolk::bench::percentile(pixels, 0.99);
    state.counters["total_cpu_ms"] = cpuMs / double(state.iterations());
    state.counters["cpu_ms_per_kb"] = cpuMs / double(state.iterations()) / (bytes / 1024.0);
    // How often the growing piece is laid out an event, counted from the event after it appears.
    state.counters["growing_piece_layouts_per_event"] = double(growing.layouts) / std::max(1, watchedEvents);
    if (background == Background::blobs) {
        // The ambient's paints (its frames, and the strips it paints under
        // the list's scroll bar), and the window's frames that had one.
        state.counters["ambient_paints"] = double(ambientPaints) / double(state.iterations());
        state.counters["worst_ambient_window_frame_ms"]
            = ambientFrames.empty() ? 0 : *std::max_element(ambientFrames.begin(), ambientFrames.end());
        state.counters["p99_ambient_window_frame_ms"] = nolk::bench::percentile(ambientFrames, 0.99);
    }
}

void BM_ChatMessageListStreamedReply(benchmark::State &state)
{
    chatListStreamedReply(state, Background::canvas);
}
BENCHMARK(BM_ChatMessageListStreamedReply)
    ->Args({25 * 1024, 0})
    ->Args({100 * 1024, 0})
    ->Args({4 * 1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Over the ambient background's drifting blobs, as while a reply streams with a loading text.
void BM_ChatMessageListStreamedReplyOnBlobs(benchmark::State &state)
{
    chatListStreamedReply(state, Background::blobs);
}
BENCHMARK(BM_ChatMessageListStreamedReplyOnBlobs)->Args({100 * 1024, 0})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
