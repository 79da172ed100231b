/*
 * Turns a preview request into a plain file on disk, then hands it to the markdown view, the file
 * manager or the desktop's opener. A local path wins; otherwise the URL gives a cache name, the
 * cache is searched, and a miss is downloaded into the cache or, when it cannot hold the file,
 * into the private temporary folder. Cache work runs in small functions on the Qt thread pool,
 * which the coroutines await. Since a window can close during an await, the context is held
 * through a QPointer and tested before a view gets it.
 */
#include "app/services/media/file_preview_service.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/desktop_file_manager_reveal.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "app/services/core/desktop_views.h"
#include "app/services/media/media_disk_cache.h"
#include "app/services/media/media_url_cache_keys.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QDesktopServices>

#include <qcoro/qcorofuture.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kFilePreviewTag = u"FilePreviewService";

// An empty opener or revealer means the real one, and preview does without an empty progress view.
// There is no lock, so setters and previews belong on one thread.
struct FilePreviewHooks {
    FilePreviewViews views;
    FilePreviewService::Opener opener;
    FilePreviewService::Revealer revealer;
};

FilePreviewHooks &filePreviewHooks()
{
    static FilePreviewHooks hooks;
    return hooks;
}

// Building the object also creates the folder, so the presence check that downloadPreviewFile runs
// first leaves a directory for the download to land in. There is no age limit: files leave by
// size.
MediaDiskCacheFolder filePreviewCacheFolder()
{
    return MediaDiskCacheFolder(
        FilePreviewService::folder(),
        MediaDiskCacheRules {
            FilePreviewService::kIndexName.toString(), false, {}, FilePreviewService::kMaxTotalBytes, std::nullopt});
}

std::optional<QString> filePreviewLookupNow(QString name, QString hash, qint64 nowMs)
{
    return filePreviewCacheFolder().lookup(name, hash, nowMs);
}

bool filePreviewMakeRoomNow(qint64 reservation, qint64 nowMs)
{
    return filePreviewCacheFolder().makeRoom(reservation, nowMs);
}

// No downloaded file carries an execute bit.
void filePreviewOwnerOnly(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Empty: keep it; else the size that was too large.
std::optional<qint64> filePreviewKeepNow(QString name, qint64 nowMs)
{
    const MediaDiskCacheFolder cache = filePreviewCacheFolder();
    const qint64 size = QFileInfo(cache.pathOf(name)).size();
    // Measured on disk, because the size given before the download may be missing or wrong.
    if (size > FilePreviewService::kMaxTotalBytes) {
        cache.remove(name);
        return size;
    }
    filePreviewOwnerOnly(cache.pathOf(name));
    // Recorded as just used first, so that the new file ranks as the latest when the total is
    // enforced.
    cache.touch(name, nowMs);
    cache.enforceMaxTotal(nowMs);
    return std::nullopt;
}

// Matches the full name only, unlike lookup, which also accepts another extension after the same
// hash.
std::optional<QString> filePreviewTouchIfPresentNow(QString name, qint64 nowMs)
{
    const MediaDiskCacheFolder cache = filePreviewCacheFolder();
    if (!cache.exists(name))
        return std::nullopt;
    cache.touch(name, nowMs);
    return cache.pathOf(name);
}

void filePreviewRemoveNow(QString name)
{
    filePreviewCacheFolder().remove(name);
}

// A new name in the private temporary folder, created by us alone.
std::optional<QString> filePreviewCreateTempNow(QString extension)
{
    const QString folder = FilePreviewService::tempFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + extension;
    // O_EXCL makes the call fail when the name exists, even as a link, and 0600 keeps the file to
    // its owner from the start. The descriptor is closed at once: the file only holds the name
    // until the download is renamed over it.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return path;
}

QString filePreviewExtension(const QString &fileName)
{
    // Only a plain suffix: a server's name never adds a path part. A name
    // whose one dot leads it (".hidden") has none.
    const QString base = fileName.trimmed().section(u'/', -1);
    // Covers no dot (-1) and a leading dot (0) alike: "README" and ".hidden" both become ".bin",
    // which isLaunchableFile counts as launchable.
    if (base.lastIndexOf(u'.') <= 0)
        return u".bin"_s;
    return mediaFileNameExtension(base).value_or(u".bin"_s);
}

bool filePreviewDefaultOpen(const QString &path, const QString &mimeType)
{
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    Log::info(kFilePreviewTag,
              u"OpenFile path="_s + path + u" mime="_s + mimeType + u" result="_s + (opened ? u"done"_s : u"error"_s));
    return opened;
}

QString filePreviewToastText(FilePreviewResult result)
{
    const S texts = S::current();
    switch (result) {
    case FilePreviewResult::missingSource: return texts.filePreviewMissingSource();
    case FilePreviewResult::fileNotFound: return texts.filePreviewFileNotFound();
    case FilePreviewResult::downloadFailed: return texts.filePreviewDownloadFailed();
    case FilePreviewResult::openFailed: return texts.filePreviewOpenFailed();
    case FilePreviewResult::success:
    case FilePreviewResult::shownInFolder: return {};
    }
    return {};
}

} // namespace

