#include "app/services/billing/billing_models.h"

#include "app/network/api_http_json.h"

#include <QtCore/QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString billingModelText(const QJsonObject &json, const QString &key, const QString &fallback)
{
    const QString text = jsonTextOrEmpty(json.value(key)).trimmed();
    return text.isEmpty() ? fallback : text;
}

double billingModelNumber(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : value.toString().trimmed().toDouble();
}

} // namespace

SubscriptionStatus SubscriptionStatus::fromJson(const QJsonObject &json)
{
    const SubscriptionStatus d;
    SubscriptionStatus s;
    s.planCode = billingModelText(json, u"planCode"_s, d.planCode);
    s.status = billingModelText(json, u"status"_s, d.status);
    s.lastPlanCode = billingModelText(json, u"lastPlanCode"_s, d.lastPlanCode);
    s.autoRenewStatus = billingModelText(json, u"autoRenewStatus"_s, d.autoRenewStatus);
    s.variantCode = billingModelText(json, u"variantCode"_s, d.variantCode);
    s.sourceChannel = billingModelText(json, u"sourceChannel"_s, d.sourceChannel);
    s.billingCycle = billingModelText(json, u"billingCycle"_s, d.billingCycle);
    s.startTime = billingModelText(json, u"startTime"_s, d.startTime);
    s.expireTime = billingModelText(json, u"expireTime"_s, d.expireTime);
    s.pendingCount = int(billingModelNumber(json.value(u"pendingCount"_s)));
    return s;
}

QJsonObject SubscriptionStatus::toJson() const
{
    return {{u"planCode"_s, planCode},         {u"status"_s, status},
            {u"lastPlanCode"_s, lastPlanCode}, {u"autoRenewStatus"_s, autoRenewStatus},
            {u"variantCode"_s, variantCode},   {u"sourceChannel"_s, sourceChannel},
            {u"billingCycle"_s, billingCycle}, {u"startTime"_s, startTime},
            {u"expireTime"_s, expireTime},     {u"pendingCount"_s, pendingCount}};
}

SubscriptionStatus SubscriptionStatus::copyWithPendingCount(int count) const
{
    SubscriptionStatus copy = *this;
    copy.pendingCount = count;
    return copy;
}

bool subscriptionStatusSnapshotEquals(const std::optional<SubscriptionStatus> &a, const SubscriptionStatus &b)
{
    if (!a || a->planCode != b.planCode)
        return false;
    return a->status == b.status && a->variantCode == b.variantCode && a->expireTime == b.expireTime
        && a->pendingCount == b.pendingCount;
}

double UsageAbilityItem::usageRatio() const
{
    if (quota < 1)
        return 0;
    return std::clamp(used / quota, 0.0, 1.0);
}

bool SubscriptionStatus::isPaid() const
{
    const QString upper = status.toUpper();
    return planCode != u"FREE"_s && upper != u"FREE"_s && upper != u"EXPIRED"_s;
}

PointsSummary PointsSummary::fromJson(const QJsonObject &json)
{
    return PointsSummary {qint64(billingModelNumber(json.value(u"balance"_s)))};
}

UsageSummary UsageSummary::fromJson(const QJsonObject &json)
{
    UsageSummary summary;
    for (const QJsonValue &element : json.value(u"items"_s).toArray()) {
        const QJsonObject item = element.toObject();
        summary.items.append(UsageAbilityItem {jsonTextOrEmpty(item.value(u"abilityCode"_s)).trimmed(),
                                               billingModelNumber(item.value(u"quota"_s)),
                                               billingModelNumber(item.value(u"used"_s))});
    }
    return summary;
}

std::optional<UsageAbilityItem> UsageSummary::itemOf(const QString &code) const
{
    for (const UsageAbilityItem &item : items) {
        if (item.abilityCode == code)
            return item;
    }
    return std::nullopt;
}

} // namespace nolk
