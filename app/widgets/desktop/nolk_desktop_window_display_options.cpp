/*
 * Works out the sizes a window opens with. The largest size is scaled down to the usable part of
 * the work area, the minimum and preferred sizes are brought in line with it, and fitToScreen
 * packs the outcome with the title and colour into one options value.
 */
#include "app/widgets/desktop/nolk_desktop_window_display_options.h"

#include <algorithm>

namespace nolk {

QSizeF clampSize(QSizeF size, QSizeF minimum, QSizeF maximum)
{
    // std::clamp is undefined when its upper bound is below the lower, so the maximum is raised
    // first: minimum 960 with maximum 800 gives 960.
    return QSizeF(std::clamp(size.width(), minimum.width(), std::max(minimum.width(), maximum.width())),
                  std::clamp(size.height(), minimum.height(), std::max(minimum.height(), maximum.height())));
}

WindowSizes resolveWindowSizesForScreen(QSizeF fitted, QSizeF minimum, QSizeF preferred, QSizeF workArea,
                                        double workAreaFitFactor)
{
    const double factor = std::clamp(workAreaFitFactor, 0.5, 1.0);
    const double usableWidth = workArea.width() * factor;
    const double usableHeight = workArea.height() * factor;
    const bool fits = fitted.width() <= usableWidth && fitted.height() <= usableHeight;
    if (!(usableWidth <= 0 || usableHeight <= 0 || fits)) {
        // The smaller ratio fits both sides: 1600 x 1000 in a usable 1280 x 900 has ratios 0.8 and
        // 0.9, and 0.8 gives 1280 x 800.
        const double scale = std::min(usableWidth / fitted.width(), usableHeight / fitted.height());
        fitted *= scale;
        // Capped, not scaled: a minimum of 960 x 720 stays whole under 1280 x 800. This needs the
        // already scaled fitted size.
        minimum = QSizeF(std::min(minimum.width(), fitted.width()), std::min(minimum.height(), fitted.height()));
        preferred *= scale;
    }
    return WindowSizes {.maximumSize = fitted, .minimumSize = minimum, .size = clampSize(preferred, minimum, fitted)};
}

NolkDesktopWindowDisplayOptions NolkDesktopWindowDisplayOptions::fitToScreen(QSizeF fitted, QSizeF minimum,
                                                                             QSizeF preferred, QSizeF workArea,
                                                                             double workAreaFitFactor, QString title,
                                                                             bool center, bool lockMaximumSize,
                                                                             std::optional<QColor> backgroundColor)
{
    const WindowSizes sizes = resolveWindowSizesForScreen(fitted, minimum, preferred, workArea, workAreaFitFactor);
    return NolkDesktopWindowDisplayOptions {
        .size = sizes.size,
        .minimumSize = sizes.minimumSize,
        .maximumSize = lockMaximumSize ? std::optional<QSizeF>(sizes.maximumSize) : std::nullopt,
        .center = center,
        .title = std::move(title),
        .backgroundColor = std::move(backgroundColor),
    };
}

} // namespace nolk
