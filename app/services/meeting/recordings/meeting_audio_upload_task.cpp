/*
 * Turns upload tasks into JSON and back, keeps each user's list in the preferences, and remembers
 * in memory which files are already taken by an upload or its meeting. Saving and loading both
 * skip finished tasks, so a finished one is not restored. The file locks share one process-wide
 * state that belongs to one user at a time: bind the user before locking, because a change of user
 * empties it. A lock starts without a meeting, is tied to one by title during reconciling, and is
 * released once that meeting is no longer processing.
 */
#include "app/services/meeting/recordings/meeting_audio_upload_task.h"

#include "app/common/text/json_text_form.h"
#include "app/models/meeting/meeting_list_item.h"
#include "runtime/clock/clock.h"
#include "runtime/prefs/preferences_store.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace meeting_audio_upload_task_internal {

// The phase value is the index into this array, both when writing and when reading, so the order
// must match the enumerators. Stored tasks hold these names: renaming one makes older entries fall
// back to the default phase.
constexpr std::array<QStringView, 5> kMeetingUploadPhaseNames {u"uploading", u"registering", u"waitingNetwork",
                                                               u"failed", u"done"};

// A stored field is a scalar: an object or array in its place reads as nothing.
QString meetingUploadTextOf(const QJsonValue &value)
{
    return value.isObject() || value.isArray() ? QString() : jsonTextOrEmpty(value);
}

// A missing key and a JSON null both read as unset. An object or array reads as set but empty, so
// the two cases stay distinguishable for the caller.
std::optional<QString> meetingUploadOptionalText(const QJsonObject &json, QStringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return meetingUploadTextOf(value);
}

// One entry per locked file, keyed by its normalised path, in insertion order.
struct MeetingUploadLockEntry {
    QString path;
    QString fingerprint;
    QString fileName;
    // Unset until reconcile finds the meeting made from this file; an entry without it is not
    // released by reconcile.
    std::optional<QString> meetingId;
};

struct MeetingUploadLockState {
    std::optional<QString> userId;
    QList<MeetingUploadLockEntry> entries;

    // The pointer leads into the list itself, so it must not be kept across an append, a removal
    // or a change of user.
    MeetingUploadLockEntry *find(const QString &path)
    {
        for (MeetingUploadLockEntry &entry : entries) {
            if (entry.path == path)
                return &entry;
        }
        return nullptr;
    }
};

MeetingUploadLockState *meetingUploadLockInstance = nullptr;

// Created on first use and kept until resetForTesting. There is no mutex, so calls have to stay on
// one thread.
MeetingUploadLockState &meetingUploadLock()
{
    if (!meetingUploadLockInstance)
        meetingUploadLockInstance = new MeetingUploadLockState;
    return *meetingUploadLockInstance;
}

bool isMeetingUploadBindableStatus(const QString &status)
{
    return status == u"Uploading" || status == u"Transcribing" || status == u"Analyzing" || status == u"Backfilling";
}

} // namespace meeting_audio_upload_task_internal

QString meetingAudioUploadPhaseName(MeetingAudioUploadPhase phase)
{
    return kMeetingUploadPhaseNames[size_t(phase)].toString();
}

// An unset field in the changes means "keep", so it cannot empty an optional; the clear flags do
// that. They run after the assignments and therefore win: an errorMessage passed together with
// clearError ends up unset.
MeetingAudioUploadTask MeetingAudioUploadTask::copyWith(const Changes &changes) const
{
    MeetingAudioUploadTask next = *this;
    if (changes.phase)
        next.phase = *changes.phase;
    if (changes.progress)
        next.progress = *changes.progress;
    if (changes.errorMessage)
        next.errorMessage = changes.errorMessage;
    if (changes.ossRef)
        next.ossRef = changes.ossRef;
    if (changes.groupId)
        next.groupId = changes.groupId;
    if (changes.cloudFileId)
        next.cloudFileId = changes.cloudFileId;
    if (changes.cloudExist)
        next.cloudExist = *changes.cloudExist;
    if (changes.cloudCompleteDone)
        next.cloudCompleteDone = *changes.cloudCompleteDone;
    if (changes.clearError)
        next.errorMessage.reset();
    if (changes.clearOssRef)
        next.ossRef.reset();
    // The four cloud fields describe one pre-allocation and are reset together, so no flag
    // survives from a group that was dropped.
    if (changes.clearCloudFields) {
        next.groupId.reset();
        next.cloudFileId.reset();
        next.cloudExist = false;
        next.cloudCompleteDone = false;
    }
    return next;
}

