#pragma once

#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"

#include <QtWidgets/QWidget>

namespace nolk::bench {

// The window themed as the app's is: the application's style, palette, font
// and style sheet, and the theme scope on the window.
inline void themeBenchWindowAsTheApp(QWidget &window)
{
    const auto theme = NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic);
    theme->applyToApplication();
    NolkThemeScope::install(&window, theme);
}

} // namespace nolk::bench
