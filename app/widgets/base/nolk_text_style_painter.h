#pragma once

#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>

class QPainter;

namespace nolk {

// Lays out and draws plain text in a token text style.
struct NolkTextPainter final {
    // Lines: 0 means unlimited. Elide cuts the last line with an ellipsis.
    static QSizeF measure(const QString &text, const NolkTextStyle &style, qreal maxWidth = -1, int maxLines = 0);
    static void draw(QPainter &painter, const QRectF &rect, const QString &text, const NolkTextStyle &style,
                     const QColor &color, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, int maxLines = 0,
                     bool elide = false);
};

} // namespace nolk
