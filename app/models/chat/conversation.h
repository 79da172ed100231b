#pragma once

#include "app/models/first_page_snapshot.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// One row of the sidebar's conversation list.
struct Conversation {
    // Where a cached first page lists its conversations.
    static constexpr QStringView kFirstPageListKey = u"conversations";

    QString conversationId;
    QString title;
    bool isRead = false;
    QString createdAt;
    qint64 updatedAtMs = 0; // ms since 1970; 0 when the server gave no usable time
    std::optional<QString> researchStatus;

    // None when `title` or `researchStatus` is of another kind than text.
    static std::optional<Conversation> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    Conversation copyWith(std::optional<bool> isRead = std::nullopt, std::optional<QString> title = std::nullopt,
                          std::optional<qint64> updatedAtMs = std::nullopt) const;
    qint64 sortTimestampMs() const;
    // Most recent first; a negative result puts `a` before `b`.
    static int compareByRecentActivity(const Conversation &a, const Conversation &b);
    std::optional<QDateTime> activityDateTime() const;

    static qint64 _parseTimestampMs(const QJsonValue &value);

    friend bool operator==(const Conversation &, const Conversation &) = default;
};

// The sidebar's cached first page of the conversation list.
using ConversationFirstPageSnapshot = FirstPageSnapshot<Conversation>;

} // namespace nolk
