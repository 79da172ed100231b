/*
 * Draws the appearance settings and passes the user's choices on: a brightness switch stands above
 * a grid of style tiles, whose previews are painted in their own style's colours. The controller
 * holds the choice. A press spawns setMode() or setStyle() on it, and its changed signal leads
 * back through AppearancePage::sync() to the switch and the tiles, which blend to their new state.
 * The tiles have no layout: the grid works out its height from its width and places them on
 * resize.
 */
#include "app/pages/settings/appearance_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/auth_state_provider.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAppearancePageTag = u"AppearancePage";
constexpr int kAppearanceTilesPerRow = 5;
constexpr qreal kAppearanceCardHeight = 102;
constexpr qreal kAppearanceCardRadius = 11;
constexpr qreal kAppearanceGlowEdge = 80;
constexpr qreal kAppearanceGlowStartOut = 14;
constexpr qreal kAppearanceGlowBottomOut = 18;
constexpr qreal kAppearanceTopBarShare = 0.72;
constexpr qreal kAppearanceBottomBarHeight = 10;
constexpr qreal kAppearanceAccentGlowAlpha = 0.35;
constexpr std::chrono::milliseconds kAppearanceBlend {180};

QColor appearanceWithAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A point of the box given as an alignment (-1 start and top, 1 end and bottom).
QPointF appearanceAlignmentPoint(const QRectF &box, qreal x, qreal y)
{
    // x and y scale half the box: in a box 200 wide that starts at 0, x = -0.2 gives 100 - 0.2 *
    // 100 = 80.
    return {box.center().x() + x * box.width() / 2, box.center().y() + y * box.height() / 2};
}

} // namespace

QString appearanceThemeLabel(const QWidget *context, NolkThemeStyle style)
{
    const S s = S::of(context);
    // There is no default case, so a compiler that warns about unhandled enum values can point at
    // a style without a label.
    switch (style) {
    case NolkThemeStyle::classic: return s.settingsThemeClassic();
    case NolkThemeStyle::dawn: return s.settingsThemeDawn();
    case NolkThemeStyle::ink: return s.settingsThemeInk();
    case NolkThemeStyle::paper: return s.settingsThemePaper();
    case NolkThemeStyle::gold: return s.settingsThemeGold();
    case NolkThemeStyle::goldenLiquidGlass: return s.settingsThemeGoldenLiquidGlass();
    case NolkThemeStyle::ostrel: return s.settingsThemeOstrel();
    case NolkThemeStyle::rimbask: return s.settingsThemeRimbask();
    case NolkThemeStyle::material3: return s.settingsThemeMaterial3();
    case NolkThemeStyle::glassMorphism: return s.settingsThemeGlassMorphism();
    }
    return {};
}

// Preview card.

AppearanceThemeThumbSurface::AppearanceThemeThumbSurface(NolkThemeStyle style, bool selected, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_selected(selected)
    , m_blend(new QVariantAnimation(this))
    , m_selectedAmount(selected ? 1 : 0)
{
    setObjectName(u"appearance-theme-"_s + NolkThemeStyles::name(style));
    // The preview takes no mouse events, so a press on it reaches the tile, which holds the
    // action.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(nolkPx(kAppearanceCardHeight));
    m_blend->setDuration(int(kAppearanceBlend.count()));
    // The animation drives m_selectedAmount, from which paintEvent() derives the border's width
    // and colour. The amount starts at its final value, so a new card shows no blend.
    connect(m_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_selectedAmount = value.toReal();
        update();
    });
}

AppearanceThemeThumbSurface::~AppearanceThemeThumbSurface() = default;

void AppearanceThemeThumbSurface::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Restarts from the amount now shown, not from 0 or 1, so a quick change of mind doesn't jump:
    // deselected at 0.4, the border runs from 0.4 back to 0. Both ends are qreal, as the animation
    // interpolates only between values of one type.
    m_blend->stop();
    m_blend->setStartValue(m_selectedAmount);
    m_blend->setEndValue(selected ? 1.0 : 0.0);
    m_blend->start();
}

