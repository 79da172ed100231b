#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// One message of the message center.
struct MessageCenterItem {
    QString messageId;
    QString type;
    QString title;
    std::optional<QString> body;
    std::optional<QString> relatedId;
    std::optional<QString> relatedTitle;
    std::optional<QString> landingPage;
    QString createdAt;
    std::optional<QString> readAt;

    static MessageCenterItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool isRead() const;
    // A copy read at `at` (default now), written as local ISO-8601 without a zone.
    MessageCenterItem markRead(std::optional<QDateTime> at = std::nullopt) const;
    std::optional<QDateTime> createdDateTime() const;

    friend bool operator==(const MessageCenterItem &, const MessageCenterItem &) = default;
};

} // namespace nolk
