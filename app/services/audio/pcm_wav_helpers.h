#pragma once

#include <QtCore/QByteArray>

namespace nolk {

// The 44-byte RIFF/WAVE header of 16-bit mono PCM; `dataLength` bytes follow it.
QByteArray pcmWavHeader(quint32 dataLength, quint32 sampleRate);
// The header for 24 kHz followed by the PCM unchanged (neither padded nor checked).
QByteArray pcm16LeToWav(const QByteArray &pcm);

} // namespace nolk
