/*
 * Carries picked audio files through upload to a registered meeting, as tasks that survive a
 * restart. A run checks the cloud space, allocates a cloud entry, uploads the file or reuses an
 * existing copy, completes the entry and registers the meeting, saving the task between steps so
 * that a later run can skip what is done. Pause, cancel and network changes do not wait for a run:
 * they set marks and cancel its transfer, and the run compares those marks after its waits and
 * leaves quietly. Sets and maps keyed by task id hold this shared state beside the task list.
 */
#include "app/services/meeting/recordings/meeting_audio_upload_controller.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/chat/chat_attachment.h"
#include "app/network/http/api_http_types.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/media/upload_service.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/async/single_flight.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace meeting_audio_upload_controller_internal {

// The phases in which a run is at work, and therefore the ones that going offline turns into
// waiting.
bool isMeetingUploadLive(MeetingAudioUploadPhase phase)
{
    return phase == MeetingAudioUploadPhase::uploading || phase == MeetingAudioUploadPhase::registering;
}

MeetingAudioUploadPickResult meetingUploadPickFailed(QString message)
{
    return MeetingAudioUploadPickResult {MeetingAudioUploadPickKind::failed, std::move(message)};
}

// Another process working on the same import holds this lock (a stale one of
// a killed process is taken over).
std::shared_ptr<QLockFile> meetingUploadRunLock(const QString &taskId)
{
    const QString folder = StandardPaths::applicationSupport() + u"/meeting_audio_upload"_s;
    if (!StandardPaths::ensurePrivateDirectory(folder))
        return nullptr;
    // The hash makes a file name of fixed length from whatever characters the id holds: 64 hex
    // digits, cut to the first 32.
    const QByteArray name = QCryptographicHash::hash(taskId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    auto lock = std::make_shared<QLockFile>(folder + u'/' + QString::fromLatin1(name) + u".lock"_s);
    // Zero switches off staleness by age, so an upload that runs longer than the default limit
    // keeps its lock. A lock whose process is dead is still taken over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

} // namespace meeting_audio_upload_controller_internal

// What a run captured at its start, so that a newer run or a network change
// makes it stop.
struct MeetingAudioUploadController::RunMarks {
    // Compared with the controller's counter, which rises on going offline and on coming back, so
    // a run that slept through both still notices.
    quint64 networkGeneration = 0;
    // The task's own counter, raised by a pause and by a resume. A task without an entry counts as
    // 0.
    quint64 runGeneration = 0;
};

// The auth service is shared with the upload and meeting services built here. A null cloud
// repository is replaced by a default one.
MeetingAudioUploadController::MeetingAudioUploadController(std::shared_ptr<AuthService> auth,
                                                           std::shared_ptr<CloudStorageRepository> cloud,
                                                           std::function<void()> registered, QObject *parent)
    : QObject(parent)
    , onRegistered(std::move(registered))
    , m_auth(auth)
    , m_cloud(cloud ? std::move(cloud) : std::make_shared<CloudStorageRepository>())
    , m_upload(std::make_unique<UploadService>(auth))
    , m_meetings(std::make_unique<MeetingService>(auth))
{
}

// Cancels the transfers under way. The runs themselves wake up later and find their QPointer
// empty.
MeetingAudioUploadController::~MeetingAudioUploadController()
{
    for (const std::shared_ptr<ApiHttpCancelToken> &token : std::as_const(m_transfers))
        token->cancel(u"meeting audio upload signed out"_s);
}

// The visible tasks, without those in the done phase; the stored list is not changed.
QList<MeetingAudioUploadTask> MeetingAudioUploadController::tasks() const
{
    QList<MeetingAudioUploadTask> listed;
    for (const MeetingAudioUploadTask &task : m_tasks) {
        if (task.phase != MeetingAudioUploadPhase::done)
            listed.append(task);
    }
    return listed;
}

// Empty without an auth service or a session. Store access and cloud calls depend on it, so they
// are skipped while nobody is signed in.
std::optional<QString> MeetingAudioUploadController::userId() const
{
    if (!m_auth || !m_auth->session())
        return std::nullopt;
    return m_auth->session()->userId;
}

// Silent once shutdownOnSignOut has cleared the active flag, although runs may still be unwinding.
void MeetingAudioUploadController::notify()
{
    if (m_active)
        Q_EMIT changed();
}

// Starts the save and does not wait. Callers that must know the store was written before going on
// use persistAwaited.
void MeetingAudioUploadController::persist()
{
    spawn(kTag, u"persist"_s, persistAwaited());
}

// Writes the whole list under the current user. A failed write is logged and otherwise ignored, so
// the list in memory stays the valid one.
QCoro::Task<> MeetingAudioUploadController::persistAwaited()
{
    const std::optional<QString> user = userId();
    if (!user)
        co_return;
    QCoro::Task<bool> saving = MeetingAudioUploadTaskStore::save(*user, m_tasks);
    if (!co_await std::move(saving))
        Log::warning(kTag, u"task store write failed"_s);
}

// Treats both slashes as separators: C:\\a\\talk.mp3 gives talk.mp3. Without a separator
// lastIndexOf gives -1, and the cut at 0 keeps the whole text.
QString MeetingAudioUploadController::_basename(const QString &path)
{
    QString text = path;
    text.replace(u'\\', u'/');
    return text.mid(text.lastIndexOf(u'/') + 1);
}

// Lower case and without the dot: Talk.MP3 gives mp3. A name such as .mp3, whose dot comes first,
// or one ending in a dot has no extension.
std::optional<QString> MeetingAudioUploadController::_extension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1)
        return std::nullopt;
    return fileName.mid(dot + 1).toLower();
}

