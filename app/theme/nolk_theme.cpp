/*
 * Turns the colour, spacing, type and effect tokens of a style and brightness into what the
 * controls read: text roles, a colour scheme, component tables, a palette and one style sheet
 * string. Both ways to make a theme, resolving tokens or interpolating two themes, fill the token
 * members first and then run the same derivation, in which later steps read the results of earlier
 * ones. Built themes are kept per style and brightness and handed out as shared const pointers.
 * Applying one pushes the base style, palette, font and style sheet to the running QApplication.
 */
#include "app/theme/nolk_theme.h"

#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/design_style/nolk_style_resolver.h"

#include <QtCore/QHash>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Eleven roles draw on eight type styles, so a change to headingHero moves both headlineSmall and
// titleLarge, and one to controlLabel moves bodySmall and labelMedium. Each role gets its colour
// here; buildComponents replaces that colour where the text needs another one.
NolkTextTheme buildTextTheme(const NolkColors &c, const NolkTypeScale &t)
{
    NolkTextTheme x;
    x.displayLarge = t.displayBrand.withColor(c.textPrimary);
    x.headlineSmall = t.headingHero.withColor(c.textPrimary);
    x.titleLarge = t.headingHero.withColor(c.textPrimary);
    x.titleMedium = t.headingPage.withColor(c.textPrimary);
    x.titleSmall = t.headingPage.withColor(c.textPrimary);
    x.bodyLarge = t.bodyLarge.withColor(c.textPrimary);
    x.bodyMedium = t.bodyDefault.withColor(c.textPrimary);
    x.bodySmall = t.controlLabel.withColor(c.textSecondary);
    x.labelLarge = t.uiLabel.withColor(c.textPrimary);
    x.labelMedium = t.controlLabel.withColor(c.textSecondary);
    x.labelSmall = t.supportingCaption.withColor(c.textTertiary);
    return x;
}

// textInverse is the text colour on actionAccent, actionConfirm, statusMemory, actionDanger and
// actionPrimary alike, so a new value for that token has to read well on all five.
NolkColorScheme buildColorScheme(const NolkColors &c)
{
    NolkColorScheme s;
    s.brightness = c.brightness;
    s.primary = c.actionAccent;
    s.onPrimary = c.textInverse;
    s.primaryContainer = c.actionAccentSoft;
    s.onPrimaryContainer = c.actionAccent;
    s.secondary = c.actionConfirm;
    s.onSecondary = c.textInverse;
    s.secondaryContainer = c.statusSuccessSoft;
    s.onSecondaryContainer = c.statusSuccessText;
    s.tertiary = c.statusMemory;
    s.onTertiary = c.textInverse;
    s.tertiaryContainer = c.statusMemorySoft;
    s.onTertiaryContainer = c.statusMemoryText;
    s.error = c.actionDanger;
    s.onError = c.textInverse;
    s.errorContainer = c.statusDangerSoft;
    s.onErrorContainer = c.statusDangerText;
    s.surface = c.backgroundSurface;
    s.onSurface = c.textPrimary;
    s.onSurfaceVariant = c.textSecondary;
    s.surfaceDim = c.backgroundSubtle;
    s.surfaceBright = c.backgroundElevated;
    s.surfaceContainerLowest = c.backgroundCanvas;
    s.surfaceContainerLow = c.backgroundSurface;
    s.surfaceContainer = c.backgroundSubtle;
    s.surfaceContainerHigh = c.backgroundElevated;
    s.surfaceContainerHighest = c.backgroundElevated;
    s.outline = c.borderDefault;
    s.outlineVariant = c.borderStrong;
    // The built-in card shadow of the brightness, whatever the style's package says.
    s.shadow = nolkShadowColorOf(NolkEffects::builtin(c.brightness).card);
    s.scrim = c.backgroundScrim;
    s.inverseSurface = c.actionPrimary;
    s.onInverseSurface = c.textInverse;
    s.inversePrimary = c.actionAccent;
    s.surfaceTint = c.backgroundTransparent;
    return s;
}

