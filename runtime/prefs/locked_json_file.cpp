#include "runtime/prefs/locked_json_file.h"

#include "runtime/log/log.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QLockFile>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <chrono>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A write holds the lock for milliseconds; a holder that is gone (killed) is
// detected by its pid at once, one that hangs is taken over after the stale time.
constexpr std::chrono::milliseconds kLockWait = 5s;
constexpr std::chrono::milliseconds kStaleLockAfter = 10s;
constexpr std::chrono::milliseconds kLockRetry = 250ms;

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

// QLockFile judges a lock by the pid written into it. A holder killed between
// creating the file and writing its pid leaves an empty file, which QLockFile
// would only take over after the stale time: one still empty a retry later is
// removed here. removeStaleLockFile() fails while a live holder keeps its flock.
bool takeLock(QLockFile &lock)
{
    lock.setStaleLockTime(kStaleLockAfter);
    const QDeadlineTimer deadline(kLockWait);
    FileStamp emptySeen;
    for (;;) {
        const qint64 slice = std::min<qint64>(deadline.remainingTime(), kLockRetry.count());
        if (lock.tryLock(std::chrono::milliseconds(slice)))
            return true;
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        const FileStamp seen = FileStamp::of(lock.fileName());
        if (seen.exists && seen.size == 0) {
            if (seen == emptySeen)
                lock.removeStaleLockFile();
            emptySeen = seen;
        } else {
            emptySeen = FileStamp();
        }
    }
}

QString lockError(const QLockFile &lock)
{
    return lock.error() == QLockFile::LockFailedError ? u"the file stayed locked by another process"_s
                                                      : u"cannot create the lock file"_s;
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
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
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
    if (!takeLock(lock))
        return failed(path, lockError(lock), tag);

    Snapshot current = read(path);
    if (current.status == Status::Failed)
        return failed(path, current.error, tag); // never replace what we could not read
    if (current.status == Status::Corrupt) {
        setAside(path, now, current.error, tag);
        current.object = QJsonObject();
    }
    QJsonObject object = std::move(current.object);
    for (const JsonFileEdit &edit : edits)
        applyEdit(object, edit);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, file.errorString(), tag);
    // Narrowed before the first byte is written; the commit keeps the mode.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return failed(path, u"cannot restrict the file mode"_s, tag);
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failed(path, file.errorString(), tag);

    Snapshot written;
    written.status = Status::Ok;
    written.object = std::move(object);
    written.stamp = FileStamp::of(path); // still under the lock: nobody replaced it since
    return written;
}

LockedJsonFile::Snapshot LockedJsonFile::recoverCorrupt(const QString &path, const QDateTime &now, const QString &tag)
{
    QLockFile lock(lockPath(path));
    if (!takeLock(lock)) {
        Log::warning(tag, u"cannot set aside "_s + path + u": "_s + lockError(lock));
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
