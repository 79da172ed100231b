#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The newest history page of one conversation as the server sent it, kept
// on disk per user: the items in the server's order (newest first), copied.
struct ChatMessagesFirstPageSnapshot {
    QList<QJsonObject> rawPageContent;
    qint64 pageSize = 20;
    std::optional<QString> nextCursor;
    std::optional<QString> model;

    // Items that are not objects are skipped; loose numbers and texts are read.
    static ChatMessagesFirstPageSnapshot fromJson(const QJsonObject &json);
    // "nextCursor" and "model" only when there are some.
    QJsonObject toJson() const;

    friend bool operator==(const ChatMessagesFirstPageSnapshot &, const ChatMessagesFirstPageSnapshot &) = default;
};

// The same page: equal cursor, model, page size and items.
bool chatMessagesFingerprintEquals(const std::optional<ChatMessagesFirstPageSnapshot> &previous,
                                   const ChatMessagesFirstPageSnapshot &next);

} // namespace nolk
