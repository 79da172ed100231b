#pragma once

#include "app/models/chat/chat_content.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// Why a reply stream failed.
enum class ChatStreamFailureKind {
    transport, // no usable answer: signed out, status, client error, idle or unreachable, closed early, offline, empty
    server, // the server reported an error
    parse, // a frame could not be read, or a retry lacked its conversation
    cancelled, // cancelled here
};

// How a failed reply is asked for again; its name is kept in the error block.
enum class ChatReplyRetryStrategy {
    rechat, // the server answers the same user message again
    recover, // the server resumes the interrupted reply
    resend, // the user message goes again as a new request
};

QString chatStreamFailureKindName(ChatStreamFailureKind kind);
QString chatReplyRetryStrategyName(ChatReplyRetryStrategy strategy);
std::optional<ChatReplyRetryStrategy> chatReplyRetryStrategyFromName(QStringView name);

// One event of a reply stream.
struct ChatStreamEvent {
    QString event; // the frame's event name
    std::optional<qint64> timestamp;
    bool finished = false;
    std::optional<QString> conversationId;
    std::optional<QString> messageId;
    std::optional<QString> userMessageId;
    std::optional<QString> projectId;
    std::optional<QString> avatarId;
    std::optional<QString> conversationMode;
    std::optional<QString> researchConversationId;
    QList<ChatContentItem> items;
    QString text; // the frame's raw data; the failure text of an error event
    std::optional<ChatStreamFailureKind> failureKind; // only on error events

    static ChatStreamEvent failure(QString text, ChatStreamFailureKind kind);

    bool isPing() const { return event == u"ping"; }
    bool isLoading() const { return event == u"loading"; }
    bool isError() const { return event == u"error"; }
    bool isProgress() const { return event == u"progress"; }
    std::optional<QString> loadingText() const { return isLoading() ? std::optional<QString>(text) : std::nullopt; }

    friend bool operator==(const ChatStreamEvent &, const ChatStreamEvent &) = default;
};

} // namespace nolk
