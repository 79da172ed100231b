#include "app/services/audio/pcm_frame_buffer.h"
#include "nolk_system_audio/pcm_converter.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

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

} // namespace
