#include "runtime/prefs/locked_json_file.h"

#include "runtime/log/log.h"
#include "runtime/prefs/atomic_file.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QLockFile>
#include <QtCore/QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A write holds the lock for milliseconds; a holder that is gone (killed) is
// detected by its pid at once, one that hangs is taken over after the stale time.
constexpr std::chrono::milliseconds kLockWait = 5s;
constexpr std::chrono::milliseconds kStaleLockAfter = 10s;
constexpr std::chrono::milliseconds kLockRetry = 250ms;
// A waiter wakes when the lock file is removed; this only bounds a missed
// wake-up (a holder that died, a folder on a network file system).
constexpr std::chrono::milliseconds kLockPoll = 100ms;
FileStamp stampFrom(const struct stat &st)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<quint64>(st.st_dev);
    stamp.inode = static_cast<quint64>(st.st_ino);
    stamp.size = static_cast<qint64>(st.st_size);
    stamp.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return stamp;
}

LockedJsonFile::Snapshot failed(const QString &path, const QString &error, const QString &tag)
{
    Log::warning(tag, u"cannot write "_s + path + u": "_s + error);
    LockedJsonFile::Snapshot snapshot;
    snapshot.status = LockedJsonFile::Status::Failed;
    snapshot.error = error;
    return snapshot;
}

// Wakes a waiting writer as soon as an entry of the folder is removed, as the
// holder's unlock removes the lock file. A writer that slept between tries
// would mostly miss the short gaps between another process's writes and
// could wait out all of them.
class FolderRemovals final {
public:
    explicit FolderRemovals(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_DELETE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderRemovals()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderRemovals(const FolderRemovals &) = delete;
    FolderRemovals &operator=(const FolderRemovals &) = delete;

    // Until something in the folder is removed or `timeout` passes.
    void wait(std::chrono::milliseconds timeout)
    {
        if (m_fd < 0) {
            // No watch to be had: try often instead.
            QThread::msleep(static_cast<unsigned long>(std::min(timeout, 5ms).count()));
            return;
        }
        pollfd watched {m_fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(timeout.count())) > 0) {
            char events[4096];
            while (::read(m_fd, events, sizeof events) > 0) { }
        }
    }

private:
    int m_fd = -1;
};

// A lock file that no writer made is never judged stale by its pid: say what
// is wrong instead of waiting on it. Nothing when it looks like a lock.
QString lockFileProblem(const QString &lockPath)
{
    struct stat st { };
    if (::stat(QFile::encodeName(lockPath).constData(), &st) != 0)
        return {}; // released meanwhile
    if (S_ISDIR(st.st_mode))
        return u"the lock file "_s + lockPath + u" is a folder"_s;
    if (!S_ISREG(st.st_mode))
        return u"the lock file "_s + lockPath + u" is not a regular file"_s;
    if (st.st_size == 0)
        return {}; // a holder between creating it and writing its pid
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64);
    const qsizetype lineEnd = head.indexOf('\n');
    bool isNumber = false;
    const qint64 pid = lineEnd > 0 ? head.left(lineEnd).toLongLong(&isNumber) : 0;
    if (!isNumber || pid <= 0)
        return u"the lock file "_s + lockPath + u" holds no writer's lock (unexpected content)"_s;
    return {};
}

// QLockFile keeps the system's reason to itself. The same steps on a file of
// no name in the same folder tell it: a full disk, a folder not writable.
QString whyNoLockFile(const QString &lockPath)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(lockPath).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR ? QString() : qt_error_string(errno);
    const QByteArray content(256, '\n'); // more than a lock holds
    int error = 0;
    for (qsizetype done = 0; done < content.size() && error == 0;) {
        const ssize_t written = ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (written > 0)
            done += written;
        else if (written == 0 || errno != EINTR)
            error = written == 0 ? ENOSPC : errno;
    }
    ::close(fd);
    return error != 0 ? qt_error_string(error) : QString();
}

// QLockFile judges a lock by the pid written into it. A holder killed between
// creating the file and writing its pid leaves an empty file, which QLockFile
// would only take over after the stale time: one still empty a retry later is
// removed here. removeStaleLockFile() fails while a live holder keeps its flock.
// Empty when the lock is held, else why not.
QString takeLock(QLockFile &lock)
{
    lock.setStaleLockTime(kStaleLockAfter);
    const QDeadlineTimer deadline(kLockWait);
    std::unique_ptr<FolderRemovals> removals;
    FileStamp emptySeen;
    QDeadlineTimer emptyFor;
    for (;;) {
        if (lock.tryLock(0ms))
            return {};
        if (lock.error() != QLockFile::LockFailedError) {
            const QString reason = whyNoLockFile(lock.fileName());
            return u"cannot create the lock file "_s + lock.fileName()
                + (reason.isEmpty() ? QString() : u": "_s + reason);
        }
        if (QString problem = lockFileProblem(lock.fileName()); !problem.isEmpty())
            return problem;
        if (deadline.hasExpired())
            return u"the file stayed locked by another process"_s;
        const FileStamp seen = FileStamp::of(lock.fileName());
        if (!seen.exists || seen.size != 0) {
            emptySeen = FileStamp();
        } else if (seen != emptySeen) {
            emptySeen = seen;
            emptyFor = QDeadlineTimer(kLockRetry);
        } else if (emptyFor.hasExpired()) {
            // Removed, or a live holder keeps it: either way look afresh.
            lock.removeStaleLockFile();
            emptySeen = FileStamp();
            continue;
        }
        if (!removals) {
            // A release before the watch began is caught by trying once more at once.
            removals = std::make_unique<FolderRemovals>(QFileInfo(lock.fileName()).absolutePath());
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        removals->wait(std::clamp(left, 1ms, kLockPoll));
    }
}

// Called with the lock held. Keeps the bytes under a new name for whoever wants to look at them.
void setAside(const QString &path, const QDateTime &now, const QString &reason, const QString &tag)
{
    const QString base = path + u".corrupt-"_s + now.toString(u"yyyyMMdd-HHmmss"_s);
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) && n < 100; ++n)
        target = base + u'-' + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) {
        Log::warning(tag, path + u" is corrupt ("_s + reason + u"); set aside as "_s + target + u", starting empty"_s);
    } else {
        Log::warning(tag, path + u" is corrupt ("_s + reason + u") and cannot be set aside; starting empty"_s);
    }
}

