#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace nolk {

class S;

// Tolerant readers of billing JSON: a wrong type or a malformed value never
// fails, it takes the stated default.
//
// A string trimmed; any other type gives "".
QString billingText(const QJsonValue &value);
// billingText, or none when that is empty.
std::optional<QString> billingNullableText(const QJsonValue &value);
// An integer as is, another number rounded half away from zero, else the
// text parsed as a decimal integer, else the fallback.
qint64 billingAsInt(const QJsonValue &value, qint64 fallback = 0);
// A number, else its text parsed as a decimal number, else 0.
double billingAsNum(const QJsonValue &value);
// Milliseconds since the epoch: integers below 100000000000 are seconds,
// 0 or less is none; other text is read as ISO-8601.
std::optional<qint64> billingAsTimestampMs(const QJsonValue &value);
// billingText upper-cased, or none when empty.
std::optional<QString> billingParsePayChannel(const QJsonValue &value);

enum class BillingPlanCode { free, plus, pro, max };
enum class BillingCycle { monthly, quarterly, yearly };
enum class BillingAbilityCode { meetingRecording, modelCallPoints };
enum class BillingProductType { subscription, points, addon };
enum class BillingAddonType { recording, cloudStorage };
enum class BillingTrialTimelineType { start, reminder, end, unknown };
enum class BillingPaymentStatus { paid, failed, processing, refunded };
// Whether an order can be invoiced: not at all, on request, being issued, issued.
enum class BillingInvoiceStatus { none, available, pending, issued };

// Wire texts are matched trimmed and upper-cased; numbers by their text form.
BillingPlanCode parseBillingPlanCode(const QJsonValue &value); // free for anything else
std::optional<BillingCycle> parseBillingCycle(const QJsonValue &value);
std::optional<BillingAbilityCode> parseBillingAbilityCode(const QJsonValue &value);
std::optional<BillingProductType> parseBillingProductType(const QJsonValue &value);
std::optional<BillingAddonType> parseBillingAddonType(const QJsonValue &value);
BillingTrialTimelineType parseBillingTrialTimelineType(const QJsonValue &value);
std::optional<BillingInvoiceStatus> parseBillingInvoiceStatus(const QJsonValue &value);
BillingPaymentStatus billingPaymentStatusOf(const QJsonValue &value);

QString billingPlanCodeWire(BillingPlanCode code); // "FREE"
QString billingCycleWire(BillingCycle cycle); // "MONTHLY"
QString billingAbilityCodeWire(BillingAbilityCode code);
QString billingProductTypeWire(BillingProductType type);
// "Free", "Plus", "Pro", "Max" in every language.
QString billingPlanDisplayName(BillingPlanCode code);
// free 0, plus 1, pro 2, max 3.
int billingPlanRank(BillingPlanCode code);

// Replacements for SubscriptionStatus::copyWith; none keeps the old value.
struct SubscriptionStatusChanges {
    std::optional<BillingPlanCode> planCode;
    std::optional<QString> variantCode;
    std::optional<QString> status;
    std::optional<BillingCycle> billingCycle;
    std::optional<QString> autoRenewStatus;
    std::optional<qint64> startTime;
    std::optional<qint64> expireTime;
    std::optional<QString> sourceChannel;
    std::optional<BillingPlanCode> lastPlanCode;
    std::optional<int> pendingCount;
};

// The signed-in user's subscription; the default value is the empty status.
struct SubscriptionStatus {
    BillingPlanCode planCode = BillingPlanCode::free;
    QString variantCode = QStringLiteral("DEFAULT");
    QString status = QStringLiteral("FREE"); // case as sent
    std::optional<BillingCycle> billingCycle;
    QString autoRenewStatus = QStringLiteral("NOT_APPLICABLE");
    std::optional<qint64> startTime;
    std::optional<qint64> expireTime;
    std::optional<qint64> nextBillingTime;
    std::optional<QString> sourceChannel;
    std::optional<BillingPlanCode> lastPlanCode;
    bool trialUsed = false;
    bool canPurchase = true;
    int pendingCount = 0;

