#include "app/providers/app_update_providers.h"

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<std::shared_ptr<AppUpdateRepository>> appUpdateRepositoryProvider {
    u"appUpdateRepositoryProvider"_s,
    [](Ref &) { return std::make_shared<AppUpdateRepository>(ApiHttpSeam::shared()); }};

const NotifierProvider<AppUpdateController> appUpdateControllerProvider {u"appUpdateControllerProvider"_s};

} // namespace nolk