// Takes the theme's own effects, so the shadow colours here follow the style, unlike the shadow in
// the colour scheme. Fields that are not assigned keep the defaults of their struct, such as the
// buttons' minimumWidth of 64 and the whole elevations table.
NolkComponentThemes buildComponents(const NolkColors &c, const NolkFoundation &f, const NolkEffects &e,
                                    const NolkTextTheme &text)
{
    NolkComponentThemes x;
    NolkFilledButtonTheme filled;
    filled.background = c.actionPrimary;
    filled.foreground = c.textInverse;
    filled.disabledBackground = c.backgroundSubtle;
    filled.disabledForeground = c.textDisabled;
    filled.overlay = c.actionAccentSoft;
    filled.shadowColor = c.backgroundTransparent;
    filled.minimumHeight = f.geometryMinimumTarget;
    filled.paddingH = f.spacePageGutter;
    filled.paddingV = f.spaceStackRelated;
    filled.radius = f.shapeControlDefault;
    // labelLarge arrives in textPrimary, so on the actionPrimary fill its colour has to be swapped
    // for textInverse.
    filled.textStyle = text.labelLarge.withColor(c.textInverse);
    // Both tables are copies of one value: a field set on filled after this point would reach
    // neither of them.
    x.elevatedButton = filled;
    x.filledButton = filled;

    NolkOutlinedButtonTheme &outlined = x.outlinedButton;
    outlined.foreground = c.textPrimary;
    outlined.disabledForeground = c.textDisabled;
    outlined.overlay = c.actionAccentSoft;
    outlined.side = c.borderDefault;
    outlined.radius = f.shapeControlDefault;
    outlined.minimumHeight = f.geometryMinimumTarget;
    outlined.paddingH = f.spacePageGutter;
    outlined.paddingV = f.spaceStackRelated;
    outlined.textStyle = text.labelLarge;

    NolkChipTheme &chip = x.chip;
    chip.background = c.backgroundSubtle;
    chip.disabled = c.backgroundSubtle;
    chip.selected = c.actionAccentSoft;
    chip.checkMark = c.actionAccent;
    chip.side = c.borderDefault;
    chip.paddingH = f.spaceStackRelated;
    chip.paddingV = f.spaceInlineTight;
    chip.radius = f.shapeControlDefault;
    // buildStyleSheet dereferences the colour of this style and the next, so both must be given
    // one here.
    chip.labelStyle = text.labelMedium.withColor(c.textPrimary);
    chip.secondaryLabelStyle = text.labelMedium.withColor(c.actionAccent);

    NolkCardTheme &card = x.card;
    card.color = c.backgroundSurface;
    card.shadowColor = nolkShadowColorOf(e.card);
    card.surfaceTint = c.backgroundTransparent;
    card.radius = f.shapeContainerCard;

    NolkBottomSheetTheme &sheet = x.bottomSheet;
    sheet.background = c.backgroundSurface;
    sheet.modalBackground = c.backgroundSurface;
    sheet.surfaceTint = c.backgroundTransparent;
    sheet.modalBarrier = c.backgroundScrim;
    sheet.topRadius = f.shapeOverlayDialog;

    NolkInputDecorationTheme &input = x.inputDecoration;
    input.labelStyle = text.bodySmall;
    input.supportingStyle = text.labelSmall;
    input.hintStyle = text.bodyMedium.withColor(c.textTertiary);
    input.errorStyle = text.labelSmall.withColor(c.statusDangerText);
    input.fill = c.backgroundSurface;
    input.border = c.borderDefault;
    input.enabledBorder = c.borderDefault;
    input.focusedBorder = c.borderFocus;
    input.errorBorder = c.statusDanger;
    input.focusedErrorBorder = c.statusDanger;
    input.radius = f.shapeControlDefault;
    input.paddingH = f.spaceInsetCard;
    input.paddingV = f.spaceStackRelated;

    NolkSnackBarTheme &snack = x.snackBar;
    snack.background = c.actionPrimary;
    snack.actionText = c.actionAccent;
    snack.disabledActionText = c.textDisabled;
    snack.contentStyle = text.bodySmall.withColor(c.textInverse);
    snack.radius = f.shapeContainerCard;
    snack.elevation = x.elevations.snackBar;
    // The braces fill disabled, selected and otherwise, in that order. For checkboxFill below, an
    // enabled and unchecked box resolves to the third entry, backgroundTransparent, and a disabled
    // one to borderDefault whether it is checked or not.
    x.switchThumb = {c.borderDefault, c.backgroundSurface, c.backgroundSurface};
    x.switchTrack = {c.borderDefault, c.actionConfirm, c.backgroundSubtle};
    x.switchTrackOutline = c.backgroundTransparent;
    x.checkboxFill = {c.borderDefault, c.actionConfirm, c.backgroundTransparent};
    x.checkboxCheck = c.textInverse;
    x.checkboxSide = c.borderDefault;
    x.radioFill = {c.textDisabled, c.actionAccent, c.textSecondary};
    x.drawerShadow = nolkShadowColorOf(e.floating);
    x.dialogShadow = nolkShadowColorOf(e.overlay);
    x.popupMenuShadow = nolkShadowColorOf(e.floating);
    x.cardShadow = nolkShadowColorOf(e.card);
    return x;
}

