// The record window's transcript column over 5,000 and 20,000 segments with
// a streaming last one that the server updates 10 times a second (every
// sixth 60 Hz frame): the frame time while the user scrolls, while the
// column follows the end, and while a selection's toolbar is re-anchored
// during a continuous scroll; and the heap each row takes beyond its text.
// The measured time is the view's (layout, scrolling, painting); the
// model's merge of each update is reported beside it. Each frame is also
// timed on this thread's CPU clock and its context switches are counted,
// so that a slow frame tells whether the view worked long or the thread
// waited (for the core on a shared machine, or for the painter's helpers).
#include "app/pages/meeting/record/transcript/meeting_desktop_selection_toolbar.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/log/log.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString &columnBenchSentence()
{
    static const QString sentence
        = u"So the plan for the next quarter is to ship the importer first and then the sync, "
          u"which needs the new storage layer."_s;
    return sentence;
}

double columnBenchHeapBytes()
{
    return double(mallinfo2().uordblks);
}

double columnBenchThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// This thread's (voluntary, involuntary) context switches so far.
std::pair<long, long> columnBenchSwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

void columnBenchSettle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void columnBenchFill(nolk::MeetingTranscriptModel &model, int count)
{
    for (int i = 0; i < count; ++i) {
        nolk::BackMeetingSegmentCompleteData data;
        data.segmentId = u"segment-"_s + QString::number(i);
        data.text = columnBenchSentence();
        data.speakerId = u"speaker-"_s + QString::number(i % 4);
        data.speakerName = u"Speaker "_s + QString::number(i % 4);
        data.segmentStartTime = u"01:23:45"_s;
        model.applySegmentComplete(data);
    }
}

// The streaming last segment grows by a word at each server update.
struct ColumnBenchStream {
    int words = 0;
    void update(nolk::MeetingTranscriptModel &model)
    {
        nolk::BackMeetingAsrTextData data;
        data.segmentId = u"live"_s;
        data.fixedText = u"Right, and"_s;
        words = words % 24 + 1;
        data.tmpText = columnBenchSentence().left(words * 5);
        data.speakerId = u"speaker-1"_s;
        data.speakerName = u"Speaker 1"_s;
        data.segmentStartTime = u"01:23:45"_s;
        model.applyAsrText(data);
        model.flushPendingChanges();
    }
};

