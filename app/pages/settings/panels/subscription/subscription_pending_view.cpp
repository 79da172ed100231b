/*
 * Shows the plan in force as a card and, when plans are queued behind it, a rules note and one
 * tile per queued plan. The data comes from two providers, the subscription status and the pending
 * queue. A change in either one runs rebuild(), which reads both again, drops the old content and
 * puts one new widget in the layout: a spinner, an error with a retry, or the scrolling list. The
 * lines and tiles handed out by the accessors belong to the latest rebuild, so callers must not
 * keep tile pointers across one.
 */
#include "app/pages/settings/panels/subscription/subscription_pending_view.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/billing/billing_formatters.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kPendingGap = 16;

// Builds the card from two lines, plan first and validity second. value() gives an empty string
// for a missing index, so a short list leaves a blank text instead of failing. The lines are
// joined into one accessible name so that the card reads as a single phrase.
QWidget *currentPlanCard(const QStringList &lines)
{
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *first
        = new NolkText(lines.value(0), NolkTextVariant::bodyLarge, NolkTextTone::primary, NolkTextWeight::semibold);
    first->setObjectName(u"pending-current-plan"_s);
    column->addWidget(first);
    auto *second
        = new NolkText(lines.value(1), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    second->setObjectName(u"pending-current-valid"_s);
    column->addWidget(second);
    auto *card = new NolkSurface(NolkSurfaceVariant::card, inner);
    card->setObjectName(u"pending-current-card"_s);
    card->setAccessibleName(lines.join(u", "_s));
    return card;
}

} // namespace

// The space is added together with the label, so a plan whose cycle label is empty gets its bare
// name without a trailing blank.
QString pendingPlanLabel(const S &s, BillingPlanCode plan, std::optional<BillingCycle> cycle)
{
    const QString name = billingPlanDisplayName(plan);
    const QString label = billingCycleLabel(s, cycle);
    return label.isEmpty() ? name : name + u' ' + label;
}

// An item without an order time keeps a single line; otherwise the newline puts the purchase date
// below the range.
QString pendingItemSubtitle(const S &s, const PendingSubscriptionItem &item)
{
    QString text = s.subscriptionPendingItemRange(formatBillingSlashDate(item.startTime),
                                                  formatBillingSlashDate(item.expireTime));
    if (item.orderTime)
        text += u'\n' + s.subscriptionPendingItemPurchased(formatBillingSlashDate(item.orderTime));
    return text;
}

SubscriptionPendingView::SubscriptionPendingView(ProviderContainer *container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"subscription-pending-view"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_container) {
        // Both providers share one callback that ignores the values passed to it, because
        // rebuild() reads the two current states itself. The subscriptions stay in m_watching
        // along with the view.
        const auto again = [this](const auto &, const auto &) { rebuild(); };
        m_watching.push_back(m_container->listen(subscriptionStatusProvider, again));
        m_watching.push_back(m_container->listen(pendingSubscriptionsProvider, again));
    }
    // Gives the view its first content without waiting for a provider to change.
    rebuild();
}

void SubscriptionPendingView::rebuild()
{
    const S s = S::of(this);
    // Null on the first run, which delete accepts. The tiles in m_items live inside this widget,
    // so the list is cleared in the same pass, before anything can read a dangling pointer.
    delete m_content.data();
    m_currentLines.clear();
    m_items.clear();
    using Status = AsyncValue<SubscriptionStatus>;
    using Pending = AsyncValue<PendingSubscriptionsResult>;
    // Without a container both states count as loading, so the view shows the spinner.
    const Status status = m_container ? m_container->read(subscriptionStatusProvider) : Status::loading();
    const Pending pending = m_container ? m_container->read(pendingSubscriptionsProvider) : Pending::loading();
    QWidget *content = nullptr;
    // A provider that already holds a value does not bring the spinner back: during a refresh the
    // known plans stay on screen. Loading is tested before failure, so if one provider has failed
    // and the other is still on its first load, the spinner wins until the second one settles.
    if ((status.isLoading() && !status.hasValue()) || (pending.isLoading() && !pending.hasValue())) {
        content = new SettingsPanelLoading;
    } else if (!status.hasValue() || !pending.hasValue()) {
        const QPointer<ProviderContainer> container = m_container;
        content = new SettingsPanelError(
            [container] {
                if (!container)
                    return;
                container->invalidate(subscriptionStatusProvider);
                container->invalidate(pendingSubscriptionsProvider);
            },
            s.subscriptionPendingLoadFailed());
    } else {
        const SubscriptionStatus &current = *status.value();
        // A trial counts as a current plan just like a paid one. Any other status gets the "none"
        // line and a placeholder date, so the card has two lines in both cases.
        if (current.isPaid() || current.isTrialing()) {
            m_currentLines
                = {s.subscriptionPendingCurrentActive(pendingPlanLabel(s, current.planCode, current.billingCycle)),
                   s.subscriptionPendingValidUntil(formatBillingSlashDate(current.expireTime))};
        } else {
            m_currentLines = {s.subscriptionPendingCurrentNone(), s.subscriptionPendingValidUntilPlaceholder()};
        }
        QList<QWidget *> children {currentPlanCard(m_currentLines)};
        const QList<PendingSubscriptionItem> &queue = pending.value()->items;
        // With an empty queue the card stands alone, with neither the rules note nor a section
        // heading.
        if (!queue.isEmpty()) {
            auto *rules = new NolkInlineAlert(s.subscriptionPendingRulesTitle(), NolkTone::neutral,
                                              s.subscriptionPendingRulesBody());
            rules->setObjectName(u"pending-rules"_s);
            rules->setContentsMargins(0, kPendingGap, 0, kPendingGap);
            children.append(rules);
            QList<QWidget *> tiles;
            for (const PendingSubscriptionItem &item : queue) {
                SettingsValueTileParams params;
                params.title = pendingPlanLabel(s, item.planCode, item.billingCycle);
                params.subtitle = pendingItemSubtitle(s, item);
                // The badge is made by a callback that receives its parent. It holds a copy of the
                // label, not a reference to s, which ends with rebuild().
                params.trailing = [label = s.subscriptionPendingBadge()](QWidget *parent) -> QWidget * {
                    auto *badge = new NolkBadge(label, NolkTone::accent, parent);
                    badge->setObjectName(u"pending-badge"_s);
                    return badge;
                };
                params.valueTone = NolkTextTone::secondary;
                auto *tile = new SettingsValueTile(std::move(params));
                tile->setObjectName(u"pending-item"_s);
                // These tiles have no tap action, so Tab focus is set here to let the keyboard
                // reach them.
                tile->setFocusPolicy(Qt::TabFocus);
                tiles.append(tile);
                m_items.append(tile);
            }
            auto *section = new SettingsPanelSection(s.subscriptionPendingSection(int(queue.size())), tiles);
            section->setObjectName(u"pending-section"_s);
            children.append(section);
        }
        content = new SettingsPanelScrollView(children);
    }
    // The spinner, the error and the list share this name, so a lookup by name finds whichever is
    // shown.
    content->setObjectName(u"subscription-pending-content"_s);
    m_content = content;
    m_layout->addWidget(content);
}

} // namespace nolk
