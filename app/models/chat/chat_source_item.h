#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class QJsonArray;
class QJsonObject;

namespace nolk {

class S;

// One web page or knowledge-base entry a reply drew on.
struct ChatSourceItem {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> source; // the entry's origin, shown by the kind icon
    std::optional<QString> link;

    static ChatSourceItem fromJson(const QJsonObject &map);
    // The objects of the list whose trimmed title is not empty, in order.
    static QList<ChatSourceItem> fromJsonList(const std::optional<QJsonArray> &list);
};

// "知识库来源 · 3" or "联网来源 · 3".
QString chatSourcesPanelTitle(const S &s, int count, bool isKbSources);

} // namespace nolk