std::optional<QColor> AppearanceThemeThumbSurface::glowColor() const
{
    // Three outcomes: both ambient colours fully transparent means no glow; a transparent start
    // with a visible end gives the accent colour at 35 % alpha; otherwise the start colour itself
    // is used.
    const NolkColors previewed = NolkStyleResolver::resolve(nolkEffects(this).brightness, m_style);
    if (previewed.backgroundAmbientStart.alpha() == 0 && previewed.backgroundAmbientEnd.alpha() == 0)
        return std::nullopt;
    if (previewed.backgroundAmbientStart.alpha() == 0)
        return appearanceWithAlpha(previewed.actionAccent, kAppearanceAccentGlowAlpha);
    return previewed.backgroundAmbientStart;
}

QSize AppearanceThemeThumbSurface::sizeHint() const
{
    return {nolkPx(kAppearanceCardHeight), nolkPx(kAppearanceCardHeight)};
}

void AppearanceThemeThumbSurface::paintEvent(QPaintEvent *)
{
    // Two palettes: the inside is painted from the previewed style, the border from the theme in
    // use, so the selection mark looks alike on tiles of different styles.
    const NolkColors shown = nolkColors(this);
    const NolkColors previewed = NolkStyleResolver::resolve(nolkEffects(this).brightness, m_style);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, kAppearanceCardRadius, kAppearanceCardRadius);
    // Without the clip the bleeding glow and the canvas would fill the square corners outside the
    // card's rounding.
    painter.setClipPath(clip);

    QLinearGradient canvas(appearanceAlignmentPoint(box, -0.2, -1), appearanceAlignmentPoint(box, 0.2, 1));
    canvas.setColorAt(0, previewed.backgroundCanvas);
    canvas.setColorAt(1, previewed.backgroundSubtle);
    painter.fillRect(box, canvas);

    if (const std::optional<QColor> glow = glowColor()) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Mirrored for right-to-left: in a box 120 wide x is -14, or 120 + 14 - 80 = 54, which
        // ends the circle at 134, 14 past the right edge.
        const qreal x = rtl ? box.width() + kAppearanceGlowStartOut - kAppearanceGlowEdge : -kAppearanceGlowStartOut;
        const QRectF circle(x, box.height() + kAppearanceGlowBottomOut - kAppearanceGlowEdge, kAppearanceGlowEdge,
                            kAppearanceGlowEdge);
        QRadialGradient light(circle.center(), kAppearanceGlowEdge / 2);
        light.setColorAt(0, *glow);
        light.setColorAt(1, appearanceWithAlpha(previewed.backgroundAmbientStart, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(light);
        painter.drawEllipse(circle);
    }

    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal inset = space.insetControl();
    const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
    const qreal radius = nolkShape(this).controlDefault();
    // Set again because the glow branch may not have run; a fresh painter's default pen would
    // outline the bars.
    painter.setPen(Qt::NoPen);
    painter.setBrush(previewed.borderStrong);
    painter.drawRoundedRect(
        QRectF(inner.left(), inner.top(), inner.width() * kAppearanceTopBarShare, space.inlineTight()), radius, radius);
    const QRectF bottom(inner.left(), inner.bottom() - kAppearanceBottomBarHeight, inner.width(),
                        kAppearanceBottomBarHeight);
    NolkShadowPainter::paint(painter, bottom, radius, nolkEffects(this).card);
    painter.setBrush(previewed.backgroundSurface);
    painter.drawRoundedRect(bottom, radius, radius);

    // The border runs along the clip's own edge, so clipping goes off first; otherwise the clip
    // would cut into the stroke's soft outer rim.
    painter.setClipping(false);
    // The width grows from 1 to 2 with the blend. The path moves inwards by half the width and its
    // radius shrinks by the same, so the stroke's outer edge stays on the box: width 2 gives an
    // inset of 1 and a radius of 10.
    const qreal width = 1 + m_selectedAmount;
    const QColor border = nolkLerpColor(shown.borderDefault, shown.actionAccent, m_selectedAmount);
    painter.setPen(QPen(border, width));
    painter.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    painter.drawRoundedRect(box.adjusted(half, half, -half, -half), kAppearanceCardRadius - half,
                            kAppearanceCardRadius - half);
}

