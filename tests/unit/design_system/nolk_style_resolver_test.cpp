/*
 * Checks the colours, foundation metrics, type scale and effects that the resolver gives for a
 * style and a brightness, with and without an installed package. Resolution works value by value:
 * a readable package value replaces the built-in one, and a missing or unreadable one leaves it in
 * place. Packages are installed as JSON before the resolve call that should see them. The later
 * tests cover values derived from a palette and the interpolation between two themes. Colour
 * literals are written as alpha, red, green, blue.
 */
#include "app/theme/design_style/nolk_style_resolver.h"
#include "tests/unit/design_system/design_system_test_support.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Resolver = NolkStyleResolver;
constexpr auto Light = Brightness::Light;
constexpr auto Dark = Brightness::Dark;

// Roles whose colours differ between two palettes.
QStringList differingRoles(const NolkColors &a, const NolkColors &b)
{
    QStringList names;
    // Each role carries a pointer to a member, so one loop compares the same field in both
    // palettes. Names come out in the order of roles(), and expected lists have to follow that
    // order.
    for (const NolkColors::Role &role : NolkColors::roles()) {
        if (a.*role.field != b.*role.field)
            names.append(role.name);
    }
    return names;
}

class StyleResolverTest : public DesignSystemTest { };

TEST_F(StyleResolverTest, BuiltInPaletteWithoutPackages)
{
    const NolkColors dawn = Resolver::resolve(Light, NolkThemeStyle::dawn);
    const NolkColors classic = Resolver::resolve(Light, NolkThemeStyle::classic);
    EXPECT_EQ(dawn.backgroundCanvas.rgba(), 0xFFF7FAF9u);
    EXPECT_EQ(dawn.backgroundSurface.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(dawn.backgroundSubtle.rgba(), 0xFFEAF1EFu);
    EXPECT_EQ(dawn.actionAccent.rgba(), 0xFF3F746Bu);
    // The soft accent is the accent 3F746B with alpha 0x1F, that is 31 of 255 or about 12 percent.
    EXPECT_EQ(dawn.actionAccentSoft.rgba(), 0x1F3F746Bu);
    EXPECT_EQ(dawn.backgroundAmbientStart.rgba(), 0x529FBEB9u);
    EXPECT_EQ(dawn.backgroundAmbientEnd.rgba(), 0x47BED6DEu);
    EXPECT_EQ(dawn.backgroundElevated.rgba(), 0xFFFFFFFFu);
    // This is the full set of roles in which light dawn departs from classic. Surface and elevated
    // are absent because both styles share them; a further difference in the built-in palette must
    // be added here in role order.
    EXPECT_EQ(differingRoles(dawn, classic),
              (QStringList {u"backgroundCanvas"_s, u"backgroundSubtle"_s, u"actionAccent"_s, u"actionAccentSoft"_s,
                            u"backgroundAmbientStart"_s, u"backgroundAmbientEnd"_s}));
    EXPECT_EQ(dawn.designStyleId, NolkDesignStyleId::dawn);

    const NolkColors darkDawn = Resolver::resolve(Dark, NolkThemeStyle::dawn);
    const NolkColors darkClassic = Resolver::resolve(Dark, NolkThemeStyle::classic);
    EXPECT_TRUE(differingRoles(darkDawn, darkClassic).isEmpty());
    // In the dark the two styles have the same colours in every role, but the palettes still
    // record which style they belong to.
    EXPECT_NE(darkDawn.style, darkClassic.style);
    EXPECT_EQ(darkClassic.backgroundCanvas.rgba(), 0xFF1A1918u);
    EXPECT_EQ(darkClassic.textPrimary.rgba(), 0xFFF0EFECu);

    const NolkColors m3 = Resolver::resolve(Light, NolkThemeStyle::material3);
    EXPECT_TRUE(differingRoles(m3, classic).isEmpty());
    EXPECT_EQ(m3.designStyleId, NolkDesignStyleId::material3);
}

TEST_F(StyleResolverTest, PackageOverridesRoleByRolePerBrightness)
{
    // The light tree mixes usable colours with a number and an object in places where a colour
    // belongs. One bad entry must not spoil its neighbours: subtle is still taken while canvas and
    // elevated keep the built-in values.
    install(NolkDesignStyleId::dawn, R"J({"schemes": {
        "light": {"semantic": {"color": {
            "background": {"subtle": "#102030", "canvas": 42, "elevated": {"a": 1}},
            "text": {"primary": "#111111"}}}},
        "dark": {"semantic": {"color": {"action": {"accent": "rgba(1,2,3,0.5)"}}}}}})J");
    const NolkColors light = Resolver::resolve(Light, NolkThemeStyle::dawn);
    EXPECT_EQ(light.backgroundSubtle.rgba(), 0xFF102030u);
    EXPECT_EQ(light.backgroundChrome.rgba(), 0xFF102030u) << "chrome follows the subtle token";
    EXPECT_EQ(light.backgroundCanvas.rgba(), 0xFFF7FAF9u) << "a number is no colour";
    EXPECT_EQ(light.backgroundElevated.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(light.textPrimary.rgba(), 0xFF111111u);
    EXPECT_EQ(light.backgroundSelection.rgba(), 0xFFB3D7FFu);

    const NolkColors dark = Resolver::resolve(Dark, NolkThemeStyle::dawn);
    EXPECT_EQ(dark.textPrimary.rgba(), 0xFFF0EFECu) << "dark never falls back to the light tree";
    // An alpha of 0.5 becomes 0.5 * 255 = 127.5, rounded to 128 or 0x80.
    EXPECT_EQ(dark.actionAccent.rgba(), 0x80010203u);

    // Another style is untouched by dawn's package.
    EXPECT_EQ(Resolver::resolve(Light, NolkThemeStyle::gold).backgroundCanvas.rgba(), 0xFFFAF7EFu);
}

