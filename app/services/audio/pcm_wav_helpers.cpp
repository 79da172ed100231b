/*
 * Builds a mono 16-bit WAV in memory by writing a fixed 44-byte header field by field and
 * appending the samples to it.
 */
#include "app/services/audio/pcm_wav_helpers.h"

#include <QtCore/QtEndian>

namespace nolk {

namespace {

void appendWavLe32(QByteArray &out, quint32 value)
{
    // Converted explicitly, so the bytes come out the same on a big-endian host.
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendWavLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray pcmWavHeader(quint32 dataLength, quint32 sampleRate)
{
    QByteArray header;
    header.reserve(44);
    header.append("RIFF", 4);
    // Counts what follows this field: the 36 remaining header bytes plus the samples.
    appendWavLe32(header, dataLength + 36);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    appendWavLe32(header, 16);
    appendWavLe16(header, 1);
    appendWavLe16(header, 1);
    appendWavLe32(header, sampleRate);
    // Bytes per second: 24000 samples of 16 bits give 48000.
    appendWavLe32(header, sampleRate * 16 / 8);
    appendWavLe16(header, 2);
    appendWavLe16(header, 16);
    header.append("data", 4);
    appendWavLe32(header, dataLength);
    return header;
}

QByteArray pcm16LeToWav(const QByteArray &pcm)
{
    QByteArray wav = pcmWavHeader(static_cast<quint32>(pcm.size()), 24000);
    wav.append(pcm);
    return wav;
}

} // namespace nolk
