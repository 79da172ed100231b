#pragma once

#include "runtime/async/result.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class UploadService;

// The profile picture's way to the object store. The stored object is always
// the JPEG its name and type say: a JPEG goes up as it is (the camera's
// photo is one already), any other picture is re-encoded first as the
// camera encodes, fitted in 512 x 512 at quality 85.
class ProfileAvatarUpload final {
public:
    static constexpr QStringView kOssPrefix = u"pellax/tevrim/avatar";
    static constexpr QStringView kContentType = u"image/jpeg";
    static constexpr int kMaxSide = 512;
    static constexpr int kJpegQuality = 85;

    // "avatar_<ms>.jpg".
    static QString fileNameAt(qint64 epochMs);
    static bool isJpeg(const QByteArray &bytes);
    // The first frame fitted in the square, as JPEG; none when the bytes are no picture.
    static std::optional<QByteArray> encodeAsJpeg(const QByteArray &bytes);

    // The avatar URL to save (the access URL, else the thumbnail); none when the
    // upload failed or gave no URL. The error is the text to show when the
    // file could not be read or re-encoded.
    [[nodiscard]] static QCoro::Task<Result<std::optional<QString>, QString>>
    upload(std::shared_ptr<UploadService> service, QString path);

    // The folder the re-encoded copies go to; empty when it cannot be made private.
    static QString outputFolder();
};

} // namespace nolk
