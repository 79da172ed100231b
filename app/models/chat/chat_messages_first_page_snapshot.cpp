/*
 * Turns a stored history page into a snapshot and back, and compares two snapshots. fromJson
 * tolerates gaps and fills defaults, and toJson writes what fromJson reads.
 */
#include "app/models/chat/chat_messages_first_page_snapshot.h"

#include "app/common/text/json_text_form.h"
#include "app/models/shared_model_json.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Text that is blank after trimming becomes none, so a cursor of "  " is not taken for a real one.
std::optional<QString> chatMessagesTrimmedText(const QJsonValue &value)
{
    const QString text = jsonTextOrEmpty(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

ChatMessagesFirstPageSnapshot ChatMessagesFirstPageSnapshot::fromJson(const QJsonObject &json)
{
    ChatMessagesFirstPageSnapshot snapshot;
    // A missing or non-array value gives an empty array here, hence a snapshot with no items.
    for (const QJsonValue &item : json.value(u"rawPageContent"_s).toArray()) {
        if (item.isObject())
            snapshot.rawPageContent.append(item.toObject());
    }
    snapshot.pageSize = shared_model_json::readInteger(json.value(u"pageSize"_s), 20);
    snapshot.nextCursor = chatMessagesTrimmedText(json.value(u"nextCursor"_s));
    snapshot.model = chatMessagesTrimmedText(json.value(u"model"_s));
    return snapshot;
}

QJsonObject ChatMessagesFirstPageSnapshot::toJson() const
{
    QJsonArray items;
    for (const QJsonObject &item : rawPageContent)
        items.append(item);
    // The items and page size are written even when the list is empty.
    QJsonObject json {{u"rawPageContent"_s, items}, {u"pageSize"_s, pageSize}};
    if (nextCursor)
        json.insert(u"nextCursor"_s, *nextCursor);
    if (model)
        json.insert(u"model"_s, *model);
    return json;
}

bool chatMessagesFingerprintEquals(const std::optional<ChatMessagesFirstPageSnapshot> &previous,
                                   const ChatMessagesFirstPageSnapshot &next)
{
    // No previous page counts as different, even from an empty next one.
    return previous && *previous == next;
}

} // namespace nolk
