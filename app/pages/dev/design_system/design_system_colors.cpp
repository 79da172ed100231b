/*
 * Builds the colour section of the design-system catalogue. dsColorsSection() resolves the light
 * and dark colours of a style, turns roles and palette entries into named ARGB values, and passes
 * these through dsSwatches() to dsTileGrid(), which places the finished tiles. The colours come
 * from the `style` argument, while `context` supplies only spacing and text measures. Role names
 * in dotted form tie the parts together: dsColorFields() maps each to a member of NolkColors, so
 * one table reads any resolved set. Swatches have a fixed size computed before they are built, so
 * they must be made again when the theme changes.
 */
#include "app/pages/dev/design_system/design_system_colors.h"

#include "app/pages/dev/design_system/design_system_blocks.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/theme/design_style/nolk_design_style_package.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QHash>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QStaticText>
#include <QtWidgets/QBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kDsSwatchWidth = 148;
// Both heightFor() and paintEvent() stack the gaps and text lines below this height; a change to
// the order or the gaps in one must be made in the other.
constexpr int kDsSwatchBlockHeight = 52;

// "backgroundCanvas" as the catalogue names it: "background.canvas".
QString dsDottedRole(const QString &field)
{
    // Splits at the first character that is not a lowercase letter, and only there:
    // "actionAccentSoft" becomes "action.accentSoft".
    qsizetype split = 0;
    while (split < field.size() && field.at(split).isLower())
        ++split;
    // A name that is empty or all lowercase has nothing to split and is returned as it is. This
    // also ensures that `rest` has a first character to lower.
    if (split == field.size())
        return field;
    QString rest = field.mid(split);
    rest[0] = rest.at(0).toLower();
    return field.left(split) + u'.' + rest;
}

const QHash<QString, QColor NolkColors::*> &dsColorFields()
{
    // Filled once, on the first call. The values are pointers to members and not colours, so the
    // table holds for every style and brightness.
    static const QHash<QString, QColor NolkColors::*> fields = [] {
        QHash<QString, QColor NolkColors::*> byName;
        for (const NolkColors::Role &role : NolkColors::roles())
            byName.insert(dsDottedRole(role.name), role.field);
        return byName;
    }();
    return fields;
}

