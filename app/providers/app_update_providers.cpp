/*
 * Defines the app's update holders: a repository built over the process-wide HTTP client when the
 * provider creates it, and the controller's notifier provider.
 */
#include "app/providers/app_update_providers.h"

#include "app/network/api_http_manager.h"

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<std::shared_ptr<AppUpdateRepository>> appUpdateRepositoryProvider {
    u"appUpdateRepositoryProvider"_s,
    [](Ref &) { return std::make_shared<AppUpdateRepository>(ApiHttpManager::instance()); }};

const NotifierProvider<AppUpdateController> appUpdateControllerProvider {u"appUpdateControllerProvider"_s};

} // namespace nolk
