/*
 * Decides from a file's name, and for size limits also its MIME type, whether the composer treats
 * it as an image, document or audio file and how many bytes it may have. The name checks go
 * through one extension lookup against shared lists, so a list edit changes filtering, normalising
 * and size limits together.
 */
#include "app/models/chat/chat_composer_limits.h"

using namespace Qt::StringLiterals;

namespace nolk {

const QStringList &ChatComposerLimits::imageExtensions()
{
    static const QStringList *const list = new QStringList {u"jpg"_s, u"jpeg"_s, u"png"_s,  u"gif"_s, u"webp"_s,
                                                            u"bmp"_s, u"heic"_s, u"heif"_s, u"svg"_s};
    return *list;
}

const QStringList &ChatComposerLimits::documentExtensions()
{
    static const QStringList *const list = new QStringList {u"md"_s, u"pdf"_s, u"txt"_s, u"docx"_s, u"xlsx"_s};
    return *list;
}

const QStringList &ChatComposerLimits::audioExtensions()
{
    static const QStringList *const list = new QStringList {u"wav"_s, u"mp3"_s, u"aac"_s};
    return *list;
}

const QStringList &ChatComposerLimits::modelNativeImageExtensions()
{
    static const QStringList *const list = new QStringList {u"jpg"_s, u"jpeg"_s, u"png"_s, u"svg"_s};
    return *list;
}

const QStringList &ChatComposerLimits::pickerAllowedExtensions()
{
    // Joined from the other three lists on the first call, so an extension added to one of them is
    // offered here too.
    static const QStringList *const list
        = new QStringList(imageExtensions() + documentExtensions() + audioExtensions());
    return *list;
}

std::optional<QString> ChatComposerLimits::extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // An empty name has no dot and gives none, as does "archive."; ".png" gives "png".
    if (dot < 0 || dot == name.size() - 1)
        return std::nullopt;
    return name.mid(dot + 1).toLower();
}

namespace {

bool chatComposerExtensionIn(const QString &name, const QStringList &extensions)
{
    // The comparison is case-sensitive and the extension arrives lower-cased, so list entries must
    // be lower-case.
    const std::optional<QString> extension = ChatComposerLimits::extensionOf(name);
    return extension && extensions.contains(*extension);
}

} // namespace

bool ChatComposerLimits::isAllowedImageFileName(const QString &name)
{
    return chatComposerExtensionIn(name, imageExtensions());
}

bool ChatComposerLimits::isModelNativeImageFileName(const QString &name)
{
    return chatComposerExtensionIn(name, modelNativeImageExtensions());
}

bool ChatComposerLimits::needsModelImageNormalization(const QString &name)
{
    // "photo.HEIC" is allowed but not native, so true; "notes.pdf" is no allowed image, so false.
    return isAllowedImageFileName(name) && !isModelNativeImageFileName(name);
}

qint64 ChatComposerLimits::maxBytesForFile(const QString &name, const QString &mimeType)
{
    if (chatComposerExtensionIn(name, imageExtensions()) || chatComposerExtensionIn(name, documentExtensions()))
        return kMaxImageOrDocumentBytes;
    if (chatComposerExtensionIn(name, audioExtensions()))
        return kMaxAudioBytes;
    // Reached only by extensions in none of the lists: an "m4a" name with "audio/x-m4a" gets the
    // audio limit, while a "pdf" name never gets here, whatever its MIME type.
    return mimeType.toLower().startsWith(u"audio/"_s) ? kMaxAudioBytes : kMaxImageOrDocumentBytes;
}

int ChatComposerLimits::maxSizeMbForFile(const QString &name, const QString &mimeType)
{
    // Both limits are whole multiples of 1048576, so the division is exact: 10 or 99.
    return int(maxBytesForFile(name, mimeType) / 1048576);
}

bool ChatComposerLimits::exceedsSizeLimit(const QString &name, const QString &mimeType, qint64 size)
{
    // A file of exactly the limit passes: 10485760 bytes is accepted for an image, 10485761 is
    // not.
    return size > 0 && size > maxBytesForFile(name, mimeType);
}

} // namespace nolk
