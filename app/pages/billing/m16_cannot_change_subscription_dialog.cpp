/*
 * Decides from the subscription status already at hand whether a purchase may start, and explains
 * a refusal in a dialog. The check never waits for a load: without a settled answer the purchase
 * goes on. The combined call reads the status once and, on a refusal, waits for the dialog to
 * close before it answers.
 */
#include "app/pages/billing/m16_cannot_change_subscription_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/settings/billing_providers.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {

bool readSubscriptionAllowsPurchaseOnPlatform(ProviderContainer *container)
{
    if (!container)
        return true;
    // A value kept through a reload or a failed load is not the current answer.
    const AsyncValue<SubscriptionStatus> &state = container->read(subscriptionStatusProvider);
    // Checked before the value, because an old value can sit beside a running reload or an error.
    // A stale canPurchase of false therefore does not block.
    if (state.isLoading() || state.hasError() || !state.value())
        return true;
    return state.value()->canPurchase;
}

QCoro::Task<bool> ensureSubscriptionPurchaseAllowed(QWidget *context, ProviderContainer *container)
{
    if (readSubscriptionAllowsPurchaseOnPlatform(container))
        co_return true;
    QCoro::Task<> shown = showCannotChangeSubscriptionDialog(context);
    co_await std::move(shown);
    // The status is not read again after the dialog, so a change while it was open has no effect
    // on this answer.
    co_return false;
}

QCoro::Task<> showCannotChangeSubscriptionDialog(QWidget *context)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    NolkDialogBuilder build = [](NolkDialogRoute &route) -> QWidget * {
        const S s = S::of(&route);
        const QPointer<NolkDialogRoute> guard(&route);
        // Shared by the close control and the confirm button. The weak pointer turns a press after
        // the route is gone into nothing.
        const auto close = [guard] {
            if (guard)
                guard->popWith(true);
        };
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(s.m16CannotChangeSubscriptionTitle());
        panel.message = s.m16CannotChangeSubscriptionMessage();
        panel.onClose = close;
        panel.primaryAction = NolkDesktopDialogAction {.label = s.m16CannotChangeSubscriptionConfirm(),
                                                       .onPressed = close,
                                                       .variant = NolkButtonVariant::primary,
                                                       .key = u"cannot-change-subscription-confirm"_s};
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"cannot-change-subscription-dialog"_s);
        content->setAccessibleName(s.m16CannotChangeSubscriptionTitle());
        return content;
    };
    QCoro::Task<std::optional<QVariant>> shown = showNolkDialogVariant(context, std::move(build), options);
    // The result is dropped, since each way of closing means the same to the caller.
    static_cast<void>(co_await std::move(shown));
}

} // namespace nolk
