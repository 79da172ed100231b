/*
 * Reads the JSON cards carried in chat message text and picks out the ones about points.
 * tryParseChatCard turns the text into an object or none, and chatCardValueText flattens a field
 * of any JSON kind to text, so the callers need not care whether an amount came as 5 or "5". Text
 * that is not a card gives none or false, not an error.
 */
#include "app/models/chat_reply_cards.h"

#include "app/generated/l10n/l10n.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QLocale>

using namespace Qt::StringLiterals;

namespace nolk {

std::optional<QJsonObject> tryParseChatCard(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON is not enough: an array such as [1] parses without error but is no card.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString chatCardValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return {};
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? u"true"_s : u"false"_s;
    // The shortest form uses just the digits needed to read the same number back, so 0.1 gives
    // "0.1" without a tail of rounding digits.
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

std::optional<PointsConsumptionCardData> PointsConsumptionCardData::fromCard(const std::optional<QJsonObject> &card)
{
    if (!card)
        return std::nullopt;
    // A card without a "data" object still gives a record, with empty fields; only a missing card
    // gives none.
    const QJsonObject data = card->value("data"_L1).toObject();
    return PointsConsumptionCardData {
        .type = chatCardValueText(data.value("type"_L1)).trimmed(),
        .text = chatCardValueText(data.value("text"_L1)),
        .amount = chatCardValueText(data.value("amount"_L1)),
    };
}

std::optional<PointsConsumptionCardData> PointsConsumptionCardData::tryParse(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return fromCard(tryParseChatCard(text));
}

std::optional<QString> PointsConsumptionCardData::line(const S &s) const
{
    const QString label = hasText() ? text.trimmed() : s.chatPointsConsumptionPrefix();
    const QString trimmedAmount = amount.trimmed();
    if (label.isEmpty() && trimmedAmount.isEmpty())
        return std::nullopt;
    // At least one part is empty here, so joining them returns the other without a stray space.
    // With both present, "Used" and "5" give "Used 5".
    if (label.isEmpty() || trimmedAmount.isEmpty())
        return label + trimmedAmount;
    return label + u' ' + trimmedAmount;
}

bool isInsufficientPointsNotice(const std::optional<QString> &businessType, const QString &subType, const QString &text)
{
    constexpr auto kNotice = "InsufficientPointsNotice"_L1;
    // A matching business type settles it without parsing the text; an absent one compares unequal
    // and goes on to the card check.
    if (businessType == kNotice)
        return true;
    // These cheap tests come first, so that ordinary messages are not parsed as JSON.
    if (subType != "card"_L1 || text.isEmpty())
        return false;
    const std::optional<QJsonObject> card = tryParseChatCard(text);
    return card && chatCardValueText(card->value("name"_L1)) == kNotice;
}

} // namespace nolk