// A swatch drawn whole: the block of colour (bordered, so that a colour like
// its background still shows), its name on one line and its hex text. One
// widget, not three: the section shows hundreds and is rebuilt on every switch.
class DsSwatchView final : public QWidget {
public:
    // `height`: heightFor() of the theme the swatch is built for, taken once for a section's hundreds.
    DsSwatchView(const DsSwatch &swatch, int height, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_color(QColor::fromRgba(swatch.argb))
        , m_name(swatch.name)
        , m_hex(dsHexText(swatch.argb))
    {
        // Name and hex are painted and not held by text widgets, so the accessible name is what
        // lets a screen reader tell them.
        setObjectName(u"ds-swatch"_s);
        setAccessibleName(m_name + u' ' + m_hex);
        // DsTileGrid takes the size of its first tile for all of them, so every swatch of a grid
        // needs the same fixed size.
        setFixedSize(kDsSwatchWidth, height);
    }

    static int heightFor(const QWidget *context)
    {
        // Rounded up so that the last line is not cut. With a gap of 8 and lines of 16.8 and 15.4
        // the sum is 52 + 8 + 16.8 + 8 + 15.4 = 100.2, which gives 101.
        const qreal gap = nolkSpace(context).stackRelated();
        return int(
            std::ceil(kDsSwatchBlockHeight + gap + dsLineHeight(nameStyle(context)) + gap + dsLineHeight(hexStyle())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Colours, corners and gaps come from the swatch's own place in the page, while its height
        // was taken from `context` earlier. Both have to be under the same theme for the lines to
        // fit.
        const NolkColors colors = nolk(this);
        const qreal radius = nolkShape(this).containerCard();
        painter.setPen(QPen(colors.borderDefault, 1));
        painter.setBrush(m_color);
        // A pen 1 wide is centred on the outline, so the box is moved in by half a pixel to put
        // the border on whole pixels: for a width of 148 it runs from 0.5 to 147.5.
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, kDsSwatchBlockHeight - 1), radius, radius);
        const qreal gap = nolkSpace(this).stackRelated();
        const NolkTextStyle caption = nameStyle(this);
        const NolkTextStyle mono = hexStyle();
        const qreal nameTop = kDsSwatchBlockHeight + gap;
        dsDrawLine(painter, QRectF(0, nameTop, width(), dsLineHeight(caption)), m_name, caption, colors.textPrimary);
        dsDrawLine(painter, QRectF(0, nameTop + dsLineHeight(caption) + gap, width(), dsLineHeight(mono)), m_hex, mono,
                   colors.textMeta);
    }

private:
    // Static, like hexStyle(), because heightFor() needs it before there is a swatch. Measuring
    // and painting share these two, so the space reserved matches the text drawn.
    static NolkTextStyle nameStyle(const QWidget *context)
    {
        NolkTextStyle style = nolkVariantStyle(nolkType(context), NolkTextVariant::caption);
        style.fontWeight = nolkFontWeightOf(NolkTextWeight::regular);
        return style;
    }
    static NolkTextStyle hexStyle()
    {
        NolkTextStyle style = AppTheme::monoLabel();
        style.fontWeight = nolkFontWeightOf(NolkTextWeight::medium);
        return style;
    }
    // Made with fromRgba(), which keeps the alpha that QColor's constructor from a QRgb ignores. A
    // translucent colour is therefore drawn as one, in line with the percentage in m_hex.
    QColor m_color;
    QString m_name;
    QString m_hex;
};

QList<QWidget *> dsSwatches(const QWidget *context, const QList<DsSwatch> &swatches)
{
    QList<QWidget *> views;
    views.reserve(swatches.size());
    // Measured once for the whole list, which also makes all the tiles equally high. The views
    // have no parent until a grid takes them.
    const int height = DsSwatchView::heightFor(context);
    for (const DsSwatch &swatch : swatches)
        views.append(new DsSwatchView(swatch, height));
    return views;
}

QRgb dsRgba(const NolkColors &colors, QColor NolkColors::*field)
{
    return (colors.*field).rgba();
}

QWidget *dsThemeAxisRow(const QWidget *context, NolkThemeStyle style, NolkThemeStyle current)
{
    // Both sets are resolved for the row's own `style`; `current` only decides which row gets the
    // badge.
    const NolkColors light = NolkStyleResolver::resolve(Brightness::Light, style);
    const NolkColors dark = NolkStyleResolver::resolve(Brightness::Dark, style);
    auto *row = new QWidget;
    row->setObjectName(u"ds-axis-"_s + NolkThemeStyles::name(style));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    const int related = int(nolkSpace(context).stackRelated());
    column->setSpacing(related);
    auto *title = new QHBoxLayout;
    title->setSpacing(related);
    title->addWidget(new NolkText(NolkThemeStyles::label(style), NolkTextVariant::label, NolkTextTone::primary,
                                  NolkTextWeight::semibold));
    title->addWidget(new NolkMonoLabel(NolkThemeStyles::code(style), NolkTextTone::meta));
    title->addWidget(new NolkMonoLabel(NolkThemeStyles::packId(style), NolkTextTone::tertiary));
    if (style == current)
        title->addWidget(new NolkBadge(dsText(u"colorsCurrent"), NolkTone::accent));
    title->addStretch(1);
    column->addLayout(title);
    // All are light values except the two whose names start with "dark", which show how the accent
    // changes in the dark set.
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
    column->addWidget(dsTileGrid(dsSwatches(context, swatches), int(nolkSpace(context).insetControl())));
    return row;
}

} // namespace

QString dsHexText(QRgb argb)
{
    // The mask drops the alpha, and the padding restores leading zeros: 0xFF00A0FF leaves A0FF and
    // becomes "#00A0FF".
    const QString hex = u"#"_s + QString::number(argb & 0xFFFFFFu, 16).toUpper().rightJustified(6, u'0');
    const int alpha = qAlpha(argb);
    // Only a fully opaque colour goes without a percentage. An alpha of 128 adds "50%", and 254
    // adds "100%" through rounding.
    if (alpha == 255)
        return hex;
    return hex + u" · "_s + QString::number(int(std::lround(alpha / 255.0 * 100))) + u'%';
}

