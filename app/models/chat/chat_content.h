#pragma once

#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace nolk {

// A payload field that must be text when present: none when absent or null,
// the reason when it is of another type.
Result<std::optional<QString>, QString> chatOptionalTextField(const QJsonObject &json, const QString &key);

// A loosely typed value as trimmed text; none when absent, null or blank.
std::optional<QString> chatTrimmedText(const QJsonValue &value);

// One item of a stream event's data array, as the server sent it.
struct ChatContentItem {
    QString type = QStringLiteral("text");
    std::optional<QString> subType;
    std::optional<QString> text;
    std::optional<QString> url;
    std::optional<QString> contentId;
    std::optional<QString> businessType; // any value the server sent, as text
    std::optional<QJsonObject> extra; // a top-level "suggestions" list is kept here

    // The error names the field when "type", "subType", "text", "url" or
    // "contentId" is present but not text.
    static Result<ChatContentItem, QString> fromJson(const QJsonObject &json);

    bool isBody() const { return subType == u"body"; }
    bool isCard() const { return subType == u"card"; }
    bool isConnectorConfirmation() const { return subType == u"connector_confirmation"; }
    bool isConnectorProtocolBlock() const;

    friend bool operator==(const ChatContentItem &, const ChatContentItem &) = default;
};

// The text of a block. A reply's text grows by small additions while earlier
// copies of the block stay in messages already shown, so copies share one
// buffer and each keeps its own length: an addition to the newest copy is
// appended in place and costs its own size, and every copy still reads the
// text it had.
class ChatBlockText final {
public:
    ChatBlockText() = default;
    explicit ChatBlockText(QString text);

    // This text followed by `addition`; in place when this copy is the longest.
    ChatBlockText appended(QStringView addition) const;

    // Valid until the next addition to any copy.
    QStringView view() const { return m_buffer ? QStringView(*m_buffer).first(m_size) : QStringView(); }
    QString toString() const;
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    friend bool operator==(const ChatBlockText &a, const ChatBlockText &b) { return a.view() == b.view(); }

private:
    std::shared_ptr<QString> m_buffer;
    qsizetype m_size = 0;
};

// One merged block of a message.
class ChatContentBlock final {
public:
    ChatContentBlock() = default;
    ChatContentBlock(QString type, std::optional<QString> subType, QString text,
                     std::optional<QJsonObject> extra = std::nullopt);
    ChatContentBlock(QString type, std::optional<QString> subType, ChatBlockText text,
                     std::optional<QJsonObject> extra = std::nullopt);

    static ChatContentBlock fromChatContentItem(const ChatContentItem &item);

    const QString &type() const { return m_type; }
    const std::optional<QString> &subType() const { return m_subType; }
    QString text() const { return m_text.toString(); }
    const ChatBlockText &blockText() const { return m_text; }
    const std::optional<QJsonObject> &extra() const { return m_extra; }

    // The same block when `addition` is empty; else the text grows and the
    // type, sub-type and attributes stay.
    ChatContentBlock copyWithAppended(QStringView addition) const;
    // The same type, sub-type and text with other attributes.
    ChatContentBlock withExtra(std::optional<QJsonObject> extra) const;

    bool isBubble() const { return m_subType == u"bubble"; }
    bool isThought() const { return m_subType == u"thought"; }
    bool isCommand() const { return m_subType == u"command"; }
    bool isGraph() const { return m_subType == u"graph"; }
    bool isTitle() const { return m_subType == u"title"; }
    bool isError() const { return m_subType == u"error"; }
    // An error block of a reply that may still complete ("soft" is true).
    bool isSoftNetworkError() const;
    bool isHardError() const { return isError() && !isSoftNetworkError(); }
    bool isSources() const { return m_type == u"sources"; }
    bool isKbSources() const { return isSources() && m_subType == u"kbsources"; }
    bool isFollowUpSuggestion() const { return m_type == u"suggestion" && m_subType == u"followUp"; }
    bool isConnectorStatus() const
    {
        return m_subType == u"connector_status" || m_subType == u"connector_authorization";
    }
    bool isConnectorConfirmation() const { return m_subType == u"connector_confirmation"; }

    // extra's "contentId" and "businessType" as trimmed text; none when absent or empty.
    std::optional<QString> contentId() const;
    std::optional<QString> businessType() const;
    // extra's "suggestions" as trimmed texts without the empty ones.
    QStringList suggestions() const;

    friend bool operator==(const ChatContentBlock &, const ChatContentBlock &) = default;

private:
    QString m_type = QStringLiteral("text");
    std::optional<QString> m_subType;
    ChatBlockText m_text;
    std::optional<QJsonObject> m_extra;
};

// The extra keys the chat code reads and writes.
namespace ChatBlockExtraKeys {
inline constexpr QStringView contentId = u"contentId";
inline constexpr QStringView businessType = u"businessType";
inline constexpr QStringView url = u"url";
inline constexpr QStringView name = u"name";
inline constexpr QStringView suggestions = u"suggestions";
inline constexpr QStringView sources = u"sources";
inline constexpr QStringView retryStrategy = u"retryStrategy";
inline constexpr QStringView soft = u"soft";
inline constexpr QStringView startTime = u"startTime";
inline constexpr QStringView endTime = u"endTime";
inline constexpr QStringView thumbUrl = u"thumbUrl";
inline constexpr QStringView size = u"size";
inline constexpr QStringView type = u"type";
inline constexpr QStringView duration = u"duration";
} // namespace ChatBlockExtraKeys

} // namespace nolk
