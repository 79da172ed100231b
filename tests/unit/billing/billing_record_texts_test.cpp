/*
 * Checks the texts a billing record shows: the title read from a SKU code, the title picked for a
 * whole item, and the status label. Each test is a table of rows run by one loop, with a trace
 * that names the row that failed. Expected texts come from the same localisation object that is
 * passed to the code, so the rows pin down which text is chosen and with what arguments, not its
 * wording. The SKU result tested first is also one step in the fallback order of the item titles.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/billing/billing_formatters.h"
#include "app/services/billing/billing_models.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(BillingRecordTextsTest, SkuCodesNameWhatWasBought)
{
    const S s = S::current();
    // Codes are trimmed and matched whatever their case, so " points_5000 " gives the amount
    // "5,000". Add-on digits stay as written, which is why 05H gives "05". The whole code has to
    // match: a missing number or an extra _BONUS yields no title, and so does FREE as a plan.
    const struct {
        QString sku;
        std::optional<QString> title;
    } rows[] = {
        {u" points_5000 "_s, s.billingOrderPointsWithAmount(u"5,000"_s)},
        {u"POINTS_1234567"_s, s.billingOrderPointsWithAmount(u"1,234,567"_s)},
        {u"RECORDING_ADDON_10H"_s, s.billingOrderRecordingAddon(u"10"_s)},
        {u"RECORDING_ADDON_PRO_05H"_s, s.billingOrderRecordingAddon(u"05"_s)},
        {u"CLOUD_ADDON_50G"_s, s.billingOrderCloudAddon(u"50"_s)},
        {u"pro_yearly"_s, s.billingOrderPlanCycle(u"Pro"_s, s.billingCycleYearly())},
        {u"MAX_QUARTERLY"_s, s.billingOrderPlanCycle(u"Max"_s, s.billingCycleQuarterly())},
        {u"FREE_MONTHLY"_s, std::nullopt},
        {u"RECORDING_ADDON_FREE_10H"_s, std::nullopt},
        {u"POINTS_"_s, std::nullopt},
        {u"POINTS_5000_BONUS"_s, std::nullopt},
        {u"   "_s, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.sku.toStdString());
        // An empty string would not equal std::nullopt, so the last rows require "no title" and
        // not a blank one.
        EXPECT_EQ(billingTitleFromSkuCode(s, row.sku), row.title);
    }
}

// The default dash stands for a missing name: a points item holding it gets the generic title,
// while "Credits" is shown as it is.
SubscriptionBillingItem record(std::optional<BillingProductType> type, QString productName = u"—"_s)
{
    SubscriptionBillingItem item;
    item.productType = type;
    item.productName = std::move(productName);
    return item;
}

TEST(BillingRecordTextsTest, TitlesByProductType)
{
    const S s = S::current();
    using T = BillingProductType;
    struct Row {
        const char *what;
        SubscriptionBillingItem item;
        QString title;
    };
    std::vector<Row> rows;
    // The item is taken by value, so each row keeps a snapshot and the code below can go on
    // changing the same variable.
    auto add = [&rows](const char *what, SubscriptionBillingItem item, QString title) {
        rows.push_back({what, std::move(item), std::move(title)});
    };
    SubscriptionBillingItem item = record(T::points);
    item.pointsAmount = 12000;
    item.skuCode = u"POINTS_5000"_s;
    add("points: the amount wins over the SKU", item, s.billingOrderPointsWithAmount(u"12,000"_s));
    // Zero counts as no amount, so the title moves on to the SKU and its 5,000.
    item.pointsAmount = 0;
    add("points: the SKU without an amount", item, s.billingOrderPointsWithAmount(u"5,000"_s));
    add("points: no SKU, no name", record(T::points), s.billingOrderPoints());
    add("points: the product name", record(T::points, u"Credits"_s), u"Credits"_s);
    item = record(T::addon, u"Extra"_s);
    item.skuCode = u"CLOUD_ADDON_20G"_s;
    add("add-on: the SKU", item, s.billingOrderCloudAddon(u"20"_s));
    add("add-on: no SKU, no name", record(T::addon), s.billingOrderAddon());
    add("add-on: the product name", record(T::addon, u"Extra"_s), u"Extra"_s);
    item = record(T::subscription);
    item.planCode = BillingPlanCode::pro;
    item.billingCycle = BillingCycle::monthly;
    item.skuCode = u"MAX_YEARLY"_s;
    add("plan and cycle win over the SKU", item, s.billingOrderPlanCycle(u"Pro"_s, s.billingCycleMonthly()));
    // The SKU still says MAX_YEARLY here, so a plan code beats it even without a cycle.
    item.billingCycle.reset();
    add("a plan without a cycle", item, u"Pro"_s);
    item = record(std::nullopt, u"Nolk"_s);
    item.skuCode = u"PLUS_QUARTERLY"_s;
    add("no type: the SKU", item, s.billingOrderPlanCycle(u"Plus"_s, s.billingCycleQuarterly()));
    item = record(T::subscription, u"Nolk"_s);
    // With neither plan code nor SKU, the trimmed, lower-case word still adds a yearly label to
    // the product name.
    item.planType = u" yearly "_s;
    add("the plan type word", item, s.billingOrderPlanCycle(u"Nolk"_s, s.billingOrderYearly()));
    item.planType = u"WEEKLY"_s;
    add("another plan type: the product name", item, u"Nolk"_s);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.item.title(s), row.title);
    }
}

TEST(BillingRecordTextsTest, TheStatusChain)
{
    const S s = S::current();
    using P = BillingPaymentStatus;
    // Rows carry conflicting fields to fix the order of checks: benefit, first purchase, refund by
    // scene or payment, order status, then payment status. A PAID order with a refunded payment
    // therefore reads as refunded, but a CREATED order with a paid payment reads as processing.
    // The scene matches in either case, the record type only in capitals.
    const struct {
        const char *what;
        std::optional<QString> recordType, scene, order;
        P payment;
        QString label;
    } rows[] = {
        {"a benefit record", u" BENEFIT_RECORD "_s, u"REFUND"_s, u"FAILED"_s, P::refunded, s.billingStatusActive()},
        {"a benefit scene", std::nullopt, u"benefit"_s, std::nullopt, P::failed, s.billingStatusActive()},
        {"the record type keeps its case", u"benefit_record"_s, std::nullopt, std::nullopt, P::failed,
         s.billingStatusFailed()},
        {"a first purchase", std::nullopt, u"first_purchase"_s, u"REFUNDED"_s, P::refunded,
         s.billingStatusFirstPurchase()},
        {"a refund scene", std::nullopt, u"REFUND"_s, u"PAID"_s, P::paid, s.billingStatusRefunded()},
        {"a refunded payment", std::nullopt, std::nullopt, u"PAID"_s, P::refunded, s.billingStatusRefunded()},
        {"paid order", std::nullopt, std::nullopt, u"success"_s, P::failed, s.billingStatusPaid()},
        {"closed order", std::nullopt, std::nullopt, u"CANCELED"_s, P::failed, s.billingStatusClosed()},
        {"pending order", std::nullopt, std::nullopt, u"CREATED"_s, P::paid, s.billingStatusProcessing()},
        {"failed order", std::nullopt, std::nullopt, u"FAIL"_s, P::paid, s.billingStatusFailed()},
        {"refunded order", std::nullopt, std::nullopt, u"REFUNDED"_s, P::paid, s.billingStatusRefunded()},
        {"unknown order: the payment", std::nullopt, std::nullopt, u"WHATEVER"_s, P::paid, s.billingStatusPaid()},
        {"no order: failed", std::nullopt, std::nullopt, std::nullopt, P::failed, s.billingStatusFailed()},
        {"no order: processing", std::nullopt, std::nullopt, std::nullopt, P::processing, s.billingStatusProcessing()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A new item for each row keeps fields from leaking into the next one.
        SubscriptionBillingItem item;
        item.recordType = row.recordType;
        item.purchaseScene = row.scene;
        item.orderStatus = row.order;
        item.paymentStatus = row.payment;
        EXPECT_EQ(item.statusLabel(s), row.label);
    }
}

} // namespace
} // namespace nolk::test