// Tile.

AppearanceThemeThumb::AppearanceThemeThumb(NolkThemeStyle style, bool selected, std::function<void()> onTap,
                                           QWidget *parent)
    : SettingsRowBase(parent)
    , m_style(style)
    , m_selected(selected)
    , m_surface(new AppearanceThemeThumbSurface(style, selected))
    , m_label(new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular))
{
    setObjectName(u"appearance-thumb-"_s + NolkThemeStyles::name(style));
    setOnPressed(std::move(onTap));
    setFocusPolicy(Qt::StrongFocus);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setMaxLines(2);
    m_label->setEllipsis(true);
    m_label->setTextAlign(Qt::AlignHCenter | Qt::AlignTop);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    // Both widgets were made without a parent; adding them to the layout makes the tile their
    // parent and owner.
    column->addWidget(m_surface);
    column->addWidget(m_label);
    applyLabel();
}

void AppearanceThemeThumb::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_surface->setSelected(selected);
    applyLabel();
}

void AppearanceThemeThumb::applyLabel()
{
    // Sets text, colour, weight and semantic label together, so that construction, selection and
    // language change can't leave them out of step. The font is copied from the label and only its
    // weight replaced, which keeps family and size.
    const QString label = appearanceThemeLabel(this, m_style);
    m_label->setText(label);
    m_label->setColorRole(m_selected ? &NolkColors::actionAccent : &NolkColors::textSecondary);
    QFont font = m_label->font();
    font.setWeight(QFont::Weight(nolkFontWeightOf(m_selected ? NolkTextWeight::semibold : NolkTextWeight::regular)));
    m_label->setFont(font);
    setSemanticLabel(S::of(this).settingsThemeSelectA11y(label));
    setSelectedState(m_selected);
}

int AppearanceThemeThumb::heightForWidth(int width) const
{
    return m_surface->height() + nolkPx(nolkSpace(this).inlineTight()) + m_label->heightForWidth(width);
}

bool AppearanceThemeThumb::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyLabel();
    return SettingsRowBase::event(event);
}

// Style grid.

AppearanceStyleSelector::AppearanceStyleSelector(NolkAppearanceController *controller, QList<NolkThemeStyle> styles,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(u"appearance-style-selector"_s);
    // The tile callbacks hold a QPointer and not the raw pointer, so a press after the controller
    // is gone does nothing.
    const QPointer<NolkAppearanceController> owner(controller);
    for (const NolkThemeStyle style : styles) {
        auto *tile = new AppearanceThemeThumb(style, controller && controller->style() == style, [owner, style] {
            if (owner)
                spawn(kAppearancePageTag, u"style choice"_s, owner->setStyle(style));
        });
        // Parented but in no layout: place() gives the tiles their geometry.
        tile->setParent(this);
        m_tiles.append(tile);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes a parent layout ask heightForWidth(), which matters because narrower tiles can wrap
    // their labels onto a second line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AppearanceStyleSelector::sync()
{
    // Reads the style back from the controller, so the grid shows what is in force and not what
    // was last pressed. With no controller no tile is selected.
    for (AppearanceThemeThumb *tile : std::as_const(m_tiles))
        tile->setSelected(m_controller && m_controller->style() == tile->style());
}

int AppearanceStyleSelector::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return 0;
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gap = nolkPx(space.stackRelated());
    // Four gaps come off the width before it is split by five: 600 wide with a gap of 12 gives
    // (600 - 48) / 5 = 110, and the 2 pixels left over stay unused. The floor of 1 keeps a very
    // narrow grid from asking for a zero or negative width.
    const int tileWidth = std::max(1, (width - (kAppearanceTilesPerRow - 1) * gap) / kAppearanceTilesPerRow);
    // Rounds up: 7 tiles give (7 + 4) / 5 = 2 rows.
    const int rows = int((m_tiles.size() + kAppearanceTilesPerRow - 1) / kAppearanceTilesPerRow);
    const int rowGap = nolkPx(space.groupDefault());
    return rows * m_tiles.first()->heightForWidth(tileWidth) + (rows - 1) * rowGap;
}

QSize AppearanceStyleSelector::sizeHint() const
{
    return {600, heightForWidth(600)};
}

void AppearanceStyleSelector::place()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gap = nolkPx(space.stackRelated());
    const int rowGap = nolkPx(space.groupDefault());
    const int tileWidth = std::max(1, (width() - (kAppearanceTilesPerRow - 1) * gap) / kAppearanceTilesPerRow);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int y = 0;
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const int column = int(i % kAppearanceTilesPerRow);
        if (i > 0 && column == 0)
            y += m_tiles.at(i - 1)->heightForWidth(tileWidth) + rowGap;
        const int x = column * (tileWidth + gap);
        const int height = m_tiles.at(i)->heightForWidth(tileWidth);
        // Right-to-left mirrors the column: at a width of 600 with tiles of 110, column 0 goes to
        // 600 - 0 - 110 = 490.
        m_tiles.at(i)->setGeometry(rtl ? width() - x - tileWidth : x, y, tileWidth, height);
    }
}

