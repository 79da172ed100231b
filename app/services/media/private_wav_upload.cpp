#include "app/services/media/private_wav_upload.h"

#include "app/services/audio/voice_recording_wav_file.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kPrivateWavUploadTag = u"PrivateWavUpload";

} // namespace

QCoro::Task<std::optional<PresignResult>> uploadPcmAsPrivateWav(std::shared_ptr<UploadService> uploads, QByteArray pcm,
                                                                QString uploadName, QString ossPrefix)
{
    if (pcm.isEmpty() || !uploads)
        co_return std::nullopt;
    // The file goes with this object, on every way out below.
    const std::unique_ptr<VoiceRecordingWavFile> file = VoiceRecordingWavFile::create();
    if (!file || !file->append(pcm) || !file->finish()) {
        Log::warning(kPrivateWavUploadTag, u"cannot write the voice answer"_s);
        co_return std::nullopt;
    }
    UploadFileOptions options;
    options.ossPrefix = std::move(ossPrefix);
    QCoro::Task<std::optional<PresignResult>> uploading
        = uploads->uploadFile(u"audio/wav"_s, std::move(uploadName), file->path(), std::move(options));
    std::optional<PresignResult> uploaded = co_await std::move(uploading);
    co_return uploaded;
}

} // namespace nolk
