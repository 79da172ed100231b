/*
 * Draws the subscription entry of the settings as one of seven views, chosen by m_view and built
 * by rebuild. Going to a subpage through show also gives the page a header, whose back action
 * leads to billing from the two invoice views and to home from the others; goHome drops the header
 * again. The home view reads status, usage and plans from the container, and a change in one of
 * them rebuilds it while it is up. While m_openingPortal is set, home's portal tile has no action.
 */
#include "app/pages/settings/panels/subscription/account_subscription_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/billing_dialog_parts.h"
#include "app/pages/billing/m16_checkout_dialogs.h"
#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "app/pages/settings/panels/subscription/subscription_invoice_views.h"
#include "app/pages/settings/panels/subscription/subscription_pending_view.h"
#include "app/pages/settings/panels/subscription/subscription_records_views.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/billing/billing_formatters.h"
#include "app/services/billing/billing_repository.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/billing_usage_tone.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSubscriptionPanelTag = u"AccountSubscriptionPanel";
constexpr int kPanelGap = 16;

NolkText *sectionLabel(const QString &text, const QString &key)
{
    auto *label = new NolkText(text, NolkTextVariant::label, NolkTextTone::secondary, NolkTextWeight::semibold);
    label->setObjectName(key);
    label->setHeading(true);
    label->setContentsMargins(0, kPanelGap, 0, 8);
    return label;
}

NolkButton *panelButton(const QString &label, NolkButtonVariant variant, std::function<void()> onPressed,
                        const QString &key)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key);
    button->setVariant(variant);
    button->setSize(NolkControlSize::sm);
    button->setFocusPolicy(Qt::StrongFocus);
    // Read before onPressed is moved away on the next line. A caller turns a button off by passing
    // an empty function, as happens for a guest's buy button and for the upgrade button on the max
    // plan.
    button->setUsable(bool(onPressed));
    button->setOnPressed(std::move(onPressed));
    return button;
}

// A missing cycle compares unequal to both values and so reads as a month.
QString cycleShortWord(const S &s, std::optional<BillingCycle> cycle)
{
    if (cycle == BillingCycle::yearly)
        return s.subscriptionCycleShortYear();
    if (cycle == BillingCycle::quarterly)
        return s.subscriptionCycleShortQuarter();
    return s.subscriptionCycleShortMonth();
}

// Only a BillingApiException carrying kUsageUnavailableCode gets its own text; no error, another
// kind of error or another code gives the general one.
QString usageErrorMessage(const S &s, const std::optional<AsyncError> &error)
{
    const BillingApiException *refusal = error ? error->detailAs<BillingApiException>() : nullptr;
    if (refusal && refusal->resCode == BillingRepository::kUsageUnavailableCode)
        return s.subscriptionUsageUnavailable();
    return s.subscriptionUsageLoadFailed();
}

} // namespace

// Gives no label for the free plan. For a paid one it goes from the plan to the variant for the
// billing cycle to that variant's first purchase option, and a gap at any step leads to the
// placeholder. For example, a yearly plan whose first option has an amount but no currency is
// formatted in USD with the short word for a year; without an amount it gets "$" and that word.
std::optional<QString> subscriptionPlanPriceLabel(const S &s, const SubscriptionStatus &status,
                                                  const BillingPlansCatalog &catalog)
{
    if (status.planCode == BillingPlanCode::free)
        return std::nullopt;
    const QString cycle = cycleShortWord(s, status.billingCycle);
    const std::optional<BillingPlan> plan = catalog.planOf(status.planCode);
    const std::optional<BillingPlanVariant> variant = plan ? plan->variantFor(status.billingCycle) : std::nullopt;
    const std::optional<BillingPurchaseOption> option = variant && !variant->purchaseOptions.isEmpty()
        ? std::optional(variant->purchaseOptions.first())
        : std::nullopt;
    if (!option || !option->amountMinor)
        return s.subscriptionPricePlaceholder(u"$"_s, cycle);
    return s.subscriptionPricePerCycle(formatAmountMinor(*option->amountMinor, option->currency.value_or(u"USD"_s)),
                                       cycle);
}

