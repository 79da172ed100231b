/*
 * Keeps offline audio pieces on disk, one folder per meeting, with an index.json listing each
 * piece's span, path and upload URL. An index is changed under a lock file beside the folder,
 * which the helpers ending in Locked expect to be held already, and is written back as a whole.
 * Storing a piece moves the file first and saves the index second, so recovery can rebuild a
 * missing entry from the file's name. Callers put their work on a one-thread queue, which keeps it
 * in order. Paths read from an index are checked against the meeting's own pcm folder before a
 * piece is deleted.
 */
#include "app/services/meeting/offline/offline_audio_backfill_store.h"

#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/prefs/atomic_file.h"
#include "runtime/testing/test_hooks.h"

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
#include <QtCore/QSet>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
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

// Set before any file work starts, read by the file queue.
std::function<void(QStringView)> &stepHook()
{
    static std::function<void(QStringView)> hook;
    return hook;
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
    // The bound lies below 2 to the 53rd, where a double still holds whole numbers exactly, so the
    // cast can neither overflow nor lose a digit. Fractions are cut towards zero: 1500.9 becomes
    // 1500.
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

// Qt indents by four; the index is written with two. One pass: an index may
// hold many entries.
QByteArray indentedByTwo(const QJsonObject &object)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QByteArray out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype spaces = 0;
        while (at + spaces < text.size() && text[at + spaces] == ' ')
            ++spaces;
        qsizetype end = text.indexOf('\n', at + spaces);
        end = end < 0 ? text.size() : end + 1;
        // Only the spaces at the start of a line are halved, so eight become four. Spaces inside a
        // string value are safe from this because JSON escapes line breaks in strings, and so no
        // line begins in the middle of one.
        out.append(spaces / 2, ' ');
        out.append(QByteArrayView(text).sliced(at + spaces, end - at - spaces));
        at = end;
    }
    return out;
}

QString canonicalRoot()
{
    // The result is empty when there is no usable root or it cannot be resolved. Callers take that
    // as having no store, rather than building paths from an empty prefix.
    const QString root = OfflineAudioBackfillStore::rootPath();
    return root.isEmpty() ? QString() : QFileInfo(root).canonicalFilePath();
}

