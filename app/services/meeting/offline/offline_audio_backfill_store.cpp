#include "app/services/meeting/offline/offline_audio_backfill_store.h"

#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/prefs/atomic_file.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLockFile>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace offline_audio_store_internal {

constexpr QStringView kStoreTag = u"MEETING";
const QString kIndexName = u"index.json"_s;
const QString kPcmFolder = u"pcm"_s;

// Set by tests on the UI thread, read by the file queue.
struct RootOverride {
    QMutex mutex;
    QString root;
};

RootOverride &rootOverride()
{
    static RootOverride root;
    return root;
}

// Reads a number leniently: missing or null is 0, another type is an error.
std::optional<qint64> readTime(const QJsonObject &map, QStringView key)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return 0;
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::abs(number) > 9e15)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(number));
}

// A text trimmed; missing (or null) is none, another type an error.
std::optional<std::optional<QString>> readText(const QJsonObject &map, QStringView key)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString().trimmed());
}

// Qt indents by four; the index is written with two.
QByteArray indentedByTwo(const QJsonObject &object)
{
    const QList<QByteArray> lines = QJsonDocument(object).toJson(QJsonDocument::Indented).split('\n');
    QByteArray out;
    for (const QByteArray &line : lines) {
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        out += QByteArray(spaces / 2, ' ') + line.mid(spaces) + '\n';
    }
    out.chop(1);
    return out;
}

QString canonicalRoot()
{
    const QString root = OfflineAudioBackfillStore::rootPath();
    return root.isEmpty() ? QString() : QFileInfo(root).canonicalFilePath();
}

// The folder `path` when it is a real folder directly inside `parent` (both canonical).
bool isDirectChildFolder(const QString &path, const QString &canonicalParent)
{
    const QFileInfo info(path);
    if (canonicalParent.isEmpty() || !info.isDir() || info.isSymLink())
        return false;
    const QString canonical = info.canonicalFilePath();
    return !canonical.isEmpty() && QFileInfo(canonical).absolutePath() == canonicalParent;
}

std::optional<OfflineAudioMeetingCache> readIndexFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        error->clear();
        return std::nullopt;
    }
    std::optional<OfflineAudioMeetingCache> cache = OfflineAudioMeetingCache::fromJson(document.object());
    if (!cache)
        *error = u"a value of the wrong type"_s;
    return cache;
}

// One thread: the store's file work stays in order. Never destroyed (work
// may be queued until the very end); the queue is drained when the
// application object goes.
QThreadPool *fileQueue()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        qAddPostRoutine([] { OfflineAudioBackfillStore::waitForFileWork(); });
        return created;
    }();
    return pool;
}

void logPersistFailed(const QString &what)
{
    Log::warning(kOfflineAudioLogTag, u"persist failed: "_s + what);
}

} // namespace offline_audio_store_internal

QJsonObject OfflineAudioSegmentMeta::toJson() const
{
    QJsonObject map {
        {u"startTime"_s, startTime},
        {u"endTime"_s, endTime},
        {u"localPcmPath"_s, localPcmPath},
    };
    if (fileOSSURL)
        map.insert(u"fileOSSURL"_s, *fileOSSURL);
    return map;
}

std::optional<OfflineAudioSegmentMeta> OfflineAudioSegmentMeta::fromJson(const QJsonObject &map)
{
    const std::optional<qint64> start = readTime(map, u"startTime");
    const std::optional<qint64> end = readTime(map, u"endTime");
    const auto path = readText(map, u"localPcmPath");
    const auto url = readText(map, u"fileOSSURL");
    if (!start || !end || !path || !url)
        return std::nullopt;
    OfflineAudioSegmentMeta meta;
    meta.startTime = *start;
    meta.endTime = *end;
    // An earlier format wrote seconds; no stored gap is shorter than 60 s.
    const qint64 span = meta.endTime - meta.startTime;
    if (span > 0 && span < OfflineAudioBackfillStore::kMinGapMs) {
        meta.startTime *= 1000;
        meta.endTime *= 1000;
    }
    meta.localPcmPath = path->value_or(QString());
    meta.fileOSSURL = *url;
    return meta;
}

QJsonObject OfflineAudioMeetingCache::toJson() const
{
    QJsonArray list;
    for (const OfflineAudioSegmentMeta &segment : segments)
        list.append(segment.toJson());
    return {{u"meetingId"_s, meetingId}, {u"segments"_s, list}};
}