QJsonObject MeetingAudioUploadTask::toJson() const
{
    QJsonObject json {
        {u"id"_s, id},
        {u"fileName"_s, fileName},
        {u"filePath"_s, filePath},
        {u"createdAt"_s, createdAt.toUTC().toString(Qt::ISODateWithMs)},
        {u"fingerprint"_s, fingerprint},
        {u"progress"_s, progress},
        {u"phase"_s, meetingAudioUploadPhaseName(phase)},
    };
    const std::pair<QString, const std::optional<QString> *> optionals[] = {
        {u"errorMessage"_s, &errorMessage},
        {u"ossRef"_s, &ossRef},
        {u"groupId"_s, &groupId},
        {u"cloudFileId"_s, &cloudFileId},
    };
    // Tests whether the optional is set, not whether its text is empty: an empty string is still
    // written and comes back as set.
    for (const auto &[key, value] : optionals) {
        if (*value)
            json.insert(key, **value);
    }
    // The flags are stored only when true; a missing key reads back as false.
    if (cloudExist)
        json.insert(u"cloudExist"_s, true);
    if (cloudCompleteDone)
        json.insert(u"cloudCompleteDone"_s, true);
    return json;
}

MeetingAudioUploadTask MeetingAudioUploadTask::fromJson(const QJsonObject &json)
{
    MeetingAudioUploadTask task;
    task.id = meetingUploadTextOf(json.value(u"id"));
    task.fileName = meetingUploadTextOf(json.value(u"fileName"));
    task.filePath = meetingUploadTextOf(json.value(u"filePath"));
    task.fingerprint = meetingUploadTextOf(json.value(u"fingerprint"));
    const QDateTime created = QDateTime::fromString(meetingUploadTextOf(json.value(u"createdAt")), Qt::ISODateWithMs);
    // A missing or unreadable time becomes the current time in UTC, so a loaded task has a valid
    // creation time.
    task.createdAt = created.isValid() ? created.toUTC() : Clock::current().now().toUTC();
    task.progress = json.value(u"progress").toDouble(0);
    const QString phase = meetingUploadTextOf(json.value(u"phase"));
    // An unknown name matches nothing and leaves the phase the task was constructed with.
    for (size_t i = 0; i < kMeetingUploadPhaseNames.size(); ++i) {
        if (kMeetingUploadPhaseNames[i] == phase)
            task.phase = MeetingAudioUploadPhase(i);
    }
    task.errorMessage = meetingUploadOptionalText(json, u"errorMessage");
    task.ossRef = meetingUploadOptionalText(json, u"ossRef");
    task.groupId = meetingUploadOptionalText(json, u"groupId");
    task.cloudFileId = meetingUploadOptionalText(json, u"cloudFileId");
    // Only a literal JSON true counts; 1 or "true" reads as false.
    task.cloudExist = json.value(u"cloudExist") == QJsonValue(true);
    task.cloudCompleteDone = json.value(u"cloudCompleteDone") == QJsonValue(true);
    return task;
}

// Unusable stored text gives an empty list, while one bad element costs only itself and the
// remaining tasks still load.
QList<MeetingAudioUploadTask> MeetingAudioUploadTaskStore::load(const QString &userId)
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        return {};
    const std::optional<QString> stored = PreferencesStore::instance().getString(kKeyPrefix + user);
    if (!stored || stored->isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (!document.isArray())
        return {};
    QList<MeetingAudioUploadTask> tasks;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            continue;
        const QJsonObject json = element.toObject();
        const QJsonValue progress = json.value(u"progress");
        // A missing progress is accepted and becomes 0, but one of another type drops the whole
        // task: "progress": "0.5" is skipped here, although fromJson alone would read it as 0.
        if (!progress.isUndefined() && !progress.isDouble())
            continue;
        MeetingAudioUploadTask task = MeetingAudioUploadTask::fromJson(json);
        if (task.phase != MeetingAudioUploadPhase::done)
            tasks.append(std::move(task));
    }
    return tasks;
}

