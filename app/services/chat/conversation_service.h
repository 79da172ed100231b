#pragma once

#include "app/models/chat/chat_message.h"
#include "app/models/chat/conversation.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;

// One page of the user's conversation list, newest activity first.
struct ConversationPage {
    QList<Conversation> pageContent;
    qint64 pageId = 1;
    qint64 pageSize = 20;
    qint64 totalCount = 0;

    friend bool operator==(const ConversationPage &, const ConversationPage &) = default;
};

// The first-page copy of a fetched page.
ConversationFirstPageSnapshot conversationFirstPageOf(const ConversationPage &page);

// One page of a conversation's history, oldest first.
struct MessagePage {
    QList<ChatMessage> messages;
    std::optional<QString> nextCursor; // the beforeCursor of the next older page
    std::optional<QString> model; // the conversation's model

    bool hasMore() const { return nextCursor && !nextCursor->isEmpty(); }
};

// A history request's outcome: a page, the server no longer knowing the
// conversation, or neither (a failure).
struct ConversationMessagesFetchResult {
    bool conversationNotFound = false;
    std::optional<MessagePage> page;
};

struct MessageShareCreateResult {
    QString shareId;
    QString shareUrl;
    std::optional<QString> expiresAt;
    std::optional<QString> resMessage; // why no link was made

    bool isSuccess() const { return !resMessage && !shareUrl.trimmed().isEmpty(); }
};

// The conversation REST client of one auth service: the list, the history
// pages, one message, read marks, share links, feedback and deletions. No
// call throws; a failure is none, false, a result without a page or a
// share result with its message.
class ConversationService final {
public:
    static constexpr QStringView kListPath = u"/pellax-management/api/v0/conversations/list";
    static constexpr QStringView kDeletePath = u"/pellax-sysagent/v0/conversation/delete-chat";
    static constexpr QStringView kMessagesPath = u"/pellax-management/api/v0/conversations/messages/list";
    static constexpr QStringView kReadStatusPath = u"/pellax-management/api/v0/conversations/message/read-status";
    // Followed by the URL-encoded message id and kMessageInfoSuffix.
    static constexpr QStringView kMessageInfoPrefix = u"/pellax-management/api/v0/conversations/message/";
    static constexpr QStringView kMessageInfoSuffix = u"/info";
    static constexpr QStringView kSharePath = u"/pellax-management/api/v0/conversations/message/share";
    static constexpr QStringView kFeedbackPath = u"/pellax-management/api/v0/conversations/message/feedback";
    static constexpr QStringView kDeleteMessagesPath = u"/pellax-sysagent/v0/conversation/message/delete-chat";
    static constexpr int kPageSize = 20;

    explicit ConversationService(std::shared_ptr<AuthService> authService);

    // None on any failure, and at once without a session.
    [[nodiscard]] QCoro::Task<std::optional<ConversationPage>> fetchConversations(int pageId, QString userId) const;
    // True when the envelope is OK; false at once without a session.
    [[nodiscard]] QCoro::Task<bool> deleteConversation(QString conversationId) const;

    // The page before `beforeCursor` (the newest page when it is blank);
    // without a session at once an empty page.
    [[nodiscard]] QCoro::Task<ConversationMessagesFetchResult>
    fetchMessages(QString beforeCursor, QString conversationId, QString userId) const;
    [[nodiscard]] QCoro::Task<bool> markMessageReadStatus(QString messageId) const;
    // The message as the server has it now.
    [[nodiscard]] QCoro::Task<std::optional<ChatMessage>> fetchMessageInfo(QString messageId) const;
    [[nodiscard]] QCoro::Task<MessageShareCreateResult> createMessageShare(QStringList messageIds) const;
    [[nodiscard]] QCoro::Task<bool> submitMessageFeedback(QString contentId, QString conversationId, QString messageId,
                                                          QString type) const;
    // `messageId` (when given) and `messageIds` go as one "messageId" when
    // they are one id, else as "messageIds".
    [[nodiscard]] QCoro::Task<bool> deleteConversationMessages(QString conversationId,
                                                               std::optional<QString> messageId = std::nullopt,
                                                               QStringList messageIds = {}) const;

    // The envelope's resCode names a conversation the server no longer has.
    static bool isConversationNotFound(const QJsonObject &envelope);

    // The page of a list answer's envelope content; none when a value has another type.
    static std::optional<ConversationPage> readConversationPage(const QJsonValue &content, int requestedPageId);
    // The page of a history answer's envelope content, oldest first; none
    // when a value has another type.
    static std::optional<MessagePage> readMessagePage(const QJsonValue &content);
    // A text field of a history page ("nextCursor", "model"): trimmed, none
    // when absent or blank; the outer none when it is of another type.
    static std::optional<std::optional<QString>> readPageText(const QJsonValue &value);

private:
    bool signedIn() const;

    std::shared_ptr<AuthService> m_authService;
};

} // namespace nolk