    static SubscriptionStatus fromJson(const QJsonObject &json);
    bool isExpired() const;
    bool isTrialing() const;
    // Not FREE and neither FREE nor EXPIRED: a trial counts as paid.
    bool isPaid() const;
    // The next billing time, trial use and purchase right always carry over.
    SubscriptionStatus copyWith(const SubscriptionStatusChanges &changes) const;

    friend bool operator==(const SubscriptionStatus &, const SubscriptionStatus &) = default;
};

// Equal in what the screens show: plan, status, variant, expiry and pending
// count; false without a previous status.
bool subscriptionStatusSnapshotEquals(const std::optional<SubscriptionStatus> &previous,
                                      const SubscriptionStatus &next);

struct BillingPurchaseOption {
    QString paymentChannel;
    std::optional<qint64> amountMinor; // hundredths of the currency unit
    std::optional<qint64> payableAmountMinor;
    std::optional<QString> currency;
    bool autoRenew = false;

    static BillingPurchaseOption fromJson(const QJsonObject &json);
    friend bool operator==(const BillingPurchaseOption &, const BillingPurchaseOption &) = default;
};

struct BillingPlanVariant {
    QString skuCode;
    BillingCycle billingCycle = BillingCycle::monthly;
    QList<BillingPurchaseOption> purchaseOptions;

    static BillingPlanVariant fromJson(const QJsonObject &json);
    std::optional<BillingPurchaseOption> primaryOption() const;
    // The first option of the first channel that has one, else the first with
    // an amount, else the primary option.
    std::optional<BillingPurchaseOption> optionForChannels(const QStringList &channels) const;
    friend bool operator==(const BillingPlanVariant &, const BillingPlanVariant &) = default;
};

struct BillingPlan {
    BillingPlanCode planCode = BillingPlanCode::free;
    QList<BillingPlanVariant> variants;

    static BillingPlan fromJson(const QJsonObject &json);
    std::optional<BillingPlanVariant> variantExactly(BillingCycle cycle) const;
    // The cycle's variant, else the first; none only without variants.
    std::optional<BillingPlanVariant> variantFor(std::optional<BillingCycle> cycle) const;
    friend bool operator==(const BillingPlan &, const BillingPlan &) = default;
};

struct BillingPlansCatalog {
    QList<BillingPlan> plans;

    static BillingPlansCatalog fromJson(const QJsonObject &json);
    std::optional<BillingPlan> planOf(BillingPlanCode code) const;
    // Monthly, quarterly, yearly: those that some variant has.
    QList<BillingCycle> availableCycles() const;
    friend bool operator==(const BillingPlansCatalog &, const BillingPlansCatalog &) = default;
};

struct BillingPlanEntitlement {
    QString abilityCode; // as sent
    qint64 quotaValue = 0;

    static BillingPlanEntitlement fromJson(const QJsonObject &json);
    friend bool operator==(const BillingPlanEntitlement &, const BillingPlanEntitlement &) = default;
};

struct UsageAbilityItem {
    BillingAbilityCode abilityCode = BillingAbilityCode::meetingRecording;
    qint64 quotaAmount = 0; // seconds of recording, or points
    qint64 usedAmount = 0;

    static UsageAbilityItem fromJson(const QJsonObject &json);
    // used / quota clamped to 0..1; 0 when the quota is below 1.
    double usageRatio() const;
    friend bool operator==(const UsageAbilityItem &, const UsageAbilityItem &) = default;
};

struct UsageSummary {
    std::optional<qint64> periodEndTime;
    std::optional<qint64> quotaResetTime;
    QList<UsageAbilityItem> items;

    static UsageSummary fromJson(const QJsonObject &json);
    std::optional<UsageAbilityItem> itemOf(BillingAbilityCode code) const;
    std::optional<UsageAbilityItem> recording() const { return itemOf(BillingAbilityCode::meetingRecording); }
    std::optional<UsageAbilityItem> modelPoints() const { return itemOf(BillingAbilityCode::modelCallPoints); }
    friend bool operator==(const UsageSummary &, const UsageSummary &) = default;
};

// The user's points (credits).
struct PointsSummary {
    qint64 balance = 0;

    static PointsSummary fromJson(const QJsonObject &json);
    friend bool operator==(const PointsSummary &, const PointsSummary &) = default;
};

