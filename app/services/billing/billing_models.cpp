/*
 * Parses the billing service's JSON into typed models and answers lookups on them. Shared readers
 * turn loosely typed values into text, integers, moments and enum values, and the fromJson
 * functions are built from these, nesting through billingList. Bad input does not raise an error:
 * a field falls back to a default or to none, and list elements that are not objects are dropped.
 * Which fallback applies differs by field, and callers rely on it. Enum values and their wire
 * texts meet in tables that serve both directions.
 */
#include "app/services/billing/billing_models.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Below this an integer moment is seconds.
constexpr qint64 kBillingMillisecondsFloor = 100000000000;
// Doubles at or beyond 2^63 do not fit a qint64.
constexpr double kBillingIntLimit = 9223372036854775808.0;

// Folds letter case and outer blanks, so " pro " and "PRO" find the same table entry.
QString billingWire(const QJsonValue &value)
{
    return jsonTextOrEmpty(value).trimmed().toUpper();
}

std::optional<qint64> billingIntOfReal(double real)
{
    // Must run before the cast, because converting a double that does not fit is undefined. The
    // two bounds differ on purpose: -2^63 itself fits a qint64, while 2^63 does not.
    if (!std::isfinite(real) || real >= kBillingIntLimit || real < -kBillingIntLimit)
        return std::nullopt;
    return qint64(real);
}

// A missing key reads as undefined in Qt, so this treats it the same as an explicit null.
bool billingIsPresent(const QJsonValue &value)
{
    return !value.isNull() && !value.isUndefined();
}

// The first of the keys whose value is neither absent nor null.
QJsonValue billingFirstPresent(const QJsonObject &json, std::initializer_list<QStringView> keys)
{
    // Only presence counts, not content: an empty string or an unreadable value under an earlier
    // key still wins and hides the later keys.
    for (const QStringView key : keys) {
        const QJsonValue value = json.value(key);
        if (billingIsPresent(value))
            return value;
    }
    return QJsonValue::Undefined;
}

std::optional<qint64> billingOptionalInt(const QJsonObject &json, QStringView key)
{
    const QJsonValue value = json.value(key);
    // None means absent or null. A value that is present but unreadable gives billingAsInt's
    // default fallback instead, so the two cases stay apart.
    return billingIsPresent(value) ? std::optional<qint64>(billingAsInt(value)) : std::nullopt;
}

QString billingTextOr(const QJsonValue &value, const QString &fallback)
{
    // The fallback also replaces blank text and values that are not strings.
    const QString text = billingText(value);
    return text.isEmpty() ? fallback : text;
}

bool billingIsTrue(const QJsonValue &value)
{
    // Only a real JSON boolean counts; the text "true" and the number 1 do not.
    return value.isBool() && value.toBool();
}

bool billingIsFalse(const QJsonValue &value)
{
    // Not the opposite of billingIsTrue: an absent value is neither true nor false. A field read
    // with billingIsTrue therefore defaults to false, and one read with !billingIsFalse defaults
    // to true.
    return value.isBool() && !value.toBool();
}

int billingClampedInt(qint64 value)
{
    // Saturates instead of wrapping: 3000000000 becomes 2147483647.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The objects of a list; anything else gives none.
template<typename T>
QList<T> billingList(const QJsonValue &value)
{
    QList<T> list;
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        // Other elements are skipped rather than kept as empty objects, so the result can be
        // shorter than the array. The order of the rest is kept, which matters to lookups that
        // take the first match.
        if (element.isObject())
            list.append(T::fromJson(element.toObject()));
    }
    return list;
}

// Picks one purchase option in three passes: by preferred channel, then the first with an amount,
// then simply the first. It gives none when no candidate is left, which can happen with a
// non-empty list if the filter below removes the options.
std::optional<BillingPurchaseOption> billingOptionForDesktop(const QList<BillingPurchaseOption> &options, bool overseas,
                                                             bool onlyWithoutAutoRenewAtHome)
{
    const QStringList channels
        = overseas ? QStringList {u"APPLE"_s, u"GOOGLE"_s} : QStringList {u"ALIPAY"_s, u"WECHAT"_s};
    QList<BillingPurchaseOption> candidates;
    for (const BillingPurchaseOption &option : options) {
        // The filter drops auto-renewing options only when the flag is set and the user is not
        // overseas; overseas lists pass whole.
        if (overseas || !onlyWithoutAutoRenewAtHome || !option.autoRenew)
            candidates.append(option);
    }
    // The channel loop is the outer one, so channel preference beats list order: at home, a list
    // of WECHAT then ALIPAY gives the ALIPAY option.
    for (const QString &channel : channels) {
        for (const BillingPurchaseOption &option : candidates) {
            if (option.paymentChannel.toUpper() == channel)
                return option;
        }
    }
    for (const BillingPurchaseOption &option : candidates) {
        // Tests for presence, so an amount of 0 counts as an amount.
        if (option.amountMinor)
            return option;
    }
    if (!candidates.isEmpty())
        return candidates.first();
    return std::nullopt;
}

