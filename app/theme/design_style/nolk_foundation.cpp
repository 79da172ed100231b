/*
 * Lists the layout metrics in one table and uses it to interpolate between two sets. Each row ties
 * a member pointer to the field's name and its package token, so code can loop over the metrics
 * without naming them. The interpolation here and the style resolver both depend on the table
 * being complete.
 */
#include "app/theme/design_style/nolk_foundation.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

// The name is made from the field itself, so the two cannot drift apart: shapeDetail gives
// &NolkFoundation::shapeDetail, "shapeDetail" and the token passed beside it.
#define NOLK_METRIC(field, token)                                                                                      \
    {                                                                                                                  \
        &NolkFoundation::field, QStringLiteral(#field), QStringLiteral(token)                                          \
    }

// A new metric field needs a row here as well. Without one, no package could override it, and an
// interpolation would make it jump at the midpoint instead of moving evenly.
const QList<NolkFoundation::Metric> &NolkFoundation::metrics()
{
    static const QList<Metric> table {
        NOLK_METRIC(shapeSquare, "shape.square"),
        NOLK_METRIC(shapeDetail, "shape.detail"),
        NOLK_METRIC(shapeControlDefault, "shape.controlDefault"),
        NOLK_METRIC(shapeContainerCard, "shape.containerCard"),
        NOLK_METRIC(shapeContainerCompact, "shape.containerCompact"),
        NOLK_METRIC(shapeContainerSection, "shape.containerSection"),
        NOLK_METRIC(shapeOverlayDialog, "shape.overlayDialog"),
        NOLK_METRIC(shapeMediaThumbnail, "shape.mediaThumbnail"),
        NOLK_METRIC(shapeIdentityAvatar, "shape.identityAvatar"),
        NOLK_METRIC(shapeStatusPill, "shape.statusPill"),
        NOLK_METRIC(spaceNone, "space.none"),
        NOLK_METRIC(spaceInsetControl, "space.insetControl"),
        NOLK_METRIC(spaceInsetCard, "space.insetCard"),
        NOLK_METRIC(spaceInlineTight, "space.inlineTight"),
        NOLK_METRIC(spaceStackRelated, "space.stackRelated"),
        NOLK_METRIC(spaceGroupDefault, "space.groupDefault"),
        NOLK_METRIC(spaceSectionDefault, "space.sectionDefault"),
        NOLK_METRIC(spaceSectionSpacious, "space.sectionSpacious"),
        NOLK_METRIC(spaceRegionDefault, "space.regionDefault"),
        NOLK_METRIC(spaceHeroDefault, "space.heroDefault"),
        NOLK_METRIC(spacePageGutter, "space.pageGutter"),
        NOLK_METRIC(spaceOverlayInset, "space.overlayInset"),
        NOLK_METRIC(geometryMinimumTarget, "geometry.minimumTarget"),
        NOLK_METRIC(geometryControlCompact, "geometry.controlCompact"),
        NOLK_METRIC(geometryNavigationShell, "geometry.navigationShell"),
        NOLK_METRIC(geometryNavigationRelaxed, "geometry.navigationRelaxed"),
        NOLK_METRIC(geometryNavigationMinimal, "geometry.navigationMinimal"),
        NOLK_METRIC(geometrySafeBottom, "geometry.safeBottom"),
        NOLK_METRIC(geometryContentWorkspace, "geometry.contentWorkspace"),
        NOLK_METRIC(strokeNone, "stroke.none"),
        NOLK_METRIC(strokeDividerSubtle, "stroke.dividerSubtle"),
        NOLK_METRIC(strokeBoundaryDefault, "stroke.boundaryDefault"),
        NOLK_METRIC(strokeSelectionEmphasis, "stroke.selectionEmphasis"),
        NOLK_METRIC(strokeGuideEmphasis, "stroke.guideEmphasis"),
        NOLK_METRIC(strokeFocusRing, "stroke.focusRing"),
        NOLK_METRIC(iconAccessory, "icon.accessory"),
        NOLK_METRIC(iconInline, "icon.inline"),
        NOLK_METRIC(iconControl, "icon.control"),
        NOLK_METRIC(iconProminent, "icon.prominent"),
    };
    return table;
}

// The metrics keep their member defaults, which are the same for every style and brightness; the
// arguments are only recorded.
NolkFoundation NolkFoundation::fallback(NolkThemeStyle style, Brightness brightness)
{
    NolkFoundation f;
    f.style = style;
    f.brightness = brightness;
    return f;
}

// Without another set the result is a plain copy. Otherwise metrics blend while style and
// brightness switch at 0.5: shapeDetail going from 4 to 8 at t = 0.25 gives 5, still under the
// receiver's style.
NolkFoundation NolkFoundation::lerp(const NolkFoundation *other, double t) const
{
    if (!other)
        return *this;
    // The copy settles just style and brightness, since the loop overwrites every metric. A t
    // outside 0 to 1 extrapolates.
    NolkFoundation result = (std::isnan(t) || t >= 0.5) ? *other : *this;
    for (const Metric &m : metrics())
        result.*m.field = this->*m.field + (other->*m.field - this->*m.field) * t;
    return result;
}

} // namespace nolk
