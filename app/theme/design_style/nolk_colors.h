/*
 * Declares the palette that a style and brightness resolve to, with the smaller colour sets used
 * beside it. NolkThemeAxis supplies the style-dependent part of a built-in NolkColors, and
 * NolkToneColors reduces a finished palette to three colours for one tone. The role list exposes
 * the palette's colours as data, so code can loop over them instead of naming each. These are
 * plain values: resolving and blending return new objects and leave their inputs alone.
 */
#pragma once

#include "app/theme/design_style/nolk_theme_style.h"
#include "app/theme/design_style/nolk_theme_types.h"
#include "runtime/appearance/appearance_settings.h"

#include <QtCore/QList>

namespace nolk {

// The colour roles of one style and brightness.
struct NolkColors {
    // The defaults describe classic light, but the colours of a default-constructed palette are
    // invalid until something such as resolveLegacy fills them.
    NolkThemeStyle style = NolkThemeStyle::classic;
    NolkDesignStyleId designStyleId = NolkDesignStyleId::classic;
    Brightness brightness = Brightness::Light;

    QColor backgroundTransparent, backgroundCanvas, backgroundSurface, backgroundSubtle, backgroundElevated,
        backgroundChrome, backgroundMark, backgroundInactive, backgroundScrim, backgroundSelection;
    QColor textPrimary, textSecondary, textTertiary, textMeta, textDisabled, textInverse, textSelection;
    QColor borderSubtle, borderDefault, borderStrong, borderFocus;
    QColor actionPrimary, actionAccent, actionAccentSoft, actionAccentMist, actionConfirm, actionDanger;
    QColor usageRecording, usageDocument, usageOther, usageTrack;
    QColor paymentWechat, paymentAlipay;
    QColor statusSuccess, statusSuccessText, statusSuccessSoft, statusWarning, statusWarningText, statusWarningSoft,
        statusWarningBorder, statusDanger, statusDangerText, statusDangerSoft, statusConnection, statusConnectionText,
        statusConnectionSoft, statusMemory, statusMemoryText, statusMemorySoft;
    QColor backgroundAmbientStart, backgroundAmbientEnd;

    struct Role {
        // Applied to a palette as c.*role.field, for reading or writing.
        QColor NolkColors::*field;
        QString name; // the field name
        QString token; // empty: never taken from a package
    };
    // The 51 roles in their documented order.
    static const QList<Role> &roles();

    // The built-in palette alone.
    static NolkColors resolveLegacy(NolkThemeStyle style, Brightness brightness);

    // Always the built-in card and floating lists of the brightness.
    NolkShadowList shadowBubble() const;
    NolkShadowList shadowFloat() const;

    NolkColors lerp(const NolkColors *other, double t) const;

    // Compares the identity fields as well, so two palettes with equal colours but different
    // styles are unequal.
    friend bool operator==(const NolkColors &, const NolkColors &) = default;
};

// The style-dependent colours of the built-in palette.
struct NolkThemeAxis {
    NolkThemeStyle style = NolkThemeStyle::classic;
    // The dark pair is kept beside the light colours, so an axis does not depend on brightness.
    QColor canvas, surface, subtle, accent, accentSoft, darkAccent, darkAccentSoft, ambientStart, ambientEnd;

    static NolkThemeAxis resolve(NolkThemeStyle style);
};

enum class NolkTone { neutral, accent, success, warning, danger };

struct NolkToneColors {
    QColor foreground, background, border;
    static NolkToneColors resolve(const NolkColors &colors, NolkTone tone);
};

struct NolkIosKeyboardColors {
    Brightness brightness = Brightness::Light;
    QColor keyboardBackground, keyBackground, functionKeyBackground, accent;

    static NolkIosKeyboardColors forBrightness(Brightness brightness);
    NolkIosKeyboardColors lerp(const NolkIosKeyboardColors *other, double t) const;

    friend bool operator==(const NolkIosKeyboardColors &, const NolkIosKeyboardColors &) = default;
};

inline QColor nolkArgb(quint32 argb)
{
    // fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb ignores it and would
    // make the soft and scrim colours opaque.
    return QColor::fromRgba(argb);
}
QColor nolkLerpColor(const QColor &a, const QColor &b, double t);

} // namespace nolk