// The folder `path` when it is a real folder directly inside `parent` (both canonical).
bool isDirectChildFolder(const QString &path, const QString &canonicalParent)
{
    const QFileInfo info(path);
    if (canonicalParent.isEmpty() || !info.isDir() || info.isSymLink())
        return false;
    // The link test looks at the last path component alone. Resolving the whole path and comparing
    // its real parent also catches a link further up that leads elsewhere.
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
    // The size is tested before anything is read, so an oversized file is not pulled into memory.
    if (file.size() > OfflineAudioBackfillStore::kMaxIndexBytes) {
        *error = u"refusing an index of "_s + QString::number(file.size()) + u" bytes: "_s + path;
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        // An empty error tells the callers to pass over the file without a warning: it is valid
        // JSON, but not an object. The other failures leave a text for the log.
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

// The index lock of a meeting folder lies beside the folder, named with a
// "~" that no folder name has, so that deleting the folder leaves it standing.
std::unique_ptr<QLockFile> lockIndexOfFolder(const QString &folderName)
{
    const QString root = canonicalRoot();
    if (root.isEmpty())
        return nullptr;
    auto lock = std::make_unique<QLockFile>(root + u"/~"_s + folderName + u".lock"_s);
    // Stale only when its holder is gone: a live one holds it for file work alone.
    lock->setStaleLockTime(0);
    // The wait is bounded, so a null result is a normal outcome and the caller must then drop its
    // change. The lock is released when the returned pointer is destroyed, so it has to outlive
    // the load and the save it protects.
    if (!lock->tryLock(OfflineAudioBackfillStore::kIndexLockWaitMs)) {
        logPersistFailed(u"the index lock of "_s + folderName + u" is held or cannot be made"_s);
        return nullptr;
    }
    return lock;
}

std::unique_ptr<QLockFile> lockIndex(const QString &meetingId)
{
    // The lock is named after the trimmed id's folder, so ids that map to one folder also share
    // one lock.
    return lockIndexOfFolder(OfflineAudioBackfillStore::meetingFolderName(meetingId.trimmed()));
}

// The steps below expect the meeting's index lock to be held.

bool saveLocked(const OfflineAudioMeetingCache &cache)
{
    // Without an id there is no folder to write to, and this is reported as success because
    // nothing is lost by it.
    if (cache.meetingId.trimmed().isEmpty())
        return true;
    const QString folder = OfflineAudioBackfillStore::meetingFolder(cache.meetingId.trimmed());
    if (folder.isEmpty())
        return false;
    const QString path = folder + u'/' + kIndexName;
    if (const QString error = replaceFileAtomically(path, indentedByTwo(cache.toJson())); !error.isEmpty()) {
        logPersistFailed(path + u": "_s + error);
        return false;
    }
    return true;
}

std::optional<OfflineAudioSegmentMeta> adoptLocked(const QString &file, qint64 endMs, const QString &meetingId,
                                                   qint64 startMs)
{
    const QString folder = OfflineAudioBackfillStore::meetingFolder(meetingId.trimmed());
    if (folder.isEmpty())
        return std::nullopt;
    // The stamp only keeps two pieces of one span apart; the system clock is
    // the one this thread may read.
    const QString stem = folder + u'/' + kPcmFolder + u'/' + QString::number(startMs) + u'_' + QString::number(endMs)
        + u'_' + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString piece = stem + u".pcm"_s;
    // The counter stops at 99, which keeps the suffix within the two digits that the recovery's
    // pattern accepts.
    for (int n = 1; QFileInfo::exists(piece) && n < 100; ++n)
        piece = stem + u'-' + QString::number(n) + u".pcm"_s;
    if (QFileInfo::exists(piece) || !QFile::rename(file, piece)) {
        logPersistFailed(u"cannot move "_s + file + u" to "_s + piece);
        return std::nullopt;
    }
    // A kill from here to the save leaves a piece no entry names, which the
    // next recovery lists again by its name.
    OfflineAudioBackfillStore::reachedStep(u"piece moved");
    OfflineAudioMeetingCache cache
        = OfflineAudioBackfillStore::load(meetingId).value_or(OfflineAudioMeetingCache {meetingId, {}});
    if (cache.meetingId.trimmed().isEmpty())
        cache.meetingId = meetingId;
    OfflineAudioSegmentMeta meta {.startTime = startMs, .endTime = endMs, .localPcmPath = piece, .fileOSSURL = {}};
    // New entries go at the end, so the index follows the order in which pieces were stored, which
    // need not be the order of their start times.
    cache.segments.append(meta);
    if (!saveLocked(cache)) {
        // Left where it was, the audio stays for the next start's recovery.
        QFile::rename(piece, file);
        return std::nullopt;
    }
    OfflineAudioBackfillStore::reachedStep(u"index saved");
    return meta;
}

void deleteMeetingLocked(const QString &id)
{
    const QString folder = OfflineAudioBackfillStore::meetingFolder(id, false);
    if (folder.isEmpty())
        return;
    if (!QDir(folder).removeRecursively())
        Log::warning(kStoreTag, u"OfflineAudioBackfillStore.deleteMeeting error: cannot remove "_s + folder);
}

// The meeting a folder belongs to: its index's, else an open gap's.
QString meetingIdOfFolder(const QString &folder, const QString &folderName)
{
    // The folder name cannot be turned back into an id, since "a/b" and "a_b" both become "a_b".
    // The id is therefore read from the files inside, and accepted just when it maps to this very
    // folder name.
    QString error;
    if (const auto cache = readIndexFile(folder + u'/' + kIndexName, &error); cache && !cache->meetingId.isEmpty()
        && OfflineAudioBackfillStore::meetingFolderName(cache->meetingId) == folderName)
        return cache->meetingId;
    for (const QString &name : QDir(folder).entryList({u"open_gap_*.json"_s}, QDir::Files)) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
            continue;
        const QString id = QJsonDocument::fromJson(file.readAll()).object().value(u"meetingId").toString().trimmed();
        if (!id.isEmpty() && OfflineAudioBackfillStore::meetingFolderName(id) == folderName)
            return id;
    }
    return {};
}

// With the folder's index lock held: removes what killed writers left empty
// and stale, and lists again the pieces no entry names. Returns how many.
int tidyFolderLocked(const QString &folder, const QString &folderName)
{
    removeStaleTemporaryFiles(folder + u'/' + kIndexName, kOfflineAudioLogTag.toString());
    // The pattern is open at the end, so leftovers such as a temporary file named after a sidecar
    // also reveal their gap. Fifteen digits fit a qint64 with room to spare.
    static const QRegularExpression gapFileName(u"^open_gap_(\\d{1,15})\\.(pcm|json|lock)"_s);
    QSet<qint64> withSidecar;
    QSet<qint64> gaps;
    for (const QString &name : QDir(folder).entryList({u"open_gap_*"_s}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = gapFileName.match(name);
        if (!match.hasMatch())
            continue;
        gaps.insert(match.captured(1).toLongLong());
        // The exact name is required here: a half-written temporary file must not pass for a
        // sidecar, or the gap would be left to a recovery that cannot find it.
        if (name == u"open_gap_"_s + match.captured(1) + u".json"_s)
            withSidecar.insert(match.captured(1).toLongLong());
    }
    for (const qint64 startMs : std::as_const(gaps)) {
        if (withSidecar.contains(startMs))
            continue; // the gap recovery's
        // A writer killed while it opened the gap: nothing was captured yet.
        QLockFile gapLock(OfflineAudioBackfillStore::openGapFile(folder, startMs, u".lock"));
        gapLock.setStaleLockTime(0);
        // A lock that cannot be taken belongs to a writer that is still alive and may be about to
        // create its sidecar, so the gap is left alone.
        if (!gapLock.tryLock(0))
            continue;
        const QString sidecar = OfflineAudioBackfillStore::openGapFile(folder, startMs, u".json");
        removeStaleTemporaryFiles(sidecar, kOfflineAudioLogTag.toString());
        const QString pcm = OfflineAudioBackfillStore::openGapFile(folder, startMs, u".pcm");
        const QFileInfo info(pcm);
        // Just an empty regular file is removed. One that holds bytes stays, even though no
        // sidecar says which meeting it belongs to.
        if (info.isFile() && !info.isSymLink() && info.size() == 0 && QFile::remove(pcm))
            Log::info(kOfflineAudioLogTag, u"removed empty gap file left by a killed recording "_s + pcm);
        // Let go, the lock file goes too.
    }

    static const QRegularExpression pieceName(u"^(\\d{1,15})_(\\d{1,15})_\\d{1,15}(?:-\\d{1,2})?\\.pcm$"_s);
    const QString pcmFolder = folder + u'/' + kPcmFolder;
    const QFileInfoList files = QDir(pcmFolder).entryInfoList({u"*.pcm"_s}, QDir::Files | QDir::Hidden, QDir::Name);
    if (files.isEmpty())
        return 0;
    const QString meetingId = meetingIdOfFolder(folder, folderName);
    if (meetingId.isEmpty()) {
        Log::warning(kOfflineAudioLogTag, u"pieces in "_s + pcmFolder + u" name no meeting: kept as they are"_s);
        return 0;
    }
    OfflineAudioMeetingCache cache
        = OfflineAudioBackfillStore::load(meetingId).value_or(OfflineAudioMeetingCache {meetingId, {}});
    cache.meetingId = meetingId;
    QSet<QString> named;
    // Paths are compared as plain text. This works because both the entries written by adoptLocked
    // and the paths built below start from the canonical folder.
    for (const OfflineAudioSegmentMeta &segment : std::as_const(cache.segments))
        named.insert(segment.localPcmPath);
    QList<OfflineAudioSegmentMeta> adopted;
    for (const QFileInfo &file : files) {
        const QString path = pcmFolder + u'/' + file.fileName();
        const QRegularExpressionMatch match = pieceName.match(file.fileName());
        if (named.contains(path) || !match.hasMatch() || file.isSymLink() || file.size() <= 0)
            continue;
        const qint64 startMs = match.captured(1).toLongLong();
        const qint64 endMs = match.captured(2).toLongLong();
        // A shorter span must not enter the index: OfflineAudioSegmentMeta::fromJson takes a span
        // below kMinGapMs for seconds and would multiply its times by 1000. The test also rejects
        // a name whose end lies before its start.
        if (endMs - startMs < OfflineAudioBackfillStore::kMinGapMs)
            continue;
        adopted.append({.startTime = startMs, .endTime = endMs, .localPcmPath = path, .fileOSSURL = {}});
    }
    if (adopted.isEmpty())
        return 0;
    // The files come in name order, where "100000_" stands before "60000_", so they are sorted
    // again by number. Pieces with the same start keep their name order.
    std::stable_sort(adopted.begin(), adopted.end(),
                     [](const auto &a, const auto &b) { return a.startTime < b.startTime; });
    cache.segments.append(adopted);
    // If the save fails, the pieces are still in place under their names, so the next recovery can
    // try again.
    if (!saveLocked(cache))
        return 0;
    for (const OfflineAudioSegmentMeta &segment : std::as_const(adopted))
        Log::info(kOfflineAudioLogTag,
                  u"listed again a piece no index entry named "_s + segment.localPcmPath + u" meetingId="_s
                      + meetingId);
    return int(adopted.size());
}

} // namespace offline_audio_store_internal

QJsonObject OfflineAudioSegmentMeta::toJson() const
{
    QJsonObject map {
        {u"startTime"_s, startTime},
        {u"endTime"_s, endTime},
        {u"localPcmPath"_s, localPcmPath},
    };
    // The key is left out while there is no URL, so after a reload "not uploaded" is still
    // distinct from an empty text.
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
    // An old entry from 120 to 300 has a span of 180, below kMinGapMs, and so becomes 120000 to
    // 300000. A zero or negative span is not scaled and fails the check below.
    if (span > 0 && span < OfflineAudioBackfillStore::kMinGapMs) {
        meta.startTime *= 1000;
        meta.endTime *= 1000;
    }
    // Times before the meeting began, or an end not after the start, place no audio.
    if (meta.startTime < 0 || meta.endTime <= meta.startTime)
        return std::nullopt;
    // An entry without a path is kept with an empty one. piecesOfMeeting judges an empty path as
    // outside, so no file is touched for it.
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
    // A missing or mistyped list gives a meeting without segments, not an error. Only a meetingId
    // of the wrong type makes the whole index unreadable.
    if (!segments.isArray())
        return cache;
    const QJsonArray list = segments.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i].isObject())
            continue;
        // One bad entry strands no other piece.
        std::optional<OfflineAudioSegmentMeta> meta = OfflineAudioSegmentMeta::fromJson(list[i].toObject());
        if (!meta) {
            Log::warning(kOfflineAudioLogTag,
                         u"skip bad index entry "_s + QString::number(i) + u" meetingId="_s + cache.meetingId);
            continue;
        }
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
    // This is the same single-thread queue that post uses, so awaited work starts after whatever
    // was posted before it. The flush counts on this to see the pieces a recording has just handed
    // over.
    QFuture<void> done = QtConcurrent::run(fileQueue(), std::move(work));
    co_await done;
}