QPalette buildPalette(const NolkColors &c)
{
    QPalette p;
    // Active and Inactive share a colour, so a window that loses focus keeps its look; without the
    // Inactive line the default palette's colour would show there.
    const auto both = [&p](QPalette::ColorRole role, const QColor &active, const QColor &disabled) {
        p.setColor(QPalette::Active, role, active);
        p.setColor(QPalette::Inactive, role, active);
        p.setColor(QPalette::Disabled, role, disabled);
    };
    both(QPalette::Window, c.backgroundCanvas, c.backgroundCanvas);
    both(QPalette::WindowText, c.textPrimary, c.textDisabled);
    both(QPalette::Base, c.backgroundSurface, c.backgroundSubtle);
    both(QPalette::AlternateBase, c.backgroundSubtle, c.backgroundSubtle);
    both(QPalette::Text, c.textPrimary, c.textDisabled);
    both(QPalette::PlaceholderText, c.textTertiary, c.textDisabled);
    both(QPalette::Button, c.backgroundSurface, c.backgroundSubtle);
    both(QPalette::ButtonText, c.textPrimary, c.textDisabled);
    both(QPalette::BrightText, c.textInverse, c.textDisabled);
    both(QPalette::Highlight, c.backgroundSelection, c.backgroundSubtle);
    both(QPalette::HighlightedText, c.textSelection, c.textDisabled);
    both(QPalette::ToolTipBase, c.actionPrimary, c.actionPrimary);
    both(QPalette::ToolTipText, c.textInverse, c.textInverse);
    both(QPalette::Link, c.actionAccent, c.textDisabled);
    both(QPalette::LinkVisited, c.actionAccent, c.textDisabled);
    both(QPalette::Light, c.backgroundElevated, c.backgroundElevated);
    both(QPalette::Midlight, c.borderDefault, c.borderDefault);
    both(QPalette::Mid, c.borderStrong, c.borderStrong);
    both(QPalette::Dark, c.borderStrong, c.borderStrong);
    both(QPalette::Shadow, nolkShadowColorOf(NolkEffects::builtin(c.brightness).card), QColor(0, 0, 0, 0));
    return p;
}

// Writes alpha as a fraction with three decimals: an alpha of 128 is 128/255 and comes out as
// 0.502.
QString css(const QColor &color)
{
    return u"rgba(%1,%2,%3,%4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'f', 3);
}

// Rounds to whole pixels, so 12.5 becomes 13px. The cap at 999 is applied before lround, so a huge
// or infinite radius still gives a number that fits.
QString cssPx(qreal v)
{
    return QString::number(std::lround(std::min<qreal>(v, 999))) + u"px"_s;
}

// A style without a size is written at 14. The result ends in a semicolon, so callers can append a
// closing brace or further declarations directly.
QString font(const NolkTextStyle &s)
{
    return nolkStyleSheetFontSize(s.fontSize.value_or(14)) + u";font-weight:"_s + QString::number(s.fontWeight)
        + u";"_s;
}

