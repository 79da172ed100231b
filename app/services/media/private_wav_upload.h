#pragma once

#include "app/services/media/upload_service.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class VoiceRecordingWavFile;

// The chunks packed into a private temporary WAV file, finished; none when
// it could not be written. The file goes with the object.
std::unique_ptr<VoiceRecordingWavFile> packPcmAsPrivateWav(const QList<QByteArray> &pcm);

// 16-bit mono PCM at 16 kHz packed into a private temporary WAV file (the
// header, then the held chunks as they are, never joined), uploaded as
// "audio/wav" under `uploadName`, and the file removed on every path. None
// when the file could not be written or the upload failed.
[[nodiscard]] QCoro::Task<std::optional<PresignResult>> uploadPcmAsPrivateWav(std::shared_ptr<UploadService> service,
                                                                              QList<QByteArray> pcm, QString uploadName,
                                                                              QString ossPrefix);

} // namespace nolk
