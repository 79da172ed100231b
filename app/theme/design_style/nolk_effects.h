#pragma once

#include "app/theme/design_style/nolk_theme_types.h"
#include "runtime/appearance/appearance_settings.h"

namespace nolk {

// The shadow lists of one brightness.
struct NolkEffects {
    Brightness brightness = Brightness::Light;
    NolkShadowList card, floating, overlay, window, glowConnected, glowListening, glowRecording;

    struct List {
        NolkShadowList NolkEffects::*field;
        QString token; // empty: never taken from a package
    };
    static const QList<List> &lists();

    // The built-in lists of the brightness (one constant per brightness).
    static const NolkEffects &builtin(Brightness brightness);
    // No blending: the receiver below 0.5, the other from 0.5 on.
    const NolkEffects &lerp(const NolkEffects *other, double t) const;

    friend bool operator==(const NolkEffects &, const NolkEffects &) = default;
};

// The colour of a list's first shadow, transparent for an empty list.
QColor nolkShadowColorOf(const NolkShadowList &list);

} // namespace nolk
