#pragma once

#include <QtCore/QPointF>
#include <QtGui/QColor>

class QPainter;

namespace nolk {

struct KatexFormulaLayout;
enum class KatexFont : quint8;

// KaTeX's share of the text size: its formulas are 1.21 times the text around them.
inline constexpr qreal kKatexFontScale = 1.21;

// Opens one of KaTeX's fonts for painting, as the first formula that uses it
// would. On the UI thread, where formulas are painted.
void openKatexPaintFont(KatexFont font);

// Paints a laid-out formula with the left end of its first baseline at
// origin, an em being pxPerEm pixels, in color where KaTeX names none.
void paintKatexFormula(QPainter &painter, const KatexFormulaLayout &layout, QPointF origin, qreal pxPerEm,
                       const QColor &color);

} // namespace nolk
