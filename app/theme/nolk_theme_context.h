#pragma once

#include "app/theme/nolk_theme.h"

#include <QtCore/QEvent>

#include <memory>

class QWidget;

namespace nolk {

// The theme a window's Nolk controls read. Installing one repaints every
// widget under the root.
class NolkThemeScope final {
public:
    static void install(QWidget *root, std::shared_ptr<const NolkTheme> theme);
    // The nearest installed theme above the widget, else the application's, else none.
    static const NolkTheme *of(const QWidget *widget);
    static void installApplication(std::shared_ptr<const NolkTheme> theme);
};

// Sent to every widget under a root when its theme changes. Composite views
// re-read their metrics on it (and on Polish, before they are first shown).
QEvent::Type nolkThemeChangeEventType();
bool nolkIsThemeEvent(const QEvent *event);

// Accessors of the current theme, with the built-in values where no theme is in force.
NolkColors nolk(const QWidget *widget);
inline NolkColors nolkColors(const QWidget *widget)
{
    return nolk(widget);
}
NolkTextTheme nolkText(const QWidget *widget);
NolkEffects nolkEffects(const QWidget *widget);
NolkFoundation nolkFoundation(const QWidget *widget);
NolkTypeScale nolkType(const QWidget *widget);
inline NolkSpaceMetrics nolkSpace(const QWidget *w)
{
    return NolkSpaceMetrics(nolkFoundation(w));
}
inline NolkShapeMetrics nolkShape(const QWidget *w)
{
    return NolkShapeMetrics(nolkFoundation(w));
}
inline NolkGeometryMetrics nolkGeometry(const QWidget *w)
{
    return NolkGeometryMetrics(nolkFoundation(w));
}
inline NolkStrokeMetrics nolkStroke(const QWidget *w)
{
    return NolkStrokeMetrics(nolkFoundation(w));
}
inline NolkIconMetrics nolkIconSize(const QWidget *w)
{
    return NolkIconMetrics(nolkFoundation(w));
}

// The ambient icon size and colour: those of the theme's icon theme
// (iconControl, textPrimary), none outside a theme.
struct NolkIconTheme {
    std::optional<qreal> size;
    std::optional<QColor> color;
    static NolkIconTheme of(const QWidget *widget);
};

} // namespace nolk
