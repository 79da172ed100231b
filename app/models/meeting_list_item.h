#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// One row of the recordings list. Until the recordings list lands it keeps
// the server's object as it came, and reads the fields by key.
struct MeetingListItem {
    QJsonObject fields;

    static MeetingListItem fromJson(const QJsonObject &json) { return MeetingListItem {json}; }
    QJsonObject toJson() const { return fields; }
    QJsonValue field(QStringView key) const { return fields.value(key); }
    QString meetingId() const { return fields.value(QStringLiteral("meetingId")).toVariant().toString(); }

    friend bool operator==(const MeetingListItem &, const MeetingListItem &) = default;
};

// One page of the meeting service's list.
struct MeetingPage {
    QList<MeetingListItem> items;
    int pageId = 1;
    int pageSize = 20;
    int totalCount = 0;
    std::optional<QString> resMessage; // the error text of a failed fetch
};

} // namespace nolk
