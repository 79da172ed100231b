/*
 * Builds chat messages from history JSON or from a reply's streamed blocks, and splits user
 * messages into parts for display and editing. For history, listFromHistoryJson passes each item
 * to fromHistoryJson, which makes the blocks, joins their text and settles the id and time. For a
 * streamed reply, replyFromBlocks stores just the blocks, and content() joins their text on
 * demand; m_contentSource records which of the two ways applies. UserMessageContent::fromMessage
 * then sorts a message's attachments and blocks into text, voice items and files, from which the
 * editable forms are made.
 */
#include "app/models/chat/chat_message.h"

#include "app/common/text/json_text_form.h"
#include "runtime/clock/clock.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// What a reply shows as its text: the blocks a person reads.
bool chatReplyBlockCountsAsText(const ChatContentBlock &block)
{
    // Used by content() for replies built from blocks. The text joined in fromHistoryJson has a
    // looser filter, which keeps error, progress and connector texts, so a change here does not
    // affect history messages.
    return !block.isSources() && block.subType() != u"error" && block.subType() != u"progress"
        && !block.isConnectorStatus() && !block.isConnectorConfirmation() && block.type() != u"suggestion"
        && !block.blockText().isEmpty();
}

// The lenient counterpart of ChatContentItem::fromJson followed by fromChatContentItem: a field of
// an unexpected type does not make it fail. An element that is not an object arrives here as an
// empty one and becomes an empty "text" block.
ChatContentBlock chatHistoryBlock(const QJsonObject &json)
{
    const QString type = jsonTextForm(json.value(u"type"_s)).value_or(u"text"_s);
    std::optional<QJsonObject> extra;
    if (const QJsonValue value = json.value(u"extra"_s); value.isObject())
        extra = value.toObject();
    const auto put = [&extra](QStringView key, const QJsonValue &value) {
        QJsonObject map = extra.value_or(QJsonObject());
        map.insert(key, value);
        extra = std::move(map);
    };
    // Stored untrimmed, and only when it is text; ChatContentBlock::contentId() trims it on
    // reading.
    if (const QJsonValue contentId = json.value(u"contentId"_s);
        contentId.isString() && !contentId.toString().isEmpty())
        put(ChatBlockExtraKeys::contentId, contentId);
    if (const std::optional<QString> businessType = chatTrimmedText(json.value(u"businessType"_s)))
        put(ChatBlockExtraKeys::businessType, *businessType);
    const QString text = jsonTextOrEmpty(json.value(u"text"_s));
    if (type == u"image" || type == u"file" || type == u"audio") {
        if (!extra)
            extra = QJsonObject();
        if (const QString url = jsonTextOrEmpty(json.value(u"url"_s)); !url.isEmpty())
            put(ChatBlockExtraKeys::url, url);
        // A missing key reads as undefined. Both that and null let the text serve as the name,
        // while an empty string stays as given.
        const QJsonValue name = extra->value(ChatBlockExtraKeys::name);
        if (type != u"audio" && !text.isEmpty() && (name.isUndefined() || name.isNull()))
            put(ChatBlockExtraKeys::name, text);
    }
    // Comes after extra was read, so the top-level list wins over one inside extra.
    if (const QJsonValue suggestions = json.value(u"suggestions"_s); suggestions.isArray())
        put(ChatBlockExtraKeys::suggestions, suggestions);
    return ChatContentBlock(type, jsonTextForm(json.value(u"subType"_s)), text, std::move(extra));
}

// A size or duration: an integer, a real rounded half away from zero, or a numeric text.
std::optional<qint64> chatMessageWholeNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return qint64(std::llround(value.toDouble()));
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return qint64(std::llround(number));
    }
    return std::nullopt;
}

QString chatMessageExtraText(const QJsonObject &extra, QStringView key)
{
    // A value that is not text gives an empty string instead of being converted, so a numeric name
    // counts as no name.
    const QJsonValue value = extra.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

} // namespace

ChatMessage::ChatMessage(Fields fields)
    : m_fields(std::move(fields))
{
}