// The arguments are taken by value because the coroutine may still be suspended after the caller's
// own variables are gone. A blank user stores nothing and still reports success.
QCoro::Task<bool> MeetingAudioUploadTaskStore::save(QString userId, QList<MeetingAudioUploadTask> tasks)
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        co_return true;
    QJsonArray array;
    for (const MeetingAudioUploadTask &task : std::as_const(tasks)) {
        if (task.phase != MeetingAudioUploadPhase::done)
            array.append(task.toJson());
    }
    const QString key = kKeyPrefix + user;
    // With no unfinished task left the key is removed rather than set to "[]"; load treats a
    // missing key as an empty list.
    if (array.isEmpty()) {
        QCoro::Task<bool> removing = PreferencesStore::instance().remove(key);
        co_return co_await std::move(removing);
    }
    QString text = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    QCoro::Task<bool> writing = PreferencesStore::instance().setString(key, std::move(text));
    co_return co_await std::move(writing);
}

// The text puts the size before the time, unlike the parameters: "a.mp3" with time 1700 and size
// 42 gives "a.mp3:42:1700". Stored tasks carry this text, so a new format would no longer match
// them.
QString MeetingRecordingUploadLock::fingerprint(const QString &fileName, qint64 mtimeMs, qint64 sizeBytes)
{
    return fileName + u':' + QString::number(sizeBytes) + u':' + QString::number(mtimeMs);
}

QString MeetingRecordingUploadLock::normalizePath(const QString &path)
{
    QString plain = path.trimmed();
    plain.replace(u'\\', u'/');
    if (plain.isEmpty())
        return {};
    // Resolves links and ".." so that different spellings of one file share a key. The result is
    // empty when the file does not exist, and then the trimmed path with forward slashes serves as
    // the key.
    QString resolved = QFileInfo(plain).canonicalFilePath();
    if (resolved.isEmpty())
        return plain;
    resolved.replace(u'\\', u'/');
    return resolved;
}

void MeetingRecordingUploadLock::bindUser(const std::optional<QString> &userId)
{
    MeetingUploadLockState &state = meetingUploadLock();
    // Binding the same user again keeps the locks, so repeated calls are harmless. Any other
    // value, including no user, drops them all.
    if (state.userId == userId)
        return;
    state.userId = userId;
    state.entries.clear();
}

void MeetingRecordingUploadLock::lock(const QString &fileName, const QString &filePath, const QString &fingerprint)
{
    const QString path = normalizePath(filePath);
    MeetingUploadLockState &state = meetingUploadLock();
    // The first lock on a path stays, together with the meeting it may already be tied to; locking
    // again does not refresh its fingerprint or name.
    if (path.isEmpty() || state.find(path))
        return;
    state.entries.append(MeetingUploadLockEntry {path, fingerprint, fileName.trimmed(), std::nullopt});
}

void MeetingRecordingUploadLock::unlock(const QString &filePath)
{
    const QString path = normalizePath(filePath);
    if (path.isEmpty())
        return;
    meetingUploadLock().entries.removeIf([&path](const MeetingUploadLockEntry &entry) { return entry.path == path; });
}

// Checks the given tasks first, then the locks, because a lock can outlast its task while the
// meeting is still processing. In both, either the path or the fingerprint is enough.
bool MeetingRecordingUploadLock::isDuplicate(const QString &filePath, const QString &fingerprint,
                                             const QList<MeetingAudioUploadTask> &tasks)
{
    const QString path = normalizePath(filePath);
    for (const MeetingAudioUploadTask &task : tasks) {
        if (normalizePath(task.filePath) == path || task.fingerprint == fingerprint)
            return true;
    }
    MeetingUploadLockState &state = meetingUploadLock();
    if (!path.isEmpty() && state.find(path))
        return true;
    // Catches a copy in another folder that kept its name, size and modification time.
    for (const MeetingUploadLockEntry &entry : std::as_const(state.entries)) {
        if (entry.fingerprint == fingerprint)
            return true;
    }
    return false;
}

