/*
 * Decodes card texts in chat replies and derives what is shown from them. tryParseChatCard gives
 * the decoded object, and chatCardValueText turns its values into text. Since decoding loses key
 * order and the spelling of numbers, a second pass scans the raw text for the members of "data",
 * and the key order and literal lookups both rest on that scan. The points line and the notice
 * check work on the decoded object alone.
 */
#include "app/models/chat/chat_reply_cards.h"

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
    // Writes the fewest digits that read back as the same number: 0.1 stays "0.1" and 120.0
    // becomes "120".
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

namespace {

// A JSON string starting at `at` (its opening quote), decoded; `at` moves past it.
std::optional<QString> chatCardJsonString(QStringView text, qsizetype &at)
{
    qsizetype end = at + 1;
    // A backslash skips the character after it, so the escaped quote in "a\"b" does not end the
    // string. A trailing backslash can push the end beyond the text, which the size check below
    // covers.
    while (end < text.size() && text[end] != u'"')
        end += text[end] == u'\\' ? 2 : 1;
    if (end >= text.size())
        return std::nullopt;
    const QString quoted = text.sliced(at, end + 1 - at).toString();
    at = end + 1;
    // The string is wrapped in brackets because the document parser takes an array or object as
    // its root; the parser then resolves the escapes.
    const QJsonDocument document = QJsonDocument::fromJson((u'[' + quoted + u']').toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array().at(0).toString();
}

} // namespace

namespace {

struct ChatCardDataMember {
    QString key;
    QStringView literal; // the value as the text writes it
};

// The members of a card text's "data" object in the order the text writes
// them; empty when the text is not such a card.
QList<ChatCardDataMember> chatCardDataMembers(const QString &text)
{
    // The full parse comes first because the scan below does not check syntax itself and relies on
    // well-formed JSON.
    const std::optional<QJsonObject> card = tryParseChatCard(text);
    if (!card || !card->value("data"_L1).isObject())
        return {};
    // Keys sit after "{" or "," of their object, at a depth that is counted
    // outside strings; the last "data" member of the root wins, as in a decoder.
    QList<ChatCardDataMember> members;
    // Collects the "data" object being read; it replaces the result only when that object closes,
    // so a later "data" displaces an earlier one.
    QList<ChatCardDataMember> current;
    int depth = 0;
    int dataDepth = -1;
    bool expectKey = false;
    bool nextIsData = false;
    qsizetype valueStart = -1;
    // The literals are views into the caller's text and must not outlive it.
    QStringView view(text);
    // Ends the open value at the given position. For {"data":{"b":2.0,"a":[1,2]}} the literals are
    // 2.0 and [1,2]: the comma inside the list sits at depth 3 and ends nothing.
    const auto endMember = [&](qsizetype at) {
        if (valueStart >= 0 && !current.isEmpty())
            current.last().literal = view.sliced(valueStart, at - valueStart).trimmed();
        valueStart = -1;
    };
    for (qsizetype at = 0; at < view.size();) {
        const QChar c = view[at];
        if (c == u'"') {
            const bool isKey = expectKey;
            const std::optional<QString> value = chatCardJsonString(view, at);
            if (!value)
                return {};
            if (isKey && depth == 1)
                nextIsData = *value == "data"_L1;
            else if (isKey && depth == dataDepth)
                current.append({*value, {}});
            expectKey = false;
            // The string reader has already moved past the closing quote, so the step at the
            // loop's end must be skipped.
            continue;
        }
        if (c == u'{') {
            ++depth;
            expectKey = true;
            // Only an object directly under the root's "data" key qualifies; in "data":[{...}] the
            // brace opens at depth 3.
            if (depth == 2 && nextIsData) {
                dataDepth = 2;
                current.clear();
            }
        } else if (c == u'[') {
            ++depth;
        } else if (c == u'}' || c == u']') {
            // This must run before the depth drops, since the closing brace still belongs to the
            // object it ends.
            if (depth == dataDepth && c == u'}') {
                endMember(at);
                members = current;
                dataDepth = -1;
            }
            --depth;
        } else if (c == u',') {
            // Commas in lists set this too, but strings there sit neither at depth 1 nor at the
            // data depth, so they are not recorded as keys.
            expectKey = true;
            if (depth == 1)
                nextIsData = false;
            if (depth == dataDepth)
                endMember(at);
        } else if (c == u':') {
            expectKey = false;
            if (depth == dataDepth)
                valueStart = at + 1;
        } else if (!c.isSpace() && depth == 1) {
            nextIsData = false;
        }
        ++at;
    }
    return members;
}

} // namespace

QStringList chatCardDataKeyOrder(const QString &text)
{
    QStringList keys;
    for (const ChatCardDataMember &member : chatCardDataMembers(text))
        keys.append(member.key);
    return keys;
}

std::optional<QString> chatCardDataLiteral(const QString &text, QStringView key)
{
    const QList<ChatCardDataMember> members = chatCardDataMembers(text);
    // Searching from the back finds the last duplicate: with "status":1,"status":2 the result is
    // "2". A string value keeps its quotes.
    for (auto it = members.crbegin(); it != members.crend(); ++it) {
        if (it->key == key)
            return it->literal.toString();
    }
    return std::nullopt;
}

std::optional<PointsConsumptionCardData> PointsConsumptionCardData::fromCard(const std::optional<QJsonObject> &card)
{
    if (!card)
        return std::nullopt;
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
    // At least one part is empty here, so joining them gives the other without a stray space.
    if (label.isEmpty() || trimmedAmount.isEmpty())
        return label + trimmedAmount;
    return label + u' ' + trimmedAmount;
}

bool isInsufficientPointsNotice(const std::optional<QString> &businessType, const QString &subType, const QString &text)
{
    constexpr auto kNotice = "InsufficientPointsNotice"_L1;
    // A matching business type decides alone; otherwise the text is parsed, and only for a
    // non-empty "card" block.
    if (businessType == kNotice)
        return true;
    if (subType != "card"_L1 || text.isEmpty())
        return false;
    const std::optional<QJsonObject> card = tryParseChatCard(text);
    return card && chatCardValueText(card->value("name"_L1)) == kNotice;
}

} // namespace nolk
