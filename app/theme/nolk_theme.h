#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_effects.h"
#include "app/theme/design_style/nolk_foundation.h"
#include "app/theme/design_style/nolk_type_scale.h"

#include <QtGui/QPalette>

#include <memory>

namespace nolk {

// The text roles of the stock controls, taken from the type scale.
struct NolkTextTheme {
    NolkTextStyle displayLarge, headlineSmall, titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall,
        labelLarge, labelMedium, labelSmall;
    friend bool operator==(const NolkTextTheme &, const NolkTextTheme &) = default;
};

struct NolkColorScheme {
    Brightness brightness = Brightness::Light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, secondary, onSecondary, secondaryContainer,
        onSecondaryContainer, tertiary, onTertiary, tertiaryContainer, onTertiaryContainer, error, onError,
        errorContainer, onErrorContainer, surface, onSurface, onSurfaceVariant, surfaceDim, surfaceBright,
        surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest,
        outline, outlineVariant, shadow, scrim, inverseSurface, onInverseSurface, inversePrimary, surfaceTint;
    friend bool operator==(const NolkColorScheme &, const NolkColorScheme &) = default;
};

// A colour that depends on a control's state; disabled wins over selected.
struct NolkStateColor {
    QColor disabled, selected, otherwise;
    QColor resolve(bool isDisabled, bool isSelected) const
    {
        if (isDisabled)
            return disabled;
        return isSelected ? selected : otherwise;
    }
    friend bool operator==(const NolkStateColor &, const NolkStateColor &) = default;
};

struct NolkFilledButtonTheme {
    QColor background, foreground, disabledBackground, disabledForeground, overlay, shadowColor;
    qreal minimumWidth = 64, minimumHeight = 44, paddingH = 20, paddingV = 8, radius = 12;
    NolkTextStyle textStyle;
    friend bool operator==(const NolkFilledButtonTheme &, const NolkFilledButtonTheme &) = default;
};

struct NolkOutlinedButtonTheme {
    QColor foreground, disabledForeground, overlay, side;
    qreal minimumWidth = 64, minimumHeight = 44, paddingH = 20, paddingV = 8, radius = 12;
    NolkTextStyle textStyle;
    friend bool operator==(const NolkOutlinedButtonTheme &, const NolkOutlinedButtonTheme &) = default;
};

struct NolkChipTheme {
    QColor background, disabled, selected, checkMark, side;
    qreal paddingH = 8, paddingV = 4, radius = 12;
    NolkTextStyle labelStyle, secondaryLabelStyle;
    friend bool operator==(const NolkChipTheme &, const NolkChipTheme &) = default;
};

struct NolkCardTheme {
    QColor color, shadowColor, surfaceTint;
    qreal elevation = 1, margin = 0, radius = 12;
    friend bool operator==(const NolkCardTheme &, const NolkCardTheme &) = default;
};

// Only the two top corners are rounded; the sheet has no drag handle.
struct NolkBottomSheetTheme {
    QColor background, modalBackground, surfaceTint, modalBarrier;
    qreal topRadius = 12;
    bool showDragHandle = false;
    friend bool operator==(const NolkBottomSheetTheme &, const NolkBottomSheetTheme &) = default;
};

// The boxed input's decoration: every border an outline of one radius.
struct NolkInputDecorationTheme {
    NolkTextStyle labelStyle, supportingStyle, hintStyle, errorStyle;
    QColor fill, border, enabledBorder, focusedBorder, errorBorder, focusedErrorBorder;
    qreal radius = 12, paddingH = 16, paddingV = 8;
    bool dense = false, filled = true;
    // The border in force: error wins over focus.
    QColor borderFor(bool hasError, bool focused) const
    {
        if (hasError)
            return focused ? focusedErrorBorder : errorBorder;
        return focused ? focusedBorder : enabledBorder;
    }
    friend bool operator==(const NolkInputDecorationTheme &, const NolkInputDecorationTheme &) = default;
};

struct NolkSnackBarTheme {
    QColor background, actionText, disabledActionText;
    NolkTextStyle contentStyle;
    qreal elevation = 4, radius = 12;
    bool floating = true;
    friend bool operator==(const NolkSnackBarTheme &, const NolkSnackBarTheme &) = default;
};

// The elevations of the stock surfaces, in the toolkit's units.
struct NolkElevations {
    qreal appBar = 0, appBarScrolledUnder = 0, drawer = 4, dialog = 12, popupMenu = 4, card = 1, navigationBar = 0,
          bottomNavigationBar = 0, floatingActionButton = 4, floatingActionButtonFocus = 4,
          floatingActionButtonHover = 4, floatingActionButtonHighlight = 1, snackBar = 4;
    friend bool operator==(const NolkElevations &, const NolkElevations &) = default;
};

struct NolkComponentThemes {
    NolkFilledButtonTheme elevatedButton, filledButton;
    NolkOutlinedButtonTheme outlinedButton;
    NolkChipTheme chip;
    NolkCardTheme card;
    NolkBottomSheetTheme bottomSheet;
    NolkInputDecorationTheme inputDecoration;
    NolkSnackBarTheme snackBar;
    NolkElevations elevations;
    NolkStateColor switchThumb, switchTrack, checkboxFill, radioFill;
    QColor switchTrackOutline, checkboxCheck, checkboxSide;
    QColor drawerShadow, dialogShadow, popupMenuShadow, cardShadow;
    qreal dialogElevation = 12, popupMenuElevation = 4, drawerElevation = 4, cardElevation = 1;
    friend bool operator==(const NolkComponentThemes &, const NolkComponentThemes &) = default;
};

// The font-size declaration of a style sheet in the text style's exact size:
// whole sizes in px, fractional ones in pt at the screen's logical DPI, since
// the style sheet reads px as a whole number.
QString nolkStyleSheetFontSize(qreal pixelSize);

// The complete theme of one style and brightness: the four token sets for
// the Nolk controls, and a palette and style sheet for stock Qt controls.
class NolkTheme final {
public:
    // Pure: resolves the tokens with whatever packages are loaded.
    static NolkTheme build(Brightness brightness, NolkThemeStyle style);
    // A theme between two, for animated changes: tokens interpolated, the
    // derived roles (palette, style sheet, components) rebuilt from them.
    static NolkTheme lerp(const NolkTheme &from, const NolkTheme &to, double t);
    // The engine's built theme of (brightness, style); built on first use.
    static std::shared_ptr<const NolkTheme> cached(Brightness brightness, NolkThemeStyle style);
    static void clearCacheForTesting();