// Stock controls take the same tokens as the component tables.
QString buildStyleSheet(const NolkColors &c, const NolkFoundation &f, const NolkTextTheme &t,
                        const NolkComponentThemes &x)
{
    const NolkFilledButtonTheme &b = x.filledButton;
    // The order of the rules matters throughout: among rules of equal weight the later one wins,
    // and a state such as :hover weighs as much as an attribute selector. Moving a rule can
    // therefore change the look without any change to its text.
    QString s;
    s += u"QWidget{font-family:\""_s + t.bodyMedium.fontFamily + u"\";}"_s;
    s += u"QMainWindow,QDialog{background:"_s + css(c.backgroundCanvas) + u";}"_s;
    // QDialog matches the rule above as well; this one comes later and wins, so the canvas colour
    // is left to QMainWindow.
    s += u"QDialog{background:"_s + css(c.backgroundElevated) + u";}"_s;
    // The min sizes measure the content without its padding, so the padding is taken off on both
    // sides. With the struct defaults, 64 - 2 * 20 gives a min-width of 24px and 44 - 2 * 8 a
    // min-height of 28px; the padding then brings the button back to 64 by 44.
    s += u"QPushButton{background:"_s + css(b.background) + u";color:"_s + css(b.foreground)
        + u";border:none;border-radius:"_s + cssPx(b.radius) + u";min-width:"_s + cssPx(b.minimumWidth - 2 * b.paddingH)
        + u";min-height:"_s + cssPx(b.minimumHeight - 2 * b.paddingV) + u";padding:"_s + cssPx(b.paddingV) + u" "_s
        + cssPx(b.paddingH) + u";"_s + font(b.textStyle) + u"}"_s;
    // A style sheet has no overlay layer to paint on top, so the hover colour is mixed in advance,
    // a fifth of the way from the background to the overlay.
    s += u"QPushButton:hover{background:"_s + css(nolkLerpColor(b.background, b.overlay, 0.2)) + u";}"_s;
    s += u"QPushButton:disabled{background:"_s + css(b.disabledBackground) + u";color:"_s + css(b.disabledForeground)
        + u";}"_s;
    // Weighs the same as the :hover rule and follows it, so a flat button stays transparent under
    // the pointer.
    s += u"QPushButton[flat=\"true\"]{background:transparent;color:"_s + css(c.actionAccent) + u";}"_s;
    const NolkOutlinedButtonTheme &o = x.outlinedButton;
    // Sets no minimum size: an outlined button also matches the plain QPushButton rule and takes
    // min-width and min-height from there.
    s += u"QPushButton[nolkOutlined=\"true\"]{background:transparent;color:"_s + css(o.foreground)
        + u";border:1px solid "_s + css(o.side) + u";border-radius:"_s + cssPx(o.radius) + u";padding:"_s
        + cssPx(o.paddingV) + u" "_s + cssPx(o.paddingH) + u";"_s + font(o.textStyle) + u"}"_s;
    // Attribute and state together outweigh the plain :hover rule as well as the outlined rule,
    // whatever their order.
    s += u"QPushButton[nolkOutlined=\"true\"]:hover{background:"_s + css(o.overlay) + u";}"_s;
    s += u"QPushButton[nolkOutlined=\"true\"]:disabled{background:transparent;color:"_s + css(o.disabledForeground)
        + u";}"_s;
    const NolkChipTheme &chip = x.chip;
    s += u"QToolButton[nolkChip=\"true\"]{background:"_s + css(chip.background) + u";color:"_s
        + css(*chip.labelStyle.color) + u";border:1px solid "_s + css(chip.side) + u";border-radius:"_s
        + cssPx(chip.radius) + u";padding:"_s + cssPx(chip.paddingV) + u" "_s + cssPx(chip.paddingH) + u";"_s
        + font(chip.labelStyle) + u"}"_s;
    s += u"QToolButton[nolkChip=\"true\"]:checked{background:"_s + css(chip.selected) + u";color:"_s
        + css(*chip.secondaryLabelStyle.color) + u";}"_s;
    s += u"QToolButton[nolkChip=\"true\"]:disabled{background:"_s + css(chip.disabled) + u";}"_s;
    s += u"QFrame[nolkCard=\"true\"]{background:"_s + css(x.card.color) + u";border:none;border-radius:"_s
        + cssPx(x.card.radius) + u";}"_s;
    const NolkInputDecorationTheme &in = x.inputDecoration;
    s += u"QLineEdit,QTextEdit,QPlainTextEdit,QSpinBox,QComboBox{background:"_s + css(in.fill) + u";color:"_s
        + css(c.textPrimary) + u";border:1px solid "_s + css(in.enabledBorder) + u";border-radius:"_s + cssPx(in.radius)
        + u";padding:"_s + cssPx(in.paddingV) + u" "_s + cssPx(in.paddingH) + u";"_s + u"selection-background-color:"_s
        + css(c.backgroundSelection) + u";selection-color:"_s + css(c.textSelection) + u";"_s + font(t.bodyMedium)
        + u"}"_s;
    // Changes only the colour. The border keeps the 1px width of the rule above, so the text does
    // not shift when the field gains focus.
    s += u"QLineEdit:focus,QTextEdit:focus,QPlainTextEdit:focus,QSpinBox:focus,QComboBox:focus{border-color:"_s
        + css(in.focusedBorder) + u";}"_s;
    // Has the same weight as the :focus rule and must stay after it, or a focused field could lose
    // its error colour to the focus colour.
    s += u"QLineEdit[nolkError=\"true\"],QTextEdit[nolkError=\"true\"],QPlainTextEdit[nolkError=\"true\"]{"_s
         u"border-color:"_s
        + css(in.errorBorder) + u";}"_s;
    // Attribute and state together outweigh both rules above. The result is the precedence of
    // NolkInputDecorationTheme::borderFor: the error decides first, then focus picks between the
    // two error colours.
    s += u"QLineEdit[nolkError=\"true\"]:focus,QTextEdit[nolkError=\"true\"]:focus,"_s
         u"QPlainTextEdit[nolkError=\"true\"]:focus{border-color:"_s
        + css(in.focusedErrorBorder) + u";}"_s;
    s += u"QLineEdit:disabled,QTextEdit:disabled{color:"_s + css(c.textDisabled) + u";}"_s;
    s += u"QMenu{background:"_s + css(c.backgroundElevated) + u";color:"_s + css(c.textPrimary)
        + u";border:1px solid "_s + css(c.borderDefault) + u";border-radius:"_s + cssPx(f.shapeOverlayDialog)
        + u";padding:"_s + cssPx(f.spaceInlineTight) + u";"_s + font(t.bodyMedium) + u"}"_s;
    s += u"QMenu::item{padding:"_s + cssPx(f.spaceStackRelated) + u" "_s + cssPx(f.spaceInsetControl)
        + u";border-radius:"_s + cssPx(f.shapeContainerCompact) + u";}"_s;
    s += u"QMenu::item:selected{background:"_s + css(c.actionAccentSoft) + u";}"_s;
    s += u"QMenu::separator{height:1px;background:"_s + css(c.borderDefault) + u";}"_s;
    s += u"QToolTip{background:"_s + css(c.actionPrimary) + u";color:"_s + css(c.textInverse)
        + u";border:none;padding:"_s + cssPx(f.spaceInlineTight) + u" "_s + cssPx(f.spaceStackRelated) + u";}"_s;
    s += u"QCheckBox,QRadioButton{color:"_s + css(c.textPrimary) + u";spacing:"_s + cssPx(f.spaceStackRelated)
        + u";}"_s;
    s += u"QCheckBox::indicator{width:18px;height:18px;border-radius:"_s + cssPx(f.shapeDetail)
        + u";border:1px solid "_s + css(x.checkboxSide) + u";background:"_s + css(x.checkboxFill.otherwise) + u";}"_s;
    s += u"QCheckBox::indicator:checked{background:"_s + css(x.checkboxFill.selected) + u";border-color:"_s
        + css(x.checkboxFill.selected) + u";}"_s;
    // Follows :checked with equal weight, so a box that is both checked and disabled takes the
    // disabled fill, as NolkStateColor::resolve would choose.
    s += u"QCheckBox::indicator:disabled{background:"_s + css(x.checkboxFill.disabled) + u";}"_s;
    s += u"QRadioButton::indicator{width:16px;height:16px;border-radius:8px;border:2px solid "_s
        + css(x.radioFill.otherwise) + u";}"_s;
    s += u"QRadioButton::indicator:checked{border-color:"_s + css(x.radioFill.selected) + u";background:"_s
        + css(x.radioFill.selected) + u";}"_s;
    s += u"QRadioButton::indicator:disabled{border-color:"_s + css(x.radioFill.disabled) + u";}"_s;
    s += u"QSlider::groove:horizontal{height:4px;background:"_s + css(c.backgroundSubtle) + u";border-radius:2px;}"_s;
    s += u"QSlider::sub-page:horizontal{background:"_s + css(c.actionAccent) + u";border-radius:2px;}"_s;
    // The negative margins let the handle stick out of the 4px groove: 4 + 6 + 6 gives a height of
    // 16px, which with the 16px width and 8px radius makes a circle. A change to the groove height
    // needs new margins here.
    s += u"QSlider::handle:horizontal{background:"_s + css(c.actionAccent)
        + u";width:16px;margin:-6px 0;border-radius:8px;}"_s;
    // The transparent text colour hides the percentage, for which a bar of 4px has no room.
    s += u"QProgressBar{background:"_s + css(c.backgroundSubtle)
        + u";border:none;border-radius:2px;max-height:4px;color:transparent;}"_s;
    s += u"QProgressBar::chunk{background:"_s + css(c.actionConfirm) + u";border-radius:2px;}"_s;
    s += u"QTabBar::tab{color:"_s + css(c.textSecondary) + u";padding:"_s + cssPx(f.spaceStackRelated) + u" "_s
        + cssPx(f.spaceInsetCard) + u";border-bottom:1px solid "_s + css(c.borderDefault) + u";"_s + font(t.labelMedium)
        + u"}"_s;
    s += u"QTabBar::tab:selected{color:"_s + css(c.actionAccent) + u";border-bottom:2px solid "_s + css(c.actionAccent)
        + u";"_s + font(t.labelLarge) + u"}"_s;
    // The margins leave a handle of 10 - 2 - 2 = 6px in width, and min-height keeps it large
    // enough to grab when the content is very long.
    s += u"QScrollBar:vertical{background:transparent;width:10px;}QScrollBar::handle:vertical{background:"_s
        + css(c.borderStrong) + u";border-radius:4px;min-height:24px;margin:2px;}"_s;
    // Names no orientation, so the arrow buttons lose their size on horizontal bars too.
    s += u"QScrollBar::add-line,QScrollBar::sub-line{height:0;width:0;}"_s;
    return s;
}

} // namespace

