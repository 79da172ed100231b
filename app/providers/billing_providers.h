#pragma once

#include "app/providers/quiet_async_notifier.h"
#include "app/services/billing/billing_models.h"

namespace nolk {

class ProviderContainer;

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

inline const AsyncNotifierProvider<SubscriptionStatusNotifier> subscriptionStatusProvider {
    QStringLiteral("subscriptionStatusProvider")};
inline const AsyncNotifierProvider<UsageSummaryNotifier> usageSummaryProvider {QStringLiteral("usageSummaryProvider")};
inline const AsyncNotifierProvider<TrialEligibilityNotifier> trialEligibilityProvider {
    QStringLiteral("trialEligibilityProvider")};

// Every billing holder, in their order: from a holder's build or step...
void invalidateBillingCaches(const Ref &ref);
// ...and from a view's container.
void invalidateBillingCachesForWidget(ProviderContainer &container);

} // namespace nolk
