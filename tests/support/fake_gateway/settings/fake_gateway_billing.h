#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace nolk::test {

// What the billing endpoints answer as their content.
struct FakeBillingData {
    QJsonObject subscriptionStatus;
    QJsonObject plans; // {"plans": [...]}
    QJsonObject usageSummary;
    QJsonObject pointsSummary; // {"balance"}
    QJsonObject addons; // {"addons": [...]}, the recording add-ons
    QJsonObject pointsPackages; // {"packages": [...]}
    QJsonArray orders; // every product type; the route filters by "productType"
    QJsonObject pending; // {"items", "pendingCount"}
    QJsonObject cashierOffers;
    // What a request whose accept-language is Chinese gets; empty: cashierOffers.
    QJsonObject cashierOffersZh;
    QHash<QString, QJsonArray> usageRecords; // by ability code
    // The order state a detail answers, by order number; "PAID" for others.
    QHash<QString, QJsonObject> orderStatuses;
};

// The billing endpoints under /pellax-management: status, plans, usage,
// points, add-ons, packages, orders, pending plans, cashier offers, Stripe
// checkout and portal, order detail, invoices and usage records. A checkout
// address leads to the gateway's own payment page ("/pay/checkout"), where the
// user pays or ends the order; its detail answers pending a few times, then
// the chosen end.
class FakeBillingService final {
public:
    // An application with this tax ID, and a resend to an address of this
    // domain, are refused with the server's message.
    static constexpr QStringView kRefusedTaxNo = u"000000000000000";
    static constexpr QStringView kBouncingDomain = u"@bounce.example";

    static std::shared_ptr<FakeBillingService> install(FakeGateway &gateway, FakeBillingData data = {});

    FakeBillingData &data() { return m_data; }
    // The path answers this instead of its content until cleared (refusals,
    // malformed envelopes, HTTP errors).
    void script(const QString &path, FakeResponse response);
    void clearScript(const QString &path) { m_scripted.remove(path); }
    // The demo's new account: no credits and this month's recording time used up.
    void startNewAccount();
    // A guest: the free plan, without a renewal.
    void startGuestAccount();
    // The usage summary refused as not metered for the account.
    void makeUsageUnavailable();
    // The recording pre-check by the usage and balance here: allowed while
    // recording time is left or the credits cover a start.
    FakePointsService::Account recordingAccount() const;
    // The "invoiceStatus" of the order with this number or store order id;
    // an accepted application issues it.
    QString invoiceStatusOf(const QString &orderId) const;
    void setInvoiceStatus(const QString &orderId, const QString &status);

private:
    FakeBillingService() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeBillingService> &service);

    // An order of the demo's payment page: pending until the user chooses an
    // end there, then pending for a few more polls.
    struct DemoOrder {
        QString end; // "", "paid", "failed", "expired", "closed", "retry"
        int pendingPolls = 0;
        QString sku;
        bool granted = false;
    };
    QJsonObject orderDetail(const QString &orderNo);
    // A paid add-on adds its recording time, a paid package its credits, and
    // either a record of the purchase.
    void grant(const QString &orderNo, const QString &sku);

    FakeBillingData m_data;
    QHash<QString, FakeResponse> m_scripted;
    QHash<QString, DemoOrder> m_demoOrders;
    int m_checkouts = 0;
};

// One SKU of a plan with a Stripe option in USD.
QJsonObject fakeBillingVariant(const QString &plan, const QString &cycle, qint64 amountMinor);
// One billing record.
QJsonObject fakeBillingOrder(const QString &orderNo, const QString &productType, const QString &status,
                             qint64 amountMinor, qint64 paidTimeMs);
// The demo user's billing: every plan by month, quarter and year, records of
// every type and status (some with loosely typed fields), a pending plan,
// cashier offers with a trial timeline and usage records.
FakeBillingData fakeBillingDemoData();
std::shared_ptr<FakeBillingService> addBillingDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
