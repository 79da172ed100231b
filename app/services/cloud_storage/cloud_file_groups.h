#pragma once

#include "app/services/settings/cloud_storage_models.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// A group's usage category, and the list filter (a group is never `all`).
enum class CloudTypeFilter { all, recording, file, other };

// The list's order; `cloudFileSortValue` is what goes as "sortBy".
enum class CloudFileSort { dateDesc, dateAsc, sizeDesc, sizeAsc };

QString cloudFileSortValue(CloudFileSort sort);
// The "usageCategory" a filter asks for; none for `all`.
std::optional<QString> cloudTypeFilterCategory(CloudTypeFilter filter);
// The name of a group's kind.
QString cloudTypeFilterLabel(CloudTypeFilter kind);

// One stored item of the cloud: a document, a recording, a saved link.
struct CloudFileGroupItem {
    QString groupId; // never empty
    QString title; // "Untitled file" when the backend sent none
    QString subtitle; // kind, size and short date
    CloudTypeFilter kind = CloudTypeFilter::other;
    std::optional<QString> downloadUrl;
    std::optional<QString> businessType; // an empty text stays empty
    std::optional<QString> sourceType;
    std::optional<QString> resourceId;

    // The title then holds the link itself.
    bool isWebLink() const;
    // The group stands for the meeting whose id is `resourceId`.
    bool isMeetingNavigation() const;

    friend bool operator==(const CloudFileGroupItem &, const CloudFileGroupItem &) = default;
};

struct CloudFileListPage {
    QList<CloudFileGroupItem> items;
    int page = 1;
    int pageSize = 50;
    int total = 0;

    friend bool operator==(const CloudFileListPage &, const CloudFileListPage &) = default;
};

// "03/07" of a creation time holding 2024-03-07; any other text unchanged.
QString cloudShortDate(const QString &createTime);
// A group of the list or of a cloud push; none without an id.
std::optional<CloudFileGroupItem> parseCloudFileGroupItem(const QJsonObject &json);
// The content of a list answer.
CloudFileListPage parseCloudFileListPage(const QJsonObject &content);

// The file groups of the private cloud: the first page of the list, and the
// deletion of a group with its files. Stateless; no call raises.
class CloudFileGroupRepository final {
public:
    static constexpr QStringView kListPath = u"/pellax-management/api/v0/private-cloud/group/files/list";
    static constexpr QStringView kDeletePath = u"/pellax-management/api/v0/private-cloud/group/delete";
    // Only the first page is ever asked for.
    static constexpr int kPageSize = 50;

    // None when the answer is not a success or carries no map.
    [[nodiscard]] QCoro::Task<std::optional<CloudFileListPage>> fetchFileGroups(CloudTypeFilter filter,
                                                                                CloudFileSort sort) const;
    static std::optional<CloudFileGroupItem> parseFileGroupItem(const QJsonObject &json)
    {
        return parseCloudFileGroupItem(json);
    }
    // The group's detail (its files); none for a blank id and on any failure.
    [[nodiscard]] QCoro::Task<std::optional<CloudFileGroupDetail>> fetchGroupDetail(QString groupId) const;
    // Deletes the group and its files; false for a blank id (no request) and
    // unless the answer is "OK" or "200".
    [[nodiscard]] QCoro::Task<bool> deleteFileGroup(QString groupId, std::optional<QString> userId) const;
};

} // namespace nolk
