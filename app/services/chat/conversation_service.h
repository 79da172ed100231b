#pragma once

#include "app/models/conversation.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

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

// The conversation REST client of one auth service: the list and the
// deletion of a conversation. No call throws; a failure is none or false.
class ConversationService final {
public:
    static constexpr QStringView kListPath = u"/pellax-management/api/v0/conversations/list";
    static constexpr QStringView kDeletePath = u"/pellax-sysagent/v0/conversation/delete-chat";
    static constexpr int kPageSize = 20;

    explicit ConversationService(std::shared_ptr<AuthService> authService);

    // None on any failure, and at once without a session.
    [[nodiscard]] QCoro::Task<std::optional<ConversationPage>> fetchConversations(int pageId, QString userId) const;
    // True when the envelope is OK; false at once without a session.
    [[nodiscard]] QCoro::Task<bool> deleteConversation(QString conversationId) const;

    // The page of a list answer's envelope content; none when a value has another type.
    static std::optional<ConversationPage> readConversationPage(const QJsonValue &content, int requestedPageId);

private:
    bool signedIn() const;

    std::shared_ptr<AuthService> m_authService;
};

} // namespace nolk