ChatMessage ChatMessage::replyFromBlocks(const ChatMessage &reply, QList<ChatContentBlock> blocks, bool isStreaming)
{
    // The role is set to assistant and attachments are dropped, whatever `reply` had. The stored
    // content stays empty because content() does not read it for such a message.
    ChatMessage rebuilt(Fields {
        .id = reply.id(),
        .messageId = reply.messageId(),
        .responseMessageId = reply.responseMessageId(),
        .pairedUserMessageId = reply.pairedUserMessageId(),
        .content = {},
        .role = MessageRole::assistant,
        .timestamp = reply.timestamp(),
        .blocks = std::move(blocks),
        .attachments = {},
    });
    // Must follow the construction, which leaves the source at `given`; content() would then
    // return the empty stored text.
    rebuilt.m_contentSource = isStreaming ? ContentSource::streamingBlocks : ContentSource::blocks;
    return rebuilt;
}

QString ChatMessage::content() const
{
    if (m_contentSource == ContentSource::given)
        return m_fields.content;
    QString text;
    for (const ChatContentBlock &block : m_fields.blocks) {
        // Blocks with empty text are among those skipped, so `text` is empty below only until the
        // first counted block. The blocks "Hi", a sources block and "there" give "Hi", a newline
        // and "there".
        if (!chatReplyBlockCountsAsText(block))
            continue;
        // A reply of one text block shares its text rather than copying it.
        if (text.isEmpty()) {
            text = block.blockText().toString();
            continue;
        }
        // `text` may still share the first block's string here; appending detaches it, so the
        // block's own text does not change.
        text += u'\n';
        text += block.blockText().view();
    }
    // A finished reply without readable text gives an empty string instead of the placeholder.
    if (text.isEmpty() && m_contentSource == ContentSource::streamingBlocks)
        return u"..."_s;
    return text;
}

QString ChatMessage::serverMessageId() const
{
    return m_fields.messageId.value_or(QString()).trimmed();
}

ChatMessage ChatMessage::copyWith(std::optional<QList<ChatContentBlock>> blocks, std::optional<QString> messageId,
                                  std::optional<QString> pairedUserMessageId,
                                  std::optional<QString> responseMessageId) const
{
    ChatMessage copy = *this;
    // content() runs on this message and so still joins the old blocks. Switching the copy to
    // `given` fixes that text; otherwise the new blocks would change it. Use replyFromBlocks when
    // the text should follow the blocks.
    if (blocks) {
        // The content stays what it was, as for every other field.
        copy.m_fields.content = content();
        copy.m_contentSource = ContentSource::given;
        copy.m_fields.blocks = std::move(*blocks);
    }
    // None means keep, so an id cannot be reset to none through this method.
    if (messageId)
        copy.m_fields.messageId = std::move(messageId);
    if (pairedUserMessageId)
        copy.m_fields.pairedUserMessageId = std::move(pairedUserMessageId);
    if (responseMessageId)
        copy.m_fields.responseMessageId = std::move(responseMessageId);
    return copy;
}

bool operator==(const ChatMessage &a, const ChatMessage &b)
{
    // The texts are compared through content(), not the stored field, so a message with given text
    // can equal one whose text is joined from blocks. That comparison comes last because it may
    // have to build both strings.
    const ChatMessage::Fields &x = a.m_fields;
    const ChatMessage::Fields &y = b.m_fields;
    return x.id == y.id && x.messageId == y.messageId && x.responseMessageId == y.responseMessageId
        && x.pairedUserMessageId == y.pairedUserMessageId && x.role == y.role && x.timestamp == y.timestamp
        && x.blocks == y.blocks && x.attachments == y.attachments && a.content() == b.content();
}