std::optional<OfflineAudioMeetingCache> OfflineAudioMeetingCache::fromJson(const QJsonObject &map)
{
    const auto id = readText(map, u"meetingId");
    if (!id)
        return std::nullopt;
    OfflineAudioMeetingCache cache;
    cache.meetingId = id->value_or(QString());
    const QJsonValue segments = map.value(u"segments");
    if (!segments.isArray())
        return cache;
    for (const QJsonValue &element : segments.toArray()) {
        if (!element.isObject())
            continue;
        std::optional<OfflineAudioSegmentMeta> meta = OfflineAudioSegmentMeta::fromJson(element.toObject());
        if (!meta)
            return std::nullopt;
        cache.segments.append(std::move(*meta));
    }
    return cache;
}

void OfflineAudioBackfillStore::post(std::function<void()> work)
{
    (void)QtConcurrent::run(fileQueue(), std::move(work));
}

QCoro::Task<> OfflineAudioBackfillStore::runQueued(std::function<void()> work)
{
    QFuture<void> done = QtConcurrent::run(fileQueue(), std::move(work));
    co_await done;
}

void OfflineAudioBackfillStore::waitForFileWork()
{
    fileQueue()->waitForDone();
}

void OfflineAudioBackfillStore::setRootForTesting(const QString &root)
{
    QMutexLocker lock(&rootOverride().mutex);
    rootOverride().root = root;
}

QString OfflineAudioBackfillStore::rootPath()
{
    QString root;
    {
        QMutexLocker lock(&rootOverride().mutex);
        root = rootOverride().root;
    }
    if (root.isEmpty()) {
        const QString support = StandardPaths::applicationSupport();
        if (support.isEmpty())
            return {};
        root = support + u"/meeting_offline_audio"_s;
    }
    // A meeting's audio is the user's alone: the folders below a 0700 root are no one else's.
    return StandardPaths::ensurePrivateDirectory(root) ? root : QString();
}

QString OfflineAudioBackfillStore::meetingFolderName(const QString &meetingId)
{
    static const QRegularExpression unsafe(u"[^A-Za-z0-9_.\\-]"_s);
    QString name = meetingId;
    name.replace(unsafe, u"_"_s);
    if (name.isEmpty() || name == u"."_s || name == u".."_s) {
        const QByteArray digest = QCryptographicHash::hash(meetingId.toUtf8(), QCryptographicHash::Sha256).toHex();
        name = u"id-"_s + QString::fromLatin1(digest.left(32));
    }
    return name;
}

QString OfflineAudioBackfillStore::meetingFolder(const QString &meetingId, bool create)
{
    const QString root = canonicalRoot();
    if (root.isEmpty())
        return {};
    const QString folder = root + u'/' + meetingFolderName(meetingId);
    if (create && !QDir().mkpath(folder + u'/' + kPcmFolder)) {
        logPersistFailed(u"cannot create "_s + folder);
        return {};
    }
    if (!isDirectChildFolder(folder, root)) {
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
            Log::warning(kOfflineAudioLogTag, u"refusing meeting folder outside the store: "_s + folder);
        return {};
    }
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (create && !isDirectChildFolder(canonical + u'/' + kPcmFolder, canonical)) {
        Log::warning(kOfflineAudioLogTag, u"refusing pcm folder that is no folder of its own: "_s + canonical);
        return {};
    }
    return canonical;
}

bool OfflineAudioBackfillStore::isPieceOfMeeting(const QString &path, const QString &meetingId)
{
    const QString folder = meetingFolder(meetingId, false);
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString pcm = QFileInfo(folder + u'/' + kPcmFolder).canonicalFilePath();
    const QFileInfo piece(path);
    if (pcm.isEmpty() || !piece.isAbsolute() || piece.isSymLink())
        return false;
    // A piece that no longer exists still names a place: judge its folder.
    const QString canonical = piece.exists()
        ? piece.canonicalFilePath()
        : QFileInfo(piece.absolutePath()).canonicalFilePath() + u'/' + piece.fileName();
    return QFileInfo(canonical).absolutePath() == pcm && piece.fileName() != u".."_s && piece.fileName() != u"."_s;
}

QString OfflineAudioBackfillStore::openGapFile(const QString &folder, qint64 startMs, QStringView suffix)
{
    return folder + u"/open_gap_"_s + QString::number(startMs) + suffix;
}

std::optional<OfflineAudioSegmentMeta> OfflineAudioBackfillStore::appendSegment(qint64 endMs, const QString &meetingId,
                                                                                const QByteArray &pcm, qint64 startMs)
{
    const QString folder = meetingFolder(meetingId.trimmed());
    if (folder.isEmpty())
        return std::nullopt;
    const QString staging = folder + u"/staging_"_s + QString::number(startMs) + u".pcm"_s;
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pcm) != pcm.size() || !file.flush()) {
        logPersistFailed(staging + u": "_s + file.errorString());
        file.close();
        QFile::remove(staging);
        return std::nullopt;
    }
    file.close();
    std::optional<OfflineAudioSegmentMeta> meta = adoptSegmentFile(staging, endMs, meetingId, startMs);
    if (!meta)
        QFile::remove(staging);
    return meta;
}

