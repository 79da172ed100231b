/*
 * Builds the two result dialogs that end a subscription purchase, one for a plan that is active
 * and one for a plan change that waits. Both hand showSubscriptionResult a function that describes
 * the panel; it runs inside the dialog's builder, with the localised strings and the callbacks for
 * its buttons. A button pops the route with an action stored as an int, which is turned back into
 * the enum once the awaited dialog ends. Only the success dialog acts on that result, by leaving a
 * pending settings entry in the provider container after the dialog has closed.
 */
#include "app/pages/billing/m16_subscription_success_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/billing_dialog_parts.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/billing/billing_formatters.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// How the user left the dialog. The value crosses the dialog route as an int, so popWith and the
// cast back after the await must use this same enum.
enum class SubscriptionResultAction { close, billing };

// Makes one centred line of body text; the key becomes the object name, by which the label can be
// found in the widget tree.
NolkText *subscriptionResultText(const QString &text, NolkTextTone tone, NolkTextWeight weight, const QString &key)
{
    auto *label = new NolkText(text, NolkTextVariant::body, tone, weight);
    label->setObjectName(key);
    label->setTextAlign(Qt::AlignHCenter);
    return label;
}

// The benefits, one row each under a check, in a card; none for no benefits.
QWidget *subscriptionBenefitsCard(const QStringList &benefits)
{
    if (benefits.isEmpty())
        return nullptr;
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (qsizetype i = 0; i < benefits.size(); ++i) {
        // A divider goes before each row except the first, so three benefits give two dividers and
        // a single one gives none.
        if (i > 0)
            column->addWidget(new NolkDivider(Qt::Horizontal));
        QWidget *row = billingBenefitRow(benefits.at(i));
        // The padding sits on the rows while the card's own is set to zero, so the dividers run
        // the card's full width. This needs billingBenefitRow to return a widget that already has
        // a layout.
        row->layout()->setContentsMargins(12, 12, 12, 12);
        column->addWidget(row);
    }
    auto *card = new NolkSurface(NolkSurfaceVariant::card, rows);
    card->setPadding(QMargins());
    card->setObjectName(u"subscription-result-benefits"_s);
    return card;
}

// What differs between the two result dialogs. A line without a value adds no label, and an empty
// benefits list adds no card.
struct SubscriptionResultPanel {
    QString title;
    std::optional<QString> line; // below the title, secondary
    QStringList benefits;
    NolkDesktopDialogAction primary;
    std::optional<NolkDesktopDialogAction> secondary;
    QString key;
};

// Stacks glyph, title, optional line and optional card, then wraps them in the shared desktop
// panel. The two actions bring their own handlers, while onClose serves the panel's close control.
QWidget *subscriptionResultPanel(SubscriptionResultPanel p, std::function<void()> onClose)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *glyph = new NolkStatusGlyph(u"assets/icons/nolk/check.svg"_s, NolkTone::success, true, p.title);
    auto *glyphRow = new QHBoxLayout;
    glyphRow->addStretch(1);
    glyphRow->addWidget(glyph);
    glyphRow->addStretch(1);
    column->addLayout(glyphRow);
    column->addWidget(subscriptionResultText(p.title, NolkTextTone::primary, NolkTextWeight::semibold,
                                             u"subscription-result-title"_s));
    if (p.line) {
        column->addWidget(subscriptionResultText(*p.line, NolkTextTone::secondary, NolkTextWeight::regular,
                                                 u"subscription-result-line"_s));
    }
    if (QWidget *card = subscriptionBenefitsCard(p.benefits))
        column->addWidget(card);
    NolkDesktopDialogPanelParams panel;
    panel.onClose = std::move(onClose);
    panel.body = body;
    // Only the actions are moved out of p; its key and title are still read below, after the panel
    // has been made.
    panel.primaryAction = std::move(p.primary);
    panel.secondaryAction = std::move(p.secondary);
    panel.width = NolkDesktopDialogWidth::standard;
    panel.fitContent = true;
    auto *content = new NolkDesktopDialogPanel(std::move(panel));
    content->setObjectName(p.key);
    content->setAccessibleName(p.title);
    return content;
}