QString MeetingAudioUploadController::_contentTypeFor(const QString &fileName)
{
    return Attachment::detectMime(fileName);
}

// Checks the picked file from cheap to costly, then adds a task and starts its run without waiting
// for it. A result of started thus means that the upload was accepted, not that it succeeded;
// later failures show in the task.
QCoro::Task<MeetingAudioUploadPickResult> MeetingAudioUploadController::pickAndStartUpload()
{
    const S texts = S::current();
    if (!userId())
        co_return meetingUploadPickFailed(texts.meetingDetailNetworkError());
    const QPointer<MeetingAudioUploadController> guard(this);
    DesktopFilePicker::Options options {.type = DesktopFileType::custom,
                                        .allowedExtensions = QStringList {u"mp3"_s, u"wav"_s, u"m4a"_s}};
    QCoro::Task<std::optional<DesktopFilePickerResult>> picking = DesktopFilePicker::pickFiles(std::move(options));
    const std::optional<DesktopFilePickerResult> picked = co_await std::move(picking);
    // The dialog can stay open for long, and the controller may be gone when it closes.
    if (!guard)
        co_return MeetingAudioUploadPickResult {};
    if (!picked || picked->files.isEmpty())
        co_return MeetingAudioUploadPickResult {MeetingAudioUploadPickKind::cancelled, {}};
    const DesktopPickedFile &file = picked->files.first();
    const QString path = file.path.trimmed();
    if (path.isEmpty())
        co_return meetingUploadPickFailed(texts.chatAttachmentFormatUnsupported());
    QString fileName = file.name.trimmed();
    if (fileName.isEmpty())
        fileName = _basename(path);
    // Checked again although the dialog filters by type, since the filter does not bind what comes
    // back.
    const std::optional<QString> extension = _extension(fileName);
    if (!extension || !QStringList {u"mp3"_s, u"wav"_s, u"m4a"_s}.contains(*extension))
        co_return meetingUploadPickFailed(texts.chatAttachmentFormatUnsupported());
    const QFileInfo status(path);
    const qint64 size = status.exists() ? status.size() : 0;
    // A missing file counts as size 0 and is refused together with an empty one.
    if (size < 1)
        co_return meetingUploadPickFailed(texts.chatAttachmentFormatUnsupported());
    if (size > kMaxFileBytes)
        co_return meetingUploadPickFailed(texts.chatFileExceedsSizeLimit(fileName, 500));
    const qint64 mtimeMs = status.exists() ? status.lastModified().toMSecsSinceEpoch() : Clock::current().nowMs();
    // Made from name, modification time and size, so the contents need not be read to recognise a
    // file picked twice.
    const QString fingerprint = MeetingRecordingUploadLock::fingerprint(fileName, mtimeMs, size);
    // The owner may leave this callback unset; then no file counts as a duplicate.
    if (isDuplicateFile && isDuplicateFile(fingerprint, path))
        co_return MeetingAudioUploadPickResult {MeetingAudioUploadPickKind::duplicate, {}};
    MeetingRecordingUploadLock::lock(fileName, path, fingerprint);
    MeetingAudioUploadTask task {
        .id = QUuid::createUuid().toString(QUuid::WithoutBraces),
        .fileName = fileName,
        .filePath = path,
        .createdAt = Clock::current().now(),
        .fingerprint = fingerprint,
    };
    // The task must be in the list before startRun, which looks it up by id.
    m_tasks.append(task);
    notify();
    persist();
    startRun(task.id);
    co_return MeetingAudioUploadPickResult {MeetingAudioUploadPickKind::started, {}};
}

