#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class QJsonValue;

namespace nolk {

class S;

// A card block's text decoded: a JSON object, else none.
std::optional<QJsonObject> tryParseChatCard(const QString &text);

// A JSON value as text: a string as it is, a number, boolean, list or object in
// its JSON form; empty for null or a missing key.
QString chatCardValueText(const QJsonValue &value);

// The keys of a card text's "data" object in the order the text writes them
// (a decoded object sorts them); empty when the text is not such a card.
QStringList chatCardDataKeyOrder(const QString &text);
// How a card text writes the value of a member of its "data" object (the
// last one of that key, as a decoder keeps it): a decoded 2.0 is 2, the
// text still says 2.0. None without the member or such a card.
std::optional<QString> chatCardDataLiteral(const QString &text, QStringView key);

// The "本次任务消耗：120" line under a reply.
struct PointsConsumptionCardData {
    QString type;
    QString text;
    QString amount;

    bool hasText() const { return !text.trimmed().isEmpty(); }
    // Any decoded card gives data (a "data" that is no object gives empty texts).
    static std::optional<PointsConsumptionCardData> fromCard(const std::optional<QJsonObject> &card);
    static std::optional<PointsConsumptionCardData> tryParse(const QString &text);

    // The label (the text, else the prefix) and the amount, one space apart;
    // none when both are empty.
    std::optional<QString> line(const S &s) const;
};

// Whether a block is the notice that the subscription ran out or the points
// are used up, which hides the reply's actions.
bool isInsufficientPointsNotice(const std::optional<QString> &businessType, const QString &subType,
                                const QString &text);

} // namespace nolk