// A size of 14 gives "font-size:14px"; 13.5 at 96 DPI gives 13.5 * 72 / 96 = 10.125 and so
// "font-size:10.1250pt". The tolerance keeps a size that is whole but for rounding noise in the px
// branch. Zero, negative and other sizes below 1 are raised to 1. No semicolon is added; that is
// left to the caller.
QString nolkStyleSheetFontSize(qreal pixelSize)
{
    const qreal size = std::max<qreal>(1.0, pixelSize);
    const qreal whole = std::round(size);
    if (std::abs(size - whole) < 1e-6)
        return u"font-size:"_s + QString::number(static_cast<int>(whole)) + u"px"_s;
    return u"font-size:"_s + QString::number(size * 72.0 / nolkLogicalDpi(), 'f', 4) + u"pt"_s;
}

// The token members must all be set before deriveRoles, which reads them. The keyboard colours
// depend on the brightness alone, not on the style.
NolkTheme NolkTheme::build(Brightness brightness, NolkThemeStyle style)
{
    NolkTheme theme;
    theme.m_colors = NolkStyleResolver::resolve(brightness, style);
    theme.m_foundation = NolkStyleResolver::resolveFoundation(brightness, style);
    theme.m_typeScale = NolkStyleResolver::resolveTypeScale(brightness, style);
    theme.m_effects = NolkStyleResolver::resolveEffects(brightness, style);
    theme.m_keyboard = NolkIosKeyboardColors::forBrightness(brightness);
    theme.deriveRoles();
    return theme;
}