void OfflineAudioBackfillStore::waitForFileWork()
{
    // Must not be called from work that runs on the queue itself, because it would then wait for
    // its own end.
    fileQueue()->waitForDone();
}

void OfflineAudioBackfillStore::setRootForTesting(const QString &root)
{
    QMutexLocker lock(&rootOverride().mutex);
    rootOverride().root = root;
}

void OfflineAudioBackfillStore::setStepHookForTesting(std::function<void(QStringView step)> hook)
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { stepHook() = {}; });
    stepHook() = std::move(hook);
}

void OfflineAudioBackfillStore::reachedStep(QStringView step)
{
    if (const std::function<void(QStringView)> &hook = stepHook())
        hook(step);
}

bool OfflineAudioBackfillStore::withMeetingLock(const QString &meetingId, const std::function<void()> &work)
{
    // The work must not call a store method that takes the same meeting's lock, such as save or
    // removeSegments. The lock file is already held, so the inner call would wait out its limit
    // and then give up.
    const std::unique_ptr<QLockFile> lock = lockIndex(meetingId);
    if (!lock)
        return false;
    work();
    return true;
}

QString OfflineAudioBackfillStore::rootPath()
{
    QString root;
    {
        QMutexLocker lock(&rootOverride().mutex);
        // The text is copied and the mutex let go before the disk is touched, so setting the root
        // does not wait for file work.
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
    // The replacement removes path separators, but "." and ".." pass through it unchanged and
    // would name the root itself or its parent. Those and the empty id get a name made from a hash
    // instead.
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
    // Without `create`, a folder that is simply absent also ends here and is not worth a warning.
    // The separate link test is for a dangling link, which exists() reports as missing.
    if (!isDirectChildFolder(folder, root)) {
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
            Log::warning(kOfflineAudioLogTag, u"refusing meeting folder outside the store: "_s + folder);
        return {};
    }
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The pcm folder gets the same check as the meeting folder: were it a link, new pieces would
    // be written wherever it points.
    if (create && !isDirectChildFolder(canonical + u'/' + kPcmFolder, canonical)) {
        Log::warning(kOfflineAudioLogTag, u"refusing pcm folder that is no folder of its own: "_s + canonical);
        return {};
    }
    return canonical;
}

bool OfflineAudioBackfillStore::isPieceOfMeeting(const QString &path, const QString &meetingId)
{
    return piecesOfMeeting({path}, meetingId).value(0, false);
}

QList<bool> OfflineAudioBackfillStore::piecesOfMeeting(const QStringList &paths, const QString &meetingId)
{
    // The result has one entry per path, in the same order, and starts as false. A meeting without
    // a folder or pcm folder therefore has no piece inside.
    QList<bool> inside(paths.size(), false);
    const QString folder = meetingFolder(meetingId, false);
    const QString pcm = folder.isEmpty() ? QString() : QFileInfo(folder + u'/' + kPcmFolder).canonicalFilePath();
    if (pcm.isEmpty())
        return inside;
    // The pieces of one meeting share their folder: it is resolved once.
    QString lastFolder;
    QString lastCanonical;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QFileInfo piece(paths[i]);
        // A last component of ".." would name the folder above while its textual parent still
        // looks right, so it is refused before the parent is compared. Links are refused because
        // their target may lie anywhere.
        if (paths[i].isEmpty() || !piece.isAbsolute() || piece.isSymLink() || piece.fileName() == u".."_s
            || piece.fileName() == u"."_s)
            continue;
        // A piece that no longer exists still names a place: judge its folder.
        if (const QString parent = piece.absolutePath(); parent != lastFolder) {
            lastFolder = parent;
            lastCanonical = QFileInfo(parent).canonicalFilePath();
        }
        // The parent must be the pcm folder itself; a file in a subfolder of it does not count. A
        // parent that cannot be resolved leaves lastCanonical empty and fails too.
        inside[i] = !lastCanonical.isEmpty() && lastCanonical == pcm;
    }
    return inside;
}