// Three answers: allowed, not allowed, or empty when it is unknown, which includes nobody being
// signed in.
QCoro::Task<std::optional<bool>> MeetingAudioUploadController::checkUploadCapacity()
{
    const std::optional<QString> user = userId();
    if (!user)
        co_return std::nullopt;
    QCoro::Task<std::optional<bool>> checking = m_cloud->checkAllowUpload(*user);
    co_return co_await std::move(checking);
}

// Returns a copy. After a wait a run has to ask again, since the task may have changed or gone.
std::optional<MeetingAudioUploadTask> MeetingAudioUploadController::current(const QString &taskId) const
{
    for (const MeetingAudioUploadTask &task : m_tasks) {
        if (task.id == taskId)
            return task;
    }
    return std::nullopt;
}

// True once a run may no longer touch its task: it was cancelled, paused or registered, the
// network is down, or one of the two counters has moved on since the marks were taken. Example: a
// run starts with run generation 0, pause makes it 1 and resume 2, so the old run stops and the
// new one, marked 2, goes on.
bool MeetingAudioUploadController::interrupted(const QString &taskId, const RunMarks &marks) const
{
    return m_cancelled.contains(taskId) || m_paused.contains(taskId) || m_offline || m_registered.contains(taskId)
        || m_networkGeneration != marks.networkGeneration || m_runGeneration.value(taskId, 0) != marks.runGeneration;
}

void MeetingAudioUploadController::startRun(const QString &taskId)
{
    const std::optional<MeetingAudioUploadTask> task = current(taskId);
    if (task)
        spawn(kTag, u"run"_s, _runTask(*task));
}

