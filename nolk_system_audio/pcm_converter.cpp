/*
 * Turns one buffer of interleaved samples into 16-bit mono at the target rate. Both entry points
 * first average the channels of a frame into a float vector, then share one resampling step that
 * also narrows to 16 bits. No state changes between calls, so the only thing a converter carries
 * is its target rate.
 */
#include "nolk_system_audio/pcm_converter.h"

#include <cmath>
#include <cstring>

namespace nolk {
namespace {

// The cast drops the fraction towards zero: 0.5 gives 16383.5 and so 16383, while -2.0 is raised
// to -1.0 and gives -32767.
qint16 toInt16(float x)
{
    // Not-a-number fails the first test and lands on full scale, as 1.0 does.
    const float scaled = x < 1.0f ? std::max(x, -1.0f) * 32767.0f : 32767.0f;
    return static_cast<qint16>(scaled);
}

} // namespace

PcmConverter::PcmConverter(qint64 targetSampleRate)
    : m_targetSampleRate(static_cast<double>(targetSampleRate))
{
}

std::optional<QByteArray> PcmConverter::convertFloat32Interleaved(const QByteArray &data, qint64 frameCount,
                                                                  qint64 channels, double sourceSampleRate) const
{
    return convertFloat32Interleaved(data.constData(), data.size(), frameCount, channels, sourceSampleRate);
}

std::optional<QByteArray> PcmConverter::convertFloat32Interleaved(const char *data, qsizetype size, qint64 frameCount,
                                                                  qint64 channels, double sourceSampleRate) const
{
    if (frameCount < 1 || channels < 1)
        return std::nullopt;
    // A float takes 4 bytes, so 480 frames of 2 channels need 3840. A shorter buffer is refused;
    // bytes beyond that are ignored.
    if (static_cast<quint64>(size) < static_cast<quint64>(frameCount) * static_cast<quint64>(channels) * 4u)
        return std::nullopt;
    std::vector<float> mono(static_cast<size_t>(frameCount));
    if (channels == 1) {
        // Copied as bytes because the incoming pointer need not be aligned for float.
        std::memcpy(mono.data(), data, mono.size() * sizeof(float));
    } else {
        const float reciprocal = 1.0f / static_cast<float>(channels);
        const auto channelCount = static_cast<size_t>(channels);
        float frame[8];
        for (size_t i = 0; i < mono.size(); ++i) {
            const char *at = data + i * channelCount * sizeof(float);
            float sum = 0.0f;
            // Up to eight channels fit the fixed array and are copied a frame at a time; wider
            // frames are read sample by sample, so the array is not overrun.
            if (channelCount <= 8) {
                std::memcpy(frame, at, channelCount * sizeof(float));
                for (size_t c = 0; c < channelCount; ++c)
                    sum += frame[c];
            } else {
                for (size_t c = 0; c < channelCount; ++c) {
                    float sample;
                    std::memcpy(&sample, at + c * sizeof(float), sizeof sample);
                    sum += sample;
                }
            }
            mono[i] = sum * reciprocal;
        }
    }
    return resampleToInt16Mono(mono, sourceSampleRate);
}

std::optional<QByteArray> PcmConverter::convertInt16Interleaved(const QByteArray &data, qint64 channels,
                                                                double sourceSampleRate) const
{
    if (data.size() < 2)
        return std::nullopt;
    const qint64 sampleCount = data.size() / 2;
    // A count of zero or below is read as mono.
    const qint64 channelCount = channels >= 2 ? channels : 1;
    if (channelCount > sampleCount)
        return std::nullopt;
    // The division drops an incomplete last frame: 7 samples in 2 channels make 3 frames.
    const qint64 frameCount = sampleCount / channelCount;
    std::vector<float> mono(static_cast<size_t>(frameCount));
    const char *bytes = data.constData();
    for (qint64 i = 0; i < frameCount; ++i) {
        double sum = 0.0;
        for (qint64 c = 0; c < channelCount; ++c) {
            qint16 sample;
            std::memcpy(&sample, bytes + (i * channelCount + c) * 2, sizeof sample);
            // Maps -32768 to exactly -1.0. Since toInt16() scales by 32767, the trip is not
            // bit-exact: 32767 comes back as 32766.
            sum += static_cast<double>(sample) * (1.0 / 32768.0);
        }
        mono[static_cast<size_t>(i)] = static_cast<float>(sum / static_cast<double>(channelCount));
    }
    return resampleToInt16Mono(mono, sourceSampleRate);
}

QByteArray PcmConverter::resampleToInt16Mono(const std::vector<float> &mono, double sourceSampleRate) const
{
    const size_t n = mono.size();
    if (n == 0)
        return {};
    std::vector<qint16> out;
    // Rates less than 1 Hz apart count as equal, and the samples are only narrowed.
    if (std::abs(sourceSampleRate - m_targetSampleRate) < 1.0) {
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = toInt16(mono[i]);
    } else {
        // From 48000 to 16000 the ratio is 3, so 480 samples become 160. Very short input still
        // yields one sample.
        const double ratio = sourceSampleRate / m_targetSampleRate;
        const auto length = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(n) / ratio));
        out.reserve(length);
        for (size_t i = 0; i < length; ++i) {
            // Computed afresh for every index, so rounding does not drift along the buffer.
            const double position = static_cast<double>(i) * ratio;
            const auto idx = static_cast<size_t>(position);
            float sample;
            if (idx + 1 < n) {
                // From 44100 to 16000 the ratio is 2.75625: output 1 lies at 2.75625, so it takes
                // 0.24375 of sample 2 and 0.75625 of sample 3.
                const auto frac = static_cast<float>(position - static_cast<double>(idx));
                sample = mono[idx] * (1.0f - frac) + mono[idx + 1] * frac;
            } else {
                // There is no right-hand neighbour here, so the last sample is held.
                sample = mono[std::min(idx, n - 1)];
            }
            out.push_back(toInt16(sample));
        }
    }
    return QByteArray(reinterpret_cast<const char *>(out.data()), static_cast<qsizetype>(out.size() * sizeof(qint16)));
}

} // namespace nolk
