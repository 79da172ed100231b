#include "app/services/update/app_update_launcher.h"

#include "app/utils/open_external_url.h"

namespace nolk {

QCoro::Task<bool> AppUpdateLauncher::open(AppUpdateRelease release)
{
    // Server links: web and mail schemes only.
    const std::optional<QString> download = release.downloadUrl;
    const bool opened = co_await openExternalUrl(download, ExternalUrlOrigin::content);
    if (opened)
        co_return true;
    const std::optional<QString> backup = release.backupUrl;
    const bool backupOpened = co_await openExternalUrl(backup, ExternalUrlOrigin::content);
    co_return backupOpened;
}

} // namespace nolk
