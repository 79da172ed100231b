#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

namespace nolk {

// Finds this program's crash reports for the log export. On Linux the
// reports are those DesktopCrashHandler writes into the crash-report folder
// of the application data folder; they are named as macOS names its own.
class DesktopCrashReportCollector final {
public:
    static QString crashReportDirectory();
    // Files of the crash-report folders, folder order then listing order.
    [[nodiscard]] static QCoro::Task<QStringList> collectCandidateFiles();
    // The same, blocking; for code already off the UI thread.
    static QStringList scanCandidateFiles();
    static QStringList scanCandidateFiles(const QStringList &directories);
    // Ends with ".ips" or ".crash" (any case) and starts with "Nolk-overseas-"
    // or "Nolk-" (case kept).
    static bool isMacOSCrashReport(const QString &fileName);
};

} // namespace nolk
