/*
 * Holds the built-in palette and computes colour sets from it. For a style and brightness, the
 * resolver copies one column of a static table into a fresh NolkColors, then overwrites the
 * style-dependent roles from the theme axis, so the axis step has to come second. The role list
 * pairs the same members with their package tokens and also drives interpolation, so a role needs
 * a row in both tables. Tone colours are picked from an already resolved palette, while the iOS
 * keyboard colours stand apart and depend on brightness alone.
 */
#include "app/theme/design_style/nolk_colors.h"

#include "app/theme/design_style/nolk_effects.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Light and dark value of every role; 0 in the axis columns marks "from the axis".
struct Builtin {
    // A pointer to member lets one loop fill whichever role the row names.
    QColor NolkColors::*field;
    // Packed as 0xAARRGGBB: 0x471A1918 has alpha 0x47, which is 71 of 255 or about 28% opaque.
    quint32 light;
    quint32 dark;
};

// Stringifying the member keeps the role's name equal to its C++ field name, so renaming a field
// also changes the string that users of roles() see.
#define NOLK_ROLE(field, token)                                                                                        \
    {                                                                                                                  \
        &NolkColors::field, QStringLiteral(#field), token                                                              \
    }

// A member left out of this table would stay an invalid QColor after resolveLegacy. A zero that
// the axis does not replace, such as the dark ambient pair, is a real value: fully transparent.
const QList<Builtin> &builtins()
{
    static const QList<Builtin> table {
        {&NolkColors::backgroundTransparent, 0x00000000, 0x00000000},
        {&NolkColors::backgroundCanvas, 0, 0xFF1A1918},
        {&NolkColors::backgroundSurface, 0, 0xFF302F2D},
        {&NolkColors::backgroundSubtle, 0, 0xFF292826},
        {&NolkColors::backgroundElevated, 0xFFFFFFFF, 0xFF353432},
        {&NolkColors::backgroundChrome, 0xFFF4F3EF, 0xFF252422},
        {&NolkColors::backgroundMark, 0xFFE9E7E1, 0xFF3B3A37},
        {&NolkColors::backgroundInactive, 0xFFF7F6F3, 0xFF353432},
        {&NolkColors::backgroundScrim, 0x471A1918, 0x6B000000},
        {&NolkColors::backgroundSelection, 0xFFB3D7FF, 0xFF3B6EA5},
        {&NolkColors::textPrimary, 0xFF1A1918, 0xFFF0EFEC},
        {&NolkColors::textSecondary, 0xFF5F5D57, 0xFFB4B2AC},
        {&NolkColors::textTertiary, 0xFF6E6B65, 0xFF98958F},
        {&NolkColors::textMeta, 0xFF8A8A85, 0xFF98958F},
        {&NolkColors::textDisabled, 0xFFA5A29B, 0xFF767470},
        {&NolkColors::textInverse, 0xFFFFFFFF, 0xFF1A1918},
        {&NolkColors::textSelection, 0xFF1A1918, 0xFFFFFFFF},
        {&NolkColors::borderSubtle, 0x0F1A1918, 0x14F0EFEC},
        {&NolkColors::borderDefault, 0xFFE7E5DF, 0xFF3F3E3A},
        {&NolkColors::borderStrong, 0xFFD8D6CF, 0xFF575550},
        {&NolkColors::borderFocus, 0xFF47776F, 0xFFABD0C6},
        {&NolkColors::actionPrimary, 0xFF1A1918, 0xFF5FBCA0},
        {&NolkColors::actionAccent, 0, 0},
        {&NolkColors::actionAccentSoft, 0, 0},
        {&NolkColors::actionAccentMist, 0xFFCEDAD6, 0x47ABD0C6},
        {&NolkColors::actionConfirm, 0xFF0B8A6D, 0xFF5FBCA0},
        {&NolkColors::actionDanger, 0xFFC23A2A, 0xFFE47A6F},
        {&NolkColors::usageRecording, 0xFF47776F, 0xFFABD0C6},
        {&NolkColors::usageDocument, 0xFF7A9B93, 0xFF7A9B93},
        {&NolkColors::usageOther, 0xFFC9C7C0, 0xFF8A8A85},
        {&NolkColors::usageTrack, 0xFFF1F0EC, 0xFF292826},
        {&NolkColors::paymentWechat, 0xFF09BB07, 0xFF09BB07},
        {&NolkColors::paymentAlipay, 0xFF02A9F1, 0xFF02A9F1},
        {&NolkColors::statusSuccess, 0xFF0B8A6D, 0xFF5FBCA0},
        {&NolkColors::statusSuccessText, 0xFF087861, 0xFF79D1B5},
        {&NolkColors::statusSuccessSoft, 0xFFE6F2EE, 0x295FBCA0},
        {&NolkColors::statusWarning, 0xFFB07E19, 0xFFD9A13C},
        {&NolkColors::statusWarningText, 0xFF8A6A28, 0xFFE2B65C},
        {&NolkColors::statusWarningSoft, 0xFFFBF6EC, 0x29D9A13C},
        {&NolkColors::statusWarningBorder, 0xFFF0E3C8, 0x47D9A13C},
        {&NolkColors::statusDanger, 0xFFC23A2A, 0xFFD0574A},
        {&NolkColors::statusDangerText, 0xFFB8362A, 0xFFF08B7F},
        {&NolkColors::statusDangerSoft, 0xFFFAE9E6, 0x29D0574A},
        {&NolkColors::statusConnection, 0xFF0F7FA6, 0xFF5FB0C9},
        {&NolkColors::statusConnectionText, 0xFF0B718F, 0xFF78C4D7},
        {&NolkColors::statusConnectionSoft, 0xFFE4F0F4, 0x295FB0C9},
        {&NolkColors::statusMemory, 0xFF28727B, 0xFF69BFC5},
        {&NolkColors::statusMemoryText, 0xFF246771, 0xFF80CDD1},
        {&NolkColors::statusMemorySoft, 0xFFE3EEF0, 0x2969BFC5},
        {&NolkColors::backgroundAmbientStart, 0, 0x00000000},
        {&NolkColors::backgroundAmbientEnd, 0, 0x00000000},
    };
    return table;
}

} // namespace