ChatMessage ChatMessage::fromHistoryJson(const QJsonObject &json)
{
    QList<ChatContentBlock> blocks;
    // Without a "contentJson" array the message has neither blocks nor text.
    if (const QJsonValue contentJson = json.value(u"contentJson"_s); contentJson.isArray()) {
        for (const QJsonValue &element : contentJson.toArray())
            blocks.append(chatHistoryBlock(element.toObject()));
    }
    QString content;
    for (const ChatContentBlock &block : std::as_const(blocks)) {
        // The joined text is stored as given content, so content() later returns it without
        // applying its own filter.
        if (block.isSources() || block.isFollowUpSuggestion() || block.type() == u"suggestion"
            || block.blockText().isEmpty())
            continue;
        if (!content.isEmpty())
            content += u'\n';
        content += block.blockText().view();
    }
    const std::optional<QString> messageId = chatTrimmedText(json.value(u"messageId"_s));
    QString id = messageId.value_or(QString());
    if (id.isEmpty()) {
        // Made from the item itself: distinct for different items, the same when it is read again.
        const QByteArray item = QJsonDocument(json).toJson(QJsonDocument::Compact);
        // QJsonObject keeps its keys sorted, so the order in which the server wrote them does not
        // alter the hash. The id is the prefix plus the first 16 hex digits, 22 characters in all.
        // A change to this form gives refetched items new ids.
        id = kLocalHistoryIdPrefix.toString()
            + QString::fromLatin1(QCryptographicHash::hash(item, QCryptographicHash::Sha1).toHex().left(16));
    }
    std::optional<QString> responseMessageId;
    // Unlike messageId, a present but blank value is kept as an empty string rather than none.
    if (const QJsonValue response = json.value(u"responseMessageId"_s); !response.isUndefined() && !response.isNull())
        responseMessageId = jsonTextOrEmpty(response).trimmed();
    // Any role other than "assistant", a missing one included, makes a user message. messageId
    // stays none when the id is a local one, which is how listFromHistoryJson recognises it.
    return ChatMessage(Fields {
        .id = std::move(id),
        .messageId = messageId,
        .responseMessageId = std::move(responseMessageId),
        .pairedUserMessageId = std::nullopt,
        .content = std::move(content),
        .role = json.value(u"role"_s).toString() == u"assistant" ? MessageRole::assistant : MessageRole::user,
        .timestamp = _parseHistoryTimestamp(json),
        .blocks = std::move(blocks),
        .attachments = {},
    });
}

QList<ChatMessage> ChatMessage::listFromHistoryJson(const QJsonArray &items)
{
    QList<ChatMessage> messages;
    messages.reserve(items.size());
    QHash<QString, int> seen;
    for (const QJsonValue &item : items) {
        ChatMessage message = fromHistoryJson(item.toObject());
        // Messages with a server id keep it even when it occurs twice in the page.
        if (!message.messageId()) {
            // A new entry starts at 0, so the first of equal items keeps its plain id, the second
            // gets "_2" and the third "_3". The count starts afresh with each call, and the
            // numbers depend on the order of the items.
            const int repeat = seen[message.id()]++;
            if (repeat > 0)
                message.m_fields.id += u'_' + QString::number(repeat + 1);
        }
        messages.append(std::move(message));
    }
    return messages;
}

QDateTime ChatMessage::_parseHistoryTimestamp(const QJsonObject &json)
{
    if (const QJsonValue timestamp = json.value(u"timestamp"_s); timestamp.isDouble()) {
        const double number = std::trunc(timestamp.toDouble());
        // The bounds keep the cast and the multiplication below within qint64. Zero, negative and
        // larger numbers fall through to "createdAt", as does a fraction such as 0.5, which
        // truncates to 0.
        if (number > 0 && number < 1e17) {
            const qint64 value = qint64(number);
            // From 1'000'000'000'000 up the number is taken as milliseconds, below that as
            // seconds. So 1'700'000'000 becomes 1'700'000'000'000, the same moment as if the
            // milliseconds had been sent.
            return QDateTime::fromMSecsSinceEpoch(value >= 1'000'000'000'000LL ? value : value * 1000);
        }
    }
    if (const QString createdAt = jsonTextOrEmpty(json.value(u"createdAt"_s)).trimmed(); !createdAt.isEmpty()) {
        QString iso = createdAt;
        // Puts the ISO separator between date and time; only the first space is replaced. A text
        // without an offset is read as local time.
        if (const qsizetype space = iso.indexOf(u' '); space >= 0)
            iso[space] = u'T';
        const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
    }
    // The last resort keeps the timestamp valid, but the same item read twice then gets different
    // times and compares unequal.
    return Clock::current().now();
}

