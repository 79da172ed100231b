// The memory import: the preview of 100, 1,000 and 5,000 candidate memories
// switched through its three filters, and scrolled a page at a time from its
// first row to its last (the worst turn of the event loop with an offscreen
// render, and how each grows with the rows), and ten minutes of voice
// recorded through the fake microphone on the fake clock, then packed into
// its WAV file ("record_growth_mb", "pack_growth_mb": what each held resident
// beyond what came before; the recording is 19.2 MB of PCM).
#include "app/pages/settings/memory/memory_import_panel.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/voice_recording_wav_file.h"
#include "app/services/media/private_wav_upload.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/async/spawn.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

nolk::MemoryImportProcessResult memoryImportBenchResult(int count)
{
    const QStringList filters {u"new"_s, u"duplicate"_s, u"sensitive"_s};
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        const QString text = i % 2
            ? u"每周和设计、研发、销售三个团队开例会，把讨论的结论整理成待办并同步给客户。"_s.repeated(2)
            : u"Ships the calendar sync to enterprise customers, then the shared notes. "_s.repeated(2);
        items.append(QJsonObject {{u"id"_s, QString(u"i-"_s + QString::number(i))},
                                  {u"filter"_s, filters.at(i % filters.size())},
                                  {u"title"_s, i % 5 ? u"习惯"_s : QString()},
                                  {u"memoryFieldName"_s, u"Habits"_s},
                                  {u"description"_s, text},
                                  {u"sensitive"_s, i % 3 == 2}});
    }
    return nolk::MemoryImportProcessResult::fromJson({{u"sessionId"_s, u"bench"_s}, {u"items"_s, items}});
}

// A frame's cost on the wall clock and in the thread's CPU time, which on a
// loaded machine leaves out the waits for a core.
struct MemoryImportBenchCost {
    double wallMs = 0;
    double cpuMs = 0;

    void keepWorst(MemoryImportBenchCost other)
    {
        wallMs = std::max(wallMs, other.wallMs);
        cpuMs = std::max(cpuMs, other.cpuMs);
    }
};

template<typename Work>
MemoryImportBenchCost memoryImportBenchTimed(Work &&work)
{
    const auto wall = nolk::bench::BenchClock::now();
    const double cpu = nolk::bench::threadCpuMs();
    work();
    return {nolk::bench::elapsedMs(wall), nolk::bench::threadCpuMs() - cpu};
}