// The next billing time is preferred, and the expiry time is used when there is none. A dash from
// the formatter is taken as no date, and the caller then leaves the line out.
std::optional<QString> subscriptionRenewLabel(const S &s, const SubscriptionStatus &status)
{
    const QString date = formatBillingDateOnly(status.nextBillingTime ? status.nextBillingTime : status.expireTime);
    if (date == u"—")
        return std::nullopt;
    return s.subscriptionNextRenewal(date);
}

// An ability missing from the summary counts as 0 used of 0. Points print both numbers whatever
// they are, while hours with a quota of 0 or less get the empty text: 3 used of 0 prints as points
// but not as hours. A guest's text is settled before either number is read.
QString subscriptionMeterMeta(const S &s, const std::optional<UsageAbilityItem> &item, bool hours, bool guest)
{
    if (guest)
        return s.subscriptionGuestUnavailable();
    const qint64 used = item ? item->usedAmount : 0;
    const qint64 quota = item ? item->quotaAmount : 0;
    if (!hours)
        return s.subscriptionPointsMeta(formatBillingGroupedInt(used), formatBillingGroupedInt(quota));
    if (quota <= 0)
        return s.subscriptionHoursMetaEmpty();
    return s.subscriptionHoursMeta(formatRecordingHours(used), formatRecordingHours(quota));
}

