/*
 * Reads and writes one message of the message center as JSON and answers whether it was read and
 * when it was created. The read state lives solely in the readAt text, so marking a message read
 * means making a copy with that text filled in. Optional fields without a value stay out of the
 * written JSON, while the required texts are written even when empty.
 */
#include "app/models/message_center_item.h"

#include "app/models/shared_model_json.h"
#include "runtime/clock/clock.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

void messageCenterInsertOptional(QJsonObject &json, QStringView key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key.toString(), *value);
}

} // namespace

MessageCenterItem MessageCenterItem::fromJson(const QJsonObject &json)
{
    using namespace shared_model_json;
    MessageCenterItem item;
    item.messageId = readText(json.value(u"messageId"_s));
    item.type = readText(json.value(u"type"_s));
    item.title = readText(json.value(u"title"_s));
    item.body = readOptionalText(json.value(u"body"_s));
    item.relatedId = readOptionalText(json.value(u"relatedId"_s));
    item.relatedTitle = readOptionalText(json.value(u"relatedTitle"_s));
    item.landingPage = readOptionalText(json.value(u"landingPage"_s));
    item.createdAt = readText(json.value(u"createdAt"_s));
    item.readAt = readOptionalText(json.value(u"readAt"_s));
    return item;
}

QJsonObject MessageCenterItem::toJson() const
{
    QJsonObject json;
    json.insert(u"messageId"_s, messageId);
    json.insert(u"type"_s, type);
    json.insert(u"title"_s, title);
    messageCenterInsertOptional(json, u"body", body);
    messageCenterInsertOptional(json, u"relatedId", relatedId);
    messageCenterInsertOptional(json, u"relatedTitle", relatedTitle);
    messageCenterInsertOptional(json, u"landingPage", landingPage);
    json.insert(u"createdAt"_s, createdAt);
    messageCenterInsertOptional(json, u"readAt", readAt);
    return json;
}

bool MessageCenterItem::isRead() const
{
    // A blank readAt counts as unread, the same as a missing one.
    return readAt && !readAt->trimmed().isEmpty();
}

MessageCenterItem MessageCenterItem::markRead(std::optional<QDateTime> at) const
{
    MessageCenterItem copy = *this;
    // The clock is read even when `at` holds a value, because value_or evaluates its argument
    // first. The time must be made local here, since the format below writes no offset.
    const QDateTime local = at.value_or(Clock::current().now()).toLocalTime();
    copy.readAt = local.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
    return copy;
}

std::optional<QDateTime> MessageCenterItem::createdDateTime() const
{
    const std::optional<QDateTime> at = shared_model_json::readDateTimeText(createdAt);
    if (!at)
        return std::nullopt;
    return at->toLocalTime();
}

} // namespace nolk