// Never destroyed, so the reference stays valid for code that runs late in shutdown.
FilePreviewService &FilePreviewService::instance()
{
    static FilePreviewService *const service = new FilePreviewService;
    return *service;
}

QString FilePreviewService::folder()
{
    return StandardPaths::applicationSupport() + u'/' + kFolderName;
}

QString FilePreviewService::tempFolder()
{
    const QString temp = StandardPaths::privateTemp();
    if (temp.isEmpty())
        return {};
    const QString folder = temp + u'/' + kTempFolderName;
    return StandardPaths::ensurePrivateDirectory(folder) ? folder : QString();
}

void FilePreviewService::installViews(FilePreviewViews views)
{
    // A test case that installs views leaves none behind.
    static bool pending = false;
    filePreviewHooks().views = std::move(views);
    TestHooks::onResetOnce(pending, [] { filePreviewHooks().views = {}; });
}

void FilePreviewService::setOpenerForTesting(Opener opener)
{
    static bool pending = false;
    filePreviewHooks().opener = std::move(opener);
    TestHooks::onResetOnce(pending, [] { filePreviewHooks().opener = {}; });
}

void FilePreviewService::setRevealerForTesting(Revealer revealer)
{
    static bool pending = false;
    filePreviewHooks().revealer = std::move(revealer);
    TestHooks::onResetOnce(pending, [] { filePreviewHooks().revealer = {}; });
}

// The result is hashed into the cache name, so a change to its form leaves files cached earlier
// unreachable. Text that QUrl rejects in strict mode is still used, cut at the first "?".
QString FilePreviewService::_urlWithoutQuery(const QString &url)
{
    const QString trimmed = url.trimmed();
    QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid() || trimmed.isEmpty())
        return trimmed.section(u'?', 0, 0);
    parsed.setQuery(u""_s);
    parsed.setFragment(u""_s);
    return parsed.toString(QUrl::FullyEncoded);
}

// Thirty-two MD5 hex digits, then the extension. Since the query is dropped first, "x/a.pdf?s=1"
// and "x/a.pdf?s=2" share one entry. The digest only names the file and proves nothing about its
// content.
std::optional<QString> FilePreviewService::_cacheFilenameForUrl(const QString &url, const QString &fileName)
{
    const QString stable = _urlWithoutQuery(url);
    if (stable.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(stable.toUtf8(), QCryptographicHash::Md5).toHex())
        + filePreviewExtension(fileName);
}

bool FilePreviewService::isMarkdownFile(const QString &path, const QString &mimeType, const QString &fileName)
{
    const QString mime = mimeType.toLower().trimmed().section(u';', 0, 0).trimmed();
    if (mime == u"text/markdown"_s || mime == u"text/x-markdown"_s)
        return true;
    for (const QString &name : {path, fileName}) {
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix == u"md"_s || suffix == u"markdown"_s)
            return true;
    }
    return false;
}