// backgroundChrome and backgroundSubtle carry the same token although their built-in values
// differ, so a token does not identify one role.
const QList<NolkColors::Role> &NolkColors::roles()
{
    // NolkColors::lerp walks this list; a colour missing here would not blend but jump at the
    // midpoint with the copied palette.
    static const QList<Role> table {
        NOLK_ROLE(backgroundTransparent, u"color.background.transparent"_s),
        NOLK_ROLE(backgroundCanvas, u"color.background.canvas"_s),
        NOLK_ROLE(backgroundSurface, u"color.background.surface"_s),
        NOLK_ROLE(backgroundSubtle, u"color.background.subtle"_s),
        NOLK_ROLE(backgroundElevated, u"color.background.elevated"_s),
        NOLK_ROLE(backgroundChrome, u"color.background.subtle"_s),
        NOLK_ROLE(backgroundMark, u"color.background.mark"_s),
        NOLK_ROLE(backgroundInactive, u"color.background.inactive"_s),
        NOLK_ROLE(backgroundScrim, u"color.background.scrim"_s),
        NOLK_ROLE(backgroundSelection, QString()),
        NOLK_ROLE(textPrimary, u"color.text.primary"_s),
        NOLK_ROLE(textSecondary, u"color.text.secondary"_s),
        NOLK_ROLE(textTertiary, u"color.text.tertiary"_s),
        NOLK_ROLE(textMeta, u"color.text.meta"_s),
        NOLK_ROLE(textDisabled, u"color.text.disabled"_s),
        NOLK_ROLE(textInverse, u"color.text.inverse"_s),
        NOLK_ROLE(textSelection, QString()),
        NOLK_ROLE(borderSubtle, u"color.border.subtle"_s),
        NOLK_ROLE(borderDefault, u"color.border.default"_s),
        NOLK_ROLE(borderStrong, u"color.border.strong"_s),
        NOLK_ROLE(borderFocus, u"color.border.focus"_s),
        NOLK_ROLE(actionPrimary, u"color.action.primary"_s),
        NOLK_ROLE(actionAccent, u"color.action.accent"_s),
        NOLK_ROLE(actionAccentSoft, u"color.action.accentSoft"_s),
        NOLK_ROLE(actionAccentMist, u"color.action.accentMist"_s),
        NOLK_ROLE(actionConfirm, u"color.action.confirm"_s),
        NOLK_ROLE(actionDanger, u"color.action.danger"_s),
        NOLK_ROLE(usageRecording, u"color.usage.recording"_s),
        NOLK_ROLE(usageDocument, u"color.usage.document"_s),
        NOLK_ROLE(usageOther, u"color.usage.other"_s),
        NOLK_ROLE(usageTrack, u"color.usage.track"_s),
        NOLK_ROLE(paymentWechat, u"color.payment.wechat"_s),
        NOLK_ROLE(paymentAlipay, u"color.payment.alipay"_s),
        NOLK_ROLE(statusSuccess, u"color.status.success"_s),
        NOLK_ROLE(statusSuccessText, u"color.status.successText"_s),
        NOLK_ROLE(statusSuccessSoft, u"color.status.successSoft"_s),
        NOLK_ROLE(statusWarning, u"color.status.warning"_s),
        NOLK_ROLE(statusWarningText, u"color.status.warningText"_s),
        NOLK_ROLE(statusWarningSoft, u"color.status.warningSoft"_s),
        NOLK_ROLE(statusWarningBorder, u"color.status.warningBorder"_s),
        NOLK_ROLE(statusDanger, u"color.status.danger"_s),
        NOLK_ROLE(statusDangerText, u"color.status.dangerText"_s),
        NOLK_ROLE(statusDangerSoft, u"color.status.dangerSoft"_s),
        NOLK_ROLE(statusConnection, u"color.status.connection"_s),
        NOLK_ROLE(statusConnectionText, u"color.status.connectionText"_s),
        NOLK_ROLE(statusConnectionSoft, u"color.status.connectionSoft"_s),
        NOLK_ROLE(statusMemory, u"color.status.memory"_s),
        NOLK_ROLE(statusMemoryText, u"color.status.memoryText"_s),
        NOLK_ROLE(statusMemorySoft, u"color.status.memorySoft"_s),
        NOLK_ROLE(backgroundAmbientStart, u"color.background.ambientStart"_s),
        NOLK_ROLE(backgroundAmbientEnd, u"color.background.ambientEnd"_s),
    };
    return table;
}

