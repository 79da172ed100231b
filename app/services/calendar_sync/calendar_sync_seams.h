#pragma once

// What the calendar client reads of the calendar account sync: hooks over
// the sync state and the device id, which tests change through
// replaceForTesting().

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace nolk::seam {

struct CalendarSyncNeighbourServices {
    // DesktopCalendarDeviceId.resolve: the device id of the calendar requests,
    // "" when none is known.
    std::function<QCoro::Task<QString>()> resolveDeviceId;
    // calendarShowSystemSync: the system calendar sync is on and permitted,
    // as the sync notifier last wrote it.
    std::function<bool()> systemCalendarSyncActive;

    static CalendarSyncNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static CalendarSyncNeighbourServices &replaceForTesting();
    static CalendarSyncNeighbourServices defaults();
};

} // namespace nolk::seam