void AppearanceStyleSelector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Page.

AppearancePage::AppearancePage(NolkAppearanceController *controller, ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(u"appearance-page"_s);
    const QPointer<NolkAppearanceController> owner(controller);
    NolkSegmentedControl<NolkThemeMode>::Params modes;
    modes.value = controller ? controller->mode() : NolkThemeMode::system;
    modes.options = {NolkThemeMode::light, NolkThemeMode::dark, NolkThemeMode::system};
    modes.labelOf = [this](const NolkThemeMode &mode) {
        const S s = S::of(this);
        switch (mode) {
        case NolkThemeMode::light: return s.settingsAppearanceLight();
        case NolkThemeMode::dark: return s.settingsAppearanceDark();
        case NolkThemeMode::system: break;
        }
        return s.settingsAppearanceSystem();
    };
    modes.onChanged = [owner](const NolkThemeMode &mode) {
        if (owner)
            spawn(kAppearancePageTag, u"mode choice"_s, owner->setMode(mode));
    };
    m_modes = new NolkSegmentedControl<NolkThemeMode>(std::move(modes));
    m_modes->setObjectName(u"appearance-brightness-selector"_s);
    m_themeLabel = new NolkMonoLabel(QString(), NolkTextTone::meta, NolkTextWeight::medium);
    m_themeLabel->setObjectName(u"appearance-theme-label"_s);
    // Read once: the styles on offer are fixed when the page is built. With no environment known,
    // those of pro are offered.
    const std::optional<AppEnvironment> environment = container.read(authStateProvider).environment;
    m_styles = new AppearanceStyleSelector(
        controller, NolkAppearanceController::selectableStylesFor(environment.value_or(AppEnvironment::pro)));

    const NolkSpaceMetrics space = nolkSpace(this);
    auto *lead = new QWidget;
    auto *row = new QHBoxLayout(lead);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_modes);
    row->addStretch();
    auto *gapLarge = new QWidget;
    gapLarge->setFixedHeight(nolkPx(space.sectionSpacious()));
    auto *gap = new QWidget;
    gap->setFixedHeight(nolkPx(space.stackRelated()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsPanelScrollView({lead, gapLarge, m_themeLabel, gap, m_styles}));
    // The page is the connection's context, so the connection ends with it and the captured this
    // can't dangle.
    if (controller)
        connect(controller, &NolkAppearanceController::changed, this, [this] { sync(); });
    applyTexts();
}

AppearancePage::~AppearancePage() = default;

void AppearancePage::sync()
{
    if (m_controller)
        m_modes->setValue(m_controller->mode());
    m_styles->sync();
}

void AppearancePage::applyTexts()
{
    m_themeLabel->setText(S::of(this).settingsAppearanceThemeSync());
}

void AppearancePage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The heading is the page's own text; the tiles relabel themselves in their own event().
        applyTexts();
        if (m_controller)
            m_modes->setValue(m_controller->mode());
    }
    QWidget::changeEvent(event);
}

} // namespace nolk
