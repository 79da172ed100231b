#pragma once

#include "app/services/billing/billing_models.h"
#include "runtime/async/result.h"

#include <qcoro/qcorotask.h>

namespace nolk {

// The billing endpoints of /pellax-management over the process-wide HTTP client.
class BillingRepository final {
public:
    static constexpr QStringView kSubscriptionStatusPath = u"/pellax-management/api/billing/subscription/status";
    static constexpr QStringView kUsageSummaryPath = u"/pellax-management/api/v1/billing/usage/summary";
    static constexpr QStringView kPendingSubscriptionsPath = u"/pellax-management/api/billing/subscription/pending";
    static constexpr QStringView kPointsSummaryPath = u"/pellax-management/api/v1/billing/points/summary";

    [[nodiscard]] QCoro::Task<Result<SubscriptionStatus, BillingApiException>> fetchSubscriptionStatus() const;
    [[nodiscard]] QCoro::Task<Result<UsageSummary, BillingApiException>> fetchUsageSummary() const;
    [[nodiscard]] QCoro::Task<Result<PointsSummary, BillingApiException>> fetchPointsSummary() const;
    [[nodiscard]] QCoro::Task<Result<PendingSubscriptionsResult, BillingApiException>>
    fetchPendingSubscriptions() const;
};

} // namespace nolk
