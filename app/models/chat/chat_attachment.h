#pragma once

#include <QtCore/QString>

#include <optional>

namespace nolk {

enum class AttachmentType { image, file };

enum class UploadStatus { pending, uploading, success, error };

// One file that goes out with a chat message. The composer's list owns it and
// an upload changes it in place.
struct Attachment {
    QString localPath; // empty for one taken from a sent message without a local copy
    QString name;
    AttachmentType type = AttachmentType::file;
    std::optional<qint64> size; // bytes
    QString mimeType;
    UploadStatus status = UploadStatus::pending;
    double progress = 0.0; // 0..1
    std::optional<QString> url; // signed access URL once uploaded
    std::optional<QString> thumbUrl; // signed thumbnail URL of an uploaded image

    // "" without a size, else bytes as "B", "KB" or "MB" with one decimal.
    QString sizeLabel() const;

    // The MIME type of the text after the last dot, lower-cased (the whole
    // name without a dot); "application/octet-stream" when unknown.
    static QString detectMime(const QString &name);

    friend bool operator==(const Attachment &, const Attachment &) = default;
};

} // namespace nolk