    Brightness brightness() const { return m_colors.brightness; }
    NolkThemeStyle style() const { return m_colors.style; }
    const NolkColors &colors() const { return m_colors; }
    const NolkFoundation &foundation() const { return m_foundation; }
    const NolkTypeScale &typeScale() const { return m_typeScale; }
    const NolkEffects &effects() const { return m_effects; }
    const NolkIosKeyboardColors &keyboardColors() const { return m_keyboard; }
    const NolkTextTheme &textTheme() const { return m_textTheme; }
    const NolkColorScheme &colorScheme() const { return m_colorScheme; }
    const NolkComponentThemes &components() const { return m_components; }
    QColor shadowColor() const { return m_shadowColor; }
    QString fontFamily() const { return m_typeScale.uiFamily; }
    const QPalette &palette() const { return m_palette; }
    const QString &styleSheet() const { return m_styleSheet; }

    // Makes this the theme of the stock controls of the whole application.
    void applyToApplication() const;

private:
    void deriveRoles();

    NolkColors m_colors;
    NolkFoundation m_foundation;
    NolkTypeScale m_typeScale;
    NolkEffects m_effects;
    NolkIosKeyboardColors m_keyboard;
    NolkTextTheme m_textTheme;
    NolkColorScheme m_colorScheme;
    NolkComponentThemes m_components;
    QColor m_shadowColor;
    QPalette m_palette;
    QString m_styleSheet;
};

} // namespace nolk