// One pass over the steps of a task. After a wait it checks the guard first, then the marks. An
// interrupted run returns without failing the task, because whoever interrupted it has already set
// the phase or started a newer run. What earlier runs achieved is read from the task, so a resumed
// run goes straight to the first step still open.
QCoro::Task<> MeetingAudioUploadController::_runTask(MeetingAudioUploadTask task)
{
    const QString id = task.id;
    if (m_cancelled.contains(id) || m_paused.contains(id))
        co_return;
    if (m_offline) {
        _updateTask(id, [](MeetingAudioUploadTask t) {
            return t.copyWith({.phase = MeetingAudioUploadPhase::waitingNetwork});
        });
        co_return;
    }
    // Taken before the first wait, so that any change from here on is noticed.
    const RunMarks marks {m_networkGeneration, m_runGeneration.value(id, 0)};
    const std::optional<QString> user = userId();
    if (!user) {
        _failTask(id, S::current().meetingDetailNetworkError());
        co_return;
    }
    // Held from the first run until the task goes, so that an older run still
    // unwinding here never shuts out the newest one.
    if (!m_runLocks.contains(id)) {
        // Asked for just once per task: QLockFile would refuse a second lock on the same file
        // within this process as well.
        std::shared_ptr<QLockFile> runLock = meetingUploadRunLock(id);
        if (!runLock) {
            Log::info(kTag, u"another process runs task "_s + id);
            co_return;
        }
        m_runLocks.insert(id, std::move(runLock));
    }
    const QPointer<MeetingAudioUploadController> guard(this);

    QCoro::Task<std::optional<bool>> checking = m_cloud->checkAllowUpload(*user);
    const std::optional<bool> allowed = co_await std::move(checking);
    if (!guard || interrupted(id, marks))
        co_return;
    // Just a definite no stops the run. An empty answer is not equal to false, so an unknown
    // capacity lets the upload try.
    if (allowed == false) {
        MeetingRecordingUploadLock::unlock(task.filePath);
        _failTask(id, S::current().settingsCloudFullTitle());
        if (onCloudFull)
            onCloudFull();
        co_return;
    }
    const std::shared_ptr<ApiHttpCancelToken> token = ApiHttpCancelToken::create();
    // Replaces the token of an older run, which is why dropTransferToken compares before it
    // removes.
    m_transfers.insert(id, token);

    // Read again after the wait; the copy passed in may be out of date.
    task = current(id).value_or(task);
    const qint64 size = QFileInfo(task.filePath).exists() ? QFileInfo(task.filePath).size() : 0;
    QCoro::Task<std::optional<MeetingAudioUploadTask>> allocating = _ensurePreAllocated(size, marks, task, *user);
    const std::optional<MeetingAudioUploadTask> allocated = co_await std::move(allocating);
    if (!guard || interrupted(id, marks)) {
        // Interrupted with the controller still alive: the token is dropped if it is still this
        // run's.
        if (guard)
            dropTransferToken(id, token);
        co_return;
    }
    // _ensurePreAllocated has already put the failure into the task, so nothing is reported here.
    if (!allocated || allocated->phase == MeetingAudioUploadPhase::failed) {
        dropTransferToken(id, token);
        co_return;
    }
    task = *allocated;
    QString reference = task.ossRef.value_or(QString()).trimmed();
    // The cloud already has this file but gave no address. Without one the run cannot register,
    // and the check for an empty reference further down fails the task.
    if (task.cloudExist && reference.isEmpty()) {
        QCoro::Task<std::optional<QString>> resolving = m_cloud->resolveStorageUrlForCloudFile(
            task.cloudFileId.value_or(QString()), task.groupId.value_or(QString()));
        const std::optional<QString> resolved = co_await std::move(resolving);
        if (!guard || interrupted(id, marks)) {
            if (guard)
                dropTransferToken(id, token);
            co_return;
        }
        reference = resolved.value_or(QString()).trimmed();
        if (!reference.isEmpty()) {
            _updateTask(id, [reference](MeetingAudioUploadTask t) {
                return t.copyWith({.ossRef = reference, .clearError = true});
            });
            task = current(id).value_or(task);
        }
    }
    // Nothing to upload: the cloud has the file, or an earlier run stored its address before it
    // was stopped.
    if (task.cloudExist || !reference.isEmpty()) {
        dropTransferToken(id, token);
        if (!task.cloudExist) {
            _updateTask(id, [](MeetingAudioUploadTask t) {
                return t.copyWith({.phase = MeetingAudioUploadPhase::registering, .progress = 1.0});
            });
            task = current(id).value_or(task);
        }
    } else {
        UploadFileOptions options;
        options.ossPrefix = kStoragePrefix.toString();
        // The key comes from the task id, so later runs of the task use the same one. cancel
        // clears the multipart state stored under it.
        options.stableUploadKey = stableUploadKey(id);
        options.cancelToken = token;
        // May be called after the controller has gone, hence the guard in the capture instead of
        // this.
        options.onProgress = [guard, id](double fraction) {
            if (guard)
                guard->_updateProgress(id, fraction);
        };
        QCoro::Task<std::optional<PresignResult>> uploading
            = m_upload->uploadFile(_contentTypeFor(task.fileName), task.fileName, task.filePath, std::move(options));
        const std::optional<PresignResult> uploaded = co_await std::move(uploading);
        if (!guard)
            co_return;
        // Before the check for interruption, so that no way out of here leaves a finished
        // transfer's token behind.
        dropTransferToken(id, token);
        if (interrupted(id, marks))
            co_return;
        if (!uploaded) {
            if (!m_cancelled.contains(id))
                _failTask(id, S::current().meetingStatusUploadFailed());
            co_return;
        }
        const QString url = uploaded->storageUrl();
        if (url.isEmpty()) {
            _failTask(id, S::current().meetingStatusUploadFailed());
            co_return;
        }
        // The address is saved with the task, so a run after a restart or a network loss registers
        // without uploading again.
        _updateTask(id, [url](MeetingAudioUploadTask t) {
            return t.copyWith(
                {.phase = MeetingAudioUploadPhase::registering, .progress = 1.0, .ossRef = url, .clearError = true});
        });
        task = current(id).value_or(task);
    }
    if (m_cancelled.contains(id))
        co_return;
    reference = task.ossRef.value_or(QString()).trimmed();
    if (reference.isEmpty()) {
        _failTask(id, S::current().meetingStatusUploadFailed());
        co_return;
    }
    // Needed just for a file uploaded by the task itself; an entry that existed before is
    // complete. The flag is stored on success, so that a later run does not complete the entry a
    // second time.
    if (!task.cloudExist && !task.cloudCompleteDone) {
        QCoro::Task<bool> completing = m_cloud->completeUploadGroup(task.cloudFileId.value_or(QString()), size,
                                                                    task.groupId.value_or(QString()), reference, *user);
        const bool completed = co_await std::move(completing);
        if (!guard || interrupted(id, marks))
            co_return;
        if (!completed) {
            _failTask(id, S::current().meetingStatusUploadFailed());
            co_return;
        }
        _updateTask(id, [](MeetingAudioUploadTask t) { return t.copyWith({.cloudCompleteDone = true}); });
    }
    if (m_cancelled.contains(id))
        co_return;
    // Also brings tasks whose file was already in the cloud to the registering phase, as they
    // skipped the earlier change.
    _updateTask(id, [](MeetingAudioUploadTask t) {
        return t.copyWith({.phase = MeetingAudioUploadPhase::registering, .progress = 1.0});
    });
    task = current(id).value_or(task);
    QCoro::Task<MeetingActionResult> registering = registerOnce(id, task.groupId, task.fileName, reference);
    const MeetingActionResult registered = co_await std::move(registering);
    if (!guard)
        co_return;
    // Tested before interrupted, unlike the steps above: a finished registration has to be
    // recorded even if the run was overtaken.
    if (registered.isSuccess()) {
        // The meeting exists now, whatever a pause, a cancel or the network did meanwhile.
        QCoro::Task<> finishing = finishRegistered(id, task.fileName);
        co_await std::move(finishing);
        co_return;
    }
    if (interrupted(id, marks))
        co_return;
    // A refusal without words is still a refusal: the task stays, failed.
    const QString message
        = registered.resMessage->trimmed().isEmpty() ? S::current().meetingRegisterFailed() : *registered.resMessage;
    _failTask(id, message);
}

