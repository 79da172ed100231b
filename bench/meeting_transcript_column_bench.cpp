// The record window's transcript column over 5,000 and 20,000 segments with
// a streaming last one that the server updates 10 times a second (every
// sixth 60 Hz frame): the frame time while the user scrolls, while the
// column follows the end, and while a selection's toolbar is re-anchored
// during a continuous scroll; and the heap each row takes beyond its text.
// The measured time is the view's (layout, scrolling, painting); the
// model's merge of each update is reported beside it.
#include "app/pages/meeting/record/transcript/meeting_desktop_selection_toolbar.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/bench_widgets_run.h"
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

#include <chrono>
#include <memory>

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
    // Returns the time the model took to merge the server's update, in ms.
    double frame(int index)
    {
        clock->advance(16ms);
        double modelMs = 0;
        if (index % 6 == 0) {
            const auto t0 = std::chrono::steady_clock::now();
            stream.update(model);
            modelMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            column->scrollToEndIfPinned();
        }
        QCoreApplication::processEvents();
        column->render(&target);
        return modelMs;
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

void BM_TranscriptColumnScrollFrame(benchmark::State &state)
{
    columnBenchWarm();
    ColumnBenchScene scene(int(state.range(0)));
    QScrollBar *bar = scene.column->scrollBar();
    bar->setValue(bar->maximum() / 2);
    scene.column->followState().setPinnedToBottom(false);
    int index = 0;
    double worst = 0;
    double totalMs = 0;
    double modelTotalMs = 0;
    for (auto _ : state) {
        const auto t0 = BenchClock::now();
        // A wheel notch a frame, through the middle of the meeting.
        bar->setValue(bar->maximum() / 2 + (index % 200) * 60);
        const double modelMs = scene.frame(index++);
        const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - t0).count();
        // The view's share: the frame without the model's merge of the update.
        worst = std::max(worst, ms - modelMs);
        totalMs += ms;
        modelTotalMs += modelMs;
        state.SetIterationTime((ms - modelMs) / 1000.0);
    }
    state.counters["rows"] = scene.model.rowCount();
    state.counters["worst_view_frame_ms"] = worst;
    state.counters["frame_with_model_ms"] = totalMs / double(state.iterations());
    state.counters["model_merge_ms_per_frame"] = modelTotalMs / double(state.iterations());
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
    double worst = 0;
    double totalMs = 0;
    double modelTotalMs = 0;
    for (auto _ : state) {
        const auto t0 = BenchClock::now();
        const double modelMs = scene.frame(index++);
        const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - t0).count();
        // The view's share: the frame without the model's merge of the update.
        worst = std::max(worst, ms - modelMs);
        totalMs += ms;
        modelTotalMs += modelMs;
        state.SetIterationTime((ms - modelMs) / 1000.0);
    }
    if (scene.column->scrollOffset() + 60 < scene.column->maxScrollOffset())
        state.SkipWithError("the column did not follow the end");
    state.counters["rows"] = scene.model.rowCount();
    state.counters["worst_view_frame_ms"] = worst;
    state.counters["frame_with_model_ms"] = totalMs / double(state.iterations());
    state.counters["model_merge_ms_per_frame"] = modelTotalMs / double(state.iterations());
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
    double worst = 0;
    double totalMs = 0;
    double modelTotalMs = 0;
    int lost = 0;
    auto select = [&] {
        // The row in the lower part of the viewport, as a user would drag it.
        QWidget *viewport = scene.column->viewport();
        const int row = [&] {
            for (int r = 0; r < scene.model.rowCount(); ++r)
                if (scene.column->rowRect(r).top() > viewport->height() / 2)
                    return r;
            return 0;
        }();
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
        const auto t0 = BenchClock::now();
        // A touchpad's continuous scroll: 2 px a frame.
        QWheelEvent wheel(QPointF(100, 100), scene.column->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(0, -2),
                          QPoint(0, 0), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QCoreApplication::sendEvent(scene.column->viewport(), &wheel);
        const double modelMs = scene.frame(index++);
        const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - t0).count();
        // The view's share: the frame without the model's merge of the update.
        worst = std::max(worst, ms - modelMs);
        totalMs += ms;
        modelTotalMs += modelMs;
        state.SetIterationTime((ms - modelMs) / 1000.0);
        if (scene.column->toolbar()->y() != lastTop)
            ++moves;
        lastTop = scene.column->toolbar()->y();
    }
    state.counters["rows"] = scene.model.rowCount();
    state.counters["worst_view_frame_ms"] = worst;
    state.counters["frame_with_model_ms"] = totalMs / double(state.iterations());
    state.counters["model_merge_ms_per_frame"] = modelTotalMs / double(state.iterations());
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