// One row of a table that pairs an enum value with its wire text. The view owns nothing, so it
// must point at text that outlives the table, as the string literals below do.
template<typename E>
struct BillingWire {
    E value;
    QStringView wire;
};

// FREE stands first because billingToWire answers the first row for a value that has none. A new
// plan needs a row here to be read or written.
constexpr BillingWire<BillingPlanCode> kBillingPlanWires[] = {{BillingPlanCode::free, u"FREE"},
                                                              {BillingPlanCode::plus, u"PLUS"},
                                                              {BillingPlanCode::pro, u"PRO"},
                                                              {BillingPlanCode::max, u"MAX"}};
// Reordering this table would change the text written for a cycle without a row, which is now
// MONTHLY.
constexpr BillingWire<BillingCycle> kBillingCycleWires[]
    = {{BillingCycle::monthly, u"MONTHLY"}, {BillingCycle::quarterly, u"QUARTERLY"}, {BillingCycle::yearly, u"YEARLY"}};
constexpr BillingWire<BillingAbilityCode> kBillingAbilityWires[]
    = {{BillingAbilityCode::meetingRecording, u"MEETING_RECORDING"},
       {BillingAbilityCode::modelCallPoints, u"MODEL_CALL_POINTS"}};
constexpr BillingWire<BillingProductType> kBillingProductTypeWires[]
    = {{BillingProductType::subscription, u"SUBSCRIPTION"},
       {BillingProductType::points, u"POINTS"},
       {BillingProductType::addon, u"ADDON"}};
constexpr BillingWire<BillingAddonType> kBillingAddonTypeWires[]
    = {{BillingAddonType::recording, u"RECORDING"}, {BillingAddonType::cloudStorage, u"CLOUD_STORAGE"}};
// NONE is a real status of its own, distinct from the empty optional that an unknown text gives.
constexpr BillingWire<BillingInvoiceStatus> kBillingInvoiceStatusWires[]
    = {{BillingInvoiceStatus::none, u"NONE"},
       {BillingInvoiceStatus::available, u"AVAILABLE"},
       {BillingInvoiceStatus::pending, u"PENDING"},
       {BillingInvoiceStatus::issued, u"ISSUED"}};
constexpr BillingWire<BillingTrialTimelineType> kBillingTimelineWires[]
    = {{BillingTrialTimelineType::start, u"START"},
       {BillingTrialTimelineType::reminder, u"REMINDER"},
       {BillingTrialTimelineType::end, u"END"}};

// The value whose wire text the value's text form is, trimmed and upper-cased.
template<typename E, std::size_t N>
std::optional<E> billingFromWire(const QJsonValue &value, const BillingWire<E> (&table)[N])
{
    // Normalized once before the loop; the table texts must be upper case themselves, because the
    // comparison is exact.
    const QString wire = billingWire(value);
    for (const BillingWire<E> &entry : table) {
        if (entry.wire == wire)
            return entry.value;
    }
    return std::nullopt;
}

template<typename E, std::size_t N>
QString billingToWire(E value, const BillingWire<E> (&table)[N])
{
    for (const BillingWire<E> &entry : table) {
        if (entry.value == value)
            return entry.wire.toString();
    }
    // A value without a row is written as the table's first entry rather than as empty text.
    return table[0].wire.toString();
}

} // namespace

QString billingText(const QJsonValue &value)
{
    // Numbers and booleans are not converted: the JSON number 12 gives empty text, while "12" is
    // kept.
    return value.isString() ? value.toString().trimmed() : QString();
}

std::optional<QString> billingNullableText(const QJsonValue &value)
{
    QString text = billingText(value);
    // Blank text and values that are not strings become none, so a result that is set holds at
    // least one visible character.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
}

