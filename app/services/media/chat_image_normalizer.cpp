/*
 * Turns a picture file the model does not take into a JPEG file ready for upload.
 * prepareForModelUpload is the way in: a name that needs no change is answered with its own path,
 * and for the others the output name and folder are settled first. A Qt Concurrent worker then
 * reads the source, encodes it and writes the result, and hands back a ChatImageWork. The waiting
 * coroutine logs a failure and turns it into an exception value, so nothing is thrown to the
 * caller.
 */
#include "app/services/media/chat_image_normalizer.h"

#include "app/models/chat/chat_attachment.h"
#include "app/models/chat/chat_composer_limits.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <qcoro/qcorofuture.h>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace chat_image_normalizer_internal {

constexpr auto kChatImageNormalizerTag = u"ChatImageNormalizer";
// Tried from best to worst and the first result that fits wins, so the order must stay descending.
// The last value is also the quality the shrink steps encode with.
constexpr int kChatImageQualities[] = {92, 85, 75, 65};
constexpr int kChatImageShrinkSteps = 4;

QByteArray chatImageJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

// Three quarters of a side, rounded and never below 1, so repeated shrinking cannot reach an empty
// picture: 1001 gives 751, and 1 stays 1.
int chatImageScaled(int side)
{
    return std::max(1, int(std::lround(side * 0.75)));
}

// The JPEG is written next to nothing of anyone else's: a new name, O_EXCL, mode 0600.
std::optional<QString> chatImageWriteExclusively(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // The UUID in front lets two uploads of the same "photo.jpg" have a file each.
    const QString path = folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'_' + name;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    qsizetype written = 0;
    // A write may take fewer bytes than it was given, so each round goes on from what is already
    // written. An error ends the loop early and shows as a short count below.
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step <= 0)
            break;
        written += step;
    }
    // The flush is tried only when every byte was written. A file that fails either test is
    // removed, so a returned path names a complete file.
    const bool flushed = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!flushed) {
        ::unlink(native.constData());
        return std::nullopt;
    }
    return path;
}

struct ChatImageWork {
    std::optional<QString> path;
    qint64 size = 0;
    QString failure;
};

// Runs on the worker thread and works only on its own copies of the three strings. Each failure
// comes back as a short text in `failure` with no path.
ChatImageWork chatImageNormalizeNow(QString sourcePath, QString folder, QString newName)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return {std::nullopt, 0, u"unreadable source"_s};
    const std::optional<QByteArray> jpeg = ChatImageNormalizer::encodeFirstFrameAsJpeg(source.readAll());
    if (!jpeg || jpeg->isEmpty())
        return {std::nullopt, 0, ChatImageNormalizeException::kDecodeOrEncodeFailed.toString()};
    const std::optional<QString> written = chatImageWriteExclusively(folder, newName, *jpeg);
    if (!written)
        return {std::nullopt, 0, u"write failed"_s};
    return {written, jpeg->size(), {}};
}

} // namespace chat_image_normalizer_internal

QString ChatImageNormalizer::outputFolder()
{
    const QString temp = StandardPaths::privateTemp();
    if (temp.isEmpty())
        return {};
    const QString folder = temp + u"/nolk_chat_img"_s;
    return StandardPaths::ensurePrivateDirectory(folder) ? folder : QString();
}

std::optional<QByteArray> ChatImageNormalizer::encodeFirstFrameAsJpeg(const QByteArray &bytes)
{
    QBuffer buffer;
    // The data goes in before open(), because QBuffer ignores setData() once it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read(); // the first frame
    if (image.isNull())
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const int longer = std::max(image.width(), image.height());
    // Only the longer side is set and the other follows in proportion: 8000x2000 becomes
    // 4096x1024. Smaller pictures are not enlarged.
    if (longer > kMaxSide) {
        image = image.width() >= image.height() ? image.scaledToWidth(kMaxSide, Qt::SmoothTransformation)
                                                : image.scaledToHeight(kMaxSide, Qt::SmoothTransformation);
    }
    for (const int quality : kChatImageQualities) {
        QByteArray jpeg = chatImageJpeg(image, quality);
        if (!jpeg.isEmpty() && jpeg.size() <= kMaxBytes)
            return jpeg;
    }
    QByteArray last;
    // Each step shrinks the previous result, not the first picture: 4096x1024 goes to 3072x768,
    // 2304x576, 1728x432 and at last 1296x324.
    for (int step = 0; step < kChatImageShrinkSteps; ++step) {
        image = image.scaled(chatImageScaled(image.width()), chatImageScaled(image.height()), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
        last = chatImageJpeg(image, 65);
        if (!last.isEmpty() && last.size() <= kMaxBytes)
            return last;
    }
    // After the last step the JPEG is returned even if it is still larger than kMaxBytes, so
    // callers cannot take that limit as a guarantee.
    if (last.isEmpty())
        return std::nullopt;
    return last;
}

QCoro::Task<Result<ChatImageNormalizeResult, ChatImageNormalizeException>>
ChatImageNormalizer::prepareForModelUpload(QString fileName, QString path)
{
    // The unchanged file is not opened here, and QFileInfo gives size 0 when it does not exist.
    if (!ChatComposerLimits::needsModelImageNormalization(fileName)) {
        ChatImageNormalizeResult same {path, fileName, Attachment::detectMime(fileName), QFileInfo(path).size()};
        co_return same;
    }
    // Only the base name: a name with folders in it adds no path part.
    const QString baseName = fileName.section(u'/', -1).section(u'\\', -1);
    // Only the last extension is replaced: "a.b.webp" becomes "a.b.jpg". A name such as ".gif"
    // leaves an empty stem and becomes "image.jpg".
    const qsizetype dot = baseName.lastIndexOf(u'.');
    QString stem = dot < 0 ? baseName : baseName.left(dot);
    if (stem.isEmpty())
        stem = u"image"_s;
    const QString newName = stem + u".jpg"_s;
    const QString folder = outputFolder();
    if (folder.isEmpty()) {
        ChatImageNormalizeException noFolder {u"no private temporary folder"_s};
        co_return noFolder;
    }
    QFuture<ChatImageWork> work = QtConcurrent::run(&chatImageNormalizeNow, path, folder, newName);
    const ChatImageWork done = co_await work;
    if (!done.path) {
        Log::warning(kChatImageNormalizerTag, u"normalising failed: "_s + done.failure);
        ChatImageNormalizeException failed {done.failure};
        co_return failed;
    }
    ChatImageNormalizeResult result {*done.path, newName, u"image/jpeg"_s, done.size};
    co_return result;
}

} // namespace nolk
