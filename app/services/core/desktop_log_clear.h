#pragma once

#include "app/services/core/desktop_log_support.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QObject;

namespace nolk {

struct DesktopLogClearResult {
    int deletedCount = 0;
    QString error; // set when the log folder could not be listed
    bool ok() const { return error.isEmpty(); }
};

// Deletes, after a confirmation, the log files and the meeting diagnostic
// logs, then starts a new log file for this engine. Crash reports stay.
class DesktopLogClear final {
public:
    // Confirms, clears and shows the outcome over `context`; never fails.
    [[nodiscard]] static QCoro::Task<>
    clearFromOverlay(QObject *context, DesktopLogSupport support = DesktopLogSupport::engineDefaults());
    [[nodiscard]] static QCoro::Task<DesktopLogClearResult> clearManagedLogs(DesktopLogSupport support
                                                                             = DesktopLogSupport::engineDefaults());
};

} // namespace nolk
