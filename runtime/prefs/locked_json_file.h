#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <vector>

namespace nolk {

// Identifies one version of a file on disk. An atomic replace gives a new
// inode; an edit in place changes size, modification or change time.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp &) const = default;

    static FileStamp of(const QString &path);
};

// One change to a top-level member of a JSON object file.
struct JsonFileEdit {
    enum class Kind { Set, Remove, Clear };
    Kind kind = Kind::Set;
    QString key;
    QJsonValue value;
};

// A JSON object file that several processes share. Writers take a lock file
// next to it, re-read it and apply only their own edits, then replace it
// atomically (mode 0600) through "<name>.tmp-<pid>-<random>", synced to the
// disk first; readers need no lock. A write fails, and the file stays as it
// was, when any byte of it did not reach the disk or the file would exceed
// what a reader takes. A file that does not parse is renamed to
// "<name>.corrupt-<time>" so that nothing is lost and the next writer starts
// from an empty object. These calls block: run them on a worker.
class LockedJsonFile final {
public:
    enum class Status { Ok, Missing, Corrupt, Failed };

    struct Snapshot {
        Status status = Status::Missing;
        QJsonObject object;
        FileStamp stamp;
        QString error; // why the file is Corrupt or the call Failed
    };

    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

    static Snapshot read(const QString &path);

    // Takes the lock, re-reads the file (setting a corrupt one aside), applies
    // `edits` in order and replaces the file. Ok with what is now on disk.
    // `now` names a set-aside file; `tag` marks the log lines.
    static Snapshot apply(const QString &path, const std::vector<JsonFileEdit> &edits, const QDateTime &now,
                          const QString &tag);

    // Under the lock, sets the file aside when it is still corrupt; returns
    // what a reader finds afterwards.
    static Snapshot recoverCorrupt(const QString &path, const QDateTime &now, const QString &tag);

    static void applyEdit(QJsonObject &object, const JsonFileEdit &edit);
    static QString lockPath(const QString &path);
};

} // namespace nolk
