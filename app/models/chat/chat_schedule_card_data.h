#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class QJsonValue;

namespace nolk {

// The server's numeric codes, in the order a code is matched.
enum class ChatScheduleCardStatus {
    notCreated = 1,
    created = 2,
    updated = 3,
    completed = 4,
    query = 5,
    pendingUpdate = 6,
    pendingDelete = 7,
};

// A code as a number or its decimal text; anything else (0, 8, 2.5, "2.0",
// "x") is notCreated. A decoded 2.0 reads as 2: tryParse looks at how the
// card's text writes its status.
ChatScheduleCardStatus chatScheduleCardStatusFromCode(const QJsonValue &value);

// One calendar entry a schedule card proposes or lists.
struct ChatScheduleCardItem {
    QString scheduleId;
    QString scheduleRuleId;
    QString title;
    std::optional<QDateTime> startTime; // local
    std::optional<QDateTime> endTime;

    static ChatScheduleCardItem fromJson(const QJsonObject &json);

    friend bool operator==(const ChatScheduleCardItem &, const ChatScheduleCardItem &) = default;
};

// The payload of a "FocusCard" or "ScheduleCreateCard" block.
struct ChatScheduleCardData {
    ChatScheduleCardStatus status = ChatScheduleCardStatus::notCreated;
    QList<ChatScheduleCardItem> items; // payload order
    QStringList selectedIds; // the rule ids the server marks as confirmed

    // None when the text is no JSON object, has no "data" object or its
    // "scheduleList" is no list. An extra with a status or a selection list
    // overrides the payload's status and gives the selection.
    static std::optional<ChatScheduleCardData> tryParse(const QString &text, const std::optional<QJsonObject> &extra);

    bool isConfirmed(const ChatScheduleCardItem &item) const;
};

} // namespace nolk
