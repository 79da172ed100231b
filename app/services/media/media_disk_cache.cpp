/*
 * Keeps a folder of media files within a total size and, if set, a maximum age, and adds files so
 * that a target name never shows half of one. The files on disk decide what is cached; the JSON
 * index beside them only adds access and storing times, with modification times as the fallback.
 * Methods that need the index read it anew and write it back whole. Writers use a partial name
 * carrying their pid, claim it while they run and rename it to the target; cleanup uses pid and
 * claim to tell running partials from leftovers.
 */
#include "app/services/media/media_disk_cache.h"

#include "app/network/http/api_http_manager.h"
#include "app/services/media/media_url_cache_keys.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/prefs/atomic_file.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace media_disk_cache_internal {

// Entries that are not finite numbers are dropped, so a damaged one costs only that file's
// recorded time. Fractions are cut: 1500.9 becomes 1500.
QHash<QString, qint64> mediaCacheTimes(const QJsonObject &object)
{
    QHash<QString, qint64> times;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble() || !std::isfinite(it.value().toDouble()))
            continue;
        times.insert(it.key(), qint64(std::trunc(it.value().toDouble())));
    }
    return times;
}

QJsonObject mediaCacheTimesJson(const QHash<QString, qint64> &times)
{
    QJsonObject object;
    for (auto it = times.begin(); it != times.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Tells two failures apart: nothing when the file cannot be opened, an empty object when it opens
// but holds no JSON object. readIndex tries the legacy index only in the first case.
std::optional<QJsonObject> mediaCacheReadObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return QJsonObject();
    return document.object();
}

constexpr QStringView kMediaCachePartialPrefix = u".download-";
constexpr QStringView kMediaCachePartialSuffix = u".part";

// The temporary names this process is writing now.
struct MediaCachePartials {
    QMutex mutex;
    QSet<QString> running;
};

MediaCachePartials &mediaCachePartials()
{
    static MediaCachePartials *const partials = new MediaCachePartials;
    return *partials;
}

// Marks a temporary name as being written by this process while it lives.
class MediaCachePartialClaim final {
public:
    // Claim the name before the file is created; otherwise a cleanup on another thread could find
    // this process's own file unclaimed and delete it.
    explicit MediaCachePartialClaim(QString name)
        : m_name(std::move(name))
    {
        MediaCachePartials &partials = mediaCachePartials();
        const QMutexLocker lock(&partials.mutex);
        partials.running.insert(m_name);
    }
    ~MediaCachePartialClaim()
    {
        MediaCachePartials &partials = mediaCachePartials();
        const QMutexLocker lock(&partials.mutex);
        partials.running.remove(m_name);
    }
    MediaCachePartialClaim(const MediaCachePartialClaim &) = delete;
    MediaCachePartialClaim &operator=(const MediaCachePartialClaim &) = delete;

private:
    QString m_name;
};

// The partial a name belongs to: the transport writes a download into
// "<partial>.tmp-<pid>-<random>" and renames it to the partial once whole.
QString mediaCachePartialBase(const QString &name)
{
    // In ".download-42-7.part.tmp-42-ab" the match is at 14, and 14 + 5 characters keep
    // ".download-42-7.part", the name that a claim holds.
    const qsizetype temporary = name.indexOf(kMediaCachePartialSuffix + u".tmp-"_s);
    return temporary < 0 ? name : name.left(temporary + kMediaCachePartialSuffix.size());
}

// ".download-<pid>-<n>.part": the writer's process and a number of its own.
QString mediaCachePartialName()
{
    static std::atomic<quint64> counter {0};
    return kMediaCachePartialPrefix + QString::number(::getpid()) + u'-' + QString::number(++counter)
        + kMediaCachePartialSuffix;
}

// The writer's pid; 0 when the name is not ours.
qint64 mediaCachePartialOwner(const QString &name)
{
    if (!isMediaCachePartialName(name))
        return 0;
    // For ".download-42-7.part" the middle is "42-7.part", the dash is at 2 and the pid is 42.
    // Zero, negative or non-numeric text gives 0, which matters because kill takes pids below 1 as
    // process groups.
    const QStringView middle = QStringView(name).mid(kMediaCachePartialPrefix.size());
    const qsizetype dash = middle.indexOf(u'-');
    bool ok = false;
    const qint64 pid = dash > 0 ? middle.left(dash).toLongLong(&ok) : 0;
    return ok && pid > 0 ? pid : 0;
}

bool mediaCachePartialIsRunning(const QString &name)
{
    const qint64 owner = mediaCachePartialOwner(name);
    if (owner <= 0)
        return false;
    if (owner == ::getpid()) {
        // An earlier run of this number (pids repeat) left what this run is not writing.
        MediaCachePartials &partials = mediaCachePartials();
        const QMutexLocker lock(&partials.mutex);
        return partials.running.contains(mediaCachePartialBase(name));
    }
    // Signal 0 sends nothing and only asks whether the process exists. A failure other than ESRCH,
    // such as missing permission, still counts as running.
    return ::kill(pid_t(owner), 0) == 0 || errno != ESRCH;
}

struct MediaCacheFileInfo {
    QString name;
    qint64 lastAccess = 0;
    qint64 size = 0;
};

} // namespace media_disk_cache_internal

