/*
 * Defines the single provider instance under its debug name, without a default value.
 */
#include "app/theme/appearance_controller_provider.h"

namespace nolk {

const ChangeNotifierProvider<NolkAppearanceController> appearanceControllerProvider {
    QStringLiteral("appearanceControllerProvider"), kMustOverride};

} // namespace nolk
