/*
 * Decides whether a meeting recording may go ahead, and tells the user why when it may not. The
 * gate's verdict leads to a plain yes, an error toast, or a dialog offering a purchase, whose
 * answer opens the matching billing dialog.
 */
#include "app/pages/meeting/meeting_entry_points_ui.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/m16_checkout_dialogs.h"
#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "app/pages/meeting/meeting_points_insufficient_dialog.h"
#include "app/services/meeting/meeting_entry_points_gate.h"
#include "app/widgets/base/overlays/nolk_toast.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace nolk {
namespace {

void entryPointsErrorToast(QWidget *context, const QString &text)
{
    showNolkToast(context, text, {.tone = NolkTone::danger});
}

} // namespace

QCoro::Task<bool> MeetingEntryPointsUi::ensureProceedForMeetingRecording(QWidget *context,
                                                                         std::optional<QString> userId)
{
    // The widget may be destroyed during either wait, so it is checked after each one; a vanished
    // view counts as a refusal.
    const QPointer<QWidget> view(context);
    QCoro::Task<MeetingEntryPointsGateResult> evaluating = MeetingEntryPointsGate::evaluate(std::move(userId));
    const MeetingEntryPointsGateResult gate = co_await std::move(evaluating);
    if (!view)
        co_return false;
    const S s = S::of(view);
    // Tested ahead of the decision, so a missing user id ends here whatever the gate decided.
    if (gate.precheck.isMissingUserId()) {
        entryPointsErrorToast(view, s.meetingDetailNetworkError());
        co_return false;
    }
    // The default already fits showCreditsInsufficient, which therefore only breaks; the
    // subscription case overrides it. The other two decisions return from within the switch.
    MeetingPointsInsufficientVariant variant = MeetingPointsInsufficientVariant::creditsInsufficient;
    switch (gate.decision) {
    case MeetingEntryPointsDecision::proceedToPermission: co_return true;
    case MeetingEntryPointsDecision::abortPrecheckFailed:
        entryPointsErrorToast(view,
                              gate.precheck.isNetworkFailure() ? s.meetingDetailNetworkError()
                                                               : s.meetingRecordPointsCheckFailed());
        co_return false;
    case MeetingEntryPointsDecision::showSubscriptionRequired:
        variant = MeetingPointsInsufficientVariant::subscriptionRequired;
        break;
    case MeetingEntryPointsDecision::showCreditsInsufficient: break;
    }
    QCoro::Task<MeetingPointsGateDialogResult> asking = MeetingPointsInsufficientDialog::show(view, variant);
    const MeetingPointsGateDialogResult choice = co_await std::move(asking);
    if (!view)
        co_return false;
    openPurchaseFollowUp(view, choice == MeetingPointsGateDialogResult::openPlans,
                         choice == MeetingPointsGateDialogResult::openRecordingPack);
    // False even when a purchase was chosen: the billing dialog is merely opened here, so the
    // caller has to ask again before recording.
    co_return false;
}

void MeetingEntryPointsUi::openPurchaseFollowUp(QWidget *context, bool openPaywall, bool openRecordingPack)
{
    // The paywall wins if both flags are set. With neither, as when the dialog was closed without
    // a choice, nothing opens.
    if (openPaywall)
        openFirstPayCashierOrUpgradeDialog(context);
    else if (openRecordingPack)
        openRecordingPackDialog(context);
}

} // namespace nolk
