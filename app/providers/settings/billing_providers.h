#pragma once

#include "app/providers/quiet_async_notifier.h"
#include "app/services/billing/billing_models.h"
#include "runtime/state/provider.h"
#include "runtime/state/provider_family.h"
#include "runtime/state/state_provider.h"

#include <memory>

namespace nolk {

class BillingRepository;
class ProviderContainer;

namespace seam {
enum class NeighbourHolder;
}

// The billing client over the process-wide HTTP client.
std::shared_ptr<const BillingRepository> makeBillingRepository();
extern const Provider<std::shared_ptr<const BillingRepository>> billingRepositoryProvider;

class SubscriptionStatusNotifier final : public QuietAsyncNotifier<SubscriptionStatus> {
public:
    // True when the fetched status differs from the shown one (or none was
    // shown); an unchanged status keeps the shown value. False on failure.
    [[nodiscard]] QCoro::Task<bool> refreshIfChanged();
    // Shows the given status at once.
    void applySilentStatus(SubscriptionStatus status);

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<SubscriptionStatus>> fetch(Ref ref) override;

private:
    [[nodiscard]] static QCoro::Task<bool> refreshIfChangedIn(SubscriptionStatusNotifier *self, Ref ref);
};

class UsageSummaryNotifier final : public QuietAsyncNotifier<UsageSummary> {
protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<UsageSummary>> fetch(Ref ref) override;
};

// Not eligible for every user, without a request.
class TrialEligibilityNotifier final : public AsyncNotifier<TrialEligibility> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<TrialEligibility>> build(Ref ref) override;
};

// The billing holders below load for the signed-in user and again when the
// user or the environment changes; a refused or failed load is their error,
// with the BillingApiException or the ApiHttpError as its detail.
class BillingPlansNotifier final : public AsyncNotifier<BillingPlansCatalog> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<BillingPlansCatalog>> build(Ref ref) override;
};

class PointsSummaryNotifier final : public AsyncNotifier<PointsSummary> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<PointsSummary>> build(Ref ref) override;
    // Fetches the balance without a loading state; on failure shows the
    // balance shown before and answers false.
    [[nodiscard]] QCoro::Task<bool> refreshWithStatus();
    [[nodiscard]] QCoro::Task<> refreshSilently();
    // Shows the pushed balance without a request; a negative one is ignored.
    void applySilentBalance(qint64 balance);

private:
    [[nodiscard]] static QCoro::Task<bool> refreshWithStatusIn(PointsSummaryNotifier *self, Ref ref);
};

class RecordingAddonsNotifier final : public AsyncNotifier<BillingAddonsCatalog> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<BillingAddonsCatalog>> build(Ref ref) override;
};

class PointsPackagesNotifier final : public AsyncNotifier<PointsPackagesCatalog> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<PointsPackagesCatalog>> build(Ref ref) override;
};

// The billing records of the product type the records view chose.
class BillingOrdersNotifier final : public AsyncNotifier<QList<SubscriptionBillingItem>> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<QList<SubscriptionBillingItem>>> build(Ref ref) override;
};

class PendingSubscriptionsNotifier final : public AsyncNotifier<PendingSubscriptionsResult> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<PendingSubscriptionsResult>> build(Ref ref) override;
};

class UsageRecordsNotifier final : public AsyncNotifier<UsageRecordsPage> {
public:
    explicit UsageRecordsNotifier(BillingAbilityCode abilityCode)
        : m_abilityCode(abilityCode)
    {
    }
    [[nodiscard]] QCoro::Task<AsyncResult<UsageRecordsPage>> build(Ref ref) override;

private:
    BillingAbilityCode m_abilityCode;
};

extern const AsyncNotifierProvider<SubscriptionStatusNotifier> subscriptionStatusProvider;
extern const AsyncNotifierProvider<BillingPlansNotifier> billingPlansProvider;
extern const AsyncNotifierProvider<UsageSummaryNotifier> usageSummaryProvider;
extern const AsyncNotifierProvider<PointsSummaryNotifier> pointsSummaryProvider;
// The product type of the billing records; none lists every type.
extern const StateProvider<std::optional<BillingProductType>> productTypeFilterProvider;
extern const AsyncNotifierProvider<BillingOrdersNotifier> billingOrdersProvider;
extern const Family<AsyncNotifierProvider<UsageRecordsNotifier>, BillingAbilityCode> usageRecordsProvider;
extern const AsyncNotifierProvider<TrialEligibilityNotifier> trialEligibilityProvider;
extern const AsyncNotifierProvider<RecordingAddonsNotifier> recordingAddonsProvider;
extern const AsyncNotifierProvider<PointsPackagesNotifier> pointsPackagesProvider;
extern const AsyncNotifierProvider<PendingSubscriptionsNotifier> pendingSubscriptionsProvider;

// Invalidates the billing list holder the app state names; false for a
// holder of another subsystem.
bool invalidateBillingListHolder(ProviderContainer &container, seam::NeighbourHolder holder);

// Every billing holder, in their order: from a holder's build or step...
void invalidateBillingCaches(const Ref &ref);
// ...and from a view's container.
void invalidateBillingCachesForWidget(ProviderContainer &container);

} // namespace nolk