TEST_F(StyleResolverTest, FoundationTypeAndEffectsFromTwoStyles)
{
    // Readable and unreadable values are mixed on purpose: "14" is numeric text, "14px" is not,
    // and "none" is a valid shadow while "garbage" is not. The family block sits beside the
    // brightness trees, not inside one.
    install(NolkDesignStyleId::ink, R"J({"schemes": {
        "family": {"interface": "Roboto"},
        "light": {"semantic": {
            "space": {"insetControl": "14", "insetCard": "14px"},
            "shape": {"controlDefault": 6},
            "type": {"bodyDefault": {"fontSize": 15}, "rhythm": {"body": 1.5}},
            "depth": {"card": "none", "floating": "garbage", "overlay": "0px 8px 20px #000000"}}},
        "dark": {"semantic": {"shape": {"controlDefault": 2}}}}})J");
    install(NolkDesignStyleId::material3, R"J({"schemes": {"dark": {"semantic": {
        "icon": {"control": 22}, "depth": {"card": "0px 2px 4px rgba(0,0,0,0.5)"}}}}})J");

    const NolkFoundation inkLight = Resolver::resolveFoundation(Light, NolkThemeStyle::ink);
    EXPECT_EQ(inkLight.spaceInsetControl, 14);
    // "14px" is not read as 14; the built-in 16 stays.
    EXPECT_EQ(inkLight.spaceInsetCard, 16);
    EXPECT_EQ(inkLight.shapeControlDefault, 6);
    EXPECT_EQ(Resolver::resolveFoundation(Dark, NolkThemeStyle::ink).shapeControlDefault, 2);
    EXPECT_EQ(Resolver::resolveFoundation(Dark, NolkThemeStyle::material3).iconControl, 22);
    // The material3 package has only a dark tree, so its 22 does not reach the light foundation.
    EXPECT_EQ(Resolver::resolveFoundation(Light, NolkThemeStyle::material3).iconControl, 20);

    const NolkTypeScale inkType = Resolver::resolveTypeScale(Light, NolkThemeStyle::ink);
    EXPECT_EQ(inkType.uiFamily, u"Roboto"_s);
    EXPECT_EQ(inkType.monoFamily, u"Roboto"_s) << "no data entry: the interface entry, a shipped family";
    EXPECT_EQ(inkType.bodyDefault.fontSize, 15.0);
    // A type entry from the package is not filled up from the built-in style: with no height
    // given, the height stays unset. A variant without an entry, such as headingHero below, keeps
    // the built-in style whole.
    EXPECT_EQ(inkType.bodyDefault.height, std::nullopt);
    EXPECT_EQ(inkType.bodyDefault.fontFamily, u"Roboto"_s);
    EXPECT_EQ(inkType.headingHero, NolkTypography::title());
    EXPECT_EQ(inkType.rhythmBody, 1.5);
    EXPECT_EQ(inkType.rhythmReading, 1.75);

    const NolkEffects inkEffects = Resolver::resolveEffects(Light, NolkThemeStyle::ink);
    const NolkEffects &builtinLight = NolkEffects::builtin(Light);
    // "none" is an answer of its own and gives an empty list, whereas unreadable text gives the
    // built-in list. Code that takes the first shadow must therefore allow for an empty list.
    EXPECT_TRUE(inkEffects.card.isEmpty());
    EXPECT_EQ(inkEffects.floating, builtinLight.floating);
    ASSERT_EQ(inkEffects.overlay.size(), 1);
    // The third length of the shadow text is the blur: "0px 8px 20px" gives 20.
    EXPECT_EQ(inkEffects.overlay[0].blurRadius, 20);
    EXPECT_EQ(inkEffects.window, builtinLight.window);
    EXPECT_EQ(Resolver::resolveEffects(Dark, NolkThemeStyle::material3).card[0].color.alpha(), 128);

    // Without a package the built-in lists.
    EXPECT_EQ(Resolver::resolveEffects(Dark, NolkThemeStyle::gold), NolkEffects::builtin(Dark));
}