// Lets runs of the same task share one registration request. An older run may still be waiting for
// the server when a network change starts a new one; through the common flight the second run
// joins the first instead of registering the meeting twice.
QCoro::Task<MeetingActionResult> MeetingAudioUploadController::registerOnce(QString taskId,
                                                                            std::optional<QString> groupId,
                                                                            QString fileName, QString reference)
{
    // A reference into the map, so it is used just until the copy below is made and not across the
    // wait.
    std::shared_ptr<SingleFlight<MeetingActionResult>> &slot = m_registrations[taskId];
    if (!slot)
        slot = std::make_shared<SingleFlight<MeetingActionResult>>();
    // This copy keeps the flight alive if _removeTask drops the map entry during the wait, as a
    // cancel does.
    const std::shared_ptr<SingleFlight<MeetingActionResult>> flight = slot;
    MeetingService *meetings = m_meetings.get();
    // The service reads what it needs before its first wait, so the controller may go meanwhile.
    std::function<QCoro::Task<MeetingActionResult>()> operation
        = [meetings, groupId = std::move(groupId), fileName = std::move(fileName), reference = std::move(reference)] {
              return meetings->registerMeetingFromOss(groupId, fileName, reference);
          };
    QCoro::Task<MeetingActionResult> registering = flight->run(std::move(operation));
    co_return co_await std::move(registering);
}

// Closes a registered task and tells the owner once, although several runs may arrive here with
// the same shared answer.
QCoro::Task<> MeetingAudioUploadController::finishRegistered(QString taskId, QString fileName)
{
    if (m_registered.contains(taskId))
        co_return; // another run that shared the request told the owner
    // Set before the first wait, so that a second run arriving meanwhile returns above and
    // interrupted stops the others. The file name is kept for a cancel that comes after the task
    // has gone.
    m_registered.insert(taskId, fileName);
    // Read before the removal waits, so a cancel arriving during that wait is not counted here;
    // cancel reports that case itself.
    const bool cancelled = m_cancelled.contains(taskId);
    const QPointer<MeetingAudioUploadController> guard(this);
    // A cancel has removed it already; _updateTask ignores a cancelled id, so the removal goes first.
    QCoro::Task<> removing = _removeTask(taskId);
    co_await std::move(removing);
    if (!guard)
        co_return;
    if (onRegistered)
        onRegistered();
    // The user cancelled, but the server had already made the meeting, so the owner is told that
    // it exists.
    if (cancelled && onCancelledMeetingExists)
        onCancelledMeetingExists(fileName);
}

