/*
 * Turns the cached first page of the recordings list into JSON and back, and builds it from a
 * fetched page. Rows pass through as MeetingListItem objects, which keep the server's fields
 * whole, so a round trip loses nothing in a row. The error text of a failed fetch travels with the
 * snapshot and also stops further paging.
 */
#include "app/models/meeting_first_page_snapshot.h"

#include "app/models/shared_model_json.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {

std::optional<MeetingFirstPageSnapshot> MeetingFirstPageSnapshot::fromJson(const QJsonObject &json)
{
    using namespace shared_model_json;
    const QJsonValue items = json.value(u"items"_s);
    // A missing list is accepted and gives an empty page, as toArray() then yields an empty array.
    if (!isAbsent(items) && !items.isArray())
        return std::nullopt;
    MeetingFirstPageSnapshot snapshot;
    const QJsonArray array = items.toArray();
    for (const QJsonValue &entry : array) {
        if (entry.isObject())
            snapshot.items.append(MeetingListItem::fromJson(entry.toObject()));
    }
    snapshot.pageId = readInteger(json.value(u"pageId"_s), 1);
    snapshot.pageSize = readInteger(json.value(u"pageSize"_s), 20);
    snapshot.totalCount = readInteger(json.value(u"totalCount"_s), 0);
    snapshot.errorMessage = readOptionalText(json.value(u"errorMessage"_s));
    return snapshot;
}

QJsonObject MeetingFirstPageSnapshot::toJson() const
{
    QJsonArray array;
    for (const MeetingListItem &item : items)
        array.append(item.toJson());
    QJsonObject json;
    json.insert(u"items"_s, array);
    json.insert(u"pageId"_s, pageId);
    json.insert(u"pageSize"_s, pageSize);
    json.insert(u"totalCount"_s, totalCount);
    if (errorMessage)
        json.insert(u"errorMessage"_s, *errorMessage);
    return json;
}

MeetingFirstPageSnapshot MeetingFirstPageSnapshot::fromPage(const MeetingPage &page)
{
    return MeetingFirstPageSnapshot {page.items, page.pageId, page.pageSize, page.totalCount, page.resMessage};
}

bool MeetingFirstPageSnapshot::hasMore() const
{
    // With pageId 2 and pageSize 20, a totalCount of 41 leaves another page (40 < 41), while 40
    // does not.
    return !errorMessage && pageId * pageSize < totalCount;
}

} // namespace nolk