struct ColumnBenchScene {
    explicit ColumnBenchScene(int rows)
    {
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        window.resize(880, 760);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        columnBenchFill(model, rows);
        stream.update(model);
        column = new nolk::MeetingDesktopTranscriptColumn(&model, &controller);
        column->setCurrentTurnActive(true);
        layout->addWidget(column);
        window.show();
        columnBenchSettle();
        target = QImage(column->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // One frame: 16 ms pass, the server speaks every sixth frame, the view paints.
    // Gives the time the model took to merge the server's update, in ms.
    void frame(int index, double *modelMs = nullptr, double *modelCpuMs = nullptr)
    {
        clock->advance(16ms);
        double wall = 0;
        double cpu = 0;
        if (index % 6 == 0) {
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = columnBenchThreadCpuMs();
            stream.update(model);
            wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            cpu = columnBenchThreadCpuMs() - c0;
            column->scrollToEndIfPinned();
        }
        QCoreApplication::processEvents();
        column->render(&target);
        if (modelMs)
            *modelMs = wall;
        if (modelCpuMs)
            *modelCpuMs = cpu;
    }

    nolk::test::ScopedFakeClock clock;
    nolk::MeetingTranscriptModel model;
    nolk::MeetingDesktopSelectionToolbarController controller;
    ColumnBenchStream stream;
    QWidget window;
    nolk::MeetingDesktopTranscriptColumn *column = nullptr;
    QImage target;
};

void columnBenchWarm()
{
    static const bool warmed = [] {
        nolk::Log::setConsoleEnabled(false);
        ColumnBenchScene warm(50);
        warm.frame(0);
        return true;
    }();
    (void)warmed;
}

using BenchClock = std::chrono::steady_clock;

// The view's share of every frame, by the wall clock and by this thread's
// CPU time: on a shared machine a frame that took long on the wall but not
// on the CPU waited for the core, it did not work longer.
class ColumnBenchFrames {
public:
    void start()
    {
        m_wall = BenchClock::now();
        m_cpu = columnBenchThreadCpuMs();
        m_switches = columnBenchSwitches();
    }
    // Ends the frame; `modelMs` is the model's merge, left out of the view's share.
    double stop(double modelMs, double modelCpuMs)
    {
        const double wall = std::chrono::duration<double, std::milli>(BenchClock::now() - m_wall).count();
        const double cpu = columnBenchThreadCpuMs() - m_cpu;
        const auto [voluntary, involuntary] = columnBenchSwitches();
        // A frame over the goal: did it wait (for another thread, or for the core) or work?
        if (wall - modelMs >= 8.0) {
            m_slowWaitMs += (wall - modelMs) - (cpu - modelCpuMs);
            m_slowVoluntary += voluntary - m_switches.first;
            m_slowInvoluntary += involuntary - m_switches.second;
        }
        m_voluntary += voluntary - m_switches.first;
        m_involuntary += involuntary - m_switches.second;
        m_wallMs.push_back(wall - modelMs);
        m_cpuMs.push_back(cpu - modelCpuMs);
        m_withModelMs += wall;
        m_modelMs += modelMs;
        return wall - modelMs;
    }
    void report(benchmark::State &state) const
    {
        if (m_wallMs.empty())
            return;
        state.counters["worst_view_frame_ms"] = percentile(m_wallMs, 1.0);
        state.counters["p99_view_frame_ms"] = percentile(m_wallMs, 0.99);
        state.counters["worst_view_frame_cpu_ms"] = percentile(m_cpuMs, 1.0);
        state.counters["p99_view_frame_cpu_ms"] = percentile(m_cpuMs, 0.99);
        state.counters["frames_over_8ms"]
            = double(std::count_if(m_wallMs.begin(), m_wallMs.end(), [](double ms) { return ms >= 8.0; }));
        state.counters["frames_over_8ms_cpu"]
            = double(std::count_if(m_cpuMs.begin(), m_cpuMs.end(), [](double ms) { return ms >= 8.0; }));
        const double frames = double(m_wallMs.size());
        const double slow = std::max(
            1.0, double(std::count_if(m_wallMs.begin(), m_wallMs.end(), [](double ms) { return ms >= 8.0; })));
        state.counters["switches_per_frame"] = double(m_voluntary) / frames;
        state.counters["preemptions_per_frame"] = double(m_involuntary) / frames;
        state.counters["slow_frame_wait_ms"] = m_slowWaitMs / slow;
        state.counters["slow_frame_switches"] = double(m_slowVoluntary) / slow;
        state.counters["slow_frame_preemptions"] = double(m_slowInvoluntary) / slow;
        state.counters["frame_with_model_ms"] = m_withModelMs / double(m_wallMs.size());
        state.counters["model_merge_ms_per_frame"] = m_modelMs / double(m_wallMs.size());
    }

private:
    static double percentile(std::vector<double> values, double fraction)
    {
        const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
        return values[at];
    }

    BenchClock::time_point m_wall;
    double m_cpu = 0;
    std::vector<double> m_wallMs;
    std::vector<double> m_cpuMs;
    double m_withModelMs = 0;
    double m_modelMs = 0;
    std::pair<long, long> m_switches;
    long m_voluntary = 0;
    long m_involuntary = 0;
    double m_slowWaitMs = 0;
    long m_slowVoluntary = 0;
    long m_slowInvoluntary = 0;
};

void BM_TranscriptColumnScrollFrame(benchmark::State &state)
{
    columnBenchWarm();
    ColumnBenchScene scene(int(state.range(0)));
    QScrollBar *bar = scene.column->scrollBar();
    bar->setValue(bar->maximum() / 2);
    scene.column->followState().setPinnedToBottom(false);
    int index = 0;
    ColumnBenchFrames frames;
    for (auto _ : state) {
        frames.start();
        // A wheel notch a frame, through the middle of the meeting.
        bar->setValue(bar->maximum() / 2 + (index % 200) * 60);
        double modelMs = 0;
        double modelCpuMs = 0;
        scene.frame(index++, &modelMs, &modelCpuMs);
        state.SetIterationTime(frames.stop(modelMs, modelCpuMs) / 1000.0);
    }
    frames.report(state);
    state.counters["rows"] = scene.model.rowCount();
    state.counters["laid_out_rows"] = scene.column->laidOutRowCount();
}
BENCHMARK(BM_TranscriptColumnScrollFrame)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TranscriptColumnFollowFrame(benchmark::State &state)
{
    columnBenchWarm();
    ColumnBenchScene scene(int(state.range(0)));
    scene.column->scrollToEndIfPinned();
    for (int i = 0; i < 20; ++i)
        scene.frame(i + 1);
    int index = 0;
    ColumnBenchFrames frames;
    for (auto _ : state) {
        frames.start();
        double modelMs = 0;
        double modelCpuMs = 0;
        scene.frame(index++, &modelMs, &modelCpuMs);
        state.SetIterationTime(frames.stop(modelMs, modelCpuMs) / 1000.0);
    }
    if (scene.column->scrollOffset() + 60 < scene.column->maxScrollOffset())
        state.SkipWithError("the column did not follow the end");
    frames.report(state);
    state.counters["rows"] = scene.model.rowCount();
}
BENCHMARK(BM_TranscriptColumnFollowFrame)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A selection's toolbar rides along a continuous scroll of 2 px a frame.
void BM_TranscriptColumnToolbarReanchor(benchmark::State &state)
{
    columnBenchWarm();
    ColumnBenchScene scene(int(state.range(0)));
    QScrollBar *bar = scene.column->scrollBar();
    scene.column->followState().setPinnedToBottom(false);
    const int start = bar->maximum() / 2;
    bar->setValue(start);
    columnBenchSettle();
    int index = 0;
    ColumnBenchFrames frames;
    int lost = 0;
    auto select = [&] {
        // The row in the lower part of the viewport, as a user would drag it.
        QWidget *viewport = scene.column->viewport();
        const int row = scene.column->rowAtViewportY(viewport->height() / 2) + 1;
        const QPoint from = *scene.column->textPoint(row, 7);
        const QPoint to = *scene.column->textPoint(row, 11);
        QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
        columnBenchSettle();
    };
    select();
    int moves = 0;
    int lastTop = scene.column->toolbar()->y();
    for (auto _ : state) {
        if (!scene.controller.state()) {
            // The selection left the view: a new one, outside the measured time.
            ++lost;
            bar->setValue(start);
            columnBenchSettle();
            select();
            lastTop = scene.column->toolbar()->y();
        }
        frames.start();
        // A touchpad's continuous scroll: 2 px a frame.
        QWheelEvent wheel(QPointF(100, 100), scene.column->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(0, -2),
                          QPoint(0, 0), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QCoreApplication::sendEvent(scene.column->viewport(), &wheel);
        double modelMs = 0;
        double modelCpuMs = 0;
        scene.frame(index++, &modelMs, &modelCpuMs);
        state.SetIterationTime(frames.stop(modelMs, modelCpuMs) / 1000.0);
        if (scene.column->toolbar()->y() != lastTop)
            ++moves;
        lastTop = scene.column->toolbar()->y();
    }
    frames.report(state);
    state.counters["rows"] = scene.model.rowCount();
    state.counters["toolbar_moves_per_frame"] = double(moves) / double(state.iterations());
    state.counters["reselections"] = lost;
}
BENCHMARK(BM_TranscriptColumnToolbarReanchor)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The heap a row takes beyond its text: the model's segment and the column's
// geometry, measured as the whole and as the column's share.
void BM_TranscriptColumnMemoryPerRow(benchmark::State &state)
{
    columnBenchWarm();
    const int rows = int(state.range(0));
    double modelBytes = 0;
    double columnBytes = 0;
    for (auto _ : state) {
        const double before = columnBenchHeapBytes();
        auto model = std::make_unique<nolk::MeetingTranscriptModel>();
        columnBenchFill(*model, rows);
        const double withModel = columnBenchHeapBytes();
        nolk::MeetingDesktopSelectionToolbarController controller;
        QWidget window;
        nolk::NolkThemeScope::install(&window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        window.resize(880, 760);
        auto *column = new nolk::MeetingDesktopTranscriptColumn(model.get(), &controller, &window);
        column->resize(880, 760);
        window.show();
        columnBenchSettle();
        const double withColumn = columnBenchHeapBytes();
        modelBytes = withModel - before;
        columnBytes = withColumn - withModel;
        benchmark::DoNotOptimize(column);
    }
    // The text: the sentence, the speaker's id and name and the start time, in UTF-16.
    const double textBytes
        = double(columnBenchSentence().size() + u"speaker-0"_s.size() + u"Speaker 0"_s.size() + 8) * 2;
    state.counters["rows"] = rows;
    state.counters["bytes_per_row_beyond_text"] = (modelBytes + columnBytes) / rows - textBytes;
    state.counters["column_bytes_per_row"] = columnBytes / rows;
    state.counters["text_bytes_per_row"] = textBytes;
}
BENCHMARK(BM_TranscriptColumnMemoryPerRow)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
