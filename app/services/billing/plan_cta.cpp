/*
 * Decides what a plan card's button offers for a given subscription, and supplies the button and
 * benefit texts. resolvePlanTrialOffer says whether a trial is due, resolvePlanCardCta takes that
 * offer along with the card's plan and cycle, and planCtaLabel puts the resulting action into
 * words. The benefit functions all start from planCopyOf and differ in how they break up its
 * texts.
 */
#include "app/services/billing/plan_cta.h"

#include "app/generated/l10n/l10n.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {

QString PlanTrialOffer::priceLabel(const S &s) const
{
    return s.m16TrialDays(trialDays);
}

QString planCtaLabel(const S &s, PlanCtaAction action, std::optional<int> trialDays)
{
    switch (action) {
    case PlanCtaAction::current: return s.m16CurrentPlan();
    case PlanCtaAction::subscribe: return s.m16Subscribe();
    case PlanCtaAction::resubscribe: return s.m16Resubscribe();
    case PlanCtaAction::upgrade: return s.m16Upgrade();
    case PlanCtaAction::switchPlan: return s.m16Switch();
    // The 7 applies only when no days are passed. A PlanTrialOffer carries 14 by default, so its
    // trialDays must be handed over for the label to agree with the offer.
    case PlanCtaAction::trial: return s.m16StartTrial(trialDays.value_or(7));
    }
    return s.m16Subscribe();
}

PlanCardCta resolvePlanCardCta(BillingCycle cycle, BillingPlanCode target, const SubscriptionStatus &status,
                               const std::optional<PlanTrialOffer> &trialOffer)
{
    // The status is not consulted here, so the caller must pass an offer only where one is due, as
    // resolvePlanTrialOffer decides it.
    if (trialOffer && target == BillingPlanCode::plus && cycle == BillingCycle::monthly)
        return {PlanCtaAction::trial};
    const bool trialing = status.isTrialing();
    if (!status.isPaid() && !trialing) {
        if (!status.isExpired())
            return {PlanCtaAction::subscribe};
        // For an expired user whose last plan was Pro, the Pro card says resubscribe and the Plus
        // and Max cards say subscribe. Without a recorded last plan the status's own plan code is
        // compared.
        const BillingPlanCode last = status.lastPlanCode.value_or(status.planCode);
        return {target == last ? PlanCtaAction::resubscribe : PlanCtaAction::subscribe};
    }
    if (target == status.planCode) {
        // During a trial even the same plan on the same cycle is offered as a switch; a paid user
        // sees that only on the other cycle.
        const bool otherCycle = status.billingCycle != cycle;
        return {trialing || otherCycle ? PlanCtaAction::switchPlan : PlanCtaAction::current};
    }
    // Across different plans only the rank counts; the cycle is not looked at.
    return {billingPlanRank(status.planCode) < billingPlanRank(target) ? PlanCtaAction::upgrade
                                                                       : PlanCtaAction::switchPlan};
}

std::optional<PlanTrialOffer> resolvePlanTrialOffer(const SubscriptionStatus &status)
{
    if (status.isPaid() || status.isExpired() || status.isTrialing() || status.trialUsed)
        return std::nullopt;
    return PlanTrialOffer {};
}

QStringList splitPlanBenefitText(const QString &text)
{
    // The white space around a dot belongs to the separator: "A · B・C" gives A, B and C. Two dots
    // in a row leave an empty piece, which the loop drops.
    static const QRegularExpression separator(u"\\s*[·・]\\s*"_s);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QStringList lines;
    for (const QString &piece : trimmed.split(separator)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

PlanCopy planCopyOf(const S &s, BillingPlanCode plan)
{
    switch (plan) {
    case BillingPlanCode::plus: return {s.m16PlusTagline(), s.m16PlusQuota(), s.m16PlusExtra()};
    case BillingPlanCode::pro: return {s.m16ProTagline(), s.m16ProQuota(), s.m16ProExtra()};
    case BillingPlanCode::max: return {s.m16MaxTagline(), s.m16MaxQuota(), s.m16MaxExtra()};
    case BillingPlanCode::free: break;
    }
    // Free ends here with three empty texts, so both benefit functions give an empty list for it.
    return {};
}

QStringList planBenefitLines(const S &s, BillingPlanCode plan)
{
    const PlanCopy copy = planCopyOf(s, plan);
    return splitPlanBenefitText(copy.quota) + splitPlanBenefitText(copy.extra);
}

// Gives at most two lines, because a text with dots in it stays whole where planBenefitLines would
// split it. The tagline is in neither result.
QStringList planCompactBenefitLines(const S &s, BillingPlanCode plan)
{
    const PlanCopy copy = planCopyOf(s, plan);
    QStringList lines;
    for (const QString &text : {copy.quota, copy.extra}) {
        if (!text.trimmed().isEmpty())
            lines.append(text.trimmed());
    }
    return lines;
}

} // namespace nolk