void MeetingRecordingUploadLock::reconcile(const QList<MeetingAudioUploadTask> &tasks,
                                           const QList<MeetingListItem> &processingItems, bool probed)
{
    MeetingUploadLockState &state = meetingUploadLock();
    // Meetings already claimed, so that one meeting is tied to one entry at most. With two locked
    // files named "talk.mp3" and a single matching meeting, the first entry gets it and the second
    // stays open for a later call.
    QSet<QString> bound;
    for (const MeetingUploadLockEntry &entry : std::as_const(state.entries)) {
        if (entry.meetingId && !entry.meetingId->isEmpty())
            bound.insert(*entry.meetingId);
    }
    for (MeetingUploadLockEntry &entry : state.entries) {
        if (entry.meetingId)
            continue;
        for (const MeetingListItem &item : processingItems) {
            if (isMeetingUploadBindableStatus(item.status) && !bound.contains(item.meetingId)
                && _titleMatchesForBind(item.title, entry.fileName)) {
                entry.meetingId = item.meetingId;
                bound.insert(item.meetingId);
                break;
            }
        }
    }
    QSet<QString> taskPaths;
    for (const MeetingAudioUploadTask &task : tasks) {
        const QString path = normalizePath(task.filePath);
        if (!path.isEmpty())
            taskPaths.insert(path);
    }
    // Without a probe, a meeting absent from the list is no ground for releasing a lock; the ties
    // made above are kept.
    if (!probed)
        return;
    // An entry stays while a task still uses its path, while it has no meeting yet, or while its
    // meeting is listed in a processing status. A meeting that left the list or moved to another
    // status frees the file.
    state.entries.removeIf([&](const MeetingUploadLockEntry &entry) {
        if (taskPaths.contains(entry.path) || !entry.meetingId)
            return false;
        for (const MeetingListItem &item : processingItems) {
            if (item.meetingId == *entry.meetingId && isMeetingUploadBindableStatus(item.status))
                return false;
        }
        return true;
    });
}

std::optional<QString> MeetingRecordingUploadLock::filePathForMeeting(const QString &meetingId)
{
    for (const MeetingUploadLockEntry &entry : std::as_const(meetingUploadLock().entries)) {
        // An entry with no meeting never equals an id, not even an empty one.
        if (entry.meetingId == meetingId)
            return entry.path;
    }
    return std::nullopt;
}

bool MeetingRecordingUploadLock::_titleMatchesForBind(const QString &title, const QString &fileName)
{
    const QString a = title.trimmed();
    const QString b = fileName.trimmed();
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    // Falls back to names without folder, extension or case: title "talk" matches file "Talk.MP3".
    return _stripExtension(a).toLower() == _stripExtension(b).toLower();
}

QString MeetingRecordingUploadLock::_stripExtension(const QString &name)
{
    QString text = name.trimmed();
    text.replace(u'\\', u'/');
    text = text.mid(text.lastIndexOf(u'/') + 1);
    const qsizetype dot = text.lastIndexOf(u'.');
    // Only the last extension goes, so "b.tar.gz" becomes "b.tar". A dot in first place is part of
    // the name, and ".audio" stays whole.
    return dot >= 1 ? text.left(dot) : text;
}

QStringList MeetingRecordingUploadLock::lockedPathsForTesting()
{
    QStringList paths;
    for (const MeetingUploadLockEntry &entry : std::as_const(meetingUploadLock().entries))
        paths.append(entry.path);
    return paths;
}

// The next use builds a fresh state with no user; references to the old one are invalid from here
// on.
void MeetingRecordingUploadLock::resetForTesting()
{
    delete meetingUploadLockInstance;
    meetingUploadLockInstance = nullptr;
}

} // namespace nolk
