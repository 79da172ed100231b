#pragma once

#include "app/services/media/upload_service.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// Sends a short voice answer held in memory (16-bit mono PCM at 16 kHz) to
// the object store under `ossPrefix` as `uploadName`: the PCM is packed into
// a private temporary WAV file (mode 0600, a unique name), uploaded as
// "audio/wav" and the file removed again whatever the outcome. None when
// the PCM is empty, the file could not be written or the upload failed.
[[nodiscard]] QCoro::Task<std::optional<PresignResult>>
uploadPcmAsPrivateWav(std::shared_ptr<UploadService> uploads, QByteArray pcm, QString uploadName, QString ossPrefix);

} // namespace nolk
