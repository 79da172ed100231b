#pragma once

#include "app/services/billing/billing_models.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace nolk {

class S;

// What a plan card's button does for the signed-in user's subscription.
enum class PlanCtaAction { current, subscribe, resubscribe, upgrade, switchPlan, trial };

// A free trial, taken through the normal checkout of the monthly Plus plan.
struct PlanTrialOffer {
    static constexpr int kDays = 14;
    int trialDays = kDays;

    QString priceLabel(const S &s) const;
    friend bool operator==(const PlanTrialOffer &, const PlanTrialOffer &) = default;
};

// The button text of an action; a trial without days counts 7.
QString planCtaLabel(const S &s, PlanCtaAction action, std::optional<int> trialDays = std::nullopt);

struct PlanCardCta {
    PlanCtaAction action = PlanCtaAction::subscribe;

    QString label(const S &s, std::optional<int> trialDays = std::nullopt) const
    {
        return planCtaLabel(s, action, trialDays);
    }
    friend bool operator==(const PlanCardCta &, const PlanCardCta &) = default;
};

// First match wins: the trial on monthly Plus; subscribe or resubscribe for
// a user without a running plan; the own plan is current only when paid on
// the same cycle; a higher plan is an upgrade, a lower one a switch.
PlanCardCta resolvePlanCardCta(BillingCycle cycle, BillingPlanCode target, const SubscriptionStatus &status,
                               const std::optional<PlanTrialOffer> &trialOffer);

// 14 days for a user who is neither paid, trialing nor expired and has not
// used the trial.
std::optional<PlanTrialOffer> resolvePlanTrialOffer(const SubscriptionStatus &status);

// A plan's benefit list split at a middle dot or katakana middle dot,
// trimmed, without empty items; none for an empty text.
QStringList splitPlanBenefitText(const QString &text);

// A plan's tagline, quota and extra texts; empty for Free.
struct PlanCopy {
    QString tagline;
    QString quota;
    QString extra;
};
PlanCopy planCopyOf(const S &s, BillingPlanCode plan);
// The split quota text followed by the split extra text.
QStringList planBenefitLines(const S &s, BillingPlanCode plan);
// The quota and the extra text whole, trimmed, without empty ones.
QStringList planCompactBenefitLines(const S &s, BillingPlanCode plan);

} // namespace nolk