struct BillingAddonItem {
    QString skuCode;
    QString title;
    BillingAddonType addonType = BillingAddonType::recording;
    bool eligible = true;
    QList<BillingPurchaseOption> purchaseOptions;
    QList<BillingPlanEntitlement> entitlements;

    static BillingAddonItem fromJson(const QJsonObject &json);
    std::optional<qint64> recordingSeconds() const;
    // Store channels overseas, else Alipay and WeChat without auto-renewal.
    std::optional<BillingPurchaseOption> optionForDesktop(bool overseas) const;
    friend bool operator==(const BillingAddonItem &, const BillingAddonItem &) = default;
};

struct BillingAddonsCatalog {
    QList<BillingAddonItem> addons;

    static BillingAddonsCatalog fromJson(const QJsonObject &json);
    friend bool operator==(const BillingAddonsCatalog &, const BillingAddonsCatalog &) = default;
};

struct PointsPackage {
    QString skuCode;
    qint64 points = 0;
    qint64 bonusPoints = 0;
    QList<BillingPurchaseOption> purchaseOptions;

    static PointsPackage fromJson(const QJsonObject &json);
    // As the add-on's, auto-renewing options included.
    std::optional<BillingPurchaseOption> optionForDesktop(bool overseas) const;
    friend bool operator==(const PointsPackage &, const PointsPackage &) = default;
};

struct PointsPackagesCatalog {
    QList<PointsPackage> packages;

    static PointsPackagesCatalog fromJson(const QJsonObject &json);
    friend bool operator==(const PointsPackagesCatalog &, const PointsPackagesCatalog &) = default;
};

// One billing record.
// The title a SKU code names ("POINTS_5000", "RECORDING_ADDON_PRO_10H",
// "CLOUD_ADDON_50G", "PRO_YEARLY"); none for an empty or other code.
std::optional<QString> billingTitleFromSkuCode(const S &s, const QString &skuCode);

struct SubscriptionBillingItem {
    QString orderId; // store order id, else order number, else SKU
    QString orderNo;
    QString productName;
    double amount = 0; // major units
    std::optional<QString> currency;
    BillingPaymentStatus paymentStatus = BillingPaymentStatus::processing;
    std::optional<QString> orderStatus;
    std::optional<qint64> paidTime;
    std::optional<QString> recordType;
    std::optional<QString> planType;
    std::optional<QString> purchaseScene;
    std::optional<BillingProductType> productType;
    std::optional<BillingPlanCode> planCode;
    std::optional<BillingCycle> billingCycle;
    std::optional<qint64> pointsAmount;
    std::optional<QString> skuCode;
    std::optional<QString> payChannel;
    // None when the server says nothing about invoicing the order.
    std::optional<BillingInvoiceStatus> invoiceStatus;

    static SubscriptionBillingItem fromRaw(const QJsonObject &json);
    // What a record list shows: the points, the add-on or the plan and cycle
    // bought, else what the SKU code names, else the product name.
    QString title(const S &s) const;
    // The record's state word: a benefit, a first purchase or a refund first,
    // then the order status, then the payment status.
    QString statusLabel(const S &s) const;
    friend bool operator==(const SubscriptionBillingItem &, const SubscriptionBillingItem &) = default;
};

// The records of an orders answer in the order sent, those without an id dropped.
QList<SubscriptionBillingItem> billingOrdersFromJson(const QJsonObject &content);

struct PendingSubscriptionItem {
    BillingPlanCode planCode = BillingPlanCode::free;
    BillingCycle billingCycle = BillingCycle::monthly;
    std::optional<qint64> startTime;
    std::optional<qint64> expireTime;
    std::optional<qint64> orderTime;

    static PendingSubscriptionItem fromJson(const QJsonObject &json);
    friend bool operator==(const PendingSubscriptionItem &, const PendingSubscriptionItem &) = default;
};

struct PendingSubscriptionsResult {
    QList<PendingSubscriptionItem> items;
    int pendingCount = 0;

    static PendingSubscriptionsResult fromJson(const QJsonObject &json);
    friend bool operator==(const PendingSubscriptionsResult &, const PendingSubscriptionsResult &) = default;
};