UserMessageContent UserMessageContent::fromMessage(const ChatMessage &message)
{
    UserMessageContent split;
    // Attachments held by the message itself come before those found in its blocks.
    for (const Attachment &attachment : message.attachments()) {
        split.attachments.append(UserAttachmentItem {
            .kind = attachment.type == AttachmentType::image ? UserAttachmentKind::image : UserAttachmentKind::file,
            .name = attachment.name,
            .url = attachment.url.value_or(QString()),
            .thumbUrl = attachment.thumbUrl.value_or(QString()),
            .localPath = attachment.localPath,
            .size = attachment.size,
            .mimeType = attachment.mimeType,
        });
    }
    QStringList texts;
    for (const ChatContentBlock &block : message.blocks()) {
        // A block without extra is read as if it had an empty one, so the lookups below give empty
        // texts and no size.
        const QJsonObject extra = block.extra().value_or(QJsonObject());
        const QString url = chatMessageExtraText(extra, ChatBlockExtraKeys::url);
        const QString name = chatMessageExtraText(extra, ChatBlockExtraKeys::name);
        const std::optional<qint64> size = chatMessageWholeNumber(extra.value(ChatBlockExtraKeys::size));
        const QString mimeType = chatMessageExtraText(extra, ChatBlockExtraKeys::type);
        if (block.type() == u"image") {
            split.attachments.append(UserAttachmentItem {
                .kind = UserAttachmentKind::image,
                .name = name,
                .url = url,
                .thumbUrl = chatMessageExtraText(extra, ChatBlockExtraKeys::thumbUrl),
                .localPath = {},
                .size = size,
                .mimeType = mimeType,
            });
        } else if (block.type() == u"file" || (block.type() == u"audio" && !name.isEmpty())) {
            // A named audio block is treated as an ordinary file. A file whose name is missing or
            // blank shows the block's text instead.
            split.attachments.append(UserAttachmentItem {
                .kind = UserAttachmentKind::file,
                .name = name.isEmpty() ? block.text() : name,
                .url = url,
                .thumbUrl = {},
                .localPath = {},
                .size = size,
                .mimeType = mimeType,
            });
        } else if (block.type() == u"audio") {
            // Audio without a name is a voice item whose block text serves as the transcript; a
            // missing or unreadable duration becomes 0.
            split.voiceItems.append(UserVoiceItem {
                .url = url,
                .text = block.text(),
                .duration = chatMessageWholeNumber(extra.value(ChatBlockExtraKeys::duration)).value_or(0),
            });
        } else if (!block.isSources() && !block.blockText().isEmpty()) {
            // The stored command text gets its slash back here: "help" is shown as "/help".
            texts.append(block.isCommand() ? u'/' + block.text() : block.text());
        }
    }
    // The message's content counts only when there are no blocks. A message with just an image
    // block therefore has empty text, whatever its content says.
    split.text = message.blocks().isEmpty() ? message.content() : texts.join(u'\n');
    return split;
}

QString UserMessageContent::editableText() const
{
    QStringList parts;
    for (const UserVoiceItem &voice : voiceItems) {
        // Blank transcripts are skipped, so they leave no empty lines in the joined text.
        if (const QString transcript = voice.text.trimmed(); !transcript.isEmpty())
            parts.append(transcript);
    }
    if (const QString typed = text.trimmed(); !typed.isEmpty())
        parts.append(typed);
    return parts.join(u'\n');
}

QList<Attachment> UserMessageContent::editableAttachments(const QString &fallbackName) const
{
    QList<Attachment> uploaded;
    for (const UserAttachmentItem &item : attachments) {
        // An item with neither a url nor a local path has nothing an attachment could point to.
        if (item.url.isEmpty() && item.localPath.isEmpty())
            continue;
        const QString name = item.name.isEmpty() && !fallbackName.isEmpty() ? fallbackName : item.name;
        // The items are marked as fully uploaded, with success and progress 1.0. An empty mimeType
        // is worked out from the item's own name, so the fallback name has no influence on it. An
        // empty thumbUrl turns back into none, the reverse of what fromMessage did.
        uploaded.append(Attachment {
            .localPath = item.localPath,
            .name = name,
            .type = item.kind == UserAttachmentKind::image ? AttachmentType::image : AttachmentType::file,
            .size = item.size,
            .mimeType = item.mimeType.isEmpty() ? Attachment::detectMime(item.name) : item.mimeType,
            .status = UploadStatus::success,
            .progress = 1.0,
            .url = item.url,
            .thumbUrl = item.thumbUrl.isEmpty() ? std::nullopt : std::optional<QString>(item.thumbUrl),
        });
    }
    return uploaded;
}

} // namespace nolk
