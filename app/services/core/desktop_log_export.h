#pragma once

#include "runtime/async/result.h"

#include "app/services/core/desktop_log_support.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QIODevice;
class QObject;

namespace nolk {

// One file of the archive and its path inside it ("main/nolk_app_....log").
struct DesktopLogExportEntry {
    QString archiveName;
    QString file;
};

enum class DesktopLogExportStatus { success, empty, failed };

struct DesktopLogExportResult {
    DesktopLogExportStatus status = DesktopLogExportStatus::failed;
    int days = 3;
    int fileCount = 0;
    std::optional<QString> savedPath;
    bool savedToFallback = false;
    QString error; // why a failed export failed, when something went wrong

    static DesktopLogExportResult success(int fileCount, QString savedPath, bool savedToFallback);
    static DesktopLogExportResult empty();
    static DesktopLogExportResult failed(QString error = {});
};

// The candidates of an export, or why they could not be listed.
using DesktopLogExportCandidates = Result<std::vector<DesktopLogExportEntry>, QString>;

// The temporary archive, nothing when it came out empty, or why it failed.
using DesktopLogZipResult = Result<std::optional<QString>, QString>;

// Gathers the logs, meeting diagnostics and crash reports of the last three
// days into one ZIP archive that the user saves. Static: nothing is kept
// between exports.
class DesktopLogExport final {
public:
    static constexpr int kDays = 3;

    // Runs the export and shows its outcome over `context`; never fails.
    [[nodiscard]] static QCoro::Task<>
    exportFromOverlay(QObject *context, DesktopLogSupport support = DesktopLogSupport::engineDefaults());
    // Nothing when the user cancelled the save dialog.
    [[nodiscard]] static QCoro::Task<std::optional<DesktopLogExportResult>>
    exportRecentDays(DesktopLogSupport support = DesktopLogSupport::engineDefaults());
    [[nodiscard]] static QCoro::Task<DesktopLogExportCandidates>
    collectCandidateEntries(DesktopLogSupport support = DesktopLogSupport::engineDefaults());
    // Files modified at or after `cutoff` and not empty, in input order (blocking).
    static QStringList filterRecentFiles(const QStringList &files, const QDateTime &cutoff);
    [[nodiscard]] static QCoro::Task<DesktopLogZipResult>
    createZipFromEntries(std::vector<DesktopLogExportEntry> entries);
    // Blocking forms of the above, for code already off the UI thread.
    static DesktopLogZipResult writeZip(const std::vector<DesktopLogExportEntry> &entries, const QString &archivePath);
    static DesktopLogExportCandidates scanCandidateEntries(const QString &appGroupPath);
    // Copies what is left of `in` into `out` in blocks; false when a read or write fell short.
    static bool copyInto(QIODevice &in, QIODevice &out);
};

} // namespace nolk
