/*
 * Reads the sources of a reply from JSON and words the title of their panel. The list reader
 * passes each object through fromJson and keeps the ones with a visible title.
 */
#include "app/models/chat/chat_source_item.h"

#include "app/generated/l10n/l10n.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Keeps absent and empty apart: a missing key, null or number gives none, while "" gives an empty
// text.
std::optional<QString> stringAt(const QJsonObject &map, QLatin1StringView key)
{
    const QJsonValue value = map.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

ChatSourceItem ChatSourceItem::fromJson(const QJsonObject &map)
{
    return ChatSourceItem {
        .title = stringAt(map, "title"_L1),
        .description = stringAt(map, "description"_L1),
        .source = stringAt(map, "source"_L1),
        .link = stringAt(map, "link"_L1),
    };
}

QList<ChatSourceItem> ChatSourceItem::fromJsonList(const std::optional<QJsonArray> &list)
{
    QList<ChatSourceItem> items;
    if (!list)
        return items;
    for (const QJsonValue &entry : *list) {
        if (!entry.isObject())
            continue;
        ChatSourceItem item = fromJson(entry.toObject());
        // Trimming serves only this test, so a title of " News " is kept with its spaces and one
        // of "  " drops the entry.
        if (!item.title.value_or(QString()).trimmed().isEmpty())
            items.append(std::move(item));
    }
    return items;
}

QString chatSourcesPanelTitle(const S &s, int count, bool isKbSources)
{
    return isKbSources ? s.chatKbSourcesCount(count) : s.chatWebSourcesCount(count);
}

} // namespace nolk