QList<DsSwatch> dsSemanticSwatches(const NolkColors &colors)
{
    QList<DsSwatch> swatches;
    const QHash<QString, QColor NolkColors::*> &fields = dsColorFields();
    // Follows the order of dsSemanticRoles(). A role without a field in NolkColors is passed over,
    // so the result can be shorter than the list of roles.
    for (const QString &role : dsSemanticRoles()) {
        const auto field = fields.constFind(role);
        if (field != fields.constEnd())
            swatches.append({role, dsRgba(colors, *field)});
    }
    return swatches;
}

QWidget *dsSwatch(const QWidget *context, const DsSwatch &swatch)
{
    // Measures the height anew on each call; for many swatches dsSwatches() does it once.
    return new DsSwatchView(swatch, DsSwatchView::heightFor(context));
}

QWidget *dsColorsSection(const QWidget *context, NolkThemeStyle style)
{
    const NolkColors light = NolkStyleResolver::resolve(Brightness::Light, style);
    const NolkColors dark = NolkStyleResolver::resolve(Brightness::Dark, style);
    const int spacing = int(nolkSpace(context).insetControl());

    QString resolvedCaption = NolkThemeStyles::label(style) + u" · "_s + NolkThemeStyles::packId(style);
    if (NolkStyleResolver::presentationOf(NolkThemeStyles::designPack(style)).isLiquidGlass())
        resolvedCaption += u" · liquidGlass"_s;
    // Each role named here must exist in dsColorFields(): for an unknown name value() gives a null
    // member pointer, which dsRgba() would then read through. The lookup in dsSemanticSwatches()
    // skips such names instead.
    QList<DsSwatch> resolved;
    for (const QString &role : {u"background.canvas"_s, u"background.surface"_s, u"background.subtle"_s,
                                u"action.accent"_s, u"text.primary"_s, u"border.focus"_s})
        resolved.append({u"color."_s + role, dsRgba(light, dsColorFields().value(role))});

    auto *axis = new QWidget;
    auto *axisColumn = new QVBoxLayout(axis);
    axisColumn->setContentsMargins(0, 0, 0, 0);
    axisColumn->setSpacing(int(nolkSpace(context).pageGutter()));
    // One row for each style there is, not just the one previewed, which is passed along as the
    // current one.
    for (const NolkThemeStyle each : NolkThemeStyles::values())
        axisColumn->addWidget(dsThemeAxisRow(context, each, style));

    // dsPalette() takes no style, so this block shows the same colours whichever style is
    // previewed.
    QList<DsSwatch> palette;
    for (const DsPaletteEntry &entry : dsPalette())
        palette.append({u"palette."_s + entry.name, entry.argb});

    // Only the number is taken from the taxonomy; the title and description are texts of this
    // section. No inventory or coverage block is added here.
    const DsCategory &category = dsCategoryByKey(u"colors"_s);
    return dsSectionBody(
        context,
        {
            dsSectionHeader(context, category.number, dsText(u"colorsTitle"), dsText(u"colorsDescription")),
            dsShowcase(context, dsText(u"colorsResolved"), resolvedCaption,
                       dsTileGrid(dsSwatches(context, resolved), spacing)),
            dsShowcase(context, dsText(u"colorsAxis"), dsText(u"colorsAxisCaption") + NolkThemeStyles::label(style),
                       axis),
            dsShowcase(context, u"Fallback Palette · %1"_s.arg(palette.size()), {},
                       dsTileGrid(dsSwatches(context, palette), spacing, u"ds-palette"_s)),
            dsShowcase(context, u"Semantic · light"_s, {},
                       dsTileGrid(dsSwatches(context, dsSemanticSwatches(light)), spacing, u"ds-light"_s)),
            dsShowcase(context, u"Semantic · dark"_s, {},
                       dsTileGrid(dsSwatches(context, dsSemanticSwatches(dark)), spacing, u"ds-dark"_s)),
        });
}

} // namespace nolk
