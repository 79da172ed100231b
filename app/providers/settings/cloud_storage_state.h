#pragma once

#include "app/providers/quiet_async_notifier.h"
#include "app/services/cloud_storage/cloud_file_groups.h"
#include "app/services/cloud_storage/cloud_storage_overview.h"
#include "runtime/state/async_notifier_provider.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class ProviderContainer;

// A quota figure of a cloud push in GB: a number or a numeric text; 0 for
// values at or below 0; above 10^6 it is bytes. None when it does not parse.
std::optional<double> parseCloudQuotaGbFromSilentWire(const QJsonValue &value);
// The group is the one a deletion names: by its group id, or by the meeting
// it belongs to. Never for two empty ids.
bool cloudFileGroupItemMatchesDeleteIds(const CloudFileGroupItem &item, const std::optional<QString> &groupId,
                                        const std::optional<QString> &resourceId);
// The overview with the quota of a cloud push ("usedBytes", "totalBytes")
// laid over it; none when the push carries neither figure.
std::optional<CloudStorageOverview> cloudStorageOverviewWithSilentCapacity(const CloudStorageOverview &current,
                                                                           const QJsonObject &params);

// The quota and use of the signed-in user's cloud; the cloud storage panel
// shows it, and cloud pushes change it only while that panel is shown.
class CloudStorageOverviewNotifier final : public QuietAsyncNotifier<CloudStorageOverview> {
public:
    // Reloads without a loading state, keeping what is shown on failure;
    // only while the cloud storage panel is shown.
    [[nodiscard]] QCoro::Task<> refreshSilently();
    // The quota figures of a cloud push, without a request.
    void applySilentCapacityFromParams(const QJsonObject &params);

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<CloudStorageOverview>> fetch(Ref ref) override;
};

// The first page of the cloud's file groups for the filter and order the
// panel last chose; both outlive every rebuild, so a panel opened anew finds
// them again.
class CloudStorageFilesNotifier final : public AsyncNotifier<CloudFileListPage> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<CloudFileListPage>> build(Ref ref) override;

    CloudTypeFilter filter() const { return m_filter; }
    CloudFileSort sort() const { return m_sort; }
    int reloadGeneration() const { return m_reloadGeneration; }

    // Loads the page of the filter and order; only the newest reload's
    // answer is shown, and only while the panel is shown.
    [[nodiscard]] QCoro::Task<> reload(CloudTypeFilter filter, CloudFileSort sort);
    // Puts a pushed group at the top of the loaded page (replacing its old
    // row); false when the filter hides it or no page is loaded.
    bool applySilentFileUpsert(const CloudFileGroupItem &item);
    // Drops the groups a deletion push names; true when the page changed.
    bool applySilentFileDeleted(const std::optional<QString> &groupId, const std::optional<QString> &resourceId);

private:
    [[nodiscard]] static QCoro::Task<AsyncResult<CloudFileListPage>> buildIn(CloudStorageFilesNotifier *self, Ref ref);
    [[nodiscard]] static QCoro::Task<AsyncResult<CloudFileListPage>> fetchPage(CloudTypeFilter filter,
                                                                               CloudFileSort sort);
    // The loaded page; none while loading or after a failure.
    std::optional<CloudFileListPage> loadedPage() const;

    CloudTypeFilter m_filter = CloudTypeFilter::all;
    CloudFileSort m_sort = CloudFileSort::dateDesc;
    int m_reloadGeneration = 0;
};

extern const AsyncNotifierProvider<CloudStorageOverviewNotifier> cloudStorageOverviewProvider;
extern const AsyncNotifierProvider<CloudStorageFilesNotifier> cloudStorageFilesProvider;

// What the shell's cloud pushes call: the group of an upsert push, the ids
// of a deletion push, the quiet overview refresh and the pushed quota.
void cloudFilesApplySilentUpsert(ProviderContainer &container, const QJsonObject &params);
void cloudFilesApplySilentDeleted(ProviderContainer &container, const std::optional<QString> &groupId,
                                  const std::optional<QString> &resourceId);
[[nodiscard]] QCoro::Task<> cloudOverviewRefreshSilently(ProviderContainer &container);
void cloudOverviewApplySilentCapacity(ProviderContainer &container, const QJsonObject &params);

} // namespace nolk