std::optional<OfflineAudioSegmentMeta>
OfflineAudioBackfillStore::adoptSegmentFile(const QString &file, qint64 endMs, const QString &meetingId, qint64 startMs)
{
    const QString folder = meetingFolder(meetingId.trimmed());
    if (folder.isEmpty())
        return std::nullopt;
    // The stamp only keeps two pieces of one span apart; the system clock is
    // the one this thread may read.
    const QString stem = folder + u'/' + kPcmFolder + u'/' + QString::number(startMs) + u'_' + QString::number(endMs)
        + u'_' + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString piece = stem + u".pcm"_s;
    for (int n = 1; QFileInfo::exists(piece) && n < 100; ++n)
        piece = stem + u'-' + QString::number(n) + u".pcm"_s;
    if (QFileInfo::exists(piece) || !QFile::rename(file, piece)) {
        logPersistFailed(u"cannot move "_s + file + u" to "_s + piece);
        return std::nullopt;
    }
    OfflineAudioMeetingCache cache = load(meetingId).value_or(OfflineAudioMeetingCache {meetingId, {}});
    if (cache.meetingId.trimmed().isEmpty())
        cache.meetingId = meetingId;
    OfflineAudioSegmentMeta meta {.startTime = startMs, .endTime = endMs, .localPcmPath = piece, .fileOSSURL = {}};
    cache.segments.append(meta);
    if (!save(cache)) {
        // Left where it was, the audio stays for the next start's recovery.
        QFile::rename(piece, file);
        return std::nullopt;
    }
    return meta;
}

std::optional<OfflineAudioMeetingCache> OfflineAudioBackfillStore::load(const QString &meetingId)
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const QString folder = meetingFolder(id, false);
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = folder + u'/' + kIndexName;
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QString error;
    std::optional<OfflineAudioMeetingCache> cache = readIndexFile(path, &error);
    if (!cache && !error.isEmpty())
        Log::warning(kStoreTag, u"OfflineAudioBackfillStore.load error: "_s + error);
    return cache;
}

QList<OfflineAudioMeetingCache> OfflineAudioBackfillStore::loadAll()
{
    QList<OfflineAudioMeetingCache> all;
    const QString root = canonicalRoot();
    if (root.isEmpty())
        return all;
    const QFileInfoList entries
        = QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString path = entry.absoluteFilePath() + u'/' + kIndexName;
        if (!QFileInfo::exists(path))
            continue;
        QString error;
        std::optional<OfflineAudioMeetingCache> cache = readIndexFile(path, &error);
        if (!cache) {
            if (!error.isEmpty())
                Log::warning(kStoreTag, u"OfflineAudioBackfillStore.loadAll skip: "_s + error);
            continue;
        }
        // An index that names another meeting's folder is not this folder's.
        if (cache->meetingId.isEmpty() || cache->segments.isEmpty()
            || meetingFolderName(cache->meetingId) != entry.fileName())
            continue;
        all.append(std::move(*cache));
    }
    return all;
}

bool OfflineAudioBackfillStore::save(const OfflineAudioMeetingCache &cache)
{
    if (cache.meetingId.trimmed().isEmpty())
        return true;
    const QString folder = meetingFolder(cache.meetingId.trimmed());
    if (folder.isEmpty())
        return false;
    const QString path = folder + u'/' + kIndexName;
    if (const QString error = replaceFileAtomically(path, indentedByTwo(cache.toJson())); !error.isEmpty()) {
        logPersistFailed(path + u": "_s + error);
        return false;
    }
    return true;
}

bool OfflineAudioBackfillStore::updateSegmentOssUrl(const QString &url, const QString &localPcmPath,
                                                    const QString &meetingId)
{
    std::optional<OfflineAudioMeetingCache> cache = load(meetingId);
    if (!cache)
        return false;
    for (OfflineAudioSegmentMeta &segment : cache->segments) {
        if (segment.localPcmPath == localPcmPath)
            segment.fileOSSURL = url;
    }
    return save(*cache);
}

void OfflineAudioBackfillStore::removeSegments(const QStringList &localPcmPaths, const QString &meetingId)
{
    std::optional<OfflineAudioMeetingCache> cache = load(meetingId);
    if (!cache)
        return;
    QList<OfflineAudioSegmentMeta> kept;
    for (const OfflineAudioSegmentMeta &segment : std::as_const(cache->segments)) {
        if (!localPcmPaths.contains(segment.localPcmPath)) {
            kept.append(segment);
            continue;
        }
        if (isPieceOfMeeting(segment.localPcmPath, meetingId))
            QFile::remove(segment.localPcmPath);
        else
            Log::warning(kOfflineAudioLogTag, u"skip piece outside its meeting folder path="_s + segment.localPcmPath);
    }
    if (!kept.isEmpty()) {
        cache->segments = kept;
        save(*cache);
        return;
    }
    // A gap still being recorded for this meeting keeps the folder.
    const QString folder = meetingFolder(meetingId.trimmed(), false);
    if (!folder.isEmpty() && !QDir(folder).entryList({u"open_gap_*"_s}, QDir::Files).isEmpty()) {
        QFile::remove(folder + u'/' + kIndexName);
        return;
    }
    deleteMeeting(meetingId);
}