// Only tokens are mixed, since a style sheet is text and has no half-way value. Half way between
// 14 and 15 a font size would be 14.5, which nolkStyleSheetFontSize then writes in pt. The result
// does not enter the cache, and each call builds a complete style sheet.
NolkTheme NolkTheme::lerp(const NolkTheme &from, const NolkTheme &to, double t)
{
    NolkTheme theme;
    theme.m_colors = from.m_colors.lerp(&to.m_colors, t);
    theme.m_foundation = from.m_foundation.lerp(&to.m_foundation, t);
    theme.m_typeScale = from.m_typeScale.lerp(&to.m_typeScale, t);
    theme.m_effects = from.m_effects.lerp(&to.m_effects, t);
    theme.m_keyboard = from.m_keyboard.lerp(&to.m_keyboard, t);
    theme.deriveRoles();
    return theme;
}

// The order is fixed by what each step reads: the components need the text theme, and the style
// sheet needs both. A new derived member has to be filled here, or themes from build and lerp
// would carry its default value.
void NolkTheme::deriveRoles()
{
    m_textTheme = buildTextTheme(m_colors, m_typeScale);
    m_colorScheme = buildColorScheme(m_colors);
    m_shadowColor = nolkShadowColorOf(m_effects.card);
    m_components = buildComponents(m_colors, m_foundation, m_effects, m_textTheme);
    m_palette = buildPalette(m_colors);
    m_styleSheet = buildStyleSheet(m_colors, m_foundation, m_textTheme, m_components);
}

