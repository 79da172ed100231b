#pragma once

// What the points gates (a recording's and the hotword extraction's) use of
// the billing screens, which are not built yet: the recording-time add-on
// checkout, the purchase entry and the credits top-up. Tests replace the
// hooks to watch a call.

#include <functional>

class QWidget;

namespace nolk::seam {

struct MeetingPointsGateNeighbourServices {
    // showRecordingPackDialog(context): no checkout yet; does nothing.
    std::function<void(QWidget *context)> showRecordingPackDialog;
    // showFirstPayCashierOrUpgradeDialog(context): the purchase entry (real; a
    // hook of its own so that tests can watch a call without the shell's).
    std::function<void(QWidget *context)> showFirstPayCashierOrUpgradeDialog;
    // showCreditsTopupDialog(context): no checkout yet; does nothing.
    std::function<void(QWidget *context)> showCreditsTopupDialog;

    static MeetingPointsGateNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static MeetingPointsGateNeighbourServices &replaceForTesting();
    static MeetingPointsGateNeighbourServices defaults();
};

} // namespace nolk::seam
