#pragma once

#include "app/theme/nolk_appearance_controller.h"
#include "runtime/state/change_notifier_provider.h"

namespace nolk {

// No default: every engine's root container overrides it with the controller
// that NolkAppearanceController::load() returned.
extern const ChangeNotifierProvider<NolkAppearanceController> appearanceControllerProvider;

} // namespace nolk
