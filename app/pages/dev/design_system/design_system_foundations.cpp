/*
 * Builds the catalogue's overview, metrics and icons sections as widget trees, from static tables
 * kept beside them. Each role row pairs a dotted token and its nominal value with a pointer to the
 * NolkFoundation member that holds the live one. The metrics section takes its rows from
 * dsFoundationRoles, then looks each token up again through dsRoleValue, so the numbers and
 * specimens follow the context's theme and not the table. The icons section expands name lists
 * into asset paths, and each tile checks for itself whether its file exists. The overview reuses
 * the same role tables for its spacing and radius counts.
 */
#include "app/pages/dev/design_system/design_system_foundations.h"

#include "app/pages/dev/design_system/design_system_blocks.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/pages/dev/design_system/design_system_typography.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Kept as raw literals so that the tables can be static: the label is a text key, which
// dsFoundationRoles looks up on each call, so a change of locale shows without rebuilding the
// table.
struct DsRoleSpec {
    // Lookup key of dsRoleValue, which stops at the first match: within one family a repeated
    // token would leave the later row's field unread.
    const char *token;
    const char16_t *label;
    // The nominal value, handed on in NolkFoundationRole::value. The metrics section shows the
    // live value in its place.
    qreal value;
    // Names parted by spaces: "space.sm space.lg space.xl" becomes a list of three.
    const char *primitives;
    // Applied as `foundation.*field`, so one static table can read whichever NolkFoundation the
    // caller passes.
    qreal NolkFoundation::*field;
};

// The roles of each family, in the tables' order, with the foundation metric each one reads.
const QList<DsRoleSpec> &dsRoleSpecs(DsRoleFamily family)
{
    // Built on the first call and returned by reference, so callers may iterate it without a copy.
    // The overview shows its size, now 12, so a new row changes that figure as well as the spacing
    // table.
    static const QList<DsRoleSpec> spacing {
        {"space.inset.control", u"roleInsetControl", 12, "space.sm space.lg space.xl",
         &NolkFoundation::spaceInsetControl},
        {"space.inset.card", u"roleInsetCard", 16, "space.lg space.xl space.2xl", &NolkFoundation::spaceInsetCard},
        {"space.inline.tight", u"roleInlineTight", 4, "space.xxs", &NolkFoundation::spaceInlineTight},
        {"space.stack.related", u"roleStackRelated", 8, "space.xxs space.sm space.lg",
         &NolkFoundation::spaceStackRelated},
        {"space.group.default", u"roleGroupDefault", 16, "space.lg space.xl space.2xl",
         &NolkFoundation::spaceGroupDefault},
        {"space.section.default", u"roleSectionDefault", 24, "space.2xl space.3xl space.4xl",
         &NolkFoundation::spaceSectionDefault},
        {"space.page.gutter", u"rolePageGutter", 20, "space.lg space.2xl space.4xl", &NolkFoundation::spacePageGutter},
        {"space.overlay.inset", u"roleOverlayInset", 24, "space.2xl space.3xl space.4xl",
         &NolkFoundation::spaceOverlayInset},
        {"space.reset.none", u"roleResetNone", 0, "space.none", &NolkFoundation::spaceNone},
        {"space.section.spacious", u"roleSectionSpacious", 32, "space.4xl", &NolkFoundation::spaceSectionSpacious},
        {"space.region.default", u"roleRegionDefault", 48, "space.5xl space.6xl", &NolkFoundation::spaceRegionDefault},
        {"space.hero.default", u"roleHeroDefault", 64, "space.7xl", &NolkFoundation::spaceHeroDefault},
    };
    // The overview shows this list's size too, now 10. A live value of 100 or more, like the
    // nominal 9999 of the last two rows, is drawn by DsRadiusBox with radius 28, though its label
    // still prints the full number.
    static const QList<DsRoleSpec> radius {
        {"shape.control.default", u"roleControlDefault", 12, "radius.control", &NolkFoundation::shapeControlDefault},
        {"shape.reset.square", u"roleResetSquare", 0, "radius.none", &NolkFoundation::shapeSquare},
        {"shape.detail.compact", u"roleDetailCompact", 4, "radius.xs", &NolkFoundation::shapeDetail},
        {"shape.container.card", u"roleContainerCard", 12, "radius.card", &NolkFoundation::shapeContainerCard},
        {"shape.container.compact", u"roleContainerCompact", 8, "radius.sm", &NolkFoundation::shapeContainerCompact},
        {"shape.container.section", u"roleContainerSection", 24, "radius.sheet",
         &NolkFoundation::shapeContainerSection},
        {"shape.overlay.dialog", u"roleOverlayDialog", 12, "radius.panel", &NolkFoundation::shapeOverlayDialog},
        {"shape.media.thumbnail", u"roleMediaThumbnail", 12, "radius.card", &NolkFoundation::shapeMediaThumbnail},
        {"shape.identity.avatar", u"roleIdentityAvatar", 9999, "radius.full", &NolkFoundation::shapeIdentityAvatar},
        {"shape.special.status-pill", u"roleStatusPill", 9999, "radius.full", &NolkFoundation::shapeStatusPill},
    };
    // Not counted in the overview. In the metrics section these rows come first in the geometry
    // column, followed by the sizes of dsShellSizes.
    static const QList<DsRoleSpec> geometry {
        {"geometry.interaction.minimum-target", u"roleMinimumTarget", 44, "size.touchTarget",
         &NolkFoundation::geometryMinimumTarget},
        {"geometry.control.compact", u"roleControlCompact", 32, "size.controlCompact",
         &NolkFoundation::geometryControlCompact},
        {"geometry.navigation.shell", u"roleNavigationShell", 68, "size.navCompact",
         &NolkFoundation::geometryNavigationShell},
        {"geometry.navigation.relaxed", u"roleNavigationRelaxed", 82, "size.navRelaxed",
         &NolkFoundation::geometryNavigationRelaxed},
        {"geometry.navigation.minimal", u"roleNavigationMinimal", 48, "size.navMinimal",
         &NolkFoundation::geometryNavigationMinimal},
        {"geometry.content.workspace", u"roleContentWorkspace", 1280, "size.contentMax",
         &NolkFoundation::geometryContentWorkspace},
    };
    // Without a default label, a compiler that checks enum switches can point out a new family
    // that has no case here. At run time such a family would fall through to the geometry table.
    switch (family) {
    case DsRoleFamily::spacing: return spacing;
    case DsRoleFamily::radius: return radius;
    case DsRoleFamily::geometry: break;
    }
    return geometry;
}