// Gives the task a cloud entry unless it has one. The answer is empty if the controller or the
// task has gone; otherwise it is the task as it now stands, with the failed phase after a failure.
QCoro::Task<std::optional<MeetingAudioUploadTask>>
MeetingAudioUploadController::_ensurePreAllocated(qint64 size, RunMarks marks, MeetingAudioUploadTask task,
                                                  QString userId)
{
    // An earlier run allocated already; asking again would create a second entry for the same
    // file.
    if (!task.groupId.value_or(QString()).trimmed().isEmpty())
        co_return task;
    const QPointer<MeetingAudioUploadController> guard(this);
    const QString id = task.id;
    QCoro::Task<CloudMeetingAudioPreAllocation> allocating = m_cloud->preAllocateMeetingAudio(
        task.fileName, task.filePath, size, _contentTypeFor(task.fileName), std::move(userId));
    const CloudMeetingAudioPreAllocation allocation = co_await std::move(allocating);
    if (!guard)
        co_return std::nullopt;
    // Leaves the task untouched. The caller makes the same check and stops.
    if (interrupted(id, marks))
        co_return current(id);
    if (const auto *failure = std::get_if<CloudMeetingAudioPreAllocateFailure>(&allocation)) {
        MeetingRecordingUploadLock::unlock(task.filePath);
        if (*failure == CloudMeetingAudioPreAllocateFailure::space) {
            _failTask(id, S::current().settingsCloudFullTitle());
            if (onCloudFull)
                onCloudFull();
        } else {
            _failTask(id, S::current().meetingStatusUploadFailed());
        }
        const std::optional<MeetingAudioUploadTask> now = current(id);
        // If the task has left the list, the caller still gets a failed copy and ends its run.
        co_return now ? now : task.copyWith({.phase = MeetingAudioUploadPhase::failed});
    }
    const auto &result = std::get<CloudMeetingAudioPreAllocateResult>(allocation);
    // No group: nothing was allocated (no private cloud), so nothing of the task changes.
    if (result.groupId.trimmed().isEmpty())
        co_return current(id);
    _updateTask(id, [result](MeetingAudioUploadTask t) {
        MeetingAudioUploadTask next = t.copyWith(
            {.groupId = result.groupId, .cloudFileId = result.fileId, .cloudExist = result.exist, .clearError = true});
        // Set directly, so the reference becomes exactly what the allocation answered, whatever it
        // was before.
        next.ossRef = result.storageUrl;
        return next;
    });
    co_return current(id);
}

// Takes the upload's fraction into the task, but not for a task that was cancelled, paused or is
// waiting: a late report would make it look active again.
void MeetingAudioUploadController::_updateProgress(const QString &taskId, double fraction)
{
    if (m_cancelled.contains(taskId) || m_paused.contains(taskId) || m_offline)
        return;
    for (MeetingAudioUploadTask &task : m_tasks) {
        if (task.id != taskId)
            continue;
        if (task.phase == MeetingAudioUploadPhase::waitingNetwork)
            return;
        const double clamped = std::clamp(fraction, 0.0, 1.0);
        // Listeners hear of whole percents only: going from 0.421 to 0.424 stays at 42 and is
        // dropped, 0.426 rounds to 43 and is shown. The first report in another phase passes
        // regardless, as it sets the phase to uploading.
        const bool percentMoved = std::lround(clamped * 100) != std::lround(task.progress * 100);
        if (!percentMoved && task.phase == MeetingAudioUploadPhase::uploading)
            return;
        task = task.copyWith({.phase = MeetingAudioUploadPhase::uploading, .progress = clamped});
        // Progress alone never writes the store; the next other change carries it.
        notify();
        return;
    }
}

// Replaces one task by its transformed copy, tells listeners and starts a save. An unknown or
// cancelled id is ignored, so a run that finishes late cannot revive a cancelled task.
void MeetingAudioUploadController::_updateTask(
    const QString &taskId, const std::function<MeetingAudioUploadTask(MeetingAudioUploadTask)> &transform)
{
    if (m_cancelled.contains(taskId))
        return;
    for (MeetingAudioUploadTask &task : m_tasks) {
        if (task.id == taskId) {
            task = transform(task);
            notify();
            persist();
            // Leaves the loop right away, as a listener may have changed the list.
            return;
        }
    }
}

// Ends in one of three ways: waiting while offline, so that the task resumes with the network;
// removal if the message is blank; otherwise the failed phase with the message. Callers pass false
// for waitIfOffline when a returning network could not help.
void MeetingAudioUploadController::_failTask(const QString &taskId, const std::optional<QString> &message,
                                             bool waitIfOffline)
{
    if (m_cancelled.contains(taskId))
        return;
    if (m_offline && waitIfOffline) {
        _updateTask(taskId, [](MeetingAudioUploadTask t) {
            return t.copyWith({.phase = MeetingAudioUploadPhase::waitingNetwork});
        });
        return;
    }
    const QString text = message.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        spawn(kTag, u"remove"_s, _removeTask(taskId));
        return;
    }
    _updateTask(taskId, [text](MeetingAudioUploadTask t) {
        return t.copyWith({.phase = MeetingAudioUploadPhase::failed, .errorMessage = text});
    });
}

// Takes the task out of the list and drops its per-task state, which also releases its file lock.
// The id stays in m_cancelled and m_registered, because older runs still unwinding are stopped by
// those marks. The change is announced before the save is awaited.
QCoro::Task<> MeetingAudioUploadController::_removeTask(QString taskId)
{
    m_tasks.removeIf([&taskId](const MeetingAudioUploadTask &task) { return task.id == taskId; });
    m_paused.remove(taskId);
    m_runGeneration.remove(taskId);
    m_runLocks.remove(taskId);
    m_registrations.remove(taskId);
    notify();
    QCoro::Task<> saving = persistAwaited();
    co_await std::move(saving);
}