// Reads a whole number from a JSON number or from text, and gives the fallback for other types and
// for values out of range.
qint64 billingAsInt(const QJsonValue &value, qint64 fallback)
{
    // Numbers are rounded, halves away from zero, so 2.5 gives 3.
    if (value.isDouble())
        return billingIntOfReal(std::round(value.toDouble())).value_or(fallback);
    if (value.isString()) {
        bool ok = false;
        // Text must already be a whole integer: " 42 " gives 42, but "2.5" gives the fallback,
        // since no rounding happens here.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

double billingAsNum(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return 0;
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    // The finite check is needed because Qt also parses texts such as "inf" and "nan" as doubles.
    // Bad text ends as 0, which cannot be told from a real 0.
    return ok && std::isfinite(parsed) ? parsed : 0;
}

// Accepts a number, a numeric text or an ISO date text, and gives milliseconds since the epoch.
// Other JSON types leave the integer unset and end as none.
std::optional<qint64> billingAsTimestampMs(const QJsonValue &value)
{
    std::optional<qint64> integer;
    if (value.isDouble()) {
        // Drops the fraction here, where billingAsInt would round.
        integer = billingIntOfReal(std::trunc(value.toDouble()));
    } else if (value.isString()) {
        QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        // Digits are tried first, so only text that is not an integer is read as a date.
        if (!ok) {
            // "2024-03-01 00:00:00" is ISO-8601 with a blank for the T.
            if (text.size() > 10 && text.at(10) == u' ')
                text[10] = u'T';
            // A text without an offset is read as local time, so its moment depends on the
            // machine's time zone. The result is in milliseconds already and returns here, past
            // the scaling below.
            const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
            return moment.isValid() ? std::optional<qint64>(moment.toMSecsSinceEpoch()) : std::nullopt;
        }
        integer = parsed;
    }
    // Zero and negative numbers mean no moment.
    if (!integer || *integer <= 0)
        return std::nullopt;
    // 1709251200 lies below the floor, is taken as seconds and becomes 1709251200000; a value
    // already in milliseconds passes unchanged. The product cannot overflow, because only numbers
    // below the floor are multiplied.
    return *integer >= kBillingMillisecondsFloor ? *integer : *integer * 1000;
}

// Channels stay as upper-case text instead of an enum, so one this code does not know is kept.
std::optional<QString> billingParsePayChannel(const QJsonValue &value)
{
    const std::optional<QString> text = billingNullableText(value);
    return text ? std::optional<QString>(text->toUpper()) : std::nullopt;
}

BillingPlanCode parseBillingPlanCode(const QJsonValue &value)
{
    // Unknown, blank and missing codes become FREE. A caller that must tell "no plan" from FREE
    // has to check the value before parsing it.
    return billingFromWire(value, kBillingPlanWires).value_or(BillingPlanCode::free);
}

std::optional<BillingCycle> parseBillingCycle(const QJsonValue &value)
{
    // Unlike a plan code, an unknown cycle stays none here; callers that need one supply monthly
    // themselves.
    return billingFromWire(value, kBillingCycleWires);
}

std::optional<BillingAbilityCode> parseBillingAbilityCode(const QJsonValue &value)
{
    return billingFromWire(value, kBillingAbilityWires);
}

std::optional<BillingProductType> parseBillingProductType(const QJsonValue &value)
{
    return billingFromWire(value, kBillingProductTypeWires);
}

std::optional<BillingAddonType> parseBillingAddonType(const QJsonValue &value)
{
    return billingFromWire(value, kBillingAddonTypeWires);
}

std::optional<BillingInvoiceStatus> parseBillingInvoiceStatus(const QJsonValue &value)
{
    return billingFromWire(value, kBillingInvoiceStatusWires);
}

BillingTrialTimelineType parseBillingTrialTimelineType(const QJsonValue &value)
{
    // Unknown node types get a value of their own, so such a node stays in the list without
    // passing for a start, reminder or end.
    return billingFromWire(value, kBillingTimelineWires).value_or(BillingTrialTimelineType::unknown);
}

// Folds several status texts into four outcomes. Text that matches no list, including empty text,
// counts as processing, so a new status from the service is not taken for a payment or a failure.
BillingPaymentStatus billingPaymentStatusOf(const QJsonValue &value)
{
    const QString text = billingText(value).toUpper();
    if (text == u"PAID" || text == u"ACTIVE" || text == u"SUCCESS")
        return BillingPaymentStatus::paid;
    if (text == u"FAILED" || text == u"FAIL" || text == u"CLOSED" || text == u"CANCELLED" || text == u"CANCELED")
        return BillingPaymentStatus::failed;
    if (text == u"REFUNDED")
        return BillingPaymentStatus::refunded;
    return BillingPaymentStatus::processing;
}

QString billingPlanCodeWire(BillingPlanCode code)
{
    return billingToWire(code, kBillingPlanWires);
}

QString billingCycleWire(BillingCycle cycle)
{
    return billingToWire(cycle, kBillingCycleWires);
}

QString billingAbilityCodeWire(BillingAbilityCode code)
{
    return billingToWire(code, kBillingAbilityWires);
}

QString billingProductTypeWire(BillingProductType type)
{
    return billingToWire(type, kBillingProductTypeWires);
}

QString billingPlanDisplayName(BillingPlanCode code)
{
    // The names are fixed and not localized.
    switch (code) {
    case BillingPlanCode::free: return u"Free"_s;
    case BillingPlanCode::plus: return u"Plus"_s;
    case BillingPlanCode::pro: return u"Pro"_s;
    case BillingPlanCode::max: return u"Max"_s;
    }
    return u"Free"_s;
}

int billingPlanRank(BillingPlanCode code)
{
    // The rank is the enumerator's number, so the declaration order of the enum decides which plan
    // counts as higher. Reordering it changes the plan comparisons.
    return int(code);
}

SubscriptionStatus SubscriptionStatus::fromJson(const QJsonObject &json)
{
    // An untouched instance that supplies the fallback texts below, so the defaults are stated
    // only in the type.
    const SubscriptionStatus d;
    SubscriptionStatus s;
    const QJsonValue planCode = json.value(u"planCode");
    // A blank planCode also falls back to currentPlanType, which billingFirstPresent would not do,
    // as it stops at an empty string.
    s.planCode = parseBillingPlanCode(billingText(planCode).isEmpty() ? json.value(u"currentPlanType") : planCode);
    s.variantCode = billingTextOr(json.value(u"variantCode"), d.variantCode);
    s.status = billingTextOr(json.value(u"status"), d.status);
    // currentPlanType can carry a cycle as well as a plan. With only "YEARLY" there, the cycle is
    // yearly and the plan above parses as FREE. A billingCycle that is present but unknown gives
    // none without trying the second key.
    s.billingCycle = parseBillingCycle(billingFirstPresent(json, {u"billingCycle", u"currentPlanType"}));
    s.autoRenewStatus = billingTextOr(json.value(u"autoRenewStatus"), d.autoRenewStatus);
    s.startTime = billingAsTimestampMs(billingFirstPresent(json, {u"startTime", u"startAt"}));
    s.expireTime = billingAsTimestampMs(billingFirstPresent(json, {u"expireTime", u"expireAt", u"expire_at"}));
    s.nextBillingTime = billingAsTimestampMs(json.value(u"nextBillingTime"));
    s.sourceChannel = billingNullableText(json.value(u"sourceChannel"));
    const QJsonValue lastPlan = billingFirstPresent(json, {u"lastPlanType", u"lastPlanCode"});
    // Parsing blank text would record FREE as the last plan, so the field is set only when there
    // is text.
    if (!billingText(lastPlan).isEmpty())
        s.lastPlanCode = parseBillingPlanCode(lastPlan);
    s.trialUsed = billingIsTrue(json.value(u"trialUsed"));
    // Defaults to true: only an explicit false forbids the purchase, whereas trialUsed needs an
    // explicit true.
    s.canPurchase = !billingIsFalse(json.value(u"canPurchase"));
    s.pendingCount = billingClampedInt(billingAsInt(json.value(u"pendingCount")));
    return s;
}

bool SubscriptionStatus::isExpired() const
{
    // fromJson keeps the letter case of the status, so the comparison has to fold it.
    return status.toUpper() == u"EXPIRED";
}

bool SubscriptionStatus::isTrialing() const
{
    return status.toUpper() == u"TRIAL_ACTIVE";
}

bool SubscriptionStatus::isPaid() const
{
    const QString upper = status.toUpper();
    // Both the plan and the status must speak for it. PRO with TRIAL_ACTIVE counts as paid, while
    // PRO with EXPIRED does not.
    return planCode != BillingPlanCode::free && upper != u"FREE" && upper != u"EXPIRED";
}

// Overlays the fields that are set in the changes on a copy of this status. An unset change means
// "keep", so this cannot clear an optional such as expireTime. Fields not assigned below, such as
// nextBillingTime, trialUsed and canPurchase, carry over from the copy.
SubscriptionStatus SubscriptionStatus::copyWith(const SubscriptionStatusChanges &c) const
{
    SubscriptionStatus copy = *this;
    copy.planCode = c.planCode.value_or(planCode);
    copy.variantCode = c.variantCode.value_or(variantCode);
    copy.status = c.status.value_or(status);
    copy.billingCycle = c.billingCycle ? c.billingCycle : billingCycle;
    copy.autoRenewStatus = c.autoRenewStatus.value_or(autoRenewStatus);
    copy.startTime = c.startTime ? c.startTime : startTime;
    copy.expireTime = c.expireTime ? c.expireTime : expireTime;
    copy.sourceChannel = c.sourceChannel ? c.sourceChannel : sourceChannel;
    copy.lastPlanCode = c.lastPlanCode ? c.lastPlanCode : lastPlanCode;
    copy.pendingCount = c.pendingCount.value_or(pendingCount);
    return copy;
}

bool subscriptionStatusSnapshotEquals(const std::optional<SubscriptionStatus> &previous, const SubscriptionStatus &next)
{
    // Without an earlier snapshot the new status counts as changed.
    if (!previous)
        return false;
    // Compares only these five fields, so a change in autoRenewStatus or billingCycle alone still
    // counts as equal. A field whose change must be noticed has to be added here.
    return previous->planCode == next.planCode && previous->status == next.status
        && previous->variantCode == next.variantCode && previous->expireTime == next.expireTime
        && previous->pendingCount == next.pendingCount;
}

BillingPurchaseOption BillingPurchaseOption::fromJson(const QJsonObject &json)
{
    BillingPurchaseOption option;
    option.paymentChannel = billingText(json.value(u"paymentChannel"));
    // The amounts stay optional so that a missing price differs from 0; the option lookups test
    // for presence.
    option.amountMinor = billingOptionalInt(json, u"amountMinor");
    option.payableAmountMinor = billingOptionalInt(json, u"payableAmountMinor");
    option.currency = billingNullableText(json.value(u"currency"));
    option.autoRenew = billingIsTrue(json.value(u"autoRenew"));
    return option;
}

BillingPlanVariant BillingPlanVariant::fromJson(const QJsonObject &json)
{
    BillingPlanVariant variant;
    variant.skuCode = billingText(json.value(u"skuCode"));
    // A variant with a missing or unknown cycle is filed as monthly, so a search for monthly finds
    // it too.
    variant.billingCycle = parseBillingCycle(json.value(u"billingCycle")).value_or(BillingCycle::monthly);
    variant.purchaseOptions = billingList<BillingPurchaseOption>(json.value(u"purchaseOptions"));
    return variant;
}

std::optional<BillingPurchaseOption> BillingPlanVariant::primaryOption() const
{
    // First in the order received; nothing sorts the options here.
    return purchaseOptions.isEmpty() ? std::nullopt : std::optional(purchaseOptions.first());
}

// Tries the channels in the caller's order, ignoring letter case, then falls back to the first
// option with a price, then to the first option. The option returned may therefore use a channel
// that was not asked for, and none comes back only for an empty list.
std::optional<BillingPurchaseOption> BillingPlanVariant::optionForChannels(const QStringList &channels) const
{
    for (const QString &channel : channels) {
        const QString wanted = channel.toUpper();
        for (const BillingPurchaseOption &option : purchaseOptions) {
            if (option.paymentChannel.toUpper() == wanted)
                return option;
        }
    }
    for (const BillingPurchaseOption &option : purchaseOptions) {
        // Either amount is enough here, whereas the desktop choice looks at amountMinor alone.
        if (option.payableAmountMinor || option.amountMinor)
            return option;
    }
    return primaryOption();
}

BillingPlan BillingPlan::fromJson(const QJsonObject &json)
{
    return BillingPlan {parseBillingPlanCode(json.value(u"planCode")),
                        billingList<BillingPlanVariant>(json.value(u"variants"))};
}

std::optional<BillingPlanVariant> BillingPlan::variantExactly(BillingCycle cycle) const
{
    // With two variants of the same cycle, the earlier one wins.
    for (const BillingPlanVariant &variant : variants) {
        if (variant.billingCycle == cycle)
            return variant;
    }
    return std::nullopt;
}

// Prefers the wanted cycle but settles for the first variant, so the result's cycle can differ
// from the one asked for. Use variantExactly where it must match.
std::optional<BillingPlanVariant> BillingPlan::variantFor(std::optional<BillingCycle> cycle) const
{
    if (variants.isEmpty())
        return std::nullopt;
    if (cycle) {
        if (std::optional<BillingPlanVariant> exact = variantExactly(*cycle))
            return exact;
    }
    return variants.first();
}

BillingPlansCatalog BillingPlansCatalog::fromJson(const QJsonObject &json)
{
    return BillingPlansCatalog {billingList<BillingPlan>(json.value(u"plans"))};
}

std::optional<BillingPlan> BillingPlansCatalog::planOf(BillingPlanCode code) const
{
    // Plans with an unknown code were parsed as FREE, so a search for FREE can return one of those
    // if it comes first.
    for (const BillingPlan &plan : plans) {
        if (plan.planCode == code)
            return plan;
    }
    return std::nullopt;
}

QList<BillingCycle> BillingPlansCatalog::availableCycles() const
{
    QList<BillingCycle> cycles;
    // Walks the cycles rather than the plans, so the result has a fixed order from monthly to
    // yearly and no duplicates, however the catalog is sorted. One plan with a matching variant is
    // enough to list a cycle.
    for (const BillingCycle cycle : {BillingCycle::monthly, BillingCycle::quarterly, BillingCycle::yearly}) {
        const bool offered = std::any_of(plans.begin(), plans.end(), [cycle](const BillingPlan &plan) {
            return plan.variantExactly(cycle).has_value();
        });
        if (offered)
            cycles.append(cycle);
    }
    return cycles;
}

BillingPlanEntitlement BillingPlanEntitlement::fromJson(const QJsonObject &json)
{
    // The ability code stays text, unlike in UsageAbilityItem, so an unknown ability is kept under
    // its own code.
    return BillingPlanEntitlement {billingText(json.value(u"abilityCode")), billingAsInt(json.value(u"quotaValue"))};
}

UsageAbilityItem UsageAbilityItem::fromJson(const QJsonObject &json)
{
    UsageAbilityItem item;
    item.abilityCode
        = parseBillingAbilityCode(json.value(u"abilityCode")).value_or(BillingAbilityCode::meetingRecording);
    item.quotaAmount = billingAsInt(billingFirstPresent(json, {u"quotaAmount", u"totalAmount"}));
    // The usage of the subscription is preferred; usedAmount is read only when the first key is
    // absent or null.
    item.usedAmount = billingAsInt(billingFirstPresent(json, {u"subscriptionUsedAmount", u"usedAmount"}));
    return item;
}

double UsageAbilityItem::usageRatio() const
{
    // Guards the division: without a quota the ratio is 0 rather than infinite or undefined.
    if (quotaAmount < 1)
        return 0;
    // 30 of 120 gives 0.25. Use beyond the quota stops at 1, and a negative amount at 0, so the
    // result fits a progress bar directly.
    return std::clamp(double(usedAmount) / double(quotaAmount), 0.0, 1.0);
}

UsageSummary UsageSummary::fromJson(const QJsonObject &json)
{
    UsageSummary summary;
    summary.periodEndTime = billingAsTimestampMs(json.value(u"periodEndTime"));
    summary.quotaResetTime = billingAsTimestampMs(json.value(u"quotaResetTime"));
    summary.items = billingList<UsageAbilityItem>(json.value(u"items"));
    return summary;
}

std::optional<UsageAbilityItem> UsageSummary::itemOf(BillingAbilityCode code) const
{
    // The first match wins; amounts of several items for one ability are not added up.
    for (const UsageAbilityItem &item : items) {
        if (item.abilityCode == code)
            return item;
    }
    return std::nullopt;
}

PointsSummary PointsSummary::fromJson(const QJsonObject &json)
{
    return PointsSummary {billingAsInt(json.value(u"balance"))};
}

BillingAddonItem BillingAddonItem::fromJson(const QJsonObject &json)
{
    BillingAddonItem item;
    item.skuCode = billingText(json.value(u"skuCode"));
    item.title = billingText(json.value(u"title"));
    item.addonType = parseBillingAddonType(json.value(u"addonType")).value_or(BillingAddonType::recording);
    // An add-on is eligible unless the service says false outright; BillingCashierOffers below
    // takes the opposite default.
    item.eligible = !billingIsFalse(json.value(u"eligible"));
    item.purchaseOptions = billingList<BillingPurchaseOption>(json.value(u"purchaseOptions"));
    item.entitlements = billingList<BillingPlanEntitlement>(json.value(u"entitlements"));
    return item;
}

std::optional<qint64> BillingAddonItem::recordingSeconds() const
{
    for (const BillingPlanEntitlement &entitlement : entitlements) {
        // Normalized here because the code was stored as received apart from trimming. The quota
        // is returned unconverted, and none means that no such entitlement exists, not that it is
        // 0.
        if (entitlement.abilityCode.trimmed().toUpper() == u"MEETING_RECORDING")
            return entitlement.quotaValue;
    }
    return std::nullopt;
}

std::optional<BillingPurchaseOption> BillingAddonItem::optionForDesktop(bool overseas) const
{
    // The flag keeps auto-renewing options out at home. If those are the only ones, the result is
    // none.
    return billingOptionForDesktop(purchaseOptions, overseas, true);
}

BillingAddonsCatalog BillingAddonsCatalog::fromJson(const QJsonObject &json)
{
    return BillingAddonsCatalog {billingList<BillingAddonItem>(json.value(u"addons"))};
}

PointsPackage PointsPackage::fromJson(const QJsonObject &json)
{
    // Filled by position, so these values must stay in the order in which the fields are declared.
    return PointsPackage {billingText(json.value(u"skuCode")), billingAsInt(json.value(u"points")),
                          billingAsInt(json.value(u"bonusPoints")),
                          billingList<BillingPurchaseOption>(json.value(u"purchaseOptions"))};
}

std::optional<BillingPurchaseOption> PointsPackage::optionForDesktop(bool overseas) const
{
    // Unlike add-ons, points packages may use an auto-renewing option at home.
    return billingOptionForDesktop(purchaseOptions, overseas, false);
}

PointsPackagesCatalog PointsPackagesCatalog::fromJson(const QJsonObject &json)
{
    return PointsPackagesCatalog {billingList<PointsPackage>(json.value(u"packages"))};
}

// Builds one billing record from keys that exist under several names. Most lookups take the first
// present key, while the id and the paid time go on until one yields a usable value.
SubscriptionBillingItem SubscriptionBillingItem::fromRaw(const QJsonObject &json)
{
    SubscriptionBillingItem item;
    item.orderNo = billingText(json.value(u"orderNo"));
    item.orderId = billingText(json.value(u"storeOrderId"));
    // The id falls back from the store's order id to the order number and then to the SKU code. It
    // stays empty only when the three are blank, and billingOrdersFromJson drops such records.
    if (item.orderId.isEmpty())
        item.orderId = item.orderNo;
    if (item.orderId.isEmpty())
        item.orderId = billingText(json.value(u"skuCode"));
    item.productName = billingTextOr(json.value(u"productName"), u"—"_s);
    const QJsonValue amountMinor = json.value(u"amountMinor");
    // A present amountMinor wins even when amount is sent too: 1990 becomes 19.9. Only without it
    // is amount read, which is already in whole currency units and is not divided.
    item.amount = billingIsPresent(amountMinor) ? double(billingAsInt(amountMinor)) / 100.0
                                                : billingAsNum(json.value(u"amount"));
    item.currency = billingNullableText(json.value(u"currency"));
    // Feeds both fields below: paymentStatus gets the folded outcome, and orderStatus keeps the
    // original text in upper case.
    const QJsonValue status = billingFirstPresent(json, {u"orderStatus", u"paymentStatus"});
    item.paymentStatus = billingPaymentStatusOf(status);
    if (const std::optional<QString> text = billingNullableText(status))
        item.orderStatus = text->toUpper();
    // Tests the parsed moment rather than mere presence, so a paidTime of 0 or an unreadable one
    // moves on to the next key. An order without a payment time ends up with its creation time.
    for (const QStringView key : {u"paidTime", u"paidAt", u"createTime", u"createdAt"}) {
        item.paidTime = billingAsTimestampMs(json.value(key));
        if (item.paidTime)
            break;
    }
    item.recordType = billingNullableText(json.value(u"recordType"));
    item.planType = billingNullableText(json.value(u"planType"));
    item.purchaseScene = billingNullableText(json.value(u"purchaseScene"));
    // recordType stands in when productType is absent, and it is also kept above as plain text. A
    // text that names no known product type leaves this none.
    item.productType = parseBillingProductType(billingFirstPresent(json, {u"productType", u"recordType"}));
    const QJsonValue plan = billingFirstPresent(json, {u"planCode", u"planType"});
    // Without this check a record that names no plan would be marked FREE, because the parser has
    // no empty answer.
    if (billingIsPresent(plan))
        item.planCode = parseBillingPlanCode(plan);
    // planType can name a cycle as well as a plan, so it serves as the second key in both lookups.
    item.billingCycle = parseBillingCycle(billingFirstPresent(json, {u"billingCycle", u"planType"}));
    item.pointsAmount = billingOptionalInt(json, u"pointsAmount");
    item.skuCode = billingNullableText(json.value(u"skuCode"));
    item.payChannel = billingParsePayChannel(billingFirstPresent(json, {u"channel", u"paymentChannel", u"payChannel"}));
    item.invoiceStatus = parseBillingInvoiceStatus(json.value(u"invoiceStatus"));
    return item;
}

QList<SubscriptionBillingItem> billingOrdersFromJson(const QJsonObject &content)
{
    // The list may come under either key. An empty orders array is present, so items is not
    // consulted then.
    const QJsonValue list = billingFirstPresent(content, {u"orders", u"items"});
    QList<SubscriptionBillingItem> records;
    if (!list.isArray())
        return records;
    const QJsonArray array = list.toArray();
    records.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        SubscriptionBillingItem record = SubscriptionBillingItem::fromRaw(element.toObject());
        // A record without an id could not be referred to later, so it is left out.
        if (!record.orderId.isEmpty())
            records.append(std::move(record));
    }
    return records;
}

PendingSubscriptionItem PendingSubscriptionItem::fromJson(const QJsonObject &json)
{
    PendingSubscriptionItem item;
    item.planCode = parseBillingPlanCode(json.value(u"planCode"));
    // A missing cycle becomes monthly here, while SubscriptionStatus leaves it none.
    item.billingCycle = parseBillingCycle(json.value(u"billingCycle")).value_or(BillingCycle::monthly);
    item.startTime = billingAsTimestampMs(json.value(u"startTime"));
    item.expireTime = billingAsTimestampMs(json.value(u"expireTime"));
    item.orderTime = billingAsTimestampMs(json.value(u"orderTime"));
    return item;
}

PendingSubscriptionsResult PendingSubscriptionsResult::fromJson(const QJsonObject &json)
{
    PendingSubscriptionsResult result;
    result.items = billingList<PendingSubscriptionItem>(json.value(u"items"));
    result.pendingCount
        = billingClampedInt(billingOptionalInt(json, u"pendingCount").value_or(qint64(result.items.size())));
    return result;
}

BillingTrialTimelineNode BillingTrialTimelineNode::fromJson(const QJsonObject &json)
{
    return BillingTrialTimelineNode {parseBillingTrialTimelineType(json.value(u"type")),
                                     billingAsInt(json.value(u"at"))};
}

BillingCashierOfferItem BillingCashierOfferItem::fromJson(const QJsonObject &json)
{
    BillingCashierOfferItem item;
    item.offerId = billingText(json.value(u"offerId"));
    item.skuCode = billingText(json.value(u"skuCode"));
    item.planCode = parseBillingPlanCode(json.value(u"planCode"));
    item.billingCycle = parseBillingCycle(json.value(u"billingCycle")).value_or(BillingCycle::monthly);
    item.currency = billingText(json.value(u"currency"));
    item.amountMinor = billingAsInt(json.value(u"amountMinor"));
    // Optional, so that an offer without a promotion differs from a promotional price of 0; the
    // same holds for trialDays.
    item.promoAmountMinor = billingOptionalInt(json, u"promoAmountMinor");
    item.trialDays = billingOptionalInt(json, u"trialDays");
    item.trialTimeline = billingList<BillingTrialTimelineNode>(json.value(u"trialTimeline"));
    item.introText = billingNullableText(json.value(u"introText"));
    item.saveBadgeText = billingNullableText(json.value(u"saveBadgeText"));
    item.trialStartCaption = billingNullableText(json.value(u"trialStartCaption"));
    item.trialEndCaption = billingNullableText(json.value(u"trialEndCaption"));
    item.trialRenewCaption = billingNullableText(json.value(u"trialRenewCaption"));
    return item;
}

std::optional<BillingTrialTimelineNode> BillingCashierOfferItem::timelineOf(BillingTrialTimelineType type) const
{
    for (const BillingTrialTimelineNode &node : trialTimeline) {
        // Returns the first node of the type, so with several reminders only the earliest in the
        // list is found.
        if (node.type == type)
            return node;
    }
    return std::nullopt;
}

BillingCashierOffers BillingCashierOffers::fromJson(const QJsonObject &json)
{
    BillingCashierOffers offers;
    // Offers need an explicit true; a missing or malformed flag means not eligible.
    offers.eligible = billingIsTrue(json.value(u"eligible"));
    offers.reasonCode = billingNullableText(json.value(u"reasonCode"));
    offers.scene = billingText(json.value(u"scene"));
    // Read without scaling, like the timeline's moments, so both stay in the unit that the service
    // sends.
    offers.serverTime = billingAsInt(json.value(u"serverTime"));
    offers.timeZone = billingTextOr(json.value(u"timeZone"), u"UTC"_s);
    offers.allPlansTitle = billingNullableText(json.value(u"allPlansTitle"));
    offers.items = billingList<BillingCashierOfferItem>(json.value(u"items"));
    offers.retentionItems = billingList<BillingCashierOfferItem>(json.value(u"retentionItems"));
    return offers;
}

std::optional<BillingCashierOfferItem> BillingCashierOffers::retentionItem() const
{
    // Only the first retention offer is used, in the order received.
    return retentionItems.isEmpty() ? std::nullopt : std::optional(retentionItems.first());
}

StripeCheckoutSession StripeCheckoutSession::fromJson(const QJsonObject &json)
{
    return StripeCheckoutSession {billingText(json.value(u"orderNo")), billingText(json.value(u"chargeAction")),
                                  billingNullableText(json.value(u"checkoutUrl"))};
}

bool StripeCheckoutSession::isScheduled() const
{
    return normalizedChargeAction() == u"SCHEDULED";
}

bool StripeCheckoutSession::isInPlace() const
{
    return normalizedChargeAction() == u"IN_PLACE";
}

bool StripeCheckoutSession::shouldOpenCheckout() const
{
    // The action alone is not enough, since there must be an address to open. fromJson already
    // turns a blank address into none, so the empty test matters for sessions built in other ways.
    return normalizedChargeAction() == u"OPEN_CHECKOUT" && checkoutUrl && !checkoutUrl->isEmpty();
}

PaymentOrderStatus PaymentOrderStatus::fromJson(const QJsonObject &json)
{
    PaymentOrderStatus status;
    status.paymentStatus
        = billingText(billingFirstPresent(json, {u"paymentStatus", u"orderStatus", u"status"})).toUpper();
    // Set only when there is text, so a missing value leaves the type's default in place.
    if (const std::optional<QString> text = billingNullableText(json.value(u"fulfillmentStatus")))
        status.fulfillmentStatus = text->toUpper();
    if (const std::optional<QString> text = billingNullableText(json.value(u"nextAction")))
        status.nextAction = text->toUpper();
    status.entitlementGranted = billingIsTrue(json.value(u"entitlementGranted"));
    return status;
}

bool PaymentOrderStatus::isTerminalFailure() const
{
    // One sign of failure in the three fields is enough, so a failed fulfilment ends the order
    // even if its payment went through.
    return fulfillmentStatus == u"FAILED" || paymentStatus == u"FAILED" || paymentStatus == u"EXPIRED"
        || paymentStatus == u"CLOSED" || nextAction == u"RETRY_PAY";
}

StripeCustomerPortal StripeCustomerPortal::fromJson(const QJsonObject &json)
{
    // Falls back to returnUrl when portalUrl is blank; if both are, the text is empty and the
    // caller must check for that.
    return StripeCustomerPortal {billingTextOr(json.value(u"portalUrl"), billingText(json.value(u"returnUrl")))};
}

UsageRecord UsageRecord::fromJson(const QJsonObject &json)
{
    // occurTime is kept as the integer received; it is neither scaled nor checked for being
    // positive.
    return UsageRecord {billingTextOr(json.value(u"title"), u"—"_s), billingAsInt(json.value(u"occurTime")),
                        billingAsInt(json.value(u"usedValue"))};
}

UsageRecordsPage UsageRecordsPage::fromJson(const QJsonObject &json)
{
    return UsageRecordsPage {billingList<UsageRecord>(json.value(u"pageContent"))};
}

QString BillingApiException::toString() const
{
    // Code "E1" with message "Denied" gives "E1: Denied". A missing or empty message leaves the
    // bare code, without a dangling colon.
    if (resMessage && !resMessage->isEmpty())
        return resCode + u": "_s + *resMessage;
    return resCode;
}

} // namespace nolk
