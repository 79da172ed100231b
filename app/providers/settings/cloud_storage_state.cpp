/*
 * Keeps the cloud storage panel's two states, the capacity overview and the file list, and patches
 * them from pushed parameters. Both load again when the user id changes. Pushes change only data
 * that is already loaded; during a load or after a failure they are dropped. The file list also
 * reloads for a chosen filter and order, and a generation counter shared by build and reload
 * decides which answer may be shown. The free functions at the end find the holders in a container
 * and pass the pushes on.
 */
#include "app/providers/settings/cloud_storage_state.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/settings_providers.h"
#include "runtime/state/provider_container.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

const AsyncNotifierProvider<CloudStorageOverviewNotifier> cloudStorageOverviewProvider {
    QStringLiteral("cloudStorageOverviewProvider")};
const AsyncNotifierProvider<CloudStorageFilesNotifier> cloudStorageFilesProvider {
    QStringLiteral("cloudStorageFilesProvider")};

namespace {

// A pushed number above this is read as bytes, one up to and including it as gigabytes.
constexpr double kCloudSilentBytesThreshold = 1000000;
constexpr double kCloudBytesPerGb = 1073741824;

// Turns an absent or blank id into none, so that later code has a single form of a missing id.
std::optional<QString> trimmedId(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    const QString trimmed = id->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// Accepts a JSON number or a numeric string and answers in gigabytes: 53687091200 gives 50, " 120
// " gives 120, -5 gives 0. Other types and unreadable text give none, which callers treat as not
// pushed, unlike 0.
std::optional<double> parseCloudQuotaGbFromSilentWire(const QJsonValue &value)
{
    std::optional<double> number;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        // Qt also parses "inf" and "nan" successfully, so the finite check is needed on top of ok.
        if (ok && std::isfinite(parsed))
            number = parsed;
    }
    if (!number)
        return std::nullopt;
    if (*number <= 0)
        return 0.0;
    return *number > kCloudSilentBytesThreshold ? *number / kCloudBytesPerGb : *number;
}

// Either id is enough for a match. Empty ids are skipped first, so an empty pushed id cannot match
// a row whose own id is empty. The row's resource id is trimmed before comparing.
bool cloudFileGroupItemMatchesDeleteIds(const CloudFileGroupItem &item, const std::optional<QString> &groupId,
                                        const std::optional<QString> &resourceId)
{
    if (groupId && !groupId->isEmpty() && *groupId == item.groupId)
        return true;
    return resourceId && !resourceId->isEmpty() && item.resourceId && *resourceId == item.resourceId->trimmed();
}

// Works out a new overview without touching any state. None means the push held no usable capacity
// and nothing should change.
std::optional<CloudStorageOverview> cloudStorageOverviewWithSilentCapacity(const CloudStorageOverview &current,
                                                                           const QJsonObject &params)
{
    if (params.isEmpty())
        return std::nullopt;
    const std::optional<double> pushedUsed = parseCloudQuotaGbFromSilentWire(params.value(u"usedBytes"_s));
    const std::optional<double> pushedTotal = parseCloudQuotaGbFromSilentWire(params.value(u"totalBytes"_s));
    if (!pushedUsed && !pushedTotal)
        return std::nullopt;
    // A push may carry only one of the two numbers; the other keeps its current value.
    const double used = pushedUsed.value_or(current.usedGb);
    const double total = pushedTotal.value_or(current.totalGb);
    double percent = current.usedPercent;
    // Derives a percentage where there is none yet: 50 of 200 GB gives 25.
    if (percent <= 0 && total > 0 && used > 0)
        percent = used / total * 100;
    // Space used without any quota counts as completely full; the ratio cannot be computed with a
    // total of zero.
    if (total <= 0 && used > 0 && percent < 100)
        percent = 100;
    // At or over quota the percentage may not lag behind the ratio: with 90 shown, 210 of 200 GB
    // raises it to 105.
    if (total > 0 && used >= total)
        percent = std::max(percent, used / total * 100);
    percent = std::max(percent, 0.0);
    // With both numbers at zero the storage is not called full, even when uploads are not allowed.
    // Otherwise a ban on uploads alone is enough: 10 of 200 GB without allowUpload is full.
    bool full = false;
    if (used > 0 || total > 0)
        full = !current.allowUpload || percent >= 100 || (total > 0 && used >= total) || (total <= 0 && used > 0);

    // Starts from a copy so that fields the push says nothing about, such as allowUpload, survive.
    CloudStorageOverview next = current;
    next.usedGb = used;
    next.totalGb = total;
    next.usedPercent = percent;
    next.isFull = full;
    const std::optional<QString> planLabel = cloudStoragePlanLabel(current.planCode);
    next.capacityLabel = formatCloudCapacityLabelLtr(planLabel, total);
    next.usedLabel = formatCloudUsedHeaderGb(used);
    // A plan label already present wins over the one derived from the plan code.
    next.planLabel = current.planLabel ? current.planLabel : planLabel;
    return next;
}

// Refreshes only while the panel is active, and otherwise hands back a task that has nothing to
// do, so callers can await either way. The base method is not virtual: this one hides it, and a
// call through the base type would skip the panel check.
QCoro::Task<> CloudStorageOverviewNotifier::refreshSilently()
{
    if (!ref().isAlive() || !ref().read(cloudStoragePanelActiveProvider))
        return []() -> QCoro::Task<> { co_return; }();
    return QuietAsyncNotifier<CloudStorageOverview>::refreshSilently();
}

void CloudStorageOverviewNotifier::applySilentCapacityFromParams(const QJsonObject &params)
{
    const std::optional<CloudStorageOverview> current = currentValue();
    if (!current)
        return;
    if (std::optional<CloudStorageOverview> next = cloudStorageOverviewWithSilentCapacity(*current, params))
        setDataIfChanged(std::move(*next));
}

void CloudStorageOverviewNotifier::watchInputs(Ref &ref)
{
    // Selects the user id alone, so other changes of the auth state do not cause a reload.
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
}

QCoro::Task<AsyncResult<CloudStorageOverview>> CloudStorageOverviewNotifier::fetch(Ref ref)
{
    const std::optional<QString> userId = trimmedId(ref.read(authStateProvider).userId);
    // Lives in the coroutine frame and so outlasts the request awaited below.
    const CloudStorageOverviewRepository repository;
    QCoro::Task<std::optional<CloudStorageOverview>> loading = repository.loadOverview(userId);
    const std::optional<CloudStorageOverview> overview = co_await std::move(loading);
    if (!overview)
        co_return AsyncError {S::current().settingsCloudLoadFailed(), {}};
    co_return *overview;
}

QCoro::Task<AsyncResult<CloudFileListPage>> CloudStorageFilesNotifier::build(Ref ref)
{
    // Registered before the coroutine starts and before ref is moved into it.
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
    return buildIn(this, std::move(ref));
}

// A reload started while the build ran chose another filter or order: the
// build answers with that one, so it never puts back an older list.
QCoro::Task<AsyncResult<CloudFileListPage>> CloudStorageFilesNotifier::buildIn(CloudStorageFilesNotifier *self, Ref ref)
{
    for (;;) {
        // Remembers which choice this request is for. If it starts at 0 and a reload raises the
        // counter to 1 during the await, the page is discarded and the loop fetches again with the
        // new filter and order.
        const int generation = self->m_reloadGeneration;
        QCoro::Task<AsyncResult<CloudFileListPage>> fetching = fetchPage(self->m_filter, self->m_sort);
        AsyncResult<CloudFileListPage> result = co_await std::move(fetching);
        // The Ref is tested first, so self is not touched once the build is dead; the loop then
        // ends with whatever result it has.
        if (!ref.isAlive() || generation == self->m_reloadGeneration)
            co_return result;
    }
}

QCoro::Task<AsyncResult<CloudFileListPage>> CloudStorageFilesNotifier::fetchPage(CloudTypeFilter filter,
                                                                                 CloudFileSort sort)
{
    const CloudFileGroupRepository repository;
    QCoro::Task<std::optional<CloudFileListPage>> fetching = repository.fetchFileGroups(filter, sort);
    const std::optional<CloudFileListPage> page = co_await std::move(fetching);
    if (!page)
        co_return AsyncError {S::current().settingsCloudFilesLoadFailed(), {}};
    co_return *page;
}

// Stores the choice, then loads it. The choice is kept even when the panel is inactive, so a later
// build uses it, but the result is shown only if the panel is active at the end.
QCoro::Task<> CloudStorageFilesNotifier::reload(CloudTypeFilter filter, CloudFileSort sort)
{
    // Comes before the fields change: a rebuild started here takes the old generation and notices
    // the increment below. It also makes ref() return the current build's Ref.
    static_cast<void>(state());
    m_filter = filter;
    m_sort = sort;
    // Numbers this reload. If a second one raises the counter from 5 to 6, the first finds 6 after
    // its await and drops its page.
    const int generation = ++m_reloadGeneration;
    const Ref owner = ref();
    if (owner.isAlive() && owner.read(cloudStoragePanelActiveProvider))
        setState(AsyncValue<CloudFileListPage>::loading());
    QCoro::Task<AsyncResult<CloudFileListPage>> fetching = fetchPage(filter, sort);
    const AsyncResult<CloudFileListPage> result = co_await std::move(fetching);
    // A rebuild, a newer reload or a closed panel owns the state now.
    if (!owner.isAlive() || generation != m_reloadGeneration || !owner.read(cloudStoragePanelActiveProvider))
        co_return;
    if (result.isSuccess())
        setState(AsyncValue<CloudFileListPage>::data(result.value()));
    else
        setState(AsyncValue<CloudFileListPage>::failed(result.error()));
}

std::optional<CloudFileListPage> CloudStorageFilesNotifier::loadedPage() const
{
    const AsyncValue<CloudFileListPage> &current = state();
    if (current.isLoading() || current.hasError())
        return std::nullopt;
    return current.value();
}

// Puts a pushed file at the front of the loaded list, replacing the row with the same group id.
// False means nothing changed: the filter excludes the item's kind, or no page is loaded.
bool CloudStorageFilesNotifier::applySilentFileUpsert(const CloudFileGroupItem &item)
{
    if (m_filter != CloudTypeFilter::all && m_filter != item.kind)
        return false;
    std::optional<CloudFileListPage> page = loadedPage();
    if (!page)
        return false;
    const qsizetype before = page->items.size();
    const auto same = std::find_if(page->items.begin(), page->items.end(),
                                   [&item](const CloudFileGroupItem &row) { return row.groupId == item.groupId; });
    if (same != page->items.end())
        page->items.erase(same);
    const bool removed = page->items.size() < before;
    page->items.prepend(item);
    // Only a new file raises the total. With 20 rows of 57, a new one gives 21 of 58, a replaced
    // one leaves 20 of 57.
    if (!removed)
        ++page->total;
    setState(AsyncValue<CloudFileListPage>::data(std::move(*page)));
    return true;
}

// Removes all loaded rows that match either id. It answers false and notifies no one when both ids
// are missing or empty, no page is loaded or no row matches.
bool CloudStorageFilesNotifier::applySilentFileDeleted(const std::optional<QString> &groupId,
                                                       const std::optional<QString> &resourceId)
{
    if ((!groupId || groupId->isEmpty()) && (!resourceId || resourceId->isEmpty()))
        return false;
    std::optional<CloudFileListPage> page = loadedPage();
    if (!page)
        return false;
    const qsizetype removed = page->items.removeIf(
        [&](const CloudFileGroupItem &row) { return cloudFileGroupItemMatchesDeleteIds(row, groupId, resourceId); });
    if (removed == 0)
        return false;
    // Keeps the total from going below zero: 5 less 2 gives 3, 1 less 2 gives 0. The upper bound
    // is itself raised to at least 0, because std::clamp requires that it is not below the lower
    // one.
    page->total = std::clamp(page->total - int(removed), 0, std::max(page->total, 0));
    setState(AsyncValue<CloudFileListPage>::data(std::move(*page)));
    return true;
}

void cloudFilesApplySilentUpsert(ProviderContainer &container, const QJsonObject &params)
{
    if (params.isEmpty())
        return;
    // Parameters that do not parse into an item are ignored. Whether the list changed is of no
    // interest here.
    if (const std::optional<CloudFileGroupItem> item = CloudFileGroupRepository::parseFileGroupItem(params))
        static_cast<void>(container.notifier(cloudStorageFilesProvider)->applySilentFileUpsert(*item));
}

void cloudFilesApplySilentDeleted(ProviderContainer &container, const std::optional<QString> &groupId,
                                  const std::optional<QString> &resourceId)
{
    static_cast<void>(container.notifier(cloudStorageFilesProvider)->applySilentFileDeleted(groupId, resourceId));
}

// Calls the method on the holder's own type, so the active panel check applies.
QCoro::Task<> cloudOverviewRefreshSilently(ProviderContainer &container)
{
    return container.notifier(cloudStorageOverviewProvider)->refreshSilently();
}

void cloudOverviewApplySilentCapacity(ProviderContainer &container, const QJsonObject &params)
{
    container.notifier(cloudStorageOverviewProvider)->applySilentCapacityFromParams(params);
}

} // namespace nolk
