#pragma once

#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QRectF>

class QPainter;

namespace nolk {

// Paints box shadows from a cache of pre-blurred nine-patch pieces, so a
// shadow costs a few pixmap blits instead of a blur per paint.
struct NolkShadowPainter final {
    // `covered` is an area painted over opaquely after the shadows: a piece
    // that falls wholly inside it (the stretched middle under a surface) is
    // not drawn, which leaves the pixels as they would be.
    static void paint(QPainter &painter, const QRectF &box, qreal radius, const NolkShadowList &shadows,
                      const QRectF &covered = {});
    // How far the shadows reach beyond the box on each side.
    static qreal extent(const NolkShadowList &shadows);
};

} // namespace nolk
