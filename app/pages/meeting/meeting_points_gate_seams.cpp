#include "app/pages/meeting/meeting_points_gate_seams.h"

#include "runtime/testing/test_hooks.h"

namespace nolk::seam {
namespace {

MeetingPointsGateNeighbourServices *meetingPointsGateServicesInstance = nullptr;

} // namespace

MeetingPointsGateNeighbourServices MeetingPointsGateNeighbourServices::defaults()
{
    MeetingPointsGateNeighbourServices s;
    s.showRecordingPackDialog = [](QWidget *) {};
    s.showFirstPayCashierOrUpgradeDialog = [](QWidget *) {};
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
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
