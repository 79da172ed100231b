/*
 * Checks which action a plan card offers for a given subscription, who is offered a trial, and the
 * labels and benefit lines shown with them. Subscriptions are built directly by statusOf, not
 * parsed, so these tests depend on the rules of the call to action and not on the JSON readers.
 * Expected texts are taken from the current localisation object, so the label checks do not depend
 * on one language.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/billing/plan_cta.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Fields not listed keep their defaults. An omitted cycle or last plan is none, which the tables
// use to test subscriptions with incomplete data.
SubscriptionStatus statusOf(BillingPlanCode plan, const QString &state, std::optional<BillingCycle> cycle = {},
                            std::optional<BillingPlanCode> last = {}, bool trialUsed = false)
{
    SubscriptionStatus status;
    status.planCode = plan;
    status.status = state;
    status.billingCycle = cycle;
    status.lastPlanCode = last;
    status.trialUsed = trialUsed;
    return status;
}

// Without the underscore this name would hide the C library's free inside this namespace.
constexpr auto free_ = BillingPlanCode::free;
constexpr auto plus = BillingPlanCode::plus;
constexpr auto pro = BillingPlanCode::pro;
constexpr auto max = BillingPlanCode::max;
constexpr auto monthly = BillingCycle::monthly;
constexpr auto quarterly = BillingCycle::quarterly;
constexpr auto yearly = BillingCycle::yearly;

TEST(PlanCtaTest, TheActionTable)
{
    const SubscriptionStatus freeUser = statusOf(free_, u"FREE"_s);
    // After expiry the plan itself may already be free, so the last plan decides what counts as
    // resubscribing. The next status has no last plan and falls back to its own plan, with the
    // state in lower case.
    const SubscriptionStatus expiredPro = statusOf(free_, u"EXPIRED"_s, monthly, pro);
    const SubscriptionStatus expiredNoLast = statusOf(plus, u"expired"_s, monthly);
    const SubscriptionStatus trialingPlus = statusOf(plus, u"TRIAL_ACTIVE"_s, monthly);
    const SubscriptionStatus monthlyPro = statusOf(pro, u"ACTIVE"_s, monthly);
    // Holds a default offer, which is not the same as no offer: the tables tell the two apart by
    // whether the optional has a value.
    const std::optional<PlanTrialOffer> offer = PlanTrialOffer {};
    // A trial applies to the monthly PLUS card alone; the same offer on quarterly PLUS or monthly
    // PRO leads to a plain subscribe. Resubscribing ignores the cycle, as the yearly PRO row
    // shows. The current action needs a paid plan with both plan and cycle equal, so a trial on
    // its own plan still gets switchPlan.
    const struct {
        const char *what;
        SubscriptionStatus status;
        BillingPlanCode target;
        BillingCycle cycle;
        std::optional<PlanTrialOffer> trial;
        PlanCtaAction action;
    } rows[] = {
        {"trial on monthly plus", freeUser, plus, monthly, offer, PlanCtaAction::trial},
        {"trial offer, quarterly plus", freeUser, plus, quarterly, offer, PlanCtaAction::subscribe},
        {"trial offer, monthly pro", freeUser, pro, monthly, offer, PlanCtaAction::subscribe},
        {"free without an offer", freeUser, plus, monthly, std::nullopt, PlanCtaAction::subscribe},
        {"expired, its last plan", expiredPro, pro, yearly, std::nullopt, PlanCtaAction::resubscribe},
        {"expired, another plan", expiredPro, max, monthly, std::nullopt, PlanCtaAction::subscribe},
        {"expired without a last plan: the plan", expiredNoLast, plus, monthly, std::nullopt,
         PlanCtaAction::resubscribe},
        {"trialing, its own plan on its cycle", trialingPlus, plus, monthly, std::nullopt, PlanCtaAction::switchPlan},
        {"trialing, a higher plan", trialingPlus, pro, monthly, std::nullopt, PlanCtaAction::upgrade},
        {"paid, its own plan and cycle", monthlyPro, pro, monthly, std::nullopt, PlanCtaAction::current},
        {"paid, its own plan, another cycle", monthlyPro, pro, yearly, std::nullopt, PlanCtaAction::switchPlan},
        {"paid, a higher plan", monthlyPro, max, monthly, std::nullopt, PlanCtaAction::upgrade},
        {"paid, a lower plan", monthlyPro, plus, monthly, std::nullopt, PlanCtaAction::switchPlan},
        {"paid without a known cycle is never current", statusOf(pro, u"ACTIVE"_s), pro, monthly, std::nullopt,
         PlanCtaAction::switchPlan},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(resolvePlanCardCta(row.cycle, row.target, row.status, row.trial).action, row.action);
    }
}

TEST(PlanCtaTest, TheTrialOfferRule)
{
    const struct {
        const char *what;
        SubscriptionStatus status;
        bool offered;
    } rows[] = {
        {"free, trial unused", statusOf(free_, u"FREE"_s), true},
        {"free, trial used", statusOf(free_, u"FREE"_s, {}, {}, true), false},
        {"paid", statusOf(pro, u"ACTIVE"_s, monthly), false},
        {"trialing", statusOf(plus, u"TRIAL_ACTIVE"_s, monthly), false},
        {"expired", statusOf(free_, u"EXPIRED"_s, monthly, plus), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<PlanTrialOffer> offer = resolvePlanTrialOffer(row.status);
        EXPECT_EQ(offer.has_value(), row.offered);
        // A missing offer is replaced by one of 0 days, so the same line can check rows with and
        // without an offer and no empty optional is dereferenced.
        EXPECT_EQ(offer.value_or(PlanTrialOffer {0}).trialDays, row.offered ? 14 : 0);
    }
}

TEST(PlanCtaTest, LabelsAndPrices)
{
    const S s = S::current();
    EXPECT_EQ(planCtaLabel(s, PlanCtaAction::trial, 14), s.m16StartTrial(14));
    // The label's fallback of 7 days differs from the 14 days of a default offer. Pass the offer's
    // days along, or the button will promise a shorter trial than the offer.
    EXPECT_EQ(planCtaLabel(s, PlanCtaAction::trial), s.m16StartTrial(7)) << "a trial without days counts seven";
    EXPECT_EQ(PlanCardCta {PlanCtaAction::current}.label(s), s.m16CurrentPlan());
    EXPECT_EQ(PlanCardCta {PlanCtaAction::switchPlan}.label(s), s.m16Switch());
    EXPECT_EQ(PlanCardCta {PlanCtaAction::resubscribe}.label(s), s.m16Resubscribe());
    EXPECT_EQ(PlanTrialOffer {}.priceLabel(s), s.m16TrialDays(14));
}

TEST(PlanCtaTest, BenefitTextsSplitAtEitherMiddleDot)
{
    // Both the Latin middle dot and the katakana one separate items, and each item is trimmed.
    // Slashes and commas are left alone, so "3,000 点数" stays in one piece.
    EXPECT_EQ(splitPlanBenefitText(u"  a · b ・c  "_s), (QStringList {u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(splitPlanBenefitText(u" · a ·· b"_s), (QStringList {u"a"_s, u"b"_s})) << "empty items are dropped";
    EXPECT_TRUE(splitPlanBenefitText(u"   "_s).isEmpty());
    EXPECT_EQ(splitPlanBenefitText(u"10 小时录音 / 月 · 3,000 点数 · 2GB 云空间"_s),
              (QStringList {u"10 小时录音 / 月"_s, u"3,000 点数"_s, u"2GB 云空间"_s}));
    const S s = S::current();
    // The count of five comes from splitting the localised texts, so a translation that drops or
    // adds a middle dot changes it.
    EXPECT_EQ(planBenefitLines(s, plus).size(), 5) << "three quota items, then two extras";
    // The compact form keeps the quota and the extra text whole, giving two lines instead of one
    // per item.
    EXPECT_EQ(planCompactBenefitLines(s, max), (QStringList {s.m16MaxQuota(), s.m16MaxExtra()}));
    EXPECT_TRUE(planBenefitLines(s, free_).isEmpty());
    EXPECT_TRUE(planCompactBenefitLines(s, free_).isEmpty());
}

} // namespace
} // namespace nolk::test
