#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>

class QFont;

namespace nolk {

// One box shadow: colour, offset and blur radius (spread is always 0 here).
struct NolkShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spread = 0;

    friend bool operator==(const NolkShadow &, const NolkShadow &) = default;
};
using NolkShadowList = QList<NolkShadow>;

// A text role's style. Absent members mean "not set" (the toolkit default).
struct NolkTextStyle {
    std::optional<qreal> fontSize;
    int fontWeight = 400;
    std::optional<qreal> letterSpacing;
    // Line height as a factor of the font size.
    std::optional<qreal> height;
    QString fontFamily;
    QStringList fontFamilyFallback;
    std::optional<QColor> color;
    bool underline = false;
    bool lineThrough = false;

    NolkTextStyle withColor(const QColor &c) const
    {
        NolkTextStyle copy = *this;
        copy.color = c;
        return copy;
    }
    NolkTextStyle withWeight(int weight) const
    {
        NolkTextStyle copy = *this;
        copy.fontWeight = weight;
        return copy;
    }
    // The font this style asks for: the family first, then the fallbacks.
    QFont font() const;
    // Line height in pixels (the font's own when no factor is set).
    qreal lineHeight() const;

    static NolkTextStyle lerp(const NolkTextStyle &a, const NolkTextStyle &b, double t);

    friend bool operator==(const NolkTextStyle &, const NolkTextStyle &) = default;
};

} // namespace nolk
