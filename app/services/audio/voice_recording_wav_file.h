#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <memory>

class QTemporaryFile;

namespace nolk {

// A voice recording packed as a WAV file while it is recorded: the 44-byte
// header of 16-bit mono PCM at 16 kHz, then each chunk as it comes, so that
// a long recording is never held in memory twice. The file is private (mode
// 0600, a unique name in the program's own temporary folder) and goes with
// this object, whatever way the recording ends.
class VoiceRecordingWavFile final {
public:
    static constexpr QStringView kFilePrefix = u"voice-recording-";
    static constexpr quint32 kSampleRate = 16000;

    // None when the file cannot be made.
    static std::unique_ptr<VoiceRecordingWavFile> create();
    ~VoiceRecordingWavFile();

    VoiceRecordingWavFile(const VoiceRecordingWavFile &) = delete;
    VoiceRecordingWavFile &operator=(const VoiceRecordingWavFile &) = delete;

    // Writes the chunk unchanged (an odd byte count too); false when the write failed.
    bool append(const QByteArray &pcm);
    // Fills in the header's sizes (their low 32 bits) and flushes; the file is then complete.
    bool finish();

    QString path() const;
    qint64 pcmBytes() const { return m_pcmBytes; }
    bool failed() const { return m_failed; }

    // Removes the files that a process no longer running left behind.
    static int sweepStale();

private:
    explicit VoiceRecordingWavFile(std::unique_ptr<QTemporaryFile> file);

    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_pcmBytes = 0;
    bool m_failed = false;
};

} // namespace nolk
