/*
 * Packs held PCM chunks into a temporary WAV file and passes its path to the upload service, with
 * a failure in either step ending in an empty result.
 */
#include "app/services/media/private_wav_upload.h"

#include "app/services/audio/voice_recording_wav_file.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kPrivateWavUploadTag = u"PrivateWavUpload";

} // namespace

std::unique_ptr<VoiceRecordingWavFile> packPcmAsPrivateWav(const QList<QByteArray> &pcm)
{
    std::unique_ptr<VoiceRecordingWavFile> file = VoiceRecordingWavFile::create();
    if (!file)
        return nullptr;
    for (const QByteArray &chunk : pcm) {
        // Leaving here destroys the file object, so a partly written recording never reaches the
        // caller.
        if (!file->append(chunk))
            return nullptr;
    }
    if (!file->finish()) {
        Log::warning(kPrivateWavUploadTag, u"cannot finish the recording file"_s);
        return nullptr;
    }
    return file;
}

QCoro::Task<std::optional<PresignResult>> uploadPcmAsPrivateWav(std::shared_ptr<UploadService> service,
                                                                QList<QByteArray> pcm, QString uploadName,
                                                                QString ossPrefix)
{
    // The file goes with this object, whether the upload answers, fails or the task is dropped.
    const std::unique_ptr<VoiceRecordingWavFile> file = packPcmAsPrivateWav(pcm);
    if (!file)
        co_return std::nullopt;
    UploadFileOptions options;
    options.ossPrefix = std::move(ossPrefix);
    // The service gets only a path, so `file` has to live in the coroutine frame until the await
    // ends; `service`, held by value, stays alive the same way.
    QCoro::Task<std::optional<PresignResult>> uploading
        = service->uploadFile(u"audio/wav"_s, std::move(uploadName), file->path(), std::move(options));
    co_return co_await std::move(uploading);
}

} // namespace nolk
