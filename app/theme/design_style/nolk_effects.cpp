/*
 * Holds the built-in shadow lists for light and dark, and a table linking each list to its package
 * token. The resolver copies a built-in set and writes overrides through the table's member
 * pointers.
 */
#include "app/theme/design_style/nolk_effects.h"

#include "app/theme/design_style/nolk_colors.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// A list of a single shadow, offset only vertically; the glows pass y = 0 and so stay centred.
NolkShadowList one(quint32 argb, qreal y, qreal blur)
{
    return {NolkShadow {nolkArgb(argb), QPointF(0, y), blur, 0}};
}

} // namespace

const QList<NolkEffects::List> &NolkEffects::lists()
{
    static const QList<List> table {
        {&NolkEffects::card, u"depth.card"_s},
        {&NolkEffects::floating, u"depth.floating"_s},
        {&NolkEffects::overlay, u"depth.overlay"_s},
        {&NolkEffects::window, QString()},
        {&NolkEffects::glowConnected, u"depth.glowConnected"_s},
        {&NolkEffects::glowListening, u"depth.glowListening"_s},
        {&NolkEffects::glowRecording, u"depth.glowRecording"_s},
    };
    return table;
}

// The values are positional and must follow the field order of the struct: brightness, card,
// floating, overlay, window, then the three glows.
const NolkEffects &NolkEffects::builtin(Brightness brightness)
{
    static const NolkEffects light {Brightness::Light,       one(0x0F1A1918, 1, 5),   one(0x1A1A1918, 4, 14),
                                    one(0x2E1A1918, 14, 44), one(0x591A1918, 24, 70), one(0x3D0B8A6D, 0, 12),
                                    one(0x6B0B8A6D, 0, 16),  one(0x61C23A2A, 0, 16)};
    static const NolkEffects dark {Brightness::Dark,        one(0x47000000, 1, 5),   one(0x57000000, 4, 14),
                                   one(0x75000000, 14, 44), one(0x94000000, 24, 70), one(0x475FBCA0, 0, 12),
                                   one(0x7A5FBCA0, 0, 18),  one(0x70D0574A, 0, 18)};
    return brightness == Brightness::Dark ? dark : light;
}

// Returns a reference to one of the two operands, so both must outlive the result. A NaN t counts
// as finished and picks the other.
const NolkEffects &NolkEffects::lerp(const NolkEffects *other, double t) const
{
    if (!other)
        return *this;
    return (std::isnan(t) || t >= 0.5) ? *other : *this;
}

// first() must not be called on an empty list, hence the check.
QColor nolkShadowColorOf(const NolkShadowList &list)
{
    return list.isEmpty() ? QColor(0, 0, 0, 0) : list.first().color;
}

} // namespace nolk
