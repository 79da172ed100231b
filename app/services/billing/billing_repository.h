#pragma once

#include "app/network/http/api_http_types.h"
#include "app/services/billing/billing_models.h"
#include "runtime/async/result.h"

#include <qcoro/qcorotask.h>

#include <variant>

namespace nolk {

// A refused envelope, or the HTTP client's own error (transport, or a status
// outside 2xx) as it came.
using BillingError = std::variant<BillingApiException, ApiHttpError>;
template<typename T>
using BillingResult = Result<T, BillingError>;

// The refused envelope, or null for a transport error.
const BillingApiException *billingApiExceptionOf(const BillingError &error);
QString describeBillingError(const BillingError &error);

// The billing endpoints of /pellax-management over the process-wide HTTP
// client. Every call answers its model or the error; only the cashier offers
// never fail.
class BillingRepository final {
public:
    static constexpr QStringView kSubscriptionStatusPath = u"/pellax-management/api/billing/subscription/status";
    static constexpr QStringView kPlansListPath = u"/pellax-management/api/v1/billing/plans/list";
    static constexpr QStringView kUsageSummaryPath = u"/pellax-management/api/v1/billing/usage/summary";
    static constexpr QStringView kPointsSummaryPath = u"/pellax-management/api/v1/billing/points/summary";
    static constexpr QStringView kAddonsListPath = u"/pellax-management/api/v1/billing/addons/list";
    static constexpr QStringView kPointsPackagesPath = u"/pellax-management/api/v1/billing/points/packages/list";
    static constexpr QStringView kOrdersPath = u"/pellax-management/api/billing/orders";
    static constexpr QStringView kPendingSubscriptionsPath = u"/pellax-management/api/billing/subscription/pending";
    static constexpr QStringView kCashierOffersPath = u"/pellax-management/api/billing/offers/cashier";
    static constexpr QStringView kCheckoutSessionPath
        = u"/pellax-management/api/billing/payment/stripe/checkout-session";
    static constexpr QStringView kOrderDetailPath = u"/pellax-management/api/v1/billing/payment/order/detail";
    static constexpr QStringView kCustomerPortalPath = u"/pellax-management/api/billing/subscription/customer-portal";
    static constexpr QStringView kInvoiceApplyPath = u"/pellax-management/api/billing/invoice/apply";
    static constexpr QStringView kInvoiceResendPath = u"/pellax-management/api/billing/invoice/resend";
    static constexpr QStringView kUsageRecordsPath = u"/pellax-management/api/v1/billing/usage/records";
    // The refusal the subscription panel shows as usage being unavailable.
    static constexpr QStringView kUsageUnavailableCode = u"BILLING_USAGE_UNAVAILABLE";

    [[nodiscard]] QCoro::Task<BillingResult<SubscriptionStatus>> fetchSubscriptionStatus() const;
    [[nodiscard]] QCoro::Task<BillingResult<BillingPlansCatalog>> fetchPlansList() const;
    [[nodiscard]] QCoro::Task<BillingResult<UsageSummary>> fetchUsageSummary() const;
    [[nodiscard]] QCoro::Task<BillingResult<PointsSummary>> fetchPointsSummary() const;
    // The recording add-ons.
    [[nodiscard]] QCoro::Task<BillingResult<BillingAddonsCatalog>> fetchAddonsList() const;
    [[nodiscard]] QCoro::Task<BillingResult<PointsPackagesCatalog>> fetchPointsPackages() const;
    // The last 12 months, first 50 records; every product type without one.
    [[nodiscard]] QCoro::Task<BillingResult<QList<SubscriptionBillingItem>>>
    fetchBillingOrders(std::optional<BillingProductType> productType) const;
    [[nodiscard]] QCoro::Task<BillingResult<PendingSubscriptionsResult>> fetchPendingSubscriptions() const;
    // The fallback offers on any failure.
    [[nodiscard]] QCoro::Task<BillingCashierOffers> fetchCashierOffers() const;
    [[nodiscard]] QCoro::Task<BillingResult<StripeCheckoutSession>>
    createStripeCheckoutSession(QString skuCode, std::optional<QString> offerId = std::nullopt) const;
    [[nodiscard]] QCoro::Task<BillingResult<PaymentOrderStatus>> fetchPaymentOrderStatus(QString orderNo) const;
    [[nodiscard]] QCoro::Task<BillingResult<StripeCustomerPortal>> createStripeCustomerPortal() const;
    [[nodiscard]] QCoro::Task<Result<void, BillingError>> submitInvoiceApplication(QJsonObject application) const;
    [[nodiscard]] QCoro::Task<Result<void, BillingError>> resendInvoiceEmail(QString email, QString orderId) const;
    // The first 20 records.
    [[nodiscard]] QCoro::Task<BillingResult<UsageRecordsPage>> fetchUsageRecords(BillingAbilityCode abilityCode) const;

    // Where the hosted checkout returns the browser: the share site's result
    // page with the status word.
    static QString stripeCheckoutResultUrl(const QString &status);
    // Where the customer portal returns: the product's public web page.
    static QString customerPortalReturnUrl();
};

} // namespace nolk
