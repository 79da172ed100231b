#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_theme_style.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QRgb>

class QWidget;

namespace nolk {

struct DsSwatch {
    QString name;
    QRgb argb = 0;
};

// "#RRGGBB", then " · " and the opacity as a whole percentage when it is not full.
QString dsHexText(QRgb argb);
// The catalogue's semantic colours of `colors`, by their dotted names, in the catalogue's order.
QList<DsSwatch> dsSemanticSwatches(const NolkColors &colors);
// A colour's specimen: the colour, its name and its hex text; read as name and hex value.
QWidget *dsSwatch(const QWidget *context, const DsSwatch &swatch);
// The colours section of the catalogue for the previewed `style`, spaced by `context`'s theme: both brightnesses
// resolved by the section itself, whichever the page previews.
QWidget *dsColorsSection(const QWidget *context, NolkThemeStyle style);

} // namespace nolk
