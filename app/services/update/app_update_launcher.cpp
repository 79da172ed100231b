#include "app/services/update/app_update_launcher.h"

#include "app/utils/open_external_url.h"
#include "runtime/log/log.h"

#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAppUpdateLauncherTag = u"AppUpdateLauncher";

// A release is downloaded over https only: anything else could hand the
// user a tampered installer.
QCoro::Task<bool> openUpdateUrl(std::optional<QString> link)
{
    if (!link)
        co_return false;
    const QUrl url = parseExternalUrl(*link);
    if (url.scheme() != u"https"_s || url.host().isEmpty()) {
        Log::warning(kAppUpdateLauncherTag, u"refused an update link that is not https"_s);
        co_return false;
    }
    const bool opened = co_await openExternalUrl(url.toString(QUrl::FullyEncoded), ExternalUrlOrigin::content);
    co_return opened;
}

} // namespace

QCoro::Task<bool> AppUpdateLauncher::open(AppUpdateRelease release)
{
    const std::optional<QString> download = release.downloadUrl;
    const bool opened = co_await openUpdateUrl(download);
    if (opened)
        co_return true;
    const std::optional<QString> backup = release.backupUrl;
    const bool backupOpened = co_await openUpdateUrl(backup);
    co_return backupOpened;
}

} // namespace nolk
