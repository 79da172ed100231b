#pragma once

#include <QtCore/QPointF>
#include <QtGui/QColor>

class QPainter;

namespace nolk {

struct KatexFormulaLayout;

// KaTeX's share of the text size: its formulas are 1.21 times the text around them.
inline constexpr qreal kKatexFontScale = 1.21;

// Paints a laid-out formula with the left end of its first baseline at
// origin, an em being pxPerEm pixels, in color where KaTeX names none.
void paintKatexFormula(QPainter &painter, const KatexFormulaLayout &layout, QPointF origin, qreal pxPerEm,
                       const QColor &color);

} // namespace nolk