// One sign is enough: a suffix, the first bytes or a MIME type, so a harmless stated type cannot
// overrule the others. A download without a usable extension is stored as ".bin", which is in the
// list, so preview reveals it instead of opening it unless it counts as markdown.
bool FilePreviewService::isLaunchableFile(const QString &path, const QString &mimeType, const QString &fileName)
{
    static const QStringList launchableSuffixes = {
        u"desktop"_s, u"appimage"_s, u"sh"_s,  u"bash"_s, u"zsh"_s, u"csh"_s, u"ksh"_s, u"fish"_s,
        u"run"_s,     u"bin"_s,      u"elf"_s, u"py"_s,   u"pl"_s,  u"rb"_s,  u"jar"_s, u"command"_s,
        u"exe"_s,     u"msi"_s,      u"bat"_s, u"cmd"_s,  u"so"_s,  u"out"_s, u"ps1"_s, u"kdelnk"_s,
    };
    for (const QString &name : {path, fileName}) {
        if (launchableSuffixes.contains(QFileInfo(name).suffix().toLower()))
            return true;
    }
    // The content is tested because a name can hide it: a script called "notes.txt" still starts
    // with "#!". A file that cannot be opened is judged by its names and types alone.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(4);
        // The literal is split because "\x7fE" would read the E as one more hex digit.
        if (head.startsWith("\x7f"
                            "ELF")
            || head.startsWith("#!"))
            return true;
    }
    static const QStringList launchableTypes = {
        u"application/x-executable"_s,
        u"application/x-sharedlib"_s,
        u"application/x-pie-executable"_s,
        u"application/x-desktop"_s,
        u"application/x-shellscript"_s,
        u"application/vnd.appimage"_s,
        u"application/x-iso9660-appimage"_s,
        u"application/x-ms-dos-executable"_s,
        u"text/x-python"_s,
        u"application/x-perl"_s,
        u"application/java-archive"_s,
    };
    const QMimeDatabase types;
    // Three opinions: the type the caller states, the one found from the content and the one from
    // the display name's extension. An unknown stated type is invalid and skipped.
    for (const QMimeType &type : {types.mimeTypeForName(mimeType.trimmed().section(u';', 0, 0).trimmed()),
                                  types.mimeTypeForFile(path, QMimeDatabase::MatchContent),
                                  types.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension)}) {
        if (!type.isValid())
            continue;
        for (const QString &launchable : launchableTypes) {
            if (type.inherits(launchable))
                return true;
        }
    }
    return false;
}

QCoro::Task<std::optional<QString>> FilePreviewService::cachedPathForUrl(QString url, QString fileName)
{
    const std::optional<QString> name = _cacheFilenameForUrl(url, fileName);
    if (!name)
        co_return std::nullopt;
    // The first 32 characters are the MD5 digits without the extension, so a copy saved under
    // another extension is found too. Disk work stays off the calling thread.
    QFuture<std::optional<QString>> lookup
        = QtConcurrent::run(&filePreviewLookupNow, *name, name->left(32), Clock::current().nowMs());
    co_return co_await lookup;
}

namespace {

// Files made here are outside the cache: they do not count against its limit and no later lookup
// finds them, so the next preview downloads again.
QCoro::Task<std::optional<QString>> filePreviewDownloadToTemp(QString url, QString fileName)
{
    QFuture<std::optional<QString>> creating
        = QtConcurrent::run(&filePreviewCreateTempNow, filePreviewExtension(fileName));
    const std::optional<QString> path = co_await creating;
    if (!path)
        co_return std::nullopt;
    QCoro::Task<bool> downloading = downloadMediaCacheFile(url, *path, QString::fromUtf16(kFilePreviewTag));
    if (!co_await std::move(downloading))
        co_return std::nullopt;
    // The download replaced the placeholder by rename, and the 0600 mode went with it, so the
    // permissions are set again.
    filePreviewOwnerOnly(*path);
    co_return path;
}

} // namespace

QCoro::Task<std::optional<QString>> FilePreviewService::downloadPreviewFile(std::optional<qint64> sizeBytes,
                                                                            QString fileName, QString url)
{
    const QString trimmed = url.trimmed();
    const std::optional<QString> name = _cacheFilenameForUrl(trimmed, fileName);
    if (trimmed.isEmpty() || !name)
        co_return std::nullopt;
    // Missing, zero and negative sizes all reserve the default of 52428800 bytes.
    const qint64 size = sizeBytes.value_or(0) < 1 ? kDefaultReservation : *sizeBytes;
    QFuture<std::optional<QString>> present
        = QtConcurrent::run(&filePreviewTouchIfPresentNow, *name, Clock::current().nowMs());
    if (std::optional<QString> hit = co_await present)
        co_return hit;
    // Tested before filePreviewMakeRoomNow, because makeRoom answers true for a reservation above
    // the limit without evicting anything.
    bool useCache = size <= kMaxTotalBytes;
    if (useCache) {
        QFuture<bool> room = QtConcurrent::run(&filePreviewMakeRoomNow, size, Clock::current().nowMs());
        useCache = co_await room;
    }
    if (!useCache) {
        QCoro::Task<std::optional<QString>> temp = filePreviewDownloadToTemp(trimmed, fileName);
        co_return co_await std::move(temp);
    }
    const QString target = folder() + u'/' + *name;
    QCoro::Task<bool> downloading = downloadMediaCacheFile(trimmed, target, QString::fromUtf16(kFilePreviewTag));
    if (!co_await std::move(downloading)) {
        QFuture<void> removing = QtConcurrent::run(&filePreviewRemoveNow, *name);
        co_await removing;
        co_return std::nullopt;
    }
    QFuture<std::optional<qint64>> keeping = QtConcurrent::run(&filePreviewKeepNow, *name, Clock::current().nowMs());
    // A value here means that the file arrived larger than the limit and was removed from the
    // cache. Announced as 10 MB but 600000000 bytes long, it exceeds 524288000 and is fetched a
    // second time into the temporary folder.
    if (co_await keeping) {
        QCoro::Task<std::optional<QString>> temp = filePreviewDownloadToTemp(trimmed, fileName);
        co_return co_await std::move(temp);
    }
    co_return target;
}