// The container is taken from m_host because host has been moved from by then, so m_host must stay
// declared before m_container. A null container is allowed: nothing is listened to and home shows
// its loading row.
AccountSubscriptionPanel::AccountSubscriptionPanel(SettingsPanelHost host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_container(m_host.container)
{
    setObjectName(u"account-subscription-panel"_s);
    m_layout = billingColumn(this);
    if (m_container) {
        // Subpages are left alone, since a rebuild would replace their widget and whatever it
        // holds; goHome rebuilds and reads the providers again. The callback holds a plain this,
        // so the subscriptions must not outlive the panel.
        const auto again = [this](const auto &, const auto &) {
            if (m_view == View::home)
                rebuild();
        };
        m_watching.push_back(m_container->listen(subscriptionStatusProvider, again));
        m_watching.push_back(m_container->listen(usageSummaryProvider, again));
        m_watching.push_back(m_container->listen(billingPlansProvider, again));
    }
    rebuild();
}

AccountSubscriptionPanel::~AccountSubscriptionPanel()
{
    // A panel that goes leaves the page's title to the entry.
    if (m_view != View::home && m_host.onHeaderChanged)
        m_host.onHeaderChanged(std::nullopt);
}

void AccountSubscriptionPanel::show(View view, const QString &title)
{
    m_view = view;
    rebuild();
    if (m_host.onHeaderChanged) {
        const QPointer<AccountSubscriptionPanel> self(this);
        // Settled now and captured by value, so the back action does not depend on what m_view has
        // become by then. From invoiceView one press leads to billing, whose own header leads
        // home.
        const bool toBilling = view == View::invoiceApply || view == View::invoiceView;
        m_host.onHeaderChanged(SettingsSubpageHeader {title,
                                                      [self, toBilling] {
                                                          if (!self)
                                                              return;
                                                          if (toBilling)
                                                              self->goBilling();
                                                          else
                                                              self->goHome();
                                                      },
                                                      {}});
    }
}

// Clears what the subpages leave behind, the product type filter and the invoice being worked on.
// The filter sits in the container and would otherwise outlast the view.
void AccountSubscriptionPanel::goHome()
{
    if (m_container)
        m_container->notifier(productTypeFilterProvider)->setState(std::nullopt);
    m_view = View::home;
    m_invoiceItem.reset();
    m_invoiceApplication.reset();
    rebuild();
    if (m_host.onHeaderChanged)
        m_host.onHeaderChanged(std::nullopt);
}

void AccountSubscriptionPanel::goRecordingDetail()
{
    show(View::recordingDetail, S::of(this).subscriptionRecordingDetailTitle());
}

void AccountSubscriptionPanel::goModelDetail()
{
    show(View::modelDetail, S::of(this).subscriptionModelDetailTitle());
}

void AccountSubscriptionPanel::goBilling()
{
    show(View::billing, S::of(this).subscriptionBillingTitle());
}

void AccountSubscriptionPanel::goPending()
{
    if (m_container)
        m_container->invalidate(pendingSubscriptionsProvider);
    show(View::pending, S::of(this).subscriptionPendingTitle());
}

// The item must be set before show, because rebuild reads it to build the view.
void AccountSubscriptionPanel::goInvoiceApply(const SubscriptionBillingItem &item)
{
    m_invoiceItem = item;
    m_invoiceApplication.reset();
    show(View::invoiceApply, S::of(this).subscriptionInvoiceApplyTitle());
}

void AccountSubscriptionPanel::goInvoiceView(const SubscriptionBillingItem &item,
                                             std::optional<BillingInvoiceApplication> application)
{
    m_invoiceItem = item;
    if (application)
        m_invoiceApplication = std::move(application);
    show(View::invoiceView, S::of(this).subscriptionInvoiceViewTitle());
}

// Moves from the apply view to the issued invoice. If goHome has cleared the item in the meantime,
// a late call does nothing and the user stays where they are.
void AccountSubscriptionPanel::onInvoiceIssued(const BillingInvoiceApplication &application)
{
    if (!m_invoiceItem)
        return;
    if (m_container)
        m_container->invalidate(billingOrdersProvider);
    // The call below assigns its argument to m_invoiceItem, so it is given a copy rather than a
    // reference into that same member.
    const SubscriptionBillingItem item = *m_invoiceItem;
    goInvoiceView(item, application);
}

// Hides the current content, schedules its deletion and adds a new widget for m_view. Nothing of
// the old widget is carried over, so state that must survive belongs in members or in the
// container.
void AccountSubscriptionPanel::rebuild()
{
    if (m_content) {
        // It may hold the control whose press brought this view.
        m_content->hide();
        m_content->deleteLater();
    }
    // These are rows of the old home content; buildHome fills the list again, and it stays empty
    // on a subpage.
    m_manageTiles.clear();
    QWidget *content = nullptr;
    // There is no default branch: a new View needs a case here, or content is still null when it
    // is added to the layout.
    switch (m_view) {
    case View::home: content = buildHome(); break;
    case View::recordingDetail:
        content = new UsageRecordsView(m_container, BillingAbilityCode::meetingRecording);
        break;
    case View::modelDetail: content = new UsageRecordsView(m_container, BillingAbilityCode::modelCallPoints); break;
    case View::billing: {
        const QPointer<AccountSubscriptionPanel> self(this);
        BillingRecordInvoiceActions invoice;
        invoice.apply = [self](const SubscriptionBillingItem &item) {
            if (self)
                self->goInvoiceApply(item);
        };
        invoice.view = [self](const SubscriptionBillingItem &item) {
            if (self)
                self->goInvoiceView(item);
        };
        content = new BillingRecordsView(m_container, std::move(invoice));
        break;
    }
    case View::pending: content = new SubscriptionPendingView(m_container); break;
    case View::invoiceApply:
        if (m_invoiceItem) {
            const QPointer<AccountSubscriptionPanel> self(this);
            content = new SubscriptionInvoiceApplyView(m_container, *m_invoiceItem,
                                                       [self](const BillingInvoiceApplication &application) {
                                                           if (self)
                                                               self->onInvoiceIssued(application);
                                                       });
        } else {
            content = new QWidget;
        }
        break;
    case View::invoiceView:
        content = m_invoiceItem ? static_cast<QWidget *>(
                      new SubscriptionInvoiceIssuedView(m_container, *m_invoiceItem, m_invoiceApplication))
                                : new QWidget;
        break;
    }
    m_content = content;
    m_layout->addWidget(content);
}

// Decides in steps. A first load of status, usage or plans shows the loading row, while a reload
// that still has its old value does not. A missing status or plans catalogue then replaces the
// whole view with an error. Failed usage costs only the meters: the plan card and the manage rows
// are still shown.
QWidget *AccountSubscriptionPanel::buildHome()
{
    const S s = S::of(this);
    using Status = AsyncValue<SubscriptionStatus>;
    using Usage = AsyncValue<UsageSummary>;
    using Plans = AsyncValue<BillingPlansCatalog>;
    const Status status = m_container ? m_container->read(subscriptionStatusProvider) : Status::loading();
    const Usage usage = m_container ? m_container->read(usageSummaryProvider) : Usage::loading();
    const Plans plans = m_container ? m_container->read(billingPlansProvider) : Plans::loading();
    if ((status.isLoading() && !status.hasValue()) || (usage.isLoading() && !usage.hasValue())
        || (plans.isLoading() && !plans.hasValue()))
        return new SettingsPanelLoading;
    if (!status.hasValue() || !plans.hasValue()) {
        const QPointer<ProviderContainer> container = m_container;
        return new SettingsPanelError(
            [container] {
                if (container)
                    invalidateBillingCachesForWidget(*container);
            },
            s.subscriptionLoadFailed());
    }
    const SubscriptionStatus &current = *status.value();
    const bool guest = current.planCode == BillingPlanCode::free;
    QList<QWidget *> children {buildPlanCard(current, *plans.value())};
    const QPointer<AccountSubscriptionPanel> self(this);
    // Tested before the guest branch, so a guest also sees the error when usage failed. Retry
    // invalidates the usage alone and leaves status and plans as they are.
    if (!usage.hasValue() && usage.hasError()) {
        const QPointer<ProviderContainer> container = m_container;
        auto *error = new SettingsPanelError(
            [container] {
                if (container)
                    container->invalidate(usageSummaryProvider);
            },
            usageErrorMessage(s, usage.error()));
        error->setObjectName(u"subscription-usage-error"_s);
        children.append(error);
    } else if (guest || usage.hasValue()) {
        const std::optional<UsageSummary> summary = usage.value();
        children.append(sectionLabel(
            guest ? s.subscriptionGuestUsageSection()
                  : s.subscriptionUsageSection(formatBillingMonthDay(summary ? summary->quotaResetTime : std::nullopt)),
            u"subscription-usage-section"_s));
        // Wraps one of the two dialog openers as a button action. A guest gets an empty function,
        // which panelButton turns into an unusable button; the detail actions below stay usable
        // for guests.
        const auto buy = [self, guest](void (*open)(QWidget *, ProviderContainer *)) -> std::function<void()> {
            if (guest)
                return {};
            return [self, open] {
                if (self)
                    open(self, self->m_container);
            };
        };
        children.append(buildMeter(
            s.subscriptionRecordingTitle(), summary ? summary->recording() : std::nullopt, true, guest,
            s.subscriptionBuyMoreTime(), buy(&openRecordingPackDialog),
            [self] {
                if (self)
                    self->goRecordingDetail();
            },
            u"subscription-meter-recording"_s));
        children.append(buildMeter(
            s.subscriptionModelTitle(), summary ? summary->modelPoints() : std::nullopt, false, guest,
            s.subscriptionBuyMoreCredits(), buy(&openCreditsTopupDialog),
            [self] {
                if (self)
                    self->goModelDetail();
            },
            u"subscription-meter-model"_s));
    }
    children.append(sectionLabel(s.subscriptionManageSection(), u"subscription-manage-section"_s));
    // Besides making a row, this records it in m_manageTiles. The braced list below is evaluated
    // from left to right, so the records keep the display order: portal, pending, billing.
    const auto tile
        = [this](const QString &title, std::optional<QString> value, std::function<void()> onTap, const QString &key) {
              SettingsValueTileParams params;
              params.title = title;
              params.value = std::move(value);
              params.onTap = std::move(onTap);
              params.showChevron = true;
              auto *row = new SettingsValueTile(std::move(params));
              row->setObjectName(key);
              row->setFocusPolicy(Qt::StrongFocus);
              m_manageTiles.append(row);
              return row;
          };
    // Stays empty while a portal request is running, so a tile built meanwhile has no tap action.
    // If home is up, openStripeCustomerPortal rebuilds it both when it sets the flag and when it
    // clears it.
    std::function<void()> portal;
    if (!m_openingPortal)
        portal = [self] {
            if (self)
                spawn(kSubscriptionPanelTag, u"the customer portal"_s, openStripeCustomerPortal(self));
        };
    // Shown on the tile from 1 upwards: a count of 2 shows "2", while 0 leaves the value out.
    const int pendingCount = current.pendingCount;
    QList<QWidget *> tiles {
        tile(s.subscriptionManageStripe(), std::nullopt, std::move(portal), u"subscription-manage-portal"_s),
        tile(
            s.subscriptionPendingTitle(),
            pendingCount >= 1 ? std::optional(QString::number(pendingCount)) : std::nullopt,
            [self] {
                if (self)
                    self->goPending();
            },
            u"subscription-manage-pending"_s),
        tile(
            s.subscriptionBillingTitle(), std::nullopt,
            [self] {
                if (self)
                    self->goBilling();
            },
            u"subscription-manage-billing"_s),
    };
    children.append(new SettingsPanelSection(std::nullopt, tiles));
    auto *scroll = new SettingsPanelScrollView(children);
    scroll->setObjectName(u"subscription-home"_s);
    return scroll;
}

QWidget *AccountSubscriptionPanel::buildPlanCard(const SubscriptionStatus &status, const BillingPlansCatalog &catalog)
{
    const S s = S::of(this);
    const QPointer<AccountSubscriptionPanel> self(this);
    const auto openPlans = [self] {
        if (self)
            openFirstPayCashierOrUpgradeDialog(self);
    };
    auto *inner = new QWidget;
    auto *column = billingColumn(inner, 8);
    const bool guest = status.planCode == BillingPlanCode::free;
    QStringList spoken;
    // Adds a text to the card and to spoken together, so the accessible name follows the order on
    // screen. A paid plan with a price and a renewal date is spoken in three parts, one without a
    // renewal date in two.
    const auto line = [&](const QString &text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight,
                          const QString &key) {
        auto *label = new NolkText(text, variant, tone, weight);
        label->setObjectName(key);
        column->addWidget(label);
        spoken.append(text);
    };
    line(guest ? s.subscriptionGuestMode() : billingPlanDisplayName(status.planCode), NolkTextVariant::title,
         NolkTextTone::primary, NolkTextWeight::semibold, u"subscription-plan-title"_s);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(billingDialogGap);
    if (guest) {
        line(s.subscriptionGuestModeHint(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular,
             u"subscription-plan-hint"_s);
        buttons->addWidget(panelButton(s.subscriptionBuySubscription(), NolkButtonVariant::primary, openPlans,
                                       u"subscription-plan-buy"_s));
        buttons->addStretch(1);
    } else {
        if (const std::optional<QString> price = subscriptionPlanPriceLabel(s, status, catalog))
            line(*price, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium,
                 u"subscription-plan-price"_s);
        if (const std::optional<QString> renew = subscriptionRenewLabel(s, status))
            line(*renew, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular,
                 u"subscription-plan-renewal"_s);
        // On the max plan the upgrade button stays in place but gets the inactive look and an
        // empty action, so it cannot be pressed. The change button keeps its action there.
        const bool max = status.planCode == BillingPlanCode::max;
        NolkButton *change = panelButton(s.subscriptionChangePlan(), NolkButtonVariant::secondary, openPlans,
                                         u"subscription-plan-change"_s);
        NolkButton *upgrade
            = panelButton(s.subscriptionUpgradeMax(), max ? NolkButtonVariant::inactive : NolkButtonVariant::primary,
                          max ? std::function<void()>() : openPlans, u"subscription-plan-max"_s);
        // Two equal halves of the card.
        for (NolkButton *button : {change, upgrade}) {
            button->setFullWidth(true);
            buttons->addWidget(button, 1);
        }
    }
    column->addLayout(buttons);
    auto *card = new NolkSurface(NolkSurfaceVariant::card, inner);
    card->setObjectName(u"subscription-plan-card"_s);
    card->setContentsMargins(0, 0, 0, 4);
    // A screen reader hears the plan as one text.
    card->setAccessibleName(spoken.join(u", "_s));
    return card;
}

// Builds one usage card, for recording hours or for model points. The object names inside are the
// same for both, so a lookup must start from the outer widget, which carries key.
QWidget *AccountSubscriptionPanel::buildMeter(const QString &title, const std::optional<UsageAbilityItem> &item,
                                              bool hours, bool guest, const QString &actionLabel,
                                              std::function<void()> onAction, std::function<void()> onDetail,
                                              const QString &key)
{
    const S s = S::of(this);
    auto *inner = new QWidget;
    auto *column = billingColumn(inner, 8);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    auto *name = new NolkText(title, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    head->addWidget(name, 1);
    const QString meta = subscriptionMeterMeta(s, item, hours, guest);
    auto *metaText = new NolkText(meta, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    metaText->setObjectName(u"subscription-meter-meta"_s);
    head->addWidget(metaText);
    column->addLayout(head);
    if (!guest) {
        // A missing item counts as ratio 0, and the bar takes its tone from the same ratio.
        const double ratio = item ? item->usageRatio() : 0;
        auto *bar = new NolkProgress(ratio, billingUsageProgressTone(ratio));
        bar->setObjectName(u"subscription-meter-bar"_s);
        column->addWidget(bar);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(billingDialogGap);
    buttons->addWidget(panelButton(actionLabel, guest ? NolkButtonVariant::inactive : NolkButtonVariant::secondary,
                                   std::move(onAction), u"subscription-meter-buy"_s));
    buttons->addWidget(panelButton(s.subscriptionUsageDetail(), NolkButtonVariant::secondary, std::move(onDetail),
                                   u"subscription-meter-detail"_s));
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto *card = new NolkSurface(NolkSurfaceVariant::card, inner);
    card->setAccessibleName(title + u", "_s + meta);
    auto *spaced = new QWidget;
    spaced->setObjectName(key);
    billingColumn(spaced)->addWidget(card);
    spaced->setContentsMargins(0, 0, 0, 12);
    return spaced;
}

// Asks for a portal address and opens it outside the app. It is static and holds a guarded
// pointer, since the panel may go during either wait. The flag makes a second call return at once
// while the first is running.
QCoro::Task<> AccountSubscriptionPanel::openStripeCustomerPortal(QPointer<AccountSubscriptionPanel> self)
{
    if (!self || self->m_openingPortal)
        co_return;
    self->m_openingPortal = true;
    // This runs inside the tap, before the first wait, so the tapped tile must survive the
    // rebuild; it does, because rebuild only hides the old content and deletes it later. On a
    // subpage there is no tile to refresh.
    if (self->m_view == View::home)
        self->rebuild();
    // The shared pointer keeps the repository alive through the wait, even if the panel or the
    // container goes.
    const std::shared_ptr<const BillingRepository> repository
        = self->m_container ? self->m_container->read(billingRepositoryProvider) : makeBillingRepository();
    QCoro::Task<BillingResult<StripeCustomerPortal>> asking = repository->createStripeCustomerPortal();
    const BillingResult<StripeCustomerPortal> portal = co_await std::move(asking);
    bool opened = false;
    // A panel that has gone opens nothing. The result is tested before value() is read, and an
    // address of spaces alone counts as empty.
    if (self && portal && !portal.value().portalUrl.trimmed().isEmpty()) {
        // Only a secure address (or this machine's demo) goes to the browser.
        const QUrl url = parseExternalUrl(portal.value().portalUrl.trimmed());
        if (isHttpsOrLoopbackUrl(url)) {
            QCoro::Task<bool> opening = openExternalUrl(url.toString(QUrl::FullyEncoded));
            opened = co_await std::move(opening);
        }
    }
    if (!self)
        co_return;
    // One tip covers the different failures: a refused request, an empty address, an address that
    // is not allowed and one that did not open.
    if (!opened)
        showSettingsTip(self, S::of(self).subscriptionManageStripeOpenFailed());
    // Cleared before the rebuild, because buildHome reads it to give the tile its action back. If
    // the user has moved to a subpage, the rebuild in goHome does so later.
    self->m_openingPortal = false;
    if (self->m_view == View::home)
        self->rebuild();
}

} // namespace nolk
