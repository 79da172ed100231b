#pragma once

#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"

#include <QtWidgets/QWidget>

namespace nolk::bench {

// The window themed as the app's is: the application's style, palette, font
// and style sheet, and the theme scope on the window, in the light theme of a style.
inline void themeBenchWindowAsTheApp(QWidget &window, NolkThemeStyle style = NolkThemeStyle::classic)
{
    const auto theme = NolkTheme::cached(Brightness::Light, style);
    theme->applyToApplication();
    NolkThemeScope::install(&window, theme);
}

} // namespace nolk::bench
