#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// A meeting's detail as the backend sent it (the raw content, parsed anew
// on every read), or the error that came instead; also its disk copy.
struct MeetingDetailSnapshot {
    std::optional<QJsonObject> rawDetail;
    std::optional<QString> errorMessage;
    // The backend answered but holds no usable detail for this id.
    bool isMissing = false;

    static MeetingDetailSnapshot fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    std::optional<MeetingDetail> detail() const;
    friend bool operator==(const MeetingDetailSnapshot &, const MeetingDetailSnapshot &) = default;
};

// False without a previous snapshot; else equal texts, flags and raw objects.
bool meetingDetailSnapshotEquals(const std::optional<MeetingDetailSnapshot> &a, const MeetingDetailSnapshot &b);

} // namespace nolk
