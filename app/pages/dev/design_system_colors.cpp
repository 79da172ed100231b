/*
 * Builds the colours section: the chosen style's resolved roles, a row for each theme style, the
 * fallback palette and the semantic roles in light and dark. Colours are resolved from a style and
 * a brightness by NolkStyleResolver, so both modes can be shown side by side whichever one the
 * application is using. They are then reduced to name and ARGB pairs, which dsSwatch turns into
 * views and dsWrap lays out. A table from dotted role names to NolkColors members links the names
 * in the page's data to the fields.
 */
#include "app/pages/dev/design_system_colors.h"

#include "app/pages/dev/design_system_blocks.h"
#include "app/pages/dev/design_system_taxonomy.h"
#include "app/theme/design_style/nolk_design_style_package.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kDsSwatchWidth = 148;
constexpr int kDsSwatchBlockHeight = 52;

// "backgroundCanvas" as the catalogue names it: "background.canvas".
QString dsDottedRole(const QString &field)
{
    // Splits at the first character that isn't a lowercase letter and lowers only that one, so
    // "backgroundAmbientStart" becomes "background.ambientStart" with its second capital kept. A
    // name in lowercase throughout comes back unchanged.
    qsizetype split = 0;
    while (split < field.size() && field.at(split).isLower())
        ++split;
    if (split == field.size())
        return field;
    QString rest = field.mid(split);
    rest[0] = rest.at(0).toLower();
    return field.left(split) + u'.' + rest;
}

// Holds pointers to members rather than colours, so the one table, built on first use, reads a
// light set and a dark set alike. Its keys must be spelled as dsSemanticRoles spells them, or the
// role isn't found.
const QHash<QString, QColor NolkColors::*> &dsColorFields()
{
    static const QHash<QString, QColor NolkColors::*> fields = [] {
        QHash<QString, QColor NolkColors::*> byName;
        for (const NolkColors::Role &role : NolkColors::roles())
            byName.insert(dsDottedRole(role.name), role.field);
        return byName;
    }();
    return fields;
}

// The block of colour, bordered so that a colour like its background still shows.
class DsSwatchBlock final : public QWidget {
public:
    explicit DsSwatchBlock(QRgb argb, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_color(QColor::fromRgba(argb))
    {
        setFixedSize(kDsSwatchWidth, kDsSwatchBlockHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Radius and border are read at each paint and so follow the widget's current theme, while
        // the fill stays the colour given at construction.
        const qreal radius = nolkShape(this).containerCard();
        painter.setPen(QPen(nolk(this).borderDefault, 1));
        painter.setBrush(m_color);
        // The one-pixel pen is centred on the outline, so the rectangle is drawn in by half a
        // pixel: across a width of 148 it runs from 0.5 to 147.5, and the border fills whole
        // pixels without being cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    QColor m_color;
};

QList<QWidget *> dsSwatches(const QList<DsSwatch> &swatches)
{
    QList<QWidget *> views;
    views.reserve(swatches.size());
    for (const DsSwatch &swatch : swatches)
        views.append(dsSwatch(swatch));
    return views;
}

QRgb dsRgba(const NolkColors &colors, QColor NolkColors::*field)
{
    // rgba() carries the alpha along, which dsHexText needs to print a percentage; rgb() would
    // report full opacity.
    return (colors.*field).rgba();
}

// Resolves `style` itself, not the style in use; `current` only decides which row gets the badge.
QWidget *dsThemeAxisRow(NolkThemeStyle style, NolkThemeStyle current)
{
    const NolkColors light = NolkStyleResolver::resolve(Brightness::Light, style);
    const NolkColors dark = NolkStyleResolver::resolve(Brightness::Dark, style);
    auto *row = new QWidget;
    row->setObjectName(u"ds-axis-"_s + NolkThemeStyles::name(style));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    const int related = int(nolkSpace(row).stackRelated());
    column->setSpacing(related);
    auto *title = new QHBoxLayout;
    title->setSpacing(related);
    title->addWidget(new NolkText(NolkThemeStyles::label(style), NolkTextVariant::label, NolkTextTone::primary,
                                  NolkTextWeight::semibold));
    title->addWidget(new NolkMonoLabel(NolkThemeStyles::code(style), NolkTextTone::meta));
    title->addWidget(new NolkMonoLabel(NolkThemeStyles::packId(style), NolkTextTone::tertiary));
    if (style == current)
        title->addWidget(new NolkBadge(dsText(u"colorsCurrent"), NolkTone::accent));
    // Takes up the spare width so that the labels stay together at the left.
    title->addStretch(1);
    column->addLayout(title);
    // Seven swatches come from the light set. The two whose names start with "dark" read the same
    // accent fields from the dark set, so the pairs can be compared within a row.
    const QList<DsSwatch> swatches {
        {u"canvas"_s, dsRgba(light, &NolkColors::backgroundCanvas)},
        {u"surface"_s, dsRgba(light, &NolkColors::backgroundSurface)},
        {u"subtle"_s, dsRgba(light, &NolkColors::backgroundSubtle)},
        {u"accent"_s, dsRgba(light, &NolkColors::actionAccent)},
        {u"accentSoft"_s, dsRgba(light, &NolkColors::actionAccentSoft)},
        {u"darkAccent"_s, dsRgba(dark, &NolkColors::actionAccent)},
        {u"darkAccentSoft"_s, dsRgba(dark, &NolkColors::actionAccentSoft)},
        {u"ambientStart"_s, dsRgba(light, &NolkColors::backgroundAmbientStart)},
        {u"ambientEnd"_s, dsRgba(light, &NolkColors::backgroundAmbientEnd)},
    };
    column->addWidget(dsWrap(dsSwatches(swatches), int(nolkSpace(row).insetControl())));
    return row;
}

} // namespace

QString dsHexText(QRgb argb)
{
    // Masks off alpha and pads to six digits, so 0xFF00000A gives "#00000A" rather than "#A".
    const QString hex = u"#"_s + QString::number(argb & 0xFFFFFFu, 16).toUpper().rightJustified(6, u'0');
    const int alpha = qAlpha(argb);
    if (alpha == 255)
        return hex;
    // 0x80FF0000 has alpha 128, and 128 / 255 is 50.2%, so it reads "#FF0000 · 50%". Rounding
    // means alpha 254 still gets a suffix, "100%", while 255 gets none.
    return hex + u" · "_s + QString::number(int(std::lround(alpha / 255.0 * 100))) + u'%';
}

QList<DsSwatch> dsSemanticSwatches(const NolkColors &colors)
{
    QList<DsSwatch> swatches;
    const QHash<QString, QColor NolkColors::*> &fields = dsColorFields();
    // Walks the role list because the hash has no stable order. A role with no matching field is
    // left out, so there can be fewer swatches than roles.
    for (const QString &role : dsSemanticRoles()) {
        const auto field = fields.constFind(role);
        if (field != fields.constEnd())
            swatches.append({role, dsRgba(colors, *field)});
    }
    return swatches;
}

QWidget *dsSwatch(const DsSwatch &swatch)
{
    auto *view = new QWidget;
    view->setObjectName(u"ds-swatch"_s);
    view->setFixedWidth(kDsSwatchWidth);
    // The full name and value are set here because the visible name is cut to one line at the
    // fixed width.
    view->setAccessibleName(swatch.name + u' ' + dsHexText(swatch.argb));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(view).stackRelated()));
    column->addWidget(new DsSwatchBlock(swatch.argb));
    auto *name = new NolkText(swatch.name, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::regular);
    name->setMaxLines(1);
    name->setEllipsis(true);
    column->addWidget(name);
    column->addWidget(new NolkMonoLabel(dsHexText(swatch.argb), NolkTextTone::meta));
    return view;
}