QString OfflineAudioBackfillStore::openGapFile(const QString &folder, qint64 startMs, QStringView suffix)
{
    // Start 60000 with suffix ".json" gives "open_gap_60000.json". The recovery reads the start
    // time back out of this name, so its patterns depend on this form.
    return folder + u"/open_gap_"_s + QString::number(startMs) + suffix;
}

std::optional<OfflineAudioSegmentMeta> OfflineAudioBackfillStore::appendSegment(qint64 endMs, const QString &meetingId,
                                                                                const QByteArray &pcm, qint64 startMs)
{
    // The lock is taken before the staging file is written, as that name depends on the start time
    // alone and two writers of one span would otherwise share the file.
    const std::unique_ptr<QLockFile> lock = lockIndex(meetingId);
    if (!lock)
        return std::nullopt;
    const QString folder = meetingFolder(meetingId.trimmed());
    if (folder.isEmpty())
        return std::nullopt;
    const QString staging = folder + u"/staging_"_s + QString::number(startMs) + u".pcm"_s;
    QFile file(staging);
    // The length is compared and the buffer flushed, so a full disk shows up here and not after a
    // cut-off piece has been listed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pcm) != pcm.size() || !file.flush()) {
        logPersistFailed(staging + u": "_s + file.errorString());
        file.close();
        QFile::remove(staging);
        return std::nullopt;
    }
    file.close();
    std::optional<OfflineAudioSegmentMeta> meta = adoptLocked(staging, endMs, meetingId, startMs);
    // A failed adoption leaves the audio under its staging name, which the recovery does not look
    // for, so the file is removed and the caller told that nothing was stored.
    if (!meta)
        QFile::remove(staging);
    return meta;
}

