#pragma once

#include "app/network/reachability/connectivity_monitor.h"
#include "app/services/meeting/recordings/meeting_audio_upload_task.h"
#include "app/services/settings/cloud_storage_repository.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace nolk {

class ApiHttpCancelToken;
class AuthService;
class MeetingService;
class UploadService;
struct MeetingActionResult;
template<typename T>
class SingleFlight;

enum class MeetingAudioUploadPickKind { started, cancelled, duplicate, failed };

struct MeetingAudioUploadPickResult {
    MeetingAudioUploadPickKind kind = MeetingAudioUploadPickKind::cancelled;
    QString message; // the localised refusal of a failed pick

    friend bool operator==(const MeetingAudioUploadPickResult &, const MeetingAudioUploadPickResult &) = default;
};

// Imports picked audio files as meetings: capacity check, cloud
// pre-allocation, the resumable upload and the registration, one task per
// file. Tasks are stored per user, park while offline and resume online.
// One per signed-in session; uploads go on when the recordings page goes.
class MeetingAudioUploadController final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileBytes = 524288000;
    static constexpr QStringView kStoragePrefix = u"pellax/vaxo/meeting";
    static constexpr QStringView kUploadKeyPrefix = u"meeting-audio:";
    static constexpr QStringView kTag = u"MeetingAudioUpload";

    MeetingAudioUploadController(std::shared_ptr<AuthService> auth, std::shared_ptr<CloudStorageRepository> cloud = {},
                                 std::function<void()> onRegistered = {}, QObject *parent = nullptr);
    ~MeetingAudioUploadController() override;

    // The tasks not done, in list order.
    QList<MeetingAudioUploadTask> tasks() const;

    [[nodiscard]] QCoro::Task<MeetingAudioUploadPickResult> pickAndStartUpload();
    [[nodiscard]] QCoro::Task<std::optional<bool>> checkUploadCapacity();
    [[nodiscard]] QCoro::Task<> retry(QString taskId);
    [[nodiscard]] QCoro::Task<> cancel(QString taskId);
    void pauseForCancellation(const QString &taskId);
    void resumeAfterCancellation(const QString &taskId);
    [[nodiscard]] QCoro::Task<> restoreAndResumePending();
    void setNetworkStatus(NetworkConnectivityStatus status);
    [[nodiscard]] QCoro::Task<> shutdownOnSignOut();

    // Hooks the recordings page installs.
    std::function<void()> onRegistered;
    std::function<void()> onCloudFull;
    std::function<bool(const QString &fingerprint, const QString &filePath)> isDuplicateFile;
    // A task the user cancelled had already become a meeting: it stays one.
    std::function<void(const QString &fileName)> onCancelledMeetingExists;

    static QString stableUploadKey(const QString &taskId) { return kUploadKeyPrefix + taskId; }
    static QString _basename(const QString &path);
    static std::optional<QString> _extension(const QString &fileName);
    static QString _contentTypeFor(const QString &fileName);

Q_SIGNALS:
    void changed();

private:
    struct RunMarks;

    std::optional<QString> userId() const;
    void notify();
    void persist();
    [[nodiscard]] QCoro::Task<> persistAwaited();
    void startRun(const QString &taskId);
    [[nodiscard]] QCoro::Task<> _runTask(MeetingAudioUploadTask task);
    [[nodiscard]] QCoro::Task<std::optional<MeetingAudioUploadTask>>
    _ensurePreAllocated(qint64 size, RunMarks marks, MeetingAudioUploadTask task, QString userId);
    bool interrupted(const QString &taskId, const RunMarks &marks) const;
    std::optional<MeetingAudioUploadTask> current(const QString &taskId) const;
    void _updateProgress(const QString &taskId, double fraction);
    void _updateTask(const QString &taskId,
                     const std::function<MeetingAudioUploadTask(MeetingAudioUploadTask)> &transform);
    void _failTask(const QString &taskId, const std::optional<QString> &message, bool waitIfOffline = true);
    [[nodiscard]] QCoro::Task<> _removeTask(QString taskId);
    // One registration request per task at a time: a run started while one is
    // on its way waits for that one's answer instead of registering again.
    [[nodiscard]] QCoro::Task<MeetingActionResult> registerOnce(QString taskId, std::optional<QString> groupId,
                                                                QString fileName, QString reference);
    [[nodiscard]] QCoro::Task<> finishRegistered(QString taskId, QString fileName);
    void dropTransferToken(const QString &taskId, const std::shared_ptr<ApiHttpCancelToken> &token);
    void cancelTransfer(const QString &taskId, const QString &reason);

    std::shared_ptr<AuthService> m_auth;
    std::shared_ptr<CloudStorageRepository> m_cloud;
    std::unique_ptr<UploadService> m_upload;
    std::unique_ptr<MeetingService> m_meetings;
    QList<MeetingAudioUploadTask> m_tasks;
    QHash<QString, std::shared_ptr<ApiHttpCancelToken>> m_transfers;
    QSet<QString> m_cancelled;
    QSet<QString> m_paused;
    QHash<QString, quint64> m_runGeneration;
    QHash<QString, std::shared_ptr<SingleFlight<MeetingActionResult>>> m_registrations;
    // Tasks whose meeting exists (id -> file name): whatever else happens to them, never registered again.
    QHash<QString, QString> m_registered;
    // The cross-process lock of each task this process runs.
    QHash<QString, std::shared_ptr<QLockFile>> m_runLocks;
    bool m_offline = false;
    quint64 m_networkGeneration = 0;
    bool m_active = true;
    bool m_restored = false;
};

} // namespace nolk
