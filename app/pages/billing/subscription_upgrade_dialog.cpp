/*
 * Shows the paid plans side by side and carries a chosen one through to payment and its result
 * dialog. The body listens to three providers and rebuilds its whole content whenever one of them
 * reports, the billing cycle changes or a payment starts or fails. A pressed column starts a
 * coroutine that checks whether buying is allowed, asks for confirmation where the plan's rank
 * changes, and then pays. Those coroutines are static and hold the body through a QPointer,
 * because the dialog can close during a wait. After a purchase the body closes first, and the
 * result is shown over the widget that opened the dialog.
 */
#include "app/pages/billing/subscription_upgrade_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/billing_dialog_parts.h"
#include "app/pages/billing/m16_cannot_change_subscription_dialog.h"
#include "app/pages/billing/m16_plan_change_confirm_dialog.h"
#include "app/pages/billing/m16_subscription_success_dialog.h"
#include "app/pages/billing/subscription_payment.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/shell_refresh.h"
#include "app/services/billing/billing_formatters.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Loading and error views share this height, so going from one to the other does not change the
// size of the box.
constexpr int kStateBoxHeight = 260;
constexpr int kNoPlansBoxHeight = 200;

QString cycleSegmentLabel(const S &s, BillingCycle cycle)
{
    switch (cycle) {
    case BillingCycle::monthly: return s.m16Monthly();
    case BillingCycle::quarterly: return s.m16Quarterly();
    case BillingCycle::yearly: return s.m16YearlySave17();
    }
    return s.m16Monthly();
}

