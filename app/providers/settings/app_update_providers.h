#pragma once

#include "app/services/update/app_update_controller.h"
#include "app/services/update/app_update_repository.h"
#include "runtime/state/provider.h"

#include <memory>

namespace nolk {

// appUpdateRepositoryProvider is declared with its repository.
extern const NotifierProvider<AppUpdateController> appUpdateControllerProvider;

} // namespace nolk
