/*
 * Defines the set of layout metrics with its built-in values, and small accessor classes that each
 * expose one group of it. The member initialisers are the defaults: a resolved set starts from
 * them, and a package replaces single fields by token. The metric table gives generic access
 * through member pointers, while the accessor classes give named access for code that needs one
 * group. Each accessor object holds its own copy of the whole set.
 */
#pragma once

#include "app/theme/design_style/nolk_theme_style.h"
#include "runtime/appearance/appearance_settings.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace nolk {

// Corner radii, spacings, geometry sizes, strokes and icon sizes in logical pixels.
struct NolkFoundation {
    // Records which style and brightness the set was made for. The default metrics do not depend
    // on either.
    NolkThemeStyle style = NolkThemeStyle::classic;
    Brightness brightness = Brightness::Light;

    // These defaults stay in force for any token that a package leaves out or gives in a form that
    // is not a number.
    qreal shapeSquare = 0, shapeDetail = 4, shapeControlDefault = 12, shapeContainerCard = 12,
          shapeContainerCompact = 8, shapeContainerSection = 24, shapeOverlayDialog = 12, shapeMediaThumbnail = 12,
          shapeIdentityAvatar = 9999, shapeStatusPill = 9999;
    qreal spaceNone = 0, spaceInsetControl = 12, spaceInsetCard = 16, spaceInlineTight = 4, spaceStackRelated = 8,
          spaceGroupDefault = 16, spaceSectionDefault = 24, spaceSectionSpacious = 32, spaceRegionDefault = 48,
          spaceHeroDefault = 64, spacePageGutter = 20, spaceOverlayInset = 24;
    qreal geometryMinimumTarget = 44, geometryControlCompact = 32, geometryNavigationShell = 68,
          geometryNavigationRelaxed = 82, geometryNavigationMinimal = 48, geometrySafeBottom = 24,
          geometryContentWorkspace = 1280;
    qreal strokeNone = 0, strokeDividerSubtle = 1, strokeBoundaryDefault = 1, strokeSelectionEmphasis = 1,
          strokeGuideEmphasis = 3, strokeFocusRing = 3;
    qreal iconAccessory = 12, iconInline = 16, iconControl = 20, iconProminent = 24;

    // One row of the table: the field to read or write, its C++ name and the dotted path looked up
    // in a package. Applying field to a NolkFoundation object with .* reaches the value.
    struct Metric {
        qreal NolkFoundation::*field;
        QString name;
        QString token;
    };
    // The 39 metrics in their documented order.
    static const QList<Metric> &metrics();

    static NolkFoundation fallback(NolkThemeStyle style = NolkThemeStyle::classic,
                                   Brightness brightness = Brightness::Light);
    NolkFoundation lerp(const NolkFoundation *other, double t) const;

    // Compares style and brightness too, so two sets with the same metrics but different styles
    // are not equal. The metrics are compared exactly, without tolerance.
    friend bool operator==(const NolkFoundation &, const NolkFoundation &) = default;
};

// Read-only views of one group of metrics.
class NolkShapeMetrics final {
public:
    // Explicit, so that a foundation does not turn into a group of metrics unnoticed in a call.
    explicit NolkShapeMetrics(const NolkFoundation &f)
        : m(f)
    {
    }
    // Accessors drop the group prefix of the field: controlDefault() reads shapeControlDefault.
    qreal square() const { return m.shapeSquare; }
    qreal detail() const { return m.shapeDetail; }
    qreal controlDefault() const { return m.shapeControlDefault; }
    qreal containerCard() const { return m.shapeContainerCard; }
    qreal containerCompact() const { return m.shapeContainerCompact; }
    qreal containerSection() const { return m.shapeContainerSection; }
    qreal overlayDialog() const { return m.shapeOverlayDialog; }
    qreal mediaThumbnail() const { return m.shapeMediaThumbnail; }
    qreal identityAvatar() const { return m.shapeIdentityAvatar; }
    qreal statusPill() const { return m.shapeStatusPill; }

private:
    // A copy rather than a reference: the object stays valid after the source foundation is gone,
    // but later changes to that source do not show here. The same holds for the classes below.
    NolkFoundation m;
};

// Spacing group; none() here reads spaceNone, while the stroke group has its own none() for
// strokeNone.
class NolkSpaceMetrics final {
public:
    explicit NolkSpaceMetrics(const NolkFoundation &f)
        : m(f)
    {
    }
    qreal none() const { return m.spaceNone; }
    qreal insetControl() const { return m.spaceInsetControl; }
    qreal insetCard() const { return m.spaceInsetCard; }
    qreal inlineTight() const { return m.spaceInlineTight; }
    qreal stackRelated() const { return m.spaceStackRelated; }
    qreal groupDefault() const { return m.spaceGroupDefault; }
    qreal sectionDefault() const { return m.spaceSectionDefault; }
    qreal sectionSpacious() const { return m.spaceSectionSpacious; }
    qreal regionDefault() const { return m.spaceRegionDefault; }
    qreal heroDefault() const { return m.spaceHeroDefault; }
    qreal pageGutter() const { return m.spacePageGutter; }
    qreal overlayInset() const { return m.spaceOverlayInset; }

private:
    NolkFoundation m;
};

// Geometry group. The returned sizes are plain values; nothing here enforces minimumTarget() on
// the other sizes, so a caller has to apply it.
class NolkGeometryMetrics final {
public:
    explicit NolkGeometryMetrics(const NolkFoundation &f)
        : m(f)
    {
    }
    qreal minimumTarget() const { return m.geometryMinimumTarget; }
    qreal controlCompact() const { return m.geometryControlCompact; }
    qreal navigationShell() const { return m.geometryNavigationShell; }
    qreal navigationRelaxed() const { return m.geometryNavigationRelaxed; }
    qreal navigationMinimal() const { return m.geometryNavigationMinimal; }
    qreal safeBottom() const { return m.geometrySafeBottom; }
    qreal contentWorkspace() const { return m.geometryContentWorkspace; }

private:
    NolkFoundation m;
};

// Stroke group. By default the divider, boundary and selection widths are all 1, and the guide and
// focus ring are 3, yet each has its own token and can be changed alone.
class NolkStrokeMetrics final {
public:
    explicit NolkStrokeMetrics(const NolkFoundation &f)
        : m(f)
    {
    }
    qreal none() const { return m.strokeNone; }
    qreal dividerSubtle() const { return m.strokeDividerSubtle; }
    qreal boundaryDefault() const { return m.strokeBoundaryDefault; }
    qreal selectionEmphasis() const { return m.strokeSelectionEmphasis; }
    qreal guideEmphasis() const { return m.strokeGuideEmphasis; }
    qreal focusRing() const { return m.strokeFocusRing; }

private:
    NolkFoundation m;
};

// Icon group; the sizes step from 12 to 24 by 4 unless a package overrides them.
class NolkIconMetrics final {
public:
    explicit NolkIconMetrics(const NolkFoundation &f)
        : m(f)
    {
    }
    qreal accessory() const { return m.iconAccessory; }
    // "inline" is a keyword here.
    qreal inlineSize() const { return m.iconInline; }
    qreal control() const { return m.iconControl; }
    qreal prominent() const { return m.iconProminent; }

private:
    NolkFoundation m;
};

} // namespace nolk
