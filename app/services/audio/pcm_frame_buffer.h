#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace nolk {

// 16-bit little-endian mono PCM at 16 kHz: one frame is 5120 samples, 320 ms.
inline constexpr qsizetype kPcmFrameBytes = 10240;

// Cuts the recorder's chunks into frames of a fixed size. Chunk boundaries
// play no part: a chunk that splits a sample is joined byte for byte.
class PcmFrameBuffer final {
public:
    explicit PcmFrameBuffer(qsizetype frameSize = kPcmFrameBytes);

    // The frames this chunk completes, oldest first; the rest stays pending.
    QList<QByteArray> add(const QByteArray &chunk);
    void clear();
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    qsizetype m_frameSize;
    QByteArray m_pending;
};

// 0 to 100: the mean sample magnitude over 25, at least 1 once the peak reaches 32.
int estimatePcm16LeMonoVolume(const QByteArray &frame);
// The largest sample magnitude (32768 for -32768); 0 below two bytes.
int estimatePcm16PeakAbs(const QByteArray &bytes);

} // namespace nolk
