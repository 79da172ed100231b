#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

namespace nolk {

// The three sizes a window opens with, fitted to a work area.
struct WindowSizes {
    QSizeF maximumSize;
    QSizeF minimumSize;
    QSizeF size;

    friend bool operator==(const WindowSizes &, const WindowSizes &) = default;
};

// Each side of `size` between the same sides of `minimum` and `maximum`.
QSizeF clampSize(QSizeF size, QSizeF minimum, QSizeF maximum);

// Scales `fitted` (and with it `preferred`, and `minimum` where it would
// exceed the scaled size) down in proportion until it fits `workArea` times
// `workAreaFitFactor` (clamped to 0.5..1.0). A work area with a side of 0 or
// less leaves every size as it came.
WindowSizes resolveWindowSizesForScreen(QSizeF fitted, QSizeF minimum, QSizeF preferred, QSizeF workArea,
                                        double workAreaFitFactor = 1.0);

// What a window is given when it is ready to show. Sizes are logical points.
struct NolkDesktopWindowDisplayOptions {
    QSizeF size;
    QSizeF minimumSize;
    // Absent: no limit.
    std::optional<QSizeF> maximumSize;
    bool center = true;
    QString title;
    std::optional<QColor> backgroundColor;

    static NolkDesktopWindowDisplayOptions fitToScreen(QSizeF fitted, QSizeF minimum, QSizeF preferred, QSizeF workArea,
                                                       double workAreaFitFactor, QString title, bool center,
                                                       bool lockMaximumSize, std::optional<QColor> backgroundColor);
};

} // namespace nolk