// Removes the entry if it still holds this run's token. A newer run may have put in its own, and
// removing that would leave its transfer without a way to cancel it.
void MeetingAudioUploadController::dropTransferToken(const QString &taskId,
                                                     const std::shared_ptr<ApiHttpCancelToken> &token)
{
    if (m_transfers.value(taskId) == token)
        m_transfers.remove(taskId);
}

void MeetingAudioUploadController::cancelTransfer(const QString &taskId, const QString &reason)
{
    // Taken out of the map before it is cancelled, so nothing finds the used token there
    // afterwards.
    const std::shared_ptr<ApiHttpCancelToken> token = m_transfers.take(taskId);
    if (token)
        token->cancel(reason);
}

// Starts a failed task from the beginning. The phase changes before the first wait, so a second
// call for the same task finds it no longer failed and returns.
QCoro::Task<> MeetingAudioUploadController::retry(QString taskId)
{
    const QString id = taskId.trimmed();
    const std::optional<MeetingAudioUploadTask> task = current(id);
    if (!task || task->phase != MeetingAudioUploadPhase::failed)
        co_return;
    // Has to come before _updateTask, which ignores cancelled ids.
    m_cancelled.remove(id);
    // Address and cloud fields go too, so the new run allocates an entry and uploads again instead
    // of building on the failed attempt.
    _updateTask(id, [](MeetingAudioUploadTask t) {
        return t.copyWith({.phase = MeetingAudioUploadPhase::uploading,
                           .progress = 0.0,
                           .clearError = true,
                           .clearOssRef = true,
                           .clearCloudFields = true});
    });
    const QPointer<MeetingAudioUploadController> guard(this);
    QCoro::Task<> saving = persistAwaited();
    co_await std::move(saving);
    if (!guard)
        co_return;
    // The task may have been cancelled while the store was written, so it is looked up again.
    const std::optional<MeetingAudioUploadTask> again = current(id);
    if (!again)
        co_return;
    QCoro::Task<> running = _runTask(*again);
    co_await std::move(running);
}

// Marks the id first and stops the transfer second, so that the run woken by the cancelled
// transfer already sees the mark. Then the file lock, the stored multipart state and the task
// itself go. A registration already sent is not called back; finishRegistered deals with its
// success.
QCoro::Task<> MeetingAudioUploadController::cancel(QString taskId)
{
    const QString id = taskId.trimmed();
    if (id.isEmpty())
        co_return;
    m_cancelled.insert(id);
    m_paused.remove(id);
    m_runGeneration.remove(id);
    cancelTransfer(id, u"meeting audio upload cancelled"_s);
    const std::optional<MeetingAudioUploadTask> task = current(id);
    // The task has gone already. If it was registered, the owner learns that the meeting exists;
    // for any other id there is nothing left to do.
    if (!task) {
        // Registered while its cancel was being confirmed: the meeting stays.
        if (m_registered.contains(id) && onCancelledMeetingExists)
            onCancelledMeetingExists(m_registered.value(id));
        co_return;
    }
    MeetingRecordingUploadLock::unlock(task->filePath);
    const QPointer<MeetingAudioUploadController> guard(this);
    // Saving an empty state forgets the parts uploaded so far.
    QCoro::Task<bool> clearing = UploadMultipartStateStore::save(stableUploadKey(id), std::nullopt);
    co_await std::move(clearing);
    if (!guard)
        co_return;
    QCoro::Task<> removing = _removeTask(id);
    co_await std::move(removing);
}

// Halts the run while the user is asked to confirm a cancel. The phase is not changed, so the task
// looks the same during the question. A second call before the answer does nothing.
void MeetingAudioUploadController::pauseForCancellation(const QString &taskId)
{
    if (!current(taskId) || m_paused.contains(taskId))
        return;
    m_paused.insert(taskId);
    m_runGeneration[taskId] += 1;
    cancelTransfer(taskId, u"meeting audio upload confirmation"_s);
}

// The user kept the upload. The counter rises once more and a new run starts from what the task
// has stored. While offline no run starts; the return of the network does that for waiting tasks.
void MeetingAudioUploadController::resumeAfterCancellation(const QString &taskId)
{
    if (!m_paused.remove(taskId))
        return;
    m_runGeneration[taskId] += 1;
    if (current(taskId) && !m_offline)
        startRun(taskId);
}