// The desktop shell's own sizes, beside the foundation's.
const QList<std::pair<QString, qreal>> &dsShellSizes()
{
    // Fixed numbers, independent of the previewed theme. The fractional title bar goes through
    // dsPixelNumber like the rest: 42.5 reads "42.5px", 236 reads "236px".
    static const QList<std::pair<QString, qreal>> sizes {
        {u"desktop.sidebar"_s, 236},        {u"desktop.sidebarCollapsed"_s, 60}, {u"desktop.inspector"_s, 296},
        {u"desktop.windowWidth"_s, 1380},   {u"desktop.windowHeight"_s, 860},    {u"desktop.titlebar"_s, 42.5},
        {u"desktop.workspaceHeader"_s, 56},
    };
    return sizes;
}

// Rows whose values are literal text, shown as given and not read from the theme. Both strings are
// decoded as Latin-1, so characters outside it would come out wrong.
QWidget *dsFixedRows(const QWidget *context, const QList<std::pair<const char *, const char *>> &rows)
{
    QList<QWidget *> widgets;
    for (const auto &[name, value] : rows)
        widgets.append(dsScaleRow(context, QString::fromLatin1(name), QString::fromLatin1(value)));
    return dsColumn(widgets, 0);
}

// The primitives behind a role as one line: "space.sm space.lg space.xl" in the table ends up as
// "→ space.sm · space.lg · space.xl", a single primitive as "→ space.none".
QString dsReference(const NolkFoundationRole &role)
{
    return u"→ "_s + role.primitives.join(u" · "_s);
}