// Shows the panel that describe returns and gives back the action the user took, or nullopt when
// the dialog ended without a value. The describe function receives the strings, the close callback
// and the billing callback, in that order; the last two have the same type, so swapping them would
// still compile.
QCoro::Task<std::optional<SubscriptionResultAction>> showSubscriptionResult(
    QWidget *context,
    std::function<SubscriptionResultPanel(const S &, std::function<void()>, std::function<void()>)> describe)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    // The builder keeps its own copy of describe, because it is moved into the dialog call and
    // must not refer to this function's parameters.
    NolkDialogBuilder build = [describe](NolkDialogRoute &route) -> QWidget * {
        // The callbacks are stored in widgets and may be called when the route no longer exists;
        // the guarded pointer then turns the call into nothing.
        const QPointer<NolkDialogRoute> guard(&route);
        const auto close = [guard] {
            if (guard)
                guard->popWith(int(SubscriptionResultAction::close));
        };
        const auto billing = [guard] {
            if (guard)
                guard->popWith(int(SubscriptionResultAction::billing));
        };
        // The panel's close control gets the same callback as the close action, so both end the
        // dialog with the same result.
        return subscriptionResultPanel(describe(S::of(&route), close, billing), close);
    };
    QCoro::Task<std::optional<int>> shown = showNolkDialog<int>(context, std::move(build), options);
    const std::optional<int> action = co_await std::move(shown);
    // A missing value stays nullopt and is not read as close, though callers here treat the two
    // alike.
    co_return action ? std::optional(SubscriptionResultAction(*action)) : std::nullopt;
}

} // namespace

QCoro::Task<> showSubscriptionSuccessDialog(QWidget *context, ProviderContainer *container, QStringList benefits,
                                            std::optional<qint64> billingDateMs, QString planName)
{
    // The container may be destroyed while the dialog is open, so it is watched across the await
    // and tested again before its use.
    const QPointer<ProviderContainer> live(container);
    QCoro::Task<std::optional<SubscriptionResultAction>> shown = showSubscriptionResult(
        context,
        [benefits, billingDateMs, planName](const S &s, std::function<void()> close, std::function<void()> billing) {
            // A date that cannot be shown comes back as a dash. The comparison below then leaves
            // the line unset, so the dialog has no renewal text instead of one ending in a dash.
            const QString renewal = formatBillingDateOnly(billingDateMs);
            SubscriptionResultPanel panel;
            panel.title = s.m16SubscriptionSuccessTitle(planName);
            if (renewal != u"—")
                panel.line = s.subscriptionNextRenewal(renewal);
            panel.benefits = benefits;
            panel.primary = {.label = s.m16SubscriptionSuccessStart(),
                             .onPressed = std::move(close),
                             .variant = NolkButtonVariant::confirm,
                             .key = u"subscription-success-start"_s};
            panel.secondary = NolkDesktopDialogAction {.label = s.m16SubscriptionSuccessBilling(),
                                                       .onPressed = std::move(billing),
                                                       .variant = NolkButtonVariant::secondary,
                                                       .key = u"subscription-success-billing"_s};
            panel.key = u"subscription-success-dialog"_s;
            return panel;
        });
    const std::optional<SubscriptionResultAction> action = co_await std::move(shown);
    // The shell opens the settings at the entry once the dialog is gone.
    if (action == SubscriptionResultAction::billing && live)
        live->notifier(pendingSettingsMenuKeyProvider)->setState(AccountMenuKey::subscriptionUsage);
}

QCoro::Task<> showSubscriptionScheduledDialog(QWidget *context, QStringList benefits, QString currentPlanName,
                                              QString targetPlanName)
{
    // The billing callback is left unnamed and no secondary action is set, so this dialog offers a
    // single button.
    QCoro::Task<std::optional<SubscriptionResultAction>> shown = showSubscriptionResult(
        context,
        [benefits, currentPlanName, targetPlanName](const S &s, std::function<void()> close, std::function<void()>) {
            SubscriptionResultPanel panel;
            panel.title = s.m16SubscriptionScheduledTitle(targetPlanName);
            panel.line = s.m16SubscriptionScheduledMessage(currentPlanName);
            panel.benefits = benefits;
            panel.primary = {.label = s.m16SubscriptionScheduledContinue(),
                             .onPressed = std::move(close),
                             .variant = NolkButtonVariant::confirm,
                             .key = u"subscription-scheduled-continue"_s};
            panel.key = u"subscription-scheduled-dialog"_s;
            return panel;
        });
    // Nothing depends on how this dialog was left, so the result is dropped; the await still holds
    // the caller until it has closed.
    static_cast<void>(co_await std::move(shown));
}

} // namespace nolk