TEST_F(StyleResolverTest, BuiltInFoundationAndTypeScale)
{
    const NolkFoundation f = NolkFoundation::fallback(NolkThemeStyle::paper, Dark);
    // The number of metrics is fixed here, so one added to or dropped from the table shows up as a
    // failure.
    EXPECT_EQ(NolkFoundation::metrics().size(), 39);
    EXPECT_EQ(f.style, NolkThemeStyle::paper);
    EXPECT_EQ(NolkSpaceMetrics(f).insetControl(), 12);
    EXPECT_EQ(NolkIconMetrics(f).inlineSize(), 16);
    EXPECT_EQ(NolkShapeMetrics(f).statusPill(), 9999);
    EXPECT_EQ(NolkGeometryMetrics(f).contentWorkspace(), 1280);
    EXPECT_EQ(NolkStrokeMetrics(f).focusRing(), 3);

    const NolkTypeScale t = NolkTypeScale::fallback();
    EXPECT_EQ(t.forVariant(u"nav"_s), t.bodyDefault);
    // An unknown variant name is no error; it gets the default body style, the same one "nav" maps
    // to.
    EXPECT_EQ(t.forVariant(u"unknown"_s), t.bodyDefault);
    EXPECT_EQ(t.forVariant(u"price"_s).fontSize, 18.0);
    EXPECT_EQ(t.headingSubsection.fontWeight, 500);
    EXPECT_EQ(t.supportingMicro.fontSize, 10.0);

    EXPECT_EQ(AppTheme::monoLabel().fontSize, 10.0);
    EXPECT_EQ(AppTheme::monoLabel().fontFamily, u"JetBrains Mono"_s);
    EXPECT_EQ(AppTheme::iconXs(), 16);
}

TEST_F(StyleResolverTest, ToneColorsAndShadowShortcuts)
{
    const NolkColors c = Resolver::resolve(Light, NolkThemeStyle::classic);
    const NolkToneColors warning = NolkToneColors::resolve(c, NolkTone::warning);
    // Warning needs three distinct colours, while accent, success and danger draw their border in
    // the background colour.
    EXPECT_NE(warning.foreground, warning.background);
    EXPECT_NE(warning.background, warning.border);
    for (const NolkTone tone : {NolkTone::accent, NolkTone::success, NolkTone::danger}) {
        const NolkToneColors colors = NolkToneColors::resolve(c, tone);
        EXPECT_EQ(colors.border, colors.background);
    }
    // The package empties the card shadow, yet the shortcuts on the palette still return the
    // built-in lists for its brightness. They do not go through the package's effects.
    install(NolkDesignStyleId::classic, R"J({"schemes": {"light": {"semantic": {"depth": {"card": "none"}}}}})J");
    const NolkColors packaged = Resolver::resolve(Light, NolkThemeStyle::classic);
    EXPECT_EQ(packaged.shadowBubble(), NolkEffects::builtin(Light).card);
    EXPECT_EQ(packaged.shadowFloat(), NolkEffects::builtin(Light).floating);
}

