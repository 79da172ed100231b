#pragma once

#include "app/models/shared_model_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <type_traits>

namespace nolk {

// The cached first page of a list (sidebar conversations, recordings, the
// message center), kept on disk per user. One rule for bad rows: an entry
// that is not an object is skipped; an object that does not read as a row
// makes the whole copy unreadable, so the holder treats the disk copy as
// absent instead of showing a page with rows missing. A list that is present
// but not an array is unreadable too.
//
// The rows sit under "items", or under Row::kFirstPageListKey when the row
// type names its own key.
template<typename Row>
struct FirstPageSnapshot {
    QList<Row> items;
    qint64 pageId = 1;
    qint64 pageSize = 20;
    qint64 totalCount = 0;
    std::optional<QString> errorMessage;

    static QStringView listKey()
    {
        if constexpr (requires { Row::kFirstPageListKey; })
            return Row::kFirstPageListKey;
        else
            return u"items";
    }

    // A fetched page's rows, numbers and error text.
    template<typename Page>
    static FirstPageSnapshot fromPage(const Page &page)
    {
        FirstPageSnapshot snapshot {page.items, page.pageId, page.pageSize, page.totalCount, std::nullopt};
        if constexpr (requires { page.resMessage; })
            snapshot.errorMessage = page.resMessage;
        return snapshot;
    }

    static std::optional<FirstPageSnapshot> fromJson(const QJsonObject &json)
    {
        const QJsonValue rows = json.value(listKey());
        if (!shared_model_json::isAbsent(rows) && !rows.isArray())
            return std::nullopt;
        FirstPageSnapshot snapshot;
        const QJsonArray array = rows.toArray();
        for (const QJsonValue &entry : array) {
            if (!entry.isObject())
                continue;
            if constexpr (std::is_same_v<decltype(Row::fromJson(QJsonObject())), std::optional<Row>>) {
                std::optional<Row> row = Row::fromJson(entry.toObject());
                if (!row)
                    return std::nullopt;
                snapshot.items.append(std::move(*row));
            } else {
                snapshot.items.append(Row::fromJson(entry.toObject()));
            }
        }
        snapshot.pageId = shared_model_json::readInteger(json.value(QStringView(u"pageId")), 1);
        snapshot.pageSize = shared_model_json::readInteger(json.value(QStringView(u"pageSize")), 20);
        snapshot.totalCount = shared_model_json::readInteger(json.value(QStringView(u"totalCount")), 0);
        snapshot.errorMessage = shared_model_json::readOptionalText(json.value(QStringView(u"errorMessage")));
        return snapshot;
    }

    // The disk form; "errorMessage" only when there is one.
    QJsonObject toJson() const
    {
        QJsonArray array;
        for (const Row &row : items)
            array.append(row.toJson());
        QJsonObject json;
        json.insert(listKey(), array);
        json.insert(QStringView(u"pageId"), pageId);
        json.insert(QStringView(u"pageSize"), pageSize);
        json.insert(QStringView(u"totalCount"), totalCount);
        if (errorMessage)
            json.insert(QStringView(u"errorMessage"), *errorMessage);
        return json;
    }

    // More pages wait on the server; never after a failed fetch.
    bool hasMore() const { return !errorMessage && pageId * pageSize < totalCount; }

    friend bool operator==(const FirstPageSnapshot &, const FirstPageSnapshot &) = default;
};

} // namespace nolk