std::optional<OfflineAudioSegmentMeta>
OfflineAudioBackfillStore::adoptSegmentFile(const QString &file, qint64 endMs, const QString &meetingId, qint64 startMs)
{
    const std::unique_ptr<QLockFile> lock = lockIndex(meetingId);
    if (!lock)
        return std::nullopt;
    // On success the file has moved into the pcm folder and the old path is gone. On a failed save
    // it is moved back, so the caller must not delete it when there is no result.
    return adoptLocked(file, endMs, meetingId, startMs);
}

std::optional<OfflineAudioMeetingCache> OfflineAudioBackfillStore::load(const QString &meetingId)
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    // Takes no lock itself, which is what lets the locked steps call it. A caller that writes back
    // what it read must hold the index lock across both, or it may overwrite an entry added in
    // between.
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
    // Hidden folders are included because an id may begin with a dot, and its folder is then
    // hidden on Unix.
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
    const std::unique_ptr<QLockFile> lock = lockIndex(cache.meetingId);
    return lock && saveLocked(cache);
}

bool OfflineAudioBackfillStore::updateSegmentOssUrl(const QString &url, const QString &localPcmPath,
                                                    const QString &meetingId)
{
    return updateSegmentOssUrls({{localPcmPath, url}}, meetingId);
}

