#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace nolk {

// Which files the chat composer takes and how large they may be. Image
// normalising, the meeting audio import and calendar attachments read them too.
struct ChatComposerLimits {
    static const QStringList &imageExtensions();
    static const QStringList &documentExtensions();
    static const QStringList &audioExtensions();
    // Pictures the model takes as they are; other allowed ones are re-encoded first.
    static const QStringList &modelNativeImageExtensions();
    // Images, then documents, then audio.
    static const QStringList &pickerAllowedExtensions();

    static constexpr int kMaxImagesPerMessage = 10;
    static constexpr int kMaxFilesPerMessage = 10; // every attachment of type file
    static constexpr qint64 kMaxImageOrDocumentBytes = 10 * 1048576;
    static constexpr qint64 kMaxAudioBytes = 99 * 1048576;

    // The text after the last dot, lower-cased; none without a dot or with the dot last.
    static std::optional<QString> extensionOf(const QString &name);
    static bool isAllowedImageFileName(const QString &name);
    static bool isModelNativeImageFileName(const QString &name);
    // An allowed picture that is not model-native (gif, webp, bmp, heic, heif).
    static bool needsModelImageNormalization(const QString &name);
    // By extension first; an unknown one falls back to the MIME type ("audio/" or not).
    static qint64 maxBytesForFile(const QString &name, const QString &mimeType);
    static int maxSizeMbForFile(const QString &name, const QString &mimeType);
    // A size of 0 or less never exceeds.
    static bool exceedsSizeLimit(const QString &name, const QString &mimeType, qint64 size);
};

} // namespace nolk
