/*
 * Writes a recording to a temporary WAV file as the audio arrives. create() reserves room for the
 * header, append() adds audio behind it, and finish() goes back to fill the header in once the
 * length is known. The first failed write marks the object as failed, and later calls to append()
 * and finish() then return false. The process id in each file name lets sweepStale() tell whose
 * file it is.
 */
#include "app/services/audio/voice_recording_wav_file.h"

#include "app/services/audio/pcm_wav_helpers.h"
#include "app/utils/stale_temp_entries.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kVoiceWavTag = u"VoiceWav";

// The pid in "voice-recording-<pid>-<unique>.wav".
std::optional<qint64> ownerPidOf(const QString &name)
{
    // For example, voice-recording-4321-AbC123.wav gives 4321, while voice-recording--x.wav has
    // its dash at position 0 and gives nothing.
    if (!name.startsWith(VoiceRecordingWavFile::kFilePrefix) || !name.endsWith(u".wav"_s))
        return std::nullopt;
    const QStringView rest = QStringView(name).mid(VoiceRecordingWavFile::kFilePrefix.size());
    const qsizetype dash = rest.indexOf(u'-');
    if (dash <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

} // namespace

VoiceRecordingWavFile::VoiceRecordingWavFile(std::unique_ptr<QTemporaryFile> file)
    : m_file(std::move(file))
{
}

// Defined here because the header only forward-declares QTemporaryFile, and deleting it needs the
// full type.
VoiceRecordingWavFile::~VoiceRecordingWavFile() = default;

std::unique_ptr<VoiceRecordingWavFile> VoiceRecordingWavFile::create()
{
    const QString folder = StandardPaths::privateTemp();
    if (folder.isEmpty() || !StandardPaths::ensurePrivateDirectory(folder)) {
        Log::warning(kVoiceWavTag, u"no private temporary folder"_s);
        return nullptr;
    }
    auto file = std::make_unique<QTemporaryFile>(folder + u'/' + kFilePrefix + QString::number(::getpid())
                                                 + u"-XXXXXX.wav"_s);
    // QTemporaryFile opens its file for the owner only and removes it when it goes.
    if (!file->open()) {
        Log::warning(kVoiceWavTag, u"cannot create the recording file: "_s + file->errorString());
        return nullptr;
    }
    // Zeros hold the place of the header, so the audio starts at offset 44 and never has to be
    // moved.
    if (file->write(QByteArray(44, '\0')) != 44) {
        Log::warning(kVoiceWavTag, u"cannot write the recording file: "_s + file->errorString());
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<VoiceRecordingWavFile>(new VoiceRecordingWavFile(std::move(file)));
}

bool VoiceRecordingWavFile::append(const QByteArray &pcm)
{
    if (m_failed)
        return false;
    if (pcm.isEmpty())
        return true;
    // A short write leaves the file and the byte count out of step, so it ends the recording for
    // good.
    if (m_file->write(pcm) != pcm.size()) {
        m_failed = true;
        Log::warning(kVoiceWavTag, u"cannot write the recording file: "_s + m_file->errorString());
        return false;
    }
    m_pcmBytes += pcm.size();
    return true;
}

bool VoiceRecordingWavFile::finish()
{
    if (m_failed)
        return false;
    // The size fields keep the low 32 bits of their values.
    const QByteArray header = pcmWavHeader(quint32(m_pcmBytes), kSampleRate);
    // One second of audio is 32000 bytes, which puts the end at 32044. Going back there after the
    // header lets a further append() continue behind the audio instead of overwriting it.
    const qint64 end = m_file->pos();
    if (!m_file->seek(0) || m_file->write(header) != header.size() || !m_file->seek(end) || !m_file->flush()) {
        m_failed = true;
        Log::warning(kVoiceWavTag, u"cannot finish the recording file: "_s + m_file->errorString());
        return false;
    }
    return true;
}

QString VoiceRecordingWavFile::path() const
{
    return m_file->fileName();
}

int VoiceRecordingWavFile::sweepStale()
{
    // A live process (this one included) may still be recording into its files.
    const int removed
        = removeEntriesOfGoneProcesses(StandardPaths::privateTemp(), kFilePrefix.toString(), QDir::Files | QDir::Hidden,
                                       &ownerPidOf, [](const QString &path) { return QFile::remove(path); });
    if (removed > 0)
        Log::info(kVoiceWavTag, u"removed stale recording files: "_s + QString::number(removed));
    return removed;
}

} // namespace nolk
