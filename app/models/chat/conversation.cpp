/*
 * Converts conversation rows between JSON and the in-memory struct, and gives each row one
 * activity time for sorting and display. Reading passes updatedAt through _parseTimestampMs, which
 * brings numbers, numeric text and date text to milliseconds, with 0 for no usable time. Writing
 * leaves out a time that is not positive. The comparison and the local date both go through
 * sortTimestampMs, so a row's place in the list and its date come from the same value.
 */
#include "app/models/chat/conversation.h"

#include "app/common/text/json_text_form.h"
#include "app/models/shared_model_json.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Numbers below 10^10 are seconds.
qint64 conversationTimestampFromNumber(double number)
{
    if (!std::isfinite(number))
        return 0;
    // 1700000000 becomes 1700000000000, while 1700000000000 lies past the bound and stays as it
    // is.
    if (number > 0 && number < 10000000000.0)
        number *= 1000;
    return std::llround(number);
}

} // namespace

qint64 Conversation::_parseTimestampMs(const QJsonValue &value)
{
    if (shared_model_json::isAbsent(value))
        return 0;
    if (value.isDouble())
        return conversationTimestampFromNumber(value.toDouble());
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // Numeric text is tried before date text, so "1700000000" and the JSON number 1700000000 give
    // the same time.
    const double number = text.toDouble(&ok);
    if (ok)
        return conversationTimestampFromNumber(number);
    if (const std::optional<QDateTime> at = shared_model_json::readDateTimeText(text))
        return at->toMSecsSinceEpoch();
    return 0;
}

std::optional<Conversation> Conversation::fromJson(const QJsonObject &json)
{
    const QJsonValue title = json.value(u"title"_s);
    const QJsonValue research = json.value(u"researchStatus"_s);
    // An absent title passes and becomes an empty string. A title of another kind rejects the row,
    // and FirstPageSnapshot::fromJson then rejects the whole cached page.
    if (!shared_model_json::isAbsent(title) && !title.isString())
        return std::nullopt;
    if (!shared_model_json::isAbsent(research) && !research.isString())
        return std::nullopt;
    Conversation c;
    c.conversationId = shared_model_json::readText(json.value(u"conversationId"_s));
    c.title = title.toString();
    // Only a JSON true marks the row as read; 1 or "true" leaves it unread.
    c.isRead = json.value(u"isRead"_s).isBool() && json.value(u"isRead"_s).toBool();
    c.createdAt = shared_model_json::readText(json.value(u"createdAt"_s));
    c.updatedAtMs = _parseTimestampMs(json.value(u"updatedAt"_s));
    if (research.isString())
        c.researchStatus = research.toString();
    return c;
}

QJsonObject Conversation::toJson() const
{
    QJsonObject json;
    json.insert(u"conversationId"_s, conversationId);
    json.insert(u"title"_s, title);
    json.insert(u"isRead"_s, isRead);
    json.insert(u"createdAt"_s, createdAt);
    if (updatedAtMs > 0)
        json.insert(u"updatedAt"_s, updatedAtMs);
    if (researchStatus)
        json.insert(u"researchStatus"_s, *researchStatus);
    return json;
}

Conversation Conversation::copyWith(std::optional<bool> newIsRead, std::optional<QString> newTitle,
                                    std::optional<qint64> newUpdatedAtMs) const
{
    Conversation copy = *this;
    if (newIsRead)
        copy.isRead = *newIsRead;
    if (newTitle)
        copy.title = *newTitle;
    if (newUpdatedAtMs)
        copy.updatedAtMs = *newUpdatedAtMs;
    return copy;
}

qint64 Conversation::sortTimestampMs() const
{
    if (updatedAtMs > 0)
        return updatedAtMs;
    // createdAt is kept as the server's text, so it is parsed here on each call that has no update
    // time to use.
    if (const std::optional<QDateTime> at = shared_model_json::readDateTimeText(createdAt))
        return at->toMSecsSinceEpoch();
    return 0;
}

int Conversation::compareByRecentActivity(const Conversation &a, const Conversation &b)
{
    const qint64 left = a.sortTimestampMs();
    const qint64 right = b.sortTimestampMs();
    // Compared rather than subtracted, because a difference of millisecond times may not fit the
    // int result. With left 2000 and right 1000 the result is -1, which puts the newer row first.
    return right < left ? -1 : (right > left ? 1 : 0);
}

std::optional<QDateTime> Conversation::activityDateTime() const
{
    const qint64 at = sortTimestampMs();
    // 0 stands for no known time; without this check such a row would be dated 1970.
    if (at < 1)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(at).toLocalTime();
}

} // namespace nolk