MediaDiskCacheFolder::MediaDiskCacheFolder(QString folder, MediaDiskCacheRules rules)
    : m_folder(std::move(folder))
    , m_rules(std::move(rules))
{
    QDir().mkpath(m_folder);
}

// Accepts the versioned form with both time maps and the flat form of name to access time. Reading
// can also write: an index found under the legacy name is saved under the current one. Without a
// readable index the result is empty.
MediaDiskCacheIndex MediaDiskCacheFolder::readIndex() const
{
    MediaDiskCacheIndex index;
    std::optional<QJsonObject> object = mediaCacheReadObject(pathOf(m_rules.indexName));
    bool migrated = false;
    if (!object && !m_rules.legacyIndexName.isEmpty()) {
        object = mediaCacheReadObject(pathOf(m_rules.legacyIndexName));
        migrated = object.has_value();
    }
    if (!object)
        return index;
    if (m_rules.versionedIndex && object->value(u"v"_s).toInt() == 2) {
        index.access = mediaCacheTimes(object->value(u"access"_s).toObject());
        index.cachedAt = mediaCacheTimes(object->value(u"cachedAt"_s).toObject());
    } else {
        index.access = mediaCacheTimes(*object);
        // A flat index has no storing times, so the last access stands in: {"a.png": 1000} gives
        // 1000 for both, and the age counts from there.
        if (m_rules.versionedIndex)
            index.cachedAt = index.access;
    }
    if (migrated) {
        writeIndex(index);
        QFile::remove(pathOf(m_rules.legacyIndexName));
    }
    return index;
}

void MediaDiskCacheFolder::writeIndex(const MediaDiskCacheIndex &index) const
{
    QJsonObject object;
    if (m_rules.versionedIndex) {
        object = QJsonObject {{u"v"_s, 2},
                              {u"access"_s, mediaCacheTimesJson(index.access)},
                              {u"cachedAt"_s, mediaCacheTimesJson(index.cachedAt)}};
    } else {
        object = mediaCacheTimesJson(index.access);
    }
    // A failed write only loses recency.
    replaceFileAtomically(pathOf(m_rules.indexName), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Age counts from storing, not from use, and the limit itself is still valid: stored at 5000 with
// a maximum of 1000, a file is kept at 6000 and expired at 6001.
bool MediaDiskCacheFolder::isExpired(const QString &name, const MediaDiskCacheIndex &index, qint64 nowMs) const
{
    if (!m_rules.maxAgeMs)
        return false;
    const qint64 stored = index.cachedAt.contains(name) ? index.cachedAt.value(name)
                                                        : QFileInfo(pathOf(name)).lastModified().toMSecsSinceEpoch();
    return nowMs - stored > *m_rules.maxAgeMs;
}

bool MediaDiskCacheFolder::removeEntry(MediaDiskCacheIndex &index, const QString &name) const
{
    // Adding runs both removals; || would skip cachedAt once access had matched. Only the index in
    // memory changes, so the caller has to write it.
    const bool held = index.access.remove(name) + index.cachedAt.remove(name) > 0;
    return held;
}

void MediaDiskCacheFolder::purgeExpired(qint64 nowMs) const
{
    if (!m_rules.maxAgeMs)
        return;
    MediaDiskCacheIndex index = readIndex();
    bool changed = false;
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == m_rules.indexName || isMediaCachePartialName(name) || !isExpired(name, index, nowMs))
            continue;
        QFile::remove(pathOf(name));
        // removeEntry stands first so that it runs even when changed is already true.
        changed = removeEntry(index, name) || changed;
    }
    if (changed)
        writeIndex(index);
}

