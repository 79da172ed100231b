#pragma once

#include "app/services/update/app_update_controller.h"
#include "app/services/update/app_update_repository.h"
#include "runtime/state/provider.h"

#include <memory>

namespace nolk {

// The repository over the engine's shared HTTP client.
extern const Provider<std::shared_ptr<AppUpdateRepository>> appUpdateRepositoryProvider;
extern const NotifierProvider<AppUpdateController> appUpdateControllerProvider;

} // namespace nolk
