#include "runtime/prefs/atomic_file.h"

#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A temporary file lives while its writer holds the lock. One whose writer is
// gone, or far older than any write, was left by a writer that was killed.
constexpr std::chrono::seconds kStaleTemporaryAfter = 1h;

QString temporaryPrefix(const QString &target)
{
    return target + u".tmp-"_s;
}

} // namespace

// With the lock held, any temporary file of `target` is another writer's, and
// one whose writer is gone will never be renamed or removed. Another live
// writer's (one that held the lock past the stale time) stays.
void removeStaleTemporaryFiles(const QString &target, const QString &tag)
{
    const QFileInfo info(temporaryPrefix(target));
    const QString prefix = info.fileName();
    const QDir folder = info.absoluteDir();
    const qint64 now = QDateTime::currentSecsSinceEpoch(); // file times are the system's
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix))
            continue;
        const QStringList parts = name.mid(prefix.size()).split(u'-');
        bool isPid = false;
        const qint64 pid = parts.size() == 2 && !parts.at(1).isEmpty() ? parts.at(0).toLongLong(&isPid) : 0;
        if (!isPid || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue; // not one of ours
        const QString path = folder.filePath(name);
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const bool writerGone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        const bool old = now - static_cast<qint64>(st.st_mtim.tv_sec) > kStaleTemporaryAfter.count();
        if (!writerGone && !old)
            continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            Log::info(tag, u"removed "_s + path + u", left by a write that never ended"_s);
    }
}

QString replaceFileAtomically(const QString &target, const QByteArray &bytes, mode_t mode)
{
    const QString temporary = temporaryPrefix(target) + QString::number(QCoreApplication::applicationPid()) + u'-'
        + QString::number(QRandomGenerator::global()->generate(), 16);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // The mode from the start; fchmod() sets what the umask changed.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return u"cannot create "_s + temporary + u": "_s + qt_error_string(errno);
    const auto abandon = [&](const QString &step) -> QString {
        const int error = errno;
        ::close(fd);
        ::unlink(temporaryName.constData());
        return step + u": "_s + qt_error_string(error);
    };
    if (::fchmod(fd, mode) != 0)
        return abandon(u"cannot set the file mode"_s);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC; // a regular file that takes nothing more is full
            return abandon(u"cannot write"_s);
        }
        done += written;
    }
    if (::fsync(fd) != 0)
        return abandon(u"cannot flush to the disk"_s);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        return u"cannot close the file: "_s + qt_error_string(error);
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        return u"cannot replace the file: "_s + qt_error_string(error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder
        = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        const bool synced = ::fsync(folder) == 0 || errno == EINVAL || errno == ENOTSUP;
        const int error = errno;
        ::close(folder);
        if (!synced)
            return u"cannot flush the folder to the disk: "_s + qt_error_string(error);
    }
    return {};
}

} // namespace nolk
