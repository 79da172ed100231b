#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace nolk::test {

class FakeGateway;

// A conversation's history and the message endpoints of the conversation
// service: history pages (newest first, paged by the id of the oldest item
// sent), one message's info, read marks, share links, feedback and message
// deletion. Unknown conversations answer CONVERSATION_NOT_FOUND.
class FakeChatHistoryService final {
public:
    static constexpr QStringView kMessagesPath = u"/pellax-management/api/v0/conversations/messages/list";
    static constexpr QStringView kReadStatusPath = u"/pellax-management/api/v0/conversations/message/read-status";
    static constexpr QStringView kMessageInfoPrefix = u"/pellax-management/api/v0/conversations/message/";
    static constexpr QStringView kSharePath = u"/pellax-management/api/v0/conversations/message/share";
    static constexpr QStringView kFeedbackPath = u"/pellax-management/api/v0/conversations/message/feedback";
    static constexpr QStringView kDeleteMessagesPath = u"/pellax-sysagent/v0/conversation/message/delete-chat";

    static std::shared_ptr<FakeChatHistoryService> install(FakeGateway &gateway);

    // The conversation's items, oldest first (the service sends them newest first).
    void setConversation(const QString &conversationId, QJsonArray oldestFirst, QString model = {});
    void removeConversation(const QString &conversationId) { m_conversations.remove(conversationId); }
    QJsonArray items(const QString &conversationId) const { return m_conversations.value(conversationId).items; }
    // Every endpoint answers a server error while set.
    void setFailing(bool failing) { m_failing = failing; }
    // Pages after the first wait at the gate `key` (FakeGateway::release) while set.
    void holdOlderPages(QString key) { m_olderPagesGate = std::move(key); }

    const QStringList &readMarks() const { return m_readMarks; }
    const QList<QJsonObject> &feedbacks() const { return m_feedbacks; }
    const QList<QJsonObject> &messageDeletions() const { return m_messageDeletions; }

private:
    struct Conversation {
        QJsonArray items; // oldest first
        QString model;
    };

    FakeChatHistoryService() = default;

    QHash<QString, Conversation> m_conversations;
    bool m_failing = false;
    QString m_olderPagesGate;
    QStringList m_readMarks;
    QList<QJsonObject> m_feedbacks;
    QList<QJsonObject> m_messageDeletions;
};

// `turns` question-and-answer pairs of history, oldest first: user messages
// "<tag>-q<N>" with their replies "<tag>-a<N>", one minute apart from `firstMs`.
QJsonArray fakeChatHistoryTurns(int turns, qint64 firstMs, const QString &tag = QStringLiteral("m"));

} // namespace nolk::test