// The file a write replaces: a link is followed to what it names, so that the link stays.
QString replacedFile(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 128)
            return path;
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

} // namespace

FileStamp FileStamp::of(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stampFrom(st);
}

QString LockedJsonFile::lockPath(const QString &path)
{
    return path + u".lock"_s;
}

LockedJsonFile::Snapshot LockedJsonFile::read(const QString &path)
{
    Snapshot snapshot;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        snapshot.stamp = FileStamp::of(path);
        if (!snapshot.stamp.exists)
            return snapshot; // Missing
        snapshot.status = Status::Failed;
        snapshot.error = file.errorString();
        return snapshot;
    }
    // The stamp of the very bytes read, even when a writer replaces the file meanwhile.
    struct stat st { };
    if (::fstat(file.handle(), &st) == 0)
        snapshot.stamp = stampFrom(st);
    if (!S_ISREG(st.st_mode)) {
        snapshot.status = Status::Failed;
        snapshot.error = u"not a regular file"_s;
        return snapshot;
    }
    if (snapshot.stamp.size > kMaxFileBytes) {
        snapshot.status = Status::Corrupt;
        snapshot.error = u"larger than "_s + QString::number(kMaxFileBytes / (1024 * 1024)) + u" MiB"_s;
        return snapshot;
    }
    // As many bytes as the file holds: a buffer of the largest size allowed would
    // also raise the allocator's threshold for returning memory to the system.
    const QByteArray bytes = file.read(snapshot.stamp.size + 1);
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (!document.isObject()) {
        snapshot.status = Status::Corrupt;
        snapshot.error = parseError.error != QJsonParseError::NoError
            ? parseError.errorString() + u" at offset "_s + QString::number(parseError.offset)
            : u"not a JSON object"_s;
        return snapshot;
    }
    snapshot.status = Status::Ok;
    snapshot.object = document.object();
    return snapshot;
}

LockedJsonFile::Snapshot LockedJsonFile::apply(const QString &path, const std::vector<JsonFileEdit> &edits,
                                               const QDateTime &now, const QString &tag)
{
    if (path.isEmpty())
        return failed(path, u"no file"_s, tag);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failed(path, u"cannot create its folder"_s, tag);
    QLockFile lock(lockPath(path));
    if (const QString lockProblem = takeLock(lock); !lockProblem.isEmpty())
        return failed(path, lockProblem, tag);

    Snapshot current = read(path);
    if (current.status == Status::Failed)
        return failed(path, current.error, tag); // never replace what we could not read
    const bool corrupt = current.status == Status::Corrupt;
    QJsonObject object = corrupt ? QJsonObject() : std::move(current.object);
    for (const JsonFileEdit &edit : edits)
        applyEdit(object, edit);

    // A file the reader would refuse is no write at all.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (bytes.size() > kMaxFileBytes) {
        return failed(path,
                      u"the file would be larger than "_s + QString::number(kMaxFileBytes / (1024 * 1024)) + u" MiB ("_s
                          + QString::number(bytes.size()) + u" bytes)"_s,
                      tag);
    }
    if (corrupt)
        setAside(path, now, current.error, tag);
    const QString target = replacedFile(path);
    removeStaleTemporaryFiles(target, tag);
    if (const QString error = replaceFileAtomically(target, bytes); !error.isEmpty())
        return failed(path, error, tag);

    Snapshot written;
    written.status = Status::Ok;
    written.object = std::move(object);
    written.stamp = FileStamp::of(path); // still under the lock: nobody replaced it since
    return written;
}

LockedJsonFile::Snapshot LockedJsonFile::recoverCorrupt(const QString &path, const QDateTime &now, const QString &tag)
{
    QLockFile lock(lockPath(path));
    if (const QString lockProblem = takeLock(lock); !lockProblem.isEmpty()) {
        Log::warning(tag, u"cannot set aside "_s + path + u": "_s + lockProblem);
        return read(path);
    }
    Snapshot current = read(path);
    if (current.status != Status::Corrupt)
        return current; // another process repaired it meanwhile
    setAside(path, now, current.error, tag);
    return read(path);
}

void LockedJsonFile::applyEdit(QJsonObject &object, const JsonFileEdit &edit)
{
    switch (edit.kind) {
    case JsonFileEdit::Kind::Set: object.insert(edit.key, edit.value); break;
    case JsonFileEdit::Kind::Remove: object.remove(edit.key); break;
    case JsonFileEdit::Kind::Clear: object = QJsonObject(); break;
    }
}

} // namespace nolk