bool OfflineAudioBackfillStore::updateSegmentOssUrls(const QHash<QString, QString> &urls, const QString &meetingId)
{
    const std::unique_ptr<QLockFile> lock = lockIndex(meetingId);
    if (!lock)
        return false;
    // The index is read again under the lock and just the URLs are changed, so pieces that were
    // added while the uploads ran are kept. Paths it does not list are ignored.
    std::optional<OfflineAudioMeetingCache> cache = load(meetingId);
    if (!cache)
        return false;
    for (OfflineAudioSegmentMeta &segment : cache->segments) {
        if (const auto found = urls.constFind(segment.localPcmPath); found != urls.cend())
            segment.fileOSSURL = *found;
    }
    return saveLocked(*cache);
}

void OfflineAudioBackfillStore::removeSegments(const QStringList &localPcmPaths, const QString &meetingId)
{
    const std::unique_ptr<QLockFile> lock = lockIndex(meetingId);
    if (!lock)
        return;
    std::optional<OfflineAudioMeetingCache> cache = load(meetingId);
    if (!cache)
        return;
    const QSet<QString> removed(localPcmPaths.cbegin(), localPcmPaths.cend());
    QList<OfflineAudioSegmentMeta> kept;
    QStringList going;
    for (const OfflineAudioSegmentMeta &segment : std::as_const(cache->segments)) {
        if (removed.contains(segment.localPcmPath))
            going.append(segment.localPcmPath);
        else
            kept.append(segment);
    }
    // Files are deleted before the index is saved. A kill in between leaves entries without a
    // piece, which a flush can drop or post by their URL. The other way round it would leave
    // pieces without an entry, which the recovery would list again and have sent a second time.
    const QList<bool> inside = piecesOfMeeting(going, meetingId);
    for (qsizetype i = 0; i < going.size(); ++i) {
        if (inside[i])
            QFile::remove(going[i]);
        else
            Log::warning(kOfflineAudioLogTag, u"skip piece outside its meeting folder path="_s + going[i]);
    }
    reachedStep(u"pieces removed");
    // Entries outside the folder leave the index like the others; just their files are left alone.
    if (!kept.isEmpty()) {
        cache->segments = kept;
        saveLocked(*cache);
        return;
    }
    // A gap still being recorded for this meeting keeps the folder.
    const QString folder = meetingFolder(meetingId.trimmed(), false);
    if (!folder.isEmpty() && !QDir(folder).entryList({u"open_gap_*"_s}, QDir::Files).isEmpty()) {
        QFile::remove(folder + u'/' + kIndexName);
        return;
    }
    deleteMeetingLocked(meetingId.trimmed());
}

