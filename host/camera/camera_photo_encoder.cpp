/*
 * Scales a photo down to the limits, encodes it as JPEG in memory and puts it into a folder under
 * a name made from the time. Encoding ends before any file is created, so a failure there leaves
 * nothing on disk. Encoder and file errors are logged where they happen and reach the caller only
 * as an empty result.
 */
#include "host/camera/camera_photo_encoder.h"

#include "host/camera/camera_capture_options.h"
#include "host/camera/camera_log_tag.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A name taken already (another photo of the same millisecond) moves on to the next one.
constexpr int kNameAttempts = 16;

QByteArray encodedJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        Log::warning(kDesktopCameraLogTag, u"JPEG encoding failed: "_s + writer.errorString());
        return {};
    }
    return bytes;
}

// Written in full under a private name first, then linked to the photo's
// name: the photo appears whole or not at all, and an existing file is never replaced.
std::optional<QString> writeExclusively(const QByteArray &bytes, const QString &folder)
{
    // Created in the target folder itself, because a hard link cannot cross file systems. On
    // return QTemporaryFile removes only its own name; the photo's name still holds the data.
    QTemporaryFile partial(folder + u"/.nolk_camera_XXXXXX.part"_s);
    // The flush empties Qt's write buffer before the link is made; without it the photo's name
    // could show an incomplete file.
    if (!partial.open() || partial.write(bytes) != bytes.size() || !partial.flush()) {
        Log::warning(kDesktopCameraLogTag, u"cannot write the photo: "_s + partial.errorString());
        return std::nullopt;
    }
    const QByteArray partialName = QFile::encodeName(partial.fileName());
    const qint64 now = Clock::current().nowMs();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The clock is read once and the candidates count up from it: if 1000 is taken, 1001 is
        // tried next.
        const QString path = folder + u"/nolk_camera_"_s + QString::number(now + attempt) + u".jpg"_s;
        // link() claims the name or fails with EEXIST in a single step, leaving no gap between a
        // test and the claim. Other errors end the loop, since another name would not cure them.
        if (::link(partialName.constData(), QFile::encodeName(path).constData()) == 0)
            return path;
        if (errno != EEXIST) {
            Log::warning(kDesktopCameraLogTag,
                         u"cannot name the photo: "_s + QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
    }
    Log::warning(kDesktopCameraLogTag, u"no free name for the photo"_s);
    return std::nullopt;
}

} // namespace

QImage CameraPhotoEncoder::scaledImage(const QImage &photo, const CaptureOptions &options)
{
    if (photo.isNull() || (!options.maxWidth && !options.maxHeight))
        return photo;
    const int width = photo.width();
    const int height = photo.height();
    if (width <= 0 || height <= 0)
        return photo;
    // The smaller ratio wins, so both limits hold: 4000 by 3000 with limits 1000 and 600 gives
    // 0.25 for the width, then 0.2 for the height, and a target of 800.
    double scale = 1.0;
    if (options.maxWidth && double(*options.maxWidth) / width < 1.0)
        scale = double(*options.maxWidth) / width;
    if (options.maxHeight && double(*options.maxHeight) / height < scale)
        scale = double(*options.maxHeight) / height;
    if (scale >= 1.0)
        return photo;
    // The longer side gets the target; the shorter follows the aspect ratio.
    const int target = std::max(1, int(std::lround(std::max(width, height) * scale)));
    // With the target 800 the other side is 3000 * 800 / 4000 = 600. The lower bound of 1 keeps a
    // very narrow photo from rounding to an empty size.
    QSize size;
    if (width >= height)
        size = QSize(target, std::max(1, int(std::lround(double(height) * target / width))));
    else
        size = QSize(std::max(1, int(std::lround(double(width) * target / height))), target);
    const QImage scaled = photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // If scaling yields no image, the photo goes on at full size, so the result can exceed the
    // limits.
    return scaled.isNull() ? photo : scaled;
}

std::optional<QString> CameraPhotoEncoder::writeJPEG(const QImage &photo, const CaptureOptions &options,
                                                     const QString &folder)
{
    if (photo.isNull() || folder.isEmpty())
        return std::nullopt;
    const QImage image = scaledImage(photo, options);
    if (image.isNull())
        return std::nullopt;
    // Clamped here as well, because the struct's fields are public and can be set without
    // fromArguments().
    const QByteArray bytes = encodedJpeg(image, std::clamp(options.quality, 1, 100));
    if (bytes.isEmpty())
        return std::nullopt;
    return writeExclusively(bytes, QDir(folder).absolutePath());
}

} // namespace nolk
