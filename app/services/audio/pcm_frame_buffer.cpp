/*
 * Cuts a byte stream into equal frames and measures the loudness of 16-bit samples; bytes that do
 * not fill a frame wait in m_pending for the next add().
 */
#include "app/services/audio/pcm_frame_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nolk {

namespace {

int pcmFrameSampleAt(const QByteArray &bytes, qsizetype offset)
{
    const auto lo = static_cast<quint8>(bytes[offset]);
    const auto hi = static_cast<quint8>(bytes[offset + 1]);
    return static_cast<qint16>(static_cast<quint16>(lo | (hi << 8)));
}

} // namespace

PcmFrameBuffer::PcmFrameBuffer(qsizetype frameSize)
    : m_frameSize(frameSize)
{
}

QList<QByteArray> PcmFrameBuffer::add(const QByteArray &chunk)
{
    QList<QByteArray> frames;
    if (chunk.isEmpty())
        return frames;
    m_pending.append(chunk);
    qsizetype taken = 0;
    // Cut bytes are removed once at the end, not per frame. With 10000 bytes pending, a chunk of
    // 12000 gives two frames of 10240 and leaves 1520. The frame size must be positive, or the
    // loop would not advance.
    while (m_pending.size() - taken >= m_frameSize) {
        frames.append(m_pending.mid(taken, m_frameSize));
        taken += m_frameSize;
    }
    if (taken > 0)
        m_pending.remove(0, taken);
    return frames;
}

void PcmFrameBuffer::clear()
{
    m_pending.clear();
}

int estimatePcm16LeMonoVolume(const QByteArray &frame)
{
    const qsizetype n = frame.size();
    if (n < 2)
        return 0;
    int peak = 0;
    qint64 sum = 0;
    for (qsizetype offset = 0; offset < n - 1; offset += 2) {
        const int magnitude = std::abs(pcmFrameSampleAt(frame, offset));
        peak = std::max(peak, magnitude);
        sum += magnitude;
    }
    if (peak < 32)
        return 0;
    // A mean magnitude of 500 gives 20, and 2500 or more gives 100. An odd last byte counts in
    // neither sum nor divisor.
    const double mean = double(sum) / double(n / 2);
    const auto volume = static_cast<int>(std::round(mean / 2500.0 * 100.0));
    return std::clamp(volume, 1, 100);
}

int estimatePcm16PeakAbs(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    int peak = 0;
    for (qsizetype offset = 0; offset + 1 < n; offset += 2)
        peak = std::max(peak, std::abs(pcmFrameSampleAt(bytes, offset)));
    return peak;
}

} // namespace nolk
