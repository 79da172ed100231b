#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

struct MeetingListItem;

// Stored by name, in this order.
enum class MeetingAudioUploadPhase { uploading, registering, waitingNetwork, failed, done };

QString meetingAudioUploadPhaseName(MeetingAudioUploadPhase phase);

// One imported audio file and how far its import got.
struct MeetingAudioUploadTask {
    QString id;
    QString fileName;
    QString filePath;
    QDateTime createdAt;
    QString fingerprint;
    double progress = 0;
    MeetingAudioUploadPhase phase = MeetingAudioUploadPhase::uploading;
    std::optional<QString> errorMessage;
    std::optional<QString> ossRef;
    std::optional<QString> groupId;
    std::optional<QString> cloudFileId;
    bool cloudExist = false;
    bool cloudCompleteDone = false;

    struct Changes {
        std::optional<MeetingAudioUploadPhase> phase;
        std::optional<double> progress;
        std::optional<QString> errorMessage;
        std::optional<QString> ossRef;
        std::optional<QString> groupId;
        std::optional<QString> cloudFileId;
        std::optional<bool> cloudExist;
        std::optional<bool> cloudCompleteDone;
        bool clearError = false;
        bool clearOssRef = false;
        bool clearCloudFields = false;
    };
    // Identity fields never change; a clear flag wins over a value given with it.
    MeetingAudioUploadTask copyWith(const Changes &changes) const;

    QJsonObject toJson() const;
    static MeetingAudioUploadTask fromJson(const QJsonObject &json);

    friend bool operator==(const MeetingAudioUploadTask &, const MeetingAudioUploadTask &) = default;
};

// A user's unfinished imports, kept in the preferences under
// "meeting_audio_upload_v1_" + the trimmed user id.
class MeetingAudioUploadTaskStore final {
public:
    static constexpr QStringView kKeyPrefix = u"meeting_audio_upload_v1_";

    // Entries that do not read as a task are skipped one by one, so that one
    // damaged entry never costs the others (the next save would drop them).
    static QList<MeetingAudioUploadTask> load(const QString &userId);
    // Tasks not done, in order; the key goes when none is left.
    [[nodiscard]] static QCoro::Task<bool> save(QString userId, QList<MeetingAudioUploadTask> tasks);
};

// The process's register of imported files: refuses a second import of a
// file while the first is queued or its meeting still processes, and knows
// which local file belongs to which processing meeting.
class MeetingRecordingUploadLock final {
public:
    // name:size:mtime
    static QString fingerprint(const QString &fileName, qint64 mtimeMs, qint64 sizeBytes);
    // Trimmed, slashes, links resolved; the plain form when it cannot be resolved.
    static QString normalizePath(const QString &path);
    static void bindUser(const std::optional<QString> &userId);
    static void lock(const QString &fileName, const QString &filePath, const QString &fingerprint);
    static void unlock(const QString &filePath);
    static bool isDuplicate(const QString &filePath, const QString &fingerprint,
                            const QList<MeetingAudioUploadTask> &tasks);
    static void reconcile(const QList<MeetingAudioUploadTask> &tasks, const QList<MeetingListItem> &processingItems,
                          bool probed);
    static std::optional<QString> filePathForMeeting(const QString &meetingId);

    static bool _titleMatchesForBind(const QString &title, const QString &fileName);
    static QString _stripExtension(const QString &name);
    // The locked paths in order, for tests.
    static QStringList lockedPathsForTesting();
    static void resetForTesting();
};

} // namespace nolk