// The preview of `count` rows in a shown window; each frame is a step, turns
// of the event loop until nothing is left to do and an offscreen render of the
// window, of which the longest is kept.
class MemoryImportBenchPreview final {
public:
    explicit MemoryImportBenchPreview(int count)
    {
        nolk::NolkThemeScope::install(&m_window,
                                      nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
        m_window.resize(1000, 800);
        auto *layout = new QVBoxLayout(&m_window);
        m_panel = new nolk::MemoryImportPanel({}, &m_window);
        layout->addWidget(m_panel);
        m_window.show();
        m_panel->_applyPreview(memoryImportBenchResult(count));
        QCoreApplication::processEvents();
        m_target = QImage(m_window.size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~MemoryImportBenchPreview() { delete m_panel; }

    nolk::MemoryImportPanel &panel() { return *m_panel; }

    template<typename Step>
    void frame(Step &&step)
    {
        MemoryImportBenchCost worst = memoryImportBenchTimed(step);
        for (int i = 0; i < 5; ++i) {
            worst.keepWorst(memoryImportBenchTimed([] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }));
        }
        worst.keepWorst(memoryImportBenchTimed([this] { m_window.render(&m_target); }));
        m_wall.push_back(worst.wallMs);
        m_cpu.push_back(worst.cpuMs);
    }

    void report(benchmark::State &state, int count) const
    {
        state.counters["worst_frame_ms"] = nolk::bench::percentile(m_wall, 1.0);
        state.counters["p95_frame_ms"] = nolk::bench::percentile(m_wall, 0.95);
        state.counters["worst_frame_cpu_ms"] = nolk::bench::percentile(m_cpu, 1.0);
        state.counters["p95_frame_cpu_ms"] = nolk::bench::percentile(m_cpu, 0.95);
        state.counters["rows"] = double(count);
        state.SetComplexityN(count);
        state.SetLabel("goal: worst frame < 16 ms");
    }

private:
    QWidget m_window;
    nolk::MemoryImportPanel *m_panel = nullptr;
    QImage m_target;
    std::vector<double> m_wall;
    std::vector<double> m_cpu;
};

void BM_MemoryImportPreviewFilterSwitch(benchmark::State &state)
{
    const int count = int(state.range(0));
    MemoryImportBenchPreview preview(count);
    const nolk::MemoryImportFilter order[] {nolk::MemoryImportFilter::duplicate, nolk::MemoryImportFilter::sensitive,
                                            nolk::MemoryImportFilter::added};
    int step = 0;
    for (auto _ : state)
        preview.frame([&] { preview.panel()._selectFilter(order[step++ % 3]); });
    preview.report(state, count);
}
BENCHMARK(BM_MemoryImportPreviewFilterSwitch)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Complexity();

// A page down per frame, back to the top past the end; the rows come into
// view unmeasured, as right after the preview appears.
void BM_MemoryImportPreviewScroll(benchmark::State &state)
{
    const int count = int(state.range(0));
    MemoryImportBenchPreview preview(count);
    QScrollBar *bar = preview.panel().findChild<QScrollArea *>()->verticalScrollBar();
    for (auto _ : state)
        preview.frame([bar] { bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep()); });
    preview.report(state, count);
}
BENCHMARK(BM_MemoryImportPreviewScroll)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->Complexity();

void BM_MemoryImportVoiceTenMinutes(benchmark::State &state)
{
    double recordGrowthMb = 0;
    double packGrowthMb = 0;
    qint64 recorded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        nolk::test::ScopedFakeClock clock;
        const std::shared_ptr<nolk::test::FakeAudioRecorderScript> microphone = nolk::test::installFakeAudioRecorders();
        microphone->chunkBytes = 10240;
        microphone->chunkInterval = 320ms;
        nolk::AudioRecorderService recorder;
        nolk::MemoryImportPanel::Params params;
        params.recorder = &recorder;
        auto panel = std::make_unique<nolk::MemoryImportPanel>(std::move(params));
        panel->_openVoice();
        nolk::test::resetPeakResident();
        const double before = nolk::test::peakResidentKb().toDouble();
        state.ResumeTiming();

        nolk::spawn(u"bench"_s, u"start"_s, nolk::MemoryImportPanel::_startVoice(panel.get()));
        for (int i = 0; i < 50 && recorder.state() != nolk::AudioRecorderState::recording; ++i) {
            clock->advance(10ms);
            QCoreApplication::processEvents();
        }
        for (int second = 0; second < 600; ++second) {
            clock->advance(1s);
            QCoreApplication::processEvents();
        }
        const double afterRecording = nolk::test::peakResidentKb().toDouble();
        std::unique_ptr<nolk::VoiceRecordingWavFile> wav = nolk::packPcmAsPrivateWav(panel->recordedPcm());
        benchmark::DoNotOptimize(wav.get());

        state.PauseTiming();
        recorded = panel->recordedBytes();
        recordGrowthMb = std::max(recordGrowthMb, (afterRecording - before) / 1024.0);
        packGrowthMb = std::max(packGrowthMb, (nolk::test::peakResidentKb().toDouble() - afterRecording) / 1024.0);
        if (!wav || wav->pcmBytes() != recorded)
            state.SkipWithError("the recording was not packed whole");
        wav.reset();
        panel.reset();
        for (int i = 0; i < 20; ++i) {
            clock->advance(100ms);
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
    }
    state.counters["recorded_mb"] = double(recorded) / (1024.0 * 1024.0);
    state.counters["record_growth_mb"] = recordGrowthMb;
    state.counters["pack_growth_mb"] = packGrowthMb;
    state.SetLabel("goal: the PCM held once, packing adds next to nothing");
}
BENCHMARK(BM_MemoryImportVoiceTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
}
