#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QObject;

namespace nolk {

enum class FilePreviewResult {
    success,
    missingSource,
    fileNotFound,
    downloadFailed,
    openFailed,
    // A program or desktop entry: never launched, shown in the file manager instead.
    shownInFolder,
};

// What a caller knows of the file; any of it may be empty.
struct FilePreviewRequest {
    QString localPath;
    QString mimeType;
    QString fileName;
    std::optional<qint64> sizeBytes;
    QString url;
};

// The views the service shows; the views layer installs them. Without a
// markdown page a markdown file fails to open; without a progress view the
// download runs unseen.
struct FilePreviewViews {
    // The full-screen markdown page; true when it was closed after the text was read.
    std::function<QCoro::Task<bool>(QObject *context, QString path, QString fileName)> showMarkdown;
    // A non-dismissible spinner over the window; the answer closes it.
    std::function<std::function<void()>(QObject *context)> showBlockingProgress;
};

// Opens chat and cloud files: a local copy, else a cached or downloaded one
// (a 500 MiB least-recently-used cache, or the private temporary folder), then
// markdown in the app and everything else with the desktop's opener. A
// program, script or desktop entry is never handed to the opener.
class FilePreviewService final {
public:
    static constexpr qint64 kMaxTotalBytes = 524288000;
    static constexpr qint64 kDefaultReservation = 52428800;
    static constexpr QStringView kFolderName = u"web_preview_cache";
    static constexpr QStringView kIndexName = u".lru_access.json";
    static constexpr QStringView kTempFolderName = u"web_preview_temp";

    using Opener = std::function<bool(const QString &path, const QString &mimeType)>;
    using Revealer = std::function<QCoro::Task<bool>(QString path)>;

    static FilePreviewService &instance();
    static QString folder();
    static QString tempFolder();

    [[nodiscard]] QCoro::Task<FilePreviewResult> preview(QObject *context, FilePreviewRequest request);
    // As preview, with the toast of each failure while the context lives.
    [[nodiscard]] QCoro::Task<FilePreviewResult> previewWithFeedback(QObject *context, FilePreviewRequest request);
    [[nodiscard]] QCoro::Task<std::optional<QString>> cachedPathForUrl(QString url, QString fileName);
    [[nodiscard]] QCoro::Task<std::optional<QString>> downloadPreviewFile(std::optional<qint64> sizeBytes,
                                                                          QString fileName, QString url);

    static bool isMarkdownFile(const QString &path, const QString &mimeType, const QString &fileName);
    // Executables (ELF, AppImage), scripts and desktop entries, by name, type and content.
    static bool isLaunchableFile(const QString &path, const QString &mimeType, const QString &fileName);
    // The trimmed URL without query and fragment ("...?#"), else the text before "?".
    static QString _urlWithoutQuery(const QString &url);
    static std::optional<QString> _cacheFilenameForUrl(const QString &url, const QString &fileName);

    static void installViews(FilePreviewViews views);
    static void setOpenerForTesting(Opener opener);
    static void setRevealerForTesting(Revealer revealer);

private:
    FilePreviewService() = default;
};

} // namespace nolk