void OfflineAudioBackfillStore::deleteMeeting(const QString &meetingId)
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        return;
    const QString folder = meetingFolder(id, false);
    if (folder.isEmpty())
        return;
    if (!QDir(folder).removeRecursively())
        Log::warning(kStoreTag, u"OfflineAudioBackfillStore.deleteMeeting error: cannot remove "_s + folder);
}

void OfflineAudioBackfillStore::debugDumpPendingForMeeting(const QString &meetingId)
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty()) {
        Log::info(kOfflineAudioLogTag, u"dump skip empty meetingId"_s);
        return;
    }
    const std::optional<OfflineAudioMeetingCache> cache = load(id);
    if (!cache || cache->segments.isEmpty()) {
        Log::info(kOfflineAudioLogTag, u"dump meetingId="_s + id + u" segments=0 (no local pending)"_s);
        return;
    }
    Log::info(kOfflineAudioLogTag,
              u"dump meetingId="_s + id + u" segments="_s + QString::number(cache->segments.size()));
    for (qsizetype i = 0; i < cache->segments.size(); ++i) {
        const OfflineAudioSegmentMeta &segment = cache->segments[i];
        const QFileInfo piece(segment.localPcmPath);
        const qint64 size = isPieceOfMeeting(segment.localPcmPath, id) && piece.isFile() ? piece.size() : -1;
        Log::info(kOfflineAudioLogTag,
                  u"dump["_s + QString::number(i) + u"] start="_s + QString::number(segment.startTime) + u"ms end="_s
                      + QString::number(segment.endTime) + u"ms pcmBytes="_s + QString::number(size) + u" fileOSSURL="_s
                      + segment.fileOSSURL.value_or(u"-"_s) + u" path="_s + segment.localPcmPath);
    }
}

int OfflineAudioBackfillStore::recoverInterruptedGaps()
{
    const QString root = canonicalRoot();
    if (root.isEmpty())
        return 0;
    int stored = 0;
    static const QRegularExpression sidecarName(u"^open_gap_(\\d{1,15})\\.json$"_s);
    const QFileInfoList folders
        = QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : folders) {
        if (entry.isSymLink())
            continue;
        const QString folder = entry.canonicalFilePath();
        for (const QString &name : QDir(folder).entryList({u"open_gap_*.json"_s}, QDir::Files)) {
            const QRegularExpressionMatch match = sidecarName.match(name);
            if (!match.hasMatch())
                continue;
            const qint64 startMs = match.captured(1).toLongLong();
            QLockFile lock(openGapFile(folder, startMs, u".lock"));
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0))
                continue; // its recording still runs
            const QString pcm = openGapFile(folder, startMs, u".pcm");
            const QString sidecar = openGapFile(folder, startMs, u".json");
            QFile file(sidecar);
            QString meetingId;
            if (file.open(QIODevice::ReadOnly))
                meetingId = QJsonDocument::fromJson(file.readAll()).object().value(u"meetingId").toString().trimmed();
            file.close();
            const qint64 frames = QFileInfo(pcm).size() / kFrameBytes;
            const qint64 endMs = startMs + frames * kFrameMs;
            bool keep = !meetingId.isEmpty() && meetingFolderName(meetingId) == entry.fileName()
                && endMs - startMs >= kMinGapMs;
            if (keep && !QFile::resize(pcm, frames * kFrameBytes)) {
                logPersistFailed(u"cannot cut "_s + pcm);
                keep = false;
            }
            if (keep && adoptSegmentFile(pcm, endMs, meetingId, startMs)) {
                ++stored;
                Log::info(kOfflineAudioLogTag,
                          u"recovered interrupted offline gap "_s + QString::number(startMs) + u"-"_s
                              + QString::number(endMs) + u"ms meetingId="_s + meetingId);
            } else if (!keep) {
                Log::info(kOfflineAudioLogTag,
                          u"discard interrupted offline gap elapsed="_s + QString::number(endMs - startMs) + u"ms in "_s
                              + folder);
                QFile::remove(pcm);
            } else {
                continue; // not stored now: the files stay for the next start
            }
            QFile::remove(sidecar);
        }
    }
    return stored;
}

} // namespace nolk
