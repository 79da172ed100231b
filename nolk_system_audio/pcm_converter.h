#pragma once

#include <QtCore/QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace nolk {

// One delivered buffer of system audio to 16-bit signed little-endian mono
// PCM at the target rate: channels averaged, linear interpolation, clamped
// to +-32767. Each call stands alone: no history is kept between buffers.
class PcmConverter final {
public:
    explicit PcmConverter(qint64 targetSampleRate);

    // Interleaved 32-bit floats in machine order; nothing when there is no audio.
    std::optional<QByteArray> convertFloat32Interleaved(const QByteArray &data, qint64 frameCount, qint64 channels,
                                                        double sourceSampleRate) const;
    std::optional<QByteArray> convertFloat32Interleaved(const char *data, qsizetype size, qint64 frameCount,
                                                        qint64 channels, double sourceSampleRate) const;
    // Interleaved 16-bit integers in machine order; the frame count follows from the length.
    std::optional<QByteArray> convertInt16Interleaved(const QByteArray &data, qint64 channels,
                                                      double sourceSampleRate) const;

private:
    QByteArray resampleToInt16Mono(const std::vector<float> &mono, double sourceSampleRate) const;

    double m_targetSampleRate;
};

} // namespace nolk
