#pragma once

#include "app/services/core/desktop_log_export.h"
#include "runtime/modules/module_abi.h"

#include <QtCore/QStringView>

#include <vector>

namespace nolk {

// ZIP archives over QuaZip, in libapp_archive.so: app_core reaches them only
// through this table (onDemandModule<AppArchiveModule>()).
struct AppArchiveModule {
    static constexpr const char *kFileName = "libapp_archive.so";
    static constexpr const char *kEntryName = "nolk_app_archive_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    // Writes the entries into a new archive at the path (blocking); why it failed.
    Result<void, QString> (*writeZip)(const std::vector<DesktopLogExportEntry> &entries, const QString &archivePath);
};

// Why an export fails without the library.
inline constexpr QStringView kAppArchiveUnavailable
    = u"archives are unavailable: libapp_archive.so could not be loaded";

// Defined in libapp_archive.so.
Result<void, QString> writeDesktopLogZip(const std::vector<DesktopLogExportEntry> &entries, const QString &archivePath);

} // namespace nolk

extern "C" const nolk::AppArchiveModule *nolk_app_archive_module();