bool MediaDiskCacheFolder::exists(const QString &name) const
{
    return QFileInfo(pathOf(name)).isFile();
}

// Tries the exact name, then files starting with hashPrefix, so one stored as "ab12.png" answers a
// request for "ab12.jpg" and the returned extension can differ. The prefix must not be empty, as
// it would then match unrelated files. A hit is touched; a missing or expired candidate is removed
// with its index entry.
std::optional<QString> MediaDiskCacheFolder::lookup(const QString &name, const QString &hashPrefix, qint64 nowMs) const
{
    removeLeftoverMediaCachePartials(m_folder);
    purgeExpired(nowMs);
    const MediaDiskCacheIndex index = readIndex();
    const auto valid = [&](const QString &candidate) {
        if (!exists(candidate) || isExpired(candidate, index, nowMs)) {
            remove(candidate);
            return false;
        }
        return true;
    };
    if (valid(name)) {
        touch(name, nowMs);
        return pathOf(name);
    }
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &other : names) {
        if (other == m_rules.indexName || other == name || isMediaCachePartialName(other)
            || !other.startsWith(hashPrefix) || !valid(other))
            continue;
        touch(other, nowMs);
        return pathOf(other);
    }
    return std::nullopt;
}

// Evicts from the least recently used until the reservation fits. With a limit of 100, files of 60
// (oldest) and 30 and a reservation of 40, the sum is 130; dropping the 60 leaves 70 and ends the
// loop. False means that files which could not be deleted still take the space.
bool MediaDiskCacheFolder::makeRoom(qint64 reservation, qint64 nowMs) const
{
    // Even an empty folder could not hold it, so nothing is evicted. True does not mean that there
    // is room here; callers have to compare with the limit themselves.
    if (reservation > m_rules.maxTotalBytes)
        return true;
    removeLeftoverMediaCachePartials(m_folder);
    purgeExpired(nowMs);
    MediaDiskCacheIndex index = readIndex();
    QList<MediaCacheFileInfo> files;
    qint64 total = 0;
    const QFileInfoList entries = QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A download in progress is not evicted under its writer.
        if (entry.fileName() == m_rules.indexName || isMediaCachePartialName(entry.fileName()))
            continue;
        const qint64 last = index.access.value(entry.fileName(), entry.lastModified().toMSecsSinceEpoch());
        files.append({entry.fileName(), last, entry.size()});
        total += entry.size();
    }
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.lastAccess < b.lastAccess; });
    for (const MediaCacheFileInfo &file : std::as_const(files)) {
        if (reservation + total <= m_rules.maxTotalBytes)
            break;
        if (!QFile::remove(pathOf(file.name)))
            continue;
        removeEntry(index, file.name);
        total -= file.size;
    }
    writeIndex(index);
    return reservation + total <= m_rules.maxTotalBytes;
}

