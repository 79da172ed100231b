/*
 * Turns a billing record into the two texts a list row shows, its title and its status word. A
 * title can come from the SKU code, taken apart by pattern, or from the record's own fields, and
 * the product type decides which source is asked first. The status is a chain of tests over scene,
 * order status and payment status in which the first match wins, so the order of the tests is part
 * of the result. Scene, order status, plan type and SKU code are trimmed and upper-cased before
 * they are compared.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/billing/billing_formatters.h"
#include "app/services/billing/billing_models.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString planNameOfWire(const QString &wire)
{
    return billingPlanDisplayName(parseBillingPlanCode(QJsonValue(wire)));
}

} // namespace

// The patterns are anchored at both ends, so a code with extra text matches none and gives
// nullopt, which sends title() on to its next source. For example " recording_addon_pro_10h " is
// normalised first and then yields the "10" for the add-on text, the tier word being matched but
// not captured.
std::optional<QString> billingTitleFromSkuCode(const S &s, const QString &skuCode)
{
    static const QRegularExpression points(u"^POINTS_(\\d+)$"_s);
    static const QRegularExpression recording(u"^RECORDING_ADDON_(?:PLUS_|PRO_|MAX_)?(\\d+)H$"_s);
    static const QRegularExpression cloud(u"^CLOUD_ADDON_(\\d+)G$"_s);
    static const QRegularExpression plan(u"^(PLUS|PRO|MAX)_(MONTHLY|QUARTERLY|YEARLY)$"_s);
    const QString code = skuCode.trimmed().toUpper();
    if (code.isEmpty())
        return std::nullopt;
    if (const QRegularExpressionMatch m = points.match(code); m.hasMatch()) {
        // Digits too long for a number are shown as sent.
        bool ok = false;
        const qint64 amount = m.captured(1).toLongLong(&ok);
        return s.billingOrderPointsWithAmount(ok ? formatBillingGroupedInt(amount) : m.captured(1));
    }
    if (const QRegularExpressionMatch m = recording.match(code); m.hasMatch())
        return s.billingOrderRecordingAddon(m.captured(1));
    if (const QRegularExpressionMatch m = cloud.match(code); m.hasMatch())
        return s.billingOrderCloudAddon(m.captured(1));
    if (const QRegularExpressionMatch m = plan.match(code); m.hasMatch())
        return s.billingOrderPlanCycle(planNameOfWire(m.captured(1)),
                                       billingCycleLabel(s, parseBillingCycle(QJsonValue(m.captured(2)))));
    return std::nullopt;
}

QString SubscriptionBillingItem::title(const S &s) const
{
    const std::optional<QString> fromSku = billingTitleFromSkuCode(s, skuCode.value_or(QString()));
    // A lone dash stands for a missing product name; points and add-ons then get a generic word
    // instead.
    const bool noName = productName == u"—";
    if (productType == BillingProductType::points) {
        // The amount on the record outranks the SKU code; zero, negative or absent amounts fall
        // through to it.
        if (pointsAmount.value_or(0) > 0)
            return s.billingOrderPointsWithAmount(formatBillingGroupedInt(*pointsAmount));
        if (fromSku)
            return *fromSku;
        return noName ? s.billingOrderPoints() : productName;
    }
    if (productType == BillingProductType::addon) {
        if (fromSku)
            return *fromSku;
        return noName ? s.billingOrderAddon() : productName;
    }
    // From here on the product is neither points nor an add-on and is titled as a plan: plan code
    // first, then SKU code, then product name.
    const QString name = planCode ? billingPlanDisplayName(*planCode) : QString();
    const QString cycle = billingCycleLabel(s, billingCycle);
    if (!name.isEmpty())
        return cycle.isEmpty() ? name : s.billingOrderPlanCycle(name, cycle);
    if (fromSku)
        return *fromSku;
    // Last resort for the cycle, read from the plan type when neither plan code nor SKU code gave
    // a title; an unknown word leaves the product name alone.
    const QString type = planType.value_or(QString()).trimmed().toUpper();
    QString word;
    if (type == u"MONTHLY")
        word = s.billingOrderMonthly();
    else if (type == u"QUARTERLY")
        word = s.billingOrderQuarterly();
    else if (type == u"YEARLY")
        word = s.billingOrderYearly();
    return word.isEmpty() ? productName : s.billingOrderPlanCycle(productName, word);
}

QString SubscriptionBillingItem::statusLabel(const S &s) const
{
    const QString scene = purchaseScene.value_or(QString()).trimmed().toUpper();
    // Tested before everything else, so a benefit reads as active whatever its order or payment
    // status says.
    if (recordType.value_or(QString()).trimmed() == u"BENEFIT_RECORD" || scene == u"BENEFIT")
        return s.billingStatusActive();
    if (scene == u"FIRST_PURCHASE")
        return s.billingStatusFirstPurchase();
    // Stands ahead of the order status, so an order still marked PAID whose payment was refunded
    // reads as refunded.
    if (scene == u"REFUND" || paymentStatus == BillingPaymentStatus::refunded)
        return s.billingStatusRefunded();
    const QString order = orderStatus.value_or(QString()).trimmed().toUpper();
    if (order == u"PAID" || order == u"ACTIVE" || order == u"SUCCESS")
        return s.billingStatusPaid();
    if (order == u"CLOSED" || order == u"CANCELLED" || order == u"CANCELED")
        return s.billingStatusClosed();
    if (order == u"CREATED" || order == u"PENDING" || order == u"PROCESSING")
        return s.billingStatusProcessing();
    if (order == u"FAILED" || order == u"FAIL")
        return s.billingStatusFailed();
    if (order == u"REFUNDED")
        return s.billingStatusRefunded();
    // Reached when the order status is empty or a word not listed above. There is no default
    // label, so a compiler can warn about a new enumerator.
    switch (paymentStatus) {
    case BillingPaymentStatus::paid: return s.billingStatusPaid();
    case BillingPaymentStatus::failed: return s.billingStatusFailed();
    case BillingPaymentStatus::refunded: return s.billingStatusRefunded();
    case BillingPaymentStatus::processing: break;
    }
    return s.billingStatusProcessing();
}

} // namespace nolk