struct BillingTrialTimelineNode {
    BillingTrialTimelineType type = BillingTrialTimelineType::unknown;
    qint64 at = 0; // milliseconds, as sent

    static BillingTrialTimelineNode fromJson(const QJsonObject &json);
    friend bool operator==(const BillingTrialTimelineNode &, const BillingTrialTimelineNode &) = default;
};

struct BillingCashierOfferItem {
    QString offerId;
    QString skuCode;
    BillingPlanCode planCode = BillingPlanCode::free;
    BillingCycle billingCycle = BillingCycle::monthly;
    QString currency;
    qint64 amountMinor = 0;
    std::optional<qint64> promoAmountMinor;
    std::optional<qint64> trialDays;
    QList<BillingTrialTimelineNode> trialTimeline;
    std::optional<QString> introText;
    std::optional<QString> saveBadgeText;
    std::optional<QString> trialStartCaption;
    std::optional<QString> trialEndCaption;
    std::optional<QString> trialRenewCaption;

    static BillingCashierOfferItem fromJson(const QJsonObject &json);
    std::optional<BillingTrialTimelineNode> timelineOf(BillingTrialTimelineType type) const;
    friend bool operator==(const BillingCashierOfferItem &, const BillingCashierOfferItem &) = default;
};

// The first-pay cashier's offers; the default value is the fallback offers.
struct BillingCashierOffers {
    bool eligible = false;
    std::optional<QString> reasonCode;
    QString scene = QStringLiteral("FIRST_PAY");
    qint64 serverTime = 0;
    QString timeZone = QStringLiteral("UTC");
    std::optional<QString> allPlansTitle;
    QList<BillingCashierOfferItem> items;
    QList<BillingCashierOfferItem> retentionItems;

    static BillingCashierOffers fromJson(const QJsonObject &json);
    bool shouldShowCashier() const { return eligible && !items.isEmpty(); }
    std::optional<BillingCashierOfferItem> retentionItem() const;
    friend bool operator==(const BillingCashierOffers &, const BillingCashierOffers &) = default;
};

struct StripeCheckoutSession {
    QString orderNo;
    QString chargeAction;
    std::optional<QString> checkoutUrl;

    static StripeCheckoutSession fromJson(const QJsonObject &json);
    QString normalizedChargeAction() const { return chargeAction.trimmed().toUpper(); }
    // Queued to take effect later; nothing to pay now.
    bool isScheduled() const;
    // Charged by the backend on the saved method; the client only waits.
    bool isInPlace() const;
    // Paid on the hosted checkout page in the browser.
    bool shouldOpenCheckout() const;
};

struct PaymentOrderStatus {
    QString paymentStatus; // upper-cased; "" when none
    std::optional<QString> fulfillmentStatus;
    std::optional<QString> nextAction;
    bool entitlementGranted = false;

    static PaymentOrderStatus fromJson(const QJsonObject &json);
    bool isTerminalFailure() const;
};

struct StripeCustomerPortal {
    QString portalUrl;

    static StripeCustomerPortal fromJson(const QJsonObject &json);
};

struct UsageRecord {
    QString title;
    qint64 occurTime = 0; // as sent
    qint64 usedValue = 0;

    static UsageRecord fromJson(const QJsonObject &json);
    friend bool operator==(const UsageRecord &, const UsageRecord &) = default;
};

struct UsageRecordsPage {
    QList<UsageRecord> records;

    static UsageRecordsPage fromJson(const QJsonObject &json);
    friend bool operator==(const UsageRecordsPage &, const UsageRecordsPage &) = default;
};

// Not eligible, 0 days, plan PLUS for every user.
struct TrialEligibility {
    bool eligible = false;
    int trialDays = 0;
    BillingPlanCode planCode = BillingPlanCode::plus;
    QString reason;

    friend bool operator==(const TrialEligibility &, const TrialEligibility &) = default;
};

// A billing envelope the server refused: its code ("UNKNOWN" without one,
// "EMPTY" for a success without content) and message.
struct BillingApiException {
    QString resCode;
    std::optional<QString> resMessage;

    // "CODE: message", or the code alone.
    QString toString() const;
    friend bool operator==(const BillingApiException &, const BillingApiException &) = default;
};

} // namespace nolk
