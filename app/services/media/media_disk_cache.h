#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace nolk {

// Last use and storing time of each file of a media cache folder, in ms.
struct MediaDiskCacheIndex {
    QHash<QString, qint64> access;
    QHash<QString, qint64> cachedAt;
};

struct MediaDiskCacheRules {
    QString indexName; // never counts as a cached file
    bool versionedIndex = false; // {"v": 2, "access", "cachedAt"}; else one flat map
    QString legacyIndexName; // a flat index read once and replaced, when there is one
    qint64 maxTotalBytes = 0;
    std::optional<qint64> maxAgeMs; // files older than this are gone
};

// The bookkeeping of one cache folder: its index, validity, least-recently-used
// eviction. Every call reads the index from disk and writes it after a change
// (atomically). Blocking file work: call it on a worker thread.
class MediaDiskCacheFolder final {
public:
    MediaDiskCacheFolder(QString folder, MediaDiskCacheRules rules);

    const QString &folder() const { return m_folder; }
    QString pathOf(const QString &name) const { return m_folder + u'/' + name; }

    MediaDiskCacheIndex readIndex() const;
    void writeIndex(const MediaDiskCacheIndex &index) const;

    // Deletes expired files with their entries.
    void purgeExpired(qint64 nowMs) const;
    // The file `name` when valid, else the first valid file whose name starts
    // with `hashPrefix`; touched. Nothing when neither is there.
    std::optional<QString> lookup(const QString &name, const QString &hashPrefix, qint64 nowMs) const;
    bool exists(const QString &name) const;
    // Least recently used files go until `reservation` fits beside the rest;
    // false when it still does not.
    bool makeRoom(qint64 reservation, qint64 nowMs) const;
    void enforceMaxTotal(qint64 nowMs) const { makeRoom(0, nowMs); }
    void touch(const QString &name, qint64 nowMs) const;
    // "access" and "cachedAt" both now.
    void markCached(const QString &name, qint64 nowMs) const;
    // The file (failures ignored) and its entry.
    void remove(const QString &name) const;

private:
    bool isExpired(const QString &name, const MediaDiskCacheIndex &index, qint64 nowMs) const;
    bool removeEntry(MediaDiskCacheIndex &index, const QString &name) const;

    QString m_folder;
    MediaDiskCacheRules m_rules;
};

// Downloads `url` (no gateway headers) into a temporary file beside `target`
// and renames it to `target` once complete, so no reader ever sees a part of
// a file. A failure deletes what arrived and is logged under `tag` without the
// URL's signature. True when the file is there afterwards.
[[nodiscard]] QCoro::Task<bool> downloadMediaCacheFile(QString url, QString target, QString tag);

// Writes `bytes` as `target` the same way: whole, or not at all. Blocking file
// work; an empty text when done, else what failed.
QString writeMediaCacheFileNow(const QString &target, const QByteArray &bytes);

// The download files in progress are hidden and never count as cached files.
bool isMediaCachePartialName(const QString &name);
// A temporary file of another process's download untouched for this long is
// a killed program's, even when its process number is in use again: a live
// download writes far more often (its receive time-out is 30 s).
inline constexpr std::chrono::milliseconds kMediaCachePartialStaleAge {600000};
// Deletes the temporary files of downloads that no running process continues
// (a program killed mid-download). Blocking file work.
void removeLeftoverMediaCachePartials(const QString &folder);

} // namespace nolk
