/*
 * Parses a loosely typed JSON item into a content item, turns that item into a message block, and
 * grows the block's text as additions arrive. ChatContentItem::fromJson checks the field types,
 * and its result goes to fromChatContentItem, which copies the item's side fields into the block's
 * extra object. The block's getters read them back from there under the same keys. Changing a
 * block's text or extra yields a new block, while ChatBlockText lets such copies share one text
 * buffer.
 */
#include "app/models/chat/chat_content.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

std::optional<QString> chatContentTrimmedText(const std::optional<QJsonObject> &extra, QStringView key)
{
    return extra ? chatTrimmedText(extra->value(key)) : std::nullopt;
}

} // namespace

std::optional<QString> chatTrimmedText(const QJsonValue &value)
{
    QString text = jsonTextOrEmpty(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
}

Result<std::optional<QString>, QString> chatOptionalTextField(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    // An explicit null counts as absent, while an empty string is kept as a value.
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return QString(u"\""_s + key + u"\" is not text"_s);
    return std::optional<QString>(value.toString());
}

Result<ChatContentItem, QString> ChatContentItem::fromJson(const QJsonObject &json)
{
    ChatContentItem item;
    const auto type = chatOptionalTextField(json, u"type"_s);
    const auto subType = chatOptionalTextField(json, u"subType"_s);
    const auto text = chatOptionalTextField(json, u"text"_s);
    const auto url = chatOptionalTextField(json, u"url"_s);
    const auto contentId = chatOptionalTextField(json, u"contentId"_s);
    // The first failing field in this order is the one reported, so a numeric "type" hides a
    // numeric "url". The values below are read only once all five have passed.
    for (const auto *field : {&type, &subType, &text, &url, &contentId}) {
        if (!field->isSuccess())
            return field->error();
    }
    // Only a missing type becomes "text"; an empty one stays empty.
    item.type = type.value().value_or(u"text"_s);
    item.subType = subType.value();
    item.text = text.value();
    item.url = url.value();
    item.contentId = contentId.value();
    item.businessType = jsonTextForm(json.value(u"businessType"_s));
    const QJsonValue extra = json.value(u"extra"_s);
    // An "extra" of another type is ignored rather than reported as an error.
    if (extra.isObject())
        item.extra = extra.toObject();
    const QJsonValue suggestions = json.value(u"suggestions"_s);
    if (suggestions.isArray()) {
        // The top-level list replaces a "suggestions" entry already in extra; without an extra,
        // one is made to hold it.
        QJsonObject withSuggestions = item.extra.value_or(QJsonObject());
        withSuggestions.insert(ChatBlockExtraKeys::suggestions, suggestions);
        item.extra = withSuggestions;
    }
    return item;
}

bool ChatContentItem::isConnectorProtocolBlock() const
{
    return subType == u"connector_status" || subType == u"connector_authorization"
        || subType == u"connector_confirmation";
}

// m_size is computed from m_buffer, so m_buffer must stay declared before it in the class. Empty
// text gets no buffer at all.
ChatBlockText::ChatBlockText(QString text)
    : m_buffer(text.isEmpty() ? nullptr : std::make_shared<QString>(std::move(text)))
    , m_size(m_buffer ? m_buffer->size() : 0)
{
}

ChatBlockText ChatBlockText::appended(QStringView addition) const
{
    if (addition.isEmpty())
        return *this;
    ChatBlockText grown;
    // Equal sizes mean no copy has grown past this one. Say A reads "ab" and B = A.appended("c"):
    // the buffer holds "abc", B's size is 3 and A's still 2. A.appended("d") then finds 3 against
    // 2 and must start a new buffer, or B would be corrupted.
    if (m_buffer && m_buffer->size() == m_size) {
        grown.m_buffer = m_buffer;
    } else {
        // An older copy grows apart: the newer text stays where it is.
        grown.m_buffer = std::make_shared<QString>();
        // Twice the needed length leaves room for later additions: 10 characters plus 5 reserve
        // 30.
        grown.m_buffer->reserve(2 * (m_size + addition.size()));
        grown.m_buffer->append(view());
    }
    grown.m_buffer->append(addition);
    grown.m_size = m_size + addition.size();
    return grown;
}

QString ChatBlockText::toString() const
{
    if (!m_buffer)
        return {};
    // The whole buffer is shared as it is; a prefix needs its own string.
    return m_buffer->size() == m_size ? *m_buffer : m_buffer->first(m_size);
}

ChatContentBlock::ChatContentBlock(QString type, std::optional<QString> subType, QString text,
                                   std::optional<QJsonObject> extra)
    : ChatContentBlock(std::move(type), std::move(subType), ChatBlockText(std::move(text)), std::move(extra))
{
}

ChatContentBlock::ChatContentBlock(QString type, std::optional<QString> subType, ChatBlockText text,
                                   std::optional<QJsonObject> extra)
    : m_type(std::move(type))
    , m_subType(std::move(subType))
    , m_text(std::move(text))
    , m_extra(std::move(extra))
{
}

ChatContentBlock ChatContentBlock::fromChatContentItem(const ChatContentItem &item)
{
    // Works on a copy, so the item keeps its own extra.
    std::optional<QJsonObject> extra = item.extra;
    const auto put = [&extra](QStringView key, const QString &value) {
        QJsonObject map = extra.value_or(QJsonObject());
        map.insert(key, value);
        extra = std::move(map);
    };
    if (const QString contentId = item.contentId.value_or(QString()).trimmed(); !contentId.isEmpty())
        put(ChatBlockExtraKeys::contentId, contentId);
    if (const QString businessType = item.businessType.value_or(QString()).trimmed(); !businessType.isEmpty())
        put(ChatBlockExtraKeys::businessType, businessType);
    const bool media = item.type == u"image" || item.type == u"file" || item.type == u"audio";
    if (media) {
        // A media block has an extra object even when nothing is put into it.
        if (!extra)
            extra = QJsonObject();
        if (item.url && !item.url->isEmpty())
            put(ChatBlockExtraKeys::url, *item.url);
        // A null name counts as missing, but an empty string counts as a name and is kept. An
        // image or file without a name takes the item's text; audio does not, because
        // UserMessageContent::fromMessage treats a named audio as a file and an unnamed one as a
        // voice item.
        const bool named
            = extra->contains(ChatBlockExtraKeys::name) && !extra->value(ChatBlockExtraKeys::name).isNull();
        if (item.type != u"audio" && item.text && !item.text->isEmpty() && !named)
            put(ChatBlockExtraKeys::name, *item.text);
    }
    return ChatContentBlock(item.type, item.subType, item.text.value_or(QString()), std::move(extra));
}

ChatContentBlock ChatContentBlock::copyWithAppended(QStringView addition) const
{
    if (addition.isEmpty())
        return *this;
    return ChatContentBlock(m_type, m_subType, m_text.appended(addition), m_extra);
}

ChatContentBlock ChatContentBlock::withExtra(std::optional<QJsonObject> extra) const
{
    return ChatContentBlock(m_type, m_subType, m_text, std::move(extra));
}

bool ChatContentBlock::isSoftNetworkError() const
{
    // Only the JSON boolean true matches; the text "true" or the number 1 leaves the block a hard
    // error.
    return isError() && m_extra && m_extra->value(ChatBlockExtraKeys::soft) == QJsonValue(true);
}

std::optional<QString> ChatContentBlock::contentId() const
{
    return chatContentTrimmedText(m_extra, ChatBlockExtraKeys::contentId);
}

std::optional<QString> ChatContentBlock::businessType() const
{
    return chatContentTrimmedText(m_extra, ChatBlockExtraKeys::businessType);
}

QStringList ChatContentBlock::suggestions() const
{
    if (!m_extra)
        return {};
    const QJsonValue value = m_extra->value(ChatBlockExtraKeys::suggestions);
    if (!value.isArray())
        return {};
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        const QString text = jsonTextOrEmpty(element).trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

} // namespace nolk