void MediaDiskCacheFolder::touch(const QString &name, qint64 nowMs) const
{
    if (name == m_rules.indexName)
        return;
    MediaDiskCacheIndex index = readIndex();
    index.access.insert(name, nowMs);
    // Set once only, so using a file does not extend its age.
    if (m_rules.versionedIndex && !index.cachedAt.contains(name))
        index.cachedAt.insert(name, nowMs);
    writeIndex(index);
}

// For content that was just stored: unlike touch, it restarts the age even if the name was already
// known.
void MediaDiskCacheFolder::markCached(const QString &name, qint64 nowMs) const
{
    MediaDiskCacheIndex index = readIndex();
    index.access.insert(name, nowMs);
    if (m_rules.versionedIndex)
        index.cachedAt.insert(name, nowMs);
    writeIndex(index);
}

void MediaDiskCacheFolder::remove(const QString &name) const
{
    QFile::remove(pathOf(name));
    MediaDiskCacheIndex index = readIndex();
    if (removeEntry(index, name))
        writeIndex(index);
}

bool isMediaCachePartialName(const QString &name)
{
    const QString base = mediaCachePartialBase(name);
    return base.startsWith(kMediaCachePartialPrefix) && base.endsWith(kMediaCachePartialSuffix);
}

void removeLeftoverMediaCachePartials(const QString &folder)
{
    const QDateTime now = Clock::current().now();
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {kMediaCachePartialPrefix + u'*' + kMediaCachePartialSuffix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!isMediaCachePartialName(name))
            continue;
        // Another process's number may have been given to a new process since:
        // a download it still writes is never left untouched that long.
        const bool running = mediaCachePartialIsRunning(name)
            && (mediaCachePartialOwner(name) == ::getpid()
                || entry.lastModified().msecsTo(now) < kMediaCachePartialStaleAge.count());
        // For this process the claim alone decides, however old the file is; for another, the pid
        // must exist and the file must have changed recently. A name without a readable pid counts
        // as not running.
        if (!running)
            QFile::remove(entry.absoluteFilePath());
    }
}

// Gives an empty text on success, else the error. The target changes only at the final rename, so
// a failure leaves an older copy as it was.
QString writeMediaCacheFileNow(const QString &target, const QByteArray &bytes)
{
    const QString name = mediaCachePartialName();
    // The same directory as the target, because rename cannot cross file systems.
    const QString partial = QFileInfo(target).absolutePath() + u'/' + name;
    const MediaCachePartialClaim claim(name);
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    // flush moves Qt's buffer to the descriptor and fsync moves the kernel's to disk; without them
    // the new name could survive a crash that its content did not.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    const QString error = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(partial);
        return error;
    }
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        // errno is read before the removal, which may overwrite it.
        const QString failure = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        return failure;
    }
    return {};
}

// An older copy stays under the target until a complete download replaces it by rename; a failure
// removes the partial and gives false. The claim lives in the coroutine frame, so it holds through
// the whole await.
QCoro::Task<bool> downloadMediaCacheFile(QString url, QString target, QString tag)
{
    const QString name = mediaCachePartialName();
    const QString partial = QFileInfo(target).absolutePath() + u'/' + name;
    const MediaCachePartialClaim claim(name);
    QCoro::Task<ApiHttpResult> downloading = ApiHttpManager::instance().download(url, partial);
    const ApiHttpResult downloaded = co_await std::move(downloading);
    if (!downloaded.isSuccess()) {
        Log::warning(tag,
                     u"download failed: "_s + apiHttpErrorKindName(downloaded.error().kind) + u' '
                         + mediaUrlCacheStableKey(url));
        QFile::remove(partial);
        co_return false;
    }
    // Complete and a plain file: it takes the name in one step, over an older copy.
    const bool kept = QFileInfo(partial).isFile()
        && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) == 0;
    if (!kept) {
        Log::warning(tag, u"download not kept: "_s + mediaUrlCacheStableKey(url));
        QFile::remove(partial);
    }
    co_return kept &&QFileInfo(target).isFile();
}

} // namespace nolk