QWidget *dsColorsSection(NolkThemeStyle style)
{
    const NolkColors light = NolkStyleResolver::resolve(Brightness::Light, style);
    // Needed only for the last block; the resolved roles at the top are taken from the light set.
    const NolkColors dark = NolkStyleResolver::resolve(Brightness::Dark, style);
    // Built before it joins the page: the foundation's own spacing.
    const int spacing = int(nolkSpace(nullptr).insetControl());

    QString resolvedCaption = NolkThemeStyles::label(style) + u" · "_s + NolkThemeStyles::packId(style);
    if (NolkStyleResolver::presentationOf(NolkThemeStyles::designPack(style)).isLiquidGlass())
        resolvedCaption += u" · liquidGlass"_s;
    // These six names must each match a field in dsColorFields: value() gives a null member
    // pointer for an unknown name, and dsRgba dereferences what it gets. dsSemanticSwatches checks
    // its names first because they come from the data.
    QList<DsSwatch> resolved;
    for (const QString &role : {u"background.canvas"_s, u"background.surface"_s, u"background.subtle"_s,
                                u"action.accent"_s, u"text.primary"_s, u"border.focus"_s})
        resolved.append({u"color."_s + role, dsRgba(light, dsColorFields().value(role))});

    // One row for each value of NolkThemeStyles, the chosen style among them, so a style added
    // there appears here without a change.
    auto *axis = new QWidget;
    auto *axisColumn = new QVBoxLayout(axis);
    axisColumn->setContentsMargins(0, 0, 0, 0);
    axisColumn->setSpacing(int(nolkSpace(axis).pageGutter()));
    for (const NolkThemeStyle each : NolkThemeStyles::values())
        axisColumn->addWidget(dsThemeAxisRow(each, style));

    QList<DsSwatch> palette;
    for (const DsPaletteEntry &entry : dsPalette())
        palette.append({u"palette."_s + entry.name, entry.argb});

    // Only the category's number is used from the taxonomy. The palette's title counts the entries
    // read, so it stays right when the data changes.
    const DsCategory &category = dsCategoryByKey(u"colors"_s);
    return dsSectionBody({
        dsSectionHeader(category.number, dsText(u"colorsTitle"), dsText(u"colorsDescription")),
        dsShowcase(dsText(u"colorsResolved"), resolvedCaption, dsWrap(dsSwatches(resolved), spacing)),
        dsShowcase(dsText(u"colorsAxis"), dsText(u"colorsAxisCaption") + NolkThemeStyles::label(style), axis),
        dsShowcase(u"Fallback Palette · %1"_s.arg(palette.size()), {},
                   dsWrap(dsSwatches(palette), spacing, u"ds-palette"_s)),
        dsShowcase(u"Semantic · light"_s, {}, dsWrap(dsSwatches(dsSemanticSwatches(light)), spacing, u"ds-light"_s)),
        dsShowcase(u"Semantic · dark"_s, {}, dsWrap(dsSwatches(dsSemanticSwatches(dark)), spacing, u"ds-dark"_s)),
    });
}

} // namespace nolk
