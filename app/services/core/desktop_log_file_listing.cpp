/*
 * Lists the regular, visible files of one folder name under several roots and merges them into a
 * single list, oldest first. The folder walk hands each file's status to a callback, which the
 * scan uses to record path, time and size. The first folder that fails ends the scan with an error
 * and no files.
 */
#include "app/services/core/desktop_log_file_listing.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

bool listFolder(const QString &folder, std::vector<DesktopLogFileInfo> &out, QString *error)
{
    const int failure = forEachRegularFile(folder, [&](int, const char *name, const struct stat &st) {
        // Whole milliseconds: 12 s and 345678901 ns give 12345, so files within one millisecond
        // compare equal in time.
        const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        out.push_back(
            {folder + u'/' + QFile::decodeName(name), QDateTime::fromMSecsSinceEpoch(ms), qint64(st.st_size)});
    });
    if (failure == 0 || failure == ENOENT || failure == ENOTDIR)
        return true;
    *error = u"cannot list "_s + folder + u": "_s + qt_error_string(failure);
    return false;
}

} // namespace

int forEachRegularFile(const QString &folder,
                       const std::function<void(int folderFd, const char *name, const struct stat &status)> &visit)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno;
    int failure = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and
        // fstatat or `visit` may have left it set.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            failure = errno;
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        // A file deleted since readdir fails here and is skipped without failing the walk.
        struct stat st { };
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            visit(::dirfd(dir), entry->d_name, st);
    }
    ::closedir(dir);
    return failure;
}

DesktopLogFileListing scanDesktopLogFiles(const QStringList &roots, const QString &folderName)
{
    DesktopLogFileListing listing;
    for (const QString &root : roots) {
        std::vector<DesktopLogFileInfo> found;
        if (!listFolder(root + u'/' + folderName, found, &listing.error)) {
            listing.files.clear();
            return listing;
        }
        for (DesktopLogFileInfo &info : found) {
            // Paths are compared as text, so a root given twice adds its files once.
            const bool seen = std::any_of(listing.files.begin(), listing.files.end(),
                                          [&](const DesktopLogFileInfo &f) { return f.file == info.file; });
            if (!seen)
                listing.files.push_back(std::move(info));
        }
    }
    // Equal times keep a stable order by name.
    std::sort(listing.files.begin(), listing.files.end(), [](const DesktopLogFileInfo &a, const DesktopLogFileInfo &b) {
        return a.mtime != b.mtime ? a.mtime < b.mtime : a.file < b.file;
    });
    return listing;
}

} // namespace nolk
