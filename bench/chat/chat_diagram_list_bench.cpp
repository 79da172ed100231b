// Chat replies with diagrams whose pictures come from the disk cache, with no
// helper process: a conversation of 25, 100 and 400 replies, each a paragraph
// and a 560 x 360 diagram, opened (first frame) and scrolled from its latest
// end to its oldest (worst and p99 frame, time per diagram), then scrolled
// back again (the renderer holds 200 pictures in memory, the rest are read
// again), so that the cost can be read against the number of diagrams. A
// picture read from disk arrives in a later frame: those frames count too, and
// so does the time from each scroll step until its diagrams show.
#include "app/services/diagram/diagram_renderer.h"
#include "app/widgets/business/chat_reply/chat_media_blocks.h"
#include "bench/support/bench_chat_list_scene.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using nolk::bench::BenchClock;
using nolk::bench::ChatListBenchScene;
using nolk::bench::elapsedMs;

// A flowchart of its own for each reply, drawn at 560 x 360 by the stand-in helper.
QString diagramListSource(int index)
{
    const QString n = QString::number(index);
    return u"graph TD\n  %% size 560x360\n  A"_s + n + u"[Request "_s + n + u"] --> B"_s + n + u"{Valid?}\n  B"_s + n
        + u" -- yes --> C"_s + n + u"[Store]\n  B"_s + n + u" -- no --> D"_s + n + u"[Reject]"_s;
}

nolk::ChatMessage diagramListMessage(int index)
{
    const bool reply = index % 2 == 1;
    nolk::ChatMessage base(nolk::ChatMessage::Fields {
        .id = u"bench-"_s + QString::number(index),
        .messageId = u"server-"_s + QString::number(index),
        .content = reply ? QString() : u"Draw step "_s + QString::number(index / 2),
        .role = reply ? nolk::MessageRole::assistant : nolk::MessageRole::user,
        .timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(index * 120),
    });
    if (!reply)
        return base;
    return nolk::ChatMessage::replyFromBlocks(
        base,
        {nolk::ChatContentBlock(u"text"_s, u"body"_s, u"Here is the flow of the request, step by step."_s,
                                std::nullopt),
         nolk::ChatContentBlock(u"text"_s, u"graph"_s, u"```mermaid\n"_s + diagramListSource(index / 2) + u"\n```"_s,
                                std::nullopt)},
        false);
}

struct DiagramListFrames {
    std::vector<double> frames;
    // From a step's start until every diagram built shows its picture.
    std::vector<double> toPictures;
};

// How many diagrams built show their picture, and how many are still drawn.
std::pair<int, int> diagramsShown(const ChatListBenchScene &scene)
{
    std::pair<int, int> shown;
    for (const nolk::ChatGraphBlock *block : scene.list->findChildren<nolk::ChatGraphBlock *>()) {
        shown.first += block->state() == nolk::ChatGraphBlock::State::picture ? 1 : 0;
        shown.second += block->state() == nolk::ChatGraphBlock::State::drawing ? 1 : 0;
    }
    return shown;
}

// After a frame that asked for pictures: each frame a picture arrives in, as
// the app would paint it, until none is drawing.
void diagramListArrivals(ChatListBenchScene &scene, BenchClock::time_point started, DiagramListFrames &out)
{
    std::pair<int, int> shown = diagramsShown(scene);
    while (shown.second > 0 && elapsedMs(started) < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t0 = BenchClock::now();
        QCoreApplication::processEvents();
        const std::pair<int, int> now = diagramsShown(scene);
        if (now == shown)
            continue;
        shown = now;
        scene.render();
        out.frames.push_back(elapsedMs(t0));
    }
    out.toPictures.push_back(elapsedMs(started));
}

// One frame per 400 pixels from `from` towards `to`, and the frames its pictures arrive in.
DiagramListFrames diagramListScroll(ChatListBenchScene &scene, qreal from, qreal to)
{
    DiagramListFrames out;
    const qreal step = from < to ? 400 : -400;
    for (qreal offset = from; step > 0 ? offset <= to : offset >= to; offset += step) {
        const auto t0 = BenchClock::now();
        scene.list->jumpTo(offset);
        QCoreApplication::processEvents();
        scene.render();
        out.frames.push_back(elapsedMs(t0));
        diagramListArrivals(scene, t0, out);
    }
    return out;
}

