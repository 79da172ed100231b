#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace nolk {

struct MeetingListItemChanges;

// One meeting as the meeting list endpoint returns it. Its JSON form is also
// the disk copy of the recordings' first page, so fromJson reads every
// toJson result back to the same item.
struct MeetingListItem {
    QString meetingId;
    QString userId;
    QString title;
    qint64 startTime = 0; // ms since 1970; 0 when unknown
    qint64 endTime = 0;
    qint64 totalDuration = 0; // ms
    qint64 summaryStatus = 0; // 1 transcribed, 0 still processing
    QString createdAt; // as the backend formats it
    QString summary;
    QString status;
    QStringList topicTags; // trimmed, none empty
    QString classification;
    QString recordingDeviceType;
    QString recordingDeviceName;
    QString recordingScene;

    // None when `topicTags` is present but not a list.
    static std::optional<MeetingListItem> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // Only these fields can change; the others are always copied.
    MeetingListItem copyWith(const MeetingListItemChanges &changes) const;

    // The local time of `startTime`; none below 1.
    std::optional<QDateTime> createdDate() const;
    QString normalizedRecordingDeviceType() const;
    // Recorded on a dedicated device rather than a phone or the computer.
    bool isDeviceRecordingDevice() const;
    QString _legacyDeviceType() const;

    friend bool operator==(const MeetingListItem &, const MeetingListItem &) = default;
};

struct MeetingListItemChanges {
    std::optional<QString> createdAt;
    std::optional<QString> meetingId;
    std::optional<QString> status;
    std::optional<qint64> summaryStatus;
    std::optional<QString> title;
    std::optional<qint64> totalDuration;
    std::optional<QString> userId;
};

// The failed processing states (case-sensitive, untrimmed).
bool isMeetingProcessingFailed(const QString &status);

} // namespace nolk