// A spacing's bar: as wide as the value within 1 to 200, as high as the related gap.
class DsSpacingBar final : public QWidget {
public:
    DsSpacingBar(qreal value, qreal height, QColor color)
        : m_color(std::move(color))
    {
        setObjectName(u"ds-spacing-bar"_s);
        // The lower bound keeps a role of value 0, such as space.reset.none, visible as a bar 1
        // pixel wide, and the upper one cuts wider values at 200. Fractions of the width round up,
        // 4.5 to 5, while the height rounds to the nearest pixel and is at least 1.
        setFixedSize(int(std::ceil(std::clamp(value, 1.0, 200.0))), std::max(1, int(std::lround(height))));
    }

protected:
    // The temporary painter lives until the end of the statement, so painting has ended before the
    // event handler returns.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// A radius tile's box: the live radius, or 28 for the pill roles.
class DsRadiusBox final : public QWidget {
public:
    // Takes the radius and both colours from the theme once, at construction; painting does not go
    // back to the context. Only the height is fixed, the width comes from the layout. A radius of
    // 24 is kept, 9999 becomes 28, half the height of 56.
    DsRadiusBox(const QWidget *context, qreal radius)
        : m_radius(radius >= 100 ? 28 : radius)
        , m_fill(nolk(context).backgroundSubtle)
        , m_border(nolk(context).borderDefault)
    {
        setObjectName(u"ds-radius-box"_s);
        setFixedHeight(56);
    }
    // The radius before paintEvent limits it to the box: a pill reports 28 here although its 56
    // pixel high box is painted with 27.5.
    qreal drawnRadius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_border, 1));
        painter.setBrush(m_fill);
        // A 1 pixel pen is centred on the outline, so the box moves in by half a pixel on each
        // side. That puts the border on whole pixels and inside the widget; otherwise its outer
        // half would be clipped. A 140 by 56 widget gives a box of 139 by 55.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Limited to half the shorter side, so that the corners cannot overlap: with a box 55
        // high, 28 becomes 27.5.
        const qreal r = std::min({m_radius, box.width() / 2, box.height() / 2});
        painter.drawRoundedRect(box, r, r);
    }

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_border;
};

