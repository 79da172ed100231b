/*
 * Keeps one process-wide set of billing hooks, built from defaults() on first use and handed out
 * by reference, so a hook changed in a test is what later callers of current() get.
 */
#include "app/pages/meeting/meeting_points_gate_seams.h"

#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "runtime/testing/test_hooks.h"

namespace nolk::seam {
namespace {

MeetingPointsGateNeighbourServices *meetingPointsGateServicesInstance = nullptr;

} // namespace

MeetingPointsGateNeighbourServices MeetingPointsGateNeighbourServices::defaults()
{
    MeetingPointsGateNeighbourServices s;
    s.showRecordingPackDialog = [](QWidget *) {};
    s.showFirstPayCashierOrUpgradeDialog = openFirstPayCashierOrUpgradeDialog;
    s.showCreditsTopupDialog = [](QWidget *) {};
    return s;
}

MeetingPointsGateNeighbourServices &MeetingPointsGateNeighbourServices::current()
{
    if (!meetingPointsGateServicesInstance)
        meetingPointsGateServicesInstance = new MeetingPointsGateNeighbourServices(defaults());
    return *meetingPointsGateServicesInstance;
}

MeetingPointsGateNeighbourServices &MeetingPointsGateNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    // The reset assigns into the existing object, so references taken earlier from current() stay
    // valid and see the defaults again.
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
