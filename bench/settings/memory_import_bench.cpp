// The memory import: the preview of 100, 1,000 and 5,000 candidate memories
// switched through its three filters (the worst turn of the event loop with an
// offscreen render, and how it grows with the rows), and ten minutes of voice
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

// Turns of the event loop until nothing is left to do; the longest one is kept.
double memoryImportBenchSpin()
{
    double worst = 0;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = nolk::bench::BenchClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        worst = std::max(worst, nolk::bench::elapsedMs(t0));
    }
    return worst;
}

void BM_MemoryImportPreviewFilterSwitch(benchmark::State &state)
{
    const int count = int(state.range(0));
    QWidget window;
    nolk::NolkThemeScope::install(&window,
                                  nolk::NolkTheme::cached(nolk::Brightness::Light, nolk::NolkThemeStyle::classic));
    window.resize(1000, 800);
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new nolk::MemoryImportPanel({}, &window);
    layout->addWidget(panel);
    window.show();
    panel->_applyPreview(memoryImportBenchResult(count));
    memoryImportBenchSpin();
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    const nolk::MemoryImportFilter order[] {nolk::MemoryImportFilter::duplicate, nolk::MemoryImportFilter::sensitive,
                                            nolk::MemoryImportFilter::added};
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        const auto t0 = nolk::bench::BenchClock::now();
        panel->_selectFilter(order[step++ % 3]);
        double worst = nolk::bench::elapsedMs(t0);
        worst = std::max(worst, memoryImportBenchSpin());
        const auto r0 = nolk::bench::BenchClock::now();
        window.render(&target);
        worst = std::max(worst, nolk::bench::elapsedMs(r0));
        frames.push_back(worst);
    }
    state.counters["worst_frame_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["p95_frame_ms"] = nolk::bench::percentile(frames, 0.95);
    state.counters["rows"] = double(count);
    state.SetComplexityN(count);
    state.SetLabel("goal: worst frame < 16 ms");
    delete panel;
}
BENCHMARK(BM_MemoryImportPreviewFilterSwitch)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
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
