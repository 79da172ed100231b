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
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    const std::optional<QString> encoded = url.toString(QUrl::FullyEncoded);
    QCoro::Task<bool> opening = openExternalUrl(encoded, ExternalUrlOrigin::content);
    const bool opened = co_await std::move(opening);
    co_return opened;
}

} // namespace

QCoro::Task<bool> AppUpdateLauncher::open(AppUpdateRelease release)
{
    QCoro::Task<bool> opening = openUpdateUrl(release.downloadUrl);
    const bool opened = co_await std::move(opening);
    if (opened)
        co_return true;
    QCoro::Task<bool> openingBackup = openUpdateUrl(release.backupUrl);
    const bool backupOpened = co_await std::move(openingBackup);
    co_return backupOpened;
}

} // namespace nolk
