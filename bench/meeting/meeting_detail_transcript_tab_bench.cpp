// The meeting detail's transcript tab over 5,000 and 20,000 segments: the
// frame time while the user scrolls through the middle of the meeting, and
// while playback runs and the tab highlights and follows the playing
// segment (a new segment every 15 frames, each follow an animated scroll);
// worst frame and p99 against 8 ms. A frame is the tab's work after the
// input of that frame: layout, the rows bound anew, and painting.
#include "app/pages/meeting/detail/widgets/meeting_detail_transcript_tab.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/log/log.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A player that is there at once and does what it is told.
class TabBenchPlayer final : public nolk::MeetingAudioFilePlayer {
public:
    [[nodiscard]] QCoro::Task<nolk::Result<Duration, QString>> setUrl(QString) override
    {
        // 100,000,000 ms is 100,000 s, more than the 80,000 s that 20,000 segments of 4 s last, so
        // the middle, where playback starts, lies well inside the audio.
        co_return nolk::Result<Duration, QString>(Duration(std::chrono::milliseconds(100000000)));
    }
    [[nodiscard]] QCoro::Task<nolk::Result<Duration, QString>> setFilePath(QString path) override
    {
        return setUrl(std::move(path));
    }
    [[nodiscard]] QCoro::Task<nolk::Result<void, QString>> play() override
    {
        co_return nolk::Result<void, QString>::success();
    }
    [[nodiscard]] QCoro::Task<nolk::Result<void, QString>> pause() override
    {
        co_return nolk::Result<void, QString>::success();
    }
    [[nodiscard]] QCoro::Task<nolk::Result<void, QString>> seek(std::chrono::milliseconds) override
    {
        co_return nolk::Result<void, QString>::success();
    }
    void dispose() override { }
    // Stands in for running playback: the follow benchmark sends one position a frame, so no
    // player timer is involved.
    void at(std::chrono::milliseconds position) { Q_EMIT positionChanged(position); }
};

// Segment i starts at i * 4000 ms and ends 200 ms before the next one, so a position divided by
// 4000 gives the segment's index, which the follow benchmark relies on. Texts of different length
// take turns. Segment 7 has the long fourth text, speaker 2 and the time 28,000 to 31,800 ms.
QList<nolk::MeetingTranscriptSegment> tabBenchSegments(int count)
{
    const QString sentences[] = {
        u"So the plan for the next quarter is to ship the importer first and then the sync."_s,
        u"我们先把导入做完，再做同步，它需要新的存储层，然后再看离线的部分怎么处理。"_s,
        u"Right."_s,
        u"The storage layer needs a migration for the old files, which we can run in the background while the "
        u"user keeps working, and report when it is done."_s,
    };
    QList<nolk::MeetingTranscriptSegment> segments;
    segments.reserve(count);
    for (int i = 0; i < count; ++i) {
        nolk::MeetingTranscriptSegment segment;
        segment.segmentId = u"segment-"_s + QString::number(i);
        segment.text = sentences[i % 4];
        segment.speakerId = u"speaker-"_s + QString::number(i % 5);
        segment.speakerName = u"Speaker "_s + QString::number(i % 5);
        segment.startTime = qint64(i) * 4000;
        segment.endTime = qint64(i) * 4000 + 3800;
        segment.marked = i % 17 == 0;
        segments.append(segment);
    }
    return segments;
}