QCoro::Task<FilePreviewResult> FilePreviewService::preview(QObject *context, FilePreviewRequest request)
{
    // Taken before the first await; the raw pointer is not used after this.
    const QPointer<QObject> guard(context);
    const QString localPath = request.localPath.trimmed();
    const QString url = request.url.trimmed();
    QString displayName = request.fileName.trimmed();
    if (displayName.isEmpty())
        displayName = QFileInfo(localPath).fileName();
    if (displayName.isEmpty())
        displayName = u"file"_s;
    const QString mimeType = request.mimeType.trimmed();
    if (localPath.isEmpty() && url.isEmpty())
        co_return FilePreviewResult::missingSource;

    QString path = localPath;
    // A local path that no longer exists falls through to the URL; without a URL the answer is
    // fileNotFound.
    if (localPath.isEmpty() || !QFileInfo::exists(localPath)) {
        if (url.isEmpty())
            co_return FilePreviewResult::fileNotFound;
        QCoro::Task<std::optional<QString>> looking = cachedPathForUrl(url, displayName);
        std::optional<QString> cached = co_await std::move(looking);
        if (!cached) {
            // The window that asked is gone, so no download starts.
            if (!guard)
                co_return FilePreviewResult::downloadFailed;
            const FilePreviewViews views = filePreviewHooks().views;
            const std::function<void()> close
                = views.showBlockingProgress ? views.showBlockingProgress(guard.data()) : std::function<void()>();
            QCoro::Task<std::optional<QString>> downloading = downloadPreviewFile(request.sizeBytes, displayName, url);
            cached = co_await std::move(downloading);
            // Also when the context went: the spinner is over its window, not inside it.
            if (close)
                close();
            if (!cached || cached->isEmpty())
                co_return FilePreviewResult::downloadFailed;
        }
        path = *cached;
    }
    // Also turns away a directory given as the local path, which exists but is no file.
    if (!QFileInfo(path).isFile())
        co_return FilePreviewResult::fileNotFound;

    // Markdown is tested before launchable files, and its page does not go through the opener: a
    // "notes.md" that begins with "#!" is shown, not revealed.
    if (isMarkdownFile(path, mimeType, displayName)) {
        // The copy in this frame keeps the function object alive while its coroutine runs, even if
        // installViews replaces the hook meanwhile.
        const FilePreviewViews views = filePreviewHooks().views;
        if (!guard || !views.showMarkdown)
            co_return FilePreviewResult::openFailed;
        QCoro::Task<bool> showing = views.showMarkdown(guard.data(), path, displayName);
        const bool shown = co_await std::move(showing);
        co_return shown ? FilePreviewResult::success : FilePreviewResult::openFailed;
    }
    if (isLaunchableFile(path, mimeType, displayName)) {
        Log::warning(kFilePreviewTag,
                     u"not opening a program or desktop entry; showing it in its folder: "_s
                         + QFileInfo(path).fileName());
        const Revealer revealer = filePreviewHooks().revealer;
        QCoro::Task<bool> revealing = revealer ? revealer(path) : DesktopFileManagerReveal::reveal(path);
        const bool revealed = co_await std::move(revealing);
        co_return revealed ? FilePreviewResult::shownInFolder : FilePreviewResult::openFailed;
    }
    // Needs no context, so the file opens even if the window has closed in the meantime.
    const Opener opener = filePreviewHooks().opener ? filePreviewHooks().opener : Opener(&filePreviewDefaultOpen);
    co_return opener(path, mimeType) ? FilePreviewResult::success : FilePreviewResult::openFailed;
}

QCoro::Task<FilePreviewResult> FilePreviewService::previewWithFeedback(QObject *context, FilePreviewRequest request)
{
    const QPointer<QObject> guard(context);
    // preview takes its own guard before it first suspends, so passing the raw pointer is enough
    // here.
    QCoro::Task<FilePreviewResult> previewing = preview(context, std::move(request));
    const FilePreviewResult result = co_await std::move(previewing);
    const QString text = filePreviewToastText(result);
    if (guard && !text.isEmpty()) {
        if (const std::shared_ptr<DesktopToastPresenter> toasts = DesktopViews::current().toasts)
            toasts->showToast(guard.data(), text, std::nullopt);
    }
    co_return result;
}

} // namespace nolk
