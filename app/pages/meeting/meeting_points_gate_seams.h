#pragma once

// What the points gates (a recording's and the hotword extraction's) use of
// the billing screens and the points holder, which are not built yet: the
// recording-time add-on checkout, the purchase entry, the credits top-up and
// the points balance (read through the billing endpoints meanwhile).
// Tests replace the hooks to watch a call or to steer an answer.

#include <QtCore/QtGlobal>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace nolk::seam {

struct MeetingPointsGateNeighbourServices {
    // showRecordingPackDialog(context): no checkout yet; does nothing.
    std::function<void(QWidget *context)> showRecordingPackDialog;
    // showFirstPayCashierOrUpgradeDialog(context): no purchase flow yet; does
    // nothing (a stand-in of its own: the shell's would close a folder cycle
    // through the recordings page, which runs this gate).
    std::function<void(QWidget *context)> showFirstPayCashierOrUpgradeDialog;
    // showCreditsTopupDialog(context): no checkout yet; does nothing.
    std::function<void(QWidget *context)> showCreditsTopupDialog;
    // PointsSummaryNotifier.refreshSilently, then PointsSummary.balance: no
    // holder yet, so each call reads the billing service's points summary and
    // answers the last balance it read when that fails (none before any).
    std::function<QCoro::Task<std::optional<qint64>>(QWidget *context)> refreshPointsBalanceSilently;

    static MeetingPointsGateNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static MeetingPointsGateNeighbourServices &replaceForTesting();
    static MeetingPointsGateNeighbourServices defaults();
};

} // namespace nolk::seam
