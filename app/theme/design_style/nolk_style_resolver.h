/*
 * Declares the entry points that combine built-in tokens with a style's package. They are static
 * and keep no state here, so a caller has to ask again after the style, the brightness or the
 * available package changes.
 */
#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_design_style_package.h"
#include "app/theme/design_style/nolk_effects.h"
#include "app/theme/design_style/nolk_foundation.h"
#include "app/theme/design_style/nolk_type_scale.h"

namespace nolk {

// Built-in tokens overridden token by token by the style's loaded package.
struct NolkStyleResolver final {
    static NolkColors resolve(Brightness brightness, NolkThemeStyle style);
    static NolkFoundation resolveFoundation(Brightness brightness, NolkThemeStyle style);
    static NolkTypeScale resolveTypeScale(Brightness brightness, NolkThemeStyle style);
    static NolkEffects resolveEffects(Brightness brightness, NolkThemeStyle style);
    static NolkStylePresentation presentationOf(NolkDesignStyleId id);
};

// Anything but Dark maps to the light scheme.
BrightnessScheme nolkSchemeOf(Brightness brightness);

} // namespace nolk