// Acts on real changes between online and offline; unknown and repeated reports are ignored.
// Offline stops the transfers and sets working tasks to waiting, online starts the waiting ones
// again. The failed ones are left for retry.
void MeetingAudioUploadController::setNetworkStatus(NetworkConnectivityStatus status)
{
    if (status == NetworkConnectivityStatus::unknown)
        return;
    const bool offline = status == NetworkConnectivityStatus::offline;
    if (offline == m_offline)
        return;
    m_offline = offline;
    // Raised in both directions, so runs from before the change stop even if the network is back
    // by the time they wake.
    ++m_networkGeneration;
    if (offline) {
        for (const std::shared_ptr<ApiHttpCancelToken> &token : std::as_const(m_transfers))
            token->cancel(u"meeting audio upload waiting for network"_s);
        m_transfers.clear();
        for (MeetingAudioUploadTask &task : m_tasks) {
            if (isMeetingUploadLive(task.phase))
                task = task.copyWith({.phase = MeetingAudioUploadPhase::waitingNetwork});
        }
    } else {
        QStringList resumed;
        for (MeetingAudioUploadTask &task : m_tasks) {
            if (task.phase != MeetingAudioUploadPhase::waitingNetwork)
                continue;
            // A stored address means that the file is uploaded, so the task goes on with
            // registering.
            const bool uploaded = !task.ossRef.value_or(QString()).isEmpty();
            task = task.copyWith(
                {.phase = uploaded ? MeetingAudioUploadPhase::registering : MeetingAudioUploadPhase::uploading});
            resumed.append(task.id);
        }
        // Started after the loop over the tasks: a QCoro task runs at once up to its first wait
        // and may change the list while it does.
        for (const QString &id : std::as_const(resumed))
            startRun(id);
    }
    notify();
    persist();
}

// Loads the stored tasks of the signed-in user and goes on with the unfinished ones. It works once
// per controller. The loaded list replaces m_tasks and is not merged with it, so the call belongs
// before the first pick.
QCoro::Task<> MeetingAudioUploadController::restoreAndResumePending()
{
    if (m_restored)
        co_return;
    m_restored = true;
    const std::optional<QString> user = userId();
    if (!user)
        co_return;
    MeetingRecordingUploadLock::bindUser(*user);
    const QList<MeetingAudioUploadTask> loaded = MeetingAudioUploadTaskStore::load(*user);
    if (loaded.isEmpty())
        co_return;
    m_tasks = loaded;
    // Walks the loaded copy, since the steps below change m_tasks.
    for (const MeetingAudioUploadTask &stored : loaded) {
        // Stays in the list as failed until the user retries or cancels it.
        if (stored.phase == MeetingAudioUploadPhase::failed)
            continue;
        if (!QFileInfo(stored.filePath).isFile()) {
            // With false for waitIfOffline: the file is missing, and a returning network would not
            // bring it back.
            _failTask(stored.id, S::current().meetingStatusUploadFailed(), false);
            continue;
        }
        MeetingRecordingUploadLock::lock(stored.fileName, stored.filePath, stored.fingerprint);
        if (m_offline) {
            _updateTask(stored.id, [](MeetingAudioUploadTask t) {
                return t.copyWith({.phase = MeetingAudioUploadPhase::waitingNetwork});
            });
            continue;
        }
        // A task stored while waiting gets the phase of its next step; one stored in another phase
        // keeps it.
        _updateTask(stored.id, [](MeetingAudioUploadTask t) {
            if (t.phase != MeetingAudioUploadPhase::waitingNetwork)
                return t;
            const bool uploaded = !t.ossRef.value_or(QString()).isEmpty();
            return t.copyWith(
                {.phase = uploaded ? MeetingAudioUploadPhase::registering : MeetingAudioUploadPhase::uploading});
        });
        startRun(stored.id);
    }
    notify();
    QCoro::Task<> saving = persistAwaited();
    co_await std::move(saving);
}

// Silences the change signal, stops the transfers, releases the file locks and waits for a last
// save. The tasks stay in the list, so the save keeps them for a later restore. It has to run
// while the session still exists, because without a user id nothing is written.
QCoro::Task<> MeetingAudioUploadController::shutdownOnSignOut()
{
    m_active = false;
    for (const std::shared_ptr<ApiHttpCancelToken> &token : std::as_const(m_transfers))
        token->cancel(u"meeting audio upload signed out"_s);
    m_transfers.clear();
    m_runLocks.clear();
    QCoro::Task<> saving = persistAwaited();
    co_await std::move(saving);
}

} // namespace nolk
