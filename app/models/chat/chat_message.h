#pragma once

#include "app/models/chat/chat_attachment.h"
#include "app/models/chat/chat_content.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

enum class MessageRole { user, assistant };

// One message of the open conversation. A change replaces the message in its list.
class ChatMessage final {
public:
    struct Fields {
        // Local identity in the session's list: the send time in ms for a sent
        // message, "ai_" and ms for a local reply, the server id (or a local
        // one made from the item, see fromHistoryJson) for history.
        QString id;
        std::optional<QString> messageId; // the server's id, once reported
        std::optional<QString> responseMessageId; // on a user message: its reply's server id
        std::optional<QString> pairedUserMessageId; // on a reply: its user message's server id
        QString content;
        MessageRole role = MessageRole::user;
        QDateTime timestamp;
        QList<ChatContentBlock> blocks;
        QList<Attachment> attachments; // of a user message sent from the composer
    };

    ChatMessage() = default;
    explicit ChatMessage(Fields fields);

    // `reply` with these blocks, its content their visible texts joined by
    // newlines ("..." while streaming without text). The content is joined
    // when read, so a rebuild per stream event costs the blocks, not the text.
    static ChatMessage replyFromBlocks(const ChatMessage &reply, QList<ChatContentBlock> blocks, bool isStreaming);

    // One item of a conversation's history. Without a "messageId" the id is
    // a local one made from the item, so that messages without a server id
    // stay apart and a refetched item keeps its id.
    static ChatMessage fromHistoryJson(const QJsonObject &json);
    // The items of a history page: equal items without a server id get
    // distinct ids, numbered in order.
    static QList<ChatMessage> listFromHistoryJson(const QJsonArray &items);
    static QDateTime _parseHistoryTimestamp(const QJsonObject &json);
    // The prefix of the local ids made for history messages without a server id.
    static constexpr QStringView kLocalHistoryIdPrefix = u"local_";

    const QString &id() const { return m_fields.id; }
    const std::optional<QString> &messageId() const { return m_fields.messageId; }
    const std::optional<QString> &responseMessageId() const { return m_fields.responseMessageId; }
    const std::optional<QString> &pairedUserMessageId() const { return m_fields.pairedUserMessageId; }
    QString content() const;
    MessageRole role() const { return m_fields.role; }
    const QDateTime &timestamp() const { return m_fields.timestamp; }
    const QList<ChatContentBlock> &blocks() const { return m_fields.blocks; }
    const QList<Attachment> &attachments() const { return m_fields.attachments; }

    // messageId trimmed; "" when none.
    QString serverMessageId() const;
    bool hasServerMessageId() const { return !serverMessageId().isEmpty(); }

    // A copy in which each given value replaces its field; none keeps the old one.
    ChatMessage copyWith(std::optional<QList<ChatContentBlock>> blocks = std::nullopt,
                         std::optional<QString> messageId = std::nullopt,
                         std::optional<QString> pairedUserMessageId = std::nullopt,
                         std::optional<QString> responseMessageId = std::nullopt) const;

    friend bool operator==(const ChatMessage &a, const ChatMessage &b);

private:
    enum class ContentSource { given, blocks, streamingBlocks };

    Fields m_fields;
    ContentSource m_contentSource = ContentSource::given;
};

enum class UserAttachmentKind { image, file };

// One attachment shown in a sent user message; what its tile and card show
// is derived in the chat services (user_attachment_values.h).
struct UserAttachmentItem {
    UserAttachmentKind kind = UserAttachmentKind::file;
    QString name;
    QString url; // empty when unknown
    QString thumbUrl; // empty when unknown
    QString localPath;
    std::optional<qint64> size;
    QString mimeType;

    friend bool operator==(const UserAttachmentItem &, const UserAttachmentItem &) = default;
};

// A voice instruction of a sent message.
struct UserVoiceItem {
    QString url;
    QString text; // transcript
    qint64 duration = 0;

    friend bool operator==(const UserVoiceItem &, const UserVoiceItem &) = default;
};

// A user message split for display and editing.
struct UserMessageContent {
    QString text;
    QList<UserVoiceItem> voiceItems;
    QList<UserAttachmentItem> attachments;

    static UserMessageContent fromMessage(const ChatMessage &message);

    // The non-empty trimmed transcripts, then the trimmed text, by newlines.
    QString editableText() const;
    // Uploaded attachments of the items that have a url or a local path.
    QList<Attachment> editableAttachments(const QString &fallbackName = {}) const;
    bool isEmpty() const { return text.isEmpty() && voiceItems.isEmpty() && attachments.isEmpty(); }

    friend bool operator==(const UserMessageContent &, const UserMessageContent &) = default;
};

} // namespace nolk