// Handling events can post new ones, as showing a window leads to layout and painting, so the
// queue is run three times.
void tabBenchSettle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A shown window with the tab, its audio controller and the fake player, ready for frames to be
// taken. The controller owns the player and the window owns the tab; the scene keeps plain
// pointers to both.
struct TabBenchScene {
    explicit TabBenchScene(int rows)
    {
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        window.resize(1000, 760);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto made = std::make_unique<TabBenchPlayer>();
        // Taken before the move below, which leaves `made` empty.
        player = made.get();
        controller = std::make_unique<nolk::MeetingAudioPlayerController>(std::move(made));
        [](nolk::MeetingAudioPlayerController *c) -> QCoro::Task<> {
            // The fake player ignores the address and answers at once, so settling is enough here
            // and there is no flag to wait for.
            QCoro::Task<> loading = c->load(u"https://cdn.example.com/a.m4a"_s, false);
            co_await std::move(loading);
        }(controller.get());
        tabBenchSettle();
        nolk::MeetingDetailTranscriptTab::Params params;
        params.segments = tabBenchSegments(rows);
        params.audioController = controller.get();
        params.hasAudio = true;
        params.duration = std::chrono::milliseconds(qint64(rows) * 4000);
        params.feedbackPrompt = new QWidget;
        tab = new nolk::MeetingDetailTranscriptTab(std::move(params));
        layout->addWidget(tab);
        window.show();
        tabBenchSettle();
        // Made after the window is shown and laid out, because the tab has its final size only
        // then.
        target = QImage(tab->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // Pending events come first, so their layout and row work is done before render() draws the
    // tab. render() does not depend on what was marked for update, so an unchanged screen costs a
    // full painting too.
    void paint()
    {
        QCoreApplication::processEvents();
        tab->render(&target);
    }

    // The first member, so the fake clock is in place before the window and the controller are
    // made and goes after they are gone.
    nolk::test::ScopedFakeClock clock;
    QWidget window;
    TabBenchPlayer *player = nullptr;
    std::unique_ptr<nolk::MeetingAudioPlayerController> controller;
    nolk::MeetingDetailTranscriptTab *tab = nullptr;
    QImage target;
};

// Builds and paints a small scene once per process, as the static is initialised on the first
// call, so that first-use costs such as loading fonts do not land in a measured frame. Console
// logging is switched off here as well.
void tabBenchWarm()
{
    static const bool warmed = [] {
        nolk::Log::setConsoleEnabled(false);
        TabBenchScene warm(50);
        warm.paint();
        return true;
    }();
    (void)warmed;
}

using TabBenchClock = std::chrono::steady_clock;

// This thread's CPU time: on a shared machine a frame long on the wall but
// not on the CPU waited for a core, it did not work longer.
double tabBenchThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Both lists get one entry per stop(), so the same index is the same frame. start() has to come
// before stop(), which also returns the wall time for SetIterationTime().
struct TabBenchFrames {
    std::vector<double> wall;
    std::vector<double> cpu;
    TabBenchClock::time_point wallStart;
    double cpuStart = 0;
    void start()
    {
        wallStart = TabBenchClock::now();
        cpuStart = tabBenchThreadCpuMs();
    }
    double stop()
    {
        const double ms = std::chrono::duration<double, std::milli>(TabBenchClock::now() - wallStart).count();
        wall.push_back(ms);
        cpu.push_back(tabBenchThreadCpuMs() - cpuStart);
        return ms;
    }
};

// Takes a copy because nth_element reorders it. The list must not be empty, as size() - 1 would
// wrap around. The index is rounded to the nearest: with 200 frames 0.99 gives 197.51, cut to 197,
// the 198th smallest, and 1.0 gives 199, the largest.
double tabBenchPercentile(std::vector<double> values, double fraction)
{
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
    return values[at];
}

// Wall and CPU figures are taken from their lists separately, so the worst wall frame and the
// worst CPU frame can be different frames.
void tabBenchReport(benchmark::State &state, const TabBenchFrames &frames, const TabBenchScene &scene)
{
    if (frames.wall.empty())
        return;
    state.counters["worst_frame_ms"] = tabBenchPercentile(frames.wall, 1.0);
    state.counters["p99_frame_ms"] = tabBenchPercentile(frames.wall, 0.99);
    state.counters["worst_frame_cpu_ms"] = tabBenchPercentile(frames.cpu, 1.0);
    state.counters["p99_frame_cpu_ms"] = tabBenchPercentile(frames.cpu, 0.99);
    state.counters["frames_over_8ms"]
        = double(std::count_if(frames.wall.begin(), frames.wall.end(), [](double ms) { return ms >= 8.0; }));
    state.counters["rows"] = scene.tab->rowCount();
    state.counters["built_rows"] = scene.tab->builtRowCount();
    state.counters["measured_rows"] = scene.tab->measuredRowCount();
}

// The painting of an unchanged screen of rows: what every frame costs before it does anything.
void BM_DetailTranscriptTabStillFrame(benchmark::State &state)
{
    tabBenchWarm();
    TabBenchScene scene(int(state.range(0)));
    scene.tab->scrollToOffset(scene.tab->maxScrollOffset() / 2);
    tabBenchSettle();
    TabBenchFrames frames;
    for (auto _ : state) {
        frames.start();
        // The scene's time moves 16 ms a frame however long the frame really took, so what runs on
        // this clock advances equally in every run.
        scene.clock->advance(16ms);
        scene.paint();
        // The frame's own time, in seconds, which UseManualTime() reports in place of the loop's.
        state.SetIterationTime(frames.stop() / 1000.0);
    }
    tabBenchReport(state, frames, scene);
}
BENCHMARK(BM_DetailTranscriptTabStillFrame)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DetailTranscriptTabScrollFrame(benchmark::State &state)
{
    tabBenchWarm();
    TabBenchScene scene(int(state.range(0)));
    const int middle = scene.tab->maxScrollOffset() / 2;
    scene.tab->scrollToOffset(middle);
    tabBenchSettle();
    int index = 0;
    TabBenchFrames frames;
    for (auto _ : state) {
        frames.start();
        // Three wheel notches a frame, down through the middle of the meeting and back.
        const int step = index % 400;
        // A triangle of 400 frames, 120 pixels a frame: frame 199 is 23,880 below the middle,
        // frame 200 is 24,000 and frame 201 is 23,880 again. The move is inside the timing.
        scene.tab->scrollToOffset(middle + (step < 200 ? step : 400 - step) * 120);
        scene.clock->advance(16ms);
        scene.paint();
        ++index;
        state.SetIterationTime(frames.stop() / 1000.0);
    }
    tabBenchReport(state, frames, scene);
}
BENCHMARK(BM_DetailTranscriptTabScrollFrame)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DetailTranscriptTabFollowFrame(benchmark::State &state)
{
    tabBenchWarm();
    TabBenchScene scene(int(state.range(0)));
    [](nolk::MeetingAudioPlayerController *c) -> QCoro::Task<> {
        QCoro::Task<> playing = c->play();
        co_await std::move(playing);
    }(scene.controller.get());
    tabBenchSettle();
    // Playback from the middle of the meeting, 4 s of audio every 15 frames.
    const qint64 from = qint64(scene.tab->rowCount() / 2) * 4000;
    int index = 0;
    TabBenchFrames frames;
    for (auto _ : state) {
        frames.start();
        // Multiplied before divided, so rounding does not add up: frame 15 is exactly 4000 ms on,
        // where 15 steps of 266 would be 3990. The audio thus runs about 17 times faster than the
        // fake clock, with a new segment every 240 ms of it.
        scene.player->at(std::chrono::milliseconds(from + qint64(index) * 4000 / 15));
        scene.clock->advance(16ms);
        scene.paint();
        ++index;
        state.SetIterationTime(frames.stop() / 1000.0);
    }
    // `index` was raised after the last frame, hence the - 1. With 5,000 rows playback starts at
    // 10,000,000 ms; after 31 frames the last position is 10,008,000 ms, in segment-2502. A tab
    // that stayed behind ends in an error, since its frames would say nothing about following.
    const qint64 last = from + qint64(index - 1) * 4000 / 15;
    if (scene.tab->lastFollowedSegmentId() != u"segment-"_s + QString::number(last / 4000))
        state.SkipWithError("the tab did not follow the playing segment");
    tabBenchReport(state, frames, scene);
}
BENCHMARK(BM_DetailTranscriptTabFollowFrame)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