// Light palettes differ by style in seven roles, dark ones in the two accent roles alone. For
// example, dawn's canvas is 0xFFF7FAF9 from the axis in light, but 0xFF1A1918 from the table in
// dark, the same as for the other styles.
NolkColors NolkColors::resolveLegacy(NolkThemeStyle style, Brightness brightness)
{
    const NolkThemeAxis axis = NolkThemeAxis::resolve(style);
    const bool dark = brightness == Brightness::Dark;
    NolkColors c;
    c.style = style;
    // Derived from the style through its pack id, so the two identity fields are set together here
    // and agree.
    c.designStyleId = NolkDesignStyleIds::fromId(NolkThemeStyles::packId(style));
    c.brightness = brightness;
    // Fills the whole palette first, including placeholder zeros; run after the axis assignments,
    // this loop would wipe them out.
    for (const Builtin &b : builtins())
        c.*b.field = nolkArgb(dark ? b.dark : b.light);
    // These seven roles have 0 in the light column and would be left fully transparent without the
    // axis values.
    if (!dark) {
        c.backgroundCanvas = axis.canvas;
        c.backgroundSurface = axis.surface;
        c.backgroundSubtle = axis.subtle;
        c.actionAccent = axis.accent;
        c.actionAccentSoft = axis.accentSoft;
        c.backgroundAmbientStart = axis.ambientStart;
        c.backgroundAmbientEnd = axis.ambientEnd;
    } else {
        // Canvas, surface, subtle and the transparent ambient colours keep their table values in
        // dark; the axis has no dark counterpart for them.
        c.actionAccent = axis.darkAccent;
        c.actionAccentSoft = axis.darkAccentSoft;
    }
    return c;
}