TEST_F(StyleResolverTest, Interpolation)
{
    const NolkColors a = Resolver::resolve(Light, NolkThemeStyle::classic);
    const NolkColors b = Resolver::resolve(Dark, NolkThemeStyle::gold);
    // With no target there is nothing to blend towards, so the palette comes back unchanged
    // whatever the position.
    EXPECT_EQ(a.lerp(nullptr, 0.7), a);
    // Style and brightness cannot be mixed, so they switch at the half: 0.49 still gives the
    // start's, 0.5 already the target's.
    const NolkColors early = a.lerp(&b, 0.49);
    EXPECT_EQ(early.style, NolkThemeStyle::classic);
    EXPECT_EQ(early.brightness, Light);
    const NolkColors half = a.lerp(&b, 0.5);
    EXPECT_EQ(half.style, NolkThemeStyle::gold);
    EXPECT_EQ(half.brightness, Dark);

    // Every channel, alpha too, moves from a towards b and rounds to the nearest step.
    ASSERT_EQ(a.backgroundCanvas.rgba(), 0xFFFAFAF9u);
    // The end points are fixed first, because the table below is worked out from them.
    ASSERT_EQ(b.backgroundCanvas.rgba(), 0xFF1A1918u);
    ASSERT_EQ(a.actionAccentSoft.rgba(), 0x1447776Fu);
    ASSERT_EQ(b.actionAccentSoft.rgba(), 0x29D2B266u);
    // Red of the canvas goes from 250 to 26, so at 0.25 it is 250 - 56 = 194 or 0xC2. Alpha of the
    // soft accent goes from 20 to 41: at 0.25 it is 25.25, rounded to 25 or 0x19, and at 0.5 it is
    // 30.5, rounded up to 31 or 0x1F.
    const struct {
        double t;
        QRgb canvas;
        QRgb accentSoft;
    } steps[] = {
        {0.0, 0xFFFAFAF9, 0x1447776F},  {0.25, 0xFFC2C2C1, 0x196A866D}, {0.5, 0xFF8A8A89, 0x1F8D956B},
        {0.75, 0xFF525150, 0x24AFA368}, {1.0, 0xFF1A1918, 0x29D2B266},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.t);
        const NolkColors mixed = a.lerp(&b, step.t);
        EXPECT_EQ(mixed.backgroundCanvas.rgba(), step.canvas);
        EXPECT_EQ(mixed.actionAccentSoft.rgba(), step.accentSoft);
    }
    // Comparisons with NaN are false, so the expected gold holds for a switch written as "below
    // one half keeps the start" and would break if the condition were turned round.
    EXPECT_EQ(a.lerp(&b, std::nan("")).style, NolkThemeStyle::gold);

    const NolkEffects &light = NolkEffects::builtin(Light);
    const NolkEffects &dark = NolkEffects::builtin(Dark);
    // Effects are not blended: lerp() returns a reference to one of its two operands, which is why
    // addresses are compared. Both operands have to outlive the result.
    EXPECT_EQ(&light.lerp(&dark, 0.5), &dark);
    EXPECT_EQ(&light.lerp(&dark, 0.4), &light);

    const NolkFoundation f1 = NolkFoundation::fallback();
    NolkFoundation f2 = NolkFoundation::fallback(NolkThemeStyle::ink, Dark);
    // Only this metric is changed, from the built-in 16 to 24. At 0.25 the blend gives 16 + 0.25 *
    // 8 = 18, while the style, still below the half, remains classic.
    f2.spaceInsetCard = 24;
    const NolkFoundation mid = f1.lerp(&f2, 0.25);
    EXPECT_EQ(mid.spaceInsetCard, 18);
    EXPECT_EQ(mid.style, NolkThemeStyle::classic);

    const NolkIosKeyboardColors k = NolkIosKeyboardColors::forBrightness(Light);
    const NolkIosKeyboardColors kd = NolkIosKeyboardColors::forBrightness(Dark);
    // The keyboard colours follow the same rule: brightness switches at the half, and position 0
    // gives the start's colours.
    EXPECT_EQ(k.lerp(&kd, 0.5).brightness, Dark);
    EXPECT_EQ(k.lerp(&kd, 0).accent, k.accent);
}

} // namespace
} // namespace nolk::test
