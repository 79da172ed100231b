#pragma once

#include "app/models/meeting_list_item.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The cached first page of the recordings list.
struct MeetingFirstPageSnapshot {
    QList<MeetingListItem> items;
    qint64 pageId = 1;
    qint64 pageSize = 20;
    qint64 totalCount = 0;
    std::optional<QString> errorMessage;

    // None when `items` is present but not an array.
    static std::optional<MeetingFirstPageSnapshot> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    static MeetingFirstPageSnapshot fromPage(const MeetingPage &page);
    bool hasMore() const;

    friend bool operator==(const MeetingFirstPageSnapshot &, const MeetingFirstPageSnapshot &) = default;
};

} // namespace nolk