// One icon of the grid, or a plain mark where the set lacks it: box, icon and
// name painted by one widget, since the section shows 160 and is built anew on
// every switch.
class DsIconTile final : public QWidget {
public:
    // Resolves the metrics, colours and the file check up front, so that a repaint needs neither
    // the context nor another look at the file. The name is the last part of the path without its
    // suffix: "assets/icons/nolk/bell.svg" gives "bell".
    DsIconTile(const QWidget *context, const QString &asset, bool tinted)
        : m_asset(asset)
        , m_name(asset.section(u'/', -1).remove(u".svg"_s))
        , m_exists(dsIconExists(asset))
        , m_radius(nolkShape(context).containerCard())
        , m_iconEdge(nolkIconSize(context).prominent())
        , m_gap(nolkSpace(context).inlineTight())
        , m_nameStyle(nolkVariantStyle(nolkType(context), NolkTextVariant::micro))
    {
        const NolkColors colors = nolk(context);
        m_fill = colors.backgroundSubtle;
        m_meta = colors.textMeta;
        m_missing = colors.statusDangerText;
        if (tinted)
            m_tint = colors.textPrimary;
        // Set before the height is computed below, so that the line is measured with the same
        // style that paintEvent draws it in.
        m_nameStyle.fontWeight = nolkFontWeightOf(NolkTextWeight::regular);
        // Separate object names let the tiles of missing icons be found apart from the others.
        setObjectName(m_exists ? u"ds-icon"_s : u"ds-icon-missing"_s);
        setProperty("tinted", tinted);
        // The name is painted and not held by a child label, so assistive technology can learn it
        // only from here. A missing icon gets a text that says so along with its name.
        setAccessibleName(m_exists ? m_name : dsText(u"iconsMissingName", {m_name}));
        // Box, gap and one line of text, rounded up so that the name is not cut off at the bottom:
        // a gap of 4 and a line height of 14.5 make 74.5, hence 75. The parts must match the
        // offsets used in paintEvent.
        setFixedSize(104, int(std::ceil(kBoxHeight + m_gap + dsLineHeight(m_nameStyle))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF box(0, 0, width(), kBoxHeight);
        dsFillRounded(painter, box, m_fill, m_radius);
        if (m_exists) {
            // Centred on the box by its edge length: in a tile 104 wide the centre is (52, 28), so
            // an edge of 24 starts at (40, 16).
            const QRectF icon(box.center() - QPointF(m_iconEdge / 2, m_iconEdge / 2), QSizeF(m_iconEdge, m_iconEdge));
            NolkIcon::paint(painter, icon, m_asset, m_tint, false);
        } else {
            // The mark takes the icon's place inside the box; the name below is drawn in both
            // cases, so the missing asset can be identified.
            dsDrawLine(painter, box, dsText(u"iconsMissing"), m_nameStyle, m_missing, Qt::AlignHCenter);
        }
        // Starts below the box and the gap with the line height the constructor reserved, so it
        // fills the rest of the fixed height.
        dsDrawLine(painter, QRectF(0, kBoxHeight + m_gap, width(), dsLineHeight(m_nameStyle)), m_name, m_nameStyle,
                   m_meta, Qt::AlignHCenter);
    }

private:
    // Shared by the size computed in the constructor and by both rectangles of paintEvent, which
    // therefore stay in step.
    static constexpr qreal kBoxHeight = 56;
    QString m_asset;
    QString m_name;
    // Checked once at construction: a file that appears later shows only in a newly built tile.
    bool m_exists;
    qreal m_radius;
    qreal m_iconEdge;
    qreal m_gap;
    NolkTextStyle m_nameStyle;
    QColor m_fill, m_meta, m_missing;
    // Empty when the tile was built with `tinted` false, as for the brand icons, and passed to
    // NolkIcon::paint in that state.
    std::optional<QColor> m_tint;
};

// One tile for each asset of the group, in list order. Names without a file keep their place in
// the grid and show as missing.
QWidget *dsIconGrid(const QWidget *context, DsIconGroup group, bool tinted, const QString &key)
{
    QList<QWidget *> tiles;
    for (const QString &asset : dsIconAssets(group))
        tiles.append(new DsIconTile(context, asset, tinted));
    return dsTileGrid(tiles, int(nolkSpace(context).insetControl()), key);
}

} // namespace

// Converts the static rows to a fresh list on each call, since the labels depend on the locale.
// Empty parts are skipped, so a doubled space in a row's primitives adds no blank entry.
QList<NolkFoundationRole> dsFoundationRoles(DsRoleFamily family)
{
    QList<NolkFoundationRole> roles;
    for (const DsRoleSpec &spec : dsRoleSpecs(family))
        roles.append({QString::fromLatin1(spec.token), dsText(spec.label), spec.value,
                      QString::fromLatin1(spec.primitives).split(u' ', Qt::SkipEmptyParts)});
    return roles;
}

// The comparison is exact and case-sensitive, and stays within the given family:
// "shape.control.default" looked up under spacing gives 0. That result looks the same as a role
// whose live value is 0, such as space.reset.none, so it cannot serve as a test for unknown
// tokens.
qreal dsRoleValue(DsRoleFamily family, const QString &token, const NolkFoundation &foundation)
{
    for (const DsRoleSpec &spec : dsRoleSpecs(family))
        if (token == QLatin1StringView(spec.token))
            return foundation.*spec.field;
    return 0;
}

// Whether a number is whole is decided before rounding: 12.0 gives "12", but 11.96 is not whole
// and gives "12.0". The decimal sign is a point in any locale, as QString::number does not
// localise.
QString dsPixelNumber(qreal value)
{
    if (value == std::round(value))
        return QString::number(qint64(std::llround(value)));
    return QString::number(value, 'f', 1);
}

// The value is a parameter of its own, since role.value holds the nominal one: callers pass the
// result of dsRoleValue to show what the theme really uses.
QString dsMetaLabel(const NolkFoundationRole &role, qreal value)
{
    return role.label + u" · "_s + dsPixelNumber(value) + u"px"_s;
}

QStringList dsIconAssets(DsIconGroup group)
{
    // The adjacent literals join into one string before the split, so each piece but the last must
    // end in a space: without it "chevron-right" and "close" would fuse into one name. Empty parts
    // are not skipped here, so a doubled space would add the asset "assets/icons/nolk/.svg".
    static const QStringList monochrome
        = QStringLiteral(
              "album apple back bell book calendar camera chat-bubble check clear-contents chevron-down chevron-right "
              "close cloud command components connector connector-plug copy credit-card custom-terms doc download "
              "drag-handle drawer editor-outdent editor-indent editor-bullet-list editor-ordered-list editor-redo "
              "editor-undo ellipsis face-to-face feedback-check filter filetype-file filetype-other filetype-recording "
              "flag folder forward-15 gift globe nolk-logo-default nolk-logo-icon nolk-wordmark home icon-swap-vert "
              "icon-tag icon-trash info laptop link-broken live-translate list-checks lock mail-envelope memory-clock "
              "menu message mic model-grid moon move-to nav-calendar nav-focus nav-home nav-waveform palette "
              "panel-layout paperclip pause pencil person phone-call phone-screen photo-translate play play-solid plus "
              "points recording-device refresh rewind-15 ruler search send-down send-left send-right send-up settings "
              "share shield sidebar-collapse sign-out skills-star sliders source-knowledge source-quote sparkles speak "
              "speak-mute stop success sun sun-brief swap-lang table-header-column table-header-row tablet task-check "
              "terminology thinking-toggle thumb-down thumb-down-filled thumb-up thumb-up-filled transcription trash "
              "tts-loading tts-playing type upgrade-available user video-meet warning wechat wifi-off")
              .split(u' ');
    static const QStringList brand
        = QStringLiteral(
              "brand-alipay brand-caldav brand-dingtalk brand-dropbox brand-exchange brand-feishu brand-figma "
              "brand-github brand-gmail brand-google brand-google-calendar brand-google-contacts brand-google-docs "
              "brand-google-drive brand-google-forms brand-google-sheets brand-google-slides brand-icloud-calendar "
              "brand-jira brand-notion brand-outlook brand-salesforce brand-slack brand-teams brand-wechat brand-wecom "
              "brand-zoom")
              .split(u' ');
    static const QStringList device
        = QStringLiteral("device-earbuds device-ereader device-pen device-pendant device-recorder").split(u' ');
    // Only monochrome and brand are tested; whatever else is passed gets the device list.
    const QStringList &names
        = group == DsIconGroup::monochrome ? monochrome : (group == DsIconGroup::brand ? brand : device);
    QStringList assets;
    assets.reserve(names.size());
    for (const QString &name : names)
        assets.append(u"assets/icons/nolk/"_s + name + u".svg"_s);
    return assets;
}

// The test runs on the path that NolkIcons::resourcePath makes of the asset, not on the asset
// string itself.
bool dsIconExists(const QString &asset)
{
    return QFile::exists(NolkIcons::resourcePath(asset));
}

QWidget *dsOverviewSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    // Builds one figure with its caption below. The fixed width gives the cards equal columns
    // whatever the length of their text.
    const auto metric = [&](const QString &value, const QString &label) {
        auto *tile = new NolkSurface(
            NolkSurfaceVariant::card,
            dsColumn({new NolkText(value, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold),
                      new NolkText(label, NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular)},
                     int(space.inlineTight())));
        tile->setObjectName(u"ds-metric"_s);
        tile->setFixedWidth(200);
        return tile;
    };
    // The counts of themes and packs are literals and need changing by hand. The other three are
    // computed, so they follow their tables: spacing now shows 12, shape 10.
    QWidget *metrics
        = dsWrap({metric(u"10"_s, dsText(u"overviewThemes")), metric(u"6"_s, dsText(u"overviewPacks")),
                  metric(QString::number(dsTypeRoleCount()), dsText(u"overviewType")),
                  metric(QString::number(dsRoleSpecs(DsRoleFamily::spacing).size()), dsText(u"overviewSpace")),
                  metric(QString::number(dsRoleSpecs(DsRoleFamily::radius).size()), dsText(u"overviewShape"))},
                 int(space.insetControl()), u"ds-overview-metrics"_s);
    // Takes text keys and a bare icon name: "check" becomes "assets/icons/nolk/check.svg".
    const auto banner = [](QStringView title, QStringView text, NolkTone tone, const char *icon) {
        return new NolkBanner(dsText(title), tone, dsText(text),
                              u"assets/icons/nolk/"_s + QString::fromLatin1(icon) + u".svg"_s);
    };
    QWidget *rules = dsColumn({banner(u"overviewTokensTitle", u"overviewTokensText", NolkTone::accent, "check"),
                               banner(u"overviewBaseTitle", u"overviewBaseText", NolkTone::neutral, "folder"),
                               banner(u"overviewDensityTitle", u"overviewDensityText", NolkTone::warning, "warning")},
                              int(space.insetControl()));
    // The header and the inventory both draw on this one entry, while the metrics and icons
    // sections pass their number and title to the header directly.
    const DsCategory &category = dsCategoryByKey(u"overview"_s);
    return dsSectionBody(context,
                         {dsSectionHeader(context, category), metrics,
                          dsShowcase(context, dsText(u"overviewReuse"), dsText(u"overviewReuseCaption"), rules),
                          dsInventoryShowcase(context, category)});
}