// Looked up from the brightness when called rather than stored, so shadows take no part in
// operator== and are not blended by lerp: during a transition they switch when the brightness
// does, at t = 0.5.
NolkShadowList NolkColors::shadowBubble() const
{
    return NolkEffects::builtin(brightness).card;
}
NolkShadowList NolkColors::shadowFloat() const
{
    return NolkEffects::builtin(brightness).floating;
}

// Blends the four 8-bit channels separately, alpha included, without premultiplying.
QColor nolkLerpColor(const QColor &a, const QColor &b, double t)
{
    // Rounds to nearest: 0 to 255 at t = 0.5 gives 127.5, hence 128. A t outside 0 to 1
    // extrapolates, and the clamp keeps the channel valid: 100 to 200 at t = 2 would be 300 and
    // becomes 255.
    const auto mix = [t](int x, int y) { return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

// Colours blend gradually, but style, designStyleId and brightness cannot, so they are taken whole
// from one side. Without another palette the result is an unchanged copy of this one.
NolkColors NolkColors::lerp(const NolkColors *other, double t) const
{
    if (!other)
        return *this;
    // The exact midpoint counts as the other side. NaN compares false with everything, so it needs
    // its own test to land there too.
    const bool takeOther = std::isnan(t) || t >= 0.5;
    NolkColors result = takeOther ? *other : *this;
    // Reads both inputs from the originals, not from result, which already holds a copy of one
    // side.
    for (const Role &role : roles())
        result.*role.field = nolkLerpColor(this->*role.field, other->*role.field, t);
    return result;
}

// Finds the style's row and unpacks its nine values. The returned colours cover both brightnesses;
// resolveLegacy picks the ones it needs.
NolkThemeAxis NolkThemeAxis::resolve(NolkThemeStyle style)
{
    struct Row {
        NolkThemeStyle style;
        // Column order: canvas, surface, subtle, accent, accentSoft, darkAccent, darkAccentSoft,
        // ambientStart, ambientEnd.
        quint32 v[9];
    };
    static const Row rows[] {
        {NolkThemeStyle::classic,
         {0xFFFAFAF9, 0xFFFFFFFF, 0xFFF1F0EC, 0xFF47776F, 0x1447776F, 0xFFABD0C6, 0x24ABD0C6, 0x00000000, 0x00000000}},
        {NolkThemeStyle::dawn,
         {0xFFF7FAF9, 0xFFFFFFFF, 0xFFEAF1EF, 0xFF3F746B, 0x1F3F746B, 0xFFABD0C6, 0x24ABD0C6, 0x529FBEB9, 0x47BED6DE}},
        {NolkThemeStyle::ink,
         {0xFFF7F7F5, 0xFFFFFFFF, 0xFFECECEA, 0xFF1A1918, 0x141A1918, 0xFFF0EFEC, 0x1AF0EFEC, 0x00000000, 0x00000000}},
        {NolkThemeStyle::paper,
         {0xFFF1EEE7, 0xFFFBF8F2, 0xFFE7E1D6, 0xFF4B4438, 0x1C4B4438, 0xFFD3C7B2, 0x24D3C7B2, 0x2ECDC1AA, 0x00000000}},
        {NolkThemeStyle::gold,
         {0xFFFAF7EF, 0xFFFFFDF8, 0xFFF2E8D2, 0xFF7A5C16, 0x217A5C16, 0xFFD2B266, 0x29D2B266, 0x61EAD7A4, 0x3DDCBA6E}},
    };
    // A style without a row falls back to the first one, so classic has to stay at the top.
    const Row *row = &rows[0];
    for (const Row &r : rows) {
        if (r.style == style)
            row = &r;
    }
    NolkThemeAxis axis;
    // Taken from the row, not the argument, so after a fallback the axis reports classic, the
    // style whose colours it really holds.
    axis.style = row->style;
    // The order must match the columns of Row::v, since the loop pairs them by index alone. For
    // dawn, v[3] = 0xFF3F746B goes to accent and v[5] = 0xFFABD0C6 to darkAccent.
    QColor *fields[] {&axis.canvas,     &axis.surface,        &axis.subtle,       &axis.accent,    &axis.accentSoft,
                      &axis.darkAccent, &axis.darkAccentSoft, &axis.ambientStart, &axis.ambientEnd};
    for (int i = 0; i < 9; ++i)
        *fields[i] = nolkArgb(row->v[i]);
    return axis;
}

// Picks foreground, background and border from the given palette, so the tones follow its style
// and brightness. The status tones use the separate text variants for the foreground, not the base
// status colours.
NolkToneColors NolkToneColors::resolve(const NolkColors &c, NolkTone tone)
{
    switch (tone) {
    case NolkTone::neutral: return {c.textSecondary, c.backgroundSubtle, c.borderDefault};
    // Border and background are the same colour here, as for success and danger; neutral and
    // warning have a border colour of their own.
    case NolkTone::accent: return {c.actionAccent, c.actionAccentSoft, c.actionAccentSoft};
    case NolkTone::success: return {c.statusSuccessText, c.statusSuccessSoft, c.statusSuccessSoft};
    case NolkTone::warning: return {c.statusWarningText, c.statusWarningSoft, c.statusWarningBorder};
    case NolkTone::danger: return {c.statusDangerText, c.statusDangerSoft, c.statusDangerSoft};
    }
    // Reached for a value outside the enumerators, or a tone added without a case; it then looks
    // neutral.
    return {c.textSecondary, c.backgroundSubtle, c.borderDefault};
}

// Fixed colours that depend on neither the theme style nor a NolkColors palette. The initialisers
// follow the member order: keyboard, key, function key, accent.
NolkIosKeyboardColors NolkIosKeyboardColors::forBrightness(Brightness brightness)
{
    if (brightness == Brightness::Dark)
        return {brightness, nolkArgb(0xFF1C1C1E), nolkArgb(0xFF5A5A5C), nolkArgb(0xFF3A3A3C), nolkArgb(0xFF0A84FF)};
    return {brightness, nolkArgb(0xFFD1D3D8), nolkArgb(0xFFFFFFFF), nolkArgb(0xFFAAB0B8), nolkArgb(0xFF007AFF)};
}

// Works like NolkColors::lerp, but names its four colours one by one; a colour added to the struct
// needs a line here or it will jump at the midpoint.
NolkIosKeyboardColors NolkIosKeyboardColors::lerp(const NolkIosKeyboardColors *other, double t) const
{
    if (!other)
        return *this;
    // This copy decides the brightness of the result; the colours are all overwritten below.
    NolkIosKeyboardColors result = (std::isnan(t) || t >= 0.5) ? *other : *this;
    result.keyboardBackground = nolkLerpColor(keyboardBackground, other->keyboardBackground, t);
    result.keyBackground = nolkLerpColor(keyBackground, other->keyBackground, t);
    result.functionKeyBackground = nolkLerpColor(functionKeyBackground, other->functionKeyBackground, t);
    result.accent = nolkLerpColor(accent, other->accent, t);
    return result;
}

} // namespace nolk
