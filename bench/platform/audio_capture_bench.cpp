#include "app/services/audio/pcm_frame_buffer.h"
#include "app/services/audio/voice_recording_wav_file.h"
#include "nolk_system_audio/pcm_converter.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// "x_realtime" in both: seconds of audio handled per second on one core.

// One second of microphone audio in the 640-byte chunks a recorder delivers,
// cut into frames with their volume, base64 and the meeting message that carries each.
void BM_AudioFramePipeline(benchmark::State &state)
{
    constexpr qsizetype kChunkBytes = 640;
    QByteArray second(32000, Qt::Uninitialized);
    for (qsizetype i = 0; i < second.size() / 2; ++i) {
        const auto value = static_cast<qint16>(8000 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 16000.0));
        second[2 * i] = static_cast<char>(value & 0xff);
        second[2 * i + 1] = static_cast<char>((value >> 8) & 0xff);
    }
    std::vector<QByteArray> chunks;
    for (qsizetype at = 0; at < second.size(); at += kChunkBytes)
        chunks.push_back(second.mid(at, kChunkBytes));
    nolk::PcmFrameBuffer buffer;
    qint64 frames = 0;
    for (auto _ : state) {
        for (const QByteArray &chunk : chunks) {
            for (const QByteArray &frame : buffer.add(chunk)) {
                const QString base64 = QString::fromLatin1(frame.toBase64());
                const int volume = nolk::estimatePcm16LeMonoVolume(frame);
                const QJsonObject message {
                    {u"event"_s, u"REQ_MEETING_AUDIO_DATA"_s},
                    {u"payload"_s, QJsonObject {{u"pdata"_s, QJsonObject {{u"audioData"_s, base64}}}}},
                };
                QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
                benchmark::DoNotOptimize(text);
                benchmark::DoNotOptimize(volume);
                ++frames;
            }
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_AudioFramePipeline)->Unit(benchmark::kMicrosecond);

// One second of a 48 kHz stereo float microphone in the recorder's 50 ms
// chunks, to 16 kHz mono: the path of a device that cannot deliver 16 kHz itself.
void BM_AudioMicrophoneConverter48kStereoFloat(benchmark::State &state)
{
    constexpr int kFramesPerChunk = 2400;
    std::vector<float> chunk(kFramesPerChunk * 2);
    for (int i = 0; i < kFramesPerChunk; ++i) {
        const auto value = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));
        chunk[2 * i] = value;
        chunk[2 * i + 1] = value;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(chunk.data()), qsizetype(chunk.size() * 4));
    const nolk::PcmConverter converter(16000);
    for (auto _ : state) {
        for (int c = 0; c < 20; ++c) {
            std::optional<QByteArray> pcm = converter.convertFloat32Interleaved(bytes, kFramesPerChunk, 2, 48000);
            benchmark::DoNotOptimize(pcm);
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioMicrophoneConverter48kStereoFloat)->Unit(benchmark::kMicrosecond);

// 60 minutes of microphone audio (115.2 MB) packed into a voice recording's
// WAV file in the recorder's 10240-byte chunks, beside writing the same
// chunks to a plain file. "peak_growth_mb": what the packing held resident
// beyond the chunk, which stays near nothing since no whole copy is made.
void BM_VoiceRecordingWavSixtyMinutes(benchmark::State &state)
{
    constexpr qsizetype kChunkBytes = 10240;
    constexpr qint64 kTotalBytes = 16000LL * 2 * 60 * 60;
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 7);
    double plainSeconds = 0;
    double peakGrowthMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryFile plain;
        if (!plain.open()) {
            state.SkipWithError("cannot open a temporary file");
            return;
        }
        const auto plainStart = std::chrono::steady_clock::now();
        for (qint64 written = 0; written < kTotalBytes; written += kChunkBytes)
            plain.write(chunk);
        plain.flush();
        plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - plainStart).count();
        plain.close();
        nolk::test::resetPeakResident();
        const double before = nolk::test::peakResidentKb().toDouble();
        state.ResumeTiming();

        std::unique_ptr<nolk::VoiceRecordingWavFile> wav = nolk::VoiceRecordingWavFile::create();
        if (!wav) {
            state.SkipWithError("cannot create the recording file");
            return;
        }
        for (qint64 written = 0; written < kTotalBytes; written += kChunkBytes)
            wav->append(chunk);
        benchmark::DoNotOptimize(wav->finish());

        state.PauseTiming();
        peakGrowthMb = std::max(peakGrowthMb, (nolk::test::peakResidentKb().toDouble() - before) / 1024.0);
        wav.reset();
        state.ResumeTiming();
    }
    state.counters["plain_write_s"] = plainSeconds / double(state.iterations());
    state.counters["peak_growth_mb"] = peakGrowthMb;
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}
BENCHMARK(BM_VoiceRecordingWavSixtyMinutes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
