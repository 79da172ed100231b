/*
 * Runs the first purchase of a plan: it fetches the cashier offers, then shows a row of plan cards
 * or, when the offers say so, the upgrade dialog instead. The cashier dialog ends with an int
 * result that picks the next step: the upgrade dialog, nothing more after a purchase, or a single
 * retention offer after a dismissal. Both the cards and the retention panel pay through the same
 * coroutine, close their own dialog, and then show the success over the widget that opened the
 * flow. Widgets and the state container are held by QPointer across waits, because they can be
 * destroyed while a coroutine is suspended.
 */
#include "app/pages/billing/m16_first_pay_cashier_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/billing_dialog_parts.h"
#include "app/pages/billing/m16_cannot_change_subscription_dialog.h"
#include "app/pages/billing/m16_subscription_success_dialog.h"
#include "app/pages/billing/subscription_payment.h"
#include "app/pages/billing/subscription_upgrade_dialog.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/billing/billing_formatters.h"
#include "app/services/billing/billing_repository.h"
#include "app/services/billing/plan_cta.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Passed to spawn with each coroutine started from here. It views a string literal, whose storage
// lasts for the whole program, so a detached coroutine can still read it later.
constexpr QStringView kCashierTag = u"FirstPayCashier";

// Treats missing and blank text alike, so callers can test one optional or chain value_or for a
// fallback. "  Save  " gives "Save", while "   " gives none.
std::optional<QString> trimmedText(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// The block has no parent here; the layout it is added to takes it over. No lines give an empty
// block, not null.
QWidget *benefitBlock(const QStringList &lines)
{
    auto *block = new QWidget;
    block->setObjectName(u"cashier-benefits"_s);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(billingDialogGap);
    for (const QString &line : lines)
        column->addWidget(billingBenefitRow(line));
    return block;
}

// Builds one step of the trial timeline: a narrow rail with the icon on the left, the texts on the
// right. `last` only decides whether a line runs down from the icon toward the next step.
QWidget *timelineRow(const QString &icon, const QString &title, const QString &date, const QString &caption, bool last)
{
    auto *row = new QWidget;
    row->setObjectName(u"trial-timeline-row"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *rail = new QWidget;
    rail->setFixedWidth(22);
    auto *railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(0, 0, 0, 0);
    railColumn->setSpacing(2);
    auto *glyph = new NolkIcon(icon);
    glyph->setIconSize(12);
    glyph->setFixedHeight(18);
    railColumn->addWidget(glyph, 0, Qt::AlignHCenter);
    // The rule takes the stretch, so it grows with the height of the texts beside it. In the last
    // row a plain stretch takes its place and keeps the icon at the top, level with the heading.
    if (!last) {
        auto *rule = new NolkDivider(Qt::Vertical);
        rule->setObjectName(u"trial-timeline-rail"_s);
        railColumn->addWidget(rule, 1, Qt::AlignHCenter);
    } else {
        railColumn->addStretch(1);
    }
    line->addWidget(rail);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // One text for title and date, so that it wraps as a sentence and reads as one; a
    // full-width colon already holds its own space.
    auto *heading = new NolkText(title + (title.endsWith(u'：') ? QString() : QString(u' ')) + date,
                                 NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setObjectName(u"trial-timeline-title"_s);
    texts->addWidget(heading);
    // An empty caption adds no widget, so it leaves no extra spacing under the heading.
    if (!caption.isEmpty()) {
        auto *note = new NolkText(caption, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
        note->setObjectName(u"trial-timeline-caption"_s);
        texts->addWidget(note);
    }
    line->addLayout(texts, 1);
    return row;
}

// True when the offer was bought or its change scheduled.
QCoro::Task<bool> payCashierOffer(QPointer<QWidget> context, QPointer<ProviderContainer> container,
                                  BillingCashierOfferItem item)
{
    if (!context)
        co_return false;
    // The gate comes before any payment and may itself take a while, so the context is tested
    // again afterwards.
    QCoro::Task<bool> gate = ensureSubscriptionPurchaseAllowed(context, container);
    const bool allowed = co_await std::move(gate);
    if (!allowed || !context)
        co_return false;
    // The payment step starts the delayed entitlement refresh itself.
    QCoro::Task<SubscriptionPaymentOutcome> paying
        = startSubscriptionPayment(context, container, item.skuCode, item.offerId);
    const SubscriptionPaymentOutcome outcome = co_await std::move(paying);
    // Both callers pass themselves as the context, and check that they still exist before they
    // look at this result. A context that is gone therefore means there is no view left to update.
    co_return context &&outcome != SubscriptionPaymentOutcome::failed;
}

// The context is the widget that opened the flow, not the cashier or the retention panel, which
// have been asked to close by the time this runs.
QCoro::Task<> showCashierSuccess(QPointer<QWidget> context, QPointer<ProviderContainer> container,
                                 BillingCashierOfferItem item)
{
    if (!context)
        co_return;
    const QStringList benefits = planBenefitLines(S::of(context), item.planCode);
    // Reads whatever status the provider holds at this moment, without waiting for a newer one.
    // With no container or no loaded status, the success dialog gets no date.
    const std::optional<SubscriptionStatus> status
        = container ? container->read(subscriptionStatusProvider).value() : std::nullopt;
    std::optional<qint64> billingDate;
    // The expiry time wins over the next billing time. If the status has neither, the date stays
    // empty.
    if (status)
        billingDate = status->expireTime ? status->expireTime : status->nextBillingTime;
    co_await showSubscriptionSuccessDialog(context, container, benefits, billingDate,
                                           billingPlanDisplayName(item.planCode));
}

} // namespace

// An offer whose cycle has no label is titled by the plan name alone, instead of by a pattern with
// an empty slot.
QString cashierPlanTitle(const S &s, const BillingCashierOfferItem &item)
{
    const QString name = billingPlanDisplayName(item.planCode);
    const QString cycle = billingCycleLabel(s, item.billingCycle);
    return cycle.isEmpty() ? name : s.m16CashierPlanCycleName(name, cycle);
}

// The promotional amount, when there is one, replaces the regular one: 2000 with a promo of 1200
// shows 1200, and 2000 without a promo shows 2000. Both are in minor units and share the item's
// currency.
qint64 cashierShownAmountMinor(const BillingCashierOfferItem &item)
{
    return item.promoAmountMinor.value_or(item.amountMinor);
}

// A time that gives no date shows a dash, so a timeline row keeps its shape. QDate counts months
// from 1, so 5 March is passed on as month 3, day 5.
QString trialMonthDayLabel(const S &s, std::optional<qint64> timeMs)
{
    const std::optional<QDateTime> at = billingDateTimeOf(timeMs);
    if (!at)
        return u"—"_s;
    return s.calendarMonthDay(at->date().month(), at->date().day());
}

// Builds the whole card once from the item; a change of the paying state is shown by building new
// cards in FirstPayCashierBody::rebuild(), not by updating this one. `busy` means this offer is
// being paid, while `enabled` is false for the whole row during a payment.
CashierPlanCard::CashierPlanCard(const BillingCashierOfferItem &item, std::function<void()> onSelect, bool busy,
                                 bool enabled, bool compactBenefits, QWidget *parent)
    : QWidget(parent)
{
    const S s = S::of(this);
    const QString title = cashierPlanTitle(s, item);
    setObjectName(u"cashier-plan-card-"_s + item.offerId);
    setAccessibleName(title);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(billingDialogGap);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new NolkSurface(NolkSurfaceVariant::outline, inner));

    auto *heading = new NolkText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    heading->setObjectName(u"cashier-plan-title"_s);
    heading->setHeading(true);
    column->addWidget(heading);
    const bool trial = item.trialDays.has_value();
    // A trial puts its length where the price would be, so the cycle suffix is dropped below: a
    // number of days must not read as a price per month or year.
    const QString price = trial ? s.m16TrialDays(int(*item.trialDays))
                                : formatAmountMinor(cashierShownAmountMinor(item), item.currency);
    column->addWidget(billingPriceLine(price, trial ? QString() : billingCycleSuffix(s, item.billingCycle)).row);
    if (const std::optional<QString> renew = trimmedText(item.trialRenewCaption)) {
        auto *caption
            = new NolkText(*renew, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
        caption->setObjectName(u"cashier-renew-caption"_s);
        column->addWidget(caption);
    }
    column->addWidget(
        benefitBlock(compactBenefits ? planCompactBenefitLines(s, item.planCode) : planBenefitLines(s, item.planCode)));
    const std::optional<BillingTrialTimelineNode> start = item.timelineOf(BillingTrialTimelineType::start);
    const std::optional<BillingTrialTimelineNode> end = item.timelineOf(BillingTrialTimelineType::end);
    // The timeline needs a trial and at least one dated end. Nodes on an offer without trial days
    // are ignored, and a single node still gives a box with one row.
    if (trial && (start || end)) {
        column->addWidget(new TrialTimelineBox(start ? std::optional(start->at) : std::nullopt,
                                               end ? std::optional(end->at) : std::nullopt, item.trialStartCaption,
                                               item.trialEndCaption));
    }
    // Takes up the spare height, so that the buttons line up at the bottom when cards with
    // different numbers of benefits stand side by side.
    column->addStretch(1);
    const QString action = trial ? s.m16StartTrial(int(*item.trialDays)) : s.m16CashierBuy();
    m_button = new NolkButton(action);
    m_button->setObjectName(u"cashier-plan-action"_s);
    m_button->setSize(NolkControlSize::sm);
    m_button->setWeight(NolkTextWeight::semibold);
    m_button->setFullWidth(true);
    m_button->setFocusPolicy(Qt::StrongFocus);
    m_button->setLoading(busy);
    // Tests the callback before it is moved into the button below. A card that is busy, disabled
    // or without a callback gets no press handler at all.
    const bool usable = enabled && !busy && onSelect;
    m_button->setUsable(usable);
    if (usable)
        m_button->setOnPressed(std::move(onSelect));
    column->addWidget(m_button);
}

// Either time may be missing, and its row is then left out. The caller makes sure that at least
// one is given; with neither, the box would be an empty outline.
TrialTimelineBox::TrialTimelineBox(std::optional<qint64> startMs, std::optional<qint64> endMs,
                                   std::optional<QString> startCaption, std::optional<QString> endCaption,
                                   QWidget *parent)
    : QWidget(parent)
{
    const S s = S::of(this);
    setObjectName(u"trial-timeline"_s);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (startMs) {
        // The start row counts as the last one only when no end follows. With both times its rail
        // leads down to the end row; with a start alone there is no rail.
        column->addWidget(timelineRow(u"assets/icons/nolk/credit-card.svg"_s, s.m16CashierTrialStartTitle(),
                                      s.m16CashierTrialTodayDate(trialMonthDayLabel(s, startMs)),
                                      startCaption.value_or(QString()), !endMs));
    }
    if (endMs) {
        column->addWidget(timelineRow(u"assets/icons/nolk/lock.svg"_s, s.m16CashierTrialEndTitle(),
                                      trialMonthDayLabel(s, endMs), endCaption.value_or(QString()), true));
    }
    auto *box = new NolkSurface(NolkSurfaceVariant::outline, inner);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
}

// `resultContext` must be a widget that outlives the dialog, since the success is shown over it
// after this body has closed.
FirstPayCashierBody::FirstPayCashierBody(ProviderContainer *container, QWidget *resultContext,
                                         BillingCashierOffers offers, std::function<void()> onViewAllPlans,
                                         std::function<void()> onPurchased, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_resultContext(resultContext)
    , m_offers(std::move(offers))
    , m_onViewAllPlans(std::move(onViewAllPlans))
    , m_onPurchased(std::move(onPurchased))
{
    setObjectName(u"first-pay-cashier-body"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Looked up in the current content on every call, because rebuild() replaces the cards. Pointers
// from an earlier call should not be kept across a payment.
QList<CashierPlanCard *> FirstPayCashierBody::cards() const
{
    QWidget *content = m_content.content();
    return content ? content->findChildren<CashierPlanCard *>() : QList<CashierPlanCard *>();
}

// Builds the title, the cards and the links anew from m_offers and m_payingOfferId. Those members
// must be set before the call, as the cards take their state from them only here.
void FirstPayCashierBody::rebuild()
{
    const S s = S::of(this);
    QWidget *content = m_content.renew<CashierPlanCard>(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    const std::optional<QString> allPlans = trimmedText(m_offers.allPlansTitle);
    auto *title = new NolkText(allPlans.value_or(s.m16CashierFallbackTitle()), NolkTextVariant::title,
                               NolkTextTone::primary, NolkTextWeight::semibold);
    title->setObjectName(u"cashier-title"_s);
    title->setTextAlign(Qt::AlignHCenter);
    title->setHeading(true);
    column->addWidget(title);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(billingDialogGap);
    // A non-empty id is the sole sign that a payment is running; there is no separate flag.
    const bool paying = !m_payingOfferId.isEmpty();
    for (qsizetype i = 0; i < m_offers.items.size(); ++i) {
        const BillingCashierOfferItem &item = m_offers.items.at(i);
        const QPointer<FirstPayCashierBody> self(this);
        // Holds its own copy of the item, so the payment does not depend on the card that was
        // pressed, which is replaced as soon as the payment starts.
        auto select = [self, item] {
            if (self)
                spawn(kCashierTag, u"paying an offer"_s, onSelect(self, item));
        };
        // While the second of three offers is being paid, it alone shows loading, and all three
        // are disabled. The first card in the list uses the compact benefit lines, the others the
        // full ones. Equal stretch gives the cards equal shares of the width.
        row->addWidget(
            new CashierPlanCard(item, std::move(select), paying && item.offerId == m_payingOfferId, !paying, i == 0),
            1);
    }
    column->addLayout(row);
    const auto viewAll = [onViewAll = m_onViewAllPlans] {
        if (onViewAll)
            onViewAll();
    };
    column->addWidget(
        billingAgreementLinks(content, {{s.m16CashierViewAllPlans(), viewAll, u"cashier-view-all-plans"_s}}));
    // Comes last, since the focus can only return to a card once the new cards exist.
    m_content.restoreFocus();
}

// Pays one offer at a time for the whole row. `self` and the item are taken by value, so both live
// in the coroutine's frame for as long as it is suspended.
QCoro::Task<> FirstPayCashierBody::onSelect(QPointer<FirstPayCashierBody> self, BillingCashierOfferItem item)
{
    if (!self || !self->m_payingOfferId.isEmpty())
        co_return;
    // The SKU stands in for a missing offer id, so that the marker is not left empty and the check
    // above still turns away a second press.
    self->m_payingOfferId = item.offerId.isEmpty() ? item.skuCode : item.offerId;
    self->rebuild();
    // Copied out while the body exists: after the purchase callback the members may be gone, yet
    // the success dialog still needs both.
    const QPointer<ProviderContainer> container = self->m_container;
    const QPointer<QWidget> navigator = self->m_resultContext;
    QCoro::Task<bool> paying = payCashierOffer(self.data(), container, item);
    const bool bought = co_await std::move(paying);
    if (!self)
        co_return;
    // Cleared before the rebuild on failure, which reads it to decide whether the cards can be
    // pressed again.
    self->m_payingOfferId.clear();
    if (!bought) {
        self->rebuild();
        co_return;
    }
    // The cashier closes (and this view with it) before the success shows.
    const std::function<void()> purchased = self->m_onPurchased;
    // Runs a local copy of the callback, because closing the dialog can destroy this body and the
    // member with it during the call.
    if (purchased)
        purchased();
    co_await showCashierSuccess(navigator, container, std::move(item));
}

// Shows a single offer with its reduced and regular price, and buy and close actions. `close`
// should end the dialog; it is called both when the user dismisses the panel and after a purchase.
RetentionDialogPanel::RetentionDialogPanel(ProviderContainer *container, QWidget *resultContext,
                                           BillingCashierOfferItem item, QString closeLabel,
                                           std::function<void()> close, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_resultContext(resultContext)
    , m_item(std::move(item))
    , m_close(std::move(close))
{
    const S s = S::of(this);
    setObjectName(u"first-pay-retention"_s);
    setAccessibleName(s.m16CashierRetentionTitle());

    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(billingDialogGap);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    auto *planTitle = new NolkText(cashierPlanTitle(s, m_item), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                   NolkTextWeight::semibold);
    planTitle->setObjectName(u"retention-plan-title"_s);
    head->addWidget(planTitle, 1);
    if (const std::optional<QString> badge = trimmedText(m_item.saveBadgeText)) {
        auto *save = new NolkBadge(*badge, NolkTone::success);
        save->setObjectName(u"retention-save-badge"_s);
        head->addWidget(save, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);
    const QString suffix = billingCycleSuffix(s, m_item.billingCycle);
    BillingPriceLine price
        = billingPriceLine(formatAmountMinor(cashierShownAmountMinor(m_item), m_item.currency), suffix);
    // Relies on billingPriceLine() giving its row a QHBoxLayout with at least one item. A
    // different layout there would make this unchecked cast invalid.
    auto *priceRow = static_cast<QHBoxLayout *>(price.row->layout());
    auto *original = new NolkText(s.m16CashierOriginalPrice(), NolkTextVariant::caption, NolkTextTone::tertiary,
                                  NolkTextWeight::regular);
    auto *listPrice = new NolkText(formatAmountMinor(m_item.amountMinor, m_item.currency) + suffix,
                                   NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular);
    listPrice->setObjectName(u"retention-list-price"_s);
    listPrice->setDecoration(false, true);
    // Each insert goes just before the row's last item, which stays last. From two items, the gap
    // lands at index 1, the label at 2 and the list price at 3, so they keep the order written
    // here.
    priceRow->insertSpacing(priceRow->count() - 1, 8);
    priceRow->insertWidget(priceRow->count() - 1, original, 0, Qt::AlignBaseline);
    priceRow->insertWidget(priceRow->count() - 1, listPrice, 0, Qt::AlignBaseline);
    column->addWidget(price.row);
    column->addWidget(benefitBlock(planCompactBenefitLines(s, m_item.planCode)));
    auto *offerCard = new NolkSurface(NolkSurfaceVariant::outline, card);
    offerCard->setObjectName(u"retention-offer-card"_s);

    auto *title = new NolkText(s.m16CashierRetentionTitle(), NolkTextVariant::title, NolkTextTone::primary,
                               NolkTextWeight::semibold);
    title->setHeading(true);
    const QPointer<RetentionDialogPanel> self(this);
    NolkDesktopDialogPanelParams params;
    params.title = title;
    params.message = m_item.introText.value_or(QString());
    params.closeLabel = closeLabel;
    // Closing is ignored while a payment runs, so the panel stays until the outcome is known. The
    // secondary button below gets a copy of this same callback and follows the same rule.
    params.onClose = [self] {
        if (self && !self->m_busy && self->m_close)
            self->m_close();
    };
    params.body = offerCard;
    params.primaryAction = NolkDesktopDialogAction {.label = s.m16CashierBuy(),
                                                    .onPressed =
                                                        [self] {
                                                            if (self)
                                                                spawn(kCashierTag, u"buying the offer"_s, onBuy(self));
                                                        },
                                                    .variant = NolkButtonVariant::primary,
                                                    .key = u"retention-buy"_s};
    params.secondaryAction = NolkDesktopDialogAction {.label = s.commonClose(),
                                                      .onPressed = params.onClose,
                                                      .variant = NolkButtonVariant::secondary,
                                                      .key = u"retention-close"_s};
    params.width = NolkDesktopDialogWidth::standard;
    params.fitContent = true;
    m_panel = new NolkDesktopDialogPanel(std::move(params));
    m_panel->setAccessibleName(s.m16CashierRetentionTitle());
    // The panel may have no close button, so it is tested before it gets the longer label.
    if (m_panel->closeButton())
        m_panel->closeButton()->setSemanticLabel(closeLabel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
}

// Sets the flag that onBuy() and the close callback test, and then the look of the buttons. The
// flag is what blocks a second purchase or a close, even by a path that does not go through these
// buttons.
void RetentionDialogPanel::setBusy(bool busy)
{
    m_busy = busy;
    m_panel->setPrimaryDisabled(busy);
    if (NolkButton *buy = m_panel->primaryButton())
        buy->setLoading(busy);
    if (NolkButton *close = m_panel->secondaryButton())
        close->setUsable(!busy);
}

// Follows the same steps as the cashier's onSelect(), but updates the buttons in place instead of
// rebuilding.
QCoro::Task<> RetentionDialogPanel::onBuy(QPointer<RetentionDialogPanel> self)
{
    if (!self || self->m_busy)
        co_return;
    self->setBusy(true);
    const QPointer<ProviderContainer> container = self->m_container;
    const QPointer<QWidget> navigator = self->m_resultContext;
    const BillingCashierOfferItem item = self->m_item;
    QCoro::Task<bool> paying = payCashierOffer(self.data(), container, item);
    const bool bought = co_await std::move(paying);
    if (!self)
        co_return;
    // Reset before the result is looked at, so a failed payment leaves the panel open and ready
    // for another try.
    self->setBusy(false);
    if (!bought)
        co_return;
    // Copied for the same reason as in onSelect(): the call can destroy the panel that owns the
    // member. From here on only the locals are used.
    const std::function<void()> close = self->m_close;
    if (close)
        close();
    co_await showCashierSuccess(navigator, container, item);
}

// Completes when the retention dialog closes. A purchase made in it goes on in its own spawned
// coroutine, so the success dialog is not waited for here.
QCoro::Task<> showFirstPayRetentionDialog(QWidget *context, ProviderContainer *container, BillingCashierOfferItem item)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    const QPointer<QWidget> resultContext(context);
    const QPointer<ProviderContainer> live(container);
    NolkDialogBuilder build = [resultContext, live, item](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        // The route's pointer is guarded because the panel may ask to close after the route has
        // already gone.
        return new RetentionDialogPanel(live, resultContext, item, S::of(&route).m16CashierRetentionCloseLabel(),
                                        [guard] {
                                            if (guard)
                                                guard->pop(QVariant());
                                        });
    };
    QCoro::Task<std::optional<QVariant>> shown = showNolkDialogVariant(context, std::move(build), options);
    // The dialog's result carries no information: dismissal and purchase both pop an empty value.
    static_cast<void>(co_await std::move(shown));
}

// The raw pointers are turned into guarded ones before the first wait and not used again after
// that.
QCoro::Task<> showFirstPayCashierOrUpgradeDialog(QWidget *context, ProviderContainer *container)
{
    const QPointer<QWidget> view(context);
    const QPointer<ProviderContainer> live(container);
    if (!view)
        co_return;
    // Without a container a repository is made just for this call. The shared pointer stays in the
    // coroutine's frame and keeps the repository alive while the offers are fetched.
    const std::shared_ptr<const BillingRepository> repository
        = live ? live->read(billingRepositoryProvider) : makeBillingRepository();
    QCoro::Task<BillingCashierOffers> asking = repository->fetchCashierOffers();
    const BillingCashierOffers offers = co_await std::move(asking);
    if (!view)
        co_return;
    if (!offers.shouldShowCashier()) {
        co_await showSubscriptionUpgradeDialog(view, live);
        co_return;
    }
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::extraWide;
    NolkDialogBuilder build = [view, live, offers](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        // Makes a callback that ends the dialog with the given action as an int, the type that
        // showNolkDialog<int> hands back below.
        const auto closeWith = [guard](CashierCloseAction action) {
            return [guard, action] {
                if (guard)
                    guard->popWith(int(action));
            };
        };
        NolkDesktopDialogPanelParams panel;
        panel.onClose = closeWith(CashierCloseAction::dismissed);
        panel.closeLabel = S::of(&route).commonClose();
        // The body gets `view` rather than the route as its result context, since the route goes
        // away before the success is shown.
        panel.body = new FirstPayCashierBody(live, view, offers, closeWith(CashierCloseAction::viewAllPlans),
                                             closeWith(CashierCloseAction::purchased));
        panel.width = NolkDesktopDialogWidth::extraWide;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"first-pay-cashier-dialog"_s);
        // Uses the same title and fallback as the visible heading in rebuild(), so the two should
        // be changed together.
        content->setAccessibleName(trimmedText(offers.allPlansTitle).value_or(S::of(&route).m16CashierFallbackTitle()));
        return content;
    };
    QCoro::Task<std::optional<int>> shown = showNolkDialog<int>(view, std::move(build), options);
    const std::optional<int> result = co_await std::move(shown);
    if (!view)
        co_return;
    // An empty result equals none of the actions, so a dialog closed without one falls through
    // both tests and is treated like a dismissal.
    if (result == int(CashierCloseAction::viewAllPlans)) {
        co_await showSubscriptionUpgradeDialog(view, live);
        co_return;
    }
    // The body's own coroutine is already showing the success, so neither the upgrade nor the
    // retention dialog may follow.
    if (result == int(CashierCloseAction::purchased))
        co_return;
    // Reached only when the cashier closed without a purchase or a wish to see all plans. If the
    // offers name no retention item, the flow ends here.
    if (const std::optional<BillingCashierOfferItem> retention = offers.retentionItem())
        co_await showFirstPayRetentionDialog(view, live, *retention);
}

// Starts the flow without waiting for it, with the container found through the context.
void openFirstPayCashierOrUpgradeDialog(QWidget *context)
{
    spawn(kCashierTag, u"the purchase entry"_s,
          showFirstPayCashierOrUpgradeDialog(context, billingProviderContainerOf(context)));
}

} // namespace nolk
