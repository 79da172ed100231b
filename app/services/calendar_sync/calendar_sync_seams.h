#pragma once

// What the calendar client reads of the calendar account sync, which is not
// built yet; tests change these through replaceForTesting().

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace nolk::seam {

struct CalendarSyncNeighbourServices {
    // DesktopCalendarDeviceId.resolve: the device id of the calendar requests,
    // "" when none is known. No system calendar reports one yet.
    std::function<QCoro::Task<QString>()> resolveDeviceId;
    // systemCalendarSyncActive: the system calendar sync is on and permitted.
    // There is no sync state yet, so it is off.
    std::function<bool()> systemCalendarSyncActive;

    static CalendarSyncNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static CalendarSyncNeighbourServices &replaceForTesting();
    static CalendarSyncNeighbourServices defaults();
};

} // namespace nolk::seam
