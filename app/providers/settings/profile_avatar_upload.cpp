/*
 * Takes a picture file, makes sure it is a JPEG and sends it to the upload service, giving back
 * the URL to save. Reading, decoding and re-encoding run on a worker thread through
 * prepareAvatarNow, while the upload is awaited by the calling coroutine. A file that is already a
 * JPEG is sent from where it lies; other pictures are written as a temporary JPEG into a private
 * folder, and that copy is removed after the upload.
 */
#include "app/providers/settings/profile_avatar_upload.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/media/upload_service.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace profile_avatar_upload_internal {

constexpr QStringView kProfileAvatarTag = u"ProfileAvatar";

// The warning in upload logs the numeric value, so the order matters to whoever reads the log: 1
// is unreadable, 2 not a picture, 3 not written.
enum class AvatarPrepareFailure { none, unreadable, notAPicture, notWritten };

struct AvatarPrepared {
    QString path;
    // A copy of ours, removed once uploaded.
    bool temporary = false;
    AvatarPrepareFailure failure = AvatarPrepareFailure::none;
};

// Runs on a worker thread, so it takes its texts by value and reports a failure as a code; the
// text for the user is chosen back in upload.
AvatarPrepared prepareAvatarNow(QString sourcePath, QString folder)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return {{}, false, AvatarPrepareFailure::unreadable};
    const QByteArray bytes = source.readAll();
    // The path handed back is the user's own file, so it is marked as not temporary and upload
    // leaves it in place.
    if (ProfileAvatarUpload::isJpeg(bytes))
        return {sourcePath, false, AvatarPrepareFailure::none};
    const std::optional<QByteArray> jpeg = ProfileAvatarUpload::encodeAsJpeg(bytes);
    if (!jpeg)
        return {{}, false, AvatarPrepareFailure::notAPicture};
    // Tested only here, so a JPEG can still go up when no private folder is available.
    if (folder.isEmpty())
        return {{}, false, AvatarPrepareFailure::notWritten};
    // A fresh UUID for each copy keeps two uploads running at once from overwriting or removing
    // each other's file.
    const QString path = folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".jpg"_s;
    QSaveFile out(path);
    // QSaveFile puts the data under the final name only on commit, so a short write or a full disk
    // leaves no half-written picture there.
    if (!out.open(QIODevice::WriteOnly) || out.write(*jpeg) != jpeg->size() || !out.commit())
        return {{}, false, AvatarPrepareFailure::notWritten};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return {path, true, AvatarPrepareFailure::none};
}

} // namespace profile_avatar_upload_internal

QString ProfileAvatarUpload::fileNameAt(qint64 epochMs)
{
    return u"avatar_"_s + QString::number(epochMs) + u".jpg"_s;
}

bool ProfileAvatarUpload::isJpeg(const QByteArray &bytes)
{
    // Every JPEG starts with the start-of-image marker and a further marker.
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

std::optional<QByteArray> ProfileAvatarUpload::encodeAsJpeg(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture's metadata to the pixels; a photo taken
    // sideways would otherwise be encoded lying on its side.
    reader.setAutoTransform(true);
    QImage image = reader.read(); // the first frame
    if (image.isNull())
        return std::nullopt;
    // Only shrinks: 2048 x 1024 becomes 512 x 256, while 300 x 200 keeps its size.
    if (image.width() > kMaxSide || image.height() > kMaxSide)
        image = image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: transparent parts become white, not black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", kJpegQuality) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

QString ProfileAvatarUpload::outputFolder()
{
    const QString temp = StandardPaths::privateTemp();
    if (temp.isEmpty())
        return {};
    const QString folder = temp + u"/nolk_avatar_img"_s;
    return StandardPaths::ensurePrivateDirectory(folder) ? folder : QString();
}

QCoro::Task<Result<std::optional<QString>, QString>> ProfileAvatarUpload::upload(std::shared_ptr<UploadService> service,
                                                                                 QString path)
{
    // The output folder is worked out here on the calling thread, before the worker starts; an
    // empty one is passed on and judged there.
    QFuture<AvatarPrepared> preparing = QtConcurrent::run(prepareAvatarNow, path, outputFolder());
    const AvatarPrepared prepared = co_await std::move(preparing);
    if (prepared.failure != AvatarPrepareFailure::none) {
        Log::warning(kProfileAvatarTag, u"the picture was not prepared: "_s + QString::number(int(prepared.failure)));
        // This text is the error side of the result. A failed upload further down is instead a
        // success that holds no URL, so callers have to tell the two apart.
        co_return S::current().imageLoadFailed();
    }
    UploadFileOptions options;
    options.ossPrefix = kOssPrefix.toString();
    QCoro::Task<std::optional<PresignResult>> uploading = service->uploadFile(
        kContentType.toString(), fileNameAt(Clock::current().nowMs()), prepared.path, std::move(options));
    const std::optional<PresignResult> uploaded = co_await std::move(uploading);
    // Done before the outcome is looked at, so a failed upload leaves no copy behind either.
    if (prepared.temporary)
        QFile::remove(prepared.path);
    if (!uploaded)
        co_return std::optional<QString>();
    QString url = uploaded->url.trimmed();
    if (url.isEmpty())
        url = uploaded->thumbUrl.value_or(QString()).trimmed();
    if (url.isEmpty())
        co_return std::optional<QString>();
    co_return std::optional<QString>(url);
}

} // namespace nolk
