/*
 * Reads a schedule card's text and its optional extra into a status, a list of entries and the
 * selected rule ids. tryParse decodes the text, builds the entries, then takes the status from the
 * extra if it has one, else from the payload. Numbers may arrive as JSON numbers or as text, and
 * one shared reader handles both. isConfirmed then combines the status and the selected ids for
 * one entry.
 */
#include "app/models/chat/chat_schedule_card_data.h"

#include "app/models/chat/chat_reply_cards.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtCore/QVariant>

#include <array>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// An integer, or a text that parses as one; a fractional number (2.5) is
// none. Qt's JSON reader keeps no fraction of 2.0, so that one reads as 2
// here: where the text is at hand, writtenAsInteger tells.
std::optional<qint64> chatScheduleWholeNumber(const QJsonValue &value)
{
    if (value.isDouble()) {
        // The variant holds a 64-bit integer only when the JSON value is kept as one, so 2.5 comes
        // out as a double and is refused.
        const QVariant number = value.toVariant();
        if (number.typeId() != QMetaType::LongLong)
            return std::nullopt;
        return number.toLongLong();
    }
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    // The whole trimmed text must be a decimal integer in range: " 7 " gives 7, while "2.0", an
    // empty text and an overflowing number give none.
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<QDateTime> chatScheduleTime(const QJsonValue &value)
{
    const std::optional<qint64> ms = chatScheduleWholeNumber(value);
    // Zero and negative values mean no time, so they do not show up as a date in 1970 or before.
    if (!ms || *ms <= 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
}

// Whether a JSON number is written without a fraction or an exponent.
bool writtenAsInteger(const QString &literal)
{
    // "2" passes, "2.0" and "2e0" do not. An empty literal passes as well.
    return !literal.contains(u'.') && !literal.contains(u'e') && !literal.contains(u'E');
}

bool chatScheduleHasMeaningfulExtra(const std::optional<QJsonObject> &extra)
{
    if (!extra)
        return false;
    const QJsonValue status = extra->value(u"status"_s);
    // An empty selection list still counts, but {"status":null} alone does not.
    return !(status.isUndefined() || status.isNull()) || extra->value(u"selectIdList"_s).isArray();
}

} // namespace

ChatScheduleCardStatus chatScheduleCardStatusFromCode(const QJsonValue &value)
{
    // A new enumerator must be listed here too, or its code falls back to notCreated.
    static constexpr std::array kStatuses {
        ChatScheduleCardStatus::notCreated,    ChatScheduleCardStatus::created, ChatScheduleCardStatus::updated,
        ChatScheduleCardStatus::completed,     ChatScheduleCardStatus::query,   ChatScheduleCardStatus::pendingUpdate,
        ChatScheduleCardStatus::pendingDelete,
    };
    const std::optional<qint64> code = chatScheduleWholeNumber(value);
    for (const ChatScheduleCardStatus status : kStatuses) {
        if (code && *code == static_cast<qint64>(status))
            return status;
    }
    return ChatScheduleCardStatus::notCreated;
}

ChatScheduleCardItem ChatScheduleCardItem::fromJson(const QJsonObject &json)
{
    const QJsonValue title = json.value(u"title"_s);
    // Ids may be numbers and become text, so 42 gives "42"; a title that is not a string is left
    // empty instead.
    return ChatScheduleCardItem {
        .scheduleId = chatCardValueText(json.value(u"scheduleId"_s)),
        .scheduleRuleId = chatCardValueText(json.value(u"scheduleRuleId"_s)),
        .title = title.isString() ? title.toString() : QString(),
        .startTime = chatScheduleTime(json.value(u"startTime"_s)),
        .endTime = chatScheduleTime(json.value(u"endTime"_s)),
    };
}

std::optional<ChatScheduleCardData> ChatScheduleCardData::tryParse(const QString &text,
                                                                   const std::optional<QJsonObject> &extra)
{
    const std::optional<QJsonObject> root = tryParseChatCard(text);
    if (!root || !root->value(u"data"_s).isObject())
        return std::nullopt;
    const QJsonObject payload = root->value(u"data"_s).toObject();
    const QJsonValue list = payload.value(u"scheduleList"_s);
    if (!list.isArray())
        return std::nullopt;
    ChatScheduleCardData card;
    // An empty list still gives a card, only without entries.
    for (const QJsonValue &element : list.toArray()) {
        if (element.isObject())
            card.items.append(ChatScheduleCardItem::fromJson(element.toObject()));
    }
    const bool extraCounts = chatScheduleHasMeaningfulExtra(extra);
    // An extra with only a selection list leaves this undefined, so the status comes from the
    // payload while the selection still applies.
    const QJsonValue extraStatus = extraCounts ? extra->value(u"status"_s) : QJsonValue(QJsonValue::Undefined);
    if (!extraStatus.isUndefined() && !extraStatus.isNull()) {
        card.status = chatScheduleCardStatusFromCode(extraStatus);
    } else {
        const QJsonValue status = payload.value(u"status"_s);
        // 2.0 is no integer code, though the decoded value reads as 2.
        const bool fractional
            = status.isDouble() && !writtenAsInteger(chatCardDataLiteral(text, u"status").value_or(QString()));
        card.status = fractional ? ChatScheduleCardStatus::notCreated : chatScheduleCardStatusFromCode(status);
    }
    if (extraCounts) {
        for (const QJsonValue &id : extra->value(u"selectIdList"_s).toArray()) {
            // The ids take the same conversion as scheduleRuleId, so a numeric 42 here matches a
            // rule id sent as "42". Null ids turn into empty text and are dropped.
            if (const QString idText = chatCardValueText(id); !idText.isEmpty())
                card.selectedIds.append(idText);
        }
    }
    return card;
}

bool ChatScheduleCardData::isConfirmed(const ChatScheduleCardItem &item) const
{
    // These three statuses confirm every entry, whatever was selected. Otherwise the entry's own
    // rule id decides, and an entry without one is not confirmed.
    switch (status) {
    case ChatScheduleCardStatus::created:
    case ChatScheduleCardStatus::updated:
    case ChatScheduleCardStatus::completed: return true;
    default: return !item.scheduleRuleId.isEmpty() && selectedIds.contains(item.scheduleRuleId);
    }
}

} // namespace nolk