// Collects the rows and tiles of each family first and assembles them into showcases at the end.
// The radius tiles need a second pass, because their common height is known only after the last
// one has been measured.
QWidget *dsMetricsSection(const QWidget *context)
{
    const NolkFoundation foundation = nolkFoundation(context);
    const NolkColors colors = nolk(context);
    const NolkSpaceMetrics space = nolkSpace(context);

    QList<QWidget *> spacing;
    for (const NolkFoundationRole &role : dsFoundationRoles(DsRoleFamily::spacing)) {
        // The live value sets both the bar and the label. The bar shows it within 1 to 200, the
        // label in full.
        const qreal value = dsRoleValue(DsRoleFamily::spacing, role.token, foundation);
        QWidget *specimen = dsColumn({new DsSpacingBar(value, space.stackRelated(), colors.actionAccent),
                                      new NolkMonoLabel(dsReference(role), NolkTextTone::meta)},
                                     int(space.inlineTight()), Qt::AlignLeft);
        spacing.append(dsScaleRow(context, role.token, dsMetaLabel(role, value), specimen));
    }
    QList<QWidget *> radii;
    // The tallest single line among the value labels, added to the common tile height below as
    // room for a wrapped value.
    int valueLine = 0;
    for (const NolkFoundationRole &role : dsFoundationRoles(DsRoleFamily::radius)) {
        const qreal value = dsRoleValue(DsRoleFamily::radius, role.token, foundation);
        auto *token
            = new NolkText(role.token, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::regular);
        // Longer tokens, such as shape.container.section, may break onto a second line within the
        // narrow tile.
        token->setMaxLines(2);
        auto *valueText = new NolkMonoLabel(dsMetaLabel(role, value), NolkTextTone::meta);
        valueText->setObjectName(u"ds-radius-value"_s);
        valueLine = std::max(valueLine, valueText->sizeHint().height());
        // Room for the label and its value on two lines, however the text measures it.
        valueText->setMinimumHeight(2 * valueText->sizeHint().height());
        QWidget *tile = dsColumn({new DsRadiusBox(context, value), token, valueText}, int(space.inlineTight()));
        // Takes up the height the tile gains below, so that box, token and value stay together at
        // the top. The cast is unchecked and relies on dsColumn laying its widgets out in a
        // QVBoxLayout.
        static_cast<QVBoxLayout *>(tile->layout())->addStretch(1);
        // The width must equal the 140 used for measuring below, or the wrapped text would be
        // taller or shorter than computed.
        tile->setFixedWidth(140);
        radii.append(tile);
    }
    // One height for every tile, so that the runs line up at the top; the value
    // may wrap to a second line, which its label's height does not count.
    int tallest = 0;
    // Wrapped text has a height only for a given width, so tiles that support it are asked at 140
    // and the rest give their size hint. std::as_const keeps the loop from detaching the list.
    for (QWidget *tile : std::as_const(radii))
        tallest = std::max(tallest, tile->hasHeightForWidth() ? tile->heightForWidth(140) : tile->sizeHint().height());
    // With a tallest tile of 120 and a value line of 16, each tile becomes 136 high.
    for (QWidget *tile : std::as_const(radii))
        tile->setFixedHeight(tallest + valueLine);
    QList<QWidget *> geometry;
    for (const NolkFoundationRole &role : dsFoundationRoles(DsRoleFamily::geometry)) {
        const qreal value = dsRoleValue(DsRoleFamily::geometry, role.token, foundation);
        // These rows have no bar, only the reference to their primitives.
        geometry.append(dsScaleRow(context, role.token, dsMetaLabel(role, value),
                                   new NolkMonoLabel(dsReference(role), NolkTextTone::meta)));
    }
    // An empty widget as spacer, since the column itself is built with no spacing: it sets the
    // theme's roles apart from the shell's fixed sizes.
    auto *gap = new QWidget;
    gap->setFixedHeight(int(space.sectionDefault()));
    geometry.append(gap);
    geometry.append(new NolkMonoLabel(dsText(u"metricsShellNote"), NolkTextTone::tertiary));
    for (const auto &[name, value] : dsShellSizes())
        geometry.append(dsScaleRow(context, name, dsPixelNumber(value) + u"px"_s));

    QList<QWidget *> shadows;
    // Pairs each shown name with a pointer to its member of NolkEffects. The names are the
    // members' own and are not translated.
    for (const auto &[name, list] :
         QList<std::pair<QString, NolkShadowList NolkEffects::*>> {{u"card"_s, &NolkEffects::card},
                                                                   {u"floating"_s, &NolkEffects::floating},
                                                                   {u"overlay"_s, &NolkEffects::overlay},
                                                                   {u"window"_s, &NolkEffects::window}}) {
        // Fill and shadow are handed over as roles, pointers to members, while the corner radius
        // is a number already resolved from the context. The card has no content, so it needs the
        // fixed size below to take up room.
        auto *card = new NolkSurface(NolkSurfaceVariant::card);
        card->setFillRole(&NolkColors::backgroundSurface);
        card->setBorderRadius(nolkShape(context).overlayDialog());
        card->setShadowRole(list);
        card->setFixedSize(168, 72);
        shadows.append(dsColumn(
            {card, new NolkText(name, NolkTextVariant::caption, NolkTextTone::primary, NolkTextWeight::regular)},
            int(space.stackRelated()), Qt::AlignLeft));
    }

    // The showcases appear in the order listed. The motion and layer rows are literal text, so
    // they stay the same whichever theme is previewed, unlike the role tables above them. The
    // motion rows end with three widths: two viewports and a breakpoint.
    return dsSectionBody(
        context,
        {dsSectionHeader(context, u"03"_s, dsText(u"metricsTitle"), dsText(u"metricsDescription")),
         dsShowcase(context, dsText(u"metricsSpacing"), u"Zorizariza Radede · Spacing & Density"_s,
                    dsColumn(spacing, 0)),
         dsShowcase(context, dsText(u"metricsRadius"), u"Zorizariza Radede · Radius"_s,
                    dsTileGrid(radii, int(space.insetControl()), u"ds-radii"_s)),
         dsShowcase(context, dsText(u"metricsGeometry"), dsText(u"metricsGeometryCaption"), dsColumn(geometry, 0)),
         dsShowcase(context, dsText(u"metricsShadows"), {},
                    dsWrap(shadows, int(space.sectionDefault()), u"ds-shadows"_s)),
         dsShowcase(context, dsText(u"metricsMotion"), {},
                    dsFixedRows(context,
                                {{"motion.feedback", "180ms"},
                                 {"motion.transition", "240ms"},
                                 {"motion.toast", "2000ms"},
                                 {"motion.thinking", "1400ms"},
                                 {"motion.breathe", "2700ms"},
                                 {"geometry.viewport.medium", "600px"},
                                 {"breakpoint.compact", "900px"},
                                 {"geometry.viewport.expanded", "1180px"}})),
         dsShowcase(context, dsText(u"metricsLayers"), {},
                    dsFixedRows(context,
                                {{"elevation.none", "0"},
                                 {"elevation.card", "1"},
                                 {"elevation.floating", "4"},
                                 {"elevation.overlay", "12"},
                                 {"opacity.disabled", "0.42"},
                                 {"opacity.subtle", "0.68"},
                                 {"opacity.pressed", "0.78"},
                                 {"opacity.hover", "0.88"},
                                 {"zIndex.base", "0"},
                                 {"zIndex.sticky", "10"},
                                 {"zIndex.overlay", "30"},
                                 {"zIndex.toast", "50"}}))});
}

// Monochrome and device icons are tinted with the theme's primary text colour; brand icons are
// built without a tint.
QWidget *dsIconsSection(const QWidget *context)
{
    return dsSectionBody(context,
                         {dsSectionHeader(context, u"04"_s, dsText(u"iconsTitle"), dsText(u"iconsDescription")),
                          dsShowcase(context, dsText(u"iconsMono"), dsText(u"iconsMonoCaption"),
                                     dsIconGrid(context, DsIconGroup::monochrome, true, u"ds-icons-mono"_s)),
                          dsShowcase(context, dsText(u"iconsBrand"), dsText(u"iconsBrandCaption"),
                                     dsIconGrid(context, DsIconGroup::brand, false, u"ds-icons-brand"_s)),
                          dsShowcase(context, dsText(u"iconsDevice"), {},
                                     dsIconGrid(context, DsIconGroup::device, true, u"ds-icons-device"_s))});
}

} // namespace nolk
