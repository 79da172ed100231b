#include "app/services/core/desktop_log_file_lock.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nolk {
namespace {

// An exclusive probe fails while any other open file holds the shared lock.
// -1: held elsewhere; otherwise an fd that now holds the exclusive lock (or
// -2 when the file could not be opened at all).
int probe(const QByteArray &native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -2;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool DesktopLogFileLock::holdShared(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool DesktopLogFileLock::isHeldByAnotherEngine(const QString &path)
{
    const int fd = probe(QFile::encodeName(path));
    if (fd == -1)
        return true;
    if (fd >= 0)
        ::close(fd);
    return false;
}

bool DesktopLogFileLock::removeUnlessHeld(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = probe(native);
    if (fd == -1)
        return false;
    if (fd == -2)
        return ::unlink(native.constData()) == 0;
    // Delete the file we probed, not one that replaced it meanwhile.
    struct stat opened { };
    struct stat named { };
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && ::lstat(native.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino)
        removed = ::unlink(native.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace nolk