namespace {

// The map is allocated once and never deleted, so its themes are not torn down among other statics
// at exit.
QHash<int, std::shared_ptr<const NolkTheme>> &themeCache()
{
    static QHash<int, std::shared_ptr<const NolkTheme>> *const cache = new QHash<int, std::shared_ptr<const NolkTheme>>;
    return *cache;
}

} // namespace

// A hit returns the theme as it was first built, so tokens that would resolve differently by now
// do not show until the cache is emptied. The map has no lock, so calls must stay on one thread.
std::shared_ptr<const NolkTheme> NolkTheme::cached(Brightness brightness, NolkThemeStyle style)
{
    // Each style takes two neighbouring keys, even for light and odd for dark: a style value of 3
    // gives 6 and 7.
    const int key = static_cast<int>(style) * 2 + (brightness == Brightness::Dark ? 1 : 0);
    auto &cache = themeCache();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    auto theme = std::make_shared<const NolkTheme>(build(brightness, style));
    cache.insert(key, theme);
    return theme;
}

// Drops only the cache's own references; a theme that a caller still holds lives on through its
// shared_ptr.
void NolkTheme::clearCacheForTesting()
{
    themeCache().clear();
}

void NolkTheme::applyToApplication() const
{
    // The cast gives null when there is no application or only a QCoreApplication, and neither has
    // widgets to style.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // The base style is set once per process; later calls change only palette, font and style
    // sheet. The flag is set even if Fusion could not be created, so that is not tried again.
    static bool styled = false;
    if (!styled) {
        // One neutral base style on every desktop; the style sheet does the rest.
        if (QStyle *fusion = QStyleFactory::create(u"Fusion"_s))
            QApplication::setStyle(fusion);
        styled = true;
    }
    // Comes after the base style, since installing a style can bring in a standard palette of its
    // own.
    QApplication::setPalette(m_palette);
    QFont base = m_typeScale.bodyDefault.font();
    QStringList families {m_typeScale.uiFamily};
    families += NolkFontFallbacks::ui();
    // Replaces only the family list; the size and weight of bodyDefault stay. The theme's own
    // family is put ahead of the fallbacks before the list goes through these two functions.
    base.setFamilies(NolkFontFallbacks::installedFirst(NolkFontFallbacks::forLocale(families)));
    QApplication::setFont(base);
    // Set last, so that the repolish it sets off finds the new palette and font in place.
    app->setStyleSheet(m_styleSheet);
}

} // namespace nolk