void OfflineAudioBackfillStore::deleteMeeting(const QString &meetingId)
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        return;
    // If the lock is not won in time, nothing is deleted and the folder remains as it was.
    if (const std::unique_ptr<QLockFile> lock = lockIndex(id))
        deleteMeetingLocked(id);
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
        // A size of -1 marks a piece that is gone or lies outside the meeting's folder, as
        // distinct from 0 for an empty file.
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
    // Counts both kinds of rescue: pieces listed again by the tidying and open gaps turned into
    // pieces.
    int stored = 0;
    static const QRegularExpression sidecarName(u"^open_gap_(\\d{1,15})\\.json$"_s);
    const QFileInfoList folders
        = QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : folders) {
        if (entry.isSymLink())
            continue;
        const QString folder = entry.canonicalFilePath();
        // First, while the sidecars of killed writers still name the meeting.
        if (const std::unique_ptr<QLockFile> lock = lockIndexOfFolder(entry.fileName()))
            stored += tidyFolderLocked(folder, entry.fileName());
        // The tidying's index lock has ended with its if statement. It has to, because
        // adoptSegmentFile below takes the same lock and would fail against one still held here.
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
            // The division drops an incomplete last frame: bytes for ten and a half frames count
            // as ten, and the end is the start plus 10 * kFrameMs. A missing pcm file has size 0,
            // so its span is 0 and the gap is discarded.
            const qint64 frames = QFileInfo(pcm).size() / kFrameBytes;
            const qint64 endMs = startMs + frames * kFrameMs;
            const bool keep = !meetingId.isEmpty() && meetingFolderName(meetingId) == entry.fileName()
                && endMs - startMs >= kMinGapMs;
            // Cutting the file makes its length agree with the end time in the index. A gap that
            // is about to be discarded is not cut.
            if (keep && QFileInfo(pcm).size() != frames * kFrameBytes && !QFile::resize(pcm, frames * kFrameBytes)) {
                logPersistFailed(u"cannot cut "_s + pcm + u" to whole frames: kept for the next start"_s);
                continue;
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
            // The sidecar goes last, once the audio has been moved or removed. After a kill just
            // before this line, the next start finds a sidecar without audio, computes a span of 0
            // and clears it away.
            QFile::remove(sidecar);
        }
    }
    return stored;
}

} // namespace nolk
