#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QPointF>
#include <QtCore/QtGlobal>

#include <cmath>

namespace nolk {

// A design length as whole pixels, rounded to the nearest.
inline int nolkPx(qreal value)
{
    return static_cast<int>(std::lround(value));
}

// The kit's standard easing for state changes.
inline QEasingCurve nolkStandardEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.0), QPointF(0.0, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace nolk
