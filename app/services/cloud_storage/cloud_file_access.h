#pragma once

#include "app/services/cloud_storage/cloud_file_groups.h"
#include "app/services/media/file_preview_service.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// What opening or downloading a cloud group uses.
struct CloudFileOpenTarget {
    QString url; // never empty
    QString fileName; // a bare name (no folders) for a file; the link itself for a web link
    std::optional<QString> mimeType; // none for a web link
    std::optional<qint64> fileSize;
    // The file's path in the object store: a server's name, never a local path.
    std::optional<QString> filePath;
    bool isExternalLink = false;

    bool isImage() const;

    friend bool operator==(const CloudFileOpenTarget &, const CloudFileOpenTarget &) = default;
};

// The lower-cased text after the last "." (none first or last); empty otherwise.
QString cloudExtensionOf(const QString &name);
// The type of a known extension; none otherwise.
std::optional<QString> cloudMimeOfExtension(const QString &extension);
// The last path segment of the URL (query dropped), percent-decoded when it decodes.
QString cloudFileNameFromUrl(const QString &url);
// The title, given the candidate's extension when it has another one.
QString cloudDownloadFileName(const QString &title, const QString &candidate);
QString cloudMimeOfDetailFile(const CloudFileGroupFile &file, const QString &fallbackName);
QString cloudMimeOfUrl(const QString &url);
// A server's file name reduced to a bare one that cannot leave a folder: its
// last segment, without control characters and leading dots; "Untitled file"
// when nothing is left.
QString cloudSafeFileName(const QString &name);
// The web link to open: http or https with a host only; none otherwise (the
// panel shows "Invalid file link").
std::optional<QUrl> cloudExternalLinkUrl(const CloudFileOpenTarget &target);
// What the file preview is asked for: the signed URL, never the server's path
// as a local file.
FilePreviewRequest cloudFilePreviewRequest(const CloudFileOpenTarget &target);

// Finds the URL, name and type to open or download a group with, asks for
// signed URLs and downloads. Stateless; no call raises.
class CloudFileAccessRepository final {
public:
    static constexpr QStringView kPresignPath = u"/pellax-management/api/v0/storage/presign";

    // The signed URL of an object path ("getUrl", else "pureUrl", else "url").
    [[nodiscard]] QCoro::Task<std::optional<QString>> presignGetUrl(QString path) const;
    // A download prefers the group's download URL, then its first file.
    [[nodiscard]] QCoro::Task<std::optional<CloudFileOpenTarget>> resolveDownloadTarget(CloudFileGroupItem item) const;
    // A preview prefers the first file's own URL, then the group's download URL;
    // a web link is its title.
    [[nodiscard]] QCoro::Task<std::optional<CloudFileOpenTarget>> resolvePreviewTarget(CloudFileGroupItem item) const;
    // Downloads into the path through a temporary file beside it, so a failure
    // leaves a file already there as it was.
    [[nodiscard]] QCoro::Task<bool> downloadToPath(QString savePath, QString url) const;
};

} // namespace nolk