// Draws every diagram once through the stand-in helper, so that the disk
// cache holds them all, then forgets them and takes the helper away.
bool fillDiagramCache(int count, const QWidget &themed)
{
    nolk::DiagramRenderer &renderer = nolk::DiagramRenderer::instance();
    nolk::DiagramRenderer::replaceHelperForTesting(
        {.program = QCoreApplication::applicationDirPath() + u"/nolk_bench_diagram_renderer"_s});
    const nolk::DiagramStyle style = nolk::ChatGraphBlock::diagramStyle(&themed);
    int pending = 0;
    QObject receiver;
    for (int i = 0; i < count; ++i) {
        if (renderer.diagram(diagramListSource(i), style, themed.devicePixelRatioF(), &receiver, [&] { --pending; })
                .status
            == nolk::DiagramRenderer::Status::pending)
            ++pending;
    }
    const auto started = BenchClock::now();
    while (pending > 0 && elapsedMs(started) < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    renderer.waitForDiskForTesting();
    renderer.clearMemoryForTesting();
    nolk::DiagramRenderer::replaceHelperForTesting({.program = QDir::tempPath() + u"/no-diagram-renderer"_s});
    return pending == 0;
}

void BM_ChatDiagramListScrollFromDiskCache(benchmark::State &state)
{
    const int count = int(state.range(0));
    QList<nolk::ChatMessage> messages;
    for (int i = 0; i < 2 * count; ++i)
        messages.append(diagramListMessage(i));
    double openMs = 0;
    double openPicturesMs = 0;
    DiagramListFrames fromDisk, again;
    double diskScrollMs = 0;
    int inView = 0;
    for (auto _ : state) {
        ChatListBenchScene scene;
        state.PauseTiming();
        const bool filled = fillDiagramCache(count, scene.window);
        state.ResumeTiming();
        if (!filled) {
            state.SkipWithError("the stand-in helper did not draw every diagram");
            break;
        }
        nolk::ChatMessageListInputs inputs;
        inputs.messages = messages;
        inputs.hasMoreOlder = false;
        const auto opened = BenchClock::now();
        scene.list->setInputs(inputs);
        QCoreApplication::processEvents();
        scene.render();
        openMs += elapsedMs(opened);
        DiagramListFrames openFrames;
        diagramListArrivals(scene, opened, openFrames);
        openPicturesMs += openFrames.toPictures.back();
        const DiagramListFrames down = diagramListScroll(scene, 0, scene.list->maxOffset());
        const DiagramListFrames up = diagramListScroll(scene, scene.list->maxOffset(), 0);
        for (const auto &[into, from] : {std::pair {&fromDisk, &down}, std::pair {&again, &up}}) {
            into->frames.insert(into->frames.end(), from->frames.begin(), from->frames.end());
            into->toPictures.insert(into->toPictures.end(), from->toPictures.begin(), from->toPictures.end());
        }
        for (const double frame : down.frames)
            diskScrollMs += frame;
        const QList<nolk::ChatGraphBlock *> blocks = scene.list->findChildren<nolk::ChatGraphBlock *>();
        inView = int(blocks.size());
        // Without a helper, a diagram missing from the disk cache would fail, not draw.
        const bool allDrawn = std::all_of(blocks.begin(), blocks.end(), [](const nolk::ChatGraphBlock *block) {
            return block->state() == nolk::ChatGraphBlock::State::picture;
        });
        if (blocks.isEmpty() || !allDrawn || nolk::DiagramRenderer::instance().helperStarts() != 0) {
            state.SkipWithError("a diagram did not come from the disk cache");
            break;
        }
        benchmark::ClobberMemory();
        nolk::DiagramRenderer::instance().clearMemoryForTesting();
    }
    const double runs = double(state.iterations());
    state.counters["diagrams"] = count;
    const auto worst = [](const std::vector<double> &values) {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    };
    state.counters["open_first_frame_ms"] = openMs / runs;
    state.counters["open_pictures_ms"] = openPicturesMs / runs;
    state.counters["disk_worst_frame_ms"] = worst(fromDisk.frames);
    state.counters["disk_p99_frame_ms"] = nolk::bench::percentile(fromDisk.frames, 0.99);
    state.counters["disk_ms_per_diagram"] = diskScrollMs / runs / count;
    state.counters["disk_worst_to_pictures_ms"] = worst(fromDisk.toPictures);
    state.counters["again_worst_frame_ms"] = worst(again.frames);
    state.counters["again_p99_frame_ms"] = nolk::bench::percentile(again.frames, 0.99);
    state.counters["again_worst_to_pictures_ms"] = worst(again.toPictures);
    state.counters["scroll_frames"] = double(fromDisk.frames.size()) / runs;
    state.counters["diagrams_built_at_end"] = inView;
}
BENCHMARK(BM_ChatDiagramListScrollFromDiskCache)
    ->Arg(25)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] {
        QCoreApplication::setApplicationName(u"Nolk"_s);
        // The disk cache in the private home, whatever the caller's data folder.
        qputenv("XDG_DATA_HOME", qgetenv("HOME") + "/.local/share");
    });
}
