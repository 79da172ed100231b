/*
 * Defines the provider through which the app update controller is reached as a notifier.
 */
#include "app/providers/settings/app_update_providers.h"

using namespace Qt::StringLiterals;

namespace nolk {

const NotifierProvider<AppUpdateController> appUpdateControllerProvider {u"appUpdateControllerProvider"_s};

} // namespace nolk
