#pragma once

#include <QtCore/QString>

#include <optional>

class QImage;

namespace nolk {

struct CaptureOptions;

// Turns a photo into the JPEG file the caller gets. No state; safe on a worker thread.
class CameraPhotoEncoder final {
public:
    // Fits the photo within the limits, keeping its aspect ratio; never enlarges it.
    static QImage scaledImage(const QImage &photo, const CaptureOptions &options);
    // Scales and encodes the photo and writes it as "nolk_camera_<ms>.jpg" into
    // `folder`; the file's absolute path, or nothing when any step fails.
    static std::optional<QString> writeJPEG(const QImage &photo, const CaptureOptions &options, const QString &folder);
};

} // namespace nolk