// A box of a fixed height with one centred view.
QWidget *stateBox(int height, QWidget *inner, const QString &key)
{
    auto *box = new QWidget;
    box->setObjectName(key);
    box->setFixedHeight(height);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(inner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// Decides whether a plan change needs confirming, and which wording it gets. A user who neither
// pays nor is on a trial has nothing to change, so no question is asked. Otherwise the ranks
// decide: from rank 1 to rank 2 is an upgrade, from 2 to 1 a downgrade, and equal ranks give
// nullopt, so a switch of cycle within one plan goes on without a question.
std::optional<PlanChangeConfirmKind> planChangeConfirmKind(const SubscriptionStatus &status, BillingPlanCode target)
{
    if (!status.isPaid() && !status.isTrialing())
        return std::nullopt;
    const int current = billingPlanRank(status.planCode);
    const int wanted = billingPlanRank(target);
    if (current < wanted)
        return PlanChangeConfirmKind::upgrade;
    if (current > wanted)
        return PlanChangeConfirmKind::downgrade;
    return std::nullopt;
}

} // namespace

// Builds one plan's card from finished texts; which texts and which handler it gets is decided in
// buildPlanColumn. The column does not update itself, as a change of state replaces it with a new
// one.
SubscriptionPlanColumn::SubscriptionPlanColumn(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"subscription-plan-column-"_s + m_params.planName);
    setAccessibleName(m_params.planName);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(billingDialogGap);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new NolkSurface(NolkSurfaceVariant::outline, inner));

    auto *name
        = new NolkText(m_params.planName, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    name->setObjectName(u"plan-column-name"_s);
    name->setHeading(true);
    column->addWidget(name);
    if (!m_params.tagline.isEmpty()) {
        auto *tagline
            = new NolkText(m_params.tagline, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
        tagline->setObjectName(u"plan-column-tagline"_s);
        column->addWidget(tagline);
    }
    BillingPriceLine price = billingPriceLine(m_params.priceText, m_params.cycleSuffix);
    m_price = price.amount;
    m_suffix = price.suffix;
    column->addWidget(price.row);
    for (const QString &line : m_params.benefits)
        column->addWidget(billingBenefitRow(line));
    // Takes up the spare height, so a plan with fewer benefits still has its button at the bottom
    // of the card.
    column->addStretch(1);

    m_button = new NolkButton(m_params.buttonLabel);
    m_button->setObjectName(u"plan-column-action"_s);
    m_button->setSize(NolkControlSize::sm);
    m_button->setFullWidth(true);
    m_button->setWeight(NolkTextWeight::semibold);
    m_button->setVariant(m_params.isCurrent ? NolkButtonVariant::inactive : NolkButtonVariant::primary);
    m_button->setLoading(m_params.loading);
    m_button->setFocusPolicy(Qt::StrongFocus);
    // The handler doubles as the enabled state: an empty onPressed makes the button unusable, and
    // there is no separate flag to keep in step with it.
    m_button->setUsable(bool(m_params.onPressed));
    m_button->setOnPressed(m_params.onPressed);
    column->addWidget(m_button);

    // With a footnote the label is shown. With only the reservation it holds the reserved text but
    // stays hidden, so that it takes the same height as a neighbour's visible footnote and the
    // buttons above stay level.
    if (m_params.footnote || m_params.reserveFootnote) {
        m_footnote = new NolkText(m_params.footnote.value_or(m_params.reservedFootnote), NolkTextVariant::caption,
                                  NolkTextTone::tertiary, NolkTextWeight::regular);
        m_footnote->setObjectName(u"plan-column-footnote"_s);
        m_footnote->setTextAlign(Qt::AlignHCenter);
        // A layout normally gives a hidden widget no space; without this policy the reserved label
        // would collapse and the columns would no longer line up.
        QSizePolicy policy = m_footnote->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_footnote->setSizePolicy(policy);
        m_footnote->setVisible(m_params.footnote.has_value());
        column->addWidget(m_footnote);
    }
}

// The container may be null; the body then listens to nothing and stays in its loading state.
// resultContext must be a widget that outlives this view, since the result dialogs are shown over
// it after the view has closed.
SubscriptionUpgradeDialogBody::SubscriptionUpgradeDialogBody(ProviderContainer *container, QWidget *resultContext,
                                                             std::function<void()> close, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_resultContext(resultContext)
    , m_close(std::move(close))
{
    setObjectName(u"subscription-upgrade-body"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    if (m_container) {
        // The callback holds a plain this, so the subscriptions kept in m_watching must not
        // outlive the view.
        const auto again = [this](const auto &, const auto &) { rebuild(); };
        m_watching.push_back(m_container->listen(subscriptionStatusProvider, again));
        m_watching.push_back(m_container->listen(billingPlansProvider, again));
        m_watching.push_back(m_container->listen(trialEligibilityProvider, again));
    }
    rebuild();
}

// Finds the columns in the present content. The list is empty while no plans are shown, and its
// pointers must not be kept past the next rebuild.
QList<SubscriptionPlanColumn *> SubscriptionUpgradeDialogBody::columns() const
{
    QWidget *content = m_content.content();
    return content ? content->findChildren<SubscriptionPlanColumn *>() : QList<SubscriptionPlanColumn *>();
}

// Replaces the content with one of three views: a spinner, an error with a retry, or the catalog.
// Everything is read afresh from the providers and members, so callers change the state first and
// then call this.
void SubscriptionUpgradeDialogBody::rebuild()
{
    const S s = S::of(this);
    QWidget *content = m_content.renew<SubscriptionPlanColumn>(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *title
        = new NolkText(s.m16UpgradeTitle(), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    title->setObjectName(u"subscription-upgrade-title"_s);
    title->setTextAlign(Qt::AlignHCenter);
    title->setHeading(true);
    column->addWidget(title);

    using StatusValue = AsyncValue<SubscriptionStatus>;
    using PlansValue = AsyncValue<BillingPlansCatalog>;
    const StatusValue status = m_container ? m_container->read(subscriptionStatusProvider) : StatusValue::loading();
    const PlansValue plans = m_container ? m_container->read(billingPlansProvider) : PlansValue::loading();
    const AsyncValue<TrialEligibility> trial
        = m_container ? m_container->read(trialEligibilityProvider) : AsyncValue<TrialEligibility>::loading();
    // Only a load without an earlier value counts as loading. When the status is fetched again
    // while its old value is still there, the catalog stays on screen instead of giving way to a
    // spinner.
    const bool loading = (status.isLoading() && !status.hasValue()) || (plans.isLoading() && !plans.hasValue())
        || (trial.isLoading() && !trial.hasValue());
    if (loading) {
        auto *spinner = new NolkSpinner;
        spinner->setAccessibleName(s.commonContentLoading());
        column->addWidget(stateBox(kStateBoxHeight, spinner, u"subscription-upgrade-loading"_s));
    } else if (!status.hasValue() || !plans.hasValue()) {
        auto *inner = new QWidget;
        auto *stack = new QVBoxLayout(inner);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(12);
        auto *message = new NolkText(s.m16PlansLoadFailed(), NolkTextVariant::body, NolkTextTone::secondary,
                                     NolkTextWeight::regular);
        message->setTextAlign(Qt::AlignHCenter);
        stack->addWidget(message);
        auto *retry = new NolkButton(s.commonRetry());
        retry->setObjectName(u"subscription-upgrade-retry"_s);
        retry->setVariant(NolkButtonVariant::secondary);
        retry->setSize(NolkControlSize::sm);
        retry->setFocusPolicy(Qt::StrongFocus);
        // The handler takes a copy of the container pointer and not this, so it needs nothing from
        // the view. Invalidating the caches is all it does; the view changes when the listened
        // providers report.
        retry->setOnPressed([container = m_container] {
            if (container)
                invalidateBillingCachesForWidget(*container);
        });
        stack->addWidget(retry, 0, Qt::AlignHCenter);
        column->addWidget(stateBox(kStateBoxHeight, inner, u"subscription-upgrade-error"_s));
    } else {
        column->addWidget(buildCatalog(*plans.value(), *status.value()));
    }
    // The agreement links follow the title and view in all three states, so they are there even
    // while loading or after an error.
    column->addWidget(billingAgreementLinks(content, {}));
    // Has to come last, when the widgets that can take the focus have been built.
    m_content.restoreFocus();
}

// Picks the cycle to show: the user's choice if the catalog still offers it, else monthly, else
// the first on offer. With yearly chosen and only monthly and quarterly available the result is
// monthly; with no choice and quarterly and yearly available it is quarterly. The stored choice is
// left alone, so yearly returns if a later catalog has it. An empty list gives monthly.
BillingCycle SubscriptionUpgradeDialogBody::resolveCycle(const QList<BillingCycle> &available) const
{
    if (available.isEmpty())
        return BillingCycle::monthly;
    if (m_selectedCycle && available.contains(*m_selectedCycle))
        return *m_selectedCycle;
    if (available.contains(BillingCycle::monthly))
        return BillingCycle::monthly;
    return available.first();
}

void SubscriptionUpgradeDialogBody::selectCycle(BillingCycle cycle)
{
    // An unset choice equals no cycle, so choosing the cycle that is shown by default still stores
    // it.
    if (m_selectedCycle == cycle)
        return;
    m_selectedCycle = cycle;
    rebuild();
}

// Builds the cycle switch and the row of plan columns, or a short notice when the catalog has no
// plan besides the free one. The caller must already have both values; loading and errors are
// handled in rebuild.
QWidget *SubscriptionUpgradeDialogBody::buildCatalog(const BillingPlansCatalog &catalog,
                                                     const SubscriptionStatus &status)
{
    const S s = S::of(this);
    QList<BillingPlan> paid;
    for (const BillingPlan &plan : catalog.plans) {
        if (plan.planCode != BillingPlanCode::free)
            paid.append(plan);
    }
    if (paid.isEmpty()) {
        auto *none
            = new NolkText(s.m16NoPlans(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
        return stateBox(kNoPlansBoxHeight, none, u"subscription-upgrade-no-plans"_s);
    }
    const QList<BillingCycle> available = catalog.availableCycles();
    const BillingCycle cycle = resolveCycle(available);
    const std::optional<PlanTrialOffer> trialOffer = resolvePlanTrialOffer(status);
    // Decided once for the whole row: if one column may show the trial footnote, the others must
    // keep room for it as well.
    const bool reserveFootnote = trialOffer && cycle == BillingCycle::monthly;

    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // With a single cycle there is nothing to choose, so the switch is left out.
    if (available.size() > 1) {
        NolkSegmentedControl<BillingCycle>::Params params;
        params.value = cycle;
        params.options = available;
        // The strings object is captured by value because the control keeps this function after
        // buildCatalog has returned.
        params.labelOf = [s](const BillingCycle &c) { return cycleSegmentLabel(s, c); };
        params.onChanged = [this](const BillingCycle &c) { selectCycle(c); };
        auto *cycles = new NolkSegmentedControl<BillingCycle>(std::move(params));
        cycles->setObjectName(u"subscription-upgrade-cycles"_s);
        cycles->setAccessibleName(s.m16UpgradeTitle());
        // Two segments share 400 pixels and three share 480, which in an even split is 200 and 160
        // each.
        cycles->setFixedWidth(available.size() == 2 ? 400 : 480);
        for (int i = 0; i < cycles->count(); ++i) {
            // Segment i is named after available.at(i), so the segments must stay in the order in
            // which the options were passed in.
            cycles->segment(i)->setObjectName(u"subscription-upgrade-cycle-"_s + billingCycleWire(available.at(i)));
            cycles->segment(i)->setFocusPolicy(Qt::StrongFocus);
        }
        column->addWidget(cycles, 0, Qt::AlignHCenter);
    }
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(billingDialogGap);
    // The same stretch factor for each column shares out the width evenly, whatever the length of
    // the texts.
    for (const BillingPlan &plan : paid)
        row->addWidget(buildPlanColumn(cycle, plan, reserveFootnote, status, trialOffer), 1);
    column->addLayout(row);
    return section;
}

// Turns a plan, the chosen cycle and the user's status into the column's texts and button. A plan
// without a variant for this cycle is still shown, but with a button that cannot be pressed and,
// unless a trial is offered, a dash for its price.
SubscriptionPlanColumn *SubscriptionUpgradeDialogBody::buildPlanColumn(BillingCycle cycle, const BillingPlan &plan,
                                                                       bool reserveFootnote,
                                                                       const SubscriptionStatus &status,
                                                                       const std::optional<PlanTrialOffer> &trialOffer)
{
    const S s = S::of(this);
    const std::optional<BillingPlanVariant> variant = plan.variantExactly(cycle);
    const std::optional<BillingPurchaseOption> option
        = variant ? variant->optionForChannels({u"STRIPE"_s}) : std::nullopt;
    // Keeps a missing amount apart from an amount of zero: the first shows a dash without a cycle
    // suffix, the second is formatted as a price.
    const bool hasAmount = option && option->amountMinor.has_value();
    const qint64 amount = hasAmount ? option->amountMinor.value_or(0) : 0;
    const std::optional<QString> currency = option ? option->currency : std::nullopt;
    const PlanCardCta cta = resolvePlanCardCta(cycle, plan.planCode, status, trialOffer);
    const std::optional<int> trialDays = trialOffer ? std::optional(trialOffer->trialDays) : std::nullopt;
    // Both parts are needed, since the price label below reads the offer itself. When true, the
    // trial's label replaces the price and the suffix is dropped.
    const bool showsTrial = cta.action == PlanCtaAction::trial && trialOffer;

    SubscriptionPlanColumn::Params p;
    p.planName = billingPlanDisplayName(plan.planCode);
    if (showsTrial)
        p.priceText = trialOffer->priceLabel(s);
    else if (!hasAmount)
        p.priceText = u"—"_s;
    else
        p.priceText = formatAmountMinor(amount, currency);
    if (!showsTrial && hasAmount)
        p.cycleSuffix = billingCycleSuffix(s, cycle);
    p.tagline = planCopyOf(s, plan.planCode).tagline;
    p.benefits = planBenefitLines(s, plan.planCode);
    p.buttonLabel = cta.label(s, trialDays);
    if (showsTrial)
        p.footnote = s.m16TrialFootnote();
    p.reservedFootnote = s.m16TrialFootnote();
    p.reserveFootnote = reserveFootnote;
    p.isCurrent = cta.action == PlanCtaAction::current;
    // Marks just the column being paid for. With SKU "a" in payment, the column of "a" shows as
    // loading and that of "b" does not, while the condition below takes the handler from both.
    p.loading = variant && !m_payingSku.isEmpty() && m_payingSku == variant->skuCode;
    if (cta.action != PlanCtaAction::current && variant && m_payingSku.isEmpty()) {
        const QPointer<SubscriptionUpgradeDialogBody> self(this);
        // The plan, status and variant are copied into the handler, because the catalog they come
        // from may be replaced while the column is on screen. The spawned action therefore works
        // on what the user saw when pressing.
        p.onPressed = [self, plan, status, variant = *variant] {
            if (self)
                spawn(u"SubscriptionUpgrade", u"plan action"_s, onPlanAction(self, plan, status, variant));
        };
    }
    return new SubscriptionPlanColumn(std::move(p));
}

// The steps from a pressed button to the payment: first the check that buying is allowed, then the
// confirmation, then payForPlan. A refusal at either step ends it quietly, with m_payingSku never
// set and so nothing to undo.
QCoro::Task<> SubscriptionUpgradeDialogBody::onPlanAction(QPointer<SubscriptionUpgradeDialogBody> self,
                                                          BillingPlan plan, SubscriptionStatus status,
                                                          BillingPlanVariant variant)
{
    if (!self)
        co_return;
    QCoro::Task<bool> gate = ensureSubscriptionPurchaseAllowed(self, self->m_container);
    const bool allowed = co_await std::move(gate);
    // The view may have closed during the wait, so self is tested after each one before it is used
    // again.
    if (!allowed || !self)
        co_return;
    if (const std::optional<PlanChangeConfirmKind> kind = planChangeConfirmKind(status, plan.planCode)) {
        QCoro::Task<bool> asking = showPlanChangeConfirmDialog(self, *kind, billingPlanDisplayName(plan.planCode));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self)
            co_return;
    }
    co_await payForPlan(self, std::move(plan), std::move(variant));
}

// Pays for the variant and shows the result. While it runs, m_payingSku locks the buttons; a
// failure unlocks them and keeps the dialog open, while a paid or scheduled outcome closes it and
// goes on to the result dialog.
QCoro::Task<> SubscriptionUpgradeDialogBody::payForPlan(QPointer<SubscriptionUpgradeDialogBody> self, BillingPlan plan,
                                                        BillingPlanVariant variant)
{
    // The buttons are locked only from here on, so two actions could both have passed the earlier
    // questions; the second one stops at this test.
    if (!self || !self->m_payingSku.isEmpty())
        co_return;
    // Set before the rebuild, which reads it to drop the handlers and to mark the loading column.
    self->m_payingSku = variant.skuCode;
    self->rebuild();
    const QPointer<ProviderContainer> container = self->m_container;
    // Read before paying, as the provider may already hold the new plan afterwards. The scheduled
    // dialog needs the name of the plan that is still running; without a known status that is the
    // free plan's name.
    const std::optional<SubscriptionStatus> before
        = container ? container->read(subscriptionStatusProvider).value() : std::nullopt;
    const QString currentName = billingPlanDisplayName(before ? before->planCode : BillingPlanCode::free);
    QCoro::Task<SubscriptionPaymentOutcome> paying = startSubscriptionPayment(self, container, variant.skuCode);
    const SubscriptionPaymentOutcome outcome = co_await std::move(paying);
    if (!self)
        co_return;
    if (outcome == SubscriptionPaymentOutcome::failed) {
        self->m_payingSku.clear();
        self->rebuild();
        co_return;
    }
    const QString targetName = billingPlanDisplayName(plan.planCode);
    // The strings are looked up through self, so this has to happen before the view is closed.
    const QStringList benefits = planBenefitLines(S::of(self), plan.planCode);
    const QPointer<QWidget> navigator = self->m_resultContext;
    // Closing destroys this view: only the copies above go on.
    const std::function<void()> close = self->m_close;
    self->m_payingSku.clear();
    if (close)
        close();
    if (!navigator)
        co_return;
    if (outcome == SubscriptionPaymentOutcome::scheduled) {
        co_await showSubscriptionScheduledDialog(navigator, benefits, currentName, targetName);
    } else {
        // Read again and not taken from before, whose dates belong to the subscription as it was
        // ahead of the payment.
        const std::optional<SubscriptionStatus> now
            = container ? container->read(subscriptionStatusProvider).value() : std::nullopt;
        std::optional<qint64> billingDate;
        // The next billing time wins and the expiry time stands in for it. If neither is known the
        // date stays unset and the success dialog shows no renewal line.
        if (now)
            billingDate = now->nextBillingTime ? now->nextBillingTime : now->expireTime;
        co_await showSubscriptionSuccessDialog(navigator, container, benefits, billingDate, targetName);
    }
    // Runs after either result dialog has been closed, since both are awaited above.
    if (container)
        co_await refreshSubscriptionEntitlements(container);
}

// Opens the dialog and returns when it has closed, without telling whether something was bought.
// The context is also used as the place for the result dialogs, so it should be a widget that
// stays when this dialog goes.
QCoro::Task<> showSubscriptionUpgradeDialog(QWidget *context, ProviderContainer *container)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::extraWide;
    const QPointer<QWidget> resultContext(context);
    const QPointer<ProviderContainer> live(container);
    NolkDialogBuilder build = [resultContext, live](NolkDialogRoute &route) -> QWidget * {
        // payForPlan keeps a copy of close and may call it late; with the route already gone the
        // call does nothing.
        const QPointer<NolkDialogRoute> guard(&route);
        const auto close = [guard] {
            if (guard)
                guard->pop(QVariant());
        };
        NolkDesktopDialogPanelParams panel;
        panel.onClose = close;
        panel.closeLabel = S::of(&route).commonClose();
        // The body gets the same close function as the panel's own control, so a finished purchase
        // closes the dialog just as the user would.
        panel.body = new SubscriptionUpgradeDialogBody(live, resultContext, close);
        panel.width = NolkDesktopDialogWidth::extraWide;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"subscription-upgrade-dialog"_s);
        content->setAccessibleName(S::of(&route).m16UpgradeTitle());
        return content;
    };
    QCoro::Task<std::optional<QVariant>> shown = showNolkDialogVariant(context, std::move(build), options);
    static_cast<void>(co_await std::move(shown));
}

} // namespace nolk
